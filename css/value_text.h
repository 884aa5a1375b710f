#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace css {

// White space of this module: space, tab, line feed, form feed, carriage return (not the
// vertical tab).
bool is_css_space(char c);

std::string css_trim(std::string_view text);
std::string_view css_trim_view(std::string_view text);

// "A".."Z" become "a".."z"; every other byte is kept.
std::string ascii_lowercase_copy(std::string_view text);
bool ascii_equal_folded(std::string_view a, std::string_view b);

// A finite number that fills the trimmed text (cstd's strtod grammar); none otherwise.
std::optional<double> css_parse_number(std::string_view text);

// Every generated CSS number: integers below 1e9 as digits, other values in fixed notation
// with `precision` fraction digits (2, 3, 4 or 6), trailing zeros removed; "0" for NaN,
// the infinities and negative zero. Integer digits are never cut.
std::string css_number_to_text(double value, int32_t precision);

// Splits at `separator` outside quotes and parentheses; a backslash keeps the next byte.
// Empty parts are kept, except a last one.
std::vector<std::string> css_split_list(std::string_view text, char separator);

// The words of a value: split at top-level ",", then at white space outside parentheses.
std::vector<std::string> css_value_words(std::string_view text);

struct CssDimension {
    double value { 0 };
    // Lower-cased; empty for a bare number.
    std::string unit;
};

// A number (sign, digits and points, an exponent only when a digit or sign follows the
// "e") and the rest of the trimmed text as its unit; none when the number does not read.
std::optional<CssDimension> css_split_dimension(std::string_view text);

// Element names: 1 to 64 bytes, an ASCII letter, then letters, digits and "-".
bool is_valid_tag_name(std::string_view name);
// Attribute names: 1 to 64 bytes, a letter, "_" or ":", then letters, digits, "-", ".",
// "_" and ":".
bool is_valid_node_name(std::string_view name);
// Property names: after a leading "--" (or else one "-"), 1 to 128 bytes of letters,
// digits, "_" and "-".
bool is_valid_property_name(std::string_view name);

}
