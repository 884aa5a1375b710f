/*
 * Tests the calling of script functions without a real interpreter. A fake interpreter holds
 * native lambdas as function bodies, and the fixture installs it in an agent next to the real
 * `ecmascript_function_calls()`, so a call goes through the object layer into `Calls`, then back
 * into the fake for the environment mode and the body. The tests compare results, thrown errors
 * and this values, and many also check that the execution context stack returns to its former
 * depth. The later tests cover builtins, invoke, the depth limit, names from computed keys and the
 * super base on the same fixture.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/fake_vm.h"
#include "ozmin-safe/ozmin_vm/testing/test_globals.h"

namespace ozmin::vm {

using testing::thrown_kind;
using testing::thrown_message;

namespace {

// The interpreter's stand-in: each executable is a native body and its environment mode.
class FakeInterpreter final : public InterpreterEntry {
public:
    using Body = std::function<JsResult<Value>(Agent&, ArgumentsList)>;

    // A body runs in place inside `m_bodies`, so no body may call `add`: growing the vector would
    // move the std::function that is executing.
    ExecutableIndex add(Body body, EnvironmentMode mode)
    {
        m_bodies.push_back({ std::move(body), mode });
        // The number is the size after the push, so the first body gets 1, and `position()` has to
        // lead back to slot 0 of the vector.
        return ExecutableIndex::from_u32(uint32_t(m_bodies.size()));
    }

    JsResult<Value> execute(Agent& agent, ExecutableIndex executable, ArgumentsList arguments) override
    {
        // Counted before the body starts, so a body that throws counts too, and zero proves that
        // the call was refused before any body was reached.
        ++runs;
        return m_bodies.at(executable.position()).body(agent, arguments);
    }
    EnvironmentMode environment_mode(Agent&, ExecutableIndex executable) override
    {
        // This answer picks the branch in `enter_ecmascript_function`: a function environment, a
        // new declarative one, or the function's own closure environment reused.
        return m_bodies.at(executable.position()).mode;
    }
    JsResult<void> initialize_instance_elements(Agent&, Value object, Value constructor, ExecutableIndex) override
    {
        // Only notes who asked for fields on which object. Nothing is defined on the object, so a
        // test reads the pair back to see that the step ran with the right constructor.
        initialized.push_back({ object, constructor });
        return {};
    }
    // No test here resumes a generator or an await, so these overrides only complete the interface
    // and answer default steps.
    JsResult<GeneratorStep> resume_generator(Agent&, GeneratorIndex, ResumeMode, Value) override
    {
        return GeneratorStep {};
    }
    void resume_await(Agent&, AwaitReactionIndex, bool, Value) override { }
    JsResult<AsyncGeneratorStep> resume_async_generator(Agent&, AsyncGeneratorIndex, ResumeMode, Value) override
    {
        return AsyncGeneratorStep {};
    }

    int runs { 0 };
    std::vector<std::pair<Value, Value>> initialized;

private:
    struct Entry {
        Body body;
        EnvironmentMode mode;
    };
    // Entries are added and never removed, so an executable number stays valid for the whole test.
    std::vector<Entry> m_bodies;
};

// A body that answers the this value it resolves.
JsResult<Value> answer_this(Agent& agent, ArgumentsList) { return resolve_this_binding(agent); }

// GoogleTest builds a new fixture for each test, so the run count, the noted initializations and
// the context stack start afresh. `agent` must stay the first member, because `realm` and
// `globals` are constructed from it.
class ScriptCalls : public ::testing::Test {
protected:
    ScriptCalls()
    {
        // All members exist by the time this body runs, so the agent can take the address of
        // `interpreter`. Without this pointer the `engine_check` in `interpreter()` would stop the
        // first script call.
        agent.interpreter = &interpreter;
        agent.script_function_calls = &ecmascript_function_calls();
        agent.execution_context_stack.back().script_or_module = Value::heap(ValueTag::Module, 1);
    }

    // Makes a script function whose code is a native body. Parameters default to a sloppy function
    // that is no constructor; the status is written into the heap record after creation, and a
    // constructor also goes through `make_constructor`, on which the tests that read its
    // `prototype` property depend.
    Value function(FakeInterpreter::Body body, EnvironmentMode mode, bool strict = false,
        ConstructorStatus status = ConstructorStatus::NotConstructor)
    {
        OrdinaryFunctionParameters parameters;
        parameters.executable = interpreter.add(std::move(body), mode);
        parameters.strict = strict;
        auto index = ordinary_function_create(agent, parameters);
        agent.heap.ecmascript_functions[index].constructor_status = status;
        if (status != ConstructorStatus::NotConstructor) {
            make_constructor(agent, index);
        }
        return Value::heap(ValueTag::ECMAScriptFunction, index.value());
    }
    // Dereferences the optional without a check, so the value must be an object.
    Object object(Value value) { return *Object::try_from(value); }
    PropertyKey key(std::string const& text) { return property_key_from_str(agent.heap, text); }
    Value prototype_of(Value value) { return *object(value).try_get_prototype_of(agent); }

    Agent agent;
    testing::TestRealm realm { agent };
    testing::TestGlobals globals { agent, realm };
    FakeInterpreter interpreter;
};

TEST_F(ScriptCalls, this_follows_strictness_on_both_call_paths)
{
    // The same expectations must hold for each mode: the first binds this in a function
    // environment through `ordinary_call_bind_this`, the other two keep it in the execution
    // context. `answer_this` resolves it the same way for the caller in both cases.
    EnvironmentMode const modes[]
        = { EnvironmentMode::FunctionEnvironment, EnvironmentMode::Declarative, EnvironmentMode::Closure };
    for (EnvironmentMode mode : modes) {
        SCOPED_TRACE(int(mode));
        Value sloppy = function(answer_this, mode);
        Value strict = function(answer_this, mode, true);
        size_t depth = agent.execution_context_stack.size();
        // With a function environment the global this is bound on entry. In the other modes the
        // context holds an empty value instead, and the global this is found when the body
        // resolves it.
        EXPECT_EQ(call(agent, sloppy, Value::undefined(), {}).value(), globals.global_object);
        EXPECT_EQ(call(agent, sloppy, Value::null(), {}).value(), globals.global_object);
        // A primitive has no unconverted form for sloppy code, so even the closure mode leaves its
        // allocation-free way here and calls ToObject. The 5 comes back as a wrapper object
        // holding 5, while the strict function below gets the bare 5.
        Value wrapped = call(agent, sloppy, Value::integer(5), {}).value();
        ASSERT_EQ(wrapped.tag(), ValueTag::PrimitiveObject);
        EXPECT_EQ(
            agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(wrapped.index())].value, Value::integer(5));
        EXPECT_EQ(call(agent, strict, Value::undefined(), {}).value(), Value::undefined());
        EXPECT_EQ(call(agent, strict, Value::integer(5), {}).value(), Value::integer(5));
        EXPECT_EQ(agent.execution_context_stack.size(), depth);
    }
}

TEST_F(ScriptCalls, the_body_runs_in_its_own_context_with_the_arguments)
{
    Value seen_function;
    std::vector<Value> seen_arguments;
    Value callee = function(
        [&](Agent& agent, ArgumentsList arguments) -> JsResult<Value> {
            // While the body runs, the top context is the callee's; after the return it is popped,
            // so the function has to be noted here.
            seen_function = agent.execution_context_stack.back().function;
            for (uint32_t i = 0; i < arguments.size(); ++i) {
                seen_arguments.push_back(arguments.get(i));
            }
            return Value::integer(7);
        },
        EnvironmentMode::Declarative);
    // The temporary vector lives until the end of this full statement, so the list may point into
    // it while the bound function is created.
    Value bound = bound_function_create(agent, callee, Value::undefined(),
        ArgumentsList(std::vector<Value> { Value::integer(1), Value::integer(2) }.data(), 2))
                      .value();
    Value given[1] = { Value::integer(3) };
    EXPECT_EQ(call(agent, bound, Value::undefined(), ArgumentsList(given, 1)).value(), Value::integer(7));
    EXPECT_EQ(seen_function, callee);
    // The bound arguments come before those of the call: 1 and 2 from the binding, then 3.
    EXPECT_EQ(seen_arguments, (std::vector<Value> { Value::integer(1), Value::integer(2), Value::integer(3) }));
}

TEST_F(ScriptCalls, a_class_constructor_called_without_new_throws_and_leaves_the_stack)
{
    for (ConstructorStatus status : { ConstructorStatus::BaseClass, ConstructorStatus::DerivedClass }) {
        // Closure mode would normally take the short way, but a class constructor called without
        // new is excluded from it. It gets a full callee context, in whose realm the error is
        // made, and that context is popped before the error returns.
        Value constructor = function(answer_this, EnvironmentMode::Closure, true, status);
        size_t depth = agent.execution_context_stack.size();
        auto result = call(agent, constructor, Value::undefined(), {});
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(thrown_message(agent, result.error()), "class constructors must be invoked with 'new'");
        EXPECT_EQ(thrown_kind(agent, result.error()), ExceptionType::TypeError);
        EXPECT_EQ(agent.execution_context_stack.size(), depth);
    }
    EXPECT_EQ(interpreter.runs, 0);
}

// Each row reaches a different exit of `Calls::construct` after the body returns. An object result
// wins for any kind of constructor; otherwise a base constructor gives its this object, and a
// derived one gives its this binding for undefined or throws a TypeError for other values.
TEST_F(ScriptCalls, construct_gives_the_this_object_a_returned_object_or_the_derived_errors)
{
    Value returned_object = realm.new_object();
    struct Case {
        char const* label;
        ConstructorStatus status;
        std::function<JsResult<Value>(Agent&)> body;
        char const* error; // Empty when the construct succeeds.
    };
    Case const cases[] = {
        { "base returning a number", ConstructorStatus::Ordinary, [](Agent&) { return Value::integer(42); }, "" },
        { "base returning an object", ConstructorStatus::BaseClass, [&](Agent&) { return returned_object; }, "" },
        { "derived returning 42", ConstructorStatus::DerivedClass, [](Agent&) { return Value::integer(42); },
            "derived class constructor returned invalid value 42" },
        { "derived returning undefined before super", ConstructorStatus::DerivedClass,
            [](Agent&) { return Value::undefined(); }, "Uninitialized this binding" },
        { "derived returning an object", ConstructorStatus::DerivedClass, [&](Agent&) { return returned_object; }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto body = c.body;
        // The wrapper adapts the one-parameter body to `Body` and captures it by copy, because the
        // interpreter is a fixture member and keeps the entry after this loop and its table are
        // gone.
        Value constructor = function([body](Agent& agent, ArgumentsList) { return body(agent); },
            EnvironmentMode::FunctionEnvironment, true, c.status);
        size_t depth = agent.execution_context_stack.size();
        auto result = construct(agent, constructor, {});
        // Checked for failing rows too: the callee's context is popped before the result is
        // examined, so the derived errors are thrown with the stack already back at the caller's
        // depth.
        EXPECT_EQ(agent.execution_context_stack.size(), depth);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(result.has_value());
            // The returned 42 is ignored here, so the result is the this object, recognised by the
            // prototype it takes from the constructor. The other successful rows must give back
            // the very object the body returned.
            if (c.status == ConstructorStatus::Ordinary) {
                Value prototype = object(constructor).try_get(agent, key("prototype"), 0).payload;
                EXPECT_EQ(prototype_of(result.value()), prototype);
            } else {
                EXPECT_EQ(result.value(), returned_object);
            }
        } else {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(thrown_message(agent, result.error()), c.error);
        }
    }
}

// A derived default constructor lets its parent make the object, yet the instance must have the
// prototype of the constructor named in new, and the field step must receive that constructor, not
// the parent.
TEST_F(ScriptCalls, the_default_constructor_builds_from_its_parent_or_the_new_target)
{
    Value parent = function(answer_this, EnvironmentMode::FunctionEnvironment, true, ConstructorStatus::BaseClass);
    Value parent_prototype = object(parent).try_get(agent, key("prototype"), 0).payload;
    auto make = [&](bool derived) {
        BuiltinConstructorParameters parameters;
        parameters.class_name = agent.heap.string_from_str("C");
        parameters.derived = derived;
        parameters.parent = derived ? parent : Value();
        parameters.prototype = realm.new_object(derived ? parent_prototype : realm.object_prototype());
        return Value::heap(
            ValueTag::BuiltinConstructorFunction, create_builtin_constructor_function(agent, parameters).value());
    };
    for (bool derived : { false, true }) {
        SCOPED_TRACE(derived);
        Value constructor = make(derived);
        Value own_prototype = object(constructor).try_get(agent, key("prototype"), 0).payload;
        // The list keeps growing across constructs, so without clearing it the second round would
        // find two entries and fail the count below.
        interpreter.initialized.clear();
        size_t depth = agent.execution_context_stack.size();
        auto result = construct(agent, constructor, {});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(prototype_of(result.value()), own_prototype);
        ASSERT_EQ(interpreter.initialized.size(), 1u);
        EXPECT_EQ(interpreter.initialized[0].first, result.value());
        EXPECT_EQ(interpreter.initialized[0].second, constructor);
        EXPECT_EQ(agent.execution_context_stack.size(), depth);
    }
    // A parent replaced by a non-constructor.
    Value constructor = make(true);
    // Replacing the constructor's own prototype is enough to change its parent: the parent is
    // looked up at construct time, not kept from `parameters.parent`.
    ASSERT_TRUE(object(constructor).internal_set_prototype_of(agent, realm.new_object()).value());
    auto result = construct(agent, constructor, {});
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(thrown_message(agent, result.error()), "Expected callable function");
}

TEST_F(ScriptCalls, a_long_chain_of_derived_default_constructors_ends_in_a_range_error)
{
    Value parent = function(answer_this, EnvironmentMode::FunctionEnvironment, true, ConstructorStatus::BaseClass);
    Value prototype = object(parent).try_get(agent, key("prototype"), 0).payload;
    // 5000 links are more than the 3500 contexts that the depth test below finds to be accepted,
    // so the descent must end before the script class at the bottom, and `runs` stays 0. The links
    // can share one prototype object because only the chain of parents matters.
    for (int i = 0; i < 5000; ++i) {
        BuiltinConstructorParameters parameters;
        parameters.class_name = agent.heap.string_from_str("C");
        parameters.derived = true;
        parameters.parent = parent;
        parameters.prototype = prototype;
        parent = Value::heap(
            ValueTag::BuiltinConstructorFunction, create_builtin_constructor_function(agent, parameters).value());
    }
    // The context count or, as an engine entry records it, the native stack stops the descent.
    char base = 0;
    agent.stack_base = reinterpret_cast<uintptr_t>(&base);
    agent.stack_limit = 1024 * 1024;
    size_t depth = agent.execution_context_stack.size();
    auto result = construct(agent, parent, {});
    // ASSERT_TRUE leaves the test on failure, so the base is cleared first; otherwise the agent
    // would keep the address of a local variable of a finished frame.
    agent.stack_base = 0;
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(thrown_message(agent, result.error()), "Maximum call stack size exceeded");
    EXPECT_EQ(agent.execution_context_stack.size(), depth);
    EXPECT_EQ(interpreter.runs, 0);
}

TEST_F(ScriptCalls, new_on_a_bound_function_passes_the_target_as_new_target)
{
    Value seen_new_target;
    Value target = function(
        [&](Agent& agent, ArgumentsList) -> JsResult<Value> {
            Environment environment = agent.execution_context_stack.back().code->lexical_environment;
            // The new target is read from the callee's function environment, where
            // `prepare_for_ordinary_call` was given it.
            seen_new_target
                = agent.heap.environments.functions.at(environment.as_function(), texts::invalid_environment_handle)
                      .new_target;
            return Value::undefined();
        },
        EnvironmentMode::FunctionEnvironment, false, ConstructorStatus::Ordinary);
    Value bound = bound_function_create(agent, target, Value::undefined(), ArgumentsList()).value();
    // With no explicit new target the bound function itself would be it, and the bound construct
    // replaces that by its target. The explicit `other` below is a different function, so it
    // passes through unchanged.
    ASSERT_TRUE(construct(agent, bound, {}).has_value());
    EXPECT_EQ(seen_new_target, target);
    Value other = function(answer_this, EnvironmentMode::Closure, false, ConstructorStatus::Ordinary);
    ASSERT_TRUE(construct(agent, bound, {}, other).has_value());
    EXPECT_EQ(seen_new_target, other);
}

TEST_F(ScriptCalls, builtins_called_with_new_need_a_constructor_behaviour)
{
    Value regular = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(1); });
    size_t depth = agent.execution_context_stack.size();
    // Calls the internal construct directly, with the function as its own new target, so the
    // refusal comes from the builtin path itself.
    auto result = function_internal_construct(agent, regular, {}, regular);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(thrown_message(agent, result.error()), "Not a constructor");
    EXPECT_EQ(agent.execution_context_stack.size(), depth);
    Value constructor = create_builtin_constructor(
        agent,
        [](Agent& agent, Value this_value, ArgumentsList, Value new_target) -> JsResult<Value> {
            // The new target tells a construct from a call.
            if (new_target.is_empty()) {
                return this_value;
            }
            return Value::heap(ValueTag::Object,
                ordinary_object_create_empty(
                    agent.heap, intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object))
                    .value());
        },
        Value(), 0, RealmIndex::from_u32(1));
    EXPECT_TRUE(is_constructor(agent, constructor));
    EXPECT_TRUE(construct(agent, constructor, {}).value().is_object());
    // The bare 3 comes back, so a builtin receives its this argument without the ToObject step
    // that sloppy script code gets.
    EXPECT_EQ(call(agent, constructor, Value::integer(3), {}).value(), Value::integer(3));
}

TEST_F(ScriptCalls, call_value_and_invoke)
{
    auto not_callable = call_value(agent, realm.new_object(), Value::undefined(), {});
    ASSERT_TRUE(not_callable.is_error());
    EXPECT_EQ(thrown_message(agent, not_callable.error()), "not a function");
    // Invoke on a primitive finds the method on its prototype and calls it with the primitive.
    Value method
        = realm.function([](Agent&, Value this_value, ArgumentsList) -> JsResult<Value> { return this_value; });
    realm.define(realm.prototype(ProtoIntrinsics::String), "shout", method);
    Value text = agent.heap.string_from_str("abc");
    // Counted just before the invoke, so an equal count afterwards shows that no wrapper object
    // was allocated to find the method or to pass this.
    size_t primitive_objects = agent.heap.primitive_objects.size();
    EXPECT_EQ(invoke(agent, text, key("shout"), {}).value(), text);
    EXPECT_EQ(agent.heap.primitive_objects.size(), primitive_objects);
    auto on_undefined = invoke(agent, Value::undefined(), key("shout"), {});
    ASSERT_TRUE(on_undefined.is_error());
    EXPECT_EQ(thrown_kind(agent, on_undefined.error()), ExceptionType::TypeError);
    // A getter on the way runs on the script side.
    Value getter = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> {
        return Value::undefined(); // Not callable: the call then fails.
    });
    realm.define_getter(realm.prototype(ProtoIntrinsics::String), "viaGetter", getter);
    auto through_getter = invoke(agent, text, key("viaGetter"), {});
    ASSERT_TRUE(through_getter.is_error());
    EXPECT_EQ(thrown_message(agent, through_getter.error()), "not a function");
}

TEST_F(ScriptCalls, the_depth_check_counts_contexts_and_the_native_stack)
{
    Value callee = function(
        [](Agent&, ArgumentsList) -> JsResult<Value> { return Value::integer(1); }, EnvironmentMode::Closure);
    // A copy, not a reference, as the stack it comes from grows in the loop. Its address also
    // serves further down as a mark for the current native stack position.
    ExecutionContext filler = agent.execution_context_stack.back();
    while (agent.execution_context_stack.size() < 3500) {
        agent.execution_context_stack.push_back(filler);
    }
    // This is the exact limit: a call made with 3500 contexts on the stack still passes, and one
    // more context makes the same call fail.
    EXPECT_TRUE(call(agent, callee, Value::undefined(), {}).has_value());
    agent.execution_context_stack.push_back(filler);
    auto deep = call(agent, callee, Value::undefined(), {});
    ASSERT_TRUE(deep.is_error());
    EXPECT_EQ(thrown_message(agent, deep.error()), "Maximum call stack size exceeded");
    EXPECT_EQ(thrown_kind(agent, deep.error()), ExceptionType::RangeError);
    // Drops the fillers, so that the next failure can only come from the native stack check and
    // not from the context count.
    agent.execution_context_stack.resize(1);
    // A base far above the current position uses up the native budget at once.
    agent.stack_base = reinterpret_cast<uintptr_t>(&filler) + 2 * agent.stack_limit;
    auto native = call(agent, callee, Value::undefined(), {});
    ASSERT_TRUE(native.is_error());
    EXPECT_EQ(thrown_message(agent, native.error()), "Maximum call stack size exceeded");
    agent.stack_base = 0;
}

TEST_F(ScriptCalls, computed_keys_name_functions_and_the_super_base_follows_the_home_object)
{
    testing::FakeVm vm;
    // A recognisable register value: finding 11 again after each conversion shows that parking and
    // resuming the interpreter restored its state.
    vm.register_value = Value::integer(11);
    SymbolIndex described = agent.heap.create_symbol(agent.heap.string_from_str("s"));
    SymbolIndex bare = agent.heap.create_symbol(Value());
    struct Case {
        char const* label;
        Value key;
        std::string name;
    };
    // The string and the two symbols are named directly. The number and the boolean go round the
    // loop of `function_name_of_key` twice: the first pass converts 12 to a key and back to a
    // value, the second finds the string "12" and returns it.
    Case const cases[] = {
        { "string", agent.heap.string_from_str("method"), "method" },
        { "symbol", Value::heap(ValueTag::Symbol, described.value()), "[s]" },
        { "symbol without description", Value::heap(ValueTag::Symbol, bare.value()), "" },
        { "number", Value::integer(12), "12" },
        { "boolean", Value::boolean(true), "true" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto name = function_name_of_key(agent, vm, c.key);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(testing::text_of(agent.heap, name.value()), c.name);
        EXPECT_EQ(vm.register_value, Value::integer(11));
        EXPECT_TRUE(agent.suspended_vms.empty());
    }
    // Only a conversion parks the interpreter.
    EXPECT_EQ(vm.suspensions, 2);
    EXPECT_EQ(vm.resumptions, 2);

    // The super base: the home object's prototype, undefined without one or for null.
    Value home_prototype = realm.new_object();
    Value home = realm.new_object(home_prototype);
    Value method = function(answer_this, EnvironmentMode::FunctionEnvironment);
    auto index = ECMAScriptFunctionIndex::from_u32(method.index());
    FunctionEnvironmentRecord record;
    // The environment names only its function, so `get_super_base` reads the home object from that
    // function's heap record at each call. That is why setting `home_object` after the environment
    // was made changes the answer below.
    record.function_object = method;
    Environment environment = new_function_environment(agent, record, globals.global);
    EXPECT_EQ(get_super_base(agent, environment.as_function()), Value::undefined());
    agent.heap.ecmascript_functions[index].home_object = home;
    EXPECT_EQ(get_super_base(agent, environment.as_function()), home_prototype);
    // The empty value stands for a null prototype here, and `get_super_base` turns it into
    // undefined.
    ASSERT_TRUE(object(home).internal_set_prototype_of(agent, Value()).value());
    EXPECT_EQ(get_super_base(agent, environment.as_function()), Value::undefined());
}

}

}
