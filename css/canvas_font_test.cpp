#include <gtest/gtest.h>

#include "css/canvas_font.h"

namespace css {
namespace {

TEST(CssCanvasFont, ShorthandReadsKeywordsSizeAndFamily)
{
    struct Case {
        std::string_view text;
        CanvasFont font;
    };
    Case const cases[] = {
        { "", { "sans-serif", 10, 400, false } },
        { "bold 16px Arial", { "Arial", 16, 700, false } },
        { "italic 600 12px/1.5 'Open Sans', serif", { "'Open Sans', serif", 12, 600, true } },
        { "12pt serif", { "serif", 12 * 1.3333334f, 400, false } },
        { "2em x", { "x", 32, 400, false } },
        { "1.5rem x", { "x", 24, 400, false } },
        { "50% x", { "x", 8, 400, false } },
        { "12px", { "sans-serif", 12, 400, false } },
        { "5000px serif", { "serif", 10, 400, false } },
        { "0px serif", { "serif", 10, 400, false } },
        { "nanpx serif", { "nanpx serif", 10, 400, false } },
        { "1e400px serif", { "serif", 10, 400, false } },
        { "Arial 12px", { "Arial 12px", 10, 400, false } },
        { "BOLD ITALIC 10PX MONO", { "MONO", 10, 700, true } },
        { "normal normal 14px a b", { "a b", 14, 400, false } },
        { "small-caps 14px x", { "x", 14, 400, false } },
        { "1000 14px x", { "14px x", 1000, 400, false } },
        { ".5em x", { "x", 8, 400, false } },
        { "lighter oblique 9px \"A  B\"\tC", { "\"A  B\" C", 9, 300, true } },
        { "bolder 'unclosed  family", { "'unclosed  family", 10, 700, false } },
        { "12px/2 ", { "sans-serif", 12, 400, false } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_parse_canvas_font(c.text), c.font) << c.text;
    }
}

}
}
