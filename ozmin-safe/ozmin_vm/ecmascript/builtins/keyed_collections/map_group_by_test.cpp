/*
 * Tests of Map.groupBy and of the Map storage beneath it, run against a test realm and a fake
 * iteration layer. The fixture builds item lists, calls map_group_by directly and turns the
 * resulting map into one line of text, so a case can compare keys, order and members at once.
 * Other tests fill a map entry by entry to check the index rebuild, or use a map as an ordinary
 * object. The grouping tests also compare the scoped stacks before and after the call, on success
 * and on error.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/map_group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/fake_iteration.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// The item becomes its own key, so the grouping shows how equal keys are merged.
JsResult<Value> identity(Agent&, Value, ArgumentsList arguments) { return arguments.get(0); }

JsResult<Value> parity(Agent&, Value, ArgumentsList arguments)
{
    // The items must be inline integers, since the value is read without a check. 3 gives "odd"
    // and 4 gives "even".
    return Value::small_string(arguments.get(0).inline_integer() % 2 == 0 ? "even" : "odd");
}

// Fails on the call whose index argument is 1, after one item has been grouped and while a list of
// three still has an item unread.
JsResult<Value> throw_at_second(Agent& agent, Value, ArgumentsList arguments)
{
    if (arguments.get(1).inline_integer() == 1) {
        return agent.throw_exception_with_message(ExceptionType::Error, "callback failed");
    }
    // The first item gets an ordinary key, so the failure comes with a group already in the table.
    return Value::integer(0);
}

class MapGroupBy : public ::testing::Test {
protected:
    // The agent keeps a pointer to a member of the fixture, so script-visible iteration in these
    // tests goes through the fake and its close counter.
    MapGroupBy() { agent.iteration = &iteration; }
    Value list(std::vector<Value> values) { return array_create_or_oom(agent, values); }
    JsResult<Value> group(Value items, Value callback)
    {
        Value arguments[2] = { items, callback };
        return map_group_by(agent, Value::undefined(), ArgumentsList(arguments, 2));
    }
    // "key:[members]" per entry, numbers printed as numbers (−0 as "-0").
    std::string text(Value value)
    {
        if (value.is_number()) {
            double x = number_value(agent.heap, value);
            // -0 == 0 holds, so the sign bit is what tells them apart. The cast drops any
            // fraction, so the cases keep to whole numbers.
            return x == 0 && std::signbit(x) ? "-0" : std::to_string(int64_t(x));
        }
        return testing::text_of(agent.heap, value);
    }
    std::string describe(Value map)
    {
        // Going through the update path means the entries are read in the state that a later
        // insertion would see.
        MapHeapData& data = map_data_for_update(agent, MapIndex::from_u32(map.index()));
        std::string out;
        for (size_t i = 0; i < data.keys.size(); ++i) {
            if (i != 0) {
                out.push_back(' ');
            }
            out.append(text(data.keys[i]));
            out.append(":[");
            // The value's index is used as an array index without a look at its tag, so this
            // helper fits maps whose values are arrays, as map_group_by makes them.
            ElementsVector members = agent.heap.arrays.elements(ArrayIndex::from_u32(data.values[i].index()));
            auto read = agent.heap.element_arrays.elements_vector_get(members);
            for (size_t m = 0; m < read.size(); ++m) {
                if (m != 0) {
                    out.push_back(',');
                }
                out.append(text(read[m]));
            }
            out.push_back(']');
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the agent exists before the
    // realm that is built on it and outlives it.
    Agent agent;
    testing::TestRealm realm { agent };
    testing::FakeIteration iteration;
};

TEST_F(MapGroupBy, groups_keep_first_seen_order_and_zero_keys_are_one)
{
    struct Case {
        char const* name;
        std::vector<Value> items;
        RegularBehaviour callback;
        char const* groups;
    };
    // In the first case -0 opens a group whose key prints as 0, and 0 then joins it; the members
    // keep their own signs, hence "0:[-0,0]". In the second, 3 comes first, so "odd" is listed
    // before "even". An empty list gives a map with no entries.
    Case const cases[] = {
        { "1, -0, 0 by themselves", { Value::integer(1), Value::small_f64_unchecked(-0.0), Value::integer(0) },
            identity, "1:[1] 0:[-0,0]" },
        { "by parity", { Value::integer(3), Value::integer(4), Value::integer(5), Value::integer(6) }, parity,
            "odd:[3,5] even:[4,6]" },
        { "nothing", {}, identity, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the call so that the check below can tell whether the group table was
        // removed from the scoped collections again.
        size_t collections = agent.scoped_collections.length();
        auto map = group(list(c.items), realm.function(c.callback));
        ASSERT_TRUE(map.has_value());
        EXPECT_EQ(map.value().tag(), ValueTag::Map);
        EXPECT_EQ(describe(map.value()), c.groups);
        EXPECT_EQ(agent.scoped_collections.length(), collections);
        EXPECT_EQ(Object::try_from(map.value())->try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Map));
    }
}

TEST_F(MapGroupBy, argument_errors_come_before_iteration_and_callback_errors_close_it)
{
    struct Case {
        char const* name;
        Value items;
        Value callback;
        char const* message;
        uint32_t closed;
    };
    Value items = list({ Value::integer(1), Value::integer(2), Value::integer(3) });
    // The integer 1 is not iterable either, so the second case shows that the callback is checked
    // before an iterator is asked for. The third has a good callback and gets as far as the
    // iterator, which was never opened and so is not closed. The last fails inside the loop and
    // expects one close.
    Case const cases[] = {
        { "undefined items", Value::undefined(), realm.function(identity),
            "Argument cannot be converted into an object", 0 },
        { "callback not callable", Value::integer(1), realm.new_object(), "Callback is not callable", 0 },
        { "not iterable", Value::integer(1), realm.function(identity), "fake: not iterable", 0 },
        { "callback throws", items, realm.function(throw_at_second), "callback failed", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by the cases, so its counter starts again for each of them.
        iteration.closed = 0;
        size_t collections = agent.scoped_collections.length();
        size_t roots = agent.scoped_roots.length();
        auto result = group(c.items, c.callback);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(testing::thrown_message(agent, result.error()), c.message);
        EXPECT_EQ(iteration.closed, c.closed);
        EXPECT_EQ(agent.scoped_collections.length(), collections);
        // An error leaves map_group_by early, and the rooted callback, iterator and element must
        // be gone from the stack by then too.
        EXPECT_EQ(agent.scoped_roots.length(), roots);
    }
}

TEST_F(MapGroupBy, a_marked_map_rebuilds_its_index_before_an_update)
{
    Value map = alloc_map(agent);
    for (int i = 0; i < 20; ++i) {
        map_append_new_entry(agent, MapIndex::from_u32(map.index()), Value::integer(i), Value::integer(i * 10));
    }
    MapHeapData& data = agent.heap.maps[BaseIndex<kinds::Map>::from_u32(map.index())];
    // Emptying the index while the keys and values stay in place imitates a map whose hashes can
    // no longer be used; the mark is what asks for the rebuild.
    data.index = {};
    data.needs_rehash = true;
    MapHeapData& rebuilt = map_data_for_update(agent, MapIndex::from_u32(map.index()));
    EXPECT_FALSE(rebuilt.needs_rehash);
    EXPECT_EQ(rebuilt.index.items(), 20u);
    for (int i = 0; i < 20; ++i) {
        // The index stores entry numbers that start at 1, so both the comparison and the read
        // below subtract 1. Key 7 is the eighth entry: its slot holds 8, and values[7] is 70.
        auto found = rebuilt.index.find(value_sip_hash(agent, Value::integer(i)),
            [&](uint32_t entry) { return rebuilt.keys[entry - 1] == Value::integer(i); });
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(rebuilt.values[rebuilt.index.slot(*found) - 1], Value::integer(i * 10));
    }
}

TEST_F(MapGroupBy, a_map_takes_properties_into_a_backing_object)
{
    Value map = alloc_map(agent);
    Object object = *Object::try_from(map);
    auto extensible = object.is_extensible(agent);
    ASSERT_TRUE(extensible.has_value() && extensible.value());
    PropertyKey key = property_key_from_str(agent.heap, "tag");
    auto stored = object.internal_set(agent, key, Value::integer(4), map);
    ASSERT_TRUE(stored.has_value() && stored.value());
    // The map's own record has no room for named properties, so the write must have given it a
    // backing object.
    EXPECT_FALSE(agent.heap.maps[BaseIndex<kinds::Map>::from_u32(map.index())].backing_object.is_none());
    auto read = object.internal_get(agent, key, map);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value(), Value::integer(4));
    // The prototype must still be the realm's Map prototype once the backing object exists.
    EXPECT_EQ(object.try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Map));
}

}

}
