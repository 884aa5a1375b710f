/*
 * Checks the transform matrices by their effect on points, and the order of multiply by exact
 * comparison. The small builders make lengths and transform functions for a table of cases; each
 * case is put into a ComputedStyle, turned into a matrix and applied to one point. The expected
 * coordinates can be worked out by hand.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/transform_matrix.h"

namespace brindle::element {
namespace {

using css_length::CssLength;

CssLength px(float value)
{
    CssLength length;
    CssLength::set_value(length, value, css_length::unit_px);
    return length;
}

CssLength percent(float value)
{
    CssLength length;
    CssLength::set_value(length, value, css_length::unit_percentage);
    return length;
}

// Wraps the number in a one-node calc() tree, so that resolving it takes the calc() path with its
// clamp. The same number from px() is used as stored, and the table checks both.
CssLength calc_px(float value)
{
    css_length::CalcExpr node;
    node.value = value;
    node.unit = css_length::unit_px;
    CssLength length;
    CssLength::set_calc(length, std::make_shared<css_length::CalcExpr const>(node));
    return length;
}

TransformFunction function(
    std::uint8_t kind, std::array<float, 6> params = {}, CssLength tx = px(0), CssLength ty = px(0))
{
    TransformFunction entry;
    entry.kind = kind;
    entry.params = params;
    entry.tx = tx;
    entry.ty = ty;
    return entry;
}

TEST(ElementTransform, maps_points_by_the_functions_about_the_origin)
{
    float const quarter = std::numbers::pi_v<float> / 2;
    // The cosine of sixty degrees is one half, so the flattened rotations should turn a coordinate
    // of 10 into 5 or 8 into 4.
    float const sixty = std::numbers::pi_v<float> / 3;
    struct Case {
        char const* name;
        std::vector<TransformFunction> functions;
        CssLength origin_x;
        CssLength origin_y;
        ReferenceBox box;
        float x;
        float y;
        float mapped_x;
        float mapped_y;
    };
    // In the first two cases 50% of a 20 by 40 box puts the origin at (10, 20). The point (11, 20)
    // lies (1, 0) from it, a quarter turn makes that (0, 1), and the result is (10, 21).
    Case const cases[] = {
        { "a quarter turn keeps its origin", { function(transform_rotate, { quarter }) }, percent(50), percent(50),
            { 0, 0, 20, 40 }, 10, 20, 10, 20 },
        { "and turns the point beside it", { function(transform_rotate, { quarter }) }, percent(50), percent(50),
            { 0, 0, 20, 40 }, 11, 20, 10, 21 },
        { "the origin is relative to the box", { function(transform_rotate, { quarter }) }, px(0), px(0),
            { 10, 20, 5, 5 }, 11, 20, 10, 21 },
        { "percentages translate by the box", { function(transform_translate, {}, percent(50), percent(25)) }, px(0),
            px(0), { 0, 0, 200, 80 }, 0, 0, 100, 20 },
        { "a calc() translation is clamped", { function(transform_translate, {}, calc_px(1e9f), px(0)) }, px(0), px(0),
            { 0, 0, 10, 10 }, 0, 0, 33554432, 0 },
        { "a px translation is not", { function(transform_translate, {}, px(1e9f), px(0)) }, px(0), px(0),
            { 0, 0, 10, 10 }, 0, 0, 1e9f, 0 },
        { "rotateX halves the height", { function(transform_rotate_x, { sixty }) }, px(0), px(0), { 0, 0, 10, 10 }, 8,
            10, 8, 5 },
        { "rotateY halves the width", { function(transform_rotate_y, { sixty }) }, px(0), px(0), { 0, 0, 10, 10 }, 8,
            10, 4, 10 },
        { "the last function applies first",
            { function(transform_translate, {}, px(10), px(0)), function(transform_scale, { 2, 3 }) }, px(0), px(0),
            { 0, 0, 10, 10 }, 1, 1, 12, 3 },
        { "a matrix", { function(transform_matrix, { 1, 2, 3, 4, 5, 6 }) }, px(0), px(0), { 0, 0, 1, 1 }, 1, 1, 9, 12 },
        { "a skew", { function(transform_skew, { std::numbers::pi_v<float> / 4, 0 }) }, px(0), px(0), { 0, 0, 1, 1 }, 0,
            2, 2, 2 },
        { "an empty list is the identity whatever the origin", {}, px(300), px(-7), { 4, 4, 8, 8 }, 3, 5, 3, 5 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedStyle style;
        style.transform = c.functions;
        style.transform_origin_x = c.origin_x;
        style.transform_origin_y = c.origin_y;
        auto const [x, y] = element_transform_matrix(style, c.box).apply(c.x, c.y);
        // The relative part of the tolerance is for the huge translations, as floats near 1e9 are
        // 64 apart; the absolute part is for expected values of 0.
        EXPECT_NEAR(x, c.mapped_x, std::fabs(c.mapped_x) * 1e-6f + 1e-4f);
        EXPECT_NEAR(y, c.mapped_y, std::fabs(c.mapped_y) * 1e-6f + 1e-4f);
    }
}

TEST(ElementTransform, multiply_applies_the_right_matrix_first)
{
    Transform2D const scale { 2, 0, 0, 3, 0, 0 };
    Transform2D const move = Transform2D::translation(5, 7);
    EXPECT_EQ(Transform2D::multiply(move, scale), (Transform2D { 2, 0, 0, 3, 5, 7 }));
    // Here the move happens first and is scaled too: 5 * 2 = 10 and 7 * 3 = 21. In the other order
    // the offset stays (5, 7).
    EXPECT_EQ(Transform2D::multiply(scale, move), (Transform2D { 2, 0, 0, 3, 10, 21 }));
    EXPECT_EQ(Transform2D::multiply(Transform2D {}, scale), scale);
}

}
}
