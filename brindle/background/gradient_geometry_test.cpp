/*
 * Runs gradient text through the parser and the resolvers and compares the outcome as short
 * strings, so that one table row shows a whole line, radius or stop list. The fixture turns text
 * into a background layer and a rectangle into a geometry; tests of shapes use both, while tests
 * of stop positions pass the parsed stops straight to `resolve_color_stops` with a line length of
 * their own. The averaging test builds its stops by hand and needs no parser.
 */
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/background/gradient_geometry.h"
#include "brindle/background/testing/recording_container.h"
#include "brindle/css/text_utilities.h"
#include "brindle/gradient/gradient_parser.h"
#include "brindle/string_id/document_names.h"

namespace brindle::background {
namespace {

using testing::color_text;
using testing::number_text;

// "offset:#rrggbbaa" per stop, with "~hint" after a stop that has one.
std::string dump(std::vector<ResolvedColorStop> const& stops)
{
    std::string out;
    for (auto const& stop : stops) {
        out += (out.empty() ? "" : " ") + number_text(stop.offset) + ":" + color_text(stop.color);
        if (stop.has_hint) {
            out += "~" + number_text(stop.hint);
        }
    }
    return out;
}

class GradientGeometry : public ::testing::Test {
protected:
    // `text` must be a single component value, since `values[0]` is read at once. A text that is
    // no gradient fails the test but still returns a default layer, so the caller carries on.
    gradient::BackgroundLayer layer(std::string_view text)
    {
        auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
        EXPECT_EQ(values.size(), 1u);
        gradient::BackgroundLayer layer;
        auto parsed = gradient::parse_gradient(m_names, values[0], nullptr);
        EXPECT_TRUE(parsed) << text;
        if (parsed) {
            layer.image_kind = gradient::image_gradient;
            layer.gradient = std::move(*parsed);
        }
        return layer;
    }

    BackgroundLayerGeometry in(PaintRect rect)
    {
        BackgroundLayerGeometry geometry;
        geometry.image_rect = rect;
        return geometry;
    }

    // Formats as "start end | stops", or "none" when the resolver gives nothing.
    std::string linear(std::string_view text, PaintRect rect)
    {
        auto l = layer(text);
        auto paint = linear_gradient_geometry({ &l, 1 }, 1, 0, in(rect));
        if (!paint) {
            return "none";
        }
        return number_text(paint->start.x) + "," + number_text(paint->start.y) + " " + number_text(paint->end.x) + ","
            + number_text(paint->end.y) + " | " + dump(paint->stops);
    }

