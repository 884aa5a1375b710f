#include <string>

#include <gtest/gtest.h>

#include "brindle/string_id/document_names.h"

namespace brindle::string_id {
namespace {

std::string name(int i)
{
    std::string text = "n";
    text += std::to_string(i);
    return text;
}

TEST(DocumentNames, adds_at_most_its_share_to_the_shared_table_and_keeps_the_rest_as_its_own)
{
    auto table = StringIdTable::with_builtin_names();
    auto counters_before = StringIdTable::thread_counters();
    std::uint32_t own_id = 0;
    {
        DocumentNames names(*table);
        // Built-in names keep their fixed ids.
        EXPECT_EQ(names.intern("hover"), 145u);
        EXPECT_EQ(names.intern(""), 381u);
        for (int i = 0; i < 20000; ++i) {
            EXPECT_LT(names.intern(name(i)), 0x8000'0000u);
        }
        EXPECT_EQ(table->size(), 383u + 20000u);
        // Past the share: ids of the document's own, the shared table unchanged.
        own_id = names.intern("beyond");
        EXPECT_EQ(own_id, 0x8000'0000u);
        EXPECT_EQ(names.intern("beyond-2"), 0x8000'0001u);
        EXPECT_EQ(table->size(), 383u + 20000u);
        EXPECT_EQ(names.own_names(), 2u);
        // Equal texts keep one id, shared or own, and both read back.
        EXPECT_EQ(names.intern("beyond"), own_id);
        EXPECT_EQ(names.intern(name(7)), table->intern(name(7)));
        EXPECT_EQ(*names.name_of(own_id), "beyond");
        EXPECT_EQ(*names.name_of(145), "hover");
        EXPECT_EQ(*names.name_of(0x8000'0002u), "");
        std::uint32_t found = 0;
        EXPECT_TRUE(names.find("beyond-2", found));
        EXPECT_EQ(found, 0x8000'0001u);
        EXPECT_FALSE(names.find("never", found));
        // Every name added counts for the thread, own ones too.
        auto counters = StringIdTable::thread_counters();
        EXPECT_EQ(counters.interned_count - counters_before.interned_count, 20002u);
        // Another document adding the text later does not change this document's id.
        DocumentNames other(*table);
        auto shared = table->intern("beyond");
        EXPECT_LT(shared, 0x8000'0000u);
        EXPECT_EQ(names.intern("beyond"), own_id);
    }
    // A new document gets a share of its own.
    DocumentNames next(*table);
    EXPECT_LT(next.intern("fresh"), 0x8000'0000u);
}

TEST(DocumentNames, counts_bytes_against_the_share)
{
    auto table = StringIdTable::with_builtin_names();
    DocumentNames names(*table);
    std::string const long_name(600 * 1024, 'x');
    EXPECT_LT(names.intern(long_name), 0x8000'0000u);
    EXPECT_EQ(names.shared_bytes_added(), 600u * 1024u);
    // A second name of that size passes the 1 MiB share: it is the document's own.
    std::string const other(600 * 1024, 'y');
    EXPECT_EQ(names.intern(other), 0x8000'0000u);
    // A short name still fits.
    EXPECT_LT(names.intern("short"), 0x8000'0000u);
    EXPECT_EQ(*names.name_of(0x8000'0000u), other);
}

}
}
