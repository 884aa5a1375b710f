#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// Promise ( executor ), Promise.prototype's then, catch and finally and the statics all,
// allSettled, any, race, reject, resolve, try and withResolvers (ECMA-262 27.2.3 to 27.2.5).
// Only the running realm's own %Promise% is accepted as a new target or a this value.
JsResult<Value> promise_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// An element of a Promise.all, allSettled or any group settled with `value`.
void promise_group_element_settled(Agent& agent, PromiseGroupIndex group, uint32_t element, bool rejected, Value value);

// The behaviours of %Promise% and %Promise.prototype%, by holder and key, for the realm's tables.
std::span<BuiltinBinding const> promise_object_bindings();

}
