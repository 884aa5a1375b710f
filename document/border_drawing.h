#pragma once

#include <functional>

#include "brindle/background/paint_records.h"
#include "document/paint_op.h"

namespace document {

// A dash pattern fitted to a length so that dots and dashes meet the ends evenly.
struct DashFit {
    float dash { 0 };
    float gap { 0 };
    bool solid { false };
    bool round_dots { false };
};

// Fits the pattern of a dotted or dashed line of `width` to `length`, for a closed loop or
// an open line.
DashFit fit_dash_pattern(float length, float width, bool dotted, bool closed);

// Adds a rounded rectangle as one closed clockwise subpath (quarter ellipses as cubics).
void add_rounded_rect(PathRecord& path, Rect const& box, BorderRadii const& radii);

// Draws four border sides around `box` through the three callbacks: plain appends, clip
// pushes (kept on the clip stack) and clip pops.
void draw_border_set(brindle::background::BordersPaint const& borders, Rect const& box,
    std::function<void(PaintOp)> const& append, std::function<void(PaintOp const&)> const& push_clip,
    std::function<void()> const& pop_clip);

}
