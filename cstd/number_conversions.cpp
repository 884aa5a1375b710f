/*
 * Converts between text and numbers without consulting the locale. The readers for double and
 * float share one template, which skips white space and a sign, then tries the special words, the
 * hexadecimal form and last the decimal form. Decimal text is measured first and then given to
 * std::from_chars, while hexadecimal text is gathered into a 128-bit integer with a sticky flag
 * and rounded by hand to a bit pattern. The writers build on std::to_chars, and the %g form picks
 * its notation from the exponent left after rounding.
 */
#include "cstd/number_conversions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/check.h"

namespace cstd {

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `word` must already be lower case, since only `text` is folded, and `at` must not be past the
// end, or the subtraction below wraps round.
bool starts_with_folded(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// The end of an optional exponent at `i` (`marker` in either case, a sign, at least one
// digit); `i` itself when none is there.
size_t exponent_end(std::string_view text, size_t i, char marker)
{
    // Setting bit 0x20 turns 'E' into 'e', so `marker` has to be given in lower case.
    if (i >= text.size() || (text[i] | 0x20) != marker) {
        return i;
    }
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
        ++j;
    }
    if (j >= text.size() || !is_digit(text[j])) {
        return i;
    }
    while (j < text.size() && is_digit(text[j])) {
        ++j;
    }
    return j;
}

// Length of digits [. digits] [e [sign] digits] at `at`, with a digit in the mantissa;
// 0 when there is none.
size_t decimal_length(std::string_view text, size_t at)
{
    size_t i = at;
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    return exponent_end(text, i, 'e') - at;
}

// Whether a decimal number that is out of a floating type's range is too large (else it
// is too small): the sign of the decimal exponent of its leading non-zero digit.
bool decimal_overflows(std::string_view number)
{
    // `lead` first counts the zeros between the point and the first non-zero digit, then becomes
    // that digit's decimal exponent: 0.001 counts 2 and ends at -3.
    int64_t lead = 0;
    bool seen_point = false;
    bool seen_nonzero = false;
    int64_t integer_digits = 0;
    size_t i = 0;
    for (; i < number.size() && (is_digit(number[i]) || number[i] == '.'); ++i) {
        if (number[i] == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_nonzero && number[i] != '0') {
            seen_nonzero = true;
            lead = seen_point ? -(lead + 1) : 0;
        } else if (!seen_nonzero && seen_point) {
            ++lead;
        }
        if (seen_nonzero && !seen_point) {
            ++integer_digits;
        }
    }
    // Here the first non-zero digit stood before the point, since one after it gives at most -1.
    // "00123.4" has three integer digits from the 1 on, so its exponent is 2.
    if (seen_nonzero && lead == 0) {
        lead = integer_digits - 1;
    }
    int64_t exponent = 0;
    if (i < number.size()) {
        // What is left is an exponent with at least one digit, as decimal_length matched it, so
        // number[i] exists after the marker.
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-') {
            negative = number[i] == '-';
            ++i;
        }
        for (; i < number.size(); ++i) {
            // The cap keeps the next multiplication by ten inside int64_t however many digits
            // follow.
            exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t(1) << 40);
        }
        exponent = negative ? -exponent : exponent;
    }
    return lead + exponent > 0;
}

template<typename Float> Float decimal_value(std::string_view number)
{
    Float value = 0;
    auto const parsed
        = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // std::from_chars leaves `value` untouched when the result is out of range and gives the same
    // error for too large and too small, so the text itself has to decide.
    if (parsed.ec == std::errc::result_out_of_range) {
        value = decimal_overflows(number) ? std::numeric_limits<Float>::infinity() : Float(0);
    }
    // The number was matched by the same grammar, so the conversion takes all of it.
    BASE_CHECK(parsed.ptr == number.data() + number.size());
    return value;
}

__extension__ using U128 = unsigned __int128;

