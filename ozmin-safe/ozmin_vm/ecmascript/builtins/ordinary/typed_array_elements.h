#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// A typed array's view of its buffer now: where it starts, in which buffer, and how many
// elements it shows.
struct TypedArrayView {
    uint64_t byte_offset { 0 };
    ArrayBufferIndex buffer;
    uint64_t length { 0 };
};

// Where one element lives: its buffer and its byte offset in that buffer's data block.
struct TypedArrayElementLocation {
    ArrayBufferIndex buffer;
    uint64_t byte_offset { 0 };
};

// Computes the view of `typed_array` for elements of `element_size` bytes and fills its
// view-cache entry. None for a detached buffer (nothing cached) or a view out of bounds.
std::optional<TypedArrayView> typed_array_view_compute(Heap& heap, TypedArrayIndex typed_array, uint32_t element_size);
std::optional<TypedArrayView> typed_array_8byte_view_compute(Heap& heap, TypedArrayIndex typed_array);
std::optional<TypedArrayView> typed_array_4byte_view_compute(Heap& heap, TypedArrayIndex typed_array);
std::optional<TypedArrayView> typed_array_2byte_view_compute(Heap& heap, TypedArrayIndex typed_array);

// The location of element `index` (negative indexes are absent), through the view cache.
std::optional<TypedArrayElementLocation> typed_array_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index, uint32_t element_size);
std::optional<TypedArrayElementLocation> typed_array_8byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index);
std::optional<TypedArrayElementLocation> typed_array_4byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index);
std::optional<TypedArrayElementLocation> typed_array_2byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index);
std::optional<TypedArrayElementLocation> typed_array_1byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index);

// The element readers of each element type: the element as a value, or none when the
// index is not valid (out of bounds or a detached buffer). None collects; the 64-bit kinds
// may allocate a heap number or a heap BigInt.
#define OZMIN_VM_TYPED_ARRAY_READER(Name)                                                                              \
    struct Name {                                                                                                      \
        static std::optional<Value> read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index);         \
    };
OZMIN_VM_TYPED_ARRAY_READER(Int8Array)
OZMIN_VM_TYPED_ARRAY_READER(Uint8Array) // Also reads Uint8ClampedArray.
OZMIN_VM_TYPED_ARRAY_READER(Int16Array)
OZMIN_VM_TYPED_ARRAY_READER(Uint16Array)
OZMIN_VM_TYPED_ARRAY_READER(Int32Array)
OZMIN_VM_TYPED_ARRAY_READER(Float32Array)
OZMIN_VM_TYPED_ARRAY_READER(BigInt64Array)
OZMIN_VM_TYPED_ARRAY_READER(BigUint64Array)
OZMIN_VM_TYPED_ARRAY_READER(Float64Array)
#undef OZMIN_VM_TYPED_ARRAY_READER

// The reader of a typed-array kind tag, Uint32Array included.
std::optional<Value> typed_array_read_element(Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index);

}
