// Borders as paint operations: one stroke for alike sides, one even-odd path for a uniform
// double border, else one clipped drawing per side; dots and dashes fitted to their length.

#include "document/border_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brindle/element/computed_values.h"
#include "document/widget_container.h"

namespace document {

namespace {

namespace e = brindle::element;
using brindle::background::BorderSidePx;

// Drawing starts in draw_border_set, which first swaps shaded sides for solid ones in two tones
// and calls itself again, then chooses a shape by how alike the sides are and whether the corners
// are round. BorderPainter wraps the three callbacks, so shapes are built as path records and
// handed on, with a clip pushed before the drawing it limits and popped right after.
// fit_dash_pattern turns a length and a width into a dash and a gap, and apply_fit copies them
// onto a stroke. Sides run left, top, right, bottom throughout, and neighbours are found by
// stepping round that order.
constexpr float kappa = 0.5523f;

// Styles 0 and 1 draw nothing, and neither does a zero width or a fully transparent colour.
bool visible(BorderSidePx const& side) { return side.width > 0 && side.style > 1 && side.color.color.alpha != 0; }

// Widths may differ by rounding noise below 0.0001 and still match; colour and style must match
// exactly.
bool equal(BorderSidePx const& a, BorderSidePx const& b)
{
    return std::fabs(a.width - b.width) < 1e-4f && a.color.color == b.color.color && a.style == b.style;
}

bool is_dotted_or_dashed(std::uint32_t style) { return style == e::border_dotted || style == e::border_dashed; }

// The result may have a negative size: a box 10 wide with sides of 6 and 6 comes out as -2, so
// callers that need a real area test for it.
Rect shrink(Rect const& box, float left, float top, float right, float bottom)
{
    return { box.x + left, box.y + top, box.width - left - right, box.height - top - bottom };
}

// Radii order: top-left x, y, top-right x, y, bottom-right x, y, bottom-left x, y.
BorderRadii shrink_radii(BorderRadii const& radii, float left, float top, float right, float bottom)
{
    // A radius no larger than the border leaves a square corner inside: with a side of 4, a radius
    // of 10 becomes 6 and a radius of 3 becomes 0, not -1.
    return { std::max(radii[0] - left, 0.0f), std::max(radii[1] - top, 0.0f), std::max(radii[2] - right, 0.0f),
        std::max(radii[3] - top, 0.0f), std::max(radii[4] - right, 0.0f), std::max(radii[5] - bottom, 0.0f),
        std::max(radii[6] - left, 0.0f), std::max(radii[7] - bottom, 0.0f) };
}

void move_to(PathRecord& path, float x, float y)
{
    // Points are a flat run of floats: a move or a line adds two, a cubic six, a close none.
    // draw_border_set reads corners back by these offsets.
    path.verbs.push_back(path_move_to);
    path.points.insert(path.points.end(), { x, y });
}

void line_to(PathRecord& path, float x, float y)
{
    path.verbs.push_back(path_line_to);
    path.points.insert(path.points.end(), { x, y });
}

void cubic_to(PathRecord& path, float x1, float y1, float x2, float y2, float x, float y)
{
    path.verbs.push_back(path_cubic_to);
    path.points.insert(path.points.end(), { x1, y1, x2, y2, x, y });
}

void close(PathRecord& path) { path.verbs.push_back(path_close); }

}

void add_rounded_rect(PathRecord& path, Rect const& box, BorderRadii const& r)
{
    float const left = box.x, top = box.y, right = box.x + box.width, bottom = box.y + box.height;
    move_to(path, left + r[0], top);
    line_to(path, right - r[2], top);
    // The control points lie kappa of the radius from the arc's ends towards the corner. With
    // right = 100, top = 0 and radii of 10, the curve leaves (90, 0), is steered by (95.523, 0)
    // and (100, 4.477), and ends at (100, 10). Zero radii shrink the curve to a point but still
    // add it, so the number of verbs is the same for all boxes.
    cubic_to(path, right - r[2] + r[2] * kappa, top, right, top + r[3] - r[3] * kappa, right, top + r[3]);
    line_to(path, right, bottom - r[5]);
    cubic_to(path, right, bottom - r[5] + r[5] * kappa, right - r[4] + r[4] * kappa, bottom, right - r[4], bottom);
    line_to(path, left + r[6], bottom);
    cubic_to(path, left + r[6] - r[6] * kappa, bottom, left, bottom - r[7] + r[7] * kappa, left, bottom - r[7]);
    line_to(path, left, top + r[1]);
    cubic_to(path, left, top + r[1] - r[1] * kappa, left + r[0] - r[0] * kappa, top, left + r[0], top);
    close(path);
}

DashFit fit_dash_pattern(float length, float width, bool dotted, bool closed)
{
    DashFit fit;
    float const e = length, f = width;
    // Written as negated comparisons so that a NaN length or width also ends up solid.
    if (!(e > 0) || !(f > 0)) {
        fit.solid = true;
        return fit;
    }
    // Round dots are dashes of length zero that get their body from the line cap set in apply_fit,
    // so the gap stored here is the distance from one dot's centre to the next.
    if (dotted && f > 3) {
        fit.round_dots = true;
        fit.dash = 0;
        float const m = 2 * f;
        float gap = 0;
        // Below two widths there is room for one dot: a gap this large puts the second one past
        // the end.
        if (e < m) {
            gap = m;
        } else {
            // Tries the dot count that fits and one more, and keeps the spacing nearer to one
            // width. An open line of 100 with width 10 gives v = 5: five dots leave gaps of 12.5,
            // six leave 8, and 8 is nearer to 10. An open line has one gap fewer than dots, a
            // closed loop has as many.
            float const v = std::floor(closed ? e / m : (e + f) / m);
            float const first = closed ? (e - f * v) / v : (e - f * v) / (v - 1);
            float const second = closed ? (e - f * (v + 1)) / (v + 1) : (e - f * (v + 1)) / v;
            gap = second > 0 && std::fabs(second - f) <= std::fabs(first - f) ? second : first;
        }
        // The hundredth taken off keeps the last dot on the line in spite of rounding: six dots at
        // a step of 17.99 end at 89.95 on a path of 90.
        fit.gap = f + gap - 0.01f;
        // An open line of exactly two widths gives v = 1 and divides by zero: at length 20 and
        // width 10, first is infinite and second is 0, so first is chosen. The gap then becomes
        // 40, longer than the line, and one dot is drawn.
        if (!std::isfinite(fit.gap)) {
            fit.gap = m + e;
        }
        return fit;
    }
    float d = 0, g = 0;
    if (dotted) {
        d = f;
        g = f;
        if (e <= 2 * f) {
            fit.solid = true;
            return fit;
        }
    } else {
        // Thin dashes are longer in proportion, so that they still read as dashes: width 4 gives 8
        // on and 4 off, width 1 gives 3 on and 2 off.
        d = f >= 3 ? 2 * f : 3 * f;
        g = f >= 3 ? f : 2 * f;
        if (e <= 2 * d) {
            fit.solid = true;
            return fit;
        }
    }
    // An open line should begin and end with a dash, so its shortest pattern is dash, gap, dash.
    // If even that is too long, both parts shrink alike: width 1 needs 8, and a length of 7 gets
    // dashes of 2.625 and a gap of 1.75.
    float const period = closed ? d + g : 2 * d + g;
    if (e <= period) {
        fit.dash = d * e / period;
        fit.gap = g * e / period;
        return fit;
    }
    fit.dash = d;
    fit.gap = g;
    // Dashes keep their length and the gap takes up the slack; thin square dots keep both. An open
    // line of 100 at width 4 has dashes of 8 and w = 8: eight dashes leave gaps of 5.14, nine
    // leave 3.5, which is nearer to 4. The early returns above ensure w is at least 2 on an open
    // line, so w - 1 is not zero.
    if (!dotted) {
        float const w = std::floor(closed ? e / (d + g) : (e + g) / (d + g));
        float const first = closed ? (e - d * w) / w : (e - d * w) / (w - 1);
        float const second = closed ? (e - d * (w + 1)) / (w + 1) : (e - d * (w + 1)) / w;
        fit.gap = second > 0 && std::fabs(second - g) <= std::fabs(first - g) ? second : first;
    }
    return fit;
}

namespace {

void apply_fit(PathRecord& path, DashFit const& fit)
{
    path.line_cap = fit.round_dots ? 1 : 0;
    if (!fit.solid) {
        path.dashes = { fit.dash, fit.gap };
    }
}

// A quarter of Ramanujan's estimate for the perimeter of an ellipse; radii of 10 and 10 give
// 15.71. With one radius zero the corner is a straight piece as long as the other radius.
float arc_length(float rx, float ry)
{
    if (rx > 0 && ry > 0) {
        return std::numbers::pi_v<float> / 4 * (3 * (rx + ry) - std::sqrt((3 * rx + ry) * (rx + 3 * ry)));
    }
    return std::sqrt(rx * rx + ry * ry);
}

// Holds its own copies of the callbacks. Each clip_to needs a matching pop before the caller
// returns, or later drawing stays clipped.
class BorderPainter {
public:
    BorderPainter(std::function<void(PaintOp)> append, std::function<void(PaintOp const&)> push_clip,
        std::function<void()> pop_clip)
        : m_append(std::move(append))
        , m_push_clip(std::move(push_clip))
        , m_pop_clip(std::move(pop_clip))
    {
    }

