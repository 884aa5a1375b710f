#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"

namespace ozmin::vm {

// The Array exotic [[DefineOwnProperty]] of an array index (0 to 2^32 - 2): ECMA-262
// ValidateAndApplyPropertyDescriptor over the element slot and its side-table attributes.
// A new element past the length grows the storage (holes in between) and raises the length;
// growth by more than 4096 elements asks the heap limit first. Refusals (a non-writable
// length, a non-extensible array, a non-configurable element) answer false.
JsResult<bool> array_define_element(
    Agent& agent, ArrayIndex array, uint32_t index, PropertyDescriptor const& descriptor);

}
