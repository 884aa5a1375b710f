/*
 * Checks the conversion of clip shapes to paths by comparing text: CSS length strings become the
 * lengths of a shape, the shape is converted for a reference box, and the resulting path is
 * printed as one line and matched against the expected one. One test runs a table of cases through
 * this chain, with percentages, limits, odd kinds and empty results. The other covers a shape with
 * no lengths and a product too large for a float. The printing helper also checks that the verbs
 * use up the coordinates exactly, so a path with stray numbers fails even when its text matches.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/element/clip_shape_path.h"

namespace brindle::element {
namespace {

using css_length::CssLength;

// "M x,y L x,y C x,y x,y x,y Z", numbers with two decimals at most.
std::string dump(ShapePath const& path)
{
    std::string out;
    std::size_t next = 0;
    // Reads the next `pairs` points and moves `next` past them. `at` throws when a path has fewer
    // coordinates than its verbs need, so a short path fails its test instead of being read past
    // the end.
    auto take = [&](int pairs) {
        for (int i = 0; i < pairs; ++i) {
            char buffer[64];
            // Four significant digits, whatever the size: 102.43 prints as 102.4 and 23.223 as
            // 23.22. Expected strings must be rounded the same way.
            std::snprintf(buffer, sizeof buffer, " %.4g,%.4g", static_cast<double>(path.coordinates.at(next)),
                static_cast<double>(path.coordinates.at(next + 1)));
            out += buffer;
            next += 2;
        }
    };
    for (auto verb : path.verbs) {
        out += out.empty() ? "" : " ";
        switch (verb) {
        case verb_move:
            out += "M";
            take(1);
            break;
        case verb_line:
            out += "L";
            take(1);
            break;
        case verb_cubic:
            out += "C";
            take(3);
            break;
        case verb_close:
            out += "Z";
            break;
        default:
            // An unknown verb takes no coordinates, as their number can't be told; any it had show
            // up as left over below.
            out += "?";
        }
    }
    // Coordinates that no verb took are a failure of their own, as the text wouldn't show them.
    EXPECT_EQ(next, path.coordinates.size());
    return out;
}

// The lengths of a shape from CSS text ("10% 20px auto"): "auto" becomes a keyword length.
std::vector<CssLength> lengths_of(std::string_view text)
{
    std::vector<CssLength> lengths;
    static constexpr std::string_view keywords[] = { "auto" };
    // Whitespace is dropped and a `calc()` stays one token, so each token gives one length and
    // positions match the order the shape reads.
    for (auto const& token : css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace)) {
        CssLength length;
        EXPECT_TRUE(css_length::parse_css_length(
            length, token, css_length::length_kind_length | css_length::length_kind_percentage, keywords));
        // There is no font size here to resolve em against: the number is kept and counted as
        // pixels.
        if (length.unit == css_length::unit_em) {
            length.unit = css_length::unit_px;
        }
        lengths.push_back(length);
    }
    return lengths;
}

TEST(ClipShapePath, draws_basic_shapes_in_the_reference_box)
{
    struct Case {
        // A plain integer rather than the enum, so that a row can give a kind with no name, such
        // as 9.
        std::uint8_t kind;
        std::string_view lengths;
        ReferenceBox box;
        std::string_view expected;
    };
    // Curve control points lie 0.5523 of the radius from the quarter's ends: for the 50 by 20
    // ellipse at 100,100 the first is 100 + 27.6 = 127.6. A polygon's unpaired last length is
    // dropped, so five lengths give two points.
    Case const cases[] = {
        { clip_inset, "10% 10% 10% 10%", { 0, 0, 200, 100 },
            "M 20,10 L 180,10 C 180,10 180,10 180,10 L 180,90 C 180,90 180,90 180,90 L 20,90 C 20,90 20,90 20,90 L "
            "20,10 C 20,10 20,10 20,10 Z" },
        // Left and right insets past each other meet at the middle of the two edges.
        { clip_inset, "0 100px 0 150px", { 0, 0, 200, 100 },
            "M 125,0 L 125,0 C 125,0 125,0 125,0 L 125,100 C 125,100 125,100 125,100 L 125,100 C 125,100 125,100 "
            "125,100 L 125,0 C 125,0 125,0 125,0 Z" },
        // The radius is cut to half the inset box: 20 across, 10 down.
        { clip_inset, "0 0 0 0 50px", { 10, 20, 40, 20 },
            "M 30,20 L 30,20 C 41.05,20 50,24.48 50,30 L 50,30 C 50,35.52 41.05,40 30,40 L 30,40 C 18.95,40 10,35.52 "
            "10,30 L 10,30 C 10,24.48 18.95,20 30,20 Z" },
        { clip_inset, "0 0 0 0 auto", { 0, 0, 10, 10 },
            "M 0,0 L 10,0 C 10,0 10,0 10,0 L 10,10 C 10,10 10,10 10,10 L 0,10 C 0,10 0,10 0,10 L 0,0 C 0,0 0,0 0,0 Z" },
        // Half of 500 / 1.4142135 around the centre of a 300 x 400 box.
        { clip_circle, "50% 50% 50%", { 0, 0, 300, 400 },
            "M 150,23.22 L 150,23.22 C 247.6,23.22 326.8,102.4 326.8,200 L 326.8,200 C 326.8,297.6 247.6,376.8 "
            "150,376.8 L 150,376.8 C 52.37,376.8 -26.78,297.6 -26.78,200 L -26.78,200 C -26.78,102.4 52.37,23.22 "
            "150,23.22 Z" },
        { clip_circle, "auto 10px 10px", { 0, 0, 20, 20 },
            "M 10,10 L 10,10 C 10,10 10,10 10,10 L 10,10 C 10,10 10,10 10,10 L 10,10 C 10,10 10,10 10,10 L 10,10 C "
            "10,10 10,10 10,10 Z" },
        { clip_ellipse, "50px 20px 100px 100px", { 0, 0, 500, 500 },
            "M 100,80 L 100,80 C 127.6,80 150,88.95 150,100 L 150,100 C 150,111 127.6,120 100,120 L 100,120 C "
            "72.39,120 50,111 50,100 L 50,100 C 50,88.95 72.39,80 100,80 Z" },
        // Kinds past polygon draw as ellipses.
        { 9, "1px 1px 0 0", { 0, 0, 10, 10 },
            "M 0,-1 L 0,-1 C 0.5523,-1 1,-0.5523 1,0 L 1,0 C 1,0.5523 0.5523,1 0,1 L 0,1 C -0.5523,1 -1,0.5523 -1,0 L "
            "-1,0 C -1,-0.5523 -0.5523,-1 0,-1 Z" },
        { clip_polygon, "0 0 100% 0 50%", { 5, 5, 10, 10 }, "M 5,5 L 15,5 Z" },
        { clip_polygon, "", { 0, 0, 10, 10 }, "" },
        { clip_polygon, "calc(50% + 1px) 10%", { 0, 0, 100, 100 }, "M 51,10 Z" },
        { clip_none, "10px 10px", { 0, 0, 10, 10 }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.lengths);
        ClipShape shape;
        shape.kind = c.kind;
        shape.lengths = lengths_of(c.lengths);
        // Differs from the default 0, so the check below proves the rule is carried over, also for
        // paths with no verbs.
        shape.fill_rule = 1;
        auto path = clip_shape_to_path(shape, c.box);
        EXPECT_EQ(dump(path), c.expected);
        EXPECT_EQ(path.fill_rule, 1);
    }
}

TEST(ClipShapePath, takes_zero_for_missing_and_unbounded_lengths)
{
    // With no lengths, the radius and centre are all 0: the circle shrinks to the origin but keeps
    // its four curves.
    ClipShape shape;
    shape.kind = clip_circle;
    EXPECT_EQ(dump(clip_shape_to_path(shape, { 0, 0, 10, 10 })),
        "M 0,0 L 0,0 C 0,0 0,0 0,0 L 0,0 C 0,0 0,0 0,0 L 0,0 C 0,0 0,0 0,0 L 0,0 C 0,0 0,0 0,0 Z");
    shape.kind = clip_polygon;
    // 1e30% of a width of 1e30 is 1e58, beyond a float's range of about 3.4e38; x must still come
    // out finite, and y is unaffected.
    shape.lengths = lengths_of("1e30% 10px");
    EXPECT_EQ(dump(clip_shape_to_path(shape, { 0, 0, 1e30f, 10 })), "M 3.355e+07,10 Z");
}

}
}
