#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

// The most arguments a list made from an array-like may hold.
inline constexpr int64_t max_arguments = 65535;

// ECMA-262 CreateListFromArrayLike ( obj ) into `list`: "length" then each index in order,
// one step each; more than `max_arguments` is a RangeError.
JsResult<void> create_list_from_array_like(Agent& agent, Value value, RootedVector<Value>& list);

// The methods of Function.prototype (its [Symbol.hasInstance] is OrdinaryHasInstance).
JsResult<Value> function_prototype_apply(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> function_prototype_bind(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> function_prototype_call(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> function_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);

}
