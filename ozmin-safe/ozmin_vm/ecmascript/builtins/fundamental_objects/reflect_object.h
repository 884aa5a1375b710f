/*
 * Declares the native functions behind Reflect in the call shape that builtins share: agent, this
 * value and arguments in, value or thrown error out. The definitions leave this_value unused and
 * take the target from the first argument, so a detached call through const get = Reflect.get
 * works the same.
 */
#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The functions of the Reflect object: each forwards to one internal method.
JsResult<Value> reflect_apply(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_construct(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_define_property(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_delete_property(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_get(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_get_own_property_descriptor(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_get_prototype_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_has(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_is_extensible(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_own_keys(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_prevent_extensions(Agent& agent, Value this_value, ArgumentsList arguments);
// Returns whether the store was accepted, as a boolean, where a failed strict-mode assignment
// would throw.
JsResult<Value> reflect_set(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> reflect_set_prototype_of(Agent& agent, Value this_value, ArgumentsList arguments);

}
