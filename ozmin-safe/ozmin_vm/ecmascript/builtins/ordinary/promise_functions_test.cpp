/*
 * Calls promise resolving and finally functions through the general call operation, with a
 * recording object in place of the real promise operations. The fixture installs that object in
 * its agent, the helpers push function records onto the heap, and the tests then compare what was
 * returned, what was recorded and what the heap holds. No reaction jobs run: the chained function
 * is caught by a fake "then" and inspected, not called.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// A stand-in for the promise built-ins: it records what the functions ask of it. Rejecting
// settles the promise; a resolution is noted; PromiseResolve gives `resolved_to`, an object
// whose "then" records its argument.
class RecordingPromises final : public PromiseOperations {
public:
    // Looks at the list a test fills by hand and not at the promise's state, so a promise can be
    // both pending and resolved here.
    bool is_already_resolved(Agent&, PromiseIndex promise) const override
    {
        return std::find(resolved.begin(), resolved.end(), promise.value()) != resolved.end();
    }
    // Does not look at the state first, so a second rejection that the caller should have held
    // back would raise the count and replace the result.
    void reject(Agent& agent, PromiseIndex promise, Value reason) const override
    {
        agent.heap.promises[promise].state = PromiseHeapData::rejected;
        agent.heap.promises[promise].result = reason;
        ++rejections;
    }
    // Leaves the promise pending, so repeated resolutions are recorded side by side.
    JsResult<void> resolve_function_call(Agent&, PromiseIndex promise, bool, Value resolution) const override
    {
        resolutions.push_back({ promise.value(), resolution });
        return {};
    }
    // The answer does not depend on `x`; a test that reaches this sets `resolved_to` beforehand,
    // and `x` is kept for comparison.
    JsResult<Value> promise_resolve(Agent&, Value x) const override
    {
        resolved_values.push_back(x);
        return resolved_to;
    }
    PromiseIndex create_promise(Agent& agent) const override { return agent.heap.promises.push(PromiseHeapData {}); }
    void perform_await(Agent&, PromiseIndex, AwaitReactionIndex) const override { }
    Value async_from_sync_continuation(Agent&, JsResult<Value>, Value, bool) const override { return Value(); }
    void perform_async_generator_await(Agent&, PromiseIndex, AsyncGeneratorIndex) const override { }
    void perform_module_reaction(Agent&, PromiseIndex, SourceTextModuleIndex, uint32_t, Value) const override { }

    std::vector<uint32_t> resolved;
    // Mutable because the interface's methods are const while this class has to record their
    // calls.
    mutable int rejections { 0 };
    mutable std::vector<std::pair<uint32_t, Value>> resolutions;
    mutable std::vector<Value> resolved_values;
    Value resolved_to;
};

// The argument of the last "then" call.
Value s_then_argument;

class PromiseFunctions : public ::testing::Test {
protected:
    // The constructor body runs after the members are built, so `promises` exists when its address
    // is stored.
    PromiseFunctions() { agent.promise_operations = &promises; }

    PromiseIndex new_promise() { return agent.heap.promises.push(PromiseHeapData {}); }
    // `sibling` keeps its default, so these functions have no shared already-resolved flag and
    // each call gets as far as the checks on the promise itself.
    Value resolving(PromiseIndex promise, BuiltinPromiseResolvingFunctionHeapData::Kind kind, bool requires_unresolved)
    {
        BuiltinPromiseResolvingFunctionHeapData record;
        record.promise = promise;
        record.kind = kind;
        record.requires_unresolved = requires_unresolved;
        return Value::heap(ValueTag::BuiltinPromiseResolvingFunction,
            agent.heap.promise_resolving_functions.push(std::move(record)).value());
    }
    // Goes through the charging function and not a plain push, which the test of the 24 bytes
    // relies on. The constructor field is not filled in.
    Value finally_function(uint32_t kind, Value on_finally, Value value)
    {
        BuiltinPromiseFinallyFunctionHeapData record;
        record.kind = kind;
        record.on_finally = on_finally;
        record.value = value;
        return heap_create_promise_finally_function(agent.heap, std::move(record));
    }
    // The vector is taken by value so that the storage `ArgumentsList` points to lives until the
    // call returns.
    JsResult<Value> call_with(Value function, std::vector<Value> arguments)
    {
        return call(agent, function, Value::undefined(), ArgumentsList(arguments.data(), uint32_t(arguments.size())));
    }

    Agent agent;
    testing::TestRealm realm { agent };
    RecordingPromises promises;
};

TEST_F(PromiseFunctions, a_reject_function_rejects_a_pending_promise_once)
{
    using Kind = BuiltinPromiseResolvingFunctionHeapData::Kind;
    PromiseIndex promise = new_promise();
    Value reject = resolving(promise, Kind::Reject, false);
    EXPECT_EQ(*call_with(reject, { Value::integer(1) }), Value::undefined());
    // The first call moved the promise out of the pending state, so this one does nothing and the
    // result stays 1.
    EXPECT_EQ(*call_with(reject, { Value::integer(2) }), Value::undefined());
    EXPECT_EQ(promises.rejections, 1);
    EXPECT_EQ(agent.heap.promises[promise].result, Value::integer(1));

    // One that needs an unresolved promise leaves a resolved one alone; absent arguments reject
    // with undefined.
    PromiseIndex resolved = new_promise();
    // The promise is now marked resolved while its state is still pending, which is the one
    // situation where `requires_unresolved` makes a difference: with it the count stays 1, without
    // it the count becomes 2.
    promises.resolved.push_back(resolved.value());
    EXPECT_EQ(*call_with(resolving(resolved, Kind::Reject, true), {}), Value::undefined());
    EXPECT_EQ(promises.rejections, 1);
    EXPECT_EQ(*call_with(resolving(resolved, Kind::Reject, false), {}), Value::undefined());
    EXPECT_EQ(promises.rejections, 2);
    EXPECT_EQ(agent.heap.promises[resolved].result, Value::undefined());
}

TEST_F(PromiseFunctions, a_resolve_function_hands_its_first_argument_to_the_resolution)
{
    PromiseIndex promise = new_promise();
    Value resolve = resolving(promise, BuiltinPromiseResolvingFunctionHeapData::Kind::Resolve, false);
    EXPECT_EQ(*call_with(resolve, { Value::integer(5), Value::integer(6) }), Value::undefined());
    // Without a sibling there is no once-only flag, so the second call is recorded as well. The
    // missing argument arrives as undefined, and the 6 of the first call is dropped.
    EXPECT_EQ(*call_with(resolve, {}), Value::undefined());
    ASSERT_EQ(promises.resolutions.size(), 2u);
    EXPECT_EQ(promises.resolutions[0], std::make_pair(promise.value(), Value::integer(5)));
    EXPECT_EQ(promises.resolutions[1], std::make_pair(promise.value(), Value::undefined()));
}

TEST_F(PromiseFunctions, thunks_give_and_throwers_throw_their_value)
{
    using Record = BuiltinPromiseFinallyFunctionHeapData;
    // The argument 9 is ignored: a thunk answers with the value stored in its record.
    EXPECT_EQ(*call_with(finally_function(Record::value_thunk, Value(), Value::integer(3)), { Value::integer(9) }),
        Value::integer(3));
    auto thrown = call_with(finally_function(Record::thrower, Value(), Value::integer(4)), {});
    ASSERT_TRUE(thrown.is_error());
    EXPECT_EQ(thrown.error().value, Value::integer(4));
}

TEST_F(PromiseFunctions, finally_calls_on_finally_and_chains_a_thunk_or_a_thrower_holding_the_argument)
{
    using Record = BuiltinPromiseFinallyFunctionHeapData;
    Value then_holder = realm.new_object();
    realm.define(then_holder, property_key_from_str(agent.heap, "then"),
        realm.function([](Agent&, Value, ArgumentsList arguments) -> JsResult<Value> {
            s_then_argument = arguments.get(0);
            return Value::integer(77);
        }));
    promises.resolved_to = then_holder;
    Value on_finally
        = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(10); });
    struct Case {
        uint32_t kind;
        uint32_t chained;
    };
    Case const cases[] = { { Record::then_finally, Record::value_thunk }, { Record::catch_finally, Record::thrower } };
    // With argument 42, onFinally gives 10, which is passed to PromiseResolve. The object that
    // comes back has a "then" that returns 77, and this becomes the result of the call, while the
    // function given to "then" holds the 42.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.kind);
        // Cleared so that a function left by the previous case cannot satisfy the checks below.
        s_then_argument = Value();
        EXPECT_EQ(
            *call_with(finally_function(c.kind, on_finally, Value()), { Value::integer(42) }), Value::integer(77));
        ASSERT_EQ(s_then_argument.tag(), ValueTag::BuiltinPromiseFinallyFunction);
        auto const& chained
            = agent.heap
                  .promise_finally_functions[BuiltinPromiseFinallyFunctionIndex::from_u32(s_then_argument.index())];
        EXPECT_EQ(chained.kind, c.chained);
        EXPECT_EQ(chained.value, Value::integer(42));
        EXPECT_EQ(promises.resolved_values.back(), Value::integer(10));
    }

    // A throwing onFinally ends the call with its throw; nothing is resolved or chained.
    Value throwing = realm.function([](Agent& agent, Value, ArgumentsList) -> JsResult<Value> {
        return agent.throw_exception_with_message(ExceptionType::TypeError, "from onFinally");
    });
    // The cases above have already recorded values, so the size is compared with this one and not
    // with zero.
    size_t resolved_before = promises.resolved_values.size();
    s_then_argument = Value();
    auto thrown = call_with(finally_function(Record::then_finally, throwing, Value()), { Value::integer(1) });
    ASSERT_TRUE(thrown.is_error());
    EXPECT_EQ(testing::thrown_message(agent, thrown.error()), "from onFinally");
    EXPECT_EQ(promises.resolved_values.size(), resolved_before);
    EXPECT_TRUE(s_then_argument.is_empty());
}

TEST_F(PromiseFunctions, a_finally_record_is_charged_24_bytes_and_the_functions_have_their_lengths)
{
    uint64_t before = agent.heap.alloc_counter;
    Value thunk = finally_function(BuiltinPromiseFinallyFunctionHeapData::value_thunk, Value(), Value::integer(1));
    // The difference is taken before anything else is created, so it holds the charge of this one
    // record.
    EXPECT_EQ(agent.heap.alloc_counter - before, 24u);
    Value then_finally = finally_function(BuiltinPromiseFinallyFunctionHeapData::then_finally, Value(), Value());
    Value resolve = resolving(new_promise(), BuiltinPromiseResolvingFunctionHeapData::Kind::Resolve, false);
    PropertyKey length = property_key_from_str(agent.heap, "length");
    // A thunk takes no argument and reports 0, while the functions that receive an outcome or a
    // resolution report 1.
    EXPECT_EQ(Object::try_from(thunk)->try_get(agent, length, 0).payload, Value::integer(0));
    EXPECT_EQ(Object::try_from(then_finally)->try_get(agent, length, 0).payload, Value::integer(1));
    EXPECT_EQ(Object::try_from(resolve)->try_get(agent, length, 0).payload, Value::integer(1));
}

}

}
