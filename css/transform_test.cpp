/*
 * Runs the transform parsers over tables of texts and compares each result with a matrix or point
 * written by hand. An empty optional in a row means that the text must be refused. Matrix results
 * go through one helper, which looks at `ok` before any other field; origins are compared in
 * place. Where a box is passed it is 100 by 40, so a percentage shows which side it was taken
 * from: 50% is 50 across but 20 down.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "css/transform.h"

namespace css {
namespace {

struct Matrix {
    // Column by column, as in CssAffine: { 2, 0, 0, 3, 1, 2 } sends (x, y) to (2x + 1, 3y + 2).
    float a, b, c, d, e, f;
};

constexpr Matrix identity { 1, 0, 0, 1, 0, 0 };

void expect_matrix(CssAffine const& got, std::optional<Matrix> expected, std::string_view text)
{
    // A failed ASSERT returns from this helper only, so the caller's loop goes on to its next row;
    // `text` in the message tells which row failed.
    ASSERT_EQ(got.ok, expected ? 1u : 0u) << text;
    if (!expected) {
        return;
    }
    float const tolerance = 1e-5f;
    EXPECT_NEAR(got.a, expected->a, tolerance) << text;
    EXPECT_NEAR(got.b, expected->b, tolerance) << text;
    EXPECT_NEAR(got.c, expected->c, tolerance) << text;
    EXPECT_NEAR(got.d, expected->d, tolerance) << text;
    EXPECT_NEAR(got.e, expected->e, tolerance) << text;
    EXPECT_NEAR(got.f, expected->f, tolerance) << text;
}

TEST(CssTransform, TransformListsComposeInWrittenOrder)
{
    float const tan30 = float(std::tan(M_PI / 6));
    struct Case {
        std::string_view text;
        std::optional<Matrix> matrix;
    };
    // The leftmost function acts last on a point, so it also acts on the offsets to its right:
    // scale(2) translate(10px) gives e = 2 · 10 = 20, while the reverse order keeps e = 10. With
    // rotate(90deg) in front, the offset (10, 0) turns into (0, 10).
    Case const cases[] = {
        { "NONE", identity },
        { "", identity },
        { "none scale(2)", std::nullopt },
        { "translate(10px, 50%)", Matrix { 1, 0, 0, 1, 10, 20 } },
        { "translateX(50%)", Matrix { 1, 0, 0, 1, 50, 0 } },
        { "translatey(50%)", Matrix { 1, 0, 0, 1, 0, 20 } },
        { "rotate(90deg) translate(10px)", Matrix { 0, 1, -1, 0, 0, 10 } },
        { "scale(2) translate(10px)", Matrix { 2, 0, 0, 2, 20, 0 } },
        { "translate(10px) scale(2)", Matrix { 2, 0, 0, 2, 10, 0 } },
        { "skew(30deg)", Matrix { 1, 0, tan30, 1, 0, 0 } },
        { "skewY(30deg)", Matrix { 1, tan30, 0, 1, 0, 0 } },
        { "skew(30deg, 30deg)", Matrix { 1, tan30, tan30, 1, 0, 0 } },
        { "matrix(1,0,0,1,5,6)", Matrix { 1, 0, 0, 1, 5, 6 } },
        { "matrix(1,0,0,1,5)", std::nullopt },
        { "matrix(1px,0,0,1,0,0)", std::nullopt },
        { "matrix(1e300,0,0,1,0,0)", std::nullopt },
        { "scale3d(2, 3, 4)", Matrix { 2, 0, 0, 3, 0, 0 } },
        { "scale(50%)", Matrix { 0.5, 0, 0, 0.5, 0, 0 } },
        { "scaleY(3)", Matrix { 1, 0, 0, 3, 0, 0 } },
        { "translate3d(1px, 2px, 3px)", Matrix { 1, 0, 0, 1, 1, 2 } },
        { "translate3d(1px, 2px, 3em)", std::nullopt },
        { "translateZ(5px)", identity },
        { "perspective(100px)", std::nullopt },
        { "rotate(45deg", std::nullopt },
        { "rotate((45deg))", std::nullopt },
        { "rotate(1deg),scale(2)", std::nullopt },
        { "rotate(1deg) x", std::nullopt },
        { "rotateZ(0.5turn)", Matrix { -1, 0, 0, -1, 0, 0 } },
        { "translate(calc(50% - 10px), 0)", Matrix { 1, 0, 0, 1, 40, 0 } },
        { "translate(1e300px)", std::nullopt },
    };
    for (auto const& c : cases) {
        expect_matrix(css_parse_transform(c.text, 100, 40), c.matrix, c.text);
    }
}

TEST(CssTransform, IndividualPropertiesAndOrigins)
{
    expect_matrix(css_parse_rotate("z 90deg"), Matrix { 0, 1, -1, 0, 0, 0 }, "z 90deg");
    expect_matrix(css_parse_rotate("Z 90deg"), Matrix { 0, 1, -1, 0, 0, 0 }, "Z 90deg");
    expect_matrix(css_parse_rotate("x 90deg"), std::nullopt, "x 90deg");
    expect_matrix(css_parse_rotate("0 0 1 90deg"), std::nullopt, "0 0 1 90deg");
    expect_matrix(css_parse_rotate("none"), identity, "none");
    expect_matrix(css_parse_scale("50%"), Matrix { 0.5, 0, 0, 0.5, 0, 0 }, "50%");
    // A third scale component passes only when it is neutral, 1 or 100%; for translate the neutral
    // one is 0, so 3px is refused below.
    expect_matrix(css_parse_scale("2 3 1"), Matrix { 2, 0, 0, 3, 0, 0 }, "2 3 1");
    expect_matrix(css_parse_scale("2 3 100%"), Matrix { 2, 0, 0, 3, 0, 0 }, "2 3 100%");
    expect_matrix(css_parse_scale("2 3 2"), std::nullopt, "2 3 2");
    expect_matrix(css_parse_scale("2px"), std::nullopt, "2px");
    expect_matrix(css_parse_translate("1px 2px 0", 100, 40), Matrix { 1, 0, 0, 1, 1, 2 }, "1px 2px 0");
    expect_matrix(css_parse_translate("50% 50%", 100, 40), Matrix { 1, 0, 0, 1, 50, 20 }, "50% 50%");
    expect_matrix(css_parse_translate("1px 2px 3px", 100, 40), std::nullopt, "1px 2px 3px");
    struct Case {
        std::string_view text;
        std::optional<std::pair<float, float>> point;
    };
    // A keyword names its axis, so "top left" and "left top" agree, and "top top", the same axis
    // twice, is refused. The axis that is not named stays centred: "bottom" gives (50, 40).
    Case const origins[] = {
        { "", std::pair { 50.0f, 20.0f } },
        { "left", std::pair { 0.0f, 20.0f } },
        { "bottom", std::pair { 50.0f, 40.0f } },
        { "top left", std::pair { 0.0f, 0.0f } },
        { "left top", std::pair { 0.0f, 0.0f } },
        { "right 25%", std::pair { 100.0f, 10.0f } },
        { "center right", std::pair { 100.0f, 20.0f } },
        { "10px 20px 0", std::pair { 10.0f, 20.0f } },
        { "10px 20px 5px", std::nullopt },
        { "a b c d", std::nullopt },
        { "top top", std::nullopt },
        { "bogus", std::nullopt },
    };
    for (auto const& c : origins) {
        auto const origin = css_parse_transform_origin(c.text, 100, 40);
        // Here the ASSERT stands in the test body, so the first wrong `ok` ends the test and later
        // rows are not tried.
        ASSERT_EQ(origin.ok, c.point ? 1u : 0u) << c.text;
        if (c.point) {
            // Exact equality is possible because the expected points are whole numbers, such as
            // 25% of 40 = 10, which float holds without rounding.
            EXPECT_EQ(origin.x, c.point->first) << c.text;
            EXPECT_EQ(origin.y, c.point->second) << c.text;
        }
    }
}

}
}
