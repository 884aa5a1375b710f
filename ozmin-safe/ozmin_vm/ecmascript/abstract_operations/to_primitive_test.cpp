#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

using testing::stop_text;
using testing::text_of;
using testing::thrown_message;

namespace {

// What the test behaviours did, in order.
std::vector<std::string> g_log;

// Gives text, not a number, so the tests can tell a string operand from a numeric one: against "9"
// it compares as text, against 5 as the number 10.
JsResult<Value> returns_ten(Agent&, Value, ArgumentsList)
{
    g_log.push_back("toString");
    return Value::small_string("10");
}
JsResult<Value> returns_five(Agent&, Value, ArgumentsList)
{
    g_log.push_back("valueOf");
    return Value::integer(5);
}
// On an object receiver it answers an object, which forces a conversion to try its next method;
// used as a getter it shows which receiver was passed.
JsResult<Value> returns_this(Agent&, Value this_value, ArgumentsList)
{
    g_log.push_back("this");
    return this_value;
}
// The hint is the first argument of a Symbol.toPrimitive method, so giving it back turns the
// hint's text into the conversion's result.
JsResult<Value> returns_hint(Agent&, Value, ArgumentsList arguments)
{
    g_log.push_back("hint");
    return arguments.get(0);
}
JsResult<Value> throws_range_error(Agent& agent, Value, ArgumentsList)
{
    g_log.push_back("throws");
    return agent.throw_exception_with_message(ExceptionType::RangeError, "from script");
}
// The primitive of a wrapper (Symbol.prototype[@@toPrimitive]).
JsResult<Value> unwraps(Agent& agent, Value this_value, ArgumentsList)
{
    // Uses the receiver's index without checking its tag, so it may only be called on a primitive
    // wrapper.
    return agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(this_value.index())].value;
}
// Pushes scoped roots and leaves them.
JsResult<Value> leaves_roots(Agent& agent, Value, ArgumentsList)
{
    // The root is deliberately not released: the function call around it has to bring the root
    // stack back to its earlier length.
    agent.scoped_roots.push_value(agent.heap.string_from_str("a long text here"));
    return Value::integer(1);
}

class ObjectConversions : public ::testing::Test {
protected:
    // The log is global and would otherwise carry entries from one test into the next.
    ObjectConversions() { g_log.clear(); }
    PropertyKey key(std::string_view name) { return property_key_from_str(agent.heap, name); }
    // Builds the key from the symbol's fixed handle, without a search by name; the last test
    // checks that the handle names the expected symbol.
    PropertyKey to_primitive_key() { return PropertyKey::symbol(well_known_symbol::to_primitive); }
    std::string message_of(JsResult<Value> const& result)
    {
        return result.is_error() ? thrown_message(agent, result.error()) : "(no throw)";
    }
    // The text of a primitive, for table comparisons.
    std::string shown(Value value) { return text_of(agent.heap, to_string_primitive(agent, value).value()); }

    // The realm takes the agent in its constructor, so the agent must be declared first and is
    // destroyed last.
    Agent agent;
    testing::TestRealm realm { agent };
};

}

