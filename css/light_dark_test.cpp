/*
 * Pins down how light-dark() calls are replaced and where scanning stops. The first two tests run
 * css_scan_value in light and dark mode and on oversized input. The last one checks the positions
 * css_skip_opaque returns for constructs whose contents must stay untouched.
 */
#include <gtest/gtest.h>

#include "css/light_dark.h"

namespace css {
namespace {

TEST(CssLightDark, ResolvesOutsideOpaqueConstructs)
{
    struct Case {
        std::string_view text;
        std::string_view light;
        std::string_view dark;
    };
    // A call with one or three arguments yields its first argument in both modes. An unclosed call
    // still resolves, and the comma in f(1, 2) or the parenthesis in ')' neither splits nor ends
    // the outer call.
    Case const cases[] = {
        { "color: LIGHT-DARK(#fff, #000)", "color: #fff", "color: #000" },
        { "1px solid light-dark(red, blue)", "1px solid red", "1px solid blue" },
        { "'light-dark(a, b)'", "'light-dark(a, b)'", "'light-dark(a, b)'" },
        { "/* light-dark(a, b) */", "/* light-dark(a, b) */", "/* light-dark(a, b) */" },
        { "url(light-dark(a,b))", "url(light-dark(a,b))", "url(light-dark(a,b))" },
        { "url(\"x\") light-dark(a, b)", "url(\"x\") a", "url(\"x\") b" },
        { "xlight-dark(a, b)", "xlight-dark(a, b)", "xlight-dark(a, b)" },
        { "my-light-dark(a, b)", "my-light-dark(a, b)", "my-light-dark(a, b)" },
        { "light-dark(a)", "a", "a" },
        { "light-dark(a, b, c)", "a", "a" },
        { "light-dark()", "", "" },
        { "light-dark(f(1, 2), b)", "f(1, 2)", "b" },
        { "light-dark(light-dark(a, b), c)", "a", "c" },
        { "light-dark(red, blue", "red", "blue" },
        { "light-dark(')', x)", "')'", "x" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_scan_value(c.text, false, 0), c.light) << c.text;
        EXPECT_EQ(css_scan_value(c.text, true, 0), c.dark) << c.text;
    }
}

TEST(CssLightDark, CountAndDepthBounds)
{
    std::string many;
    for (int i = 0; i < 4097; ++i) {
        many += "light-dark(a,b) ";
    }
    std::string const resolved = css_scan_value(many, false, 0);
    std::string expected;
    for (int i = 0; i < 4096; ++i) {
        expected += "a ";
    }
    // Call 4097 is one past the per-level limit, so it stays verbatim instead of being dropped.
    expected += "light-dark(a,b) ";
    EXPECT_EQ(resolved, expected);

    // 10^6 nested calls: the depth cap empties the innermost, and the walk stays bounded.
    std::string nest;
    for (int i = 0; i < 1000000; ++i) {
        nest += "light-dark(";
    }
    nest += "x";
    EXPECT_EQ(css_scan_value(nest, false, 0), "");
    EXPECT_EQ(css_scan_value("light-dark(a, b)", false, 32), "");
    // Depth alone empties nothing: text without a call survives past the limit.
    EXPECT_EQ(css_scan_value("plain", false, 99), "plain");
}

TEST(CssLightDark, SkipOpaque)
{
    EXPECT_EQ(css_skip_opaque("a/b", 1), 1u);
    EXPECT_EQ(css_skip_opaque("'abc", 0), 4u);
    EXPECT_EQ(css_skip_opaque("a\\", 1), 2u);
    // A raw newline ends the string, and the result 2 is the newline's own index.
    EXPECT_EQ(css_skip_opaque("'a\nb'", 0), 2u);
    EXPECT_EQ(css_skip_opaque("/* x */y", 0), 7u);
    EXPECT_EQ(css_skip_opaque("url( a)b", 0), 7u);
    // A quoted url() is not opaque as a whole, so the position does not move.
    EXPECT_EQ(css_skip_opaque("url( 'a')", 0), 0u);
    EXPECT_EQ(css_skip_opaque("xurl(a)", 1), 1u);
}

}
}
