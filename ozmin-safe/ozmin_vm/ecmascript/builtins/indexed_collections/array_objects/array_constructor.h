#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The Array constructor (ECMA-262 Array ( ...values )): `new_target` is empty for a call.
JsResult<Value> array_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
// Array.isArray ( arg ), Array.of ( ...items ), Array.from ( items [ , mapfn [ , thisArg ] ] ).
JsResult<Value> array_is_array(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_from(Agent& agent, Value this_value, ArgumentsList arguments);

}
