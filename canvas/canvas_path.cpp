/*
 * Stores a canvas path as a list of verbs beside a flat list of float coordinates, and maps points
 * through the transform at the moment they are added, so a later change of the transform does not
 * move them. canvas_path_build is the entry for one path call: it checks the limits, lets a
 * Builder append to the path, and takes everything back if a point did not fit a float. The
 * current point and the subpath start are kept in path space, that is, already transformed. Code
 * that needs the current point in the caller's coordinates, as arc_to does, has to invert the
 * transform.
 */
#include "canvas/canvas_path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace canvas {

// A fresh value resets the current point and both flags together with the lists; clearing the
// lists alone would let the next line start from an old point.
void canvas_path_clear(CanvasPath& path) { path = CanvasPath {}; }

// Maps a copy and leaves the source alone. One coordinate that does not fit a float makes the
// whole result none, so callers do not see a half-mapped path.
std::optional<CanvasPath> canvas_transform_path(CanvasPath const& source, Transform const& t)
{
    CanvasPath out;
    out.verbs = source.verbs;
    out.coords.resize(source.coords.size());
    for (size_t i = 0; i + 1 < source.coords.size(); i += 2) {
        double const x = source.coords[i];
        double const y = source.coords[i + 1];
        auto const nx = canvas_narrow(t[0] * x + t[2] * y + t[4]);
        auto const ny = canvas_narrow(t[1] * x + t[3] * y + t[5]);
        if (!nx || !ny) {
            return std::nullopt;
        }
        out.coords[i] = *nx;
        out.coords[i + 1] = *ny;
    }
    // Both results are computed before either is stored, because x and y are references and ny
    // still needs the old x. A point that does not fit becomes 0 here instead of failing the path.
    auto map_point = [&](float& x, float& y) {
        auto const nx = canvas_narrow(t[0] * x + t[2] * y + t[4]);
        auto const ny = canvas_narrow(t[1] * x + t[3] * y + t[5]);
        x = nx.value_or(0);
        y = ny.value_or(0);
    };
    out.start_x = source.start_x;
    out.start_y = source.start_y;
    out.current_x = source.current_x;
    out.current_y = source.current_y;
    map_point(out.start_x, out.start_y);
    map_point(out.current_x, out.current_y);
    out.open = source.open;
    out.has_point = source.has_point;
    return out;
}

namespace {

// Appends to the path it refers to. Once set, `bad` stays set, and canvas_path_build then undoes
// the whole call, so the methods can go on without checking for failure after each point.
struct Builder {
    CanvasPath& p;
    Transform const& t;
    bool bad { false };

    std::pair<float, float> push(double x, double y)
    {
        auto const nx = canvas_narrow(t[0] * x + t[2] * y + t[4]);
        auto const ny = canvas_narrow(t[1] * x + t[3] * y + t[5]);
        if (!nx || !ny) {
            bad = true;
        }
        // A point that failed is stored as 0, so verbs and coordinates keep matching until the
        // call is undone.
        float const fx = nx.value_or(0);
        float const fy = ny.value_or(0);
        p.coords.push_back(fx);
        p.coords.push_back(fy);
        return { fx, fy };
    }

    // Takes a point as push returns it, already in path space; mapping it again would apply the
    // transform twice.
    void set_current(std::pair<float, float> point)
    {
        p.current_x = point.first;
        p.current_y = point.second;
    }

    void move_to(double x, double y)
    {
        p.verbs.push_back(VerbMove);
        auto const point = push(x, y);
        set_current(point);
        p.start_x = point.first;
        p.start_y = point.second;
        p.open = 1;
        p.has_point = 1;
    }

    // Makes sure that a segment has a move before it. An open subpath needs nothing; after a
    // close, a new one starts at the stored current point; on an empty path it starts at the given
    // point. So lineTo(5, 5) on an empty path stores a move and a line, both to (5, 5).
    void ensure_subpath(double x, double y)
    {
        if (p.open) {
            return;
        }
        if (p.has_point) {
            // The stored current point is already in path space.
            p.verbs.push_back(VerbMove);
            p.coords.push_back(p.current_x);
            p.coords.push_back(p.current_y);
            p.start_x = p.current_x;
            p.start_y = p.current_y;
            p.open = 1;
            return;
        }
        move_to(x, y);
    }

