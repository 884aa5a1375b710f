#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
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

// Computes the view of `typed_array` for elements of `element_size` bytes from its records and
// fills its view-cache entry. None for a detached buffer (nothing cached) or a view out of
// bounds.
std::optional<TypedArrayView> typed_array_view_refresh(Heap& heap, TypedArrayIndex typed_array, uint32_t element_size);

// The view of `typed_array` for elements of `element_size` bytes, as `typed_array_view_refresh`
// gives it. OPTIMIZATION: a current cache entry answers (the same array, its buffer's block
// still there with the length it had), inline and without the refresh's frame: a method that
// reads its view more than once between calls into script computes it once. No collection
// count is compared: a collection that removes records (the only kind that renumbers them)
// empties every entry, and one that removes none leaves each entry naming the same typed array
// and buffer.
[[gnu::always_inline]] inline std::optional<TypedArrayView> typed_array_view_compute(
    Heap& heap, TypedArrayIndex typed_array, uint32_t element_size)
{
    TypedArrayViewCacheEntry const& entry
        = heap.typed_array_views[typed_array.position() % heap.typed_array_views.size()];
    if (entry.typed_array == typed_array && !entry.buffer.is_none()) {
        auto const& cached_buffer = heap.array_buffers[entry.buffer];
        if (cached_buffer.block && cached_buffer.byte_length == entry.buffer_byte_length) {
            return TypedArrayView { entry.byte_offset, entry.buffer, entry.length };
        }
    }
    return typed_array_view_refresh(heap, typed_array, element_size);
}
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

// OPTIMIZATION: the address of element `index` (of `element_size` bytes) of `typed_array`
// in `at` when its view-cache entry is filled and the index lies in that view; false sends the
// caller to the general path, which refills the entry. Inline: the interpreter's element reads
// and writes ask it on every pass of a loop.
[[gnu::always_inline]] inline bool typed_array_cached_element(
    Heap& heap, TypedArrayIndex typed_array, int64_t index, uint32_t element_size, uint8_t*& at)
{
    TypedArrayViewCacheEntry const& entry
        = heap.typed_array_views[typed_array.position() % heap.typed_array_views.size()];
    // A filled entry names the typed array whose view it holds (an entry never filled names
    // none), and `Heap::forget_view_places` empties it whenever its buffer's block is freed,
    // replaced or changes length, and at every collection that removes records (the only kind
    // that renumbers them): a matching entry is the view as it is now, its elements inside the
    // block the buffer holds. So neither the buffer record nor a collection count is read here.
    if (entry.typed_array != typed_array || uint64_t(index) >= entry.length) {
        return false;
    }
    at = entry.start + uint64_t(index) * element_size;
    return true;
}

// Whether `x` is a whole double of 32-bit range other than -0 (NaN fails both compares), the
// Integer `n` that `number_from_f64` makes of it.
[[gnu::always_inline]] inline bool element_f64_is_small_integer(double x, int64_t& n)
{
#if defined(__SSE2__)
    // OPTIMIZATION: the processor's truncation gives INT32_MIN for NaN and for every double
    // outside the 32-bit range, and the double of the truncated integer has the bits of `x`
    // exactly when `x` is whole, in that range and not -0: one conversion each way and one
    // compare instead of the two range tests, the compare and the sign test.
    int32_t const truncated = _mm_cvttsd_si32(_mm_set_sd(x));
    n = truncated;
    return std::bit_cast<uint64_t>(double(truncated)) == std::bit_cast<uint64_t>(x);
#else
    if (x >= -2147483648.0 && x <= 2147483647.0) {
        n = int64_t(x);
        return double(n) == x && (n != 0 || !std::signbit(x));
    }
    return false;
#endif
}
// OPTIMIZATION: `number_from_f64` of a Float64Array element read in a loop, with its commonest
// answer made inline; every other double goes out of line.
[[gnu::always_inline]] inline Value element_number_from_f64(Heap& heap, double x)
{
    if (int64_t n = 0; element_f64_is_small_integer(x, n)) {
        return Value::integer(n);
    }
    return number_from_f64(heap, x);
}

// The `Raw` element at `index` through the view cache, made into `out` by `make`: false when
// the cache has no current element there.
template<typename Raw, typename Out, typename Make>
[[gnu::always_inline]] inline bool typed_array_cached_element_as(
    Heap& heap, TypedArrayIndex typed_array, int64_t index, Out& out, Make make)
{
    if (uint8_t* at = nullptr; typed_array_cached_element(heap, typed_array, index, sizeof(Raw), at)) {
        Raw raw;
        std::memcpy(&raw, at, sizeof(Raw));
        out = make(raw);
        return true;
    }
    return false;
}

