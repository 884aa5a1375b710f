/*
 * Turns a typed array and an index into an element value. A read goes from the kind switch to one
 * element type's reader, then to `read_raw`, which asks for the element's location, checks it
 * against the data block and copies the bytes out. Locations come from the array's view (offset,
 * length and buffer), which is worked out from the heap records and kept in a small cache shared
 * between arrays. A missing element or a detached buffer comes back as none, while arithmetic that
 * cannot be right stops the engine.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

namespace ozmin::vm {

namespace {

// A detached buffer is one without a block. It counts as zero bytes here, whatever its length
// field still says.
uint64_t current_byte_length(ArrayBufferHeapData const& buffer) { return buffer.block ? buffer.byte_length : 0; }

// Arrays whose positions are equal modulo the table size share an entry and overwrite each other's
// view, so a caller must compare the entry's `typed_array` before using it.
TypedArrayViewCacheEntry& cache_entry(Heap& heap, TypedArrayIndex typed_array)
{
    return heap.typed_array_views[typed_array.position() % heap.typed_array_views.size()];
}

std::optional<TypedArrayElementLocation> locate_in(TypedArrayView const& view, int64_t index, uint32_t element_size)
{
    // The caller has already turned negative indexes away, so the cast keeps the value.
    uint64_t i = uint64_t(index);
    if (i >= view.length) {
        return std::nullopt;
    }
    uint64_t relative = 0;
    uint64_t offset = 0;
    // The offset is counted from the start of the buffer, not of the view: index 7 of a one-byte
    // view at offset 4 gives 11. An overflow cannot come from a view that fits its buffer, so it
    // stops the engine instead of reading as absent.
    if (__builtin_mul_overflow(i, uint64_t(element_size), &relative)
        || __builtin_add_overflow(view.byte_offset, relative, &offset)) [[unlikely]] {
        engine_stop(texts::arithmetic_overflow);
    }
    return TypedArrayElementLocation { view.buffer, offset };
}

// Reads `Size` bytes of element `index`, or none when the index is not valid.
template<typename Raw> std::optional<Raw> read_raw(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto location = typed_array_element_location(heap, typed_array, index, sizeof(Raw));
    if (!location) {
        return std::nullopt;
    }
    uint64_t end = 0;
    if (__builtin_add_overflow(location->byte_offset, uint64_t(sizeof(Raw)), &end)) [[unlikely]] {
        engine_stop(texts::data_block_offset_overflows);
    }
    auto const& buffer = heap.array_buffers[location->buffer];
    if (end > current_byte_length(buffer)) [[unlikely]] {
        engine_stop(texts::data_block_read_out_of_bounds); // A valid location never passes the block.
    }
    Raw raw;
    // Copied rather than read through a cast pointer, because a byte address carries no promise of
    // alignment for `Raw`.
    std::memcpy(&raw, buffer.block.get() + location->byte_offset, sizeof(Raw)); // Machine order.
    return raw;
}

Value float32_value(Heap& heap, float element)
{
    double widened = element;
    if (std::isnan(widened)) {
        return number_from_f64(heap, std::numeric_limits<double>::quiet_NaN()); // The canonical NaN.
    }
    // Whole floats become integers only up to `max_safe_integer`: 3.0 gives the integer 3, while
    // 2^60 stays a double. Infinity equals its own truncation, and the magnitude test is what
    // keeps it out of the cast below.
    bool integral = widened == std::trunc(widened) && std::fabs(widened) <= double(max_safe_integer);
    // Negative zero stays a double, since the integer 0 has no sign to carry it.
    if (integral && !(widened == 0 && std::signbit(widened))) {
        return Value::integer(int64_t(widened));
    }
    // A widened float has at least 29 zero low mantissa bits: the small form always holds it.
    return Value::small_f64_unchecked(widened);
}

// Kept apart from the signed conversion because an element with its top bit set is a large
// positive number here: all ones is 2^64 - 1, not -1.
Value biguint64_value(Heap& heap, uint64_t element)
{
    if (element <= uint64_t(small_bigint_max)) {
        return Value::small_bigint(int64_t(element));
    }
    mpz_t value;
    mpz_init(value);
    mpz_set_ui(value, element);
    Value result = heap.create_bigint(value); // Past the inline range: already in normal form.
    mpz_clear(value); // Left empty by the heap, which took the digits.
    return result;
}

}

std::optional<TypedArrayView> typed_array_view_refresh(Heap& heap, TypedArrayIndex typed_array, uint32_t element_size)
{
    TypedArrayRecord record = heap.typed_arrays[typed_array];
    auto const& buffer = heap.array_buffers[record.buffer];
    // Tested before anything is computed: the cache entry below takes a pointer into the block.
    if (!buffer.block) {
        return std::nullopt;
    }
    if (buffer.byte_length == UINT64_MAX) [[unlikely]] {
        engine_stop(texts::detached_length_reserved);
    }
    // The record's own fields unless they are markers of the side tables.
    uint64_t offset = record.byte_offset == TypedArrayRecord::offset_in_side_table
        ? typed_array_byte_offset(heap, typed_array)
        : record.byte_offset;
    uint64_t length = 0;
    if (record.array_length == TypedArrayRecord::length_tracking) {
        // Needed before the unsigned subtraction, which would wrap for an offset past the end. An
        // offset exactly at the end passes and gives a view of length 0.
        if (buffer.byte_length < offset) {
            return std::nullopt;
        }
        // The division drops a trailing partial element: 15 bytes seen from offset 8 hold one
        // 4-byte element, and the last 3 bytes are not reachable.
        length = (buffer.byte_length - offset) / element_size;
    } else {
        length = record.array_length == TypedArrayRecord::length_in_side_table
            ? typed_array_fixed_length(heap, typed_array)
            : record.array_length;
        uint64_t bytes = 0;
        uint64_t end = 0;
        // A byte size that does not fit 64 bits stops the engine, but an end that overflows in the
        // next test only means the view lies past any buffer, which is an ordinary none.
        if (__builtin_mul_overflow(length, uint64_t(element_size), &bytes)) [[unlikely]] {
            engine_stop(texts::arithmetic_overflow);
        }
        // A fixed view is whole or absent, never shortened: offset 4 with 8 one-byte elements ends
        // at 12, so a buffer of 11 bytes gives none even though 7 elements would still fit.
        if (__builtin_add_overflow(offset, bytes, &end) || end > buffer.byte_length) {
            return std::nullopt;
        }
    }
    // Reached only by a view that passed every check above, so a none result leaves the entry as
    // it was. The buffer's length is stored with the view because later lookups compare it to
    // notice a resize.
    cache_entry(heap, typed_array)
        = { buffer.block.get() + offset, buffer.byte_length, offset, length, typed_array, record.buffer };
    return TypedArrayView { offset, record.buffer, length };
}

// The size passed must be that of the array's own elements. The cache entry holds a length counted
// in elements but not the size it was counted with, so a later hit with another size would be
// answered from the wrong count.
std::optional<TypedArrayView> typed_array_8byte_view_compute(Heap& heap, TypedArrayIndex typed_array)
{
    return typed_array_view_compute(heap, typed_array, 8);
}
std::optional<TypedArrayView> typed_array_4byte_view_compute(Heap& heap, TypedArrayIndex typed_array)
{
    return typed_array_view_compute(heap, typed_array, 4);
}
std::optional<TypedArrayView> typed_array_2byte_view_compute(Heap& heap, TypedArrayIndex typed_array)
{
    return typed_array_view_compute(heap, typed_array, 2);
}

std::optional<TypedArrayElementLocation> typed_array_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index, uint32_t element_size)
{
    // Ends before the cache is consulted, so a bad index neither fills nor replaces an entry.
    if (index < 0) {
        return std::nullopt;
    }
    // A hit needs the same array and an unchanged buffer (no collection count: as in
    // `typed_array_view_compute`).
    TypedArrayViewCacheEntry const& entry = cache_entry(heap, typed_array);
    // The none test comes first so that an empty entry's buffer index is never looked up. A
    // detached buffer compares as length 0, and an entry recorded at length 0 has no elements, so
    // even that match answers none.
    if (!entry.buffer.is_none() && entry.typed_array == typed_array
        && current_byte_length(heap.array_buffers[entry.buffer]) == entry.buffer_byte_length) {
        // A hit is final: an index outside the cached view is absent, and nothing is recomputed
        // for it.
        return locate_in(TypedArrayView { entry.byte_offset, entry.buffer, entry.length }, index, element_size);
    }
    // Tests the entry once more, then falls through to the refresh, which replaces whatever array
    // held the entry.
    auto view = typed_array_view_compute(heap, typed_array, element_size);
    if (!view) {
        return std::nullopt;
    }
    return locate_in(*view, index, element_size);
}

std::optional<TypedArrayElementLocation> typed_array_8byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    return typed_array_element_location(heap, typed_array, index, 8);
}
std::optional<TypedArrayElementLocation> typed_array_4byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    return typed_array_element_location(heap, typed_array, index, 4);
}
std::optional<TypedArrayElementLocation> typed_array_2byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    return typed_array_element_location(heap, typed_array, index, 2);
}
std::optional<TypedArrayElementLocation> typed_array_1byte_element_location(
    Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    return typed_array_element_location(heap, typed_array, index, 1);
}

// The raw type alone decides the sign in the integer readers: the byte 0xFF is -1 here and 255 in
// the `Uint8Array` reader.
std::optional<Value> Int8Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<int8_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(Value::integer(*raw)) : std::nullopt;
}
std::optional<Value> Uint8Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<uint8_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(Value::integer(*raw)) : std::nullopt;
}
std::optional<Value> Int16Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<int16_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(Value::integer(*raw)) : std::nullopt;
}
std::optional<Value> Uint16Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<uint16_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(Value::integer(*raw)) : std::nullopt;
}
std::optional<Value> Int32Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<int32_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(Value::integer(*raw)) : std::nullopt;
}
std::optional<Value> Float32Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<float>(heap, typed_array, index);
    return raw ? std::optional<Value>(float32_value(heap, *raw)) : std::nullopt;
}
std::optional<Value> BigInt64Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<int64_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(bigint_from_i64(heap, *raw)) : std::nullopt;
}
std::optional<Value> BigUint64Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<uint64_t>(heap, typed_array, index);
    return raw ? std::optional<Value>(biguint64_value(heap, *raw)) : std::nullopt;
}
// Unlike the Float32 reader this may allocate: a double such as 0.1 ends up as a heap number.
std::optional<Value> Float64Array::read_element_fast(Heap& heap, TypedArrayIndex typed_array, int64_t index)
{
    auto raw = read_raw<double>(heap, typed_array, index);
    if (!raw) {
        return std::nullopt;
    }
    // Every NaN bit pattern reads as the one canonical NaN, never as a heap number.
    return number_from_f64(heap, std::isnan(*raw) ? std::numeric_limits<double>::quiet_NaN() : *raw);
}

std::optional<Value> typed_array_read_element(Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index)
{
    switch (kind) {
    case ValueTag::Int8Array:
        return Int8Array::read_element_fast(heap, typed_array, index);
    case ValueTag::Uint8Array:
    // Clamping matters only when a value is stored, so reading a clamped element is a plain byte
    // read.
    case ValueTag::Uint8ClampedArray:
        return Uint8Array::read_element_fast(heap, typed_array, index);
    case ValueTag::Int16Array:
        return Int16Array::read_element_fast(heap, typed_array, index);
    case ValueTag::Uint16Array:
        return Uint16Array::read_element_fast(heap, typed_array, index);
    case ValueTag::Int32Array:
        return Int32Array::read_element_fast(heap, typed_array, index);
    case ValueTag::Uint32Array: {
        // Done inline through the 4-byte location.
        auto raw = read_raw<uint32_t>(heap, typed_array, index);
        return raw ? std::optional<Value>(Value::integer(*raw)) : std::nullopt;
    }
    case ValueTag::Float32Array:
        return Float32Array::read_element_fast(heap, typed_array, index);
    case ValueTag::BigInt64Array:
        return BigInt64Array::read_element_fast(heap, typed_array, index);
    case ValueTag::BigUint64Array:
        return BigUint64Array::read_element_fast(heap, typed_array, index);
    case ValueTag::Float64Array:
        return Float64Array::read_element_fast(heap, typed_array, index);
    // The kind must be one of the tags above. Another tag stops the engine rather than reading as
    // none, which would look like a bad index.
    default:
        engine_stop(texts::unreachable);
    }
}

}