    void clip_to(std::shared_ptr<PathRecord> path, Rect const& bounds)
    {
        PaintOp op;
        op.kind = PaintOpKind::PushClip;
        op.rect = bounds;
        op.path = std::move(path);
        m_push_clip(op);
    }

    void pop() { m_pop_clip(); }

    void path(std::shared_ptr<PathRecord> record)
    {
        PaintOp op;
        op.kind = PaintOpKind::Path;
        op.path = std::move(record);
        m_append(std::move(op));
    }

    // Strokes the centre line and lets the ring between the outer and inner edges trim it. The
    // centre radii come by value because they are clamped here, and the same clamped values must
    // serve both the measured length and the drawn path.
    void dashed_ring(Rect const& outer, BorderRadii const& outer_radii, Rect const& inner,
        BorderRadii const& inner_radii, Rect const& centre, BorderRadii centre_radii, float side_width,
        float base_width, bool dotted, std::uint32_t color)
    {
        // Stays 0 when the borders meet in the middle, which makes the fit solid.
        float perimeter = 0;
        if (centre.width > 0 && centre.height > 0) {
            perimeter = 2 * (centre.width + centre.height);
            for (int corner = 0; corner < 4; ++corner) {
                float& rx = centre_radii[2 * corner];
                float& ry = centre_radii[2 * corner + 1];
                rx = std::clamp(rx, 0.0f, centre.width / 2);
                ry = std::clamp(ry, 0.0f, centre.height / 2);
                if (rx > 0 || ry > 0) {
                    // Swaps the two straight legs of a corner for its arc. A centre box of 100 by
                    // 50 with radii of 10 starts at 300 and loses 4.29 per corner, giving 282.8,
                    // floored to 282.
                    perimeter += arc_length(rx, ry) - rx - ry;
                }
            }
            perimeter = std::floor(perimeter);
        }
        DashFit const fit = fit_dash_pattern(perimeter, side_width, dotted, true);
        auto ring = std::make_shared<PathRecord>();
        add_rounded_rect(*ring, outer, outer_radii);
        add_rounded_rect(*ring, inner, inner_radii);
        // Both rectangles run clockwise, so a winding fill would cover the inside too; the
        // even-odd rule is what makes the hole.
        ring->even_odd = 1;
        clip_to(ring, outer);
        auto stroke = std::make_shared<PathRecord>();
        add_rounded_rect(*stroke, centre, centre_radii);
        stroke->stroke = 1;
        stroke->stroke_color = color;
        // Round dots take their diameter from the stroke width, so it must be exact. Other strokes
        // are made wide enough to overshoot the ring, and the clip gives them their true edges.
        stroke->stroke_width = fit.round_dots ? side_width : 2.2f * base_width;
        apply_fit(*stroke, fit);
        path(std::move(stroke));
        pop();
    }

private:
    std::function<void(PaintOp)> m_append;
    std::function<void(PaintOp const&)> m_push_clip;
    std::function<void()> m_pop_clip;
};

// The point where the line through a and b meets the line through c and d; none when they
// are parallel.
std::optional<std::pair<float, float>> meet(
    float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy)
{
    // The factor t is not limited to 0 to 1, so the point may lie beyond the given ends. That is
    // needed here, since the short corner diagonals are extended far into the box. Two equal
    // points give a zero denominator as well and count as parallel.
    float const denominator = (ax - bx) * (cy - dy) - (ay - by) * (cx - dx);
    if (std::fabs(denominator) < 1e-9f) {
        return std::nullopt;
    }
    float const t = ((ax - cx) * (cy - dy) - (ay - cy) * (cx - dx)) / denominator;
    return std::pair { ax + t * (bx - ax), ay + t * (by - ay) };
}

// Depends on the numeric order of the styles, with groove lowest and outset highest.
bool is_shaded(std::uint32_t style) { return style >= e::border_groove && style <= e::border_outset; }

// The two shades of a three-dimensional border: the colour scaled so that its largest
// channel moves by a third of the range (black lightens to a dark grey), alpha kept. These
// are the reference browser's shades, measured from its pictures.
brindle::web_color::WebColor shade(brindle::web_color::WebColor color, bool dark)
{
    // Just under 256, so that truncation spreads 0 to 1 evenly over the byte values and 1.0 gives
    // 255 instead of overflowing.
    float const top = 255.99998f;
    float const r = color.red / 255.0f, g = color.green / 255.0f, b = color.blue / 255.0f;
    float const v = std::max({ r, g, b });
    auto channel = [&](float c, float m) { return std::uint8_t(std::clamp(c * m, 0.0f, 1.0f) * top); };
    if (dark) {
        // Channels share one factor, which keeps the hue. A largest channel at full strength gives
        // 0.67, turning 255 into 171; one at or below 0.33 gives black.
        float const m = v == 0 ? 0 : std::max(0.0f, (v - 0.33f) / v);
        return { channel(r, m), channel(g, m), channel(b, m), color.alpha };
    }
    // Black has no ratio to scale by, and v would be a zero divisor below; 0x54 is 84, a third of
    // the range.
    if (v == 0) {
        return { 0x54, 0x54, 0x54, color.alpha };
    }
    // Red 100, green 50, blue 0 becomes 184, 92, 0. White has no room left and stays white.
    float const m = std::min(1.0f, v + 0.33f) / v;
    return { channel(r, m), channel(g, m), channel(b, m), color.alpha };
}

// Whether side `s` (left, top, right, bottom) of an inset border is the dark one; outset
// is the other way round.
bool dark_side(std::uint32_t style, int s, bool inner)
{
    // Inset has its left and top sides dark. A groove is inset in its outer half and outset in its
    // inner half, and a ridge the reverse, so the two halves of one side always get opposite
    // shades.
    bool const top_left = s == 0 || s == 1;
    bool inset_like = style == e::border_inset;
    if (style == e::border_groove) {
        inset_like = !inner;
    } else if (style == e::border_ridge) {
        inset_like = inner;
    }
    return inset_like == top_left;
}

}

void draw_border_set(brindle::background::BordersPaint const& borders, Rect const& box,
    std::function<void(PaintOp)> const& append, std::function<void(PaintOp const&)> const& push_clip,
    std::function<void()> const& pop_clip)
{
    auto const& sides = borders.sides; // left, top, right, bottom
    BorderRadii radii {};
    std::copy(borders.radii.begin(), borders.radii.end(), radii.begin());
    bool const any_visible = std::any_of(sides.begin(), sides.end(), visible);
    if (!any_visible) {
        return;
    }
    // Groove, ridge, inset and outset sides are drawn as solid sides in their two shades
    // (CSS Backgrounds 3: carved into or coming out of the canvas): the whole width in the
    // outer shade, for groove and ridge only the outer half, and then their inner half in
    // the other shade, split at a whole pixel so that each band stays sharp.
    if (std::any_of(
            sides.begin(), sides.end(), [](auto const& side) { return visible(side) && is_shaded(side.style); })) {
        // Starts as a full copy, so sides that are not shaded are drawn by the first nested call
        // with their own style; the inner set receives groove and ridge sides alone.
        brindle::background::BordersPaint outer = borders;
        brindle::background::BordersPaint inner;
        bool halves = false;
        float const edges[4] = { box.x, box.y, box.x + box.width, box.y + box.height };
        // How far the inner set starts inside the box on each side; it stays 0 for sides without a
        // second half.
        float bands[4] = { 0, 0, 0, 0 };
        bool const rounded_box = std::any_of(radii.begin(), radii.end(), [](float r) { return r != 0; });
        for (int s = 0; s < 4; ++s) {
            auto const& side = sides[static_cast<std::size_t>(s)];
            auto& out = outer.sides[static_cast<std::size_t>(s)];
            if (!visible(side) || !is_shaded(side.style)) {
                continue;
            }
            // Making the side solid is also what ends the recursion: the nested calls find no
            // shaded side.
            out.style = e::border_solid;
            out.color.color = shade(side.color.color, dark_side(side.style, s, false));
            if (side.style != e::border_groove && side.style != e::border_ridge) {
                continue;
            }
            // Square boxes split at the pixel edge nearest the middle of the side; rounded
            // ones keep the whole pixels of the outer half.
            float const towards = s < 2 ? 1.0f : -1.0f;
            // A left side of 5 from x = 10 splits at 13, giving 3 outside and 2 inside; a right
            // side of 5 ending at 110 splits at 108, giving 2 and 3. With rounded corners both get
            // 2 outside.
            float const split = std::floor(edges[s] + towards * side.width / 2 + 0.5f);
            bands[s]
                = rounded_box ? std::floor(side.width / 2) : std::clamp((split - edges[s]) * towards, 0.0f, side.width);
            // Each band is drawn once, so that translucent colours do not add up.
            out.width = bands[s];
            auto& in = inner.sides[static_cast<std::size_t>(s)];
            // A side of one pixel goes whole into one band: a left side from x = 10 leaves 0 here,
            // a right side ending at 20 leaves 1 and its outer band is 0. visible() drops
            // whichever is empty.
            in.width = side.width - bands[s];
            in.style = e::border_solid;
            in.color = side.color;
            in.color.color = shade(side.color.color, dark_side(side.style, s, true));
            halves = halves || in.width > 0;
        }
        draw_border_set(outer, box, append, push_clip, pop_clip);
        if (halves) {
            // Box and radii shrink by the same bands that set the outer widths, so the inner half
            // begins exactly where the outer one stops.
            BorderRadii const inner_radii = shrink_radii(radii, bands[0], bands[1], bands[2], bands[3]);
            std::copy(inner_radii.begin(), inner_radii.end(), inner.radii.begin());
            draw_border_set(inner, shrink(box, bands[0], bands[1], bands[2], bands[3]), append, push_clip, pop_clip);
        }
        return;
    }
    bool const uniform = std::all_of(sides.begin(), sides.end(), visible)
        && std::all_of(sides.begin(), sides.end(), [&](auto const& side) { return equal(side, sides[0]); });
    bool const rounded = std::any_of(radii.begin(), radii.end(), [](float r) { return r != 0; });
    // Widths count here even for sides that visible() rejects, so a transparent side still takes
    // its space and its neighbours are cut at a slant towards it.
    float const wl = sides[0].width, wt = sides[1].width, wr = sides[2].width, wb = sides[3].width;
    Rect const inner = shrink(box, wl, wt, wr, wb);
    BorderRadii const inner_radii = shrink_radii(radii, wl, wt, wr, wb);
    Rect const centre = shrink(box, wl / 2, wt / 2, wr / 2, wb / 2);
    BorderRadii const centre_radii = shrink_radii(radii, wl / 2, wt / 2, wr / 2, wb / 2);
    BorderPainter painter(append, push_clip, pop_clip);
    std::uint32_t const uniform_color = packed_color(sides[0].color.color);
    float const w = sides[0].width;
    std::uint32_t const style = sides[0].style;
    // With no radius above the width, the inner corners are square. The nested call gets zero
    // radii, so it cannot come back to this branch and draws side by side, its own clips nested in
    // this one.
    if (uniform && rounded && style == e::border_dashed
        && std::all_of(radii.begin(), radii.end(), [&](float r) { return r <= w; })) {
        // Rounded dashes run along each side as on a square box, from corner to corner,
        // inside the rounded ring.
        auto ring = std::make_shared<PathRecord>();
        add_rounded_rect(*ring, box, radii);
        add_rounded_rect(*ring, inner, inner_radii);
        ring->even_odd = 1;
        painter.clip_to(ring, box);
        brindle::background::BordersPaint square = borders;
        square.radii.fill(0);
        draw_border_set(square, box, append, push_clip, pop_clip);
        painter.pop();
        return;
    }
    if (uniform && ((is_dotted_or_dashed(style) && rounded) || (style == e::border_double && w >= 3))) {
        if (style == e::border_double) {
            auto path = std::make_shared<PathRecord>();
            path->fill = 1;
            path->even_odd = 1;
            path->fill_color = uniform_color;
            // Four nested outlines under the even-odd rule give two bands: at width 6 the paint
            // covers 0 to 2 and 4 to 6, and 2 to 4 stays open.
            for (float inset : { 0.0f, w / 3, 2 * w / 3, w }) {
                Rect const ring = shrink(box, inset, inset, inset, inset);
                // Insets that use up the box are dropped, since a negative size would turn the
                // outline inside out.
                if (inset > 0 && (!(ring.width > 0) || !(ring.height > 0))) {
                    continue;
                }
                add_rounded_rect(*path, ring, shrink_radii(radii, inset, inset, inset, inset));
            }
            painter.path(std::move(path));
            return;
        }
        painter.dashed_ring(
            box, radii, inner, inner_radii, centre, centre_radii, w, w, style == e::border_dotted, uniform_color);
        return;
    }
    // Square dotted and dashed borders are left for the loop below, where each side gets its own
    // fit. A double border thinner than 3 ends here as a single line.
    if (uniform && (rounded || !is_dotted_or_dashed(style))) {
        PaintOp op;
        op.kind = PaintOpKind::StrokeRect;
        // A stroke spreads half its width to both sides of its path, so the path moves in by that
        // half: a box 100 wide with a border of 4 is stroked as 96, starting at 2.
        op.rect = { box.x + w / 2, box.y + w / 2, box.width - w, box.height - w };
        for (std::size_t i = 0; i < 8; ++i) {
            op.radii[i] = std::max(radii[i] - w / 2, 0.0f);
        }
        op.line_width = w;
        op.color = uniform_color;
        append(std::move(op));
        return;
    }
    // Outer corners: top-left, top-right, bottom-right, bottom-left, and the inner ones.
    float const ox[4] = { box.x, box.x + box.width, box.x + box.width, box.x };
    float const oy[4] = { box.y, box.y, box.y + box.height, box.y + box.height };
    float const ix[4] = { inner.x, inner.x + inner.width, inner.x + inner.width, inner.x };
    float const iy[4] = { inner.y, inner.y, inner.y + inner.height, inner.y + inner.height };
    // Per side (left, top, right, bottom) its two corners, in drawing order.
    static constexpr int corners[4][2] = { { 3, 0 }, { 0, 1 }, { 1, 2 }, { 2, 3 } };
    for (int s = 0; s < 4; ++s) {
        BorderSidePx const& side = sides[static_cast<std::size_t>(s)];
        if (!visible(side)) {
            continue;
        }
        std::uint32_t const color = packed_color(side.color.color);
        // Corner a comes before b going clockwise, so outer a, outer b, inner b, inner a goes
        // round the side without crossing itself.
        int const a = corners[s][0], b = corners[s][1];
        bool const dashes = is_dotted_or_dashed(side.style);
        if (!rounded) {
            // Neighbours share the slanted edge from outer to inner corner, which lets sides of
            // different colours meet without overlapping.
            auto trapezoid = std::make_shared<PathRecord>();
            move_to(*trapezoid, ox[a], oy[a]);
            line_to(*trapezoid, ox[b], oy[b]);
            line_to(*trapezoid, ix[b], iy[b]);
            line_to(*trapezoid, ix[a], iy[a]);
            close(*trapezoid);
            if (!dashes) {
                trapezoid->fill = 1;
                trapezoid->fill_color = color;
                painter.path(std::move(trapezoid));
                continue;
            }
            // Between sides alike the corner squares take both sides' dots and dashes whole:
            // the side's band then ends at the box's corners, not at a diagonal, whose
            // anti-aliased edge would leave a seam.
            auto const& before = sides[static_cast<std::size_t>((s + 3) % 4)];
            auto const& after = sides[static_cast<std::size_t>((s + 1) % 4)];
            if (equal(before, side) && equal(after, side)) {
                trapezoid = std::make_shared<PathRecord>();
                // Takes the side's inner edge across and the box's full extent along it. The left
                // side of a 100 by 50 box at the origin with width 4 becomes (0, 50), (0, 0), (4,
                // 0), (4, 50).
                float const bx[4] = { ox[a], ox[b],
                    s == 0       ? ix[b]
                        : s == 2 ? ix[b]
                                 : ox[b],
                    s == 0       ? ix[a]
                        : s == 2 ? ix[a]
                                 : ox[a] };
                float const by[4]
                    = { oy[a], oy[b], s == 1 || s == 3 ? iy[b] : oy[b], s == 1 || s == 3 ? iy[a] : oy[a] };
                move_to(*trapezoid, bx[0], by[0]);
                line_to(*trapezoid, bx[1], by[1]);
                line_to(*trapezoid, bx[2], by[2]);
                line_to(*trapezoid, bx[3], by[3]);
                close(*trapezoid);
            }
            // Has to follow the possible replacement above, so that the bounds belong to the path
            // used as clip. Both shapes have exactly four points, which the fixed offsets rely on.
            std::vector<float> const& corners_of = trapezoid->points;
            float const xs[4] = { corners_of[0], corners_of[2], corners_of[4], corners_of[6] };
            float const ys[4] = { corners_of[1], corners_of[3], corners_of[5], corners_of[7] };
            Rect const bounds { *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4),
                *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4) };
            painter.clip_to(trapezoid, bounds);
            bool const vertical = s == 0 || s == 2;
            // Measured over the whole outer side, corners included, so opposite sides of equal
            // width get the same pattern.
            float const length = std::round(vertical ? box.height : box.width);
            DashFit const fit = fit_dash_pattern(length, side.width, side.style == e::border_dotted, false);
            // Round caps reach half a width past the line's ends. Pulling the ends in by that much
            // makes the first and last dots touch the box's edge: a side of 100 with width 10 is
            // drawn from 5 to 95.
            float const pull = fit.round_dots ? side.width / 2 : 0;
            auto line = std::make_shared<PathRecord>();
            float const half = side.width / 2;
            if (vertical) {
                float const x = s == 0 ? box.x + half : box.x + box.width - half;
                move_to(*line, x, box.y + pull);
                line_to(*line, x, box.y + box.height - pull);
            } else {
                float const y = s == 1 ? box.y + half : box.y + box.height - half;
                move_to(*line, box.x + pull, y);
                line_to(*line, box.x + box.width - pull, y);
            }
            line->stroke = 1;
            line->stroke_width = side.width;
            line->stroke_color = color;
            apply_fit(*line, fit);
            painter.path(std::move(line));
            painter.pop();
            continue;
        }
        // The side's region between the corner diagonals, up to the centre line of the box.
        float const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
        bool const vertical = s == 0 || s == 2;
        float const lx0 = vertical ? cx : box.x, ly0 = vertical ? box.y : cy;
        float const lx1 = vertical ? cx : box.x + box.width, ly1 = vertical ? box.y + box.height : cy;
        auto reach_a = meet(ox[a], oy[a], ix[a], iy[a], lx0, ly0, lx1, ly1);
        auto reach_b = meet(ox[b], oy[b], ix[b], iy[b], lx0, ly0, lx1, ly1);
        // In a 100 by 40 box with equal widths, the left side's diagonals cross at (20, 20),
        // before the centre line at x = 50, so its region is a triangle. The top side's would
        // cross at y = 50, past the centre line at 20, so it is cut off there at (80, 20) and (20,
        // 20).
        auto cross = meet(ox[a], oy[a], ix[a], iy[a], ox[b], oy[b], ix[b], iy[b]);
        auto region = std::make_shared<PathRecord>();
        move_to(*region, ox[a], oy[a]);
        line_to(*region, ox[b], oy[b]);
        bool triangle = false;
        if (cross && reach_a && reach_b) {
            // The diagonals cross before the centre line when the crossing lies nearer the
            // side than the centre line does.
            float const side_coord = vertical ? ox[a] : oy[a];
            float const centre_coord = vertical ? cx : cy;
            float const cross_coord = vertical ? cross->first : cross->second;
            triangle = std::fabs(cross_coord - side_coord) < std::fabs(centre_coord - side_coord);
        }
        // Without a crossing to use, the tip falls back to the middle of the box, so the region is
        // still closed.
        if (triangle || !reach_a || !reach_b) {
            float const px = cross ? cross->first : cx, py = cross ? cross->second : cy;
            line_to(*region, px, py);
        } else {
            line_to(*region, reach_b->first, reach_b->second);
            line_to(*region, reach_a->first, reach_a->second);
        }
        close(*region);
        std::vector<float> const& pts = region->points;
        // The region has three or four points, so the bounds come from a loop over the pairs.
        float min_x = pts[0], max_x = pts[0], min_y = pts[1], max_y = pts[1];
        for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
            min_x = std::min(min_x, pts[i]);
            max_x = std::max(max_x, pts[i]);
            min_y = std::min(min_y, pts[i + 1]);
            max_y = std::max(max_y, pts[i + 1]);
        }
        painter.clip_to(region, { min_x, min_y, max_x - min_x, max_y - min_y });
        if (!dashes) {
            // The whole ring is filled in this side's colour and the clip keeps this side's share,
            // so curved corners need no path of their own.
            auto ring = std::make_shared<PathRecord>();
            add_rounded_rect(*ring, box, radii);
            add_rounded_rect(*ring, inner, inner_radii);
            ring->fill = 1;
            ring->even_odd = 1;
            ring->fill_color = color;
            painter.path(std::move(ring));
        } else {
            // Near a corner the ring takes on the neighbour's width, so the stroke must cover the
            // widest of the three: a side of 2 beside one of 10 is stroked 22 wide. The dash fit
            // still uses the side's own width.
            float const base = std::max({ side.width, sides[static_cast<std::size_t>((s + 3) % 4)].width,
                sides[static_cast<std::size_t>((s + 1) % 4)].width });
            painter.dashed_ring(box, radii, inner, inner_radii, centre, centre_radii, side.width, base,
                side.style == e::border_dotted, color);
        }
        painter.pop();
    }
}

void WidgetContainer::draw_borders(brindle::background::DrawingContext,
    brindle::background::BordersPaint const& borders, brindle::background::PaintRect const& box, std::uint8_t)
{
    // Returns before any clip is pushed, so the clip stack stays balanced.
    if (drawing_suppressed) {
        return;
    }
    // Clips go through push_clip_op instead of append, so the container's clip stack knows of
    // them. The lambdas refer to this call's locals and container, which is enough because
    // draw_border_set finishes with them before it returns.
    draw_border_set(
        borders, { box.x, box.y, box.width, box.height }, [&](PaintOp op) { append(std::move(op)); },
        [&](PaintOp const& clip) { push_clip_op(clip); }, [&]() { pop_clip(0); });
}

}
