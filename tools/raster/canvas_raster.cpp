/*
 * Replays canvas records in order onto one cairo ARGB32 image and returns its pixels as a Picture.
 * paint_canvas makes the surface and hands each record to a CanvasPainter, which picks a routine
 * by the record's kind. Filled, stroked and text shapes are drawn alone into a group, then
 * clipped, shadowed and composited as one picture. Paths and clips are taken in device space,
 * while gradients, text and the pen use the record's own matrix. Clip, operator and transform are
 * saved and restored around a record, so the only thing one record leaves to the next is pixels.
 */
#include "tools/raster/canvas_raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <cairo.h>

#include "tools/raster/surface_pixels.h"

namespace raster {

namespace {

// Largest width or height accepted, both for the picture and for a block of raw pixels.
constexpr int max_side = 16384;
// Clip lists longer than this are cut: each entry is a path over the whole picture.
constexpr std::size_t max_clip_entries = 1024;

// The colour is packed with red in the low byte and alpha in the high one, not premultiplied:
// 0x800000ff is pure red at 128/255 alpha.
void set_rgba(cairo_t* cr, std::uint32_t colour)
{
    cairo_set_source_rgba(cr, (colour & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0, ((colour >> 16) & 0xff) / 255.0,
        (colour >> 24) / 255.0);
}

void add_stop(cairo_pattern_t* pattern, double offset, std::uint32_t colour)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, (colour & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
        ((colour >> 16) & 0xff) / 255.0, (colour >> 24) / 255.0);
}

// The path's sub-paths in the current user space; stops at the first broken or
// non-finite segment.
void add_canvas_path(cairo_t* cr, CanvasPathData const& path)
{
    // Index into the flat x, y, x, y list. Verbs carry no index of their own, so each must consume
    // exactly its own points for the next to line up.
    std::size_t at = 0;
    // Takes the next pair; false when fewer than two numbers remain or either is not finite.
    // Callers then return, which keeps the segments already added.
    auto take = [&](double& x, double& y) {
        if (at + 1 >= path.points.size()) {
            return false;
        }
        x = path.points[at];
        y = path.points[at + 1];
        at += 2;
        return std::isfinite(x) && std::isfinite(y);
    };
    for (std::uint8_t verb : path.verbs) {
        double x[3];
        double y[3];
        switch (verb) {
        case 0:
        case 1:
            if (!take(x[0], y[0])) {
                return;
            }
            (verb == 0 ? cairo_move_to : cairo_line_to)(cr, x[0], y[0]);
            break;
        case 2: {
            if (!take(x[0], y[0]) || !take(x[1], y[1])) {
                return;
            }
            double x0 = x[0];
            double y0 = y[0];
            // A quadratic with no current point starts at its control point. With one, say (0,0),
            // control (3,3) and end (6,0) give the cubic controls (2,2) and (4,2).
            if (cairo_has_current_point(cr)) {
                cairo_get_current_point(cr, &x0, &y0);
            } else {
                cairo_move_to(cr, x0, y0);
            }
            // The quadratic as the cubic with the same curve.
            cairo_curve_to(cr, x0 + 2.0 / 3 * (x[0] - x0), y0 + 2.0 / 3 * (y[0] - y0), x[1] + 2.0 / 3 * (x[0] - x[1]),
                y[1] + 2.0 / 3 * (y[0] - y[1]), x[1], y[1]);
            break;
        }
        case 3:
            // No check for a current point is needed here: cairo_curve_to itself starts at the
            // first control point when there is none.
            if (!take(x[0], y[0]) || !take(x[1], y[1]) || !take(x[2], y[2])) {
                return;
            }
            cairo_curve_to(cr, x[0], y[0], x[1], y[1], x[2], y[2]);
            break;
        case 4:
            cairo_close_path(cr);
            break;
        // An unknown verb has an unknown number of points, so nothing after it could be read in
        // step.
        default:
            return;
        }
    }
}

// The table's order is the record's numbering of composite modes, so entries must not be moved. A
// number of 26 or more falls back to OVER.
cairo_operator_t operator_of(std::uint8_t composite)
{
    static constexpr cairo_operator_t table[26] = { CAIRO_OPERATOR_OVER, CAIRO_OPERATOR_IN, CAIRO_OPERATOR_OUT,
        CAIRO_OPERATOR_ATOP, CAIRO_OPERATOR_DEST_OVER, CAIRO_OPERATOR_DEST_IN, CAIRO_OPERATOR_DEST_OUT,
        CAIRO_OPERATOR_DEST_ATOP, CAIRO_OPERATOR_ADD, CAIRO_OPERATOR_SOURCE, CAIRO_OPERATOR_XOR,
        CAIRO_OPERATOR_MULTIPLY, CAIRO_OPERATOR_SCREEN, CAIRO_OPERATOR_OVERLAY, CAIRO_OPERATOR_DARKEN,
        CAIRO_OPERATOR_LIGHTEN, CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN, CAIRO_OPERATOR_HARD_LIGHT,
        CAIRO_OPERATOR_SOFT_LIGHT, CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_EXCLUSION, CAIRO_OPERATOR_HSL_HUE,
        CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR, CAIRO_OPERATOR_HSL_LUMINOSITY };
    return composite < 26 ? table[composite] : CAIRO_OPERATOR_OVER;
}

// The record's transform when cairo can use it (finite and invertible).
std::optional<cairo_matrix_t> matrix_of(CanvasRecord const& r)
{
    // A matrix cairo cannot invert would put the context into an error state that lasts, and every
    // later record would then draw nothing; such a record has to be refused before it reaches
    // cairo.
    auto const& m = r.matrix;
    if (!std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); })) {
        return std::nullopt;
    }
    cairo_matrix_t out;
    cairo_matrix_init(&out, m[0], m[1], m[2], m[3], m[4], m[5]);
    // cairo_matrix_invert works in place, so the test runs on a copy.
    cairo_matrix_t inverse = out;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    return out;
}

