/*
 * Builds vector paths. The builder methods append commands to one list and their coordinates to
 * another, and the path-data parser turns SVG path text into calls of those same builders.
 * Ellipses, rounded corners and arcs all become cubics, so a reader of the lists meets just the
 * five command kinds. The methods share `current`, from which arcs, relative commands and smooth
 * curves start, and `subpath_start`, to which a close returns. The single-segment builders check
 * nothing, so their caller must begin with `move_to`; the parser enforces that for its own text.
 */
#include "brindle/el_svg/svg_shape.h"

#include <algorithm>
#include <cmath>

namespace brindle::el_svg {

namespace {

// The cubic-curve constant of a quarter ellipse: 4/3 (sqrt 2 - 1).
constexpr float kappa = 0.5522848f;

// A comma counts as white space, so a mixed run of commas and blanks is one gap before a command
// or an arc flag.
bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ',';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads `count` numbers into `out`; false when one is missing.
bool read_numbers(std::string_view text, std::size_t& position, float* out, int count)
{
    // When a number is missing, the earlier ones have already advanced `position` and filled
    // `out`. Every caller therefore gives up on false instead of trying another reading.
    for (int i = 0; i < count; ++i) {
        auto number = element::svg_next_number(text, position);
        if (!number) {
            return false;
        }
        out[i] = *number;
    }
    return true;
}

// An arc flag: separators, then "0" or "1".
bool read_flag(std::string_view text, std::size_t& position, bool& flag)
{
    while (position < text.size() && is_separator(text[position])) {
        ++position;
    }
    if (position >= text.size() || (text[position] != '0' && text[position] != '1')) {
        return false;
    }
    // Exactly one character is taken, so flags need no gap: from "1010 10" two calls take 1 and 0
    // and leave "10 10" for the end point.
    flag = text[position] == '1';
    ++position;
    return true;
}

}

void SvgShape::move_to(float x, float y)
{
    commands.push_back(SvgPathCommand::MoveTo);
    points.insert(points.end(), { x, y });
    current = { x, y };
    subpath_start = current;
}

void SvgShape::line_to(float x, float y)
{
    commands.push_back(SvgPathCommand::LineTo);
    points.insert(points.end(), { x, y });
    current = { x, y };
}

void SvgShape::quad_to(float cx, float cy, float x, float y)
{
    commands.push_back(SvgPathCommand::QuadTo);
    points.insert(points.end(), { cx, cy, x, y });
    last_quad_control = { cx, cy };
    current = { x, y };
}

void SvgShape::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    commands.push_back(SvgPathCommand::CubicTo);
    points.insert(points.end(), { c1x, c1y, c2x, c2y, x, y });
    // Arcs and ellipses overwrite this as well, so the parser reads it only when the previous
    // command was C or S.
    last_cubic_control = { c2x, c2y };
    current = { x, y };
}

void SvgShape::close_path()
{
    commands.push_back(SvgPathCommand::Close);
    // Relative commands after a close count from the start of the subpath: "M2 3 l4 0 z l1 1" ends
    // at (3, 4), not (7, 4).
    current = subpath_start;
}

void SvgShape::add_ellipse(float cx, float cy, float rx, float ry)
{
    // The distance from each axis point to its control points: a radius of 10 gives about 5.52.
    float const kx = kappa * rx;
    float const ky = kappa * ry;
    move_to(cx + rx, cy);
    cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    close_path();
}

void SvgShape::add_rounded_rect(float x, float y, float width, float height, float rx, float ry)
{
    // Each radius is clamped on its own, with no common scale.
    rx = std::min(width / 2, rx);
    if (rx > 0) {
        ry = std::min(height / 2, ry);
    }
    float const right = x + width;
    float const bottom = y + height;
    // Negated comparisons also send a NaN radius to the square outline.
    if (!(rx > 0) || !(ry > 0)) {
        move_to(x, y);
        line_to(right, y);
        line_to(right, bottom);
        line_to(x, bottom);
        close_path();
        return;
    }
    float const kx = kappa * rx;
    float const ky = kappa * ry;
    // This outline has ten commands for any radii. Where a radius is half the side, the edge
    // between two corners stays as a line of no length: 100 x 20 with radii 15 gets ry 10, and its
    // right edge runs from (100, 10) to (100, 10).
    move_to(x + rx, y);
    line_to(right - rx, y);
    cubic_to(right - rx + kx, y, right, y + ry - ky, right, y + ry);
    line_to(right, bottom - ry);
    cubic_to(right, bottom - ry + ky, right - rx + kx, bottom, right - rx, bottom);
    line_to(x + rx, bottom);
    cubic_to(x + rx - kx, bottom, x, bottom - ry + ky, x, bottom - ry);
    line_to(x, y + ry);
    cubic_to(x, y + ry - ky, x + rx - kx, y, x + rx, y);
    close_path();
}

