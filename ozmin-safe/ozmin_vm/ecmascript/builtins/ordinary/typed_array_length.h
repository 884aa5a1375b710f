#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// Whether `tag` is one of the typed-array kinds (41 to 49, 51, 52), as one range test.
inline bool is_typed_array_tag(ValueTag tag)
{
    uint8_t const raw = uint8_t(tag);
    return raw >= uint8_t(ValueTag::Int8Array) && raw <= uint8_t(ValueTag::Float64Array) && raw != 50;
}
// The element size in bytes of a typed-array kind.
uint32_t typed_array_element_size(ValueTag tag);

// A typed array's byte offset and its fixed length (meaningless for length-tracking views),
// from the side tables when the record holds their markers; a marker without its entry stops
// the engine.
uint64_t typed_array_byte_offset(Heap& heap, TypedArrayIndex typed_array);
uint64_t typed_array_fixed_length(Heap& heap, TypedArrayIndex typed_array);

// TypedArrayLength: the element count a typed array shows now, 0 when its buffer is detached
// or the view is out of bounds. Never throws, never allocates.
Value typed_array_length(Agent& agent, ValueTag kind, TypedArrayIndex typed_array);

// The %TypedArray%.prototype.length getter.
JsResult<Value> typed_array_prototype_length(Agent& agent, Value this_value, ArgumentsList arguments);

}
