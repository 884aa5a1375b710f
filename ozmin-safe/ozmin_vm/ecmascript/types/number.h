#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// The Number of a double by the form rule: an `Integer` for safe integers other than -0,
// else a `SmallF64` when the low 8 bits are zero (NaN made canonical), else a heap number.
Value number_from_f64(Heap& heap, double x);
// The Number of a 64-bit integer.
Value number_from_i64(Heap& heap, int64_t n);
// The double of any Number value.
double number_value(Heap& heap, Value number);
// ToInt32/ToUint32 reading: the low 32 bits of the result are the ToUint32 pattern.
int64_t number_to_int32(Heap& heap, Value number);
inline int32_t to_int32(Heap& heap, Value number) { return int32_t(uint32_t(number_to_int32(heap, number))); }
inline uint32_t to_uint32(Heap& heap, Value number) { return uint32_t(number_to_int32(heap, number)); }

// The text of a Number, built on the stack: 32 bytes are enough for every Number.
struct NumberTextBuffer {
    char bytes[32];
    uint8_t length { 0 };
    void append(std::string_view text)
    {
        size_t n = text.size() < sizeof(bytes) - length ? text.size() : sizeof(bytes) - length;
        __builtin_memcpy(bytes + length, text.data(), n);
        length = uint8_t(length + n);
    }
    std::string_view view() const { return { bytes, length }; }
};

// Number::toString with radix 10 of a double.
void format_number_decimal(NumberTextBuffer& out, double x);
// Number::toString of a Number value, as a String value.
Value number_to_string(Heap& heap, Value number);
// The core of Number.prototype.toFixed with `fraction_digits` in 0..100 (checked by the caller).
std::string format_number_fixed(double x, uint32_t fraction_digits);
Value number_to_fixed(Heap& heap, Value number, uint32_t fraction_digits);
// The decimal text of a 64-bit integer.
std::string format_integer_decimal(int64_t value);
// The text of a 64-bit integer in `radix` (2..36), lower-case digits.
std::string format_integer_radix(int64_t value, uint32_t radix);
// Number::toString of a double in `radix` (2..36): the fraction digits are written only to
// the precision of the double, the last one rounded.
std::string format_number_radix(double x, uint32_t radix);
// The cores of Number.prototype.toExponential (the shortest round-trip digits when
// `fraction_digits` is none) and toPrecision (`p` in 1..100), for a finite `x`; exact ties
// round away from zero as ECMA-262 asks.
std::string format_number_exponential(double x, std::optional<uint32_t> fraction_digits);
std::string format_number_precision(double x, uint32_t p);

}
