/*
 * Creates, finds and sets the this value of running code. An ordinary call pushes an execution
 * context with a new function environment; `bind_this_value` fills in its this value, and
 * `resolve_this_binding` reads one back from the context's cache or from the nearest environment
 * that has its own. The shared state is the agent's context stack and the environment records in
 * its heap. Script errors, such as using this before it is bound, throw a ReferenceError, while
 * broken engine state stops the engine.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"

#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"

namespace ozmin::vm {

namespace {

FunctionEnvironmentRecord& function_record(Agent& agent, FunctionEnvironmentIndex index)
{
    return agent.heap.environments.functions.at(index, texts::invalid_environment_handle);
}

Value global_this_value(Agent& agent, GlobalEnvironmentIndex global)
{
    return agent.heap.environments.globals.at(global, texts::global_no_match).global_this;
}

}

// Does not return when the stack is empty, so callers can use the result unchecked.
ExecutionContext& running_execution_context(Agent& agent)
{
    if (agent.execution_context_stack.empty()) [[unlikely]] {
        engine_stop(texts::agent_corrupted);
    }
    return agent.execution_context_stack.back();
}

GlobalEnvironmentIndex running_global_environment(Agent& agent)
{
    // Called for its check alone: an empty stack stops the engine before the running realm is
    // asked for.
    running_execution_context(agent);
    GlobalEnvironmentIndex global = agent.running_realm_global_environment();
    if (global.is_none()) [[unlikely]] {
        engine_stop(texts::agent_corrupted);
    }
    return global;
}

// ECMA-262 PrepareForOrdinaryCall ( F, newTarget )
ExecutionContext& prepare_for_ordinary_call(Agent& agent, ECMAScriptFunctionIndex function, Value new_target)
{
    // The pair of records is one allocation: the values put into them stay current.
    OZMIN_VM_ALLOCATION_POINT();
    // 1. and 2.
    (void)agent.heap.ecmascript_functions[function];
    // Also only a check: a call needs a caller's context already on the stack.
    running_execution_context(agent);
    // 3. to 5. The pair of records, charged 96 bytes together.
    Value function_value = Value::heap(ValueTag::ECMAScriptFunction, function.value());
    FunctionEnvironmentRecord record;
    record.new_target = new_target;
    record.function_object = function_value;
    // A lexical function has no this of its own, and lookups pass over its record. For the others,
    // reading this throws until `bind_this_value` has run.
    record.this_binding_status = agent.heap.ecmascript_functions[function].this_mode == ThisMode::Lexical
        ? ThisBindingStatus::Lexical
        : ThisBindingStatus::Uninitialized;
    // The outer environment is the one stored with the function, not the caller's, so free names
    // resolve where the function was created.
    Environment env = new_function_environment(agent, record, agent.heap.ecmascript_functions[function].environment);
    // 6. The caller's context is not marked: the stack order alone says which context runs.
    auto const& target = agent.heap.ecmascript_functions[function];
    ExecutionContext context;
    context.script_or_module = target.script_or_module;
    // `code` has to be set before its fields are filled. `get_this_environment` stops the engine
    // on a context without it.
    context.code = CodeState {};
    context.code->lexical_environment = env;
    context.code->variable_environment = env;
    context.code->source_code = target.source_code;
    context.code->private_environment = target.private_environment;
    context.code->strict = target.strict;
    context.function = function_value;
    context.realm = target.realm;
    agent.execution_context_stack.push_back(context);
    // 7.
    return agent.execution_context_stack.back();
}

Environment new_function_environment_with_this(
    Agent& agent, Value function, Value home_object, Value this_value, Environment outer)
{
    // The pair of records is one allocation: the values put into them stay current.
    OZMIN_VM_ALLOCATION_POINT();
    FunctionEnvironmentRecord record;
    // The this value is known from the start, so reads succeed at once and a later
    // `bind_this_value` on this record throws.
    record.this_value = this_value;
    record.this_binding_status = ThisBindingStatus::Initialized;
    // Here the `new_target` field carries the home object, whereas `prepare_for_ordinary_call`
    // stores the call's new target in it.
    record.new_target = home_object;
    record.flag = 1;
    record.function_object = function;
    return new_function_environment(agent, record, outer);
}

Environment get_this_environment(Agent& agent)
{
    // 1. and 2.
    ExecutionContext& context = running_execution_context(agent);
    if (!context.code) [[unlikely]] {
        engine_stop(texts::agent_corrupted);
    }
    Environment env = context.code->lexical_environment;
    // 3. The chain always ends in a global environment; the walk takes one step per record.
    for (;;) {
        switch (env.kind) {
        case EnvironmentKind::Function:
            // For two nested arrow functions inside a method, the walk passes both lexical records
            // and returns the method's environment.
            if (function_record(agent, env.as_function()).this_binding_status != ThisBindingStatus::Lexical) {
                return env;
            }
            break;
        case EnvironmentKind::Global:
        case EnvironmentKind::Module:
            return env;
        case EnvironmentKind::None:
            engine_stop(texts::unwrap_none);
        // The remaining kinds have no this value, so the walk moves on to the outer environment.
        default:
            break;
        }
        env = outer_env(agent, env);
    }
}

JsResult<Value> get_this_binding(Agent& agent, FunctionEnvironmentIndex function_environment)
{
    FunctionEnvironmentRecord& record = function_record(agent, function_environment);
    switch (record.this_binding_status) {
    case ThisBindingStatus::Initialized:
        // An initialized record must hold a value; an empty one means broken state, not a script
        // error.
        engine_check(!record.this_value.is_empty(), texts::unwrap_none);
        return record.this_value;
    case ThisBindingStatus::Uninitialized:
        return agent.throw_exception_with_message(ExceptionType::ReferenceError, texts::uninitialized_this);
    // `get_this_environment` never returns a lexical record, so reaching this from
    // `resolve_this_binding` is impossible.
    case ThisBindingStatus::Lexical:
        break;
    }
    engine_stop(texts::unreachable);
}

JsResult<Value> resolve_this_binding(Agent& agent)
{
    // 1.
    ExecutionContext& context = running_execution_context(agent);
    // 2. The this cache of a context whose function needs no function environment.
    if (context.code && !context.code->this_cache_environment.is_none()
        && context.code->this_cache_environment == context.code->variable_environment) {
        // The cache counts only while its environment equals the context's variable environment.
        // An empty value is filled on first use and kept, so later reads skip the global lookup.
        if (context.code->this_cache_value.is_empty()) {
            // 2.1. An undefined or null this of a sloppy function: the realm's global this.
            Value global_this = global_this_value(agent, running_global_environment(agent));
            running_execution_context(agent).code->this_cache_value = global_this;
        }
        return running_execution_context(agent).code->this_cache_value;
    }
    // 3.
    Environment env = get_this_environment(agent);
    // These three kinds are all that `get_this_environment` can return, hence the engine stop at
    // the end. Code at the top level of a module has undefined as its this value.
    switch (env.kind) {
    case EnvironmentKind::Function:
        return get_this_binding(agent, env.as_function());
    case EnvironmentKind::Global:
        return global_this_value(agent, env.as_global());
    case EnvironmentKind::Module:
        return Value::undefined();
    default:
        break;
    }
    engine_stop(texts::unreachable);
}

JsResult<Value> bind_this_value(Agent& agent, FunctionEnvironmentIndex function_environment, Value value)
{
    FunctionEnvironmentRecord& record = function_record(agent, function_environment);
    // Tested before anything is written, so a second binding, as when a derived constructor calls
    // `super()` twice, throws and leaves the first value in place.
    if (record.this_binding_status == ThisBindingStatus::Initialized) {
        return agent.throw_exception_with_message(ExceptionType::ReferenceError, texts::this_already_initialized);
    }
    record.this_value = value;
    record.this_binding_status = ThisBindingStatus::Initialized;
    return value;
}

}