TEST_F(ObjectConversions, to_primitive_methods_and_hints)
{
    struct Case {
        char const* name;
        // Which methods the object has: value_of, to_string, to_primitive behaviours or a value.
        RegularBehaviour value_of;
        // A null behaviour means that the property is not defined at all, which differs from a
        // property that holds undefined or null.
        RegularBehaviour to_string;
        RegularBehaviour to_primitive;
        PreferredType hint;
        char const* expected; // The primitive's text or the TypeError message.
        char const* log;
    };
    // In "object result moves on", the number hint calls valueOf first, which answers the object
    // itself, so toString runs and gives "10"; the log is then "this toString". A toPrimitive
    // method that gives an object gets no such second chance: that row has a working valueOf, yet
    // ends in the TypeError with only "this" logged.
    Case const cases[] = {
        { "nothing callable", nullptr, nullptr, nullptr, PreferredType::None, "Could not convert to primitive", "" },
        { "string hint tries toString first", returns_five, returns_ten, nullptr, PreferredType::String, "10",
            "toString" },
        { "number hint tries valueOf first", returns_five, returns_ten, nullptr, PreferredType::Number, "5",
            "valueOf" },
        { "no hint reads as number", returns_five, returns_ten, nullptr, PreferredType::None, "5", "valueOf" },
        { "object result moves on", returns_this, returns_ten, nullptr, PreferredType::Number, "10", "this toString" },
        { "both give objects", returns_this, returns_this, nullptr, PreferredType::String,
            "Could not convert to primitive", "this this" },
        { "toPrimitive gets default", returns_five, nullptr, returns_hint, PreferredType::None, "default", "hint" },
        { "toPrimitive gets string", nullptr, nullptr, returns_hint, PreferredType::String, "string", "hint" },
        { "toPrimitive gets number", nullptr, nullptr, returns_hint, PreferredType::Number, "number", "hint" },
        { "toPrimitive gives an object", returns_five, nullptr, returns_this, PreferredType::None,
            "Invalid toPrimitive return value", "this" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row states its own full log, so entries of the row before must go.
        g_log.clear();
        Value object = realm.new_object();
        if (c.value_of) {
            realm.define(object, "valueOf", realm.function(c.value_of));
        }
        if (c.to_string) {
            realm.define(object, "toString", realm.function(c.to_string));
        }
        if (c.to_primitive) {
            realm.define(object, to_primitive_key(), realm.function(c.to_primitive));
        }
        auto result = to_primitive(agent, object, c.hint);
        // Error text and converted text share one column; a row that throws where it should
        // convert therefore fails with the message in view.
        std::string got = result.is_error() ? message_of(result) : shown(result.value());
        EXPECT_EQ(got, c.expected);
        std::string log;
        for (auto const& entry : g_log) {
            if (!log.empty()) {
                log += ' ';
            }
            log += entry;
        }
        EXPECT_EQ(log, c.log);
        // Checked for the throwing rows as well: a conversion that ends early must still drop the
        // roots it took.
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
    }
}

TEST_F(ObjectConversions, to_primitive_refuses_values_that_are_not_functions)
{
    // A number and a proxy are both refused before anything runs; a non-callable toString is
    // skipped.
    for (Value method : { Value::integer(5), Value::heap(ValueTag::Proxy, 1), realm.new_object() }) {
        // A fresh object per method, so that no earlier toPrimitive property is left on it.
        Value object = realm.new_object();
        realm.define(object, to_primitive_key(), method);
        EXPECT_EQ(message_of(to_primitive(agent, object, PreferredType::None)), "not a function");
    }
    Value object = realm.new_object();
    // The string hint tries toString first. An ordinary method that cannot be called is passed
    // over without an error, so valueOf answers 5; a toPrimitive value that cannot be called is an
    // error instead.
    realm.define(object, "toString", Value::integer(1));
    realm.define(object, "valueOf", realm.function(returns_five));
    EXPECT_EQ(shown(to_primitive(agent, object, PreferredType::String).value()), "5");
    // null and undefined methods mean "none".
    Value with_null = realm.new_object();
    realm.define(with_null, to_primitive_key(), Value::null());
    realm.define(with_null, "valueOf", realm.function(returns_five));
    EXPECT_EQ(shown(to_primitive(agent, with_null, PreferredType::None).value()), "5");
}

TEST_F(ObjectConversions, thrown_values_pass_through_unchanged)
{
    // The two objects fail at different points: the first while its toPrimitive method runs, the
    // second already while valueOf is being read, before there is a method to call.
    Value from_method = realm.new_object();
    realm.define(from_method, to_primitive_key(), realm.function(throws_range_error));
    Value from_getter = realm.new_object();
    realm.define_getter(from_getter, "valueOf", realm.function(throws_range_error));
    for (Value object : { from_method, from_getter }) {
        auto result = to_number(agent, object);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(thrown_message(agent, result.error()), "from script");
        // The original RangeError has to survive; wrapping it in the conversion's own TypeError
        // would hide what script threw.
        EXPECT_EQ(testing::thrown_kind(agent, result.error()), ExceptionType::RangeError);
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
    }
}

TEST_F(ObjectConversions, methods_are_found_on_the_prototype_chain)
{
    // Placed on the root of the chain, so the object below finds it two steps up, past an empty
    // middle object.
    realm.define(realm.object_prototype(), "toString", realm.function(returns_ten));
    Value middle = realm.new_object();
    Value object = realm.new_object(middle);
    EXPECT_EQ(shown(to_string(agent, object).value()), "10");
    // The method gives the text "10", which then still has to be parsed into the number 10.
    EXPECT_EQ(number_value(agent.heap, to_number(agent, object).value()), 10);
    EXPECT_EQ(to_integer_or_infinity(agent, object).value(), 10);
    // A getter on the chain is called with the original object as receiver.
    Value getter_holder = realm.new_object();
    realm.define_getter(getter_holder, "valueOf", realm.function(returns_this));
    Value child = realm.new_object(getter_holder);
    // The getter returns the receiver (an object), which is not callable: toString runs.
    g_log.clear();
    EXPECT_EQ(shown(to_number(agent, child).value()), "10");
    // The two entries are the getter's "this" and then "toString": reading valueOf counts as one
    // run although its result is never called.
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "this");
}

