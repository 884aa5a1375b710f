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

struct AtofResult {
    uint64_t consumed { 0 };
    float value { 0 };
};

// As `cstd_strtod`, rounding the text straight to the nearest single-precision value
// (never through a double, so there is no double rounding).
AtofResult cstd_atof(std::string_view text);

struct DecimalScan {
    bool found { false };
    double value { 0 };
    uint64_t length { 0 };
};

// The longest decimal number at the start of the text (digits, an optional "." and
// digits, at least one digit, an optional exponent that has a digit), unsigned, rounded to
// the nearest double.
DecimalScan cstd_scan_decimal(std::string_view text);

enum class HexMantissaState : uint8_t { Exact = 0, Sticky = 1, NoDigits = 2 };

// The digits after "0x": up to 128 significant bits of mantissa (the rest folded into a
// sticky flag), the power of two to scale it by (point and "p" exponent, capped at 2^40),
// and `end`, the index just past the number.
struct HexMantissa {
    uint64_t low { 0 };
    uint64_t high { 0 };
    int64_t exponent_adjustment { 0 };
    HexMantissaState state { HexMantissaState::NoDigits };
    uint64_t end { 0 };
};

HexMantissa cstd_parse_hex_mantissa(std::string_view text);

// C's "%g": six significant digits, fixed notation for decimal exponents -4 to 5,
// otherwise scientific with a signed exponent of at least two digits; trailing fraction
// zeros removed.
std::string cstd_format_g(double value);

// "-nan" when the sign bit is set, else "nan".
std::string cstd_nan_text(double value);

// Fixed notation with exactly `precision` digits after the point (none when 0), correctly
// rounded; "nan", "-nan", "inf", "-inf" for the special values.
std::string cstd_float_to_text(double value, uint16_t precision);

// A text with a point loses its trailing "0"s and then its trailing "."s; others are copied.
std::string cstd_trim_fraction_zeros(std::string_view text);

}