// OPTIMIZATION: the element reader of the interpreter's loops, through the view cache: false
// when the entry is not current, the index is outside the view, or the kind is a BigInt or
// Float32 kind (the general reader answers those); else `out` is the element.
[[gnu::always_inline]] inline bool typed_array_read_cached(
    Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index, Value& out)
{
    // One switch on the kind, each case with its element size as a constant, instead of one for
    // the size and one for the read. Machine order.
    auto const integer = [](auto raw) { return Value::integer(raw); };
    switch (kind) {
    case ValueTag::Int8Array:
        return typed_array_cached_element_as<int8_t>(heap, typed_array, index, out, integer);
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return typed_array_cached_element_as<uint8_t>(heap, typed_array, index, out, integer);
    case ValueTag::Int16Array:
        return typed_array_cached_element_as<int16_t>(heap, typed_array, index, out, integer);
    case ValueTag::Uint16Array:
        return typed_array_cached_element_as<uint16_t>(heap, typed_array, index, out, integer);
    case ValueTag::Int32Array:
        return typed_array_cached_element_as<int32_t>(heap, typed_array, index, out, integer);
    case ValueTag::Uint32Array:
        return typed_array_cached_element_as<uint32_t>(heap, typed_array, index, out, integer);
    case ValueTag::Float64Array:
        return typed_array_cached_element_as<double>(
            heap, typed_array, index, out, [&heap](double raw) { return element_number_from_f64(heap, raw); });
    default:
        return false;
    }
}

// What `typed_array_read_number_cached` found.
enum class CachedNumber : uint8_t { None, Integer, Double };

// OPTIMIZATION: `typed_array_read_cached` for a caller that makes an integer of the element
// itself: an element of an integer kind as the integer it is (`Integer`, in `integer`), a
// Float64Array element as its raw double (`Double`, in `x`), or `None` where that reader is
// false. One switch on the kind covers both, so an integer kind is not first told apart from
// Float64Array.
[[gnu::always_inline]] inline CachedNumber typed_array_read_number_cached(
    Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index, int64_t& integer, double& x)
{
    auto const widen = [](auto raw) { return int64_t(raw); };
    auto const found = [](bool hit) { return hit ? CachedNumber::Integer : CachedNumber::None; };
    switch (kind) {
    case ValueTag::Int8Array:
        return found(typed_array_cached_element_as<int8_t>(heap, typed_array, index, integer, widen));
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return found(typed_array_cached_element_as<uint8_t>(heap, typed_array, index, integer, widen));
    case ValueTag::Int16Array:
        return found(typed_array_cached_element_as<int16_t>(heap, typed_array, index, integer, widen));
    case ValueTag::Uint16Array:
        return found(typed_array_cached_element_as<uint16_t>(heap, typed_array, index, integer, widen));
    case ValueTag::Int32Array:
        return found(typed_array_cached_element_as<int32_t>(heap, typed_array, index, integer, widen));
    case ValueTag::Uint32Array:
        return found(typed_array_cached_element_as<uint32_t>(heap, typed_array, index, integer, widen));
    case ValueTag::Float64Array:
        return typed_array_cached_element_as<double>(heap, typed_array, index, x, [](double raw) { return raw; })
            ? CachedNumber::Double
            : CachedNumber::None;
    default:
        return CachedNumber::None;
    }
}

// OPTIMIZATION: the element writer of the interpreter's loops, through the view cache, for
// an integer Number into an integer kind or Float64Array and any Number into Float64Array:
// false when the entry is not current, the index is outside the view, or the value or kind
// needs the general writer. An integer Number converts to every integer kind by its low bits
// (ToInt8 to ToUint32), to Uint8ClampedArray by clamping, and exactly to Float64.
[[gnu::always_inline]] inline bool typed_array_write_cached(
    Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index, Value value)
{
    // One switch on the kind, as the reader. Machine order.
    int64_t const n = value.is_integer() ? value.inline_integer() : 0;
    switch (kind) {
    case ValueTag::Int8Array:
    case ValueTag::Uint8Array:
        if (value.is_integer()) {
            if (uint8_t* at = nullptr; typed_array_cached_element(heap, typed_array, index, 1, at)) {
                *at = uint8_t(uint64_t(n));
                return true;
            }
        }
        return false;
    case ValueTag::Uint8ClampedArray:
        if (value.is_integer()) {
            if (uint8_t* at = nullptr; typed_array_cached_element(heap, typed_array, index, 1, at)) {
                // The byte range first: one compare where no clamp is needed.
                *at = uint8_t(uint64_t(n) <= 255 ? n : n < 0 ? 0 : 255);
                return true;
            }
        }
        return false;
    case ValueTag::Int16Array:
    case ValueTag::Uint16Array:
        if (value.is_integer()) {
            if (uint8_t* at = nullptr; typed_array_cached_element(heap, typed_array, index, 2, at)) {
                uint16_t const raw = uint16_t(uint64_t(n));
                std::memcpy(at, &raw, 2);
                return true;
            }
        }
        return false;
    case ValueTag::Int32Array:
    case ValueTag::Uint32Array:
        if (value.is_integer()) {
            if (uint8_t* at = nullptr; typed_array_cached_element(heap, typed_array, index, 4, at)) {
                uint32_t const raw = uint32_t(uint64_t(n));
                std::memcpy(at, &raw, 4);
                return true;
            }
        }
        return false;
    case ValueTag::Float64Array:
        if (value.is_number()) {
            if (uint8_t* at = nullptr; typed_array_cached_element(heap, typed_array, index, 8, at)) {
                double const raw = value.is_integer() ? double(n) : number_value(heap, value);
                std::memcpy(at, &raw, 8);
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

}
