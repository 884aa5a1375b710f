#include "ozmin-safe/vellum/vellum_parser/lexer/numeric_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vellum::lexer {

namespace {

int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Rounds the integer written in `digits` (radix 2, 8 or 16, no separators) to the nearest
// double, ties to even, from its exact bits: rounding digit by digit would round twice.
double radix_value(std::string_view digits, int bits_per_digit)
{
    // The value's bits, most significant first, without leading zeros.
    std::uint64_t top = 0; // the first 64 significant bits (fewer when the value is short)
    int top_bits = 0;
    bool sticky = false; // a set bit below the first 64
    long total_bits = 0;
    for (char c : digits) {
        int const v = digit_value(c);
        for (int b = bits_per_digit - 1; b >= 0; --b) {
            int const bit = (v >> b) & 1;
            if (total_bits == 0 && bit == 0) {
                continue;
            }
            ++total_bits;
            if (top_bits < 64) {
                top = (top << 1) | static_cast<std::uint64_t>(bit);
                ++top_bits;
            } else if (bit) {
                sticky = true;
            }
        }
    }
    if (total_bits == 0) {
        return 0.0;
    }
    if (total_bits <= 53) {
        return static_cast<double>(top);
    }
    // Keep 53 bits of `top` (which holds min(64, total) bits), round on the rest.
    int const extra = top_bits - 53;
    std::uint64_t mantissa = top >> extra;
    std::uint64_t const rest = top & ((std::uint64_t { 1 } << extra) - 1);
    std::uint64_t const half = std::uint64_t { 1 } << (extra - 1);
    bool const above_half = rest > half || (rest == half && sticky);
    bool const exactly_half = rest == half && !sticky;
    if (above_half || (exactly_half && (mantissa & 1))) {
        ++mantissa;
    }
    long const exponent = total_bits - 53;
    if (exponent > 2000) {
        return std::numeric_limits<double>::infinity();
    }
    return std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent));
}

}

double numeric_literal_value(std::string_view text, Kind kind)
{
    std::string cleaned;
    if (text.find('_') != std::string_view::npos) {
        cleaned.reserve(text.size());
        for (char c : text) {
            if (c != '_') {
                cleaned.push_back(c);
            }
        }
        text = cleaned;
    }
    if (text.size() >= 2 && text[0] == '0') {
        char const p = static_cast<char>(text[1] | 0x20);
        if (p == 'x') {
            return radix_value(text.substr(2), 4);
        }
        if (p == 'o') {
            return radix_value(text.substr(2), 3);
        }
        if (p == 'b') {
            return radix_value(text.substr(2), 1);
        }
        if (kind == Kind::Octal) {
            return radix_value(text.substr(1), 3);
        }
    }
    // OPTIMIZATION: short digit runs are exact in a double.
    if (kind == Kind::Decimal && text.size() <= 15) {
        std::uint64_t v = 0;
        for (char c : text) {
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return static_cast<double>(v);
    }
    double value = 0;
    auto const result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow.
        bool const tiny = text.find_first_of("123456789") == std::string_view::npos
            || ((text.find('e') != std::string_view::npos || text.find('E') != std::string_view::npos)
                && text.find('-') != std::string_view::npos);
        return tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return value;
}

std::string_view bigint_digits(std::string_view text, std::string& scratch)
{
    scratch.clear();
    for (char c : text) {
        if (c != '_' && c != 'n') {
            scratch.push_back(c);
        }
    }
    return scratch;
}

}
