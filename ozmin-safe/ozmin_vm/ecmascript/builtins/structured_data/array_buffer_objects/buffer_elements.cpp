#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// ECMA-262 ToUint8Clamp: NaN to 0, clamped, halves to even.
uint8_t to_uint8_clamp(double x)
{
    if (std::isnan(x) || x <= 0) {
        return 0;
    }
    if (x >= 255) {
        return 255;
    }
    return uint8_t(std::nearbyint(x));
}

// The nearest float, ties to even; out-of-range magnitudes become infinities (a plain cast
// would be undefined there).
float to_float32(double x)
{
    constexpr double largest = double(std::numeric_limits<float>::max());
    if (std::isfinite(x) && std::fabs(x) > largest) {
        // Past the largest float by half an ulp or more rounds to infinity.
        constexpr double overflow = 340282356779733661637539395458142568448.0; // 2^128 - 2^103
        if (std::fabs(x) >= overflow) {
            return std::copysign(std::numeric_limits<float>::infinity(), float(std::signbit(x) ? -1 : 1));
        }
        return std::copysign(std::numeric_limits<float>::max(), float(std::signbit(x) ? -1 : 1));
    }
    return float(x);
}

template<typename Raw> void put(uint8_t* out, Raw raw) { std::memcpy(out, &raw, sizeof(Raw)); }
template<typename Raw> Raw take(uint8_t const* in)
{
    Raw raw;
    std::memcpy(&raw, in, sizeof(Raw));
    return raw;
}

Value float32_number(Heap& heap, float element)
{
    double widened = element;
    if (std::isnan(widened)) {
        return number_from_f64(heap, std::numeric_limits<double>::quiet_NaN());
    }
    return number_from_f64(heap, widened);
}

Value biguint64_number(Heap& heap, uint64_t element)
{
    if (element <= uint64_t(INT64_MAX)) {
        return bigint_from_i64(heap, int64_t(element));
    }
    mpz_t value;
    mpz_init(value);
    mpz_set_ui(value, element);
    Value result = heap.create_bigint(value);
    mpz_clear(value);
    return result;
}

// ECMA-262 ToUint32 of a Number: truncated, modulo 2^32.
uint32_t wrap_to_uint32(double x)
{
    if (!std::isfinite(x) || x == 0) {
        return 0;
    }
    double t = std::trunc(x);
    if (std::fabs(t) >= 9223372036854775808.0) {
        t = std::fmod(t, 4294967296.0);
    }
    return uint32_t(uint64_t(int64_t(t)));
}

// How a converted element is stored: integer bits kept modulo the size, clamped to a byte, or
// rounded to a float or a double.
enum class Store : uint8_t { Wrap, Clamp, Single, Double };

template<typename Source, typename Raw, Store store> void convert_run(uint8_t const* in, uint8_t* out, uint64_t count)
{
    for (uint64_t k = 0; k < count; ++k) {
        Source source = take<Source>(in + k * sizeof(Source));
        Raw raw {};
        if constexpr (std::is_integral_v<Source>) {
            int64_t v = source;
            if constexpr (store == Store::Wrap) {
                raw = Raw(uint64_t(v));
            } else if constexpr (store == Store::Clamp) {
                raw = Raw(v < 0 ? 0 : v > 255 ? 255 : v);
            } else if constexpr (store == Store::Single) {
                // Exact in a double, so one rounding, as the standard's.
                raw = float(double(v));
            } else {
                raw = double(v);
            }
        } else {
            double x = source;
            if (std::isnan(x)) {
                x = std::numeric_limits<double>::quiet_NaN();
            }
            if constexpr (store == Store::Wrap) {
                raw = Raw(wrap_to_uint32(x));
            } else if constexpr (store == Store::Clamp) {
                raw = to_uint8_clamp(x);
            } else if constexpr (store == Store::Single) {
                raw = to_float32(x);
            } else {
                raw = x;
            }
        }
        put<Raw>(out + k * sizeof(Raw), raw);
    }
}

template<typename Source> void convert_from(uint8_t const* in, ValueTag to, uint8_t* out, uint64_t count)
{
    switch (to) {
    case ValueTag::Int8Array:
    case ValueTag::Uint8Array:
        return convert_run<Source, uint8_t, Store::Wrap>(in, out, count);
    case ValueTag::Uint8ClampedArray:
        return convert_run<Source, uint8_t, Store::Clamp>(in, out, count);
    case ValueTag::Int16Array:
    case ValueTag::Uint16Array:
        return convert_run<Source, uint16_t, Store::Wrap>(in, out, count);
    case ValueTag::Int32Array:
    case ValueTag::Uint32Array:
        return convert_run<Source, uint32_t, Store::Wrap>(in, out, count);
    case ValueTag::Float32Array:
        return convert_run<Source, float, Store::Single>(in, out, count);
    case ValueTag::Float64Array:
        return convert_run<Source, double, Store::Double>(in, out, count);
    default:
        engine_stop(texts::unreachable);
    }
}

}

void convert_buffer_elements(ValueTag from, uint8_t const* in, ValueTag to, uint8_t* out, uint64_t count)
{
    if (is_bigint_element_kind(from) || is_bigint_element_kind(to)) {
        // Both 64-bit kinds keep the value modulo 2^64: the bits carry over unchanged.
        if (!is_bigint_element_kind(from) || !is_bigint_element_kind(to)) [[unlikely]] {
            engine_stop(texts::unreachable);
        }
        if (count > 0) {
            std::memcpy(out, in, count * 8);
        }
        return;
    }
    switch (from) {
    case ValueTag::Int8Array:
        return convert_from<int8_t>(in, to, out, count);
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return convert_from<uint8_t>(in, to, out, count);
    case ValueTag::Int16Array:
        return convert_from<int16_t>(in, to, out, count);
    case ValueTag::Uint16Array:
        return convert_from<uint16_t>(in, to, out, count);
    case ValueTag::Int32Array:
        return convert_from<int32_t>(in, to, out, count);
    case ValueTag::Uint32Array:
        return convert_from<uint32_t>(in, to, out, count);
    case ValueTag::Float32Array:
        return convert_from<float>(in, to, out, count);
    case ValueTag::Float64Array:
        return convert_from<double>(in, to, out, count);
    default:
        engine_stop(texts::unreachable);
    }
}