TEST_F(ObjectConversions, to_property_key_converts_objects_and_keeps_the_carried_value)
{
    Value object = realm.new_object();
    realm.define(object, "toString", realm.function(returns_ten));
    Value carried = realm.new_object();
    // The carried value is unrelated to the key; the same object has to come back beside it
    // although toString ran in between.
    auto answer = to_property_key(agent, object, carried);
    ASSERT_TRUE(answer.has_value());
    // The text "10" is a canonical integer, so the key must take the integer form; a string key
    // would name a different slot from the one that index 10 finds.
    EXPECT_EQ(answer.value().key, PropertyKey::integer(10));
    EXPECT_EQ(answer.value().carried, carried);
    EXPECT_EQ(agent.scoped_roots.length(), 0u);

    // A Symbol wrapper converts to its symbol, never through ToString.
    realm.define(realm.prototype(ProtoIntrinsics::Symbol), to_primitive_key(), realm.function(unwraps));
    SymbolIndex symbol = agent.heap.create_symbol(Value::small_string("a"));
    // The wrapper has no toPrimitive of its own and finds the method through the realm's Symbol
    // prototype.
    Value wrapper = to_object(agent, Value::heap(ValueTag::Symbol, symbol.value())).value();
    auto symbol_key = to_property_key(agent, wrapper, Value::undefined());
    ASSERT_TRUE(symbol_key.has_value());
    // The key is the very symbol that was wrapped, not a new one with the same description.
    EXPECT_EQ(symbol_key.value().key, PropertyKey::symbol(symbol.value()));

    // Primitives: the direct conversion, and a heap number through ToString.
    EXPECT_EQ(
        to_property_key(agent, Value::boolean(true), carried).value().key.bits(), Value::small_string("true").bits());
    // A fraction has no integer key, so the number becomes the string key "1.5".
    auto fraction = to_property_key(agent, number_from_f64(agent.heap, 1.5), carried);
    EXPECT_EQ(text_of(agent.heap, property_key_to_value(agent.heap, fraction.value().key)), "1.5");
    // Neither of these two empty objects offers a method, so the failure of the primitive
    // conversion comes out of the key conversion unchanged.
    auto thrown = to_property_key(agent, realm.new_object(realm.new_object(Value())), carried);
    EXPECT_EQ(thrown.is_error() ? thrown_message(agent, thrown.error()) : "", "Could not convert to primitive");
}

TEST_F(ObjectConversions, get_v_reads_primitive_prototypes_without_wrappers)
{
    realm.define(realm.prototype(ProtoIntrinsics::Number), "answer", Value::integer(42));
    realm.define(realm.prototype(ProtoIntrinsics::String), "answer", Value::integer(43));
    realm.define_getter(realm.prototype(ProtoIntrinsics::Boolean), "self", realm.function(returns_this));
    // Counted before the reads and compared after them: a read that went through a temporary
    // wrapper object would raise the count.
    size_t wrappers = agent.heap.primitive_objects.size();
    EXPECT_EQ(get_v(agent, Value::integer(7), key("answer")).value(), Value::integer(42));
    // An integer and a heap number are stored differently but must both reach the Number
    // prototype.
    EXPECT_EQ(get_v(agent, number_from_f64(agent.heap, 0.5), key("answer")).value(), Value::integer(42));
    EXPECT_EQ(get_v(agent, Value::small_string("abc"), key("answer")).value(), Value::integer(43));
    // Indexes and "length" are answered by the string itself: in "abc", index 1 is "b" and the
    // length is 3.
    EXPECT_EQ(get_v(agent, Value::small_string("abc"), PropertyKey::integer(1)).value(), Value::small_string("b"));
    EXPECT_EQ(get_v(agent, Value::small_string("abc"), key("length")).value(), Value::integer(3));
    // A getter sees the primitive itself as its receiver.
    EXPECT_EQ(get_v(agent, Value::boolean(true), key("self")).value(), Value::boolean(true));
    // A BigInt must not fall back to the Number prototype, where "answer" would be 42; a name
    // missing from its own prototype gives undefined and no error.
    EXPECT_EQ(get_v(agent, Value::small_bigint(1), key("answer")).value(), Value::undefined());
    EXPECT_EQ(agent.heap.primitive_objects.size(), wrappers);
    for (Value nothing : { Value::undefined(), Value::null() }) {
        EXPECT_EQ(message_of(get_v(agent, nothing, key("answer"))), "Argument cannot be converted into an object");
    }
    // The prototype of a primitive comes from the running realm. Without an execution context
    // there is none, and the engine stops instead of throwing an error that script could catch.
    agent.execution_context_stack.clear();
    EXPECT_EQ(stop_text([&] { (void)get_v(agent, Value::integer(7), key("answer")); }), "Agent is corrupted");
}

