#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/vm_suspension.h"

namespace ozmin::vm {

// [[Call]] and [[Construct]] of script functions, which the object layer reaches through
// `Agent::script_function_calls`. The body runs through the agent's interpreter.
ScriptFunctionCalls const& ecmascript_function_calls();

// The steps of [[Call]] of a script function before its body runs: the call-depth check (a
// RangeError), the callee's execution context, pushed, with its environment and this binding,
// and the TypeError of a class constructor. A throw leaves no context pushed. The interpreter
// runs a body it enters so in the frame loop that made the call; the caller roots the function
// and the this argument.
JsResult<void> enter_ecmascript_call(Agent& agent, ECMAScriptFunctionIndex function, Value this_argument);

// The this value a call of a function without function environment keeps in its context, where
// no conversion is needed: none for a lexical this, the argument for strict code, and for
// sloppy code an object argument, or empty in place of undefined or null (the realm's global
// this, read on first use); nothing when a primitive must go through ToObject.
inline std::optional<Value> unconverted_context_this_value(ThisMode mode, Value this_argument)
{
    switch (mode) {
    case ThisMode::Lexical:
        return Value();
    case ThisMode::Strict:
        return this_argument;
    case ThisMode::Global:
        break;
    }
    if (this_argument.is_undefined() || this_argument.is_null()) {
        return Value();
    }
    if (this_argument.is_object()) {
        return this_argument;
    }
    return std::nullopt;
}

// The context of a body that needs no function environment: its this value is held in the
// context itself, which answers ResolveThisBinding. `fresh` is the function's record.
[[gnu::always_inline]] inline void push_script_function_context(Agent& agent, ECMAScriptFunctionIndex function,
    ECMAScriptFunctionHeapData const& fresh, Environment environment, ThisMode this_mode, Value this_value)
{
    // OPTIMIZATION: made in its place on the stack, each field stored once (no default state
    // first, no copy). Braces, not parentheses: clang 14 has no parenthesised aggregate
    // initialisation.
    bool const caches_this = this_mode != ThisMode::Lexical;
    ExecutionContext& context = agent.execution_context_stack.push_slot();
    context.script_or_module = fresh.script_or_module;
    context.code.emplace(CodeState {
        .lexical_environment = environment,
        .variable_environment = environment,
        .this_cache_environment = caches_this ? environment : Environment(),
        .this_cache_value = caches_this ? this_value : Value(),
        .source_code = fresh.source_code,
        .private_environment = fresh.private_environment,
        .strict = fresh.strict,
    });
    context.function = Value::heap(ValueTag::ECMAScriptFunction, function.value());
    context.realm = fresh.realm;
}
inline void push_script_function_context(
    Agent& agent, ECMAScriptFunctionIndex function, Environment environment, ThisMode this_mode, Value this_value)
{
    push_script_function_context(
        agent, function, agent.heap.ecmascript_functions[function], environment, this_mode, this_value);
}

// The same steps for a body run inline in the caller's frame loop that needs no environment
// of its own (the interpreter checks its executable): pushes the callee's context, holding its
// this value, and answers true, allocating nothing; false when the ordinary steps must run
// (the depth limit's RangeError, a class constructor's TypeError, a this argument to
// convert). The native stack is not checked: an inline body does not grow it. Inline: every
// such call makes it. `record` is the function's record, which the caller has read.
[[gnu::always_inline]] inline bool enter_closure_call_inline(
    Agent& agent, ECMAScriptFunctionIndex function, ECMAScriptFunctionHeapData const& record, Value this_argument)
{
    auto& contexts = agent.execution_context_stack;
    if (contexts.empty() || contexts.size() > max_execution_contexts) [[unlikely]] {
        return false;
    }
    if (record.constructor_status == ConstructorStatus::BaseClass
        || record.constructor_status == ConstructorStatus::DerivedClass) [[unlikely]] {
        return false;
    }
    std::optional<Value> const this_value = unconverted_context_this_value(record.this_mode, this_argument);
    if (!this_value) {
        return false;
    }
    push_script_function_context(agent, function, record, record.environment, record.this_mode, *this_value);
    return true;
}

// The same steps of [[Construct]] of a base constructor whose body needs no function
// environment and whose class has no instance fields (the interpreter checks both): the
// caller has made the this object from the new target, which is the function itself.
JsResult<void> enter_ecmascript_construct(Agent& agent, ECMAScriptFunctionIndex function, Value this_object);

// ECMA-262 OrdinaryCallBindThis ( F, calleeContext, thisArgument ): binds the this value of
// the function environment `function_environment`: nothing for a lexical this, the argument
// itself for strict code, and for sloppy code the realm's global this in place of undefined
// or null and ToObject of any other primitive.
JsResult<void> ordinary_call_bind_this(
    Agent& agent, ECMAScriptFunctionIndex function, FunctionEnvironmentIndex function_environment, Value this_argument);

// The name of a function defined under the computed key `value`: a string itself, a symbol's
// description in brackets (the empty string without one), anything else converted by
// ToPropertyKey with the interpreter's `vm` parked while script may run.
JsResult<Value> function_name_of_key(Agent& agent, SuspendableVm& vm, Value value);

// FunctionEnvironment::get_super_base: the prototype of the home object of the function
// environment's super property accesses, or undefined when it has none or a null prototype.
Value get_super_base(Agent& agent, FunctionEnvironmentIndex function_environment);

}
