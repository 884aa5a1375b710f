#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"

namespace ozmin::vm {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The byte length of the white space (or line terminator) that starts `text` at `at`, or 0.
size_t white_space_at(std::string_view text, size_t at)
{
    uint8_t b = uint8_t(text[at]);
    if (b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b == 0x20) {
        return 1;
    }
    auto rest = text.substr(at);
    auto starts = [&](std::string_view seq) { return rest.substr(0, seq.size()) == seq; };
    if (starts("\xC2\xA0")) {
        return 2;
    }
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF")
        || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80") || starts("\xEF\xBB\xBF")) {
        return 3;
    }
    // U+2000 to U+200A: E2 80 80 to E2 80 8A.
    if (rest.size() >= 3 && uint8_t(rest[0]) == 0xE2 && uint8_t(rest[1]) == 0x80 && uint8_t(rest[2]) >= 0x80
        && uint8_t(rest[2]) <= 0x8A) {
        return 3;
    }
    return 0;
}

// The byte length of the white space that ends `text`, or 0.
size_t white_space_before(std::string_view text, size_t end)
{
    for (size_t width : { size_t(1), size_t(2), size_t(3) }) {
        if (end >= width) {
            size_t start = end - width;
            if (width > 1 && (uint8_t(text[start]) & 0xC0) == 0x80) {
                continue;
            }
            if (white_space_at(text, start) == width) {
                return width;
            }
        }
    }
    return 0;
}

int digit_value(char c, int radix)
{
    int d = -1;
    if (c >= '0' && c <= '9') {
        d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
    }
    return d >= 0 && d < radix ? d : -1;
}

// The digits of a power-of-two radix, rounded once to the nearest double (ties to even).
// DEVIATION: rounding each digit's step separately (one fused multiply-add per digit) can
// round twice; the exact integer is rounded once instead, as ECMA-262 asks.
double exact_power_of_two_radix(std::string_view digits, int radix)
{
    int bits_per_digit = radix == 2 ? 1 : radix == 8 ? 3 : 4;
    uint64_t accumulator = 0;
    int exponent = 0;
    bool sticky = false;
    for (char c : digits) {
        uint64_t d = uint64_t(digit_value(c, radix));
        if (accumulator < (uint64_t(1) << (64 - bits_per_digit))) {
            accumulator = (accumulator << bits_per_digit) | d;
        } else {
            exponent += bits_per_digit;
            sticky = sticky || d != 0;
        }
    }
    int length = 64 - std::countl_zero(accumulator);
    int shift = length - 53;
    if (shift <= 0) {
        return std::ldexp(double(accumulator), exponent);
    }
    uint64_t mantissa = accumulator >> shift;
    uint64_t lower = accumulator & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    if (lower > half || (lower == half && (sticky || (mantissa & 1) != 0))) {
        ++mantissa;
    }
    return std::ldexp(double(mantissa), shift + exponent);
}

double parse_decimal(std::string_view t)
{
    std::string_view body = t;
    if (!body.empty() && body[0] == '+') {
        body.remove_prefix(1);
        if (!body.empty() && body[0] == '-') {
            return nan;
        }
    }
    double value = 0;
    // from_chars takes the same grammar (sign, digits with one ".", an optional exponent)
    // once "+" is gone; the whole text must match.
    auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (result.ptr != body.data() + body.size()
        || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        return nan;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Past the double range: decide between overflow and underflow by the magnitude
        // of the decimal exponent (the digits' position plus the written exponent).
        bool negative = body[0] == '-';
        std::string_view s = negative ? body.substr(1) : body;
        size_t e_at = s.find_first_of("eE");
        std::string_view mantissa = s.substr(0, e_at);
        long long written = 0;
        if (e_at != std::string_view::npos) {
            std::string_view ex = s.substr(e_at + 1);
            bool ex_negative = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
                ex.remove_prefix(1);
            }
            for (char c : ex) {
                written = std::min<long long>(written * 10 + (c - '0'), 1000000000LL);
            }
            written = ex_negative ? -written : written;
        }
        long long position = 0;
        bool seen_nonzero = false;
        bool after_point = false;
        for (char c : mantissa) {
            if (c == '.') {
                after_point = true;
            } else if (!seen_nonzero && c == '0') {
                position -= after_point ? 1 : 0;
            } else {
                seen_nonzero = true;
                position += after_point ? 0 : 1;
            }
        }
        double magnitude = position + written > 0 ? infinity : 0.0;
        return negative ? -magnitude : magnitude;
    }
    return value;
}

}