// Position of the highest set bit plus one, or 0 for zero. The builtin is undefined for 0, hence
// the test before each call.
int bit_length(U128 m)
{
    uint64_t const high = uint64_t(m >> 64);
    if (high != 0) {
        return 128 - __builtin_clzll(high);
    }
    uint64_t const low = uint64_t(m);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// Rounds M × 2^A (and a sticky bit below it) to a binary floating format with
// `mantissa_bits` stored bits and exponent bias `bias`, giving the bit pattern without sign.
uint64_t round_hex(HexMantissa const& hex, int mantissa_bits, int bias)
{
    U128 m = (U128(hex.high) << 64) | hex.low;
    if (m == 0) {
        return 0;
    }
    // All exponent bits set and no mantissa bits: 2047 << 52 for double, 255 << 23 for float.
    uint64_t const infinity = uint64_t((2 * bias) + 1) << mantissa_bits;
    int const w = bit_length(m);
    // `e` is the binary exponent of the leading bit. For "1.8p3" the mantissa is 0x18 (five bits)
    // and the adjustment -1, so e is 3 and the value 12 lies in [8, 16).
    int64_t e = hex.exponent_adjustment + w - 1;
    if (e > bias) {
        return infinity;
    }
    bool const sticky = hex.state == HexMantissaState::Sticky;
    // Gradual underflow: below the least normal exponent the precision shrinks.
    int64_t const precision = e > -bias ? mantissa_bits + 1 : e + bias + mantissa_bits;
    // For double, e = -1074 leaves one bit and -1075 none; anything lower is under half the least
    // subnormal and rounds to 0.
    if (precision < 0) {
        return 0;
    }
    if (precision == 0) {
        // The value is at least half the least subnormal and below the whole of it. Exactly half
        // ties to the even 0; a set bit below the leading one, or the sticky flag, tips it up to
        // pattern 1.
        bool const above_half = (m & ~(U128(1) << (w - 1))) != 0 || sticky;
        return above_half ? 1 : 0;
    }
    U128 kept = m;
    if (w > precision) {
        int const d = int(w - precision);
        U128 const removed = m & ((U128(1) << d) - 1);
        U128 const half = U128(1) << (d - 1);
        kept = m >> d;
        // Rounds to nearest, ties to even. A set sticky flag means the true value is just above
        // the half, so it is no tie.
        if (removed > half || (removed == half && (sticky || (kept & 1) != 0))) {
            ++kept;
        }
    } else {
        // No sticky bit is lost here: the parser sets the flag only once the mantissa has at least
        // 125 bits, far over either precision.
        kept = m << (precision - w);
    }
    if (e <= -bias) {
        // Subnormal: the rounded value is the pattern; a carry into the implicit bit's
        // place is the smallest normal number by itself.
        return uint64_t(kept);
    }
    // Rounding up 53 one bits gives 2^53, which is one bit too wide. The shift drops a zero bit
    // and the exponent takes the carry, which may itself reach infinity.
    if (kept >> (mantissa_bits + 1) != 0) {
        kept >>= 1;
        ++e;
        if (e > bias) {
            return infinity;
        }
    }
    return (uint64_t(e + bias) << mantissa_bits) | (uint64_t(kept) & ((uint64_t(1) << mantissa_bits) - 1));
}

// The shared prefix of `cstd_strtod` and `cstd_atof`: white space, sign, special words,
// hexadecimal and decimal forms. `Float` picks the precision.
template<typename Float, typename Bits> std::pair<uint64_t, Float> read_float(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return { 0, Float(0) };
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    auto signed_value = [&](Float v) { return negative ? -v : v; };
    if (text.size() - i >= 3) {
        if (starts_with_folded(text, i, "inf")) {
            size_t const length = starts_with_folded(text, i, "infinity") ? 8 : 3;
            return { i + length, signed_value(std::numeric_limits<Float>::infinity()) };
        }
        if (starts_with_folded(text, i, "nan")) {
            size_t end = i + 3;
            if (end < text.size() && text[end] == '(') {
                size_t j = end + 1;
                while (j < text.size()
                    && (is_digit(text[j]) || text[j] == '_' || (lower(text[j]) >= 'a' && lower(text[j]) <= 'z'))) {
                    ++j;
                }
                if (j < text.size() && text[j] == ')') {
                    end = j + 1;
                }
            }
            return { end, std::copysign(std::numeric_limits<Float>::quiet_NaN(), negative ? Float(-1) : Float(1)) };
        }
    }
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        auto const hex = cstd_parse_hex_mantissa(text.substr(i + 2));
        // With no digit after the x this falls through to the decimal form, which reads the 0
        // alone: "0xg" consumes one byte.
        if (hex.state != HexMantissaState::NoDigits) {
            constexpr int mantissa_bits = std::numeric_limits<Float>::digits - 1;
            constexpr int bias = std::numeric_limits<Float>::max_exponent - 1;
            // For float the pattern fits in 32 bits, and std::bit_cast needs `Bits` and `Float` to
            // have the same size.
            Bits const pattern = Bits(round_hex(hex, mantissa_bits, bias));
            return { i + 2 + hex.end, signed_value(std::bit_cast<Float>(pattern)) };
        }
    }
    size_t const length = decimal_length(text, i);
    if (length == 0) {
        return { 0, Float(0) };
    }
    Float const value = decimal_value<Float>(text.substr(i, length));
    // Flipping the sign bit keeps "-0" negative.
    return { i + length, negative ? -value : value };
}

}

DecimalScan cstd_scan_decimal(std::string_view text)
{
    // No white space or sign is skipped here, so "-1" is not found.
    size_t const length = decimal_length(text, 0);
    if (length == 0) {
        return {};
    }
    return { true, decimal_value<double>(text.substr(0, length)), length };
}