    void line_to(double x, double y)
    {
        ensure_subpath(x, y);
        p.verbs.push_back(VerbLine);
        set_current(push(x, y));
    }

    void close()
    {
        if (!p.open) {
            return;
        }
        p.verbs.push_back(VerbClose);
        p.current_x = p.start_x;
        p.current_y = p.start_y;
        // has_point stays set, so that the next segment starts a new subpath from here.
        p.open = 0;
    }

    // Appends an arc of an ellipse, joined by a straight line to the current point if there is
    // one. It works in the caller's coordinates; push does the mapping.
    void ellipse_arc(
        double cx, double cy, double rx, double ry, double rotation, double start, double end, bool anticlockwise)
    {
        constexpr double tau = 2 * canvas_pi;
        // The sweep.
        double const d = end - start;
        double sweep = 0;
        // Clockwise sweeps end up in 0 to tau, anticlockwise ones in -tau to 0. From 0 to -pi/2
        // clockwise, fmod leaves -pi/2 and adding tau gives 3pi/2, the long way round. A
        // difference of a full turn or more in the drawing direction is cut to one turn, where
        // fmod alone would turn tau into 0 and lose the circle.
        if (!anticlockwise) {
            sweep = d >= tau ? tau : std::fmod(d, tau);
            if (sweep < 0) {
                sweep += tau;
            }
        } else {
            sweep = d <= -tau ? -tau : std::fmod(d, tau);
            if (sweep > 0) {
                sweep -= tau;
            }
        }
        // 2, 3. The start point, reached by a move or a line.
        double const cos_r = std::cos(rotation);
        double const sin_r = std::sin(rotation);
        double const x0 = rx * std::cos(start);
        double const y0 = ry * std::sin(start);
        double const px = cx + cos_r * x0 - sin_r * y0;
        double const py = cy + sin_r * x0 + cos_r * y0;
        if (!p.has_point) {
            move_to(px, py);
        } else {
            ensure_subpath(px, py);
            p.verbs.push_back(VerbLine);
            set_current(push(px, py));
        }
        // 4, 5. The cubic segments.
        size_t const before = p.coords.size();
        canvas_arc_segments(
            ArcGeometry { cx, cy, rx, ry, rotation, start, sweep }, p.verbs, [&](double x, double y) { push(x, y); });
        // The callback drops the points push returns, so the end point is read back from the list.
        // If no segment was added, the current point stays at the start of the arc.
        if (p.coords.size() > before) {
            set_current({ p.coords[p.coords.size() - 2], p.coords.back() });
        }
    }

    // Adds a quarter circle as one cubic, from angle t0 in the direction of growing angles. The
    // current point must already lie at t0, since no line leads there. For t0 = 0 the control
    // points are (cx + r, cy + kr) and (cx + kr, cy + r), and the end is (cx, cy + r).
    void corner_arc(double cx, double cy, double r, double t0)
    {
        constexpr double k = 0.5522847498307933;
        double const t1 = t0 + canvas_pi / 2;
        p.verbs.push_back(VerbCubic);
        push(cx + r * (std::cos(t0) - k * std::sin(t0)), cy + r * (std::sin(t0) + k * std::cos(t0)));
        push(cx + r * (std::cos(t1) + k * std::sin(t1)), cy + r * (std::sin(t1) - k * std::cos(t1)));
        set_current(push(cx + r * std::cos(t1), cy + r * std::sin(t1)));
    }