std::string_view trim_ecmascript_white_space(std::string_view text)
{
    // OPTIMIZATION: printable ASCII at both ends cannot be (part of) white space.
    auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!text.empty() && printable(text.front()) && printable(text.back())) {
        return text;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t width = white_space_at(text, start);
        if (width == 0) {
            break;
        }
        start += width;
    }
    size_t end = text.size();
    while (end > start) {
        size_t width = white_space_before(text, end);
        if (width == 0) {
            break;
        }
        end -= width;
    }
    return text.substr(start, end - start);
}

std::string_view wtf8_to_utf8_lossy(std::string_view text, std::string& storage)
{
    auto is_surrogate_at
        = [&](size_t i) { return i + 2 < text.size() + 0 && uint8_t(text[i]) == 0xED && uint8_t(text[i + 1]) >= 0xA0; };
    size_t first = 0;
    while (first < text.size() && !is_surrogate_at(first)) {
        ++first;
    }
    if (first == text.size()) {
        return text;
    }
    storage.assign(text.substr(0, first));
    for (size_t i = first; i < text.size();) {
        if (is_surrogate_at(i)) {
            storage.append("\xEF\xBF\xBD");
            i += 3;
        } else {
            storage.push_back(text[i++]);
        }
    }
    return storage;
}

double string_to_number_double(std::string_view text)
{
    // OPTIMIZATION: a text of decimal characters only (digits, signs, ".", "e") has no lone
    // surrogate, white space, prefix or Infinity: the decimal grammar alone decides it.
    static constexpr auto decimal_characters = [] {
        std::array<bool, 256> table {};
        for (char c : std::string_view("0123456789.eE+-")) {
            table[uint8_t(c)] = true;
        }
        return table;
    }();
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return decimal_characters[uint8_t(c)]; })) {
        return parse_decimal(text);
    }
    // 1. and 2.
    std::string storage;
    std::string_view t = trim_ecmascript_white_space(wtf8_to_utf8_lossy(text, storage));
    size_t length = t.size();
    // 3. Fast answers.
    if (length == 0 || t == "0" || t == "+0" || t == "0.0" || t == "+0.0") {
        return 0.0;
    }
    if (t == "-0" || t == "-0.0") {
        return -0.0;
    }
    if (t == "Infinity" || t == "+Infinity") {
        return infinity;
    }
    if (t == "-Infinity") {
        return -infinity;
    }
    // 4. Prefixed integers.
    if (length > 1 && t[0] == '0') {
        int radix = 0;
        switch (t[1]) {
        case 'b':
        case 'B':
            radix = 2;
            break;
        case 'o':
        case 'O':
            radix = 8;
            break;
        case 'x':
        case 'X':
            radix = 16;
            break;
        default:
            break;
        }
        if (radix != 0) {
            std::string_view digits = t.substr(2);
            if (digits.empty()) {
                return nan;
            }
            for (char c : digits) {
                if (digit_value(c, radix) < 0) {
                    return nan;
                }
            }
            return exact_power_of_two_radix(digits, radix);
        }
    }
    // 5.
    if (t[0] == 'I' || t[0] == 'i') {
        return nan;
    }
    // 6. Decimal.
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) {
            return nan;
        }
    }
    return parse_decimal(t);
}

Value string_to_number(Heap& heap, Value string)
{
    Value local = string;
    std::string_view const text = string_bytes(heap, local);
    // OPTIMIZATION: an optional "-" and up to 15 decimal digits are an integer below 2^53,
    // exact as it stands: the integer form without the decimal grammar. "-0" stays -0.
    size_t const sign = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > sign && text.size() - sign <= 15) {
        int64_t n = 0;
        size_t i = sign;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + (text[i] - '0');
            ++i;
        }
        if (i == text.size() && (sign == 0 || n != 0)) {
            return Value::integer(sign != 0 ? -n : n);
        }
    }
    return number_from_f64(heap, string_to_number_double(text));
}

}
