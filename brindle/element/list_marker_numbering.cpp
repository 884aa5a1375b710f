/*
 * Turns a signed 32-bit ordinal into marker text in alphabetic, roman or zero-padded decimal form.
 * The accessors return spans over constant tables with static storage, so a span stays valid for
 * the whole run, and the converters take their table as an argument and keep no state.
 */
#include "brindle/element/list_marker_numbering.h"

#include "base/check.h"

namespace brindle::element {

namespace {

constexpr std::string_view lower_latin[] = { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z" };
constexpr std::string_view upper_latin[] = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z" };
constexpr std::string_view lower_greek[] = { "α", "β", "γ", "δ", "ε", "ζ", "η", "θ", "ι", "κ", "λ", "μ", "ν", "ξ", "ο",
    "π", "ρ", "σ", "τ", "υ", "φ", "χ", "ψ", "ω" };

constexpr RomanNumeral upper_roman[] = { { 1000, "M" }, { 900, "CM" }, { 500, "D" }, { 400, "CD" }, { 100, "C" },
    { 90, "XC" }, { 50, "L" }, { 40, "XL" }, { 10, "X" }, { 9, "IX" }, { 5, "V" }, { 4, "IV" }, { 1, "I" } };
constexpr RomanNumeral lower_roman[] = { { 1000, "m" }, { 900, "cm" }, { 500, "d" }, { 400, "cd" }, { 100, "c" },
    { 90, "xc" }, { 50, "l" }, { 40, "xl" }, { 10, "x" }, { 9, "ix" }, { 5, "v" }, { 4, "iv" }, { 1, "i" } };

}

std::span<std::string_view const> lower_latin_letters() { return lower_latin; }
std::span<std::string_view const> upper_latin_letters() { return upper_latin; }
std::span<std::string_view const> lower_greek_letters() { return lower_greek; }
std::span<RomanNumeral const> upper_roman_numerals() { return upper_roman; }
std::span<RomanNumeral const> lower_roman_numerals() { return lower_roman; }

std::string number_to_alphabetic(std::int32_t ordinal, std::span<std::string_view const> letters)
{
    BASE_CHECK(!letters.empty());
    if (ordinal <= 0) {
        return std::to_string(ordinal);
    }
    auto const k = static_cast<std::uint32_t>(letters.size());
    auto n = static_cast<std::uint32_t>(ordinal);
    // Built back to front: the last letter comes first.
    std::string reversed;
    while (n != 0) {
        // The digits run from 1 to k with no zero, hence n - 1. With 26 letters, 28 gives i = 1
        // ("b") and n = 1, then i = 0 ("a") and n = 0: "ab".
        auto i = (n - 1) % k;
        auto letter = letters[i];
        // The bytes of a letter go in reversed too, so that reversing the whole string at the end
        // restores a letter of several UTF-8 bytes such as α.
        reversed.insert(reversed.end(), letter.rbegin(), letter.rend());
        // NOTE: (n - 1) / k, the same as (n - i) / k for two letters or more, also ends for
        // an alphabet of one letter, where (n - i) / k would stay at n.
        n = (n - 1) / k;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string number_to_roman(std::int32_t ordinal, std::span<RomanNumeral const> numerals)
{
    if (ordinal < 1 || ordinal > 3999) {
        return std::to_string(ordinal);
    }
    std::string text;
    for (auto const& numeral : numerals) {
        // Repeats while the value still fits: 1994 takes M (994 left), CM (94), XC (4) and IV (0).
        while (ordinal >= numeral.value) {
            text += numeral.text;
            ordinal -= numeral.value;
        }
    }
    return text;
}

std::string number_to_decimal_leading_zero(std::int32_t ordinal)
{
    auto text = std::to_string(ordinal);
    // A minus sign counts as a character, so only 0 to 9 are padded.
    return text.size() == 1 ? "0" + text : text;
}

}
