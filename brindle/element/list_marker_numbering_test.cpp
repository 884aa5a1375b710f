/*
 * Checks the three converters against fixed expected texts, mostly at the edges where the text
 * gains a letter or falls back to decimal. The table-driven tests trace the ordinal, so a failure
 * inside a loop names the case that caused it.
 */
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/element/list_marker_numbering.h"

namespace brindle::element {
namespace {

TEST(ListMarkerNumbering, numbers_alphabetically_in_bijective_base)
{
    struct Case {
        std::span<std::string_view const> letters;
        std::int32_t ordinal;
        std::string_view expected;
    };
    auto const latin = lower_latin_letters();
    auto const upper = upper_latin_letters();
    auto const greek = lower_greek_letters();
    // With 26 letters, 702 is 26 * 26 + 26, the last text of two letters, and 703 the first of
    // three. 2147483647 is the largest ordinal; the smallest is written as a subtraction because
    // 2147483648 does not fit a 32-bit int.
    Case const cases[] = {
        { latin, 1, "a" },
        { latin, 26, "z" },
        { latin, 27, "aa" },
        { latin, 52, "az" },
        { latin, 53, "ba" },
        { latin, 702, "zz" },
        { latin, 703, "aaa" },
        { latin, 2147483647, "fxshrxw" },
        { upper, 28, "AB" },
        { greek, 1, "α" },
        { greek, 24, "ω" },
        { greek, 25, "αα" },
        { greek, 48, "αω" },
        { latin, 0, "0" },
        { latin, -1, "-1" },
        { greek, 0, "0" },
        { upper, -2147483647 - 1, "-2147483648" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(number_to_alphabetic(c.ordinal, c.letters), c.expected);
    }
    // The wrap from "ω" at 24 to "αα" at 25 rests on this count.
    EXPECT_EQ(lower_greek_letters().size(), 24u);
}

TEST(ListMarkerNumbering, an_alphabet_of_one_letter_ends)
{
    // With one letter the remainder is always 0 and n falls by one a turn, so 4 runs through 3, 2
    // and 1 to 0 and yields four letters.
    constexpr std::string_view one[] = { "x" };
    EXPECT_EQ(number_to_alphabetic(1, one), "x");
    EXPECT_EQ(number_to_alphabetic(4, one), "xxxx");
}

TEST(ListMarkerNumbering, writes_roman_numerals_within_range_and_decimals_outside)
{
    struct Case {
        std::int32_t ordinal;
        std::string_view upper;
        std::string_view lower;
    };
    // 3999 and 4000 sit on either side of the upper limit, while 0 and -3 lie below the lower one.
    Case const cases[] = {
        { 1, "I", "i" },
        { 4, "IV", "iv" },
        { 9, "IX", "ix" },
        { 14, "XIV", "xiv" },
        { 40, "XL", "xl" },
        { 1994, "MCMXCIV", "mcmxciv" },
        { 3999, "MMMCMXCIX", "mmmcmxcix" },
        { 4000, "4000", "4000" },
        { 0, "0", "0" },
        { -3, "-3", "-3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(number_to_roman(c.ordinal, upper_roman_numerals()), c.upper);
        EXPECT_EQ(number_to_roman(c.ordinal, lower_roman_numerals()), c.lower);
    }
}

TEST(ListMarkerNumbering, pads_single_characters_with_a_leading_zero)
{
    EXPECT_EQ(number_to_decimal_leading_zero(7), "07");
    EXPECT_EQ(number_to_decimal_leading_zero(0), "00");
    EXPECT_EQ(number_to_decimal_leading_zero(10), "10");
    // Already two characters long with its sign, so no zero is added.
    EXPECT_EQ(number_to_decimal_leading_zero(-7), "-7");
}

}
}
