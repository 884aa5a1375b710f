#include "cstd/number_conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cstd {

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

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

// Length of a hexadecimal mantissa (digits, one point) and optional binary exponent
// after "0x"; 0 when no hexadecimal digit is found.
size_t hex_length(std::string_view text, size_t at)
{
    size_t i = at;
    size_t digits = 0;
    bool point = false;
    while (i < text.size()) {
        if (text[i] == '.' && !point) {
            point = true;
        } else if (is_hex_digit(text[i])) {
            ++digits;
        } else {
            break;
        }
        ++i;
    }
    if (digits == 0) {
        return 0;
    }
    return exponent_end(text, i, 'p') - at;
}

}

StrtodResult cstd_strtod(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return {};
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    auto signed_value = [&](double v) { return negative ? -v : v; };
    if (starts_with_folded(text, i, "inf")) {
        size_t const length = starts_with_folded(text, i, "infinity") ? 8 : 3;
        return { i + length, signed_value(std::numeric_limits<double>::infinity()) };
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
        return { end, signed_value(std::numeric_limits<double>::quiet_NaN()) };
    }
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        size_t const length = hex_length(text, i + 2);
        if (length > 0) {
            double value = 0;
            auto const parsed
                = std::from_chars(text.data() + i + 2, text.data() + i + 2 + length, value, std::chars_format::hex);
            // Out of range: from_chars leaves the value alone; the exponent's sign decides.
            if (parsed.ec == std::errc::result_out_of_range) {
                size_t p = text.substr(i + 2, length).find_first_of("pP");
                bool const tiny = p != std::string_view::npos && p + 1 < length && text[i + 2 + p + 1] == '-';
                value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            }
            return { i + 2 + length, signed_value(value) };
        }
    }
    size_t const length = decimal_length(text, i);
    if (length == 0) {
        return {};
    }
    double value = 0;
    auto const parsed = std::from_chars(text.data() + i, text.data() + i + length, value, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        size_t e = text.substr(i, length).find_first_of("eE");
        bool const tiny = e != std::string_view::npos && e + 1 < length && text[i + e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return { i + length, signed_value(value) };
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
        magnitude = magnitude >= cap / 10 ? cap : std::min<uint64_t>(magnitude * 10 + uint64_t(text[i] - '0'), cap);
        ++i;
    }
    if (i == first_digit) {
        return {};
    }
    int64_t value = 0;
    if (negative) {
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
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // A double's fixed form has at most 309 integer digits and 1074 fraction digits.
    std::string out(size_t(330) + precision, '\0');
    auto const result = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, precision);
    out.resize(static_cast<size_t>(result.ptr - out.data()));
    return out;
}

std::string cstd_trim_fraction_zeros(std::string_view text)
{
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
