/*
 * Declares the native functions for Symbol and Boolean, in the builtin call shape of agent, this
 * value, arguments and, for the constructors, new_target. The Symbol constructor refuses a
 * new_target, while the Boolean one uses it to choose between a primitive and a wrapper object.
 * The statics ignore this_value; the prototype methods unwrap it.
 */
#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 Symbol ( [ description ] ), its statics and Symbol.prototype.
JsResult<Value> symbol_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> symbol_for(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> symbol_key_for(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> symbol_prototype_description(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> symbol_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> symbol_prototype_value_of(Agent& agent, Value this_value, ArgumentsList arguments);

// ECMA-262 Boolean ( value ) and Boolean.prototype.
JsResult<Value> boolean_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> boolean_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> boolean_prototype_value_of(Agent& agent, Value this_value, ArgumentsList arguments);

}