// These characters draw no square but still take up an advance in draw_shape.
bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0xA0; }

// The code points of UTF-8 text; a byte that starts no character counts as one.
std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t const length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
        // Keeps the payload bits of the lead byte: a length of 3 masks with 0x0F. The bytes E2 82
        // AC give 2, then 0x82, then 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // k counts the bytes really used. A sequence cut short yields whatever bits were read, and
        // decoding resumes at the byte that broke it; since k is at least 1 the loop always
        // advances.
        std::size_t k = 1;
        for (; k < length && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80; ++k) {
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(c);
        i += k;
    }
    return out;
}

// Owns the cairo context but neither the surface nor the font function, both of which must outlive
// it.
class CanvasPainter {
public:
    CanvasPainter(cairo_surface_t* surface, CanvasFontSizes const& fonts)
        : m_surface(surface)
        , m_cr(cairo_create(surface))
        , m_fonts(fonts)
    {
    }
    ~CanvasPainter() { cairo_destroy(m_cr); }
    CanvasPainter(CanvasPainter const&) = delete;
    CanvasPainter& operator=(CanvasPainter const&) = delete;

    void run(CanvasRecord const& r)
    {
        switch (r.kind) {
        case 0:
            // The operator is changed only inside the save, and no clip is in force between
            // records, so the clear covers the whole picture.
            cairo_save(m_cr);
            cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(m_cr);
            cairo_restore(m_cr);
            break;
        case 1:
        case 2:
        case 4:
            shape(r);
            break;
        case 3:
            // Erases a path inside the record's clips. The record's matrix, alpha and composite
            // mode play no part.
            cairo_save(m_cr);
            clip(r);
            add_canvas_path(m_cr, r.path);
            cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
            cairo_fill(m_cr);
            cairo_restore(m_cr);
            break;
        case 6:
            pixels(r);
            break;
        default:
            break;
        }
    }

private:
    // Intersects the entries one after another. cairo_clip can only shrink the region, so callers
    // must hold a cairo_save to get the full area back. No list means no clipping, whereas an
    // entry with an empty path clips everything away.
    void clip(CanvasRecord const& r)
    {
        if (!r.clips) {
            return;
        }
        std::size_t n = 0;
        for (auto const& entry : *r.clips) {
            if (n++ == max_clip_entries) {
                break;
            }
            cairo_new_path(m_cr);
            add_canvas_path(m_cr, entry.path);
            cairo_set_fill_rule(m_cr, entry.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_clip(m_cr);
        }
        // Callers fill next and count on a clean path and the winding rule, whichever rule the
        // last entry used.
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        cairo_new_path(m_cr);
    }

    // Sets the record's paint as the source, its geometry in the user space `m` while
    // the current transform is the identity (cairo locks a source to the user space it was
    // set in); false when the paint draws nothing.
    bool set_paint(CanvasRecord const& r, cairo_matrix_t const& m)
    {
        auto const& v = r.paint_values;
        cairo_pattern_t* pattern = nullptr;
        if (r.paint == 1) {
            pattern = cairo_pattern_create_linear(v[0], v[1], v[2], v[3]);
        } else if (r.paint == 2) {
            // Written as a negated test so that a NaN radius is refused along with a negative one.
            if (!(v[2] >= 0 && v[5] >= 0)) {
                return false;
            }
            pattern = cairo_pattern_create_radial(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (r.paint == 3) {
            if (r.stops.empty()) {
                return false;
            }
            // The wedges are painted into a group of their own, which then becomes the source; the
            // caller's group receives none of them directly.
            cairo_push_group(m_cr);
            conic_wedges(r, m);
            cairo_pop_group_to_source(m_cr);
            return true;
        } else {
            set_rgba(m_cr, r.colour);
            return true;
        }
        for (auto const& stop : r.stops) {
            add_stop(pattern, std::clamp(double(stop.offset), 0.0, 1.0), stop.color);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // A pattern's matrix maps from user space to the pattern, hence the inverse: if m doubles,
        // device x 100 looks up the gradient at 50. matrix_of has already shown that m can be
        // inverted.
        cairo_matrix_t inverse = m;
        cairo_matrix_invert(&inverse);
        cairo_pattern_set_matrix(pattern, &inverse);
        cairo_set_source(m_cr, pattern);
        // The context holds its own reference to the pattern, so this one can be dropped.
        cairo_pattern_destroy(pattern);
        return true;
    }

    // A conic gradient as 720 wedges round its centre, over the whole picture.
    void conic_wedges(CanvasRecord const& r, cairo_matrix_t const& m)
    {
        auto const& v = r.paint_values;
        // Blends the two stops around t byte by byte; the stops must be in ascending order. With a
        // channel at 0 at offset 0 and at 255 at offset 0.5, t = 0.25 gives f = 0.5 and 128. Where
        // stops share an offset, the first ends one ramp and the last begins the next, which makes
        // a hard edge.
        auto colour_at = [&](double t) {
            auto const& s = r.stops;
            if (t <= s.front().offset) {
                return s.front().color;
            }
            for (std::size_t i = 1; i < s.size(); ++i) {
                if (t <= s[i].offset) {
                    double const span = s[i].offset - s[i - 1].offset;
                    double const f = span > 0 ? (t - s[i - 1].offset) / span : 1;
                    std::uint32_t out = 0;
                    for (int shift = 0; shift < 32; shift += 8) {
                        double const a = (s[i - 1].color >> shift) & 0xff;
                        double const b = (s[i].color >> shift) & 0xff;
                        out |= std::uint32_t(std::lround(a + (b - a) * f)) << shift;
                    }
                    return out;
                }
            }
            return s.back().color;
        };
        if (r.stops.empty()) {
            return;
        }
        cairo_save(m_cr);
        cairo_set_matrix(m_cr, &m);
        // Wedges meet edge to edge: antialiased seams would let the picture show through.
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
        double const reach = 4.0 * max_side;
        constexpr int wedges = 720;
        for (int i = 0; i < wedges; ++i) {
            double const a0 = v[0] + 2 * std::numbers::pi * i / wedges;
            // Each wedge runs 2% into the next, which covers rounding gaps between neighbours. Its
            // colour is taken at its middle, so wedge 0 uses t = 0.5/720.
            double const a1 = v[0] + 2 * std::numbers::pi * (i + 1.02) / wedges;
            set_rgba(m_cr, colour_at((i + 0.5) / wedges));
            cairo_move_to(m_cr, v[1], v[2]);
            cairo_line_to(m_cr, v[1] + reach * std::cos(a0), v[2] + reach * std::sin(a0));
            cairo_line_to(m_cr, v[1] + reach * std::cos(a1), v[2] + reach * std::sin(a1));
            cairo_close_path(m_cr);
            cairo_fill(m_cr);
        }
        cairo_restore(m_cr);
    }

    // The record's shape alone, in the current group: a device-space path filled or
    // stroked, or a text's glyph squares.
    void draw_shape(CanvasRecord const& r, cairo_matrix_t const& m)
    {
        bool const stroke = r.kind == 2 || (r.kind == 4 && r.text_stroke);
        if (r.kind == 4) {
            // Without a font function the size is 0 and the text draws nothing.
            float const em = m_fonts ? m_fonts(r.font) : 0;
            if (!(em > 0) || !std::isfinite(em) || !std::isfinite(r.text_scale)) {
                return;
            }
            cairo_save(m_cr);
            cairo_set_matrix(m_cr, &m);
            double const advance = double(em) * r.text_scale;
            double x = double(r.text_x) + double(r.text_shift) * r.text_scale;
            // The glyphs are hinted as a browser's text is: their tops and bottoms on whole
            // pixels of the font's size, and, on an axis-aligned canvas, the baseline on a
            // whole device pixel.
            double const above = std::round(0.8 * em);
            // A size of 16 gives 13 above the baseline and 3 below.
            double const below = std::round(0.2 * em);
            double baseline = r.text_y;
            // Rounds the baseline in device space and maps it back. With scale 2, offset 0.5 and
            // baseline 10.1, the device position 20.7 becomes 21 and the baseline 10.25. The scale
            // must not be 0, as it is divided by.
            if (r.matrix[1] == 0 && r.matrix[2] == 0 && r.matrix[3] != 0) {
                baseline = (std::round(r.matrix[3] * baseline + r.matrix[5]) - r.matrix[5]) / r.matrix[3];
            }
            for (char32_t c : code_points(r.text)) {
                if (!is_blank(c)) {
                    cairo_rectangle(m_cr, x, baseline - above, advance, above + below);
                }
                x += advance;
            }
            // The current path is not part of the state cairo restores, so the squares built under
            // m remain to be filled or stroked.
            cairo_restore(m_cr);
        } else {
            add_canvas_path(m_cr, r.path);
        }
        if (!stroke) {
            cairo_set_fill_rule(m_cr, r.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(m_cr);
            return;
        }
        // The pen is in the record's user space: the path stays where it was built.
        cairo_save(m_cr);
        // cairo shapes the pen by the matrix in force at the stroke, so an uneven scale makes
        // lines thicker in one direction.
        cairo_set_matrix(m_cr, &m);
        cairo_set_line_width(m_cr, r.line_width);
        static constexpr cairo_line_cap_t caps[3]
            = { CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE };
        static constexpr cairo_line_join_t joins[3]
            = { CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL };
        cairo_set_line_cap(m_cr, caps[r.line_cap < 3 ? r.line_cap : 0]);
        cairo_set_line_join(m_cr, joins[r.line_join < 3 ? r.line_join : 0]);
        cairo_set_miter_limit(m_cr, r.miter_limit);
        std::vector<double> dashes(r.dashes.begin(), r.dashes.end());
        // cairo treats a negative dash, or dashes that are all zero, as an error that sticks to
        // the context. Such a list, like an empty one, leaves the line solid.
        bool const dash_ok = std::all_of(dashes.begin(), dashes.end(), [](double d) { return d >= 0 && d < 1e30; })
            && std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; });
        if (dash_ok && std::isfinite(r.dash_offset)) {
            cairo_set_dash(m_cr, dashes.data(), int(dashes.size()), r.dash_offset);
        }
        cairo_stroke(m_cr);
        cairo_restore(m_cr);
    }

    // Draws the paint through the shape into a group, then puts the result on the picture, shadow
    // first. A line width is demanded only of kind 2.
    void shape(CanvasRecord const& r)
    {
        auto const m = matrix_of(r);
        if (!m || !std::isfinite(r.alpha) || !(r.kind != 2 || (r.line_width > 0 && std::isfinite(r.line_width)))) {
            return;
        }
        cairo_save(m_cr);
        cairo_push_group(m_cr);
        // The paint is set first because a conic one builds and fills paths of its own, which
        // would use up the shape's. When it draws nothing the empty group is still composited,
        // which matters for modes that clear what the source does not cover.
        if (set_paint(r, *m)) {
            draw_shape(r, *m);
        }
        cairo_pattern_t* shape = cairo_pop_group(m_cr);
        // Clipping waits until the group is popped: parts of the shape outside the clip can still
        // cast a shadow into it, and the group spans the whole picture, in line with the shadow
        // surface.
        clip(r);
        // The operator applies to the whole clip area, not only to the shape, so IN or SOURCE also
        // clears around it.
        cairo_set_operator(m_cr, operator_of(r.composite));
        double const alpha = std::clamp(double(r.alpha), 0.0, 1.0);
        // A shadow with no blur and no offset would lie exactly under the shape, so it is skipped,
        // as is one with zero alpha.
        if (r.shadow_colour >> 24 != 0 && std::isfinite(r.shadow_blur) && std::isfinite(r.shadow_x)
            && std::isfinite(r.shadow_y) && (r.shadow_blur > 0 || r.shadow_x != 0 || r.shadow_y != 0)) {
            cairo_surface_t* drawn = nullptr;
            if (cairo_pattern_get_surface(shape, &drawn) == CAIRO_STATUS_SUCCESS) {
                cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                    cairo_image_surface_get_width(m_surface), cairo_image_surface_get_height(m_surface));
                cairo_t* s = cairo_create(shadow);
                set_rgba(s, r.shadow_colour);
                // Only the shape's alpha is used, as a mask for the shadow colour: half-opaque
                // paint with a half-opaque shadow colour gives a shadow of about a quarter.
                cairo_mask_surface(s, drawn, r.shadow_x, r.shadow_y);
                cairo_destroy(s);
                detail::blur(shadow, r.shadow_blur / 2.0);
                cairo_set_source_surface(m_cr, shadow, 0, 0);
                cairo_paint_with_alpha(m_cr, alpha);
                cairo_surface_destroy(shadow);
            }
        }
        cairo_set_source(m_cr, shape);
        cairo_paint_with_alpha(m_cr, alpha);
        cairo_pattern_destroy(shape);
        cairo_restore(m_cr);
    }

    // Replaces a rectangle of the picture, alpha included. The record's matrix, clips, alpha,
    // composite mode and shadow are not applied.
    void pixels(CanvasRecord const& r)
    {
        auto const w = r.pixel_width;
        auto const h = r.pixel_height;
        // The sides are bounded before they are multiplied, so the byte count is at most 16384 *
        // 16384 * 4; the buffer must hold that many bytes for the copy below.
        if (!r.pixels || w == 0 || h == 0 || w > max_side || h > max_side
            || r.pixels->size() < std::size_t(w) * std::size_t(h) * 4 || !std::isfinite(r.destination[0])
            || !std::isfinite(r.destination[1])) {
            return;
        }
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
        detail::store_rgba(image, reinterpret_cast<std::uint8_t const*>(r.pixels->data()));
        // putImageData places whole pixels: its offsets are integers (Web IDL's long).
        double const x = std::trunc(r.destination[0]);
        // Truncation goes toward zero: -1.7 becomes -1.
        double const y = std::trunc(r.destination[1]);
        cairo_save(m_cr);
        // With SOURCE, an unclipped paint would also write transparency everywhere outside the
        // image.
        cairo_rectangle(m_cr, x, y, w, h);
        cairo_clip(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(m_cr, image, x, y);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
        cairo_surface_destroy(image);
    }

    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    CanvasFontSizes const& m_fonts;
};

}

// Returns an empty Picture when a side is outside 1 to max_side.
Picture paint_canvas(std::span<CanvasRecord const> records, int width, int height, CanvasFontSizes const& fonts)
{
    if (width <= 0 || height <= 0 || width > max_side || height > max_side) {
        return {};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    {
        // The inner scope destroys the painter's context before the pixels are read from the
        // surface.
        CanvasPainter painter(surface, fonts);
        for (auto const& r : records) {
            painter.run(r);
        }
    }
    Picture picture = detail::picture_of(surface);
    cairo_surface_destroy(surface);
    return picture;
}

}
