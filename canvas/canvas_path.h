#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "canvas/canvas_args.h"

namespace canvas {

enum PathVerb : uint8_t { VerbMove = 0, VerbLine = 1, VerbQuadratic = 2, VerbCubic = 3, VerbClose = 4 };

// A path flattened to moves, lines, quadratic and cubic segments and closes. Points are
// stored already transformed (device space for a current path, user space for a path
// object); `coords` holds the x, y pairs of the verbs in order.
struct CanvasPath {
    std::vector<uint8_t> verbs;
    std::vector<float> coords;
    float start_x { 0 }, start_y { 0 };
    float current_x { 0 }, current_y { 0 };
    uint8_t open { 0 };
    uint8_t has_point { 0 };

    friend bool operator==(CanvasPath const&, CanvasPath const&) = default;
};

// a, b, c, d, e, f: (x, y) maps to (a x + c y + e, b x + d y + f).
using Transform = std::array<double, 6>;
inline constexpr Transform identity_transform { 1, 0, 0, 1, 0, 0 };

// The coordinates one path may hold.
inline constexpr size_t max_path_coords = 1048576;

using PathObjects = std::map<int32_t, CanvasPath>;

// Carries out path operation `op` (21 to 31; others change nothing) on `path`, every new
// point mapped through `transform`. An operation that would store a point past the 32-bit
// float range leaves the path as it was.
void canvas_path_build(PathObjects const& path_objects, CanvasPath& path, Transform const& transform, uint8_t op,
    std::span<CanvasArg const> args);

// A copy of `source` with every point mapped through `transform`; none when a mapped point
// leaves the 32-bit float range.
std::optional<CanvasPath> canvas_transform_path(CanvasPath const& source, Transform const& transform);

// The empty path of a fresh context.
void canvas_path_clear(CanvasPath& path);

// A 64-bit value as a finite 32-bit float; none when it is not finite or out of range.
inline std::optional<float> canvas_narrow(double value)
{
    // NOTE: a double past the float range has no defined conversion; it is refused first.
    if (!(value <= 3.4028234663852886e38 && value >= -3.4028234663852886e38)) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

// The elliptical arc steps shared with the SVG path reader: appends the cubic segments of
// the arc of `sweep` radians from `start` (no leading move or line) and returns false when a
// point left the float range. `push` maps and stores one point.
struct ArcGeometry {
    double cx, cy, rx, ry, rotation, start, sweep;
};
template<typename Push> void canvas_arc_segments(ArcGeometry const& g, std::vector<uint8_t>& verbs, Push&& push);

}

#include "canvas/canvas_path_inlines.h"