    void rect(double x, double y, double w, double h)
    {
        move_to(x, y);
        line_to(x + w, y);
        line_to(x + w, y + h);
        line_to(x, y + h);
        close();
    }
};

// Reads an optional boolean argument. Missing arguments and other kinds count as false; JSON true
// arrives as the number 1. Text is true unless it is empty or "false", so "0" is true.
bool flag_arg(std::span<CanvasArg const> args, size_t index)
{
    if (index >= args.size()) {
        return false;
    }
    auto const& a = args[index];
    if (a.kind == ArgKind::Number) {
        return a.number != 0;
    }
    if (a.kind == ArgKind::Text) {
        return !a.text.empty() && a.text != "false";
    }
    return false;
}

// HTML's roundRect radii: one to four non-negative numbers for the upper-left, upper-right,
// lower-right and lower-left corners; none for any other count or a negative radius.
std::optional<std::array<double, 4>> round_rect_radii(std::span<CanvasArg const> args)
{
    // Without a fifth argument, or with one that is neither a number nor a list, the corners are
    // square. That differs from none, which makes the caller draw nothing.
    if (args.size() <= 4) {
        return std::array<double, 4> {};
    }
    auto const& a = args[4];
    std::vector<double> given;
    if (a.kind == ArgKind::Number) {
        given.push_back(a.number);
    } else if (a.kind == ArgKind::NumberList) {
        given.assign(a.list.begin(), a.list.end());
    } else {
        return std::array<double, 4> {};
    }
    if (given.empty() || given.size() > 4) {
        return std::nullopt;
    }
    for (double r : given) {
        if (!std::isfinite(r) || r < 0) {
            return std::nullopt;
        }
    }
    // Missing corners copy the one diagonally opposite, or the single value: 1, 2, 3 becomes 1, 2,
    // 3, 2.
    switch (given.size()) {
    case 1:
        return std::array<double, 4> { given[0], given[0], given[0], given[0] };
    case 2:
        return std::array<double, 4> { given[0], given[1], given[0], given[1] };
    case 3:
        return std::array<double, 4> { given[0], given[1], given[2], given[1] };
    default:
        return std::array<double, 4> { given[0], given[1], given[2], given[3] };
    }
}

// Draws a line toward the corner (x1, y1) and rounds it with an arc of radius r that touches both
// sides. From (0, 0) with corner (10, 0), next point (10, 10) and r = 5, the line ends at (5, 0)
// and the arc runs around (5, 5) to (10, 5).
void arc_to(Builder& b, std::span<CanvasArg const> args)
{
    auto& p = b.p;
    auto const& t = b.t;
    double const x1 = canvas_number_arg(args, 0, 0);
    double const y1 = canvas_number_arg(args, 1, 0);
    double const x2 = canvas_number_arg(args, 2, 0);
    double const y2 = canvas_number_arg(args, 3, 0);
    double const r = std::max(0.0, canvas_number_arg(args, 4, 0));
    if (!p.has_point) {
        b.move_to(x1, y1);
        return;
    }
    // The current point back in user space.
    double const det = t[0] * t[3] - t[1] * t[2];
    // A transform that flattens the plane has no inverse, so the call adds nothing.
    if (det == 0 || !std::isfinite(det)) {
        return;
    }
    double const dx = p.current_x - t[4];
    double const dy = p.current_y - t[5];
    // With scale 2 and offset (4, 0), the stored point (10, 6) comes back as (3, 3).
    auto const ux = canvas_narrow((t[3] * dx - t[2] * dy) / det);
    auto const uy = canvas_narrow((-t[1] * dx + t[0] * dy) / det);
    if (!ux || !uy) {
        b.bad = true;
        return;
    }
    double const p0x = *ux;
    double const p0y = *uy;
    double const d1x = p0x - x1, d1y = p0y - y1;
    double const d2x = x2 - x1, d2y = y2 - y1;
    double const l1 = std::hypot(d1x, d1y);
    double const l2 = std::hypot(d2x, d2y);
    if (r == 0 || l1 == 0 || l2 == 0) {
        b.line_to(x1, y1);
        return;
    }
    double const cross = d1x * d2y - d1y * d2x;
    // The cross product is l1 * l2 times the sine of the angle, so this catches points practically
    // on one line. There tan(h) or the length bl below would be close to 0 and the divisions would
    // blow up.
    if (std::fabs(cross) < l2 * (l1 * 1e-9)) {
        b.line_to(x1, y1);
        return;
    }
    // Rounding can push the quotient slightly past 1, for which acos gives NaN.
    double const cos_a = std::clamp((d1x * d2x + d1y * d2y) / (l1 * l2), -1.0, 1.0);
    double const h = std::acos(cos_a) / 2;
    // h is half the angle at the corner; dist is how far from the corner the circle touches the
    // sides. The centre lies on the bisector, r / sin(h) away.
    double const dist = r / std::tan(h);
    double const t1x = x1 + dist * d1x / l1, t1y = y1 + dist * d1y / l1;
    double const t2x = x1 + dist * d2x / l2, t2y = y1 + dist * d2y / l2;
    double bx = d1x / l1 + d2x / l2;
    double by = d1y / l1 + d2y / l2;
    double const bl = std::hypot(bx, by);
    bx /= bl;
    by /= bl;
    double const centre_x = x1 + (r / std::sin(h)) * bx;
    double const centre_y = y1 + (r / std::sin(h)) * by;
    double const a1 = std::atan2(t1y - centre_y, t1x - centre_x);
    double const a2 = std::atan2(t2y - centre_y, t2x - centre_x);
    b.line_to(t1x, t1y);
    // The sign of the cross product tells which way the path turns, and the arc must take the
    // short way round. In the example above it is -100, so the arc runs clockwise from -pi/2 to 0.
    b.ellipse_arc(centre_x, centre_y, r, r, 0, a1, a2, cross > 0);
}

void round_rect(Builder& b, std::span<CanvasArg const> args)
{
    double x = canvas_number_arg(args, 0, 0);
    double y = canvas_number_arg(args, 1, 0);
    double w = canvas_number_arg(args, 2, 0);
    double h = canvas_number_arg(args, 3, 0);
    auto radii = round_rect_radii(args);
    if (!radii) {
        return;
    }
    // Corners: 0 upper-left, 1 upper-right, 2 lower-right, 3 lower-left. A negative side
    // flips the rectangle and its corners with it, as HTML does.
    auto& r = *radii;
    // For x = 10 and w = -4 the rectangle becomes x = 6 and w = 4, and left and right radii trade
    // places.
    if (w < 0) {
        x += w;
        w = -w;
        std::swap(r[0], r[1]);
        std::swap(r[2], r[3]);
    }
    if (h < 0) {
        y += h;
        h = -h;
        std::swap(r[0], r[3]);
        std::swap(r[1], r[2]);
    }
    // HTML: when the radii of a side add up to more than the side, all shrink by one factor.
    double scale = 1;
    // Radii of 8 and 12 on a side of 10 give a factor of 0.5, so 4 and 6. The factor starts at 1
    // and can only fall, and a side without radii is skipped to avoid dividing by 0.
    auto fit = [&](double side, double a, double c) {
        if (a + c > 0) {
            scale = std::min(scale, side / (a + c));
        }
    };
    fit(w, r[0], r[1]);
    fit(h, r[1], r[2]);
    fit(w, r[3], r[2]);
    fit(h, r[0], r[3]);
    for (auto& v : r) {
        v *= scale;
    }
    if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) {
        b.rect(x, y, w, h);
    } else {
        // Goes round clockwise from the end of the upper-left corner. The lines stop exactly where
        // the following corner_arc expects the current point; a radius of 0 needs no arc.
        b.move_to(x + r[0], y);
        b.line_to(x + w - r[1], y);
        if (r[1] > 0) {
            b.corner_arc(x + w - r[1], y + r[1], r[1], -canvas_pi / 2);
        }
        b.line_to(x + w, y + h - r[2]);
        if (r[2] > 0) {
            b.corner_arc(x + w - r[2], y + h - r[2], r[2], 0);
        }
        b.line_to(x + r[3], y + h);
        if (r[3] > 0) {
            b.corner_arc(x + r[3], y + h - r[3], r[3], canvas_pi / 2);
        }
        b.line_to(x, y + r[0]);
        if (r[0] > 0) {
            b.corner_arc(x + r[0], y + r[0], r[0], canvas_pi);
        }
        b.close();
    }
    // The next segment starts a new subpath at (x, y).
    auto const& t = b.t;
    // close() left the current point at (x + r[0], y), so it is set anew here. The subpath is
    // closed, and ensure_subpath will therefore move to this point.
    auto const cx = canvas_narrow(t[0] * x + t[2] * y + t[4]);
    auto const cy = canvas_narrow(t[1] * x + t[3] * y + t[5]);
    if (!cx || !cy) {
        b.bad = true;
        return;
    }
    b.p.current_x = *cx;
    b.p.current_y = *cy;
    b.p.has_point = 1;
}

