#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "css/value_text.h"

namespace css {
namespace {

TEST(CssValueText, TrimKeepsVerticalTabs)
{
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

TEST(CssValueText, NumbersToText)
{
    struct Case {
        double value;
        uint16_t decimals;
        std::string_view text;
    };
    double const inf = std::numeric_limits<double>::infinity();
    Case const cases[] = {
        { 12.5, 4, "12.5" },
        { -3, 4, "-3" },
        { -0.0, 4, "0" },
        { -0.00001, 4, "0" },
        { 0.00005, 4, "0.0001" },
        { 1.0 / 3, 4, "0.3333" },
        { 1.0 / 3, 6, "0.333333" },
        { 127.5, 4, "127.5" },
        { 999999999, 4, "999999999" },
        { 1e9, 4, "1000000000" },
        { -2.5e9, 2, "-2500000000" },
        { 1e21, 0, "1000000000000000000000" },
        { 2.99999, 4, "3" },
        { inf, 4, "0" },
        { -inf, 4, "0" },
        { std::nan(""), 4, "0" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_number_to_text(c.value, c.decimals), c.text) << c.value;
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
    EXPECT_EQ(css_split_list("'a,b,c", ','), (Parts { "'a,b,c" }));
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
    EXPECT_FALSE(is_valid_property_name("-"));
    EXPECT_FALSE(is_valid_property_name("--"));
    EXPECT_FALSE(is_valid_property_name("a b"));
    EXPECT_TRUE(is_valid_property_name(std::string(128, 'a')));
    EXPECT_FALSE(is_valid_property_name(std::string(129, 'a')));
}

}
}
