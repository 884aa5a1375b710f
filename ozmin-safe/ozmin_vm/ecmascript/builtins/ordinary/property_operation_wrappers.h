#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"

namespace ozmin::vm {

// ECMA-262 DefinePropertyOrThrow ( O, P, desc ): a refusal is the TypeError naming the key.
// May run script (proxy traps).
JsResult<void> define_property_or_throw(
    Agent& agent, Object object, PropertyKey key, PropertyDescriptor const& descriptor);

// [[DefineOwnProperty]] of `descriptor` where a refusal is the TypeError "Failed to defined
// property on object", which names no key. May run script (proxy traps).
JsResult<void> create_data_property_or_throw(
    Agent& agent, Object object, PropertyKey key, PropertyDescriptor const& descriptor);

// ECMA-262 CreateDataPropertyOrThrow ( O, P, V ) on any object: a writable, enumerable and
// configurable data property, or the TypeError naming the key. May run script (proxy traps).
JsResult<void> try_create_data_property(Agent& agent, Object object, PropertyKey key, Value value);

// ECMA-262 CreateDataProperty ( O, P, V ) without running script: `Done` when defined,
// `Refused` when [[DefineOwnProperty]] answered false, `Proxy` (payload: the proxy) to give
// up where a trap would run, `Break` with the thrown error (allocation, an uninitialized
// module binding).
TrySetResult create_data_property_try(Agent& agent, Object object, PropertyKey key, Value value);

// CreateDataPropertyOrThrow on an ordinary object (kind 12): true, or the TypeError naming the
// key. Never runs script.
JsResult<bool> ordinary_create_data_property(Agent& agent, OrdinaryObjectIndex object, PropertyKey key, Value value);

// ECMA-262 DeletePropertyOrThrow ( O, P ): a refusal is the TypeError "Failed to delete
// property". May run script (proxy traps).
JsResult<void> delete_property_or_throw(Agent& agent, Object object, PropertyKey key);

// ECMA-262 ToIntegerOrInfinity of a Number value in a signed 64-bit integer whose two extreme values
// stand for the infinities: NaN and zeros give 0, finite values are truncated and clamped one
// inside the extremes.
int64_t value_to_index(Heap& heap, Value number);

}