HexMantissa cstd_parse_hex_mantissa(std::string_view text)
{
    U128 m = 0;
    int64_t adjustment = 0;
    bool sticky = false;
    int32_t digit_count = 0;
    bool point = false;
    HexMantissa result;
    size_t i = 0;
    auto finish = [&](uint64_t end) {
        // An answer without digits keeps the default fields, `end` included, so a caller must look
        // at the state first.
        if (digit_count == 0) {
            result.state = HexMantissaState::NoDigits;
            return result;
        }
        result.low = uint64_t(m);
        result.high = uint64_t(m >> 64);
        result.exponent_adjustment = adjustment;
        result.state = sticky ? HexMantissaState::Sticky : HexMantissaState::Exact;
        result.end = end;
        return result;
    };
    for (; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_hex_digit(c)) {
            break;
        }
        ++digit_count;
        unsigned const digit = is_digit(c) ? unsigned(c - '0') : unsigned(lower(c) - 'a' + 10);
        // Once the top four bits are in use, one more digit would push bits out. The digit is
        // dropped and noted in the sticky flag if non-zero; before the point it still scales the
        // value by 16. Leading zeros leave `m` at 0 and use up no room.
        if ((m >> 124) != 0) {
            sticky = sticky || digit != 0;
            if (!point) {
                adjustment += 4;
            }
        } else {
            m = m * 16 + digit;
            if (point) {
                adjustment -= 4;
            }
        }
    }
    if (i == text.size() || digit_count == 0) {
        return finish(text.size());
    }
    if (text[i] != 'p' && text[i] != 'P') {
        return finish(i);
    }
    size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
        negative = text[j] == '-';
        ++j;
    }
    if (j >= text.size() || !is_digit(text[j])) {
        return finish(i);
    }
    int64_t exponent = 0;
    for (; j < text.size() && is_digit(text[j]); ++j) {
        exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), int64_t(1) << 40);
    }
    adjustment += negative ? -exponent : exponent;
    return finish(j);
}

StrtodResult cstd_strtod(std::string_view text)
{
    auto const [consumed, value] = read_float<double, uint64_t>(text);
    return { consumed, value };
}

AtofResult cstd_atof(std::string_view text)
{
    auto const [consumed, value] = read_float<float, uint32_t>(text);
    return { consumed, value };
}

AtoiResult cstd_atoi(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    size_t const first_digit = i;
    constexpr uint64_t cap = uint64_t(1) << 63;
    while (i < text.size() && is_digit(text[i])) {
        // Saturates at 2^63, so the product cannot wrap. From cap / 10 on the exact figure no
        // longer matters, as it is far outside the 32-bit range.
        magnitude = magnitude >= cap / 10 ? cap : std::min<uint64_t>(magnitude * 10 + uint64_t(text[i] - '0'), cap);
        ++i;
    }
    if (i == first_digit) {
        return {};
    }
    int64_t value = 0;
    if (negative) {
        // Magnitude 2^31 itself is allowed here and gives -2147483648, while the positive side
        // stops one lower.
        value = magnitude > uint64_t(1) << 31 ? std::numeric_limits<int32_t>::min() : -int64_t(magnitude);
    } else {
        value = magnitude > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                          : int64_t(magnitude);
    }
    return { static_cast<int32_t>(value), i };
}

std::string cstd_float_to_text(double value, uint16_t precision)
{
    if (std::isnan(value)) {
        return cstd_nan_text(value);
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // A double's fixed form has at most 309 integer digits and 1074 fraction digits.
    std::string out(size_t(330) + precision, '\0');
    // The 330 bytes leave space for the sign and the point beside the 309 digits, so the
    // conversion cannot run out of room.
    auto const result = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, precision);
    out.resize(static_cast<size_t>(result.ptr - out.data()));
    return out;
}

std::string cstd_trim_fraction_zeros(std::string_view text)
{
    // Without this test "100" would be cut to "1".
    if (text.find('.') == std::string_view::npos) {
        return std::string(text);
    }
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '0') {
        --end;
    }
    while (end > 0 && text[end - 1] == '.') {
        --end;
    }
    return std::string(text.substr(0, end));
}

}

namespace cstd {

std::string cstd_nan_text(double value) { return std::signbit(value) ? "-nan" : "nan"; }

std::string cstd_format_g(double value)
{
    if (std::isnan(value)) {
        return cstd_nan_text(value);
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        return std::signbit(value) ? "-0" : "0";
    }
    // Scientific with five fraction digits fixes the exponent after rounding
    // (999999.5 reads as 1.00000e+06).
    char scientific[32];
    auto const written
        = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 5);
    std::string_view const text(scientific, size_t(written.ptr - scientific));
    size_t const e = text.find('e');
    BASE_CHECK(e != std::string_view::npos && e + 2 < text.size());
    int32_t exponent = 0;
    // std::from_chars accepts a minus but not a plus, so only the plus is stepped over.
    char const* digits = text.data() + e + (text[e + 1] == '+' ? 2 : 1);
    auto const read = std::from_chars(digits, text.data() + text.size(), exponent);
    BASE_CHECK(read.ec == std::errc {});
    // Six significant digits mean 5 - exponent digits after the point: 123.456789 has exponent 2,
    // gets three and gives "123.457".
    if (exponent >= -4 && exponent <= 5) {
        return cstd_trim_fraction_zeros(cstd_float_to_text(value, uint16_t(5 - exponent)));
    }
    std::string out = cstd_trim_fraction_zeros(text.substr(0, e));
    out += exponent < 0 ? "e-" : "e+";
    uint32_t const magnitude = uint32_t(exponent < 0 ? -exponent : exponent);
    if (magnitude < 10) {
        out += '0';
    }
    out += std::to_string(magnitude);
    return out;
}

}