    // Must stay above `m_names`, which is built from `*m_table`: members are initialised in
    // declaration order.
    std::shared_ptr<string_id::StringIdTable> m_table { string_id::StringIdTable::with_builtin_names() };
    string_id::DocumentNames m_names { *m_table };
};

TEST_F(GradientGeometry, places_the_linear_gradient_line)
{
    struct Case {
        std::string_view text;
        PaintRect rect;
        std::string_view expected;
    };
    // Angles count by whole turns, so -90deg equals 270deg and 450deg equals 90deg. In the 200 by
    // 100 corner case the other diagonal runs along (2, -1), so the line runs along (1, 2) through
    // the centre 100,50. Projecting the corner onto it gives an offset of (40, 80), hence 60,-30
    // to 140,130. The 45deg line is 100 times the square root of 2 long, so blue at 141.42136px
    // lands on 1.
    Case const cases[] = {
        { "linear-gradient(to right, red, blue)", { 10, 20, 200, 100 }, "10,20 210,20 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(-90deg, red, blue)", { 0, 0, 200, 100 }, "200,0 0,0 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(270deg, red, blue)", { 0, 0, 200, 100 }, "200,0 0,0 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(450deg, red, blue)", { 0, 0, 200, 100 }, "0,0 200,0 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(red, blue)", { 0, 0, 200, 100 }, "0,0 0,100 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(0deg, red, blue)", { 0, 0, 200, 100 }, "0,100 0,0 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(to top right, red, blue)", { 0, 0, 100, 100 }, "0,100 100,0 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(to bottom left, red, blue)", { 0, 0, 100, 100 }, "100,0 0,100 | 0:#ff0000ff 1:#0000ffff" },
        // Towards a corner of a wide box the line is perpendicular to the other diagonal.
        { "linear-gradient(to bottom right, red, blue)", { 0, 0, 200, 100 },
            "60,-30 140,130 | 0:#ff0000ff 1:#0000ffff" },
        { "linear-gradient(45deg, red 0px, blue 141.42136px)", { 0, 0, 100, 100 },
            "0,100 100,0 | 0:#ff0000ff 1:#0000ffff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(linear(c.text, c.rect), c.expected);
    }
}

// With a 100 px line, pixels and percentages give the same number. Blue at 20% after red at 50% is
// raised to 0.5, and the end colours are then padded out to 0 and 1. Between 10px and 70px two
// unplaced stops share the gap in steps of 20, giving 0.3 and 0.5. A transparent stop between red
// and blue becomes two, one in each hue; at an end it has one neighbour and stays single, so clear
// green after red becomes clear red.
TEST_F(GradientGeometry, resolves_stop_positions)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Over a 100 px line.
    Case const cases[] = {
        { "linear-gradient(to right, red, red)", "0:#ff0000ff 1:#ff0000ff" },
        { "linear-gradient(to right, red, blue 20%, lime)", "0:#ff0000ff 0.2:#0000ffff 1:#00ff00ff" },
        { "linear-gradient(to right, red 50%, blue 20%)", "0:#ff0000ff 0.5:#ff0000ff 0.5:#0000ffff 1:#0000ffff" },
        { "linear-gradient(to right, red 10px, blue, lime, white 70px)",
            "0:#ff0000ff 0.1:#ff0000ff 0.3:#0000ffff 0.5:#00ff00ff 0.7:#ffffffff 1:#ffffffff" },
        { "linear-gradient(to right, red, transparent, blue)", "0:#ff0000ff 0.5:#ff000000 0.5:#0000ff00 1:#0000ffff" },
        { "linear-gradient(to right, transparent, blue)", "0:#0000ff00 1:#0000ffff" },
        { "linear-gradient(to right, red, rgb(0 255 0 / 0))", "0:#ff0000ff 1:#ff000000" },
        { "linear-gradient(to right, red, 30%, blue)", "0:#ff0000ff~0.3 1:#0000ffff" },
        { "linear-gradient(to right, red, blue 0, lime)", "0:#ff0000ff 0:#0000ffff 1:#00ff00ff" },
        { "linear-gradient(to right, red calc(10px + 10%), blue)", "0:#ff0000ff 0.2:#ff0000ff 1:#0000ffff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto l = layer(c.text);
        auto [stops, found] = resolve_color_stops(l.gradient.stops, 100, l.gradient.kind);
        EXPECT_TRUE(found);
        EXPECT_EQ(dump(stops), c.expected);
    }
    auto [none, found] = resolve_color_stops({}, 100, gradient::linear_gradient_id);
    EXPECT_FALSE(found);
    EXPECT_TRUE(none.empty());
}

TEST_F(GradientGeometry, repeats_periods_over_the_whole_line)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // A period is copied whole, so the 40 px one ends at 1.2 instead of being cut at 1. The 30% to
    // 50% period is 0.2 long and steps back through 0.1 to -0.1, the first start not above 0. The
    // 250% to 300% period moves back five lengths of 0.5. At 0.01px the line would need 10000
    // periods of two stops, far over the limit. Shared offsets such as 0.4 hold the old period's
    // last colour, then the new one's first, which makes the hard edge.
    Case const cases[] = {
        { "repeating-linear-gradient(to right, red 0px, blue 40px)",
            "0:#ff0000ff 0.4:#0000ffff 0.4:#ff0000ff 0.8:#0000ffff 0.8:#ff0000ff 1.2:#0000ffff" },
        // Copied backwards from the period 30% to 50% as well.
        { "repeating-linear-gradient(to right, red 30%, blue 50%)",
            "-0.1:#ff0000ff 0.1:#0000ffff 0.1:#ff0000ff 0.3:#0000ffff 0.3:#ff0000ff 0.5:#0000ffff 0.5:#ff0000ff "
            "0.7:#0000ffff 0.7:#ff0000ff 0.9:#0000ffff 0.9:#ff0000ff 1.1:#0000ffff" },
        // A period wholly past the end moves back next to the start first.
        { "repeating-linear-gradient(to right, red 250%, blue 300%)",
            "0:#ff0000ff 0.5:#0000ffff 0.5:#ff0000ff 1:#0000ffff" },
        // The hint moves with its stop.
        { "repeating-linear-gradient(to right, red 0%, 10%, blue 50%)",
            "0:#ff0000ff~0.1 0.5:#0000ffff 0.5:#ff0000ff~0.6 1:#0000ffff" },
        // No period: the plain average of the stops.
        { "repeating-linear-gradient(to right, red 20px, blue 20px)", "0:#800080ff 1:#800080ff" },
        // More than 4096 stops would be needed: the average weighed by length.
        { "repeating-linear-gradient(to right, red 0px, blue 0.01px)", "0:#800080ff 1:#800080ff" },
        { "repeating-linear-gradient(to right, red, transparent 50%)",
            "0:#ff0000ff 0.5:#ff000000 0.5:#ff0000ff 1:#ff000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto l = layer(c.text);
        auto [stops, found] = resolve_color_stops(l.gradient.stops, 100, l.gradient.kind);
        EXPECT_TRUE(found);
        EXPECT_EQ(dump(stops), c.expected);
    }
    // Ten periods of 10 px over 100 px: twenty stops.
    auto ten = layer("repeating-linear-gradient(to right, red 0px, blue 10px)");
    auto [stops, found] = resolve_color_stops(ten.gradient.stops, 100, ten.gradient.kind);
    // Exactly twenty also shows that float rounding near 1 adds no eleventh period. The assertion
    // stops the test before `front()` could read an empty list.
    ASSERT_EQ(stops.size(), 20u);
    EXPECT_EQ(stops.front().offset, 0);
    EXPECT_NEAR(stops.back().offset, 1, 1e-5);
}

TEST_F(GradientGeometry, keeps_repeated_stops_within_four_thousand_and_ninety_six)
{
    // Puts red on even and blue on odd pixels from 0 to `count - 1`, so the period is `count - 1`
    // pixels long.
    auto with_stops = [&](int count) {
        std::string text = "repeating-linear-gradient(to right";
        for (int i = 0; i < count; ++i) {
            text += (i % 2 ? ", blue " : ", red ") + std::to_string(i) + "px";
        }
        return layer(text + ")");
    };
    // A period of 4096 stops over the whole line is drawn as written.
    auto full = with_stops(4096);
    // The length equals the last stop's position, 4095, so the period fills the line and needs no
    // copy.
    auto [kept, found] = resolve_color_stops(full.gradient.stops, 4095, full.gradient.kind);
    ASSERT_EQ(kept.size(), 4096u);
    EXPECT_EQ(kept.back().offset, 1);
    // One stop more is one average colour.
    auto over = with_stops(4097);
    auto [averaged, found_over] = resolve_color_stops(over.gradient.stops, 4096, over.gradient.kind);
    EXPECT_EQ(dump(averaged), "0:#800080ff 1:#800080ff");
    // So is a period whose copies reach the limit before the end of the line.
    auto copied = with_stops(2048);
    // Two periods of 2047 px reach 4094, one pixel short of the end; a third would bring the stops
    // to 6144.
    auto [too_many, found_copied] = resolve_color_stops(copied.gradient.stops, 4095, copied.gradient.kind);
    EXPECT_EQ(dump(too_many), "0:#800080ff 1:#800080ff");
    // Copies stop at the limit even when the estimate let them start.
    auto two = layer("repeating-linear-gradient(to right, red 0px, blue 0.5px)");
    // 2000 periods of two stops come to 4000, just under the limit, so only the bound is checked
    // and not an exact count.
    auto [limited, found_two] = resolve_color_stops(two.gradient.stops, 1000, two.gradient.kind);
    EXPECT_LE(limited.size(), 4096u);
}

// A farthest-corner ellipse keeps the proportions of the farthest-side one and grows by the square
// root of 2 to pass through the corner: 50,25 becomes 70.71,35.36. A circle takes the plain
// distance, so from the corner of a 30 by 40 box it is 50.
TEST_F(GradientGeometry, sizes_radial_and_conic_gradients)
{
    struct Case {
        std::string_view text;
        PaintRect rect;
        std::string_view expected;
    };
    // A conic radius is the distance to the farthest corner, 55.9 from the centre of a 100 by 50
    // box. Conic stops are fractions of a turn, so 25% and 90deg both give 0.25.
    Case const cases[] = {
        { "radial-gradient(circle closest-side, red, blue)", { 0, 0, 100, 50 }, "radial 50,25 25,25" },
        { "radial-gradient(ellipse farthest-corner, red, blue)", { 0, 0, 100, 50 }, "radial 50,25 70.71,35.36" },
        { "radial-gradient(red, blue)", { 10, 20, 100, 50 }, "radial 60,45 70.71,35.36" },
        { "radial-gradient(circle farthest-corner at left top, red, blue)", { 0, 0, 30, 40 }, "radial 0,0 50,50" },
        { "radial-gradient(closest-side at 10px 20%, red, blue)", { 0, 0, 100, 50 }, "radial 10,10 10,10" },
        { "radial-gradient(circle farthest-side at right, red, blue)", { 0, 0, 100, 50 }, "radial 100,25 100,100" },
        { "radial-gradient(closest-corner at 25% 25%, red, blue)", { 0, 0, 100, 100 }, "radial 25,25 35.36,35.36" },
        // A centre on an edge leaves no room for a closest-corner ellipse.
        { "radial-gradient(ellipse closest-corner at top, red, blue)", { 0, 0, 100, 100 }, "radial 50,0 0,0" },
        { "radial-gradient(circle 30px, red, blue)", { 0, 0, 100, 50 }, "radial 50,25 30,30" },
        { "radial-gradient(10px 50%, red, blue)", { 0, 0, 100, 50 }, "radial 50,25 10,25" },
        { "conic-gradient(red, blue)", { 0, 0, 100, 50 }, "conic 50,25 55.9 | 0:#ff0000ff 1:#0000ffff" },
        { "conic-gradient(from 90deg at left top, red 25%, blue 90deg)", { 0, 0, 30, 40 },
            "conic 0,0 50 | 0:#ff0000ff 0.25:#ff0000ff 0.25:#0000ffff 1:#0000ffff" },
        { "conic-gradient(red 10px, blue)", { 0, 0, 100, 50 }, "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        if (c.expected != "none") {
            auto l = layer(c.text);
            // The radial resolver gives nothing for a conic layer, which lets the conic one try.
            // If neither answers, `result` stays empty and the comparison fails.
            if (auto radial = radial_gradient_geometry({ &l, 1 }, 1, 0, in(c.rect))) {
                result = "radial " + number_text(radial->center.x) + "," + number_text(radial->center.y) + " "
                    + number_text(radial->radius_x) + "," + number_text(radial->radius_y);
            } else if (auto conic = conic_gradient_geometry({ &l, 1 }, 1, 0, in(c.rect))) {
                result = "conic " + number_text(conic->center.x) + "," + number_text(conic->center.y) + " "
                    + number_text(conic->radius) + " | " + dump(conic->stops);
                EXPECT_EQ(conic->color_space, 8u);
            }
        } else {
            result = "none";
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(GradientGeometry, gives_nothing_for_other_layers)
{
    auto radial = layer("radial-gradient(red, blue)");
    gradient::BackgroundLayer url;
    url.image_kind = gradient::image_url;
    url.url = "a.png";
    gradient::BackgroundLayer empty_gradient;
    empty_gradient.image_kind = gradient::image_gradient;
    empty_gradient.gradient.kind = gradient::linear_gradient_id;
    auto geometry = in({ 0, 0, 10, 10 });
    EXPECT_FALSE(linear_gradient_geometry({ &radial, 1 }, 1, 0, geometry));
    EXPECT_FALSE(conic_gradient_geometry({ &radial, 1 }, 1, 0, geometry));
    // The same layer does resolve here, so the refusals around it come from the shape, count or
    // index alone.
    EXPECT_TRUE(radial_gradient_geometry({ &radial, 1 }, 1, 0, geometry));
    // The span holds one layer but the count says 0, so the count decides and not the span's size.
    EXPECT_FALSE(radial_gradient_geometry({ &radial, 1 }, 0, 0, geometry));
    EXPECT_FALSE(radial_gradient_geometry({ &radial, 1 }, 1, 1, geometry));
    EXPECT_FALSE(linear_gradient_geometry({ &url, 1 }, 1, 0, geometry));
    // The kind matches, which leaves the missing stops as the reason for nothing.
    EXPECT_FALSE(linear_gradient_geometry({ &empty_gradient, 1 }, 1, 0, geometry));
}

TEST(AverageStopColor, weighs_premultiplied_colours)
{
    auto stop = [](float offset, std::uint8_t r, std::uint8_t a) {
        return ResolvedColorStop { 0, 0, offset, { web_color::ColorFlag::Color, { r, 0, 0, a } } };
    };
    std::vector<ResolvedColorStop> const stops = { stop(0, 255, 255), stop(0.75f, 0, 255), stop(1, 0, 0) };
    // The pairs average to red 127.5 with alpha 255, and red 0 with alpha 127.5. Equal weights
    // give red 63.75 and alpha 191.25; dividing by alpha makes red 85, or 55 in hex. Weights of
    // 0.75 and 0.25 give 95.625 and 223.125, so red is 109, or 6d.
    EXPECT_EQ(color_text(average_stop_color(stops, true)), "#550000bf");
    EXPECT_EQ(color_text(average_stop_color(stops, false)), "#6d0000df");
    EXPECT_EQ(color_text(average_stop_color({ stops.data(), 1 }, false)), "#ff0000ff");
    std::vector<ResolvedColorStop> const clear = { stop(0, 255, 0), stop(1, 255, 0) };
    // With a total alpha of 0 there is nothing to divide by, so the red is lost and the result is
    // all zero.
    EXPECT_EQ(color_text(average_stop_color(clear, false)), "#00000000");
}

}
}
