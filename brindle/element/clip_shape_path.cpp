/*
 * Turns a clip shape and its reference box into a path: a list of verbs beside a flat list of
 * coordinates. Each length is resolved by its position in the shape's list, against a side of the
 * box or, for a circle's radius, its diagonal. Insets, circles and ellipses all end in
 * rounded_rectangle, while a polygon writes its points directly.
 */
#include "brindle/element/clip_shape_path.h"

#include <algorithm>
#include <cmath>

namespace brindle::element {

using css_length::CssLength;

namespace {

// The cubic approximation factor of a quarter ellipse.
constexpr float kappa = 0.5522848f;
constexpr float clamp_limit = css_length::length_clamp_limit;

float clamped(float value) { return std::clamp(value, -clamp_limit, clamp_limit); }

// One length against `base`: keywords 0, calc() and percentages resolved and clamped (0 when
// not finite), any other unit its number as pixels.
float resolve(std::vector<CssLength> const& lengths, std::size_t index, float base)
{
    if (index >= lengths.size()) {
        return 0;
    }
    auto const& length = lengths[index];
    if (length.predefined != 0) {
        return 0;
    }
    if (length.unit == css_length::unit_calc) {
        if (!length.calc) {
            return 0;
        }
        float value = CssLength::to_px(*length.calc, base, nullptr);
        return std::isfinite(value) ? clamped(value) : 0;
    }
    if (length.unit == css_length::unit_percentage) {
        float value = length.value * base / 100;
        // An infinite product is clamped to the limit here, where calc() gives 0; 25% of a base of
        // 200 is 50.
        return std::isnan(value) ? 0 : clamped(value);
    }
    return length.value;
}

// A move or line takes two coordinates, a cubic six and a close none, so a reader must walk the
// verbs to find where a point starts.
void point(ShapePath& path, std::uint8_t verb, float x, float y)
{
    path.verbs.push_back(verb);
    path.coordinates.push_back(x);
    path.coordinates.push_back(y);
}

void cubic(ShapePath& path, float x1, float y1, float x2, float y2, float x, float y)
{
    path.verbs.push_back(verb_cubic);
    path.coordinates.insert(path.coordinates.end(), { x1, y1, x2, y2, x, y });
}

// Starts at the left end of the top edge and goes by the right, bottom and left sides, with ten
// verbs and 34 coordinates whatever the radii. Zero radii keep the cubics, shrunk to points at the
// corners.
void rounded_rectangle(ShapePath& path, float left, float top, float right, float bottom, float rx, float ry)
{
    float const kx = kappa * rx;
    float const ky = kappa * ry;
    point(path, verb_move, left + rx, top);
    point(path, verb_line, right - rx, top);
    cubic(path, right - rx + kx, top, right, top + ry - ky, right, top + ry);
    point(path, verb_line, right, bottom - ry);
    cubic(path, right, bottom - ry + ky, right - rx + kx, bottom, right - rx, bottom);
    point(path, verb_line, left + rx, bottom);
    cubic(path, left + rx - kx, bottom, left, bottom - ry + ky, left, bottom - ry);
    point(path, verb_line, left, top + ry);
    cubic(path, left, top + ry - ky, left + rx - kx, top, left + rx, top);
    path.verbs.push_back(verb_close);
}

}

ShapePath clip_shape_to_path(ClipShape const& shape, ReferenceBox const& box)
{
    ShapePath path;
    path.fill_rule = shape.fill_rule;
    auto const& lengths = shape.lengths;
    switch (shape.kind) {
    case clip_none:
        return path;
    case clip_inset: {
        float left = box.x + resolve(lengths, 3, box.width);
        float top = box.y + resolve(lengths, 0, box.height);
        float right = box.x + box.width - resolve(lengths, 1, box.width);
        float bottom = box.y + box.height - resolve(lengths, 2, box.height);
        // Insets that overlap meet in the middle.
        if (right < left) {
            // In a box 100 wide at x 0, a left inset of 80 and a right one of 60 give edges at 80
            // and 40, so both become 60.
            left = right = (left + right) / 2;
        }
        if (bottom < top) {
            top = bottom = (top + bottom) / 2;
        }
        float rx = 0;
        float ry = 0;
        if (lengths.size() >= 5) {
            rx = resolve(lengths, 4, box.width);
            ry = resolve(lengths, 4, box.height);
        }
        // Each axis is capped by itself: a radius of 80 pixels on a 100 by 40 rectangle becomes 50
        // by 20.
        rx = std::min(rx, (right - left) / 2);
        ry = std::min(ry, (bottom - top) / 2);
        rounded_rectangle(path, left, top, right, bottom, rx, ry);
        return path;
    }
    case clip_polygon: {
        bool any = false;
        // A last length without a partner is dropped: five lengths give two points.
        for (std::size_t i = 0; i + 1 < lengths.size(); i += 2) {
            point(path, any ? verb_line : verb_move, box.x + resolve(lengths, i, box.width),
                box.y + resolve(lengths, i + 1, box.height));
            any = true;
        }
        if (any) {
            path.verbs.push_back(verb_close);
        }
        return path;
    }
    default: {
        float rx = 0;
        float ry = 0;
        float cx = 0;
        float cy = 0;
        if (shape.kind == clip_circle) {
            // A box of 300 by 400 gives 500 / 1.4142135, about 353.6, so a radius of 10% is about
            // 35.4.
            float diagonal = std::hypot(box.width, box.height) / 1.4142135f;
            rx = ry = resolve(lengths, 0, diagonal);
            cx = box.x + resolve(lengths, 1, box.width);
            cy = box.y + resolve(lengths, 2, box.height);
        } else {
            rx = resolve(lengths, 0, box.width);
            ry = resolve(lengths, 1, box.height);
            cx = box.x + resolve(lengths, 2, box.width);
            cy = box.y + resolve(lengths, 3, box.height);
        }
        // With radii of half the sides, the straight edges have no length and the four cubics make
        // up the ellipse.
        rounded_rectangle(path, cx - rx, cy - ry, cx + rx, cy + ry, rx, ry);
        return path;
    }
    }
}

}
