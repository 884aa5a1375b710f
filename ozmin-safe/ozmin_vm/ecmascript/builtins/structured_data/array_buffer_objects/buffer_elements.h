#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// Whether a typed-array kind holds BigInts (BigInt64Array, BigUint64Array).
inline bool is_bigint_element_kind(ValueTag kind)
{
    return kind == ValueTag::BigInt64Array || kind == ValueTag::BigUint64Array;
}

// ECMA-262 NumericToRawBytes: the element of `kind` for an already converted value (a Number,
// or a BigInt for the BigInt kinds), written in machine order to `out`, which holds the
// element's size. Never allocates.
void encode_buffer_element(Heap& heap, ValueTag kind, Value numeric, uint8_t* out);

// ECMA-262 RawBytesToNumeric: the value of the element of `kind` at `in` (machine order). The
// 64-bit kinds may allocate a heap number or a heap BigInt; nothing collects.
Value decode_buffer_element(Heap& heap, ValueTag kind, uint8_t const* in);

// `count` elements of kind `from` at `in` written as elements of kind `to` at `out`, each as
// reading the element and storing its value would (NaN stored as the one quiet NaN). Both
// kinds hold Numbers or both hold BigInts; the two ranges do not overlap. Never allocates.
void convert_buffer_elements(ValueTag from, uint8_t const* in, ValueTag to, uint8_t* out, uint64_t count);

// `count` copies of the `size`-byte element at `element` written from `out` on.
void fill_buffer_elements(uint8_t* out, uint8_t const* element, uint64_t size, uint64_t count);

// The smallest copy that `copy_into_cold_block` takes over from `memcpy`: below it a new block
// comes from the allocator's free lists, likely in the processor's caches, where `memcpy`'s
// wider moves win.
constexpr uint64_t cold_block_copy_floor = 4096;

// `size` bytes from `in` to `out`, as `memcpy` copies them; the two ranges do not overlap.
// For a destination that is likely not in the processor's caches, such as a block just taken
// from the data-block cache (last written a collection ago) or a fresh one.
void copy_into_cold_block(uint8_t* out, uint8_t const* in, uint64_t size);

}
