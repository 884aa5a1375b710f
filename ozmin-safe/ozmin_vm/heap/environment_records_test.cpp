#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"

namespace ozmin::vm {

namespace {

Binding binding(uint64_t n) { return Binding { (n << 8) | 1, Value::integer(int64_t(n)) }; }

// The names of `list` in order, as the numbers `binding` made them from.
std::vector<uint64_t> names(BindingList const& list)
{
    std::vector<uint64_t> out;
    for (Binding const& b : list) {
        out.push_back(b.name >> 8);
    }
    EXPECT_EQ(out.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].value, Value::integer(int64_t(list[i].name >> 8)));
    }
    return out;
}

}

// The list keeps one binding in place and moves to its vector at the second: every mix of pushes
// and pops across that boundary keeps the order, and copies and moves keep the bindings.
TEST(BindingList, keeps_its_bindings_in_order_across_the_in_place_boundary)
{
    struct Case {
        char const* name;
        // A number pushes that binding; 0 pops the last one.
        std::vector<uint64_t> steps;
        std::vector<uint64_t> expected;
    };
    Case const cases[] = {
        { "empty", {}, {} },
        { "one in place", { 7 }, { 7 } },
        { "one popped", { 7, 0 }, {} },
        { "two", { 7, 8 }, { 7, 8 } },
        { "five", { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 } },
        { "two popped to one", { 7, 8, 0 }, { 7 } },
        { "two popped to none then pushed", { 7, 8, 0, 0, 9 }, { 9 } },
        { "one popped then two pushed", { 7, 0, 8, 9 }, { 8, 9 } },
        { "regrown after popping", { 1, 2, 3, 0, 0, 4, 5 }, { 1, 4, 5 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BindingList list;
        for (uint64_t step : c.steps) {
            if (step == 0) {
                list.pop_back();
            } else {
                list.push_back(binding(step));
            }
        }
        EXPECT_EQ(names(list), c.expected);
        EXPECT_EQ(list.empty(), c.expected.empty());
        if (!list.empty()) {
            EXPECT_EQ(list.back().name >> 8, c.expected.back());
        }
        BindingList copy = list;
        EXPECT_EQ(names(copy), c.expected);
        // A write to the copy leaves the original as it was.
        if (!copy.empty()) {
            copy[0].value = Value::integer(-1);
            EXPECT_EQ(list[0].value, Value::integer(int64_t(c.expected[0])));
        }
        BindingList assigned;
        assigned.push_back(binding(99));
        assigned = list;
        EXPECT_EQ(names(assigned), c.expected);
        BindingList moved = std::move(assigned);
        EXPECT_EQ(names(moved), c.expected);
        // A moved-from list is empty or keeps its one binding, and takes new ones.
        EXPECT_LE(assigned.size(), 1u);
        assigned.push_back(binding(42));
        EXPECT_EQ(assigned.back().name >> 8, 42u);
    }
}

// The collector visits a binding kept in place as it visits one in the vector.
TEST(BindingList, the_collector_visits_bindings_in_place_and_in_the_vector)
{
    for (size_t count : { size_t(1), size_t(2), size_t(3) }) {
        SCOPED_TRACE(count);
        DeclarativeEnvironmentRecord record;
        for (size_t i = 0; i < count; ++i) {
            record.bindings.push_back(binding(i + 1));
        }
        std::vector<int64_t> seen;
        visit_edges(record, [&](auto& edge) {
            if constexpr (std::is_same_v<std::decay_t<decltype(edge)>, Value>) {
                seen.push_back(edge.inline_integer());
                edge = Value::integer(edge.inline_integer() * 10);
            }
        });
        ASSERT_EQ(seen.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(seen[i], int64_t(i + 1));
            // The visit rewrites the binding in its place.
            EXPECT_EQ(record.bindings[i].value, Value::integer(int64_t(i + 1) * 10));
        }
    }
}

}
