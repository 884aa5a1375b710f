/*
 * Checks the text helpers with rows of input and expected result, chosen largely at the edges:
 * empty texts, overflow, unclosed quotes and parentheses, and names one byte past their limit.
 * Parsed numbers are compared for exact equality, so "4.5E-1" must read as the same double as the
 * literal 0.45. An empty optional in a row means that the text is refused.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "css/value_text.h"

namespace css {
namespace {

TEST(CssValueText, TrimKeepsVerticalTabs)
{
    // The vertical tab is not white space here, so it stops the trimming at both ends and shields
    // the spaces inside.
    EXPECT_EQ(css_trim("\v a \v"), "\v a \v");
    EXPECT_EQ(css_trim(" \t\r\n\f"), "");
    EXPECT_EQ(css_trim("  a b\n"), "a b");
}

TEST(CssValueText, StrictNumbers)
{
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    // 1e308 is still a finite double, while 1e309 overflows. "1." reads because a point may end a
    // number, but "." alone has no digit.
    Case const cases[] = {
        { " 1.5 ", 1.5 },
        { "+2", 2 },
        { "1e308", 1e308 },
        { "1e309", std::nullopt },
        { "0x10", 16 },
        { "NaN", std::nullopt },
        { "Infinity", std::nullopt },
        { "1.", 1 },
        { ".", std::nullopt },
        { "5px", std::nullopt },
        { "1 2", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_parse_number(c.text), c.value) << c.text;
    }
}

TEST(CssValueText, SplitList)
{
    using Parts = std::vector<std::string>;
    EXPECT_EQ(css_split_list("a,,b", ','), (Parts { "a", "", "b" }));
    EXPECT_EQ(css_split_list("a,", ','), (Parts { "a" }));
    EXPECT_EQ(css_split_list("", ','), Parts {});
    EXPECT_EQ(css_split_list("f(a,b),c", ','), (Parts { "f(a,b)", "c" }));
    EXPECT_EQ(css_split_list("'a,b',c", ','), (Parts { "'a,b'", "c" }));
    EXPECT_EQ(css_split_list("a\\,b", ','), (Parts { "a\\,b" }));
    EXPECT_EQ(css_split_list("a),b", ','), (Parts { "a)", "b" }));
    // The quote does not close, so both commas count as quoted and one part comes out.
    EXPECT_EQ(css_split_list("'a,b,c", ','), (Parts { "'a,b,c" }));
}

TEST(CssValueText, NumbersToText)
{
    struct Case {
        double value;
        int32_t precision;
        std::string_view text;
    };
    // 0.125 is exact in binary, a true tie that goes to the even digit, "0.12"; 0.00005 is stored
    // slightly above its written value and rounds up to "0.0001". 0.1 + 0.2 is a little over 0.3
    // and loses the excess at 6 digits.
    Case const cases[] = {
        { 12, 6, "12" },
        { -3, 6, "-3" },
        { 1.5, 6, "1.5" },
        { 0.1 + 0.2, 6, "0.3" },
        { 1e9, 6, "1000000000" },
        { -0.0000001, 6, "0" },
        { 0.125, 2, "0.12" },
        { 999999999, 6, "999999999" },
        { 1e9 + 0.5, 6, "1000000000.5" },
        { 0.00001, 4, "0" },
        { -0.00001, 4, "0" },
        { -0.0, 6, "0" },
        { NAN, 6, "0" },
        { -INFINITY, 6, "0" },
        { 1e60, 6, "999999999999999949387135297074018866963645011013410073083904" },
        // Past 62 integer digits the 63-byte cut would reach into the integer part; every
        // integer digit is kept instead.
        { 1e63, 6, "1000000000000000057857959942726969827393378689175040438172647424" },
        { -1e64, 4, "-10000000000000000213204190094543968723012578712679649467743338496" },
        { 12.5, 4, "12.5" },
        { 0.00005, 4, "0.0001" },
        { 1.0 / 3, 4, "0.3333" },
        { 1.0 / 3, 6, "0.333333" },
        { 127.5, 4, "127.5" },
        { -2.5e9, 2, "-2500000000" },
        { 1e21, 0, "1000000000000000000000" },
        { 2.99999, 4, "3" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_number_to_text(c.value, c.precision), c.text) << c.value;
    }
}

TEST(CssValueText, WordsAndDimensions)
{
    using Words = std::vector<std::string>;
    EXPECT_EQ(css_value_words("1px, 2px 3px"), (Words { "1px", "2px", "3px" }));
    EXPECT_EQ(css_value_words("rotate(10deg) scale(1, 2)"), (Words { "rotate(10deg)", "scale(1, 2)" }));
    EXPECT_EQ(css_value_words(" \t\n "), Words {});
    // An unclosed "(" keeps the rest as one word; in the next row a stray ")" leaves the depth at
    // 0, so the space still splits.
    EXPECT_EQ(css_value_words("a(b c"), (Words { "a(b c" }));
    EXPECT_EQ(css_value_words("a) b"), (Words { "a)", "b" }));
    struct Case {
        std::string_view text;
        std::optional<double> value;
        std::string_view unit;
    };
    // " +4.5E-1Q " is read through sign, digits and exponent up to the "1", and the "Q" left over
    // becomes the unit "q". "nan" starts with no digit, so its number part is empty and it is
    // refused, as "px" is.
    Case const cases[] = {
        { "12PX", 12, "px" },
        { "2em", 2, "em" },
        { "1e3px", 1000, "px" },
        { "-.5%", -0.5, "%" },
        { "0", 0, "" },
        { " +4.5E-1Q ", 0.45, "q" },
        { "1e+", std::nullopt, "" },
        { "1.2.3px", std::nullopt, "" },
        { "px", std::nullopt, "" },
        { "", std::nullopt, "" },
        { "1e400px", std::nullopt, "" },
        { "nan", std::nullopt, "" },
    };
    for (auto const& c : cases) {
        auto const got = css_split_dimension(c.text);
        // This has to be an ASSERT: after a mismatch, the block below could dereference an empty
        // `c.value`.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->value, *c.value) << c.text;
            EXPECT_EQ(got->unit, c.unit) << c.text;
        }
    }
}

TEST(CssValueText, NameRules)
{
    EXPECT_TRUE(is_valid_tag_name("div"));
    EXPECT_TRUE(is_valid_tag_name("my-el2"));
    EXPECT_FALSE(is_valid_tag_name("1a"));
    EXPECT_FALSE(is_valid_tag_name("a_b"));
    EXPECT_FALSE(is_valid_tag_name(""));
    EXPECT_TRUE(is_valid_tag_name(std::string(64, 'a')));
    EXPECT_FALSE(is_valid_tag_name(std::string(65, 'a')));
    EXPECT_TRUE(is_valid_node_name("xlink:href"));
    EXPECT_TRUE(is_valid_node_name("_x.y-z"));
    EXPECT_FALSE(is_valid_node_name("-x"));
    EXPECT_FALSE(is_valid_node_name(std::string(65, 'a')));
    EXPECT_TRUE(is_valid_property_name("--x"));
    EXPECT_TRUE(is_valid_property_name("-x-y"));
    EXPECT_TRUE(is_valid_property_name("color"));
    // The lone "-" is taken as the prefix, which leaves nothing for the name.
    EXPECT_FALSE(is_valid_property_name("-"));
    EXPECT_FALSE(is_valid_property_name("--"));
    EXPECT_FALSE(is_valid_property_name("a b"));
    // Property names may run to 128 bytes, twice the limit of element and attribute names.
    EXPECT_TRUE(is_valid_property_name(std::string(128, 'a')));
    EXPECT_FALSE(is_valid_property_name(std::string(129, 'a')));
}

}
}
