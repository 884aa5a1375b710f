#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 InstanceofOperator ( V, target ).
JsResult<bool> instanceof_operator(Agent& agent, Value value, Value target);

// ECMA-262 OrdinaryHasInstance ( C, O ): the walk of O's prototype chain takes one step per
// link, so the host's interrupt ends a long walk.
JsResult<bool> ordinary_has_instance(Agent& agent, Value constructor, Value object);

// Function.prototype [ %Symbol.hasInstance% ] ( V ): OrdinaryHasInstance with this as C.
JsResult<Value> function_prototype_has_instance(Agent& agent, Value this_value, ArgumentsList arguments);

// The TypeError of an `in` whose right-hand side is not an object.
Thrown throw_in_operator_type_error(Agent& agent, Value value);

}
