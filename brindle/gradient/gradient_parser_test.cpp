/*
 * Checks the gradient parser by comparing text with text: the fixture parses a CSS string, `dump`
 * writes the resulting `Gradient` as one line, and each test compares that line with a table of
 * expected ones. Fields at their default are left out, so an unexpected change in one shows up as
 * extra text. A last test looks at the names the parser leaves in the fixture's name store.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/gradient/gradient_parser.h"
#include "brindle/string_id/document_names.h"

namespace brindle::gradient {
namespace {

using css_length::CssLength;

// "%g" drops trailing zeros, so 90 prints as "90", and it keeps six significant digits, so tiny
// float differences from unit conversion do not show.
std::string number_text(float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// Keywords print as "kw" and their index, so a length that was not given is "kw0". Units other
// than percent and px print as "u" and their number: "5em" appears as "5u5" and a plain "0" as
// "0u0".
std::string describe(CssLength const& length)
{
    if (length.predefined != 0) {
        return "kw" + std::to_string(CssLength::keyword_index(length));
    }
    std::string unit = length.unit == css_length::unit_percentage ? "%"
        : length.unit == css_length::unit_px                      ? "px"
                                                                  : "u" + std::to_string(length.unit);
    return number_text(length.value) + unit;
}

// Two hex digits for each channel, alpha last: "rgb(0 0 0 / 50%)" prints as "#00000080". The
// prefix "current:" keeps `currentcolor` apart from opaque black, which has the same channels.
std::string describe(web_color::ColorValue const& color)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x%02x", color.color.red, color.color.green, color.color.blue,
        color.color.alpha);
    return (color.flag == web_color::ColorFlag::CurrentColor ? "current:" : "#") + std::string(buffer);
}

// The record in one line: the header fields that differ from a new linear record, then the
// stops ("#rrggbbaa" with "@position" or "@angle deg"; hints as "hint@...").
std::string dump(Gradient const& g)
{
    std::string out = "kind " + std::to_string(g.kind);
    // Appends a name and its value to `out`; the order of the calls below fixes the order in the
    // expected strings.
    auto field = [&](std::string_view name, std::string value) { out += " " + std::string(name) + " " + value; };
    // The literals compared here and below are the defaults in `Gradient`. Changing a default
    // there without changing it here makes the field appear in every line that has the new
    // default.
    if (g.angle != 180) {
        field("angle", number_text(g.angle));
    }
    // Compared with 0 and not with the centred default, so a radial or conic gradient without a
    // prelude shows "flags 48".
    if (g.position_flags != 0) {
        field("flags", std::to_string(g.position_flags));
    }
    if (g.color_space != 8) {
        field("space", std::to_string(g.color_space));
    }
    if (g.hue_interpolation != 1) {
        field("hue", std::to_string(g.hue_interpolation));
    }
    if (g.shape != 2) {
        field("shape", std::to_string(g.shape));
    }
    if (g.extent != 3) {
        field("extent", std::to_string(g.extent));
    }
    if (g.from_angle != 0) {
        field("from", number_text(g.from_angle));
    }
    // One real length is enough to print the pair. "at 10px bottom" prints "at 10px,kw0", because
    // the bottom side is kept only in the flags.
    if (g.position_x.predefined == 0 || g.position_y.predefined == 0) {
        field("at", describe(g.position_x) + "," + describe(g.position_y));
    }
    if (g.radius_x.predefined == 0 || g.radius_y.predefined == 0) {
        field("radii", describe(g.radius_x) + "," + describe(g.radius_y));
    }
    out += " |";
    for (auto const& stop : g.stops) {
        // The colour of a hint is not printed, since it carries no meaning.
        out += stop.is_hint ? " hint" : " " + describe(stop.color);
        // Angle stops have no `position`, so the kind is tested first; a stop without either
        // prints its colour alone.
        if (stop.position_kind == stop_position_angle) {
            out += "@" + number_text(stop.angle) + "deg";
        } else if (stop.position) {
            out += "@" + describe(*stop.position);
        }
    }
    return out;
}

class GradientParser : public ::testing::Test {
protected:
    // Whitespace is removed while parsing the text, as `parse_gradient` requires. Text that is not
    // exactly one value gets its own message, so a badly written case is not mistaken for a
    // refused gradient, which gives "none".
    std::string parse(std::string_view text)
    {
        auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
        if (values.size() != 1) {
            return "not one value";
        }
        auto gradient = parse_gradient(m_names, values[0], nullptr);
        return gradient ? dump(*gradient) : "none";
    }

    // Declared before `m_names`, which is built from `*m_table`: members are initialised in this
    // order and destroyed in reverse. GoogleTest makes a new fixture for each test, so no interned
    // name carries over.
    std::shared_ptr<string_id::StringIdTable> m_table { string_id::StringIdTable::with_builtin_names() };
    string_id::DocumentNames m_names { *m_table };
};

// Covers angles, sides, corners and interpolation in both orders, then inputs that are no gradient
// at all.
TEST_F(GradientParser, reads_linear_directions_and_interpolation)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // "0.25turn" and "100grad" are both 90 degrees, and a plain 0 is accepted as an angle while
    // "10%" is not. Corners print flags and no angle, since the angle stays at 180: "to bottom
    // left" is 8 + 1 = 9. The hue method is read only after a polar space, so "in srgb shorter
    // hue" gives "none".
    Case const cases[] = {
        { "linear-gradient(red, blue)", "kind 350 | #ff0000ff #0000ffff" },
        { "linear-gradient(45deg, red, blue)", "kind 350 angle 45 | #ff0000ff #0000ffff" },
        { "linear-gradient(0.25turn, red, blue)", "kind 350 angle 90 | #ff0000ff #0000ffff" },
        { "linear-gradient(100grad, red, blue)", "kind 350 angle 90 | #ff0000ff #0000ffff" },
        { "linear-gradient(0, red, blue)", "kind 350 angle 0 | #ff0000ff #0000ffff" },
        { "linear-gradient(10%, red, blue)", "none" },
        { "linear-gradient(to left, red, blue)", "kind 350 angle 270 | #ff0000ff #0000ffff" },
        { "linear-gradient(to top, red, blue)", "kind 350 angle 0 | #ff0000ff #0000ffff" },
        { "linear-gradient(to top right, red, blue)", "kind 350 flags 6 | #ff0000ff #0000ffff" },
        { "linear-gradient(to right top, red, blue)", "kind 350 flags 6 | #ff0000ff #0000ffff" },
        { "linear-gradient(to bottom left, red, blue)", "kind 350 flags 9 | #ff0000ff #0000ffff" },
        { "linear-gradient(to left right, red, blue)", "none" },
        { "linear-gradient(to top bottom, red, blue)", "none" },
        { "linear-gradient(to, red, blue)", "none" },
        { "linear-gradient(to left 10px, red, blue)", "none" },
        { "linear-gradient(in oklch longer hue, red, blue)", "kind 350 space 15 hue 2 | #ff0000ff #0000ffff" },
        { "linear-gradient(in hsl decreasing hue, red, blue)", "kind 350 space 12 hue 4 | #ff0000ff #0000ffff" },
        { "linear-gradient(to right in srgb, red, blue)", "kind 350 angle 90 space 1 | #ff0000ff #0000ffff" },
        { "linear-gradient(in srgb to right, red, blue)", "kind 350 angle 90 space 1 | #ff0000ff #0000ffff" },
        { "linear-gradient(in srgb shorter hue, red, blue)", "none" },
        { "linear-gradient(in lch longer, red, blue)", "none" },
        { "linear-gradient(in nowhere, red, blue)", "none" },
        { "linear-gradient(45deg in srgb 10deg, red, blue)", "none" },
        { "REPEATING-LINEAR-GRADIENT(red, blue)", "kind 351 | #ff0000ff #0000ffff" },
        { "linear-gradient(45deg, red)", "none" },
        { "linear-gradient(red)", "none" },
        { "linear-gradient()", "none" },
        { "linear-gradient", "none" },
        { "url(a.png)", "none" },
        { "rotate(red, blue)", "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

// Covers shape and size in both orders, the shape implied by the number of radii, and the centre.
TEST_F(GradientParser, reads_radial_shapes_sizes_and_centres)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // "flags 48" appears when no prelude was read or when "at center" was written; "circle" alone
    // shows no flags. "at top" is 4 + 16 = 20, as the axis not named is centred, and "at 10px 20%"
    // is 64 + 128 = 192. A single "10px" shows "shape 1" and "kw0" for the second radius.
    Case const cases[] = {
        { "radial-gradient(red, blue)", "kind 352 flags 48 | #ff0000ff #0000ffff" },
        { "radial-gradient(circle, red, blue)", "kind 352 shape 1 | #ff0000ff #0000ffff" },
        { "radial-gradient(ellipse, red, blue)", "kind 352 | #ff0000ff #0000ffff" },
        { "radial-gradient(10px, red, blue)", "kind 352 shape 1 extent 0 radii 10px,kw0 | #ff0000ff #0000ffff" },
        { "radial-gradient(10px 20px, red, blue)", "kind 352 extent 0 radii 10px,20px | #ff0000ff #0000ffff" },
        { "radial-gradient(10px 20% circle, red, blue)", "none" },
        { "radial-gradient(circle 10px, red, blue)", "kind 352 shape 1 extent 0 radii 10px,kw0 | #ff0000ff #0000ffff" },
        { "radial-gradient(10px circle, red, blue)", "kind 352 shape 1 extent 0 radii 10px,kw0 | #ff0000ff #0000ffff" },
        { "radial-gradient(ellipse 10px 20%, red, blue)", "kind 352 extent 0 radii 10px,20% | #ff0000ff #0000ffff" },
        { "radial-gradient(circle 10px 20px, red, blue)", "none" },
        { "radial-gradient(ellipse 10px, red, blue)", "none" },
        { "radial-gradient(circle 50%, red, blue)", "none" },
        { "radial-gradient(-10px, red, blue)", "none" },
        { "radial-gradient(closest-side at left top, red, blue)", "kind 352 flags 5 extent 2 | #ff0000ff #0000ffff" },
        { "radial-gradient(circle farthest-side, red, blue)", "kind 352 shape 1 extent 4 | #ff0000ff #0000ffff" },
        { "radial-gradient(at 10px 20%, red, blue)", "kind 352 flags 192 at 10px,20% | #ff0000ff #0000ffff" },
        { "radial-gradient(at top, red, blue)", "kind 352 flags 20 | #ff0000ff #0000ffff" },
        { "radial-gradient(at, red, blue)", "none" },
        { "radial-gradient(in hsl, red, blue)", "kind 352 space 12 | #ff0000ff #0000ffff" },
        { "radial-gradient(circle at center in srgb, red, blue)",
            "kind 352 flags 48 space 1 shape 1 | #ff0000ff #0000ffff" },
        { "repeating-radial-gradient(red, blue)", "kind 353 flags 48 | #ff0000ff #0000ffff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

// Covers the start angle, the centre, and stops whose positions are angles.
TEST_F(GradientParser, reads_conic_starts_and_centres)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // "at right" is 2 + 32 = 34. Percentages are refused after "from" but accepted in stops and
    // hints, where "50%" is 180 degrees and "25%" is 90. A length such as "10px" is no conic
    // position, so that gradient gives "none".
    Case const cases[] = {
        { "conic-gradient(red, blue)", "kind 354 flags 48 | #ff0000ff #0000ffff" },
        { "conic-gradient(from 90deg at right, red, blue)", "kind 354 flags 34 from 90 | #ff0000ff #0000ffff" },
        { "conic-gradient(from 0.5turn, red, blue)", "kind 354 flags 48 from 180 | #ff0000ff #0000ffff" },
        { "conic-gradient(at 10px bottom, red, blue)", "kind 354 flags 72 at 10px,kw0 | #ff0000ff #0000ffff" },
        { "conic-gradient(from 50%, red, blue)", "none" },
        { "conic-gradient(in oklch increasing hue from 10deg, red, blue)",
            "kind 354 flags 48 space 15 hue 3 from 10 | #ff0000ff #0000ffff" },
        { "conic-gradient(red 0deg 90deg, blue 50%)",
            "kind 354 flags 48 | #ff0000ff@0deg #ff0000ff@90deg #0000ffff@180deg" },
        { "conic-gradient(red, 25%, blue)", "kind 354 flags 48 | #ff0000ff hint@90deg #0000ffff" },
        { "conic-gradient(red 10px, blue)", "none" },
        { "repeating-conic-gradient(red, blue)", "kind 355 flags 48 | #ff0000ff #0000ffff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

// Covers the arguments after the prelude: one or two positions for a colour, and where a hint may
// stand.
TEST_F(GradientParser, reads_colour_stops_and_hints)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Two positions make two stops of one colour. Positions may be negative or above 100%, but a
    // plain "10" is no length, while "0" is. The hint cases fail when two hints follow each other,
    // or when one comes first or last.
    Case const cases[] = {
        { "linear-gradient(red 10% 20%, blue)", "kind 350 | #ff0000ff@10% #ff0000ff@20% #0000ffff" },
        { "linear-gradient(red -10px, #00f 200%)", "kind 350 | #ff0000ff@-10px #0000ffff@200%" },
        { "linear-gradient(red, 30%, blue)", "kind 350 | #ff0000ff hint@30% #0000ffff" },
        { "linear-gradient(red, 30%, 40%, blue)", "none" },
        { "linear-gradient(red, blue, 30%)", "none" },
        { "linear-gradient(30%, red, blue)", "none" },
        { "linear-gradient(red 1px 2px 3px, blue)", "none" },
        { "linear-gradient(red 10, blue)", "none" },
        { "linear-gradient(red, , blue)", "none" },
        { "linear-gradient(red top, blue)", "none" },
        { "linear-gradient(currentcolor, rgb(0 0 0 / 50%), transparent)",
            "kind 350 | current:000000ff #00000080 #00000000" },
        { "linear-gradient(to right, red 0, hsl(120 100% 50%) 5em)",
            "kind 350 angle 90 | #ff0000ff@0u0 #00ff00ff@5u5" },
    };
    for (auto const& c : cases) {
        // Adds the input text to a failure message, which would otherwise show only the two dumped
        // lines.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

// The refused function still leaves its name behind, in lower case. The first lookup shows the
// name was not there before, so the last one can succeed only because of the parse.
TEST_F(GradientParser, interns_the_lower_cased_function_name)
{
    std::uint32_t id = 0;
    EXPECT_FALSE(m_names.find("not-a-gradient", id));
    EXPECT_EQ(parse("NOT-A-GRADIENT(red, blue)"), "none");
    EXPECT_TRUE(m_names.find("not-a-gradient", id));
}

}
}
