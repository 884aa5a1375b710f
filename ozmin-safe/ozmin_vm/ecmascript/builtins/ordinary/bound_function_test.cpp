/*
 * Checks bound functions from creation to call: how nested bindings combine this and arguments,
 * where "length", "name" and the prototype are kept, and how a very deep chain ends. `bind`
 * creates the functions through bound_function_create, and `record_call` is the target that writes
 * what it received into two globals for the test to read. The record tests read and change
 * properties in a fixed order, because the first change that needs a backing object alters where
 * later reads are answered.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// Each run of record_call overwrites both globals, so a test must read them before the next call.
std::vector<Value> g_arguments;
Value g_this;

JsResult<Value> record_call(Agent&, Value this_value, ArgumentsList arguments)
{
    g_this = this_value;
    g_arguments.clear();
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        g_arguments.push_back(arguments.get(i));
    }
    // Returning the argument count lets a test check through the call's result that the target's
    // return value comes back unchanged.
    return Value::integer(int64_t(arguments.size()));
}

class BoundFunctions : public ::testing::Test {
protected:
    // The argument list only points into the vector. That is enough, because bound_function_create
    // copies the values into the record before it returns.
    Value bind(Value target, Value bound_this, std::vector<Value> arguments)
    {
        return bound_function_create(
            agent, target, bound_this, ArgumentsList(arguments.data(), uint32_t(arguments.size())))
            .value();
    }
    Object object(Value value) { return *Object::try_from(value); }

    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(BoundFunctions, calls_pass_the_bound_this_and_arguments_first)
{
    Value target = realm.function(record_call);
    Value receiver = realm.new_object();
    Value once = bind(target, receiver, { Value::integer(1), Value::integer(2) });
    // Calling `twice` with 4 passes this 99 and arguments 3, 4 to `once`, which drops the 99 for
    // its own receiver and puts 1, 2 in front. The target sees 1, 2, 3, 4 and returns 4.
    Value twice = bind(once, Value::integer(99), { Value::integer(3) });
    std::vector<Value> given { Value::integer(4) };
    auto result = call(agent, twice, Value::integer(7), ArgumentsList(given.data(), 1));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value(), Value::integer(4));
    EXPECT_EQ(g_this, receiver); // The innermost binding's this wins.
    EXPECT_EQ(g_arguments,
        (std::vector<Value> { Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4) }));
    // The realm is looked up through both bindings and must be the target's own.
    EXPECT_EQ(get_function_realm(agent, twice).value(), get_function_realm(agent, target).value());
}

TEST_F(BoundFunctions, length_and_name_live_in_the_record_until_a_backing_object_is_needed)
{
    Heap& heap = agent.heap;
    Value bound = bind(realm.function(record_call), Value::undefined(), {});
    // A new bound function has length 0 and an empty name, so the test fills the record itself.
    // This must come before a backing object exists, since later reads are answered from that
    // object.
    auto& record = heap.bound_functions[BoundFunctionIndex::from_u32(bound.index())];
    record.length = 2;
    record.name = heap.string_from_str("bound target");
    auto length = object(bound).try_get_own_property(agent, well_known_keys::length);
    auto name = object(bound).try_get_own_property(agent, well_known_keys::name);
    EXPECT_EQ(length.descriptor.value, Value::integer(2));
    EXPECT_EQ(length.descriptor.writable, 0);
    EXPECT_EQ(length.descriptor.configurable, 1);
    EXPECT_EQ(testing::text_of(heap, name.descriptor.value), "bound target");
    EXPECT_EQ(object(bound).try_own_property_keys(agent)->size(), 2u);
    EXPECT_EQ(object(bound).try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Function));
    // None of the reads above, the key list and prototype included, may have created a backing
    // object.
    EXPECT_TRUE(backing_object_of(heap, object(bound)).is_none());
    // Deleting "name" makes the backing object with both keys, then removes one.
    EXPECT_TRUE(*object(bound).try_delete(agent, well_known_keys::name));
    EXPECT_FALSE(backing_object_of(heap, object(bound)).is_none());
    // "length" is still 2, now answered by the backing object, which took it from the record
    // before "name" was removed.
    EXPECT_EQ(object(bound).try_get(agent, well_known_keys::length, 0).payload, Value::integer(2));
    EXPECT_EQ(object(bound).try_get_own_property(agent, well_known_keys::name).code, TryOwnProperty::Code::Absent);
    // Ordinary keys go to the backing object.
    PropertyKey extra = property_key_from_str(heap, "extra");
    EXPECT_EQ(object(bound).try_set(agent, extra, Value::integer(5), bound, 0).code, TrySetResult::Code::Done);
    EXPECT_EQ(object(bound).try_get(agent, extra, 0).payload, Value::integer(5));
}

TEST_F(BoundFunctions, the_prototype_is_the_targets)
{
    Value target = realm.function(record_call);
    Value other = realm.new_object();
    // With this prototype the target no longer matches %Function.prototype%, so
    // bound_function_create makes the backing object at once and stores `other` there. "length"
    // then reads 0, copied from the untouched record.
    ASSERT_TRUE(object(target).internal_set_prototype_of(agent, other).value());
    Value bound = bind(target, Value::undefined(), {});
    EXPECT_EQ(object(bound).try_get_prototype_of(agent), other);
    EXPECT_EQ(object(bound).try_get_own_property(agent, well_known_keys::length).descriptor.value, Value::integer(0));
}

TEST_F(BoundFunctions, a_million_deep_chain_ends_in_a_range_error)
{
    // The innermost target is a constructor so that the same chain can be both called and
    // constructed.
    Value current = create_builtin_constructor(
        agent, [](Agent&, Value, ArgumentsList, Value) -> JsResult<Value> { return Value::undefined(); }, Value(), 0,
        RealmIndex());
    for (int i = 0; i < 1000000; ++i) {
        current = bind(current, Value::undefined(), {});
    }
    char base = 0;
    // The stack is measured from this frame with a limit of 262,144 bytes, far too little for a
    // million nested calls, so the depth check must raise the error before the innermost function
    // is reached.
    agent.stack_base = reinterpret_cast<uintptr_t>(&base);
    agent.stack_limit = 256 * 1024;
    EXPECT_TRUE(is_constructor(agent, current));
    for (bool construct_it : { false, true }) {
        SCOPED_TRACE(construct_it);
        auto result = construct_it ? construct(agent, current, {}) : call(agent, current, Value::undefined(), {});
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(testing::thrown_message(agent, result.error()), "Maximum call stack size exceeded");
        EXPECT_EQ(testing::thrown_kind(agent, result.error()), ExceptionType::RangeError);
    }
    // The realm lookup walks the chain in a loop and uses no stack per link, so it reaches the
    // constructor and gives the default index it was made with, even under the small limit.
    EXPECT_EQ(get_function_realm(agent, current).value(), 0u);
}

}

}