TEST_F(ObjectConversions, try_get_answers_by_kind)
{
    Value object = realm.new_object();
    realm.define(object, "plain", Value::integer(1));
    Value getter = realm.function(returns_five);
    realm.define_getter(object, "computed", getter);
    realm.define(object, key("setter only"), Value(), ElementDescriptor { 16, getter, Value() });
    // The holder must be an object, because the optional from try_from is used without a check.
    auto read = [&](Value holder, PropertyKey name) { return Object::try_from(holder)->try_get(agent, name, 0); };
    EXPECT_EQ(read(object, key("plain")).code, TryGetResult::Code::Value);
    EXPECT_EQ(read(object, key("plain")).payload, Value::integer(1));
    // The quick read does not run the getter but hands it back as the payload, with a code that
    // tells the caller to call it.
    EXPECT_EQ(read(object, key("computed")).code, TryGetResult::Code::Get);
    EXPECT_EQ(read(object, key("computed")).payload, getter);
    // An accessor without a getter reads as the value undefined. That is a found property, unlike
    // the missing one below, which answers Unset.
    EXPECT_EQ(read(object, key("setter only")).payload, Value::undefined());
    EXPECT_EQ(read(object, key("setter only")).code, TryGetResult::Code::Value);
    EXPECT_EQ(read(object, key("missing")).code, TryGetResult::Code::Unset);
    // The collection-capable read calls the getter.
    EXPECT_EQ(get(agent, *Object::try_from(object), key("computed")).value(), Value::integer(5));

    // A built-in function without backing object answers "name" and "length" from its record.
    Value named
        = create_builtin_function(agent, returns_five, agent.heap.string_from_str("valueOfNamed"), 2, RealmIndex());
    EXPECT_EQ(text_of(agent.heap, read(named, key("name")).payload), "valueOfNamed");
    EXPECT_EQ(read(named, key("length")).payload, Value::integer(2));
    EXPECT_EQ(read(getter, key("name")).payload, Value::empty_string());
    // "call" is not among the names a function answers from its record, so the read has to go on
    // to the Function prototype.
    realm.define(realm.prototype(ProtoIntrinsics::Function), "call", Value::integer(9));
    EXPECT_EQ(read(named, key("call")).payload, Value::integer(9));

    // Errors answer message from the record and the rest from their kind's prototype.
    Thrown error = agent.throw_exception_with_message(ExceptionType::TypeError, "bad thing");
    realm.define(realm.prototype(ProtoIntrinsics::TypeError), "name", Value::small_string("TE"));
    EXPECT_EQ(text_of(agent.heap, read(error.value, key("message")).payload), "bad thing");
    EXPECT_EQ(read(error.value, key("name")).payload, Value::small_string("TE"));
    // The error was thrown without a cause, and the chain has none either, so this is a missing
    // property and not a present undefined.
    EXPECT_EQ(read(error.value, key("cause")).code, TryGetResult::Code::Unset);

    // String wrappers answer indexes and "length" before the backing object or prototype.
    Value wrapper = to_object(agent, Value::small_string("xyz")).value();
    EXPECT_EQ(read(wrapper, PropertyKey::integer(2)).payload, Value::small_string("z"));
    EXPECT_EQ(read(wrapper, key("length")).payload, Value::integer(3));
    // The text "xyz" has indexes 0 to 2. Index 3 is no character, so the search goes on along the
    // chain and finds nothing.
    EXPECT_EQ(read(wrapper, PropertyKey::integer(3)).code, TryGetResult::Code::Unset);

    // A proxy on the chain gives up.
    realm.define(realm.object_prototype(), "x", Value::integer(1));
    // The answer is Proxy even though "x" exists on the object prototype: a trap could answer
    // anything, so the read must not look past the proxy.
    EXPECT_EQ(read(Value::heap(ValueTag::Proxy, 1), key("x")).code, TryGetResult::Code::Proxy);
    // No bound function exists here, and a bad handle stops the engine. Handles count from one and
    // the message from zero, so handle 1 is shown as 0.
    EXPECT_EQ(
        stop_text([&] { read(Value::heap(ValueTag::BoundFunction, 1), key("x")); }), "Invalid handle BoundFunction(0)");

    // [[HasProperty]] walks the same chain.
    EXPECT_EQ(Object::try_from(object)->try_has_property(agent, key("x"), 0).value(), std::optional<bool>(true));
    EXPECT_EQ(Object::try_from(object)->try_has_property(agent, key("y"), 0).value(), std::optional<bool>(false));
    EXPECT_EQ(Object::try_from(Value::heap(ValueTag::Proxy, 1))->try_has_property(agent, key("y"), 0).value(),
        std::optional<bool>());
}

