#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brindle::element {

// The letters of an alphabetic list numbering, each a UTF-8 text of one character.
std::span<std::string_view const> lower_latin_letters();
std::span<std::string_view const> upper_latin_letters();
// α to ω without the final sigma: 24 letters.
std::span<std::string_view const> lower_greek_letters();

// One entry of a roman numeral table: a value and its numeral.
struct RomanNumeral {
    std::int32_t value;
    std::string_view text;
};
// The 13 numerals from M (1000) down to I (1), in upper and in lower case.
std::span<RomanNumeral const> upper_roman_numerals();
std::span<RomanNumeral const> lower_roman_numerals();

// Bijective base-k numbering over `letters` (k letters, at least one): 1 is the first
// letter, k + 1 two first letters. Zero and negative ordinals give their decimal text.
std::string number_to_alphabetic(std::int32_t ordinal, std::span<std::string_view const> letters);

// Roman numerals from `numerals` (largest value first) for 1 to 3999; any other ordinal
// gives its decimal text.
std::string number_to_roman(std::int32_t ordinal, std::span<RomanNumeral const> numerals);

// The "decimal-leading-zero" text: the decimal text, with "0" in front when that is one
// character long.
std::string number_to_decimal_leading_zero(std::int32_t ordinal);

}