// SVG 1.1, Appendix F.6.5: conversion from endpoint to centre parameterisation, in single
// precision, then each piece of at most a quarter turn as one cubic.
void SvgShape::arc_to(float rx, float ry, float angle_degrees, bool large_arc, bool sweep, float x, float y)
{
    SvgPoint const p0 = current;
    // 1. A zero radius, or an arc that ends where it starts, is a line.
    if (rx == 0 || ry == 0 || (p0.x == x && p0.y == y)) {
        line_to(x, y);
        return;
    }
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    float const phi = angle_degrees * 3.1415927f / 180;
    float const c = std::cos(phi);
    float const s = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes below, so that the centre can be found as
    // if the ellipse were not rotated.
    float const hx = (p0.x - x) / 2;
    float const hy = (p0.y - y) / 2;
    float const xp = c * hx + s * hy;
    float const yp = -s * hx + c * hy;
    // 4. Radii too small for the endpoints grow until the arc passes through both.
    float const lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    // From (0, 0) to (20, 0) with radii 1, xp is -10 and lambda 100, so both radii grow to 10 and
    // the arc is a half turn.
    if (lambda > 1) {
        float const grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    float const d = rx * rx * yp * yp + ry * ry * xp * xp;
    // For radii that have just grown the numerator is zero in theory and may round below it; the
    // maximum keeps the root real, and also turns a NaN quotient into 0.
    float q = d > 0 ? std::sqrt(std::max(0.0f, (rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp) / d)) : 0;
    // Two ellipses pass through both end points, and the sign picks the centre. From (10, 0) to
    // (0, 10) with radius 10, large_arc 0 and sweep 1, q stays 1 and the centre is (0, 0).
    if (large_arc == sweep) {
        q = -q;
    }
    float const cxp = q * rx * yp / ry;
    float const cyp = -q * ry * xp / rx;
    float const ux = (xp - cxp) / rx;
    float const uy = (yp - cyp) / ry;
    float const vx = (-xp - cxp) / rx;
    float const vy = (-yp - cyp) / ry;
    float const theta1 = std::atan2(uy, ux);
    float delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // Overflowing or NaN input shows up here at the latest, before any cubic is appended, so the
    // path still reaches the end point.
    if (!std::isfinite(theta1) || !std::isfinite(delta)) {
        line_to(x, y);
        return;
    }
    // atan2 gives the shorter way round, between minus and plus half a turn; the sweep flag
    // decides the direction, so a wrong sign is changed by a full turn.
    if (sweep && delta < 0) {
        delta += 6.2831855f;
    } else if (!sweep && delta > 0) {
        delta -= 6.2831855f;
    }
    float const centre_x = (p0.x + x) / 2 + (c * cxp - s * cyp);
    float const centre_y = (p0.y + y) / 2 + (s * cxp + c * cyp);
    // 10. |delta| stays below a full turn, so at most four pieces.
    float const pieces = std::ceil(std::fabs(delta) / 1.5707964f - 0.001f);
    int const n = std::isfinite(pieces) ? std::clamp(static_cast<int>(pieces), 1, 4) : 1;
    float const step = delta / static_cast<float>(n);
    // The handle length for a piece, as a multiple of the tangent; for a quarter turn it is about
    // 0.5523, the same as `kappa`.
    float const t = 1.3333334f * std::tan(step * 0.25f);
    auto ellipse_point = [&](float a) {
        return SvgPoint { centre_x + rx * std::cos(a) * c - ry * std::sin(a) * s,
            centre_y + rx * std::cos(a) * s + ry * std::sin(a) * c };
    };
    // The derivative of `ellipse_point` by its angle. It follows increasing angles, and a negative
    // `step` makes `t` negative, which turns the handles round for the other direction.
    auto tangent = [&](float a) {
        return SvgPoint { -rx * std::sin(a) * c - ry * std::cos(a) * s, -rx * std::sin(a) * s + ry * std::cos(a) * c };
    };
    for (int i = 0; i < n; ++i) {
        float const a1 = theta1 + static_cast<float>(i) * step;
        float const a2 = a1 + step;
        SvgPoint const start = ellipse_point(a1);
        // The last piece ends on the requested point itself, so rounding in the centre and angles
        // cannot shift `current` for the commands that follow.
        SvgPoint const end = i == n - 1 ? SvgPoint { x, y } : ellipse_point(a2);
        SvgPoint const d1 = tangent(a1);
        SvgPoint const d2 = tangent(a2);
        cubic_to(start.x + t * d1.x, start.y + t * d1.y, end.x - t * d2.x, end.y - t * d2.y, end.x, end.y);
    }
}

// SVG 1.1, Paths: the path data grammar, read greedily; the first fault ends the data.
void SvgShape::append_path_data(std::string_view text)
{
    // A NUL byte ends the data: nothing can be read past it.
    text = text.substr(0, text.find('\0'));
    std::size_t position = 0;
    // Local to the call, so each text must open with M or m even when the shape already holds
    // segments.
    char letter = 0;
    while (true) {
        while (position < text.size() && is_separator(text[position])) {
            ++position;
        }
        if (position >= text.size()) {
            return;
        }
        // 2. A letter starts a command; anything else repeats the current one.
        char const next = text[position];
        if (is_ascii_letter(next)) {
            if (letter == 0 && next != 'M' && next != 'm') {
                return;
            }
            letter = next;
            ++position;
        } else if (letter == 0) {
            return;
        } else if (to_upper(letter) == 'Z') {
            // A repeated Z stops the data.
            return;
        }
        bool const relative = letter >= 'a' && letter <= 'z';
        // Taken once per command, so every point of a relative curve counts from the curve's
        // start, not from the point before it.
        SvgPoint const offset = relative ? current : SvgPoint {};
        char const command = to_upper(letter);
        float n[7];
        switch (command) {
        case 'M':
            // Here and in the other cases, all numbers are read before anything is appended, so an
            // incomplete command leaves no trace: "M0 0 L5" keeps only the move.
            if (!read_numbers(text, position, n, 2)) {
                return;
            }
            move_to(offset.x + n[0], offset.y + n[1]);
            // Further coordinate pairs are lines.
            letter = relative ? 'l' : 'L';
            break;
        case 'L':
            if (!read_numbers(text, position, n, 2)) {
                return;
            }
            line_to(offset.x + n[0], offset.y + n[1]);
            break;
        case 'H':
            if (!read_numbers(text, position, n, 1)) {
                return;
            }
            line_to(offset.x + n[0], current.y);
            break;
        case 'V':
            if (!read_numbers(text, position, n, 1)) {
                return;
            }
            line_to(current.x, offset.y + n[0]);
            break;
        case 'C':
            if (!read_numbers(text, position, n, 6)) {
                return;
            }
            cubic_to(
                offset.x + n[0], offset.y + n[1], offset.x + n[2], offset.y + n[3], offset.x + n[4], offset.y + n[5]);
            break;
        case 'S': {
            if (!read_numbers(text, position, n, 4)) {
                return;
            }
            // Without a preceding cubic the first control point is the current point. Otherwise it
            // mirrors the last one: control (10, 10) about (10, 0) gives (10, -10).
            SvgPoint first = current;
            if (last_letter == 'C' || last_letter == 'S') {
                first = { 2 * current.x - last_cubic_control.x, 2 * current.y - last_cubic_control.y };
            }
            cubic_to(first.x, first.y, offset.x + n[0], offset.y + n[1], offset.x + n[2], offset.y + n[3]);
            break;
        }
        case 'Q':
            if (!read_numbers(text, position, n, 4)) {
                return;
            }
            quad_to(offset.x + n[0], offset.y + n[1], offset.x + n[2], offset.y + n[3]);
            break;
        case 'T': {
            if (!read_numbers(text, position, n, 2)) {
                return;
            }
            SvgPoint control = current;
            if (last_letter == 'Q' || last_letter == 'T') {
                control = { 2 * current.x - last_quad_control.x, 2 * current.y - last_quad_control.y };
            }
            // `quad_to` stores the mirrored control, so a run of T commands keeps reflecting the
            // one before.
            quad_to(control.x, control.y, offset.x + n[0], offset.y + n[1]);
            break;
        }
        case 'A': {
            bool large_arc = false;
            bool sweep = false;
            // The order of the operands is the order of the text, as each call moves `position`
            // on. The end point lands in n[3] and n[4].
            if (!read_numbers(text, position, n, 3) || !read_flag(text, position, large_arc)
                || !read_flag(text, position, sweep) || !read_numbers(text, position, n + 3, 2)) {
                return;
            }
            arc_to(n[0], n[1], n[2], large_arc, sweep, offset.x + n[3], offset.y + n[4]);
            break;
        }
        case 'Z':
            close_path();
            break;
        default:
            return;
        }
        // Set after the switch, so S and T still see the command before them. It takes `command`,
        // not `letter`, which a move has already changed to a line.
        last_letter = command;
    }
}

}
