/*
 * Splits an elliptical arc into cubic Bézier segments of about a quarter turn at most, adding one
 * verb per segment and handing its two control points and then its end point to `push`, which maps
 * and stores them.
 */
#pragma once

#include <cmath>
#include <limits>

#include "canvas/canvas_path.h"

namespace canvas {

inline constexpr double canvas_pi = 3.141592653589793;

template<typename Push> void canvas_arc_segments(ArcGeometry const& g, std::vector<uint8_t>& verbs, Push&& push)
{
    if (g.sweep == 0 || !std::isfinite(g.sweep)) {
        return;
    }
    /* The 1e-9 keeps rounding from adding a segment: a sweep of 2 pi divides to 4 and gives four,
       not five. */
    double const segments = std::ceil(std::fabs(g.sweep) / (canvas_pi / 2) - 1e-9);
    int32_t n = std::isnan(segments) ? 0 : segments >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(segments);
    n = std::max(n, 1);
    double const delta = g.sweep / n;
    double const k = 1.3333333333333333 * std::tan(delta / 4);
    double const cos_r = std::cos(g.rotation);
    double const sin_r = std::sin(g.rotation);
    auto place = [&](double x, double y) { push(g.cx + cos_r * x - sin_r * y, g.cy + sin_r * x + cos_r * y); };
    double t0 = g.start;
    for (int32_t i = 0; i < n; ++i) {
        double const t1 = t0 + delta;
        verbs.push_back(VerbCubic);
        place(g.rx * (std::cos(t0) - k * std::sin(t0)), g.ry * (k * std::cos(t0) + std::sin(t0)));
        place(g.rx * (std::cos(t1) + k * std::sin(t1)), g.ry * (std::sin(t1) - k * std::cos(t1)));
        place(g.rx * std::cos(t1), g.ry * std::sin(t1));
        t0 = t1;
    }
}

}
