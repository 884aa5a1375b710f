/*
 * Answers read-only canvas queries from the context's state, current path and stored path objects.
 * For the hit tests it picks a path in device space, flattens its curves into polygons and
 * compares the point with their edges: fill counts the edges crossed by a ray to the right, stroke
 * measures the distance to each segment. Every answer, including the one for an unsupported name,
 * is a JSON value written to `out`.
 */
#include "canvas/canvas_query.h"

#include <algorithm>
#include <cmath>

namespace canvas {

std::vector<Polygon> canvas_path_polygons(CanvasPath const& path)
{
    std::vector<Polygon> polygons;
    size_t at = 0;
    double last_x = 0, last_y = 0, start_x = 0, start_y = 0;
    auto point = [&](size_t i) { return std::array<double, 2> { path.coords[i], path.coords[i + 1] }; };
    // Drawing without a leading move starts a polygon at the last point, which is (0, 0) at first.
    // After a close, drawing goes on in the same polygon until the next move.
    auto ensure_polygon = [&] {
        if (polygons.empty()) {
            polygons.push_back({ { last_x, last_y } });
        }
    };
    for (uint8_t verb : path.verbs) {
        size_t const needs = verb == VerbMove || verb == VerbLine ? 2
            : verb == VerbQuadratic                               ? 4
            : verb == VerbCubic                                   ? 6
                                                                  : 0;
        // `at` only advances past coordinates found to be there, so the subtraction cannot wrap. A
        // path whose coordinates run out early keeps the polygons built so far.
        if (path.coords.size() - at < needs) {
            break;
        }
        switch (verb) {
        case VerbMove: {
            auto const p = point(at);
            polygons.push_back({ p });
            last_x = start_x = p[0];
            last_y = start_y = p[1];
            break;
        }
        case VerbLine: {
            ensure_polygon();
            auto const p = point(at);
            polygons.back().push_back(p);
            last_x = p[0];
            last_y = p[1];
            break;
        }
        case VerbQuadratic: {
            ensure_polygon();
            auto const c = point(at), e = point(at + 2);
            // Starts at 1 because the curve's first point is already in the polygon. At i = 16, t
            // is exactly 1 and the end point is reached. last_x and last_y must keep the curve's
            // start until the loop is done.
            for (int i = 1; i <= 16; ++i) {
                double const t = i * 0.0625, u = 1 - t;
                polygons.back().push_back({ u * u * last_x + 2 * u * t * c[0] + t * t * e[0],
                    u * u * last_y + 2 * u * t * c[1] + t * t * e[1] });
            }
            last_x = polygons.back().back()[0];
            last_y = polygons.back().back()[1];
            break;
        }
        case VerbCubic: {
            ensure_polygon();
            auto const c1 = point(at), c2 = point(at + 2), e = point(at + 4);
            for (int i = 1; i <= 16; ++i) {
                double const t = i * 0.0625, u = 1 - t;
                polygons.back().push_back(
                    { u * u * u * last_x + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t * t * t * e[0],
                        u * u * u * last_y + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t * t * t * e[1] });
            }
            last_x = polygons.back().back()[0];
            last_y = polygons.back().back()[1];
            break;
        }
        case VerbClose:
            ensure_polygon();
            // The closing edge is stored as a point, since the stroke test walks only stored
            // segments.
            polygons.back().push_back({ start_x, start_y });
            last_x = start_x;
            last_y = start_y;
            break;
        default:
            break;
        }
        at += needs;
    }
    return polygons;
}

bool canvas_point_in_fill(CanvasPath const& path, double x, double y, bool even_odd)
{
    int64_t crossings = 0;
    int64_t winding = 0;
    for (auto const& polygon : canvas_path_polygons(path)) {
        size_t const n = polygon.size();
        if (n < 2) {
            continue;
        }
        // j runs up to n so that the last edge leads back to point 0 and closes an open polygon.
        for (size_t j = 1; j <= n; ++j) {
            auto const& a = polygon[j - 1];
            auto const& b = polygon[j % n];
            // Only one end counts as on or above the line when an edge crosses it, so a vertex at
            // height y is not counted twice. Horizontal edges are skipped, which keeps the
            // division below from dividing by zero.
            if ((a[1] <= y) == (b[1] <= y)) {
                continue;
            }
            // 2, 3.
            double const x_cross = (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0];
            // The strict comparison makes a left edge inside and a right edge outside: on a box
            // from 0 to 10, x = 0 crosses one edge and x = 10 none.
            if (x < x_cross) {
                crossings += 1;
                winding += b[1] > a[1] ? 1 : -1;
            }
        }
    }
    return even_odd ? (crossings % 2) == 1 : winding != 0;
}

bool canvas_point_in_stroke(CanvasPath const& path, double x, double y, double half_width)
{
    for (auto const& polygon : canvas_path_polygons(path)) {
        for (size_t j = 1; j < polygon.size(); ++j) {
            auto const& a = polygon[j - 1];
            auto const& b = polygon[j];
            double const dx = b[0] - a[0], dy = b[1] - a[1];
            double const length2 = dx * dx + dy * dy;
            // A segment of zero length is treated as its single point. Clamping t measures from
            // the nearer end when the point lies beyond the segment, so ends reach out in a half
            // circle.
            double t = length2 > 0 ? ((x - a[0]) * dx + (y - a[1]) * dy) / length2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            if (half_width >= std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy))) {
                return true;
            }
        }
    }
    return false;
}

