/*
 * Declares the native functions behind the script-visible Number and BigInt objects. The built-ins
 * share one calling shape, taking the agent, the this value and the arguments and giving a
 * JsResult, so a thrown exception travels back as the result. The two constructor functions also
 * take new_target, which tells a call from a construction. The BigInt to double conversion takes
 * the heap instead and returns a plain double, so it has no way to report an exception.
 */
#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The Number constructor and its statics, Number.prototype, the global isNaN and isFinite.
JsResult<Value> number_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
JsResult<Value> number_is_finite(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_is_integer(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_is_nan(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_is_safe_integer(Agent& agent, Value this_value, ArgumentsList arguments);
// The global form converts its argument to a number first, Number.isNaN does not: isNaN("x") is
// true while Number.isNaN("x") is false.
JsResult<Value> global_is_nan(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> global_is_finite(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_prototype_to_exponential(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_prototype_to_fixed(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_prototype_to_precision(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> number_prototype_value_of(Agent& agent, Value this_value, ArgumentsList arguments);

// The BigInt function (never a constructor), its statics and BigInt.prototype.
JsResult<Value> bigint_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
// Wraps modulo 2^bits into the signed range: asIntN(8, 255n) is -1n, where asUintN(8, -1n) is
// 255n.
JsResult<Value> bigint_as_int_n(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> bigint_as_uint_n(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> bigint_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> bigint_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> bigint_prototype_value_of(Agent& agent, Value this_value, ArgumentsList arguments);

// Number(BigInt): the value rounded once to the nearest double.
double bigint_to_f64(Heap& heap, Value bigint);

}
