/*
 * Declares the entry points of the error constructors and of Error.prototype.toString, all with
 * the same built-in signature. The constructors ignore the this value and treat an empty or
 * undefined new target as a plain call, for which the active function stands in.
 */
#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The eight error constructors (ECMA-262 Error, the NativeError constructors and
// AggregateError): called or constructed, each makes an Error of its kind.
JsResult<Value> error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> eval_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> range_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> reference_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> syntax_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> type_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> uri_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
// Takes the iterable of errors first, then the message, then the options, unlike the others, whose
// message comes first.
JsResult<Value> aggregate_error_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// Error.prototype.toString ( ).
JsResult<Value> error_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);

}
