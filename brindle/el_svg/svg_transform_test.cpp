/*
 * Checks the transform list reader, the view box reader and the choice between CSS transform and
 * attribute. The first test calls the parser on plain strings, while the other two build small
 * documents through the test engine and look the element up by id. Expected values are worked out
 * by hand from where a point should land or what the six matrix values should be.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/el_svg/svg_transform.h"

namespace brindle::el_svg {
namespace {

// Pins the fault handling as well as the arithmetic: functions with missing arguments or unknown
// names count as the identity, and an unclosed bracket keeps the product read so far.
TEST(SvgTransformList, multiplies_the_functions_read)
{
    float const t45 = std::tan(45 * 3.1415927f / 180);
    struct Case {
        std::optional<std::string_view> text;
        Transform2D expected;
    };
    // In "translate(10,20) scale(2)" the offsets stay 10 and 20 because the scale is the inner
    // function. In the other order they would be doubled.
    Case const cases[] = {
        { std::nullopt, {} },
        { "", {} },
        { "translate(10)", { 1, 0, 0, 1, 10, 0 } },
        { "translate(10,20) scale(2)", { 2, 0, 0, 2, 10, 20 } },
        { "scale(2)", { 2, 0, 0, 2, 0, 0 } },
        { "scale(2 3 4)", { 2, 0, 0, 3, 0, 0 } },
        { "scale() rotate()", {} },
        { "matrix(1 0 0 1 5)", {} },
        { "matrix(1,2,3,4,5,6)", { 1, 2, 3, 4, 5, 6 } },
        { "skewX(45)", { 1, 0, t45, 1, 0, 0 } },
        { "SKEWY(45)", { 1, t45, 0, 1, 0, 0 } },
        { "translate(5,5) scale(2", { 1, 0, 0, 1, 5, 5 } },
        { "translate3d(1,2,3)", { 1, 0, 0, 1, 1, 2 } },
        { "bogus(1 2) translate(1 2)", { 1, 0, 0, 1, 1, 2 } },
        { "translate(1 2)\0scale(9)", { 1, 0, 0, 1, 1, 2 } },
        { "scale(0)", { 0, 0, 0, 0, 0, 0 } },
        { "scale(1e-30)", { 1e-30f, 0, 0, 1e-30f, 0, 0 } },
    };
    for (Case const& c : cases) {
        // Names the failing input in the output, as all cases share the same assertions.
        SCOPED_TRACE(std::string(c.text.value_or("(none)")));
        Transform2D const m = parse_svg_transform_list(c.text);
        EXPECT_FLOAT_EQ(m.a, c.expected.a);
        EXPECT_FLOAT_EQ(m.b, c.expected.b);
        EXPECT_FLOAT_EQ(m.c, c.expected.c);
        EXPECT_FLOAT_EQ(m.d, c.expected.d);
        EXPECT_FLOAT_EQ(m.e, c.expected.e);
        EXPECT_FLOAT_EQ(m.f, c.expected.f);
    }
    // The scale applies first; rotation about a centre needs exactly three arguments.
    EXPECT_EQ(parse_svg_transform_list("translate(10,20) scale(2)").apply(1, 1), (std::pair<float, float> { 12, 22 }));
    // The centre is (5, 5): relative to it the point is (0, -5), which a quarter turn makes (5,
    // 0), hence (10, 5).
    auto [x, y] = parse_svg_transform_list("rotate(90 5 5)").apply(5, 0);
    EXPECT_NEAR(x, 10, 1e-4);
    EXPECT_NEAR(y, 5, 1e-4);
    // With two arguments the 5 is not a centre, so the turn is about (0, 0) and (5, 0) goes to (0,
    // 5).
    auto [ox, oy] = parse_svg_transform_list("rotate(90 5)").apply(5, 0);
    EXPECT_NEAR(ox, 0, 1e-4);
    EXPECT_NEAR(oy, 5, 1e-4);
    // A million functions read in one pass.
    std::string many;
    for (int i = 0; i < 1000000; ++i) {
        many += "translate(1)";
    }
    // Exact equality is sound here: a float holds every whole number up to 16777216, so no step of
    // the sum rounds.
    EXPECT_EQ(parse_svg_transform_list(many).e, 1000000);
}

using document::testing::Engine;

TEST(SvgViewBox, needs_four_numbers_and_a_positive_size)
{
    struct Case {
        std::string_view attribute;
        std::optional<std::array<float, 4>> expected;
    };
    Case const cases[] = {
        { "0 0 100 50", std::array<float, 4> { 0, 0, 100, 50 } },
        { "-5,-5,10,10", std::array<float, 4> { -5, -5, 10, 10 } },
        { "0 0 100 0", std::nullopt },
        { "0 0 100", std::nullopt },
        { "0,0,100,50,1", std::nullopt },
        { "0 0 -1 5", std::nullopt },
        { "", std::nullopt },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.attribute));
        // The attribute is written viewBox while svg_view_box asks for "viewbox", so the lookup
        // also depends on the name's case being folded on the way.
        auto document = engine.build("<svg id=s viewBox='" + std::string(c.attribute) + "'></svg>");
        auto box = svg_view_box(*document, engine.by_id(*document, "s"));
        // Has to be an ASSERT: it leaves the test on a mismatch, so the dereference of the
        // expected value below is reached only when both hold one.
        ASSERT_EQ(box.has_value(), c.expected.has_value());
        if (box) {
            EXPECT_EQ((std::array<float, 4> { box->x, box->y, box->width, box->height }), *c.expected);
        }
    }
}

TEST(SvgElementTransform, takes_the_css_transform_before_the_attribute)
{
    // Each case gives the expected image of (10, 0). For the centre origin (15, 15) the point is
    // (-5, -15) relative to it, turns into (15, -5) and lands at (30, 10). For the percentage case
    // 10% and 50% of 100 add 10 and 50.
    struct Case {
        std::string_view html;
        float x;
        float y;
    };
    // Where (10, 0) goes, with a view box of 0 0 100 100 and a rect of 10 x 10 at (10, 10).
    Case const cases[] = {
        { "<svg><rect id=s transform='translate(5 6)'></svg>", 15, 6 },
        // The CSS transform wins; without an origin it turns about the user-space origin.
        { "<svg><rect id=s transform='translate(5 6)' style='transform: rotate(90deg)'></svg>", 0, 10 },
        // fill-box without an origin: about the rect's top-left corner (10, 10).
        { "<svg><rect id=s x=10 y=10 width=10 height=10 style='transform: rotate(90deg); transform-box: fill-box'>"
          "</svg>",
            20, 10 },
        // fill-box with 50% 50%: about the rect's centre (15, 15).
        { "<svg><rect id=s x=10 y=10 width=10 height=10 style='transform: rotate(90deg); transform-box: fill-box;"
          " transform-origin: 50% 50%'></svg>",
            30, 10 },
        // Percentages of a translation are of the view box.
        { "<svg><rect id=s style='transform: translate(10%, 50%)'></svg>", 20, 50 },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.html));
        auto document = engine.build(c.html);
        ElementId const id = engine.by_id(*document, "s");
        // The four corners of the 10 by 10 rect, written out by hand so the test does not depend
        // on the shape builder.
        std::vector<float> const geometry { 10, 10, 20, 10, 20, 20, 10, 20 };
        // Passes the points only when asked for, the same protocol the walker follows.
        Transform2D const m = svg_element_transform(*document, id, { 0, 0, 100, 100 },
            svg_transform_uses_geometry(*document, id) ? geometry : std::vector<float> {});
        auto [x, y] = m.apply(10, 0);
        EXPECT_NEAR(x, c.x, 1e-3);
        EXPECT_NEAR(y, c.y, 1e-3);
    }
}

}
}