void fill_buffer_elements(uint8_t* out, uint8_t const* element, uint64_t size, uint64_t count)
{
    if (count == 0) {
        return;
    }
    bool one_byte = true;
    for (uint64_t i = 1; i < size; ++i) {
        one_byte = one_byte && element[i] == element[0];
    }
    uint64_t total = count * size;
    if (one_byte) {
        std::memset(out, element[0], total);
        return;
    }
    // One element, then the filled part copied onto the rest, doubling each time.
    std::memcpy(out, element, size);
    uint64_t filled = size;
    while (filled < total) {
        uint64_t n = std::min(filled, total - filled);
        std::memcpy(out + filled, out, n);
        filled += n;
    }
}

void copy_into_cold_block(uint8_t* out, uint8_t const* in, uint64_t size)
{
#if defined(__SSE2__)
    // OPTIMIZATION: on this machine's processors the C library copies these sizes with
    // `rep movsb`, which runs about 16 times slower when the destination sits 1 to 31 bytes
    // past the source modulo 4 KiB (16-byte aligned blocks 16 bytes apart), and which also
    // loses about a tenth to plain 16-byte moves when the destination is off a 64-byte line and
    // its lines must first come from the last-level cache. A plain loop of 16-byte moves has
    // neither cost. A line-aligned destination, though (every block of this size, see
    // `allocate_data_block`), `rep movsb` fills about twice as fast as the loop, hot or cold,
    // when it does not sit within a line past the source modulo 4 KiB.
    uintptr_t const distance = (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) & 4095;
    if ((reinterpret_cast<uintptr_t>(out) & 63) == 0 && (distance == 0 || distance >= 64)) {
        std::memcpy(out, in, size);
        return;
    }
    if (size >= 64) {
        // The first 16 and the last 64 bytes go by unaligned moves, so that the loop stores
        // whole aligned 16-byte units and stops at most 64 bytes short of the end.
        __m128i const head = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in));
        uint8_t const* tail_in = in + size - 64;
        __m128i const tail0 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tail_in));
        __m128i const tail1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tail_in + 16));
        __m128i const tail2 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tail_in + 32));
        __m128i const tail3 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tail_in + 48));
        uint64_t const skew = 16 - (reinterpret_cast<uintptr_t>(out) & 15);
        uint8_t* to = out + skew;
        uint8_t const* from = in + skew;
        uint64_t left = size - skew;
        while (left > 64) {
            __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from));
            __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + 16));
            __m128i const c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + 32));
            __m128i const d = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + 48));
            _mm_store_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 48), d);
            to += 64;
            from += 64;
            left -= 64;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
        uint8_t* tail_out = out + size - 64;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tail_out), tail0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tail_out + 16), tail1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tail_out + 32), tail2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tail_out + 48), tail3);
        return;
    }
#endif
    std::memcpy(out, in, size);
}

void encode_buffer_element(Heap& heap, ValueTag kind, Value numeric, uint8_t* out)
{
    switch (kind) {
    case ValueTag::Int8Array:
    case ValueTag::Uint8Array:
        return put<uint8_t>(out, uint8_t(to_uint32(heap, numeric)));
    case ValueTag::Uint8ClampedArray:
        return put<uint8_t>(out, to_uint8_clamp(number_value(heap, numeric)));
    case ValueTag::Int16Array:
    case ValueTag::Uint16Array:
        return put<uint16_t>(out, uint16_t(to_uint32(heap, numeric)));
    case ValueTag::Int32Array:
    case ValueTag::Uint32Array:
        return put<uint32_t>(out, to_uint32(heap, numeric));
    case ValueTag::Float32Array:
        return put<float>(out, to_float32(number_value(heap, numeric)));
    case ValueTag::Float64Array:
        return put<double>(out, number_value(heap, numeric));
    case ValueTag::BigInt64Array:
    case ValueTag::BigUint64Array:
        return put<uint64_t>(out, bigint_low_64_bits(heap, numeric));
    default:
        engine_stop(texts::unreachable);
    }
}

Value decode_buffer_element(Heap& heap, ValueTag kind, uint8_t const* in)
{
    switch (kind) {
    case ValueTag::Int8Array:
        return Value::integer(take<int8_t>(in));
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return Value::integer(take<uint8_t>(in));
    case ValueTag::Int16Array:
        return Value::integer(take<int16_t>(in));
    case ValueTag::Uint16Array:
        return Value::integer(take<uint16_t>(in));
    case ValueTag::Int32Array:
        return Value::integer(take<int32_t>(in));
    case ValueTag::Uint32Array:
        return Value::integer(take<uint32_t>(in));
    case ValueTag::Float32Array:
        return float32_number(heap, take<float>(in));
    case ValueTag::Float64Array:
        return number_from_f64(heap, take<double>(in));
    case ValueTag::BigInt64Array:
        return bigint_from_i64(heap, take<int64_t>(in));
    case ValueTag::BigUint64Array:
        return biguint64_number(heap, take<uint64_t>(in));
    default:
        engine_stop(texts::unreachable);
    }
}

}
