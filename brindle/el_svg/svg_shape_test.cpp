/*
 * Checks path building, path measuring and the geometry of SVG elements. Most tests run a table of
 * cases: path text or a small HTML document goes in, and the resulting shape is compared as text,
 * by its end point or by its bounding rectangle. `path_text` is the common printer, and it also
 * checks that the command and coordinate lists agree, which is why some tests call it and drop the
 * result. Exact comparisons are used where the code copies a value through, tolerances where it
 * computes one.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/el_svg/svg_element_rect.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/el_svg/svg_measure.h"
#include "brindle/el_svg/svg_shape.h"
#include "brindle/layout/layout_dump.h"

namespace brindle::el_svg {
namespace {

// Commands as letters with their points to 1/64.
std::string path_text(SvgShape const& shape)
{
    std::string out;
    std::size_t at = 0;
    for (SvgPathCommand command : shape.commands) {
        // Indexed by the enum's value, so the letters must stay in the order of `SvgPathCommand`,
        // from 0 for a move to 4 for a close.
        static constexpr char letters[] = { 'M', 'L', 'Q', 'C', 'Z' };
        out += out.empty() ? "" : " ";
        out += letters[static_cast<std::size_t>(command)];
        for (std::size_t k = 0; k < 2 * svg_command_points(command); ++k) {
            // `at` throws when the commands claim more coordinates than were stored; the check
            // after the loop catches coordinates left over.
            out += " " + layout::format_sixty_fourths(shape.points.at(at++));
        }
    }
    EXPECT_EQ(at, shape.points.size());
    return out;
}

// Starts from a fresh shape, whose current point is (0, 0), so a leading "m10 10" gives the same
// point as "M10 10".
std::string parsed(std::string_view data)
{
    SvgShape shape;
    shape.append_path_data(data);
    return path_text(shape);
}

TEST(SvgPathData, reads_commands_and_stops_at_the_first_fault)
{
    struct Case {
        std::string_view data;
        std::string_view path;
    };
    // The expected text is absolute whatever the input used: in the third case h-5 from x 10 gives
    // 5 and v-5 from y 20 gives 15. "M-1.5e1.5.5" splits into -15, .5 and .5; the third number
    // would begin an implied line, but its y is missing, so only the move remains.
    Case const cases[] = {
        { "M10 10 20 20 30 30", "M 10 10 L 20 20 L 30 30" },
        { "m10 10 5 5", "M 10 10 L 15 15" },
        { "M1,2L3,4H10V20h-5v-5z", "M 1 2 L 3 4 L 10 4 L 10 20 L 5 20 L 5 15 Z" },
        { "M0 0 Z m5 5 l1 1", "M 0 0 Z M 5 5 L 6 6" },
        { "L 5 5", "" },
        { "10 10", "" },
        { "", "" },
        { "M0 0 L5 5 X 9 9", "M 0 0 L 5 5" },
        { "M0 0 Z 5 5", "M 0 0 Z" },
        { "M0 0 L5", "M 0 0" },
        { "M1 2\0L3 4", "M 1 2" },
        { "M-1.5e1.5.5", "M -15 0.5" },
        // S reflects the last cubic's second control point (10, 10) about (10, 0).
        { "M0 0 C 0 10 10 10 10 0 S 20 -10 20 0", "M 0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0" },
        // S after a line takes the current point.
        { "M0 0 L5 5 S 20 -10 20 0", "M 0 0 L 5 5 C 5 5 20 -10 20 0" },
        { "M0 0 Q 5 10 10 0 T 20 0", "M 0 0 Q 5 10 10 0 Q 15 -10 20 0" },
        { "M0 0 q 5 10 10 0 t 10 0", "M 0 0 Q 5 10 10 0 Q 15 -10 20 0" },
        { "M0 0 T 10 0", "M 0 0 Q 0 0 10 0" },
        // Arcs: zero radius and a zero-length arc are lines; the flags may run together.
        { "M0 0 A0 5 0 0 1 10 0", "M 0 0 L 10 0" },
        { "M3 4 A5 5 0 0 1 3 4", "M 3 4 L 3 4" },
        { "M0 0 A5 5 0 1 2 10 10", "M 0 0" },
        { "M0 0 A5 5 0 1", "M 0 0" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.data));
        EXPECT_EQ(parsed(c.data), c.path);
    }
}

TEST(SvgPathData, turns_arcs_into_cubics)
{
    // `cubics` leaves out the opening move, so the command count expected below is one more.
    struct Case {
        std::string_view data;
        std::size_t cubics;
        float end_x;
        float end_y;
    };
    // The end (0.1, 0) with the large flag is almost a full turn: the chord spans about 0.01
    // radians at radius 10, which leaves just under four quarters and so four pieces.
    Case const cases[] = {
        // The digits 10 give the flags 1 and 0; the arc ends at (10, 10).
        { "M0 0 A5 5 0 1010 10", 2, 10, 10 },
        // A half turn is two pieces, a quarter turn one.
        { "M0 0 A10 10 0 0 1 20 0", 2, 20, 0 },
        { "M10 0 A10 10 0 0 1 0 10", 1, 0, 10 },
        // Radii too small for the endpoints grow to a half turn through both.
        { "M0 0 A1 1 0 0 1 20 0", 2, 20, 0 },
        { "M0 0 A10 10 0 1 1 0.1 0", 4, 0.1f, 0 },
        { "M0 0 a10 10 0 0 1 20 0", 2, 20, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.data));
        SvgShape shape;
        shape.append_path_data(c.data);
        // Stops the case on a wrong count, since the checks below index from the end of the lists.
        ASSERT_EQ(shape.commands.size(), c.cubics + 1);
        for (std::size_t i = 1; i < shape.commands.size(); ++i) {
            EXPECT_EQ(shape.commands[i], SvgPathCommand::CubicTo);
        }
        // Equality can be exact because `arc_to` ends its last piece on the given point and not on
        // a computed one.
        EXPECT_EQ(shape.points[shape.points.size() - 2], c.end_x);
        EXPECT_EQ(shape.points.back(), c.end_y);
        EXPECT_EQ(shape.current, (SvgPoint { c.end_x, c.end_y }));
    }
    // A half circle of radius 10 passes through its top at (10, -10) (sweep set: through y < 0
    // in SVG's downward y).
    SvgShape half;
    half.append_path_data("M0 0 A10 10 0 0 1 20 0");
    // The move fills indices 0 and 1 and the first cubic 2 to 7, so 6 and 7 are the point where
    // the two quarter pieces meet.
    EXPECT_NEAR(half.points[6], 10, 1e-4);
    EXPECT_NEAR(half.points[7], -10, 1e-4);
}

TEST(SvgPathData, survives_hostile_numbers_and_sizes)
{
    // NaN, huge and tiny radii never crash and keep every command's points.
    for (std::string_view data : { "M0 0 A1e38 1e38 0 1 1 10 10", "M0 0 A1e-38 1e-38 45 0 0 10 10",
             "M0 0 A1e39 -1e39 1e39 1 0 1e38 -1e38", "M1e39 0 A5 5 0 0 1 0 0" }) {
        SCOPED_TRACE(std::string(data));
        SvgShape shape;
        shape.append_path_data(data);
        // One move plus either a single line or one to four cubics gives between 2 and 5 commands.
        EXPECT_GE(shape.commands.size(), 2u);
        EXPECT_LE(shape.commands.size(), 5u);
        (void)path_text(shape);
    }
    // NaN cannot be written in path data; given to the arc it ends in a line or cubics that
    // end at the arc's end.
    float const nan = std::nanf("");
    // With a NaN radius the comparisons in `arc_to` are false, so nothing grows and q is 0. The
    // centre still becomes NaN, and the check for finite angles turns the arc into a line.
    for (auto const& radii : { std::pair { nan, nan }, std::pair { nan, 5.0f }, std::pair { 5.0f, nan } }) {
        SvgShape shape;
        shape.move_to(0, 0);
        shape.arc_to(radii.first, radii.second, 0, true, true, 10, 10);
        EXPECT_GE(shape.commands.size(), 2u);
        EXPECT_EQ(shape.current, (SvgPoint { 10, 10 }));
        (void)path_text(shape);
    }
    // 16 MiB of path data reads in one linear pass.
    std::string big = "M0 0";
    // Each round adds five characters and one line, about 3.4 million in all, after the four
    // characters of the move.
    while (big.size() < (16u << 20)) {
        big += " l1 1";
    }
    SvgShape shape;
    shape.append_path_data(big);
    EXPECT_EQ(shape.commands.size(), (big.size() - 4) / 5 + 1);
    // Every line adds 1 to both coordinates. The total stays below 2^24, up to which a float holds
    // each whole number, so the sum has no rounding error.
    EXPECT_EQ(shape.current,
        (SvgPoint { static_cast<float>(shape.commands.size() - 1), static_cast<float>(shape.commands.size() - 1) }));
    EXPECT_GT(svg_path_measure(shape, -1).length, 0);
}

TEST(SvgShapeBuilders, rounded_rects_and_ellipses)
{
    SvgShape rect;
    rect.add_rounded_rect(0, 0, 100, 20, 15, 15);
    // rx stays 15, ry is clamped on its own to 10.
    EXPECT_EQ(path_text(rect).substr(0, 28), "M 15 0 L 85 0 C 93.28125 0 1");
    // Move and line take indices 0 to 3 and the first corner 4 to 9, so 8 and 9 are that corner's
    // end, at y 10 because ry was clamped.
    EXPECT_EQ(rect.points[8], 100);
    EXPECT_EQ(rect.points[9], 10);
    SvgShape square;
    // An rx of 0 gives square corners although ry is 5.
    square.add_rounded_rect(1, 2, 3, 4, 0, 5);
    EXPECT_EQ(path_text(square), "M 1 2 L 4 2 L 4 6 L 1 6 Z");
    SvgShape circle;
    circle.add_ellipse(0, 0, 10, 10);
    ASSERT_EQ(circle.commands.size(), 6u);
    // The close returns to the point of the move, while the last control point outlives it. The
    // expected control repeats the builder's own arithmetic so that it can match exactly.
    EXPECT_EQ(circle.current, (SvgPoint { 10, 0 }));
    EXPECT_EQ(circle.last_cubic_control, (SvgPoint { 10, -(0.5522848f * 10) }));
}

TEST(SvgPathMeasure, measures_lengths_and_points)
{
    struct Case {
        std::string_view data;
        float distance;
        float length;
        std::uint8_t has_point;
        float x;
        float y;
    };
    // A distance of -1 asks for the length alone and gives no point, and one past the end gives
    // the last point. On the 10 x 10 square, 35 uses up three sides and goes 5 along the closing
    // edge, from (0, 10) to (0, 5), so a close must count as a drawn edge.
    Case const cases[] = {
        { "", 0, 0, 1, 0, 0 },
        { "", -1, 0, 0, 0, 0 },
        { "M10 10 L20 10", 0, 10, 1, 10, 10 },
        { "M10 10 L20 10", 5, 10, 1, 15, 10 },
        { "M10 10 L20 10", 50, 10, 1, 20, 10 },
        { "M10 10 L20 10", -1, 10, 0, 0, 0 },
        { "M0 0 H10 V10 H0 Z", 35, 40, 1, 0, 5 },
        // The move between subpaths adds nothing.
        { "M0 0 L10 0 M100 100 L100 110", 15, 20, 1, 100, 105 },
        { "M0 0 Q 5 0 10 0", 5, 10, 1, 5, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " at " + std::to_string(c.distance));
        SvgShape shape;
        shape.append_path_data(c.data);
        SvgPathPoint const result = svg_path_measure(shape, c.distance);
        EXPECT_NEAR(result.length, c.length, 1e-4);
        EXPECT_EQ(result.has_point, c.has_point);
        EXPECT_NEAR(result.point.x, c.x, 1e-3);
        EXPECT_NEAR(result.point.y, c.y, 1e-3);
    }
    // A circle of four cubic quarters measures its circumference within a hundredth: the
    // cubics bulge out by up to 0.03 % and the chords cut in by less.
    SvgShape circle;
    circle.add_ellipse(0, 0, 10, 10);
    EXPECT_NEAR(svg_path_measure(circle, -1).length, 2 * 3.14159265f * 10, 0.01f);
}

using document::testing::Engine;

// The shape of the element with id "s".
std::string shape_of(std::string_view html)
{
    Engine engine;
    auto document = engine.build(html);
    auto shape = svg_shape_path(*document, engine.by_id(*document, "s"));
    // An empty shape would print as an empty string, so "none" marks the case where no shape was
    // returned at all.
    return shape ? path_text(*shape) : "none";
}

TEST(SvgShapeGeometry, builds_each_shape_from_its_attributes)
{
    struct Case {
        std::string_view html;
        std::string_view path;
    };
    // A percentage width follows the viewBox when there is one (50% of 200 is 100), else the svg's
    // own width (50% of 300 is 150). A lone ry serves as rx too, a negative rx gives square
    // corners and an unreadable coordinate counts as 0. An odd number at the end of a points list
    // is dropped, and a polygon with a single point is not closed.
    Case const cases[] = {
        { "<svg viewBox='0 0 200 100'><rect id=s width=50% height=10></svg>", "M 0 0 L 100 0 L 100 10 L 0 10 Z" },
        { "<svg width=300><rect id=s x=1 y=2 width=50% height=10></svg>", "M 1 2 L 151 2 L 151 12 L 1 12 Z" },
        { "<div><rect id=s width=50% height=10></div>", "none" },
        { "<svg><rect id=s width=10 height=0></svg>", "none" },
        { "<svg><RECT id=s width=10px height=4></svg>", "M 0 0 L 10 0 L 10 4 L 0 4 Z" },
        { "<svg><rect id=s width=20 height=20 ry=3></svg>",
            "M 3 0 L 17 0 C 18.65625 0 20 1.34375 20 3 L 20 17 C 20 18.65625 18.65625 20 17 20 L 3 20 C 1.34375 20 0 "
            "18.65625 0 17 L 0 3 C 0 1.34375 1.34375 0 3 0 Z" },
        { "<svg><rect id=s width=20 height=20 rx=-4></svg>", "M 0 0 L 20 0 L 20 20 L 0 20 Z" },
        { "<svg><circle id=s r=0></svg>", "none" },
        { "<svg><ellipse id=s rx=5 ry=0></svg>", "none" },
        { "<svg><line id=s></svg>", "M 0 0 L 0 0" },
        { "<svg><line id=s x1=1 y1=2 x2=3 y2=junk></svg>", "M 1 2 L 3 0" },
        { "<svg><polyline id=s points='10 20 30'></svg>", "M 10 20" },
        { "<svg><polygon id=s points='10 20 30'></svg>", "M 10 20" },
        { "<svg><polygon id=s points='10,20 30,40'></svg>", "M 10 20 L 30 40 Z" },
        { "<svg><polygon id=s points='0,0 10,0 10'></svg>", "M 0 0 L 10 0 Z" },
        { "<svg><path id=s d='M1 1 l2 2'></svg>", "M 1 1 L 3 3" },
        { "<svg><path id=s></svg>", "none" },
        { "<svg><g id=s></g></svg>", "none" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.html));
        EXPECT_EQ(shape_of(c.html), c.path);
    }
    // A circle of r 10% in a 300 x 400 viewport: radius sqrt((300^2 + 400^2) / 2) / 10.
    Engine engine;
    auto document = engine.build("<svg width=300 height=400><circle id=s r=10%></svg>");
    auto circle = svg_shape_path(*document, engine.by_id(*document, "s"));
    ASSERT_TRUE(circle);
    // The outline starts at cx + rx and cx is 0 here, so the first coordinate is the radius.
    EXPECT_NEAR(circle->points[0], 35.3553f, 1e-3);
}

TEST(SvgElementRect, maps_geometry_bounds_through_transforms_and_the_viewbox)
{
    struct Case {
        std::string_view svg;
        std::string_view content;
        std::optional<std::array<float, 4>> rect;
    };
    // The content box is 200 x 200 at (100, 50). A 100 x 50 viewBox fits at scale 2 and is 100
    // high, so centring adds 50 and y is 50 + 50 + 2 x 10 = 120. With slice the scale is the
    // larger one, 4, and x is 100 + 4 x 10 = 140. With none each axis keeps its own scale, 2 and
    // 4, so the square becomes 40 x 80.
    Case const cases[] = {
        { "viewBox='0 0 100 100'", "<rect id=s x=10 y=10 width=20 height=20>",
            std::array<float, 4> { 120, 70, 40, 40 } },
        { "viewBox='0 0 100 50'", "<rect id=s x=10 y=10 width=20 height=20>",
            std::array<float, 4> { 120, 120, 40, 40 } },
        { "viewBox='0 0 100 50' preserveAspectRatio='xMinYMin slice'", "<rect id=s x=10 y=10 width=20 height=20>",
            std::array<float, 4> { 140, 90, 80, 80 } },
        { "viewBox='0 0 100 50' preserveAspectRatio=none", "<rect id=s x=10 y=10 width=20 height=20>",
            std::array<float, 4> { 120, 90, 40, 80 } },
        { "", "<g transform='translate(5 5)'><line id=s x2=10 y2=10></g>", std::array<float, 4> { 105, 55, 10, 10 } },
        { "", "<g id=s></g>", std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.svg) + std::string(c.content));
        Engine engine;
        auto document = engine.build("<svg " + std::string(c.svg) + ">" + std::string(c.content) + "</svg>");
        auto rect
            = svg_element_rect(*document, *engine.context.names, nullptr, engine.by_id(*document, "s"), [](ElementId) {
                  return render_item::BoxRect { 100, 50, 200, 200 };
              });
        // Ends the test when just one side has a rectangle, so the block below can read both.
        ASSERT_EQ(rect.has_value(), c.rect.has_value());
        if (rect) {
            EXPECT_NEAR(rect->x, (*c.rect)[0], 1e-3);
            EXPECT_NEAR(rect->y, (*c.rect)[1], 1e-3);
            EXPECT_NEAR(rect->width, (*c.rect)[2], 1e-3);
            EXPECT_NEAR(rect->height, (*c.rect)[3], 1e-3);
        }
    }
    // A rotated circle's rectangle hugs the outline, not the rotated control points.
    Engine engine;
    auto document = engine.build("<svg><circle id=s r=10 style='transform: rotate(45deg)'></svg>");
    auto rect
        = svg_element_rect(*document, *engine.context.names, nullptr, engine.by_id(*document, "s"), [](ElementId) {
              return render_item::BoxRect { 0, 0, 100, 100 };
          });
    ASSERT_TRUE(rect);
    // The rotated control points would reach about 10.98 from the centre, a width near 21.95,
    // which the tolerance of 0.1 rejects.
    EXPECT_NEAR(rect->width, 20, 0.1);
    EXPECT_NEAR(rect->height, 20, 0.1);
    // The svg itself and elements outside any svg take the box path.
    auto outside = engine.build("<svg id=s></svg><div><rect id=r width=1 height=1></div>");
    for (std::string_view id : { "s", "r" }) {
        EXPECT_FALSE(svg_element_rect(*outside, *engine.context.names, nullptr, engine.by_id(*outside, id),
            [](ElementId) { return render_item::BoxRect {}; }));
    }
}

TEST(SvgPathMeasure, samples_as_measuring_each_distance_does)
{
    // The paths cover a closing edge, curves in two subpaths, a move alone and nothing at all. The
    // empty path has length 0, so all its samples are taken at distance 0.
    for (std::string_view data : { "M0 0 L10 0 L10 10 Z", "M5 5 Q 20 0 30 30 M0 0 C 1 2 3 4 5 6", "M0 0", "" }) {
        SCOPED_TRACE(std::string(data));
        SvgShape shape;
        shape.append_path_data(data);
        float const length = svg_path_measure(shape, -1).length;
        auto const samples = svg_path_samples(shape, 513, length);
        ASSERT_EQ(samples.size(), 513u);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // 513 samples bound 512 equal steps, and 0.001953125 is 1/512, which a float holds
            // exactly; the last sample lies at the full length. The points must match exactly, so
            // the sampler has to work out its distances and points with the same rounding as a
            // single measurement.
            SvgPathPoint const one = svg_path_measure(shape, static_cast<float>(i) * length * 0.001953125f);
            EXPECT_EQ(samples[i], one.point) << i;
        }
    }
}

}
}
