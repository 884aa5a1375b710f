#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// Agent::check_heap_limit: whether `bytes` more may be allocated under the heap limit; a
// request the last measured heap still has room for (or that the grace rules allow) asks
// for a collection at the next check; otherwise the out-of-memory throw or termination.
JsResult<void> check_heap_limit(Agent& agent, uint64_t bytes);

// Agent::array_create (ECMA-262 ArrayCreate with a capacity hint): an Array of `length`
// holes with room for `capacity` elements; a prototype other than the running realm's
// Array.prototype (empty for the default) goes into a new backing object.
JsResult<Value> array_create(Agent& agent, uint64_t length, uint64_t capacity, Value prototype = Value());

// Agent::array_create_or_oom (ECMA-262 CreateArrayFromList): never fails; when the storage
// cannot be had the agent is left terminating for out of memory and the array is empty.
Value array_create_or_oom(Agent& agent, std::span<Value const> values);

// The Array's prototype: its backing object's, else the running realm's Array.prototype.
Value array_intrinsic_prototype_default(Agent& agent, ArrayIndex array);

}
