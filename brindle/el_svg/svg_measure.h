#pragma once

#include <vector>

#include "brindle/el_svg/svg_shape.h"

namespace brindle::el_svg {

// A path's total length and, when a distance was asked for, the point at that distance.
struct SvgPathPoint {
    float length { 0 };
    // 1 when a point was asked for (a distance of 0 or more).
    std::uint8_t has_point { 0 };
    SvgPoint point;
};

// Measures the path of `shape` (its commands and points only): curves as 64 chords each,
// close segments included, moves adding nothing. A negative `distance` asks for the length
// only; a distance past the end gives the final pen position. The whole path is always
// walked. The shape must hold exactly the points its commands take.
SvgPathPoint svg_path_measure(SvgShape const& shape, float distance);

// The points `svg_path_measure` gives at the distances i × `total_length` / (count − 1),
// i = 0 … count − 1, from one walk of the path. `total_length` is the path's length.
std::vector<SvgPoint> svg_path_samples(SvgShape const& shape, std::size_t count, float total_length);

// The 513 points at i × L / 512 along the outline of `shape` (L its length), whose bounds
// are its box; empty when their least x is not finite, as then the outline has no box.
std::vector<SvgPoint> svg_outline_samples(SvgShape const& shape);

}
