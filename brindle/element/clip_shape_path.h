#pragma once

#include <cstdint>
#include <vector>

#include "brindle/css_length/css_length.h"

namespace brindle::element {

// `ClipShape::kind`; any value past `clip_polygon` is drawn as an ellipse.
enum ClipShapeKind : std::uint8_t {
    clip_none = 0,
    clip_inset = 1,
    clip_circle = 2,
    clip_ellipse = 3,
    clip_polygon = 4,
};

// A computed "clip-path" basic shape. By kind, `lengths` holds: inset: top, right, bottom and
// left insets and an optional corner radius; circle: radius, centre x, centre y; ellipse:
// horizontal and vertical radius, centre x, centre y; polygon: x and y of every point.
struct ClipShape {
    std::vector<css_length::CssLength> lengths;
    std::uint8_t fill_rule { 0 };
    std::uint8_t kind { clip_none };
};

// `ShapePath::verbs`.
enum PathVerb : std::uint8_t { verb_move = 0, verb_line = 1, verb_cubic = 3, verb_close = 4 };

// A drawable path: verbs, and the coordinates they take in order (two for a move or a line,
// six for a cubic: two control points and the end point).
struct ShapePath {
    std::vector<std::uint8_t> verbs;
    std::vector<float> coordinates;
    std::uint8_t fill_rule { 0 };
};

// A rectangle in document pixels.
struct ReferenceBox {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};

// The shape as a path in document pixels for the reference box: curves as cubic Béziers,
// every corner of an inset (square ones too) and every quarter of a circle or ellipse as one
// cubic. Percentages are of the box; a shape with fewer lengths than its kind reads takes 0
// for the missing ones.
ShapePath clip_shape_to_path(ClipShape const& shape, ReferenceBox const& box);

}