TEST_F(ObjectConversions, calls_check_depth_take_steps_and_drop_their_roots)
{
    Value function = realm.function(leaves_roots);
    EXPECT_EQ(call(agent, function, Value::undefined(), {}).value(), Value::integer(1));
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
    uint32_t budget = agent.step_budget;
    (void)call(agent, function, Value::undefined(), {});
    // One call of a built-in costs exactly one step.
    EXPECT_EQ(agent.step_budget, budget - 1);

    // One context more than the limit, so the next call must be refused.
    agent.execution_context_stack.resize(max_execution_contexts + 1);
    auto deep = call(agent, function, Value::undefined(), {});
    EXPECT_EQ(message_of(deep), "Maximum call stack size exceeded");
    EXPECT_EQ(testing::thrown_kind(agent, deep.error()), ExceptionType::RangeError);
    // With an empty stack the depth check cannot be what fails below.
    agent.execution_context_stack.clear();

    // The last step of the budget runs the limit check, whose termination error comes back.
    agent.termination = TerminationState::Interrupted;
    agent.step_budget = 1;
    EXPECT_EQ(message_of(call(agent, function, Value::undefined(), {})), "Script terminated: interrupted");
}

// A call's step is counted inline while the budget is above 1: at every budget it must leave
// the budget, the termination and the thrown error (or the engine stop) as Agent::take_step
// does, and run the built-in only when the step passes.
TEST_F(ObjectConversions, a_call_takes_its_step_as_take_step_does_at_every_budget)
{
    Value function = realm.function(returns_five);
    struct Case {
        uint32_t budget;
        TerminationState termination;
    };
    Case const cases[] = {
        { 0, TerminationState::Running },
        { 1, TerminationState::Running },
        { 1, TerminationState::Interrupted },
        { 2, TerminationState::Running },
        { 2, TerminationState::Interrupted },
        { 3, TerminationState::Interrupted },
        { step_budget_refill, TerminationState::Running },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.budget << " " << int(c.termination));
        // A second agent takes the same step directly and supplies the expected outcome, so the
        // table needs no expected values and follows any change of take_step.
        Agent reference;
        reference.step_budget = c.budget;
        reference.termination = c.termination;
        std::string reference_outcome;
        // Running out of budget may stop the engine instead of throwing, so the step is taken
        // inside a guard that turns a stop into text.
        std::string const reference_stop = stop_text([&] {
            auto step = reference.take_step();
            reference_outcome = step.is_error() ? thrown_message(reference, step.error()) : "(no throw)";
        });
        g_log.clear();
        // Budget and termination are set anew for each row, as the call of the row before has
        // changed them.
        agent.step_budget = c.budget;
        agent.termination = c.termination;
        std::string outcome;
        std::string const stop
            = stop_text([&] { outcome = message_of(call(agent, function, Value::undefined(), {})); });
        EXPECT_EQ(stop, reference_stop);
        EXPECT_EQ(agent.step_budget, reference.step_budget);
        // After an engine stop the guarded code did not reach its assignment, so there is no
        // outcome to compare.
        if (stop == "(no stop)") {
            EXPECT_EQ(outcome, reference_outcome);
            // The log has one entry when the step passed and none when it failed: the step must be
            // taken before the behaviour runs.
            EXPECT_EQ(g_log.size(), reference_outcome == "(no throw)" ? 1u : 0u);
        }
    }
    agent.termination = TerminationState::Running;
    agent.step_budget = step_budget_refill;
}

// A loop of built-in calls from native code is stopped by the interrupt at the step that
// empties the budget, and a caught stop comes again at the very next call.
TEST_F(ObjectConversions, an_interrupt_stops_a_loop_of_built_in_calls)
{
    testing::FunctionHostHooks hooks;
    // Asks for an interrupt at every query, so the moment the loop stops depends on when the
    // engine asks.
    hooks.interrupt = [] { return true; };
    agent.host_hooks = &hooks;
    agent.step_budget = step_budget_refill;
    Value function = realm.function(returns_five);
    uint32_t calls = 0;
    std::string stopped;
    // The bound allows one call more than expected. If the interrupt were missed, the loop would
    // still end, with a count of step_budget_refill + 1, and the checks below would fail instead
    // of hanging.
    while (calls <= step_budget_refill) {
        ++calls;
        auto result = call(agent, function, Value::undefined(), {});
        if (result.is_error()) {
            stopped = message_of(result);
            break;
        }
    }
    EXPECT_EQ(stopped, "Script terminated: interrupted");
    EXPECT_EQ(calls, step_budget_refill);
    // The call that empties the budget is refused before its built-in runs, so one entry fewer
    // than the number of calls is logged.
    EXPECT_EQ(g_log.size(), step_budget_refill - 1);
    // The stop is not used up by being reported: a native caller that swallows the error gets it
    // again, and the log does not grow.
    EXPECT_EQ(message_of(call(agent, function, Value::undefined(), {})), "Script terminated: interrupted");
    EXPECT_EQ(g_log.size(), step_budget_refill - 1);
    // The agent keeps a pointer to the local hooks and outlives them, so the default hooks must be
    // put back before the function returns.
    agent.host_hooks = &default_host_hooks();
    agent.termination = TerminationState::Running;
}