void add_path(Builder& b, PathObjects const& objects, std::span<CanvasArg const> args)
{
    if (args.empty() || args[0].kind != ArgKind::PathRef) {
        return;
    }
    auto found = objects.find(args[0].id);
    // The limit is checked for the whole object beforehand, so it is added completely or not at
    // all.
    if (found == objects.end() || b.p.coords.size() + found->second.coords.size() > max_path_coords) {
        return;
    }
    // The mapped path is a copy, so the inserts below do not read from a list that is growing
    // under them. If it cannot be mapped, nothing has been added yet and `bad` need not be set.
    auto mapped = canvas_transform_path(found->second, b.t);
    if (!mapped) {
        return;
    }
    b.p.verbs.insert(b.p.verbs.end(), mapped->verbs.begin(), mapped->verbs.end());
    b.p.coords.insert(b.p.coords.end(), mapped->coords.begin(), mapped->coords.end());
    b.p.open = mapped->open;
    b.p.has_point = mapped->has_point;
    if (mapped->coords.size() >= 2) {
        b.p.current_x = mapped->coords[mapped->coords.size() - 2];
        b.p.current_y = mapped->coords.back();
    }
}

}

// Applies one path call. Missing numbers count as 0, and an op outside the path methods is
// ignored.
void canvas_path_build(PathObjects const& path_objects, CanvasPath& path, Transform const& transform, uint8_t op,
    std::span<CanvasArg const> args)
{
    // A path at its limit takes no more calls, not even a closePath, which would add no
    // coordinates.
    if (path.coords.size() > max_path_coords - 1) {
        return;
    }
    if (op < method::add_path || op > method::round_rect) {
        return;
    }
    // An operation that stores an unrepresentable point is undone whole.
    size_t const verbs_before = path.verbs.size();
    size_t const coords_before = path.coords.size();
    // The lists are only appended to, so their old lengths are enough to restore them; copying
    // them on each call would be costly for a long path.
    CanvasPath const fields_before { {}, {}, path.start_x, path.start_y, path.current_x, path.current_y, path.open,
        path.has_point };

    Builder b { path, transform };
    auto n = [&](size_t i) { return canvas_number_arg(args, i, 0); };
    switch (op) {
    case method::add_path:
        add_path(b, path_objects, args);
        break;
    case method::arc:
        // A negative radius is drawn as 0 here, leaving a line to the centre, whereas ellipse
        // below ignores the call.
        b.ellipse_arc(n(0), n(1), std::max(0.0, n(2)), std::max(0.0, n(2)), 0, n(3), n(4), flag_arg(args, 5));
        break;
    case method::arc_to:
        arc_to(b, args);
        break;
    case method::bezier_curve_to:
        // On an empty path the curve starts at its first control point.
        b.ensure_subpath(n(0), n(1));
        path.verbs.push_back(VerbCubic);
        b.push(n(0), n(1));
        b.push(n(2), n(3));
        // Only the end point becomes the current point; the control points are stored but not
        // drawn through.
        b.set_current(b.push(n(4), n(5)));
        break;
    case method::close_path:
        b.close();
        break;
    case method::ellipse: {
        auto negative = [&](size_t i) {
            return i < args.size() && args[i].is_number() && std::isfinite(args[i].number) && args[i].number < 0;
        };
        if (negative(2) || negative(3)) {
            break;
        }
        b.ellipse_arc(n(0), n(1), n(2), n(3), n(4), n(5), n(6), flag_arg(args, 7));
        break;
    }
    case method::line_to:
        b.line_to(n(0), n(1));
        break;
    case method::move_to:
        b.move_to(n(0), n(1));
        break;
    case method::quadratic_curve_to:
        b.ensure_subpath(n(0), n(1));
        path.verbs.push_back(VerbQuadratic);
        b.push(n(0), n(1));
        b.set_current(b.push(n(2), n(3)));
        break;
    case method::rect:
        b.rect(n(0), n(1), n(2), n(3));
        break;
    case method::round_rect:
        round_rect(b, args);
        break;
    default:
        break;
    }
    // The fields go back along with the lists. A current point left over from a refused line would
    // otherwise shift the start of the next arcTo or subpath.
    if (b.bad) {
        path.verbs.resize(verbs_before);
        path.coords.resize(coords_before);
        path.start_x = fields_before.start_x;
        path.start_y = fields_before.start_y;
        path.current_x = fields_before.current_x;
        path.current_y = fields_before.current_y;
        path.open = fields_before.open;
        path.has_point = fields_before.has_point;
    }
}

}
