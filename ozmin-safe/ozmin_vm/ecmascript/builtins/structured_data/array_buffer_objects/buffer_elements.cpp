#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"

#include <cmath>
#include <cstring>
#include <limits>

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