// The depth check at its edge: a built-in runs with as many contexts below it as the limit
// allows; one more is the RangeError, before the behaviour runs, and either way the stack is
// left as it was.
TEST_F(ObjectConversions, the_call_depth_limit_holds_at_its_edge)
{
    Value function = realm.function(returns_five);
    // A copy, since the resizing below may move the contexts or drop the original.
    ExecutionContext const caller = agent.execution_context_stack.back();
    for (size_t below : { size_t(max_execution_contexts), size_t(max_execution_contexts) + 1 }) {
        SCOPED_TRACE(below);
        agent.execution_context_stack.resize(below);
        // The contexts added by the resize are blank. The running one is the last, so the saved
        // caller has to be put there for the call to have a proper running context.
        agent.execution_context_stack.back() = caller;
        auto result = call(agent, function, Value::undefined(), {});
        // Holds for the refused call too: a context pushed before the check must not stay behind.
        EXPECT_EQ(agent.execution_context_stack.size(), below);
        if (below == max_execution_contexts) {
            EXPECT_EQ(result.value(), Value::integer(5));
            EXPECT_EQ(g_log.size(), 1u);
        } else {
            EXPECT_EQ(message_of(result), "Maximum call stack size exceeded");
            EXPECT_EQ(testing::thrown_kind(agent, result.error()), ExceptionType::RangeError);
            // Still the single entry of the first round; the refused call added none.
            EXPECT_EQ(g_log.size(), 1u);
        }
    }
    agent.execution_context_stack.resize(1);
    agent.execution_context_stack.back() = caller;
}

