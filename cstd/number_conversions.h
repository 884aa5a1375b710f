#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cstd {

// A reader's answer: the bytes it consumed from the start of the text (leading white
// space and sign included; 0 when no number was found) and the value (+0 then).
struct StrtodResult {
    uint64_t consumed { 0 };
    double value { 0 };
};

// C's strtod in the "C" locale: white space 9..13 and 32, one sign, "inf", "infinity",
// "nan" with an optional "(word)", hexadecimal "0x" mantissas with a "p" exponent, and
// decimal numbers rounded to the nearest double (ties to even).
StrtodResult cstd_strtod(std::string_view text);

struct AtoiResult {
    int32_t value { 0 };
    // Just past the last digit; 0 when there was no digit.
    uint64_t end { 0 };
};

// C's atoi made total: white space 9..13 and 32, one sign, decimal digits up to the first
// other byte, the value clamped to the signed 32-bit range.
AtoiResult cstd_atoi(std::string_view text);

// Fixed notation with exactly `precision` digits after the point (none when 0), correctly
// rounded; "nan", "-nan", "inf", "-inf" for the special values.
std::string cstd_float_to_text(double value, uint16_t precision);

// A text with a point loses its trailing "0"s and then its trailing "."s; others are copied.
std::string cstd_trim_fraction_zeros(std::string_view text);

}
