#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"

namespace ozmin::vm {

// ECMA-262 ToPropertyDescriptor without collection: none when a getter or a proxy trap
// would have to run (the caller then runs `to_property_descriptor` from the start).
JsResult<std::optional<PropertyDescriptor>> try_to_property_descriptor(Agent& agent, Value value);
// ECMA-262 ToPropertyDescriptor, collection-capable.
JsResult<PropertyDescriptor> to_property_descriptor(Agent& agent, Value value);
// ECMA-262 FromPropertyDescriptor: undefined for none, else a new plain object with the
// present fields in the order value, writable, get, set, enumerable, configurable.
Value from_property_descriptor(Agent& agent, std::optional<PropertyDescriptor> const& descriptor);

}