void canvas_query(JsonValue& out, CanvasContext const& context, std::string_view name, JsonValue const& arguments)
{
    std::vector<CanvasArg> args;
    if (arguments.is_array()) {
        canvas_decode_args(args, arguments.as_array());
    }
    auto const& s = context.state;
    if (name == "getLineDash" || name == "getTransform") {
        out = JsonValue::array();
        if (name == "getLineDash") {
            for (float d : s.line_dash) {
                out.push(JsonValue::number(d));
            }
        } else {
            for (double v : s.transform) {
                out.push(JsonValue::number(v));
            }
        }
        return;
    }
    if (name != "isPointInPath" && name != "isPointInStroke") {
        out = JsonValue::object();
        out.set_str("error", "unsupported");
        return;
    }
    CanvasPath const* path = &context.path;
    // Declared out here because `path` may point into it until the function returns.
    std::optional<CanvasPath> mapped;
    size_t at = 0;
    if (!args.empty() && args[0].kind == ArgKind::PathRef) {
        auto found = context.path_objects.find(args[0].id);
        if (found == context.path_objects.end()) {
            out = JsonValue::boolean(false);
            return;
        }
        // Path objects are kept in user space, so they take the transform in force now; the
        // current path was mapped as it was built.
        mapped = canvas_transform_path(found->second, s.transform);
        if (!mapped) {
            out = JsonValue::boolean(false);
            return;
        }
        path = &*mapped;
        at = 1;
    }
    // The point is in canvas pixels, taken as given.
    auto number = [&](size_t i) { return i < args.size() && args[i].is_number() ? args[i].number : 0.0; };
    double const x = number(at);
    double const y = number(at + 1);
    if (name == "isPointInPath") {
        bool const even_odd = args.size() > at + 2 && args[at + 2].is_text("evenodd");
        out = JsonValue::boolean(canvas_point_in_fill(*path, x, y, even_odd));
        return;
    }
    auto const& t = s.transform;
    // The line width is scaled by the root of the transform's area factor: width 4 under scale(2,
    // 2) gives 4 * sqrt(4) * 0.5 = 4 pixels to each side.
    double const half_width = s.line_width * std::sqrt(std::fabs(t[0] * t[3] - t[1] * t[2])) * 0.5;
    out = JsonValue::boolean(canvas_point_in_stroke(*path, x, y, half_width));
}

}
