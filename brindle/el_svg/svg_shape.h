#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brindle/element/svg_gradient_refs.h"
#include "brindle/web_color/web_color.h"

namespace brindle::el_svg {

// One command of an SVG path; the points it appends follow it in `SvgShape::points`.
enum class SvgPathCommand : std::uint8_t {
    // The new point.
    MoveTo = 0,
    // The end point.
    LineTo = 1,
    // Control point, end point.
    QuadTo = 2,
    // First control point, second control point, end point.
    CubicTo = 3,
    // None.
    Close = 4,
};

// The number of points (x, y pairs) each command appends.
constexpr std::size_t svg_command_points(SvgPathCommand command)
{
    switch (command) {
    case SvgPathCommand::MoveTo:
    case SvgPathCommand::LineTo:
        return 1;
    case SvgPathCommand::QuadTo:
        return 2;
    case SvgPathCommand::CubicTo:
        return 3;
    case SvgPathCommand::Close:
        return 0;
    }
    return 0;
}

// A fill or stroke gradient: kind 0 none, 1 linear (geometry x1, y1, x2, y2, then three
// unused 0.5), 2 radial (cx, cy, unused 1 and 0, then r, fx, fy); user-space coordinates.
struct SvgPaintServer {
    std::vector<element::SvgGradientStop> stops;
    std::uint32_t kind { 0 };
    float geometry[7] { 0, 0, 1, 0, 0.5f, 0.5f, 0.5f };
};

// A point of a path.
struct SvgPoint {
    float x { 0 };
    float y { 0 };

    bool operator==(SvgPoint const&) const = default;
};

// One SVG shape as a path with its paint: the path fields are written by the builders
// below only, the paint fields by shape painting only. Owns its lists.
struct SvgShape {
    std::vector<SvgPathCommand> commands;
    // x then y of every point, in the order of the commands that appended them.
    std::vector<float> points;
    std::vector<float> dash_array;
    SvgPaintServer fill_server;
    SvgPaintServer stroke_server;
    float stroke_width { 1 };
    // 0 butt, 1 round, 2 square.
    std::uint32_t line_cap { 0 };
    // 0 miter, 1 round, 2 bevel.
    std::uint32_t line_join { 0 };
    float miter_limit { 4 };
    float dash_offset { 0 };
    std::uint8_t fill_enabled { 0 };
    web_color::WebColor fill_colour { 0, 0, 0, 255 };
    std::uint8_t even_odd { 0 };
    std::uint8_t stroke_enabled { 0 };
    web_color::WebColor stroke_colour { 0, 0, 0, 255 };
    SvgPoint current;
    // The point of the last `MoveTo`.
    SvgPoint subpath_start;
    // For the path-data commands T and S.
    SvgPoint last_quad_control;
    SvgPoint last_cubic_control;
    // The upper-case letter of the last path-data command handled; 0 before any.
    char last_letter { 0 };

    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void close_path();
    // A closed ellipse of four cubic quarters, starting at (cx + rx, cy).
    void add_ellipse(float cx, float cy, float rx, float ry);
    // A closed rectangle, its corners rounded by (rx, ry) each clamped to half the side; a
    // radius of 0 or less gives square corners.
    void add_rounded_rect(float x, float y, float width, float height, float rx, float ry);
    // An elliptical arc from `current` to (x, y) as at most four cubic segments (SVG's
    // endpoint parameterisation, radii scaled up when too small); a line for a zero radius or
    // a zero-length arc, and when the centre cannot be found.
    void arc_to(float rx, float ry, float angle_degrees, bool large_arc, bool sweep, float x, float y);
    // Appends the segments of SVG path data; stops silently at the first fault (or NUL
    // byte), keeping what it appended before it. Linear in the text's length.
    void append_path_data(std::string_view text);
};

}
