/*
 * Tests the arguments object through the generic object operations and through the heap's shape
 * tables. A fixture builds objects from plain value lists, using a function that throws for both
 * intrinsics, so a call to either is recognised by its message. One test follows a single object
 * through reads, writes, deletion and the end of extensibility; the other compares shape words to
 * show when a shape is reused.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/arguments_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// Stands in for both realm functions. The fixed message lets a test show that the accessor of
// "callee" really ran.
JsResult<Value> thrower(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, "thrown by the thrower");
}

// Member order matters: `realm` is constructed from `agent`, so `agent` must be declared first.
// The intrinsics are filled in the constructor body, when both exist.
class ArgumentsObjects : public ::testing::Test {
protected:
    ArgumentsObjects()
    {
        intrinsics.array_prototype_values = realm.function(thrower);
        intrinsics.throw_type_error = realm.function(thrower);
    }
    // `values` is taken by copy and outlives the call that reads it through ArgumentsList. A
    // thrown result is not expected here, since value() is called without a check.
    Value make(std::vector<Value> values)
    {
        return create_unmapped_arguments_object(
            agent, ArgumentsList(values.data(), uint32_t(values.size())), intrinsics)
            .value();
    }
    // Dereferences the conversion unchecked, so callers must pass an object value.
    Object object(Value value) { return *Object::try_from(value); }
    // Joins the own keys with spaces in the order the object reports them. A symbol is written as
    // "@" and its index, so it cannot be mistaken for an integer key: the iterator symbol, index
    // 4, gives "@4".
    std::string keys_of(Value value)
    {
        std::string text;
        auto keys = object(value).try_own_property_keys(agent);
        for (PropertyKey key : *keys) {
            text += text.empty() ? "" : " ";
            text += key.tag() == uint8_t(ValueTag::Symbol)
                ? "@" + std::to_string(key.as_value().index())
                : testing::text_of(agent.heap, property_key_to_value(agent.heap, key));
        }
        return text;
    }
    uint32_t shape_of(Value value)
    {
        // Works because an arguments value carries the index of its backing ordinary object.
        return agent.heap.objects[OrdinaryObjectIndex::from_u32(value.index())].shape_word;
    }

    Agent agent;
    testing::TestRealm realm { agent };
    ArgumentsIntrinsics intrinsics;
};

TEST_F(ArgumentsObjects, hold_a_copy_of_the_arguments_with_length_callee_and_the_iterator)
{
    Value arguments = make({ Value::integer(7), Value::integer(8), Value::integer(9) });
    EXPECT_EQ(arguments.tag(), ValueTag::Arguments);
    // Integer keys come first in ascending order, then strings in the order they were added, then
    // symbols, although the shape adds "length" before the elements.
    EXPECT_EQ(keys_of(arguments), "0 1 2 length callee @4");
    auto length = object(arguments).try_get_own_property(agent, well_known_keys::length).descriptor;
    EXPECT_EQ(length.value, Value::integer(3));
    EXPECT_EQ(length.writable, 1);
    EXPECT_EQ(length.enumerable, 0);
    EXPECT_EQ(length.configurable, 1);
    auto element = object(arguments).try_get_own_property(agent, PropertyKey::integer(1)).descriptor;
    EXPECT_EQ(element.value, Value::integer(8));
    EXPECT_TRUE(element.writable == 1 && element.enumerable == 1 && element.configurable == 1);
    auto iterator = object(arguments).try_get_own_property(agent, PropertyKey::symbol(4)).descriptor;
    EXPECT_EQ(iterator.value, intrinsics.array_prototype_values);
    EXPECT_EQ(iterator.enumerable, 0);
    EXPECT_EQ(object(arguments).try_get_prototype_of(agent), realm.object_prototype());
    // "callee" throws on read and on write, in every function.
    PropertyKey callee = property_key_from_str(agent.heap, "callee");
    // try_get runs no getter; it hands the function back with the code Get. The internal_get below
    // does call it, which yields the thrown message.
    auto read = object(arguments).try_get(agent, callee, 0);
    ASSERT_EQ(read.code, TryGetResult::Code::Get);
    EXPECT_EQ(read.payload, intrinsics.throw_type_error);
    EXPECT_EQ(testing::thrown_message(agent, object(arguments).internal_get(agent, callee, arguments).error()),
        "thrown by the thrower");
    // The setter is likewise reported and not called, so the payload can be compared with the
    // intrinsic.
    auto written = object(arguments).try_set(agent, callee, Value::integer(1), arguments, 0);
    ASSERT_EQ(written.code, TrySetResult::Code::Set);
    EXPECT_EQ(written.payload, intrinsics.throw_type_error);
    // Refused because "callee" is not configurable.
    EXPECT_FALSE(*object(arguments).try_delete(agent, callee));
    // The elements are ordinary properties: written, deleted, frozen like any other.
    EXPECT_EQ(object(arguments).try_set(agent, PropertyKey::integer(0), Value::integer(1), arguments, 0).code,
        TrySetResult::Code::Done);
    EXPECT_EQ(object(arguments).try_get(agent, PropertyKey::integer(0), 0).payload, Value::integer(1));
    EXPECT_TRUE(*object(arguments).try_delete(agent, PropertyKey::integer(1)));
    // Deleting element 1 leaves a gap: key 2 keeps its name and nothing moves down.
    EXPECT_EQ(keys_of(arguments), "0 2 length callee @4");
    EXPECT_TRUE(object(arguments).internal_prevent_extensions(agent).value());
    EXPECT_FALSE(object(arguments).is_extensible(agent).value());
}

TEST_F(ArgumentsObjects, shapes_for_up_to_eight_arguments_are_made_once)
{
    Value none = make({});
    EXPECT_EQ(keys_of(none), "length callee @4");
    EXPECT_EQ(object(none).try_get(agent, well_known_keys::length, 0).payload, Value::integer(0));
    Value first = make({ Value::integer(1), Value::integer(2) });
    // Counted after the first two-argument object, which may add shapes. The second must then find
    // the cache entry and add none.
    uint32_t shapes_before = uint32_t(agent.heap.shapes.count());
    Value second = make({ Value::integer(3), Value::integer(4) });
    EXPECT_EQ(shape_of(first), shape_of(second));
    EXPECT_EQ(agent.heap.shapes.count(), shapes_before);
    EXPECT_EQ(agent.heap.arguments_shapes[2].shape, shape_of(first));
    // Nine is the first count outside the cache, which covers 0 to 8. The object must still be
    // complete, with its last element at 8.
    std::vector<Value> nine(9, Value::integer(5));
    Value many = make(nine);
    EXPECT_EQ(object(many).try_get(agent, well_known_keys::length, 0).payload, Value::integer(9));
    EXPECT_EQ(object(many).try_get(agent, PropertyKey::integer(8), 0).payload, Value::integer(5));
    // No entry may hold the nine-argument shape, which shows that large counts neither enter the
    // cache nor overwrite a smaller one.
    for (auto const& entry : agent.heap.arguments_shapes) {
        EXPECT_NE(entry.shape, shape_of(many));
    }
}

}

}
