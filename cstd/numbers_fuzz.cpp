/*
 * Compares the number readers and writers with the standard ones on arbitrary bytes. Decimal texts
 * go through a helper that does its own skipping of white space and sign before it calls
 * std::from_chars. The value read as a double, whatever the form of the text, is then printed both
 * ways. Other texts meet only the general checks on length, on zero and on agreement between the
 * two precisions.
 */
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/check.h"
#include "cstd/number_conversions.h"

namespace {

// Unlike ==, this tells -0 from 0 and lets a NaN equal its own copy.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A decimal text (after white space and sign) must read exactly as std::from_chars reads
// it, in both precisions.
template<typename Float, typename Read> void compare_with_from_chars(std::string_view text, Read read)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // std::from_chars takes neither leading white space nor a plus, so both are skipped by hand
    // and `i` is added back to the count below.
    std::string_view const rest = text.substr(i);
    bool const decimal = !rest.empty() && ((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.');
    // Hexadecimal text is left out, as std::from_chars would read just the 0 in this format.
    if (!decimal || (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))) {
        return;
    }
    auto const got = read(text);
    Float expected = 0;
    auto const parsed = std::from_chars(rest.data(), rest.data() + rest.size(), expected, std::chars_format::general);
    if (parsed.ec == std::errc::invalid_argument) {
        BASE_CHECK(got.consumed == 0);
        return;
    }
    BASE_CHECK(got.consumed == i + size_t(parsed.ptr - rest.data()));
    if (parsed.ec == std::errc {}) {
        BASE_CHECK(same_bits(got.value, negative ? -expected : expected));
    } else {
        // A range error does not tell too large from too small and leaves `expected` at 0, so
        // either result passes.
        BASE_CHECK(std::isinf(got.value) || got.value == 0);
    }
}

}

// The readers against std::from_chars and the writers against the C library's "%g" and
// "%.Nf" (the fuzzer runs in the "C" locale).
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    compare_with_from_chars<double>(text, cstd::cstd_strtod);
    compare_with_from_chars<float>(text, cstd::cstd_atof);
    auto const read = cstd::cstd_strtod(text);
    BASE_CHECK(read.consumed <= size);
    BASE_CHECK(read.consumed != 0 || same_bits(read.value, 0.0));
    BASE_CHECK(cstd::cstd_atof(text).consumed == read.consumed);
    auto const integer = cstd::cstd_atoi(text);
    BASE_CHECK(integer.end <= size);
    char printed[400];
    std::snprintf(printed, sizeof printed, "%g", read.value);
    BASE_CHECK(cstd::cstd_format_g(read.value) == printed);
    uint16_t const precision = size > 0 ? uint16_t(data[0] % 20) : 0;
    // Below this limit there are at most 40 integer digits and 19 fraction digits, which fit
    // easily in `printed`.
    if (!std::isnan(read.value) && std::fabs(read.value) < 1e40) {
        std::snprintf(printed, sizeof printed, "%.*f", int(precision), read.value);
        BASE_CHECK(cstd::cstd_float_to_text(read.value, precision) == printed);
    }
    // The result is not looked at; this only runs the parser on text that need not follow an "0x".
    cstd::cstd_parse_hex_mantissa(text);
    return 0;
}
