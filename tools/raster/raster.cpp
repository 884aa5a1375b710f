/*
 * Turns a list of paint operations into pixels with cairo and returns them as unpremultiplied RGBA
 * or as PNG bytes. paint() fills an ARGB32 surface with the background, lets a Painter run the
 * operations in order, and reads the surface back once the Painter is destroyed. Between
 * operations the Painter keeps two stacks: clips, put on afresh around a drawing, and groups,
 * cairo surfaces that are filtered and blended into their parent when popped. A cairo context that
 * meets an error stops drawing for good, so many checks here turn away non-finite, empty or
 * singular input before cairo sees it.
 */
#include "tools/raster/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>

#include <cairo.h>

#include "tools/raster/surface_pixels.h"

namespace raster {

namespace {

using document::BorderRadii;
using document::ColorStop;
using document::FilterList;
using document::PaintOp;
using document::PaintOpKind;
using document::PathRecord;
using document::Rect;

// A square picture of this size at four bytes a pixel already takes 16384 * 16384 * 4 bytes, which
// is 1 GiB.
constexpr int max_device_size = 16384;
// Deeper layers and filter groups paint into the group around them, and clips past this
// many are not applied: each group is a picture-sized surface.
constexpr std::size_t max_groups = 64;
constexpr std::size_t max_clips = 256;

struct Rgba {
    double r;
    double g;
    double b;
    double a;
};

// Red sits in the lowest byte and alpha in the highest, so 0x80ff0000 unpacks to r 0, g 0, b 1, a
// 128/255. The channels are not premultiplied, as cairo's rgba setters expect. Surface pixels
// further down have red and blue the other way round, so the two layouts must not be mixed.
Rgba unpack(std::uint32_t color)
{
    return { (color & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0, ((color >> 16) & 0xff) / 255.0,
        (color >> 24) / 255.0 };
}

void set_color(cairo_t* cr, std::uint32_t color)
{
    Rgba const c = unpack(color);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

bool finite_rect(Rect const& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// The corner radii scaled down together until adjacent ones fit the sides, as CSS
// Backgrounds and Borders does.
BorderRadii fitted(Rect const& rect, BorderRadii radii)
{
    // One factor for all eight radii keeps the corners' proportions. In a box of 100 by 40 with
    // every radius 30, the width holds 30 + 30 but the height does not: the factor becomes 40 / 60
    // and every radius ends up as 20.
    double factor = 1;
    auto limit = [&](double side, double a, double b) {
        if (a + b > side && a + b > 0) {
            factor = std::min(factor, side / (a + b));
        }
    };
    // This comes before the limits because a NaN radius would fail their comparisons unnoticed and
    // then reach cairo as a coordinate.
    for (auto& r : radii) {
        r = std::isfinite(r) ? std::max(r, 0.0f) : 0;
    }
    // Even indexes are horizontal radii and odd ones vertical, clockwise from the top left. The
    // four calls pair the radii that share the top, bottom, left and right side.
    limit(rect.width, radii[0], radii[2]);
    limit(rect.width, radii[6], radii[4]);
    limit(rect.height, radii[1], radii[7]);
    limit(rect.height, radii[3], radii[5]);
    for (auto& r : radii) {
        r = static_cast<float>(r * factor);
    }
    return radii;
}

// Adds an arc around (cx, cy), joined by a straight line to the point the path has reached. The
// arc is a unit circle under a scaled matrix. Cairo transforms points as they are added, so
// restoring the matrix leaves the arc where it is and keeps a later stroke from being stretched. A
// scale by 0 would be a singular matrix and put the context into its error state, so such a corner
// never reaches cairo_scale.
void corner(cairo_t* cr, double cx, double cy, double rx, double ry, double from, double to)
{
    if (rx <= 0 || ry <= 0) {
        cairo_line_to(cr, cx, cy);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
}

// A sub-path of the rectangle with elliptical corners: top-left, top-right, bottom-right,
// bottom-left, each a horizontal and a vertical radius.
void rounded_rect(cairo_t* cr, Rect const& rect, BorderRadii const& given)
{
    // Such a rectangle adds nothing to the path: a fill of it alone draws nothing, while a clip
    // made from it alone shuts out everything.
    if (!finite_rect(rect) || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    BorderRadii const r = fitted(rect, given);
    if (std::all_of(r.begin(), r.end(), [](float v) { return v <= 0; })) {
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        return;
    }
    double const x0 = rect.x;
    double const y0 = rect.y;
    double const x1 = rect.x + rect.width;
    double const y1 = rect.y + rect.height;
    double const pi = std::numbers::pi;
    // Without a new sub-path the first arc would be joined by a line to whatever the path already
    // holds.
    cairo_new_sub_path(cr);
    corner(cr, x0 + r[0], y0 + r[1], r[0], r[1], pi, 1.5 * pi);
    corner(cr, x1 - r[2], y0 + r[3], r[2], r[3], 1.5 * pi, 2 * pi);
    corner(cr, x1 - r[4], y1 - r[5], r[4], r[5], 0, 0.5 * pi);
    corner(cr, x0 + r[6], y1 - r[7], r[6], r[7], 0.5 * pi, pi);
    cairo_close_path(cr);
}

// Appends the record to the current path, which the caller then fills, strokes or clips. An
// unknown verb, a missing coordinate or a non-finite one ends the walk there, and the segments
// added before it stay in the path.
void add_path(cairo_t* cr, PathRecord const& path)
{
    std::size_t point = 0;
    auto take = [&](double& x, double& y) {
        // Both coordinates of a pair must be present, so an odd value at the end of the list is
        // never read as a point.
        if (point + 1 >= path.points.size()) {
            return false;
        }
        x = path.points[point];
        y = path.points[point + 1];
        point += 2;
        return std::isfinite(x) && std::isfinite(y);
    };
    for (std::uint8_t verb : path.verbs) {
        double x[3];
        double y[3];
        if (verb == document::path_move_to || verb == document::path_line_to) {
            if (!take(x[0], y[0])) {
                return;
            }
            (verb == document::path_move_to ? cairo_move_to : cairo_line_to)(cr, x[0], y[0]);
        } else if (verb == document::path_cubic_to) {
            if (!take(x[0], y[0]) || !take(x[1], y[1]) || !take(x[2], y[2])) {
                return;
            }
            cairo_curve_to(cr, x[0], y[0], x[1], y[1], x[2], y[2]);
        } else if (verb == document::path_close) {
            cairo_close_path(cr);
        } else {
            return;
        }
    }
}

// Premultiplied ARGB32 pixels of an image surface.
struct Pixels {
    std::uint8_t* data;
    int width;
    int height;
    int stride;

    explicit Pixels(cairo_surface_t* surface)
        : data(cairo_image_surface_get_data(surface))
        , width(cairo_image_surface_get_width(surface))
        , height(cairo_image_surface_get_height(surface))
        , stride(cairo_image_surface_get_stride(surface))
    {
    }
    // The stride counts bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels. The caller flushes the surface before using this and marks it dirty after writing,
    // or cairo may work from stale contents.
    std::uint32_t& at(int x, int y) { return reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride)[x]; }
};

// The three box widths whose repeated box blur approximates a Gaussian of `sigma`.
std::array<int, 3> box_radii(double sigma)
{
    std::array<int, 3> out {};
    // Written as a negation so that NaN also ends here, with three zero radii that mean no blur.
    if (!(sigma > 0.2)) {
        return out;
    }
    sigma = std::min(sigma, 2000.0);
    // Picks the odd widths on either side of the ideal one and uses the smaller one m times, so
    // that the summed variance comes near that of the Gaussian. For sigma 2 the ideal is sqrt(17),
    // about 4.1, giving widths 3 and 5. Then m is round(1.5) = 2, so the widths are 3, 3, 5 and
    // the radii 1, 1, 2.
    double const ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    int const upper = lower + 2;
    double const m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
    for (int i = 0; i < 3; ++i) {
        out[i] = ((i < m ? lower : upper) - 1) / 2;
    }
    return out;
}

// One box pass over `count` values `step` apart; outside the picture is transparent.
void box_pass(std::uint8_t* line, int count, std::ptrdiff_t step, int radius, std::vector<std::uint8_t>& scratch)
{
    if (radius <= 0 || count <= 0) {
        return;
    }
    // The line is overwritten in place while the window still needs the old values on its left, so
    // the sums are taken from a copy.
    scratch.resize(count);
    for (int i = 0; i < count; ++i) {
        scratch[i] = line[i * step];
    }
    // The sum is divided by the full width even at the ends, where part of the window lies
    // outside, and this is what makes the outside count as transparent. With radius 1 the values
    // 0, 90, 0 become 30, 30, 30. Adding half the width rounds to the nearest value.
    int const width = 2 * radius + 1;
    long sum = 0;
    for (int i = 0; i <= std::min(radius, count - 1); ++i) {
        sum += scratch[i];
    }
    for (int i = 0; i < count; ++i) {
        line[i * step] = std::uint8_t((sum + width / 2) / width);
        // Slides the window one place for the next value: the entry coming in on the right is
        // added and the one leaving on the left is dropped, so the cost does not grow with the
        // radius.
        int const add = i + radius + 1;
        int const drop = i - radius;
        if (add < count) {
            sum += scratch[add];
        }
        if (drop >= 0) {
            sum -= scratch[drop];
        }
    }
}

// A Gaussian blur of every byte channel of a surface (A8 or premultiplied ARGB32).
void blur_surface(cairo_surface_t* surface, double sigma)
{
    auto const radii = box_radii(sigma);
    // box_radii puts its smaller radii first, so a zero last radius means that all three are zero.
    // A sigma of 0.6 gives 0, 0, 1 and still needs its last pass.
    if (radii[0] == 0 && radii[2] == 0) {
        return;
    }
    cairo_surface_flush(surface);
    std::uint8_t* data = cairo_image_surface_get_data(surface);
    int const width = cairo_image_surface_get_width(surface);
    int const height = cairo_image_surface_get_height(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    int const channels = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8 ? 1 : 4;
    std::vector<std::uint8_t> scratch;
    // Each radius runs along the rows and then along the columns, which together make a square
    // box. Neighbouring values of one channel are `channels` bytes apart in a row and `stride`
    // bytes apart in a column. Blurring premultiplied channels keeps transparent pixels from
    // bleeding colour into their neighbours.
    for (int radius : radii) {
        for (int y = 0; y < height; ++y) {
            for (int c = 0; c < channels; ++c) {
                box_pass(data + std::ptrdiff_t(y) * stride + c, width, channels, radius, scratch);
            }
        }
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                box_pass(data + std::ptrdiff_t(x) * channels + c, height, stride, radius, scratch);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
}

// A 4 by 5 colour matrix on unpremultiplied channels in 0..1, as the Filter Effects
// functions define them.
using ColorMatrix = std::array<double, 20>;

// Rows give red, green, blue and alpha; the fifth number of a row is a constant added to it. Kinds
// without a matrix give nullopt, and apply_filters then leaves the pixels alone.
std::optional<ColorMatrix> color_matrix(document::FilterEntry const& f)
{
    double const a = f.a;
    switch (f.kind) {
    case document::filter_brightness:
        return ColorMatrix { a, 0, 0, 0, 0, 0, a, 0, 0, 0, 0, 0, a, 0, 0, 0, 0, 0, 1, 0 };
    case document::filter_contrast: {
        // The offset keeps middle grey where it is: with an amount of 2 it is -0.5, so 0.5 maps to
        // 2 * 0.5 - 0.5 = 0.5 while 0.75 maps to 1.
        double const o = 0.5 - 0.5 * a;
        return ColorMatrix { a, 0, 0, 0, o, 0, a, 0, 0, o, 0, 0, a, 0, o, 0, 0, 0, 1, 0 };
    }
    case document::filter_grayscale: {
        // g is the share of the original that is kept. An amount of 0 gives g = 1, where the rows
        // add up to the identity (0.2126 + 0.7874 = 1, 0.7152 - 0.7152 = 0). An amount of 1 leaves
        // the luminance weights in all three rows. Sepia below is built the same way.
        double const g = 1 - std::clamp(a, 0.0, 1.0);
        return ColorMatrix { 0.2126 + 0.7874 * g, 0.7152 - 0.7152 * g, 0.0722 - 0.0722 * g, 0, 0, 0.2126 - 0.2126 * g,
            0.7152 + 0.2848 * g, 0.0722 - 0.0722 * g, 0, 0, 0.2126 - 0.2126 * g, 0.7152 - 0.7152 * g,
            0.0722 + 0.9278 * g, 0, 0, 0, 0, 0, 1, 0 };
    }
    case document::filter_invert: {
        double const i = std::clamp(a, 0.0, 1.0);
        double const k = 1 - 2 * i;
        return ColorMatrix { k, 0, 0, 0, i, 0, k, 0, 0, i, 0, 0, k, 0, i, 0, 0, 0, 1, 0 };
    }
    case document::filter_opacity:
        return ColorMatrix { 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, std::clamp(a, 0.0, 1.0), 0 };
    case document::filter_saturate:
        return ColorMatrix { 0.213 + 0.787 * a, 0.715 - 0.715 * a, 0.072 - 0.072 * a, 0, 0, 0.213 - 0.213 * a,
            0.715 + 0.285 * a, 0.072 - 0.072 * a, 0, 0, 0.213 - 0.213 * a, 0.715 - 0.715 * a, 0.072 + 0.928 * a, 0, 0,
            0, 0, 0, 1, 0 };
    case document::filter_sepia: {
        double const s = 1 - std::clamp(a, 0.0, 1.0);
        return ColorMatrix { 0.393 + 0.607 * s, 0.769 - 0.769 * s, 0.189 - 0.189 * s, 0, 0, 0.349 - 0.349 * s,
            0.686 + 0.314 * s, 0.168 - 0.168 * s, 0, 0, 0.272 - 0.272 * s, 0.534 - 0.534 * s, 0.131 + 0.869 * s, 0, 0,
            0, 0, 0, 1, 0 };
    }
    case document::filter_hue_rotate: {
        // The amount is in degrees. At 0 the cosine is 1 and the sine 0, which leaves the identity
        // matrix.
        double const rad = a * std::numbers::pi / 180;
        double const c = std::cos(rad);
        double const s = std::sin(rad);
        return ColorMatrix { 0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715,
            0.072 - c * 0.072 + s * 0.928, 0, 0, 0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140,
            0.072 - c * 0.072 - s * 0.283, 0, 0, 0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715,
            0.072 + c * 0.928 + s * 0.072, 0, 0, 0, 0, 0, 1, 0 };
    }
    default:
        return std::nullopt;
    }
}

// The matrix is defined on plain colours while the surface holds premultiplied ones, so each pixel
// is divided by its alpha, transformed, clamped and multiplied by the new alpha. With brightness
// 2, red 64 under alpha 128 is read as 0.5, becomes 1 and is stored as 128.
void apply_matrix(cairo_surface_t* surface, ColorMatrix const& m)
{
    cairo_surface_flush(surface);
    Pixels p(surface);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t& px = p.at(x, y);
            double const a = (px >> 24) / 255.0;
            double in[4] = { 0, 0, 0, a };
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // give NaN, so it goes in as transparent black.
            if (a > 0) {
                in[0] = ((px >> 16) & 0xff) / 255.0 / a;
                in[1] = ((px >> 8) & 0xff) / 255.0 / a;
                in[2] = (px & 0xff) / 255.0 / a;
            }
            double out[4];
            for (int row = 0; row < 4; ++row) {
                double v = m[row * 5 + 4];
                for (int col = 0; col < 4; ++col) {
                    v += m[row * 5 + col] * in[col];
                }
                out[row] = std::clamp(v, 0.0, 1.0);
            }
            // Multiplying by the new alpha after the clamp keeps every channel at or below alpha,
            // as premultiplied pixels must be.
            auto byte = [&](double v) { return std::uint32_t(std::lround(v * out[3] * 255)); };
            px = (std::uint32_t(std::lround(out[3] * 255)) << 24) | (byte(out[0]) << 16) | (byte(out[1]) << 8)
                | byte(out[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Returns a new surface that the caller must destroy. It lets a filter read the old pixels while
// the source is being overwritten. Expects an image surface.
cairo_surface_t* copy_surface(cairo_surface_t* source)
{
    cairo_surface_flush(source);
    int const width = cairo_image_surface_get_width(source);
    int const height = cairo_image_surface_get_height(source);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    return copy;
}

// Applies the filter functions in order to the surface's pixels (device pixels, `scale`
// of them per CSS pixel).
void apply_filters(cairo_surface_t* surface, FilterList const& filters, double scale)
{
    // Each filter works on the result of the one before, so the order of the list matters. Blur
    // and offset lengths are multiplied by the scale because the surface is in device pixels.
    for (auto const& f : filters) {
        if (f.kind == document::filter_blur) {
            blur_surface(surface, f.a * scale);
        } else if (f.kind == document::filter_drop_shadow) {
            cairo_surface_t* shadow = copy_surface(surface);
            cairo_t* tint = cairo_create(shadow);
            set_color(tint, f.color);
            // IN keeps the alpha of what is there and replaces its colour, so the copy becomes the
            // silhouette of the content in the shadow's colour, with the two alphas multiplied.
            cairo_set_operator(tint, CAIRO_OPERATOR_IN);
            cairo_paint(tint);
            cairo_destroy(tint);
            blur_surface(shadow, f.a * scale);
            // The surface is cleared next, so the content has to be saved first to be drawn again
            // on top of its shadow.
            cairo_surface_t* original = copy_surface(surface);
            cairo_t* cr = cairo_create(surface);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_set_source_surface(cr, shadow, f.b * scale, f.c * scale);
            cairo_paint(cr);
            cairo_set_source_surface(cr, original, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(shadow);
            cairo_surface_destroy(original);
        } else if (auto m = color_matrix(f)) {
            apply_matrix(surface, *m);
        }
    }
}

// Runs paint operations against one surface, in the order given. Between operations the context
// carries just the matrix and the open groups; clips, sources and line settings are set inside
// clipped(), which saves and restores them. The current path is not part of cairo's saved state,
// so each drawing has to use up or drop its own path.
class Painter {
public:
    Painter(cairo_surface_t* surface, double scale, CanvasPictures const& canvases)
        : m_cr(cairo_create(surface))
        , m_canvases(canvases)
        , m_scale(scale)
        , m_width(cairo_image_surface_get_width(surface))
        , m_height(cairo_image_surface_get_height(surface))
    {
        // From here on coordinates are CSS pixels. Code that works on whole surfaces, such as
        // masks and filters, goes back to device pixels by itself.
        cairo_scale(m_cr, scale, scale);
    }
    ~Painter()
    {
        // Groups left open by the list are closed as if popped, so their drawing still reaches the
        // surface. Passing the innermost group's own kind makes each call remove one entry, which
        // ends the loop.
        while (!m_groups.empty()) {
            end_group(m_groups.back().kind);
        }
        cairo_destroy(m_cr);
    }
    Painter(Painter const&) = delete;
    Painter& operator=(Painter const&) = delete;

    void run(PaintOp const& op)
    {
        switch (op.kind) {
        case PaintOpKind::FillRect:
            clipped(
                [&] {
                    set_color(m_cr, op.color);
                    rounded_rect(m_cr, op.rect, op.radii);
                    cairo_fill(m_cr);
                },
                op);
            break;
        case PaintOpKind::StrokeRect:
            clipped(
                [&] {
                    set_color(m_cr, op.color);
                    rounded_rect(m_cr, op.rect, op.radii);
                    cairo_set_line_width(m_cr, op.line_width);
                    cairo_stroke(m_cr);
                },
                op);
            break;
        case PaintOpKind::FillEllipse:
        case PaintOpKind::StrokeEllipse:
            clipped([&] { ellipse(op); }, op);
            break;
        case PaintOpKind::Text:
            clipped([&] { text(op); }, op);
            break;
        case PaintOpKind::Image:
            // An id of 0, an unset lookup or a lookup that finds no picture draws nothing.
            if (Picture const* picture = op.params[3] != 0 && m_canvases ? m_canvases(op.params[3]) : nullptr) {
                clipped([&] { canvas_image(op, *picture); }, op);
            }
            break;
        case PaintOpKind::LinearGradient:
        case PaintOpKind::RadialGradient:
        case PaintOpKind::ConicGradient:
            clipped([&] { gradient(op); }, op);
            break;
        case PaintOpKind::PushClip: {
            Clip clip;
            // The clip's shape is in the coordinates of this moment. Layers pushed later change
            // the matrix, so it is stored with the clip for clipped() to use.
            cairo_get_matrix(m_cr, &clip.matrix);
            clip.rect = op.rect;
            clip.radii = op.radii;
            clip.path = op.path;
            m_clips.push_back(std::move(clip));
            break;
        }
        case PaintOpKind::PopClip:
            // No cairo state needs undoing, since clips are not left on the context. A pop with no
            // open clip is ignored.
            if (!m_clips.empty()) {
                m_clips.pop_back();
            }
            break;
        case PaintOpKind::Path:
            if (op.path) {
                clipped([&] { path(*op.path); }, op);
            }
            break;
        case PaintOpKind::PushLayer: {
            if (m_groups.size() >= max_groups) {
                // The entry is still pushed so that the matching pop finds it and does not close
                // an outer group instead. Its transform, opacity and hidden flag are not used.
                m_groups.push_back({ PaintOpKind::PushLayer, 1, false, nullptr, true });
                break;
            }
            // The group comes before the transform because cairo_push_group saves the context's
            // state: popping the group then brings back the parent's matrix.
            cairo_push_group(m_cr);
            cairo_matrix_t const m { op.transform[0], op.transform[1], op.transform[2], op.transform[3],
                op.transform[4], op.transform[5] };
            // A transform that cannot be inverted (scale(0)) flattens the group to nothing:
            // it draws nothing, and is kept out of cairo, whose context would stop drawing
            // altogether on such a matrix.
            cairo_matrix_t inverse = m;
            bool const singular = cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS;
            if (std::all_of(op.transform.begin(), op.transform.end(), [](float v) { return std::isfinite(v); })
                && !singular) {
                cairo_transform(m_cr, &m);
            }
            // A singular layer is recorded as hidden. Its contents are still drawn into the group,
            // which keeps pushes and pops paired, and end_group throws the result away.
            m_groups.push_back({ PaintOpKind::PushLayer, op.opacity, op.hidden != 0 || singular, nullptr, false });
            break;
        }
        case PaintOpKind::PushFilter:
            if (m_groups.size() >= max_groups) {
                m_groups.push_back({ PaintOpKind::PushFilter, 1, false, nullptr, true });
                break;
            }
            cairo_push_group(m_cr);
            m_groups.push_back({ PaintOpKind::PushFilter, 1, false, op.filters, false });
            break;
        case PaintOpKind::PopLayer:
            end_group(PaintOpKind::PushLayer);
            break;
        case PaintOpKind::PopFilter:
            end_group(PaintOpKind::PushFilter);
            break;
        case PaintOpKind::BoxShadow:
            box_shadow(op);
            break;
        case PaintOpKind::BackdropFilter:
            backdrop(op);
            break;
        }
    }

private:
    // One open clip. When a path is set it is the shape, and the rectangle and radii are not
    // looked at.
    struct Clip {
        cairo_matrix_t matrix;
        Rect rect;
        BorderRadii radii;
        std::shared_ptr<PathRecord const> path;
    };
    // One open layer or filter. Entries that are not flat match cairo's own group stack one to one
    // and in the same order, so both must be pushed and popped together.
    struct Group {
        PaintOpKind kind;
        float opacity;
        bool hidden;
        std::shared_ptr<FilterList const> filters;
        // Past the nesting limit: no group of its own.
        bool flat;
    };

    // Draws under every open clip, and the operation's own clip rectangle when it has one.
    template<typename Draw> void clipped(Draw const& draw, PaintOp const& op)
    {
        // The restore at the end is the only thing that lifts the clips again, so `draw` must
        // leave its own saves and restores balanced.
        cairo_save(m_cr);
        cairo_matrix_t current;
        cairo_get_matrix(m_cr, &current);
        // Each cairo_clip narrows the region left by the ones before and clears the path. Counting
        // starts at the oldest clip, so the outermost ones are those that stay in force past the
        // limit.
        for (std::size_t i = 0; i < m_clips.size() && i < max_clips; ++i) {
            Clip const& clip = m_clips[i];
            cairo_set_matrix(m_cr, &clip.matrix);
            if (clip.path) {
                add_path(m_cr, *clip.path);
                cairo_set_fill_rule(
                    m_cr, clip.path->even_odd != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            } else {
                rounded_rect(m_cr, clip.rect, clip.radii);
            }
            cairo_clip(m_cr);
        }
        // A clip path may have left the even-odd rule set, which would punch holes in overlapping
        // shapes drawn next. The operation's own clip rectangle is in its own coordinates, so the
        // current matrix must be back before it is added.
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_matrix(m_cr, &current);
        if (op.clipped != 0) {
            rounded_rect(m_cr, op.clip_rect, {});
            cairo_clip(m_cr);
        }
        draw();
        cairo_restore(m_cr);
    }

    // Closes the innermost group if it is of this kind. A pop that does not match, such as a
    // layer's pop while a filter is innermost, is ignored and leaves the stack as it is.
    void end_group(PaintOpKind kind)
    {
        if (m_groups.empty() || m_groups.back().kind != kind) {
            return;
        }
        // A copy, because the entry is removed from the vector before its filters and opacity are
        // used.
        Group const group = m_groups.back();
        m_groups.pop_back();
        if (group.flat) {
            return;
        }
        // The pattern now belongs to this method and has to be destroyed on every way out, the
        // hidden one included.
        cairo_pattern_t* pattern = cairo_pop_group(m_cr);
        if (group.hidden) {
            cairo_pattern_destroy(pattern);
            return;
        }
        // Filters change the group's own pixels before it is blended, so the parent's content is
        // not affected by them.
        if (group.filters) {
            cairo_surface_t* surface = nullptr;
            if (cairo_pattern_get_surface(pattern, &surface) == CAIRO_STATUS_SUCCESS
                && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
                apply_filters(surface, *group.filters, m_scale);
            }
        }
        cairo_set_source(m_cr, pattern);
        // An opacity that is not finite counts as fully opaque, and others are held to 0..1.
        cairo_paint_with_alpha(m_cr, std::isfinite(group.opacity) ? std::clamp(group.opacity, 0.0f, 1.0f) : 1.0);
        cairo_pattern_destroy(pattern);
    }

    void ellipse(PaintOp const& op)
    {
        Rect const& r = op.rect;
        if (!finite_rect(r) || r.width <= 0 || r.height <= 0) {
            return;
        }
        // The ellipse is a unit circle under a scaled matrix. That matrix is undone before the
        // stroke, or the line would be thicker along the longer axis.
        cairo_save(m_cr);
        cairo_translate(m_cr, r.x + r.width / 2, r.y + r.height / 2);
        cairo_scale(m_cr, r.width / 2, r.height / 2);
        cairo_arc(m_cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(m_cr);
        set_color(m_cr, op.color);
        if (op.kind == PaintOpKind::FillEllipse) {
            cairo_fill(m_cr);
        } else {
            cairo_set_line_width(m_cr, op.line_width);
            cairo_stroke(m_cr);
        }
    }

    // The canvas's pixels stretched over the item's rectangle.
    void canvas_image(PaintOp const& op, Picture const& picture)
    {
        Rect const& r = op.rect;
        // The size check matters because store_rgba reads width * height * 4 bytes without being
        // told the length.
        if (!finite_rect(r) || !(r.width > 0) || !(r.height > 0) || picture.width < 1 || picture.height < 1
            || picture.rgba.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4) {
            return;
        }
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
        detail::store_rgba(image, picture.rgba.data());
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
        // A pattern matrix maps drawing coordinates to picture pixels, the reverse of what one may
        // expect. For a picture 200 wide on a rectangle 100 wide at x 10, the scale is 2, and x 60
        // reads picture column (60 - 10) * 2 = 100.
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, picture.width / double(r.width), picture.height / double(r.height));
        cairo_matrix_translate(&m, -r.x, -r.y);
        cairo_pattern_set_matrix(pattern, &m);
        rounded_rect(m_cr, r, op.radii);
        cairo_set_source(m_cr, pattern);
        cairo_fill(m_cr);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(image);
    }

    // Every code point but white space as a square of one em, the height of the text box.
    void text(PaintOp const& op)
    {
        double const em = op.rect.height;
        double const x = document::param_float(op, 0);
        double const baseline = document::param_float(op, 1);
        if (!(em > 0) || !std::isfinite(em) || !std::isfinite(x) || !std::isfinite(baseline)) {
            return;
        }
        // Decodes UTF-8 by hand. The lead byte gives the length and its low bits start the value:
        // C3 A9 has length 2, so (C3 & 1F) is 3 and 3 << 6 | 29 gives E9. A stray continuation
        // byte counts as one code point, and a sequence cut off by the end of the text uses the
        // bytes there are.
        std::vector<std::uint32_t> code_points;
        std::string_view const text = op.text;
        for (std::size_t i = 0; i < text.size();) {
            auto const lead = static_cast<unsigned char>(text[i]);
            int const length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            std::uint32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
            for (int k = 1; k < length && i + k < text.size(); ++k) {
                value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            code_points.push_back(value);
            i += length;
        }
        if (code_points.empty()) {
            return;
        }
        // The box width is shared evenly between all code points, white space included. For "a b"
        // in a box 60 wide the advance is 20, and squares stand at x and x + 40.
        double const advance = op.rect.width > 0 ? op.rect.width / double(code_points.size()) : em;
        set_color(m_cr, op.color);
        for (std::size_t i = 0; i < code_points.size(); ++i) {
            std::uint32_t const c = code_points[i];
            bool const space = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0xA0
                || (c >= 0x2000 && c <= 0x200B) || c == 0x3000;
            if (!space) {
                cairo_rectangle(m_cr, x + double(i) * advance, baseline - 0.8 * em, em, em);
            }
        }
        // All squares are filled as one path, so where they overlap a translucent colour is still
        // laid down once.
        cairo_fill(m_cr);
    }

    void gradient(PaintOp const& op)
    {
        if (op.stops.empty()) {
            return;
        }
        // Parameters 4 to 7 hold the geometry: two points for a linear gradient, centre and two
        // radii for a radial one, centre and start angle in degrees for a conic one. All four must
        // be finite, even when a kind does not read the last.
        float p[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = document::param_float(op, 4 + i);
            if (!std::isfinite(p[i])) {
                return;
            }
        }
        rounded_rect(m_cr, op.rect, op.radii);
        if (op.kind == PaintOpKind::ConicGradient) {
            conic(op, p);
            return;
        }
        cairo_pattern_t* pattern = nullptr;
        if (op.kind == PaintOpKind::LinearGradient) {
            pattern = cairo_pattern_create_linear(p[0], p[1], p[2], p[3]);
        } else {
            if (!(p[2] > 0) || !(p[3] > 0)) {
                // The rectangle is already in the path, and clipped() would not remove it, so it
                // would leak into the next drawing.
                cairo_new_path(m_cr);
                return;
            }
            // An ellipse: a circle of the horizontal radius, squeezed vertically.
            pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, p[2]);
            cairo_matrix_t m;
            // Stretches the vertical distance to match the circle. With radii 100 and 50 the
            // factor is 2, so a point 50 below the centre is looked up at 100, the edge of the
            // circle.
            cairo_matrix_init_scale(&m, 1, p[2] / p[3]);
            cairo_matrix_translate(&m, -p[0], -p[1]);
            cairo_pattern_set_matrix(pattern, &m);
        }
        for (auto const& stop : op.stops) {
            Rgba const c = unpack(stop.color);
            cairo_pattern_add_color_stop_rgba(pattern, std::clamp(double(stop.offset), 0.0, 1.0), c.r, c.g, c.b, c.a);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(m_cr, pattern);
        cairo_fill(m_cr);
        cairo_pattern_destroy(pattern);
    }

    // CSS conic gradients start at the top and turn clockwise: drawn as thin wedges.
    void conic(PaintOp const& op, float const* p)
    {
        cairo_save(m_cr);
        // Uses up the rectangle that gradient() left in the path, so the wedges below may reach
        // past it.
        cairo_clip(m_cr);
        // No corner of the rectangle is further from the centre than its diagonal plus the
        // centre's offset from its origin, so wedges this long cover it wherever the centre lies.
        double const reach
            = std::hypot(op.rect.width, op.rect.height) + std::abs(p[0] - op.rect.x) + std::abs(p[1] - op.rect.y) + 1;
        constexpr int wedges = 720;
        // Before the first stop and after the last their colours hold; between two stops the
        // channels are mixed linearly. With stops at 0 and 0.5, t = 0.25 is an even mix.
        // gradient() has made sure that there is at least one stop.
        auto color_at = [&](double t) {
            auto const& stops = op.stops;
            if (t <= stops.front().offset) {
                return unpack(stops.front().color);
            }
            for (std::size_t i = 1; i < stops.size(); ++i) {
                if (t <= stops[i].offset) {
                    double const span = stops[i].offset - stops[i - 1].offset;
                    double const f = span > 0 ? (t - stops[i - 1].offset) / span : 1;
                    Rgba const a = unpack(stops[i - 1].color);
                    Rgba const b = unpack(stops[i].color);
                    return Rgba { a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f,
                        a.a + (b.a - a.a) * f };
                }
            }
            return unpack(stops.back().color);
        };
        // Cairo measures angles from the positive x axis, turning clockwise as y points down. A
        // quarter turn less makes 0 degrees point up and 90 degrees point right.
        double const start = p[2] * std::numbers::pi / 180 - std::numbers::pi / 2;
        for (int i = 0; i < wedges; ++i) {
            double const a0 = start + 2 * std::numbers::pi * i / wedges;
            // Each step is half a degree, but a wedge is drawn one and a half steps wide. The
            // overlap covers the thin seam that two antialiased edges would leave between
            // neighbours.
            double const a1 = start + 2 * std::numbers::pi * (i + 1.5) / wedges;
            Rgba const c = color_at((i + 0.5) / wedges);
            cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
            cairo_move_to(m_cr, p[0], p[1]);
            cairo_arc(m_cr, p[0], p[1], reach, a0, a1);
            cairo_close_path(m_cr);
            cairo_fill(m_cr);
        }
        cairo_restore(m_cr);
    }

    // The source of a path's fill or stroke: its gradient when the paint words name one
    // (SVG's linear and radial gradients, padded, in the path's coordinates), else its
    // colour. False when the gradient cannot be drawn (not finite, no radius): nothing
    // is painted then.
    bool set_paint(std::array<std::uint32_t, 8> const& words, std::vector<ColorStop> const& stops, std::uint32_t color)
    {
        if (words[0] != 1 && words[0] != 2) {
            set_color(m_cr, color);
            return true;
        }
        if (stops.empty()) {
            return false;
        }
        double g[7];
        // The geometry words are floats stored by their bits. All seven are checked, including
        // those a linear gradient does not use, so one non-finite word rejects the paint.
        for (int i = 0; i < 7; ++i) {
            g[i] = std::bit_cast<float>(words[i + 1]);
            if (!std::isfinite(g[i])) {
                return false;
            }
        }
        cairo_pattern_t* pattern = nullptr;
        if (words[0] == 1) {
            pattern = cairo_pattern_create_linear(g[0], g[1], g[2], g[3]);
        } else {
            // Centre (0, 1), radius 4, focal point (5, 6).
            if (!(g[4] > 0)) {
                return false;
            }
            pattern = cairo_pattern_create_radial(g[5], g[6], 0, g[0], g[1], g[4]);
        }
        double last = 0;
        for (auto const& stop : stops) {
            // Offsets never go back (SVG clamps each to the largest before it).
            last = std::max(last, std::clamp(double(stop.offset), 0.0, 1.0));
            Rgba const c = unpack(stop.color);
            cairo_pattern_add_color_stop_rgba(pattern, last, c.r, c.g, c.b, c.a);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(m_cr, pattern);
        // The context holds its own reference to the source, so this one can be released before
        // the shape is drawn.
        cairo_pattern_destroy(pattern);
        return true;
    }

    // The fill comes first so that the stroke lies on top of it. The two are independent: a paint
    // that set_paint rejects skips its own part alone.
    void path(PathRecord const& record)
    {
        if (record.fill != 0 && set_paint(record.fill_paint, record.fill_stops, record.fill_color)) {
            add_path(m_cr, record);
            cairo_set_fill_rule(m_cr, record.even_odd != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(m_cr);
        }
        if (record.stroke != 0 && record.stroke_width > 0 && std::isfinite(record.stroke_width)
            && set_paint(record.stroke_paint, record.stroke_stops, record.stroke_color)) {
            // cairo_fill has used up the path, so the stroke builds it again.
            add_path(m_cr, record);
            cairo_set_line_width(m_cr, record.stroke_width);
            // The codes follow the order of cairo's enums: butt, round, square for caps and miter,
            // round, bevel for joins. Larger values are taken as the last one.
            cairo_set_line_cap(m_cr, cairo_line_cap_t(std::min(record.line_cap, 2u)));
            cairo_set_line_join(m_cr, cairo_line_join_t(std::min(record.line_join, 2u)));
            if (std::isfinite(record.miter_limit) && record.miter_limit >= 1) {
                cairo_set_miter_limit(m_cr, record.miter_limit);
            }
            // Cairo treats a negative dash, or a list that is all zeros, as an error that would
            // stop all later drawing. Such lists, and those with a non-finite length, give a solid
            // line instead.
            std::vector<double> dashes;
            bool usable = !record.dashes.empty();
            for (float d : record.dashes) {
                usable = usable && std::isfinite(d) && d >= 0;
                dashes.push_back(d);
            }
            if (usable && std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; })) {
                cairo_set_dash(m_cr, dashes.data(), int(dashes.size()), record.dash_offset);
            }
            cairo_stroke(m_cr);
            cairo_set_dash(m_cr, nullptr, 0, 0);
        }
    }

    // An A8 surface of the whole picture with `shape` filled in the current coordinates.
    template<typename Shape> cairo_surface_t* mask_of(Shape const& shape)
    {
        // The mask covers the whole picture in device pixels, while the shape goes through the
        // Painter's current matrix. It must therefore be drawn back under the identity matrix. The
        // caller owns the surface and destroys it.
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, m_width, m_height);
        cairo_t* cr = cairo_create(mask);
        cairo_matrix_t current;
        cairo_get_matrix(m_cr, &current);
        cairo_set_matrix(cr, &current);
        shape(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        return mask;
    }

    // CSS box shadows: an outer one is painted outside the border box only, an inset one
    // inside it only; the blur radius is twice the Gaussian's deviation.
    void box_shadow(PaintOp const& op)
    {
        float const dx = document::param_float(op, 4);
        float const dy = document::param_float(op, 5);
        float const blur = document::param_float(op, 6);
        float const spread = document::param_float(op, 7);
        if (!finite_rect(op.rect) || !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(blur)
            || !std::isfinite(spread)) {
            return;
        }
        // For an inset shadow the shape is the lit hole, so spread shrinks it. With a box 100 wide
        // at x 0, an offset of 10 and a spread of 5, the outer shape starts at 5 and is 110 wide,
        // while the inset hole starts at 15 and is 90 wide.
        float const grow = op.inset != 0 ? -spread : spread;
        Rect shape { op.rect.x + dx - grow, op.rect.y + dy - grow, op.rect.width + 2 * grow,
            op.rect.height + 2 * grow };
        BorderRadii radii = op.radii;
        for (auto& r : radii) {
            // Rounded corners grow or shrink with the spread, but a square corner stays square.
            r = r > 0 ? std::max(r + grow, 0.0f) : 0;
        }
        cairo_surface_t* mask = mask_of([&](cairo_t* cr) {
            if (op.inset != 0) {
                // The inset mask is a larger rectangle with the shape cut out by the even-odd
                // rule. The margin keeps its outer edge far enough away that the offset, spread
                // and blur cannot bring that edge into the box. When the spread leaves no hole,
                // the whole box is covered.
                double const margin = std::abs(dx) + std::abs(dy) + std::abs(spread) + 3 * std::abs(blur) + 1;
                cairo_rectangle(cr, op.rect.x - margin, op.rect.y - margin, op.rect.width + 2 * margin,
                    op.rect.height + 2 * margin);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            }
            rounded_rect(cr, shape, radii);
        });
        blur_surface(mask, std::max(blur, 0.0f) / 2 * m_scale);
        clipped(
            [&] {
                // An inset shadow is clipped to the box itself. For an outer one, the huge
                // rectangle together with the box under the even-odd rule leaves just the region
                // outside it, so the shadow does not show through a translucent box.
                rounded_rect(m_cr, op.rect, op.radii);
                if (op.inset == 0) {
                    cairo_rectangle(m_cr, -1e6, -1e6, 2e6, 2e6);
                    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
                }
                cairo_clip(m_cr);
                set_color(m_cr, op.color);
                // The clip was set in the box's coordinates, but the blurred mask is already in
                // device pixels, so the matrix is dropped only after the clip.
                cairo_identity_matrix(m_cr);
                cairo_mask_surface(m_cr, mask, 0, 0);
            },
            PaintOp {});
        cairo_surface_destroy(mask);
    }

    // What is painted so far under the rectangle, filtered and put back in its place.
    void backdrop(PaintOp const& op)
    {
        if (!op.filters) {
            return;
        }
        // This is the innermost open group, so the filter sees what that group holds and not what
        // lies in the groups around it. Cairo owns this surface, so it is not destroyed here.
        cairo_surface_t* target = cairo_get_group_target(m_cr);
        if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) {
            return;
        }
        // The whole target is filtered in a copy, so a blur can draw on pixels beyond the
        // rectangle while the target outside it stays unchanged.
        cairo_surface_t* copy = copy_surface(target);
        apply_filters(copy, *op.filters, m_scale);
        clipped(
            [&] {
                rounded_rect(m_cr, op.rect, op.radii);
                cairo_clip(m_cr);
                cairo_identity_matrix(m_cr);
                cairo_set_source_surface(m_cr, copy, 0, 0);
                // SOURCE replaces the pixels inside the clip. Blending the filtered copy over them
                // would let the unfiltered ones show through wherever the copy is translucent.
                cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
                cairo_paint(m_cr);
            },
            PaintOp {});
        cairo_surface_destroy(copy);
    }

    cairo_t* m_cr;
    // Held by reference, so the caller's lookup must outlive the Painter.
    CanvasPictures const& m_canvases;
    // Device pixels per CSS pixel, used to bring blur and shadow lengths to the size of the
    // surfaces.
    double m_scale;
    int m_width;
    int m_height;
    std::vector<Clip> m_clips;
    std::vector<Group> m_groups;
};

// Cairo calls this repeatedly while it writes a PNG, and each call adds the next piece to the
// std::string behind `closure`.
cairo_status_t append_bytes(void* closure, unsigned char const* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}

Picture paint(std::span<PaintOp const> items, Canvas const& canvas, CanvasPictures const& canvases)
{
    double const ratio = canvas.device_pixel_ratio;
    // Sides are rounded up so that a partly covered last pixel is kept: 101 CSS pixels at a ratio
    // of 1.5 are 151.5, so 152 device pixels.
    double const width = std::ceil(canvas.width * ratio);
    double const height = std::ceil(canvas.height * ratio);
    // The negated comparisons also catch NaN, and the range is settled before the conversion to
    // int, which is undefined for values that do not fit.
    if (!(ratio > 0) || !(width >= 1) || !(height >= 1) || width > max_device_size || height > max_device_size) {
        return {};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    {
        cairo_t* cr = cairo_create(surface);
        set_color(cr, canvas.background);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        // The Painter lives in this inner block because its destructor closes the groups still
        // open. It must have run before the pixels are read below.
        Painter painter(surface, ratio, canvases);
        for (auto const& op : items) {
            painter.run(op);
        }
    }
    Picture picture = detail::picture_of(surface);
    cairo_surface_destroy(surface);
    return picture;
}

std::string encode_png(Picture const& picture)
{
    // Returns an empty string for a picture without pixels, such as the one paint() gives for a
    // bad size, and for one whose buffer does not match its size.
    if (picture.width <= 0 || picture.height <= 0
        || picture.rgba.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4) {
        return {};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    detail::store_rgba(surface, picture.rgba.data());
    std::string bytes;
    cairo_status_t const status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
    cairo_surface_destroy(surface);
    // Bytes gathered before a failure are dropped, so a caller gets a whole PNG or nothing.
    return status == CAIRO_STATUS_SUCCESS ? bytes : std::string {};
}

std::string paint_png(std::span<PaintOp const> items, Canvas const& canvas, CanvasPictures const& canvases)
{
    return encode_png(paint(items, canvas, canvases));
}

bool write_png_file(std::string const& path, std::span<PaintOp const> items, Canvas const& canvas)
{
    std::string const bytes = paint_png(items, canvas);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // When there is no picture the file has still been opened, and emptied if it existed, but the
    // result is false.
    return !bytes.empty() && static_cast<bool>(out);
}

namespace detail {

// Copies an ARGB32 image surface into tightly packed bytes in the order red, green, blue, alpha.
// The surface stays with the caller.
Picture picture_of(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    Pixels p(surface);
    Picture picture { p.width, p.height, {} };
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    std::uint8_t* out = picture.rgba.data();
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t const px = p.at(x, y);
            std::uint32_t const a = px >> 24;
            auto channel = [&](int shift) {
                std::uint32_t const v = (px >> shift) & 0xff;
                // Undoes the premultiplication with rounding: 64 under alpha 128 gives (64 * 255 +
                // 64) / 128 = 128. The cap keeps a channel larger than its alpha from wrapping
                // round in the byte, and alpha 0 would otherwise divide by zero.
                return std::uint8_t(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
            };
            *out++ = channel(16);
            *out++ = channel(8);
            *out++ = channel(0);
            *out++ = std::uint8_t(a);
        }
    }
    return picture;
}

// The reverse of picture_of: `in` must hold width * height * 4 bytes for this ARGB32 surface, with
// no padding between rows. Premultiplying to 8 bits loses precision at low alpha, and the colour
// of a fully transparent pixel is not kept.
void store_rgba(cairo_surface_t* surface, std::uint8_t const* in)
{
    cairo_surface_flush(surface);
    Pixels p(surface);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x, in += 4) {
            std::uint32_t const a = in[3];
            // 128 under alpha 128 is stored as (16384 + 127) / 255 = 64, which picture_of reads
            // back as 128.
            auto pre = [&](std::uint8_t v) { return (std::uint32_t(v) * a + 127) / 255; };
            p.at(x, y) = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Makes the file-local blur available outside this file. Sigma is in device pixels, and values up
// to 0.2 leave the surface as it is.
void blur(cairo_surface_t* surface, double sigma) { blur_surface(surface, sigma); }

}

}
