#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/string_id/raw_property_tables.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::string_id {
namespace {

TEST(RawPropertyTables, pair_the_48_properties_with_their_twins)
{
    auto table = StringIdTable::with_builtin_names();
    auto const& tables = table->raw_property_tables();
    EXPECT_EQ(tables.raw_twin_of.size(), 48u);
    EXPECT_EQ(tables.raw_only_ids.size(), 48u);
    // Each twin is interned before its property: in a fresh table the first twin takes the
    // first free id, and the first property (not built in) the next one.
    std::uint32_t animation = 0;
    ASSERT_TRUE(table->find("animation", animation));
    EXPECT_EQ(animation, first_dynamic_id + 1);
    EXPECT_EQ(tables.twin_of(animation), first_dynamic_id);
    EXPECT_EQ(*table->name_of(first_dynamic_id), "-bn-raw-animation");
    // Built-in names keep their fixed ids.
    auto opacity = builtin_id("opacity");
    std::uint32_t opacity_twin = 0;
    ASSERT_TRUE(table->find("-bn-raw-opacity", opacity_twin));
    EXPECT_EQ(tables.twin_of(opacity), opacity_twin);
    EXPECT_TRUE(tables.is_raw_only(opacity_twin));
    EXPECT_FALSE(tables.is_raw_only(opacity));
    std::uint32_t quotes = 0;
    std::uint32_t quotes_twin = 0;
    ASSERT_TRUE(table->find("quotes", quotes));
    ASSERT_TRUE(table->find("-bn-raw-quotes", quotes_twin));
    EXPECT_EQ(tables.twin_of(quotes), quotes_twin);
    // Every property of the list has its twin; no other one has.
    for (auto name : raw_twin_properties) {
        SCOPED_TRACE(name);
        auto id = table->intern(name);
        auto twin = tables.twin_of(id);
        ASSERT_TRUE(twin);
        EXPECT_EQ(*table->name_of(*twin), std::string(raw_twin_prefix) + std::string(name));
        EXPECT_TRUE(tables.raw_only_ids.contains(*twin));
    }
    EXPECT_FALSE(tables.twin_of(builtin_id("display")));
    EXPECT_FALSE(tables.twin_of(builtin_id("-webkit-backdrop-filter")));
    EXPECT_FALSE(tables.twin_of(empty_id));
}

TEST(RawPropertyTables, are_built_once_per_table)
{
    auto table = StringIdTable::with_builtin_names();
    auto const& first = table->raw_property_tables();
    auto size = table->size();
    EXPECT_EQ(&table->raw_property_tables(), &first);
    EXPECT_EQ(table->size(), size);
    // 48 twins and the 20 properties that are not built in.
    EXPECT_EQ(size, first_dynamic_id + 48 + 20);
    // Another table has tables of its own.
    auto other = StringIdTable::with_builtin_names();
    other->intern("unrelated");
    auto const& second = other->raw_property_tables();
    EXPECT_NE(&second, &first);
    std::uint32_t twin = 0;
    ASSERT_TRUE(other->find("-bn-raw-animation", twin));
    EXPECT_EQ(twin, first_dynamic_id + 1);
}

TEST(RawPropertyTables, first_users_on_many_threads_share_one_build)
{
    auto table = StringIdTable::with_builtin_names();
    std::vector<RawPropertyTables const*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = &table->raw_property_tables(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<RawPropertyTables const*> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), 1u);
    EXPECT_EQ(table->size(), first_dynamic_id + 48 + 20);
}

}
}