TEST_F(ObjectConversions, is_less_than_converts_in_operand_order)
{
    Value five = realm.new_object();
    realm.define(five, "valueOf", realm.function(returns_five));
    Value ten = realm.new_object();
    realm.define(ten, "toString", realm.function(returns_ten));
    // Giving back the object makes valueOf useless, so converting this operand takes two calls and
    // logs "this toString", which sets it apart from the other operand in the log.
    realm.define(ten, "valueOf", realm.function(returns_this));
    struct Case {
        char const* name;
        Value x;
        Value y;
        // Chooses which operand is converted first and nothing else; the question stays whether x
        // is less than y.
        LeftFirst left_first;
        CompareResult expected;
        char const* log;
    };
    // The first two rows ask the same question and differ only in the log. With a number on one
    // side "10" is read as 10, so 5 < "10" holds; with text on both sides "10" < "9" holds as
    // well, because "1" sorts before "9". A NaN operand gives Undefined, which is distinct from
    // False, and 5 < 5n is False because the values are equal across the two types.
    Case const cases[] = {
        { "5 < \"10\" left first", five, ten, LeftFirst::Yes, CompareResult::True, "valueOf this toString" },
        { "5 < \"10\" right first", five, ten, LeftFirst::No, CompareResult::True, "this toString valueOf" },
        { "\"10\" < 5", ten, five, LeftFirst::Yes, CompareResult::False, "this toString valueOf" },
        { "5 < 6", five, Value::integer(6), LeftFirst::Yes, CompareResult::True, "valueOf" },
        { "\"10\" < \"9\" compares text", ten, Value::small_string("9"), LeftFirst::No, CompareResult::True,
            "this toString" },
        { "5 < NaN", five, Value::from_bits(0x7FF8000000000009), LeftFirst::Yes, CompareResult::Undefined, "valueOf" },
        { "5 < 5n", five, Value::small_bigint(5), LeftFirst::Yes, CompareResult::False, "valueOf" },
        { "4n < 5", Value::small_bigint(4), five, LeftFirst::No, CompareResult::True, "valueOf" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        auto result = is_less_than(agent, c.x, c.y, c.left_first);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result.value(), c.expected);
        std::string log;
        for (auto const& entry : g_log) {
            if (!log.empty()) {
                log += ' ';
            }
            log += entry;
        }
        EXPECT_EQ(log, c.log);
        // The first converted operand has to be kept rooted while the second one runs script;
        // those roots must be gone at the end.
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
    }
    // A throw from the first conversion stops before the second runs.
    Value thrower = realm.new_object();
    realm.define(thrower, "valueOf", realm.function(throws_range_error));
    g_log.clear();
    auto thrown = is_less_than(agent, thrower, five, LeftFirst::Yes);
    ASSERT_TRUE(thrown.is_error());
    EXPECT_EQ(thrown_message(agent, thrown.error()), "from script");
    // Only "throws" is logged. A "valueOf" entry would mean that the second operand was converted
    // after the failure.
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(ObjectConversions, data_view_indexes)
{
    // No DataView lies behind this handle; the conversion only has to carry the value through and
    // give it back.
    Value view = Value::heap(ValueTag::DataView, 3);
    Value tens = realm.new_object();
    // Makes the conversion run a function, so the view has to be kept across a call.
    realm.define(tens, "valueOf", realm.function(returns_five));
    struct Case {
        char const* name;
        Value value;
        int64_t index; // -1 for the RangeError.
    };
    // The number is truncated before the range check: 1.9 becomes 1 and minus zero becomes 0. The
    // text "x" converts to NaN, which counts as 0 and is no error. The largest accepted index is
    // 2^53 - 1, so 2^53 and infinity are refused just as -1 is.
    Case const cases[] = {
        { "integer", Value::integer(7), 7 },
        { "fraction", number_from_f64(agent.heap, 1.9), 1 },
        { "minus one", Value::integer(-1), -1 },
        { "2^53", number_from_f64(agent.heap, 9007199254740992.0), -1 },
        { "2^53 - 1", Value::integer(max_safe_integer), max_safe_integer },
        { "infinity", number_from_f64(agent.heap, INFINITY), -1 },
        { "minus zero", number_from_f64(agent.heap, -0.0), 0 },
        { "NaN text", Value::small_string("x"), 0 },
        { "object", tens, 5 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = data_view_to_index(agent, view, c.value);
        if (c.index < 0) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(thrown_message(agent, result.error()), "Index is out of range");
            EXPECT_EQ(testing::thrown_kind(agent, result.error()), ExceptionType::RangeError);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result.value().index, uint64_t(c.index));
            // The view comes back with the index, because the caller needs both after a conversion
            // that may have run script.
            EXPECT_EQ(result.value().data_view, view);
        }
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
    }
    // A symbol passes ToNumber's TypeError on.
    SymbolIndex symbol = agent.heap.create_symbol(Value());
    auto thrown = data_view_to_index(agent, view, Value::heap(ValueTag::Symbol, symbol.value()));
    ASSERT_TRUE(thrown.is_error());
    // The failure lies in the number conversion, before any range check, so it must not turn into
    // the RangeError.
    EXPECT_EQ(thrown_message(agent, thrown.error()), "cannot convert symbol to number");
}

TEST_F(ObjectConversions, function_realms)
{
    // No realm with this index is created here: the answer 9 can only come from the function's own
    // record, not from the running realm.
    Value own_realm = create_builtin_function(agent, returns_five, Value(), 0, RealmIndex::from_u32(9));
    EXPECT_EQ(get_function_realm(agent, own_realm).value(), 9u);
    // A proxy leads to its target's realm; kinds without a realm field give the running realm.
    Value proxy = agent.heap.create_proxy(own_realm, realm.new_object());
    // The target is a plain object without a realm field, so following the proxy ends in the
    // fallback to the running realm.
    Value over_object = agent.heap.create_proxy(realm.new_object(), realm.new_object());
    EXPECT_EQ(get_function_realm(agent, proxy).value(), 9u);
    EXPECT_EQ(get_function_realm(agent, over_object).value(), 1u);
    // Only the fallback needs a running context. With the stack empty, the function and the proxy
    // over it still answer 9, while the proxy over a plain object stops the engine.
    agent.execution_context_stack.clear();
    EXPECT_EQ(get_function_realm(agent, own_realm).value(), 9u);
    EXPECT_EQ(get_function_realm(agent, proxy).value(), 9u);
    EXPECT_EQ(stop_text([&] { get_function_realm(agent, over_object); }), "Agent is corrupted");
}

