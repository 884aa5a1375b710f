/*
 * Tests the grouping of members by key: which keys fall together, the order of the groups, and
 * lookup after the index has grown or the keys were renumbered. The cases add through the by-value
 * function and read the groups back in first-seen order. The last case keeps its table on the
 * agent's scoped collection stack instead of in a local.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

TEST(KeyedGroups, first_seen_order_and_the_zero_coercion)
{
    Agent agent;
    KeyedGroupTable table;
    Value minus_zero = number_from_f64(agent.heap, -0.0);
    Value long_text = agent.heap.string_from_str("a key of some length");
    // Six members make four groups: 1, then -0 with 0, then the two equal strings made by separate
    // calls, then "x".
    Value members[] = { Value::integer(1), minus_zero, Value::integer(0), long_text, Value::small_string("x"),
        agent.heap.string_from_str("a key of some length") };
    for (Value member : members) {
        add_value_to_keyed_group(agent, table, member, member);
    }
    auto const& groups = table.groups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].key, Value::integer(1));
    EXPECT_EQ(groups[1].key, Value::integer(0)); // -0 became +0.
    ASSERT_EQ(groups[1].members.size(), 2u);
    // Only the key is coerced; the member is stored as it came, still -0.
    EXPECT_EQ(groups[1].members[0], minus_zero);
    EXPECT_EQ(groups[1].members[1], Value::integer(0));
    EXPECT_EQ(groups[2].members.size(), 2u);
    EXPECT_EQ(groups[3].key, Value::small_string("x"));
    // NaN groups with NaN (SameValue).
    Value nan = number_from_f64(agent.heap, NAN);
    add_value_to_keyed_group(agent, table, nan, Value::integer(1));
    add_value_to_keyed_group(agent, table, number_from_f64(agent.heap, NAN), Value::integer(2));
    EXPECT_EQ(table.groups().size(), 5u);
    EXPECT_EQ(table.groups()[4].members.size(), 2u);
}

TEST(KeyedGroups, many_keys_grow_the_index_and_stay_findable)
{
    Agent agent;
    KeyedGroupTable table;
    // Round 0 creates the 2000 groups and the next two rounds must find them again, which leaves
    // three members in each.
    for (int round = 0; round < 3; ++round) {
        for (int key = 0; key < 2000; ++key) {
            add_value_to_keyed_group(agent, table, Value::integer(key), Value::integer(round));
        }
    }
    ASSERT_EQ(table.groups().size(), 2000u);
    for (int key = 0; key < 2000; ++key) {
        EXPECT_EQ(table.groups()[size_t(key)].key, Value::integer(key));
        EXPECT_EQ(table.groups()[size_t(key)].members.size(), 3u);
    }
}

// Object keys hash by their numbers. A collection that removed object 1 moves every key down
// one, each onto its neighbour's old number; after the repair each key finds its own group
// again, none is added, and the groups keep their order.
TEST(KeyedGroups, repair_after_the_keys_are_renumbered)
{
    Agent agent;
    KeyedGroupTable table;
    std::vector<Value> keys;
    for (int i = 0; i < 300; ++i) {
        // The numbers run from 2 to 301, so each can move down by one and 1 is free to be taken.
        keys.push_back(Value::heap(ValueTag::Object, uint32_t(i + 2)));
        add_value_to_keyed_group(agent, table, keys.back(), Value::integer(i));
    }
    add_value_to_keyed_group(agent, table, Value::small_string("s"), Value::integer(-1));
    // Stands in for the collector's renumbering. The string key and the integer members have other
    // tags and keep their values.
    table.for_each_edge([](Value& value) {
        if (value.tag() == ValueTag::Object) {
            value = Value::heap(ValueTag::Object, value.index() - 1);
        }
    });
    repair_keyed_groups(agent, table);
    for (int i = 0; i < 300; ++i) {
        // The key that was object 2 for i = 0 is now object 1, so i + 1 names the group that first
        // got member i, and that group ends with i twice.
        add_value_to_keyed_group(agent, table, Value::heap(ValueTag::Object, uint32_t(i + 1)), Value::integer(i));
    }
    add_value_to_keyed_group(agent, table, Value::small_string("s"), Value::integer(-1));
    auto const& groups = table.groups();
    ASSERT_EQ(groups.size(), 301u);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(groups[size_t(i)].key, Value::heap(ValueTag::Object, uint32_t(i + 1)));
        EXPECT_EQ(groups[size_t(i)].members, (std::vector<Value> { Value::integer(i), Value::integer(i) }));
    }
    EXPECT_EQ(groups[300].members.size(), 2u);
}

TEST(KeyedGroups, the_table_lives_on_the_scoped_collection_stack)
{
    Agent agent;
    uint32_t slot = agent.scoped_collections.push_group_table(std::make_unique<KeyedGroupTable>());
    add_value_to_keyed_group(agent, agent.scoped_collections.group_table(slot), Value::integer(1), Value::integer(2));
    // Taking the table moves its ownership to the caller and leaves the stack empty, so the later
    // access through the old slot number stops with the internal error.
    auto table = agent.scoped_collections.take_group_table(slot);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->groups().size(), 1u);
    EXPECT_EQ(agent.scoped_collections.length(), 0u);
    EXPECT_EQ(testing::stop_text([&] { agent.scoped_collections.group_table(slot); }),
        "internal error: entered unreachable code");
}

}
