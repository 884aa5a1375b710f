/*
 * Holds the colour parser and the colour rewriter to tables of exact results, then runs both over
 * texts of a million bytes or more. Parsing gives 8-bit channels while rewriting gives text with
 * fractional numbers, so one colour can look different in the two tables.
 */
#include <gtest/gtest.h>

#include "css/color.h"

namespace css {
namespace {

TEST(CssColor, ParsesEveryAcceptedForm)
{
    struct Case {
        std::string_view text;
        std::optional<CssRgba> color;
    };
    // Fractions are scaled by 255 and rounded: 50% gives 127.5, hence 128, and an alpha of 0.25
    // gives 63.75, hence 64. Short hexadecimal digits are doubled, so the 8 in "#f008" is 0x88, or
    // 136. A skipped token leaves no gap: in "rgb(255, x, 0, 0)" the zeros become green and blue,
    // and without "0.5turn" the hsl() has two numbers, too few for a colour.
    Case const cases[] = {
        { "#F00", CssRgba { 255, 0, 0, 255 } },
        { "#ff000080", CssRgba { 255, 0, 0, 128 } },
        { "#f008", CssRgba { 255, 0, 0, 136 } },
        { "#ff00", CssRgba { 255, 255, 0, 0 } },
        { "#ff000", std::nullopt },
        { "#", std::nullopt },
        { "#gg0000", std::nullopt },
        { "rgb(100%, 50%, 0%)", CssRgba { 255, 128, 0, 255 } },
        { "rgba(0,0,0,0.5)", CssRgba { 0, 0, 0, 128 } },
        { "rgb(300, -5, 0)", CssRgba { 255, 0, 0, 255 } },
        { "rgb(1, 2)", std::nullopt },
        { "RGBA( 1 2 3 / 40% )", CssRgba { 1, 2, 3, 102 } },
        { "rgb(255, x, 0, 0)", CssRgba { 255, 0, 0, 255 } },
        { "rgb(1, 2, 3, 0.5, 9)", CssRgba { 1, 2, 3, 128 } },
        { "hsl(120, 100%, 50%)", CssRgba { 0, 255, 0, 255 } },
        { "hsl(-240deg, 100%, 50%)", CssRgba { 0, 255, 0, 255 } },
        { "hsla(0, 100%, 50%, 0.25)", CssRgba { 255, 0, 0, 64 } },
        { "hsl(0.5turn, 50%, 50%)", std::nullopt },
        { "hsl(0, 0, 0.5)", CssRgba { 128, 128, 128, 255 } },
        { "rgb (1, 2, 3)", std::nullopt },
        { "rgb(1, 2, 3", std::nullopt },
        { "lab(50 0 0)", std::nullopt },
        { "CurrentColor", CssRgba { 0, 0, 0, 255 } },
        { "transparent", CssRgba { 0, 0, 0, 0 } },
        { "RebeccaPurple", CssRgba { 102, 51, 153, 255 } },
        { " grey ", CssRgba { 128, 128, 128, 255 } },
        { "gray", CssRgba { 128, 128, 128, 255 } },
        { "yellowgreen", CssRgba { 154, 205, 50, 255 } },
        { "aliceblue", CssRgba { 240, 248, 255, 255 } },
        { "", std::nullopt },
        { "rgb(nan, 1e400, 5)", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_parse_color(c.text), c.color) << c.text;
    }
    // Four distinct bytes show the order: red 1 lands in the lowest byte and alpha 4 in the
    // highest.
    EXPECT_EQ((CssRgba { 1, 2, 3, 4 }).packed(), 0x04030201u);
}

TEST(CssColor, ComponentsRewriteColoursOutsideOpaqueText)
{
    struct Case {
        std::string_view text;
        std::string_view rewritten;
    };
    // Channels are neither clamped nor rounded to bytes here: 300 stays 300 and 10% is 25.5, while
    // the alpha of "#00000080" is 128 / 255, written 0.502. A colour name counts only as a
    // complete word, so "darkred-x" and "1red" stay as they are.
    Case const cases[] = {
        { "red 10px", "rgba(255, 0, 0, 1) 10px" },
        { "#00000080", "rgba(0, 0, 0, 0.502)" },
        { "rgba(10%, 0, 0, 50%)", "rgba(25.5, 0, 0, 0.5)" },
        { "rgb(300, 0, 0)", "rgba(300, 0, 0, 1)" },
        { "hsl(0, 0%, 0%)", "hsl(0, 0%, 0%)" },
        { "currentcolor", "currentcolor" },
        { "darkred-x", "darkred-x" },
        { "transparent", "rgba(0, 0, 0, 0)" },
        { "linear-gradient(red, blue)", "linear-gradient(rgba(255, 0, 0, 1), rgba(0, 0, 255, 1))" },
        { "0 0 4px#fff", "0 0 4pxrgba(255, 255, 255, 1)" },
        { "#xyz", "#xyz" },
        { "rgb(1, 2", "rgb(1, 2" },
        { "rgb(1)", "rgb(1)" },
        { "1red", "1red" },
        // Strings, comments and url() bodies hold no colours.
        { "'red' red", "'red' rgba(255, 0, 0, 1)" },
        { "/* red */ blue", "/* red */ rgba(0, 0, 255, 1)" },
        { "url(red.png) red", "url(red.png) rgba(255, 0, 0, 1)" },
        { "url(#fff)", "url(#fff)" },
        { "\"#fff", "\"#fff" },
        { "\\#fff", "\\#fff" },
        { "", "" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_color_components(c.text), c.rewritten) << c.text;
    }
}

// Million-long chains of colour functions, closed and unclosed, and of hexadecimal colours.
TEST(CssColor, ComponentsOnMillionLongChains)
{
    constexpr size_t n = 1'000'000;
    std::string unclosed;
    std::string closed;
    std::string short_args;
    for (size_t i = 0; i < n; ++i) {
        unclosed += "rgb(";
        short_args += "rgb(1)";
    }
    // One "rgb(1,2,3)" is ten bytes, so a tenth of the repeats still makes a million.
    for (size_t i = 0; i < n / 10; ++i) {
        closed += "rgb(1,2,3)";
    }
    EXPECT_EQ(css_color_components(unclosed), unclosed);
    EXPECT_EQ(css_color_components(short_args), short_args);
    std::string expected;
    for (size_t i = 0; i < n / 10; ++i) {
        expected += "rgba(1, 2, 3, 1)";
    }
    EXPECT_EQ(css_color_components(closed), expected);
    // A million digits match none of the accepted lengths, and no shorter prefix may be taken for
    // a colour instead.
    std::string const hex = "#" + std::string(n, 'f');
    EXPECT_EQ(css_color_components(hex), hex);
    EXPECT_EQ(css_parse_color(hex), std::nullopt);
    EXPECT_EQ(css_parse_color("rgb(" + std::string(n, '(') + ")"), std::nullopt);
}

}
}