// The running realm is the running execution context's: a built-in function of another realm
// runs with that realm's intrinsics, and its caller's realm runs again once it returns.
TEST_F(ObjectConversions, a_built_in_function_runs_in_the_realm_it_belongs_to)
{
    RealmIndex first = agent.running_realm_index();
    RealmRecord moved = agent.heap.realms[first];
    // Shifting the base makes the second realm's intrinsics tell themselves apart by number. Only
    // that number is read below, so no objects are needed at the new place.
    moved.object_base += 1000;
    RealmIndex second = agent.heap.realms.push(std::move(moved));
    // Static so that the lambda can write to them without a capture; a behaviour is a plain
    // function and has nowhere to keep captured state.
    static RealmIndex seen_realm;
    static uint32_t seen_objects;
    Value function = create_builtin_function(
        agent,
        [](Agent& agent, Value, ArgumentsList) -> JsResult<Value> {
            seen_realm = agent.running_realm_index();
            seen_objects = agent.running_realm_intrinsics().objects;
            return Value::undefined();
        },
        Value(), 0, second);
    ASSERT_FALSE(call(agent, function, Value::undefined(), ArgumentsList()).is_error());
    // The function belongs to the second realm but is called from the first, so seeing the second
    // one here shows that the call switched realms.
    EXPECT_EQ(seen_realm, second);
    EXPECT_EQ(seen_objects, realm.bases().objects + 1000);
    // The caller's realm has to be running again after the return, or its next built-in would use
    // the other realm's prototypes.
    EXPECT_EQ(agent.running_realm_index(), first);
    EXPECT_EQ(agent.running_realm_intrinsics().objects, realm.bases().objects);
}

TEST_F(ObjectConversions, same_value_of_objects_is_identity)
{
    Value a = realm.new_object();
    Value b = realm.new_object();
    Value wrapper = to_object(agent, Value::integer(5)).value();
    Value function = realm.function(returns_five);
    struct Case {
        char const* name;
        Value x;
        Value y;
        bool same;
    };
    // Equal content does not count for objects: two empty objects differ, and so do two wrappers
    // of 5, since each conversion makes a new object. A wrapper also differs from its own
    // primitive, in either operand order.
    Case const cases[] = {
        { "itself", a, a, true },
        { "another empty object", a, b, false },
        { "wrapper and its primitive", wrapper, Value::integer(5), false },
        { "primitive and its wrapper", Value::integer(5), wrapper, false },
        { "two wrappers of one primitive", wrapper, to_object(agent, Value::integer(5)).value(), false },
        { "function and object", function, a, false },
        { "function itself", function, function, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_value(agent, c.x, c.y), c.same);
    }
}

TEST_F(ObjectConversions, typeof_proxies_follows_the_target_chain)
{
    Value function = realm.function(returns_five);
    Value handler = realm.new_object();
    Value over_function = agent.heap.create_proxy(function, handler);
    Value over_proxy = agent.heap.create_proxy(over_function, handler);
    Value over_object = agent.heap.create_proxy(realm.new_object(), handler);
    // A null handler makes a proxy revoked. The two revoked proxies differ only in their target
    // word, so type_of has to tell callable from plain by that word, with no target left to
    // follow.
    Value revoked_callable = agent.heap.create_proxy(Value::from_bits(10), Value::null());
    Value revoked_plain = agent.heap.create_proxy(Value::from_bits(9), Value::null());
    struct Case {
        char const* name;
        Value value;
        char const* expected;
    };
    Case const cases[] = {
        { "proxy of a function", over_function, "function" },
        { "proxy of a proxy of a function", over_proxy, "function" },
        { "proxy of an object", over_object, "object" },
        { "revoked callable proxy", revoked_callable, "function" },
        { "revoked plain proxy", revoked_plain, "object" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(agent.heap, type_of(agent, c.value)), c.expected);
    }
    // Even a callable proxy is not called as Symbol.toPrimitive.
    Value object = realm.new_object();
    // The typeof answer "function" is not enough to be accepted as a conversion method, as the
    // refusal below shows.
    realm.define(object, to_primitive_key(), over_function);
    EXPECT_EQ(message_of(to_primitive(agent, object, PreferredType::None)), "not a function");
    // No proxy with this handle was created, so following it stops the engine; handle 99 appears
    // in the message as 98.
    EXPECT_EQ(stop_text([&] { (void)type_of(agent, Value::heap(ValueTag::Proxy, 99)); }), "Invalid handle Proxy(98)");
}

TEST_F(ObjectConversions, well_known_symbol_handles)
{
    // Keys for this symbol are built from the constant alone, so the constant and the position of
    // the symbol in a new heap must agree. If they did not, conversions would look up some other
    // symbol and miss the method.
    Value description = agent.heap.symbols[SymbolIndex::from_u32(well_known_symbol::to_primitive)].description;
    EXPECT_EQ(text_of(agent.heap, description), "Symbol.toPrimitive");
}

}
