#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

namespace ozmin::vm {

// The storage part of ECMA-262 ArraySetLength: sets the length of `array` to `new_length`
// under the writable, enumerable and configurable fields of a "length" descriptor (each 0, 1
// or `PropertyDescriptor::absent`). A longer length adds holes; a shorter one removes the
// elements from the end and stops above the first that is not configurable, leaving the
// length just past it and answering false. Fails only when the element storage cannot grow.
Reserved<bool> array_set_length(
    Agent& agent, ArrayIndex array, uint32_t new_length, uint8_t configurable, uint8_t enumerable, uint8_t writable);

// The Array exotic [[DefineOwnProperty]] of "length" (ECMA-262 ArraySetLength, and the
// ordinary validation of the never-stored "length" property for a descriptor without a
// value). May run script: a value is converted with ToUint32 and then ToNumber, each of which
// can call valueOf.
JsResult<bool> array_define_length(Agent& agent, ArrayIndex array, PropertyDescriptor const& descriptor);

// The same without running script, for a value that is already a Number: none when the value
// must be converted by the full form.
std::optional<JsResult<bool>> array_try_define_length(Agent& agent, ArrayIndex array, Value value);

}
