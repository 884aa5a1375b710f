#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

// The running execution context; an empty stack stops the engine ("Agent is corrupted").
ExecutionContext& running_execution_context(Agent& agent);
// The `GlobalEnvironment` of the running execution context's realm; none stops the engine.
GlobalEnvironmentIndex running_global_environment(Agent& agent);

// ECMA-262 PrepareForOrdinaryCall ( F, newTarget ): a function environment over a new
// declarative record whose [[OuterEnv]] is F's [[Environment]], and the callee context pushed
// on the stack. `new_target` is empty for a call. The caller binds this and runs the body. An
// empty context stack stops the engine.
ExecutionContext& prepare_for_ordinary_call(Agent& agent, ECMAScriptFunctionIndex function, Value new_target);

// A function environment whose this binding is already `this_value`; `home_object` is the
// home object of super property access (flag 1). Pushes no context.
Environment new_function_environment_with_this(
    Agent& agent, Value function, Value home_object, Value this_value, Environment outer);

// ECMA-262 GetThisEnvironment ( ): a function environment with a this binding, a global or
// a module environment.
Environment get_this_environment(Agent& agent);
// ECMA-262 GetThisBinding ( ) of a function environment.
JsResult<Value> get_this_binding(Agent& agent, FunctionEnvironmentIndex function_environment);
// ECMA-262 ResolveThisBinding ( ), answered from the running context's this cache when it
// holds one for its variable environment.
JsResult<Value> resolve_this_binding(Agent& agent);
// ECMA-262 BindThisValue ( V ) of a function environment: binds once; a second binding is the
// ReferenceError of a second super call.
JsResult<Value> bind_this_value(Agent& agent, FunctionEnvironmentIndex function_environment, Value value);

}
