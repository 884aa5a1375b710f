/*
 * Turns paint callbacks into PaintOp records, collected in order in m_display_list. Simple shapes
 * add one op, while text, images and markers may be broken into several or into none. Clips,
 * layers and filters are bracketed by push and pop ops, so callers must close them in reverse
 * order of opening. The clip stack, the layer transforms and the paint cache are kept beside the
 * list under m_paint_flag, and font records are read under m_fonts_flag. While drawing_suppressed
 * is set nothing is recorded, yet a painter handed to draw_filtered still runs.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "brindle/el_svg/svg_shape.h"
#include "brindle/element/computed_values.h"
#include "document/text_pieces.h"
#include "document/widget_container.h"
#include "widget-sandbox/remote/remote_client.h"

namespace document {

using brindle::background::BackgroundLayerGeometry;
using brindle::background::DrawingContext;
using brindle::background::PaintRect;
using brindle::background::PixelRadii;

namespace {

Rect to_rect(PaintRect const& rect) { return { rect.x, rect.y, rect.width, rect.height }; }

BorderRadii to_radii(PixelRadii const& radii)
{
    // Values are copied by position, so both types have to list the corners in the same order, and
    // out must be at least as long as radii.
    BorderRadii out {};
    std::copy(radii.begin(), radii.end(), out.begin());
    return out;
}

std::uint32_t packed(brindle::web_color::ColorValue const& color) { return packed_color(color.color); }

// The intersection of two rectangles; an empty one keeps the larger origins and size 0.
Rect intersect(Rect const& a, Rect const& b)
{
    float const x = std::max(a.x, b.x);
    float const y = std::max(a.y, b.y);
    float const right = std::min(a.x + a.width, b.x + b.width);
    float const bottom = std::min(a.y + a.height, b.y + b.height);
    return { x, y, std::max(right - x, 0.0f), std::max(bottom - y, 0.0f) };
}

// Clamps to the 32-bit range before the cast, because converting an out-of-range double to an
// integer is undefined. The result is 64 bits wide so that draw_image can multiply two counts
// without overflow: the largest product is just under 2^62. NaN gives 0, which draw_image treats
// as nothing to draw.
std::int64_t saturating_count(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Maps the element module's filter numbers to the ones stored in FilterEntry, so the two sets may
// be numbered differently. A kind without a case of its own comes out as a drop shadow, and
// build_filter_list then reads its radius, offsets and colour instead of its amount.
std::uint8_t wire_filter_kind(std::uint8_t kind)
{
    namespace e = brindle::element;
    switch (kind) {
    case e::filter_blur:
        return filter_blur;
    case e::filter_brightness:
        return filter_brightness;
    case e::filter_contrast:
        return filter_contrast;
    case e::filter_grayscale:
        return filter_grayscale;
    case e::filter_hue_rotate:
        return filter_hue_rotate;
    case e::filter_invert:
        return filter_invert;
    case e::filter_opacity:
        return filter_opacity;
    case e::filter_saturate:
        return filter_saturate;
    case e::filter_sepia:
        return filter_sepia;
    default:
        return filter_drop_shadow;
    }
}

// Filters store plain floats, so each form of length has to become one number here. A calc
// expression that evaluates to NaN or infinity counts as 0, and so does a predefined keyword.
float filter_length_px(brindle::css_length::CssLength const& length)
{
    if (length.calc) {
        float const px = brindle::css_length::CssLength::to_px(*length.calc, 0, nullptr);
        return std::isfinite(px) ? px : 0;
    }
    if (length.predefined) {
        return 0;
    }
    return length.value;
}

// Copies only the geometry and the fill rule. Fill, stroke and colours keep their defaults, since
// the callers use the result for clipping and hit testing, not for painting.
std::shared_ptr<PathRecord const> make_path(PathDescription const& description)
{
    auto path = std::make_shared<PathRecord>();
    path->verbs = description.verbs;
    path->points = description.points;
    path->even_odd = description.even_odd;
    return path;
}

// Takes the flat x, y list pairwise and ignores an odd trailing value. Control points of curves
// count too, so the box may be larger than the curve but does not cut it off. The points (2, 3),
// (10, 1), (4, 9) give x 2, y 1, width 8, height 8.
Rect path_bounds(std::vector<float> const& points)
{
    if (points.size() < 2) {
        return {};
    }
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = min_x;
    float max_x = -min_x;
    float max_y = -min_x;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        min_x = std::min(min_x, points[i]);
        max_x = std::max(max_x, points[i]);
        min_y = std::min(min_y, points[i + 1]);
        max_y = std::max(max_y, points[i + 1]);
    }
    // A NaN coordinate loses the comparisons inside std::min and std::max and is passed over. If
    // every x or every y is NaN, the minimum is still +infinity and the maximum -infinity, and the
    // bounds are reported as empty.
    if (!(min_x <= max_x) || !(min_y <= max_y)) {
        return {};
    }
    return { min_x, min_y, max_x - min_x, max_y - min_y };
}

}

// Emits the text as one op, or as one op per piece when the font record asks for extra spacing,
// and then adds decoration lines as thin filled rectangles. An unknown font handle or an empty
// text draws nothing, not even the decoration.
void WidgetContainer::draw_text(
    DrawingContext, std::string_view text, std::uint64_t font, brindle::web_color::WebColor color, PaintRect const& box)
{
    if (drawing_suppressed) {
        return;
    }
    // The text ends at the first NUL. Without one, find returns npos and substr keeps the whole
    // view.
    text = text.substr(0, text.find('\0'));
    FontRecord record;
    {
        BorrowFlag::Shared borrow(m_fonts_flag);
        auto found = m_fonts.font_handles.find(font);
        if (found == m_fonts.font_handles.end() || text.empty()) {
            return;
        }
        // The record is copied so that the shared borrow can end here; the measuring below borrows
        // the same flag exclusively.
        record = found->second;
    }
    float width = box.width;
    // Written as a negated comparison so that a NaN width is measured as well as a zero or
    // negative one.
    if (!(width > 0)) {
        BorrowFlag::Exclusive fonts(m_fonts_flag);
        width = measure_with_record(record, text);
    }
    // The baseline lies one descent above the bottom of the box: y 10, height 20 and descent 4 put
    // it at 26.
    float const baseline = box.y + box.height - record.metrics.descent;
    PaintOp base;
    base.kind = PaintOpKind::Text;
    base.text = std::string(text);
    base.rect = { box.x, box.y, width, box.height };
    base.color = packed_color(color);
    base.font_id = record.platform_id;
    set_param_float(base, 0, box.x);
    set_param_float(base, 1, baseline);
    std::vector<std::string_view> pieces;
    // The op carries a font id and a position but no spacing, so spaced text is cut up and each
    // piece gets its own x. Letter spacing takes precedence and splits at every cluster. With word
    // spacing alone, splitting at spaces is enough, and text without spaces stays in one op.
    if (!(record.letter_spacing == 0)) {
        pieces = split_clusters(text);
    } else if (!(record.word_spacing == 0) && count_spaces(text) > 0) {
        pieces = split_at_spaces(text);
    }
    if (pieces.empty()) {
        append(std::move(base));
    } else {
        float x = box.x;
        for (std::string_view piece : pieces) {
            float piece_width = 0;
            {
                BorrowFlag::Exclusive fonts(m_fonts_flag);
                piece_width = measure_with_record(record, piece);
            }
            // A lone space or no-break space (C2 A0 in UTF-8) has nothing to paint, so it gets no
            // op, but its width still moves x forward for the next piece.
            if (piece != " " && piece != "\xC2\xA0") {
                PaintOp op = base;
                op.text = std::string(piece);
                op.rect = { x, box.y, piece_width, box.height };
                set_param_float(op, 0, x);
                append(std::move(op));
            }
            x += piece_width;
        }
    }
    if (record.decoration_lines == 0) {
        return;
    }
    float line_width = box.width;
    if (!(line_width > 0)) {
        BorrowFlag::Exclusive client(m_client_flag);
        line_width = m_client->measure_text(record.platform_id, text);
    }
    // One fourteenth of the font size, but at least 1: size 28 gives 2, size 10 gives 1.
    float const thickness = std::max(record.size / 14, 1.0f);
    // The decoration's own colour counts only when it is a concrete one; with any other flag the
    // lines take the text colour.
    std::uint32_t const line_color = record.decoration_color.flag == brindle::web_color::ColorFlag::Color
        ? packed(record.decoration_color)
        : packed_color(color);
    auto line = [&](float y) {
        PaintOp op;
        op.kind = PaintOpKind::FillRect;
        op.rect = { box.x, y, line_width, thickness };
        op.color = line_color;
        append(std::move(op));
    };
    // The decoration lines are bits that may be combined, so each is tested on its own. The
    // underline sits 35% of the descent below the baseline, but at least 1, which keeps it off the
    // glyphs in fonts with a small descent.
    if (record.decoration_lines & brindle::element::decoration_underline) {
        line(baseline + std::max(record.metrics.descent * 0.35f, 1.0f));
    }
    if (record.decoration_lines & brindle::element::decoration_line_through) {
        // Subtracting half the thickness centres the stroke on a height of 0.3 ascents. With
        // baseline 26, ascent 10 and thickness 1 the rectangle starts at 22.5.
        line(baseline - 0.3f * record.metrics.ascent - 0.5f * thickness);
    }
    if (record.decoration_lines & brindle::element::decoration_overline) {
        line(box.y);
    }
}

// Chooses between an image, a simple shape and a text label. A marker with an image URL never
// falls back to its style: if the record is absent, is an SVG or has neither an image nor a canvas
// id, no marker appears.
void WidgetContainer::draw_list_marker(DrawingContext, brindle::paint::ListMarker const& marker)
{
    if (drawing_suppressed) {
        return;
    }
    namespace e = brindle::element;
    Rect const box = to_rect(marker.rect);
    std::uint32_t const color = packed_color(marker.colour);
    if (!marker.image.empty()) {
        auto record = image_record(marker.image.substr(0, marker.image.find('\0')));
        if (record && !record->is_svg && (record->image_id != 0 || record->canvas_id != 0)) {
            PaintOp op;
            op.kind = PaintOpKind::Image;
            op.rect = box;
            // Clipping to the marker's own box keeps the image from painting outside it.
            op.clip_rect = box;
            op.clipped = 1;
            op.params[2] = static_cast<std::uint32_t>(record->image_id);
            op.params[3] = static_cast<std::uint32_t>(record->canvas_id);
            append(std::move(op));
        }
        return;
    }
    PaintOp op;
    op.rect = box;
    op.color = color;
    switch (marker.style) {
    case e::list_none:
        return;
    case e::list_circle:
        op.kind = PaintOpKind::StrokeEllipse;
        op.line_width = 1;
        append(std::move(op));
        return;
    case e::list_disc:
        op.kind = PaintOpKind::FillEllipse;
        append(std::move(op));
        return;
    case e::list_square:
        op.kind = PaintOpKind::FillRect;
        append(std::move(op));
        return;
    case e::list_disclosure_open:
    case e::list_disclosure_closed: {
        // The triangle is given in unit coordinates around its centre and scaled by three times
        // the box width. The centre lies 0.3 s right of the box's left edge, at half its height.
        // For a box at 0, 0 of 4 by 20, s is 12 and the open marker has corners (0.6, 7.6), (6.6,
        // 7.6) and (3.6, 13), so it points down.
        float const s = 3 * box.width;
        static constexpr float open_points[] = { -0.25f, -0.2f, 0.25f, -0.2f, 0, 0.25f };
        static constexpr float closed_points[] = { -0.2f, -0.25f, 0.25f, 0, -0.2f, 0.25f };
        float const* unit = marker.style == e::list_disclosure_open ? open_points : closed_points;
        auto path = std::make_shared<PathRecord>();
        // Four verbs go with three points, because the closing verb takes none.
        path->verbs = { path_move_to, path_line_to, path_line_to, path_close };
        for (int i = 0; i < 3; ++i) {
            path->points.push_back(box.x + 0.3f * s + unit[2 * i] * s);
            path->points.push_back(box.y + box.height / 2 + unit[2 * i + 1] * s);
        }
        path->fill = 1;
        path->fill_color = color;
        PaintOp shape;
        shape.kind = PaintOpKind::Path;
        shape.path = std::move(path);
        append(std::move(shape));
        return;
    }
    // Every style not handled above is a text label such as a number, built from the style and the
    // index with a full stop added. It needs a font, so an unknown handle leaves the item without
    // a marker.
    default: {
        FontRecord record;
        {
            BorrowFlag::Shared borrow(m_fonts_flag);
            auto found = m_fonts.font_handles.find(marker.font);
            if (found == m_fonts.font_handles.end()) {
                return;
            }
            record = found->second;
        }
        op.kind = PaintOpKind::Text;
        op.text = list_marker_label(static_cast<std::int32_t>(marker.style), marker.index) + ".";
        op.font_id = record.platform_id;
        set_param_float(op, 0, box.x);
        // The same baseline rule as in draw_text, so a label lines up with text of the same font
        // in a box with the same bottom edge.
        set_param_float(op, 1, box.y + box.height - record.metrics.descent);
        set_param_float(op, 2, box.width);
        set_param_float(op, 3, box.height);
        append(std::move(op));
    }
    }
}

// Draws a background image, repeating it by emitting one op per tile. A repeat value of 0 tiles
// both ways, 1 only across, 2 only down, and 3 does not tile. SVG records get a fixed grey
// placeholder instead of their content.
void WidgetContainer::draw_image(
    DrawingContext, BackgroundLayerGeometry const& geometry, std::string_view url, std::string_view)
{
    if (drawing_suppressed) {
        return;
    }
    auto record = image_record(url.substr(0, url.find('\0')));
    if (!record) {
        return;
    }
    // Only the overlap of border box and clip box may be painted. It is the clip for every tile,
    // so tiles can start outside it and still be cut at its edge.
    Rect const area = intersect(to_rect(geometry.border_box), to_rect(geometry.clip_box));
    Rect const tile = to_rect(geometry.image_rect);
    if (record->is_svg) {
        // A placeholder picture: a mountain and a sun on a 48-unit grid.
        float const g = std::min(tile.width / 48, tile.height / 48);
        // The picture is the largest square that fits the tile, centred on the longer side. A tile
        // of 96 by 60 gives g 1.25 and q 60, so the square starts 18 to the right of the tile's
        // left edge.
        float const q = 48 * g;
        float const px = tile.x + (tile.width - q) / 2;
        float const py = tile.y + (tile.height - q) / 2;
        PaintOp clip;
        clip.kind = PaintOpKind::PushClip;
        clip.rect = area;
        append(std::move(clip));
        PaintOp frame;
        frame.kind = PaintOpKind::FillRect;
        frame.rect = { px, py, q, q };
        frame.color = 0x22888888;
        append(std::move(frame));
        auto path = std::make_shared<PathRecord>();
        static constexpr float mountain[] = { 8, 36, 18, 24, 26, 33, 32, 26, 40, 36 };
        path->verbs = { path_move_to, path_line_to, path_line_to, path_line_to, path_line_to, path_close };
        for (int i = 0; i < 5; ++i) {
            path->points.push_back(px + g * mountain[2 * i]);
            path->points.push_back(py + g * mountain[2 * i + 1]);
        }
        path->fill = 1;
        path->fill_color = 0x66888888;
        PaintOp shape;
        shape.kind = PaintOpKind::Path;
        shape.path = std::move(path);
        append(std::move(shape));
        PaintOp sun;
        sun.kind = PaintOpKind::FillEllipse;
        sun.rect = { px + 29 * g, py + 11 * g, 8 * g, 8 * g };
        sun.color = 0x66888888;
        append(std::move(sun));
        PaintOp pop;
        pop.kind = PaintOpKind::PopClip;
        append(std::move(pop));
        return;
    }
    if (record->image_id == 0 && record->canvas_id == 0) {
        return;
    }
    PaintOp base;
    base.kind = PaintOpKind::Image;
    base.rect = tile;
    base.radii = to_radii(geometry.radii);
    base.clip_rect = area;
    base.clipped = 1;
    base.params[2] = static_cast<std::uint32_t>(record->image_id);
    base.params[3] = static_cast<std::uint32_t>(record->canvas_id);
    std::size_t list_size = 0;
    {
        BorrowFlag::Shared borrow(m_paint_flag);
        list_size = m_display_list.size();
    }
    float const u = tile.width, v = tile.height;
    // Tiles are expanded only for a visible area, tiles at least 1 by 1, and a display list that
    // is not already long. Otherwise the single op at the end is used, which bounds the work that
    // tiny tiles could cause.
    if (area.width > 0 && area.height > 0 && u >= 1 && v >= 1 && geometry.repeat != 3 && list_size <= 65535) {
        bool const across = geometry.repeat == 0 || geometry.repeat == 1;
        bool const down = geometry.repeat == 0 || geometry.repeat == 2;
        // Steps back, or forward, by whole tiles to the last tile edge at or before the area's
        // left side, so the pattern stays aligned with the positioned tile. With tile.x 50, area.x
        // 0 and u 20, ceil(2.5) is 3 and xs is -10; starting from tile.x -50 also gives -10.
        float const xs = across ? tile.x - std::ceil((tile.x - area.x) / u) * u : tile.x;
        float const xe = across ? area.x + area.width : tile.x + u;
        float const ys = down ? tile.y - std::ceil((tile.y - area.y) / v) * v : tile.y;
        float const ye = down ? area.y + area.height : tile.y + v;
        // Rounding up includes the partly visible last tile. From xs -10 to xe 100 with u 20 there
        // are 5.5 tiles, so 6 columns.
        std::int64_t const columns = saturating_count(std::ceil((xe - xs) / u));
        std::int64_t const rows = saturating_count(std::ceil((ye - ys) / v));
        if (columns < 1 || rows < 1) {
            return;
        }
        // Limits one image to 4096 ops: a grid of 64 by 64 is still expanded, while 65 by 64 makes
        // 4160 and falls through to the single op.
        if (columns * rows <= 4096) {
            for (std::int64_t row = 0; row < rows; ++row) {
                for (std::int64_t column = 0; column < columns; ++column) {
                    PaintOp op = base;
                    op.rect = { xs + static_cast<float>(column) * u, ys + static_cast<float>(row) * v, u, v };
                    append(std::move(op));
                }
            }
            return;
        }
    }
    append(std::move(base));
}

void WidgetContainer::draw_solid_fill(
    DrawingContext, BackgroundLayerGeometry const& geometry, brindle::web_color::ColorValue const& color)
{
    if (drawing_suppressed || color.color.alpha == 0) {
        return;
    }
    PaintOp op;
    op.kind = PaintOpKind::FillRect;
    op.color = packed(color);
    // The root's background covers the whole viewport rather than its own border box, so it takes
    // neither radii nor a clip.
    if (geometry.is_root) {
        op.rect = { 0, 0, static_cast<float>(viewport_width), static_cast<float>(viewport_height) };
    } else {
        op.rect = to_rect(geometry.border_box);
        op.radii = to_radii(geometry.radii);
        op.clip_rect = to_rect(geometry.clip_box);
        op.clipped = 1;
    }
    append(std::move(op));
}

namespace {

// Shared by the three gradient kinds. The four values go into params 4 to 7, and their meaning
// depends on the kind: start and end points for linear, centre and two radii for radial, centre,
// angle and radius for conic. The order in each caller's list is therefore part of the op's
// format.
PaintOp gradient_op(PaintOpKind kind, BackgroundLayerGeometry const& geometry,
    std::vector<brindle::background::ResolvedColorStop> const& stops, std::array<float, 4> values)
{
    PaintOp op;
    op.kind = kind;
    op.rect = to_rect(geometry.border_box);
    op.radii = to_radii(geometry.radii);
    op.clip_rect = to_rect(geometry.clip_box);
    op.clipped = 1;
    for (auto const& stop : stops) {
        op.stops.push_back({ stop.offset, packed(stop.color) });
    }
    for (std::size_t i = 0; i < 4; ++i) {
        set_param_float(op, 4 + i, values[i]);
    }
    return op;
}

}

void WidgetContainer::draw_linear_gradient(
    DrawingContext, BackgroundLayerGeometry const& geometry, brindle::background::LinearGradientPaint const& paint)
{
    if (!drawing_suppressed) {
        append(gradient_op(PaintOpKind::LinearGradient, geometry, paint.stops,
            { paint.start.x, paint.start.y, paint.end.x, paint.end.y }));
    }
}

void WidgetContainer::draw_radial_gradient(
    DrawingContext, BackgroundLayerGeometry const& geometry, brindle::background::RadialGradientPaint const& paint)
{
    if (!drawing_suppressed) {
        append(gradient_op(PaintOpKind::RadialGradient, geometry, paint.stops,
            { paint.center.x, paint.center.y, paint.radius_x, paint.radius_y }));
    }
}

void WidgetContainer::draw_conic_gradient(
    DrawingContext, BackgroundLayerGeometry const& geometry, brindle::background::ConicGradientPaint const& paint)
{
    if (!drawing_suppressed) {
        append(gradient_op(PaintOpKind::ConicGradient, geometry, paint.stops,
            { paint.center.x, paint.center.y, paint.from_angle, paint.radius }));
    }
}

void WidgetContainer::draw_box_shadow(
    DrawingContext, PaintRect const& box, PixelRadii const& radii, brindle::background::BoxShadowPx const& shadow)
{
    // With reduced effects only blurred shadows are dropped; a shadow with blur 0 is still drawn.
    if (drawing_suppressed || shadow.color.color.alpha == 0 || (effects_reduced && shadow.blur > 0)) {
        return;
    }
    PaintOp op;
    op.kind = PaintOpKind::BoxShadow;
    op.rect = to_rect(box);
    op.radii = to_radii(radii);
    op.color = packed(shadow.color);
    set_param_float(op, 4, shadow.offset_x);
    set_param_float(op, 5, shadow.offset_y);
    set_param_float(op, 6, shadow.blur);
    set_param_float(op, 7, shadow.spread);
    op.inset = shadow.inset;
    append(std::move(op));
}

// Records the clip twice under one borrow: in the display list, and on m_clip_stack, which mirrors
// the clips open at this moment. The stack holds the full op so that resume_clips can emit it
// again.
void WidgetContainer::push_clip(DrawingContext, PaintRect const& rect, PixelRadii const& radii)
{
    if (drawing_suppressed) {
        return;
    }
    PaintOp op;
    op.kind = PaintOpKind::PushClip;
    op.rect = to_rect(rect);
    op.radii = to_radii(radii);
    BorrowFlag::Exclusive borrow(m_paint_flag);
    m_clip_stack.push_back(op);
    m_display_list.push_back(std::move(op));
}

// Closes the innermost clip, whether push_clip or push_clip_path opened it.
void WidgetContainer::pop_clip(DrawingContext)
{
    if (drawing_suppressed) {
        return;
    }
    BorrowFlag::Exclusive borrow(m_paint_flag);
    if (!m_clip_stack.empty()) {
        m_clip_stack.pop_back();
    }
    PaintOp op;
    op.kind = PaintOpKind::PopClip;
    m_display_list.push_back(std::move(op));
}

// Lets the following content paint outside the current clips. Three open clips produce three
// PopClip ops, and the stack is then set aside on m_saved_clip_stacks, so suspensions can be
// nested. Each call needs a matching resume_clips to bring the clips back.
void WidgetContainer::suspend_clips(DrawingContext)
{
    if (drawing_suppressed) {
        return;
    }
    BorrowFlag::Exclusive borrow(m_paint_flag);
    for (std::size_t i = 0; i < m_clip_stack.size(); ++i) {
        PaintOp op;
        op.kind = PaintOpKind::PopClip;
        m_display_list.push_back(std::move(op));
    }
    m_saved_clip_stacks.push_back(std::move(m_clip_stack));
    // A moved-from vector is valid but its content is unspecified, so it is cleared explicitly
    // before new clips are pushed.
    m_clip_stack.clear();
}

void WidgetContainer::resume_clips(DrawingContext)
{
    if (drawing_suppressed) {
        return;
    }
    BorrowFlag::Exclusive borrow(m_paint_flag);
    if (m_saved_clip_stacks.empty()) {
        return;
    }
    // Clips opened since the suspension and still open are closed first, because the stack
    // describing them is about to be replaced.
    for (std::size_t i = 0; i < m_clip_stack.size(); ++i) {
        PaintOp op;
        op.kind = PaintOpKind::PopClip;
        m_display_list.push_back(std::move(op));
    }
    m_clip_stack = std::move(m_saved_clip_stacks.back());
    m_saved_clip_stacks.pop_back();
    // Replayed from the outermost to the innermost, so that later pop_clip calls close them in the
    // right order.
    for (PaintOp const& clip : m_clip_stack) {
        m_display_list.push_back(clip);
    }
}

void WidgetContainer::push_clip_path(PathDescription const& description)
{
    if (drawing_suppressed) {
        return;
    }
    PaintOp op;
    op.kind = PaintOpKind::PushClip;
    // The copy on the clip stack and the op in the display list share this one path through the
    // shared pointer, so replaying the clip does not copy its points.
    op.path = make_path(description);
    op.rect = path_bounds(description.points);
    BorrowFlag::Exclusive borrow(m_paint_flag);
    m_clip_stack.push_back(op);
    m_display_list.push_back(std::move(op));
}

bool WidgetContainer::point_in_path(PathDescription const& description, float x, float y) const
{
    return path_contains_point(*make_path(description), x, y, description.even_odd != 0);
}

// Opens a layer that pop_layer must close. The op carries only the layer's own transform, while
// m_layer_transforms keeps the product with all enclosing layers, one entry per open layer, for
// the backface test below.
void WidgetContainer::push_layer(LayerDescription const& layer)
{
    if (drawing_suppressed) {
        return;
    }
    bool disabled = false;
    if (layer.element) {
        disabled = disabled_element_ids.contains(*layer.element);
    }
    BorrowFlag::Exclusive borrow(m_paint_flag);
    Affine const composed
        = m_layer_transforms.empty() ? layer.transform : compose(m_layer_transforms.back(), layer.transform);
    m_layer_transforms.push_back(composed);
    PaintOp op;
    op.kind = PaintOpKind::PushLayer;
    op.rect = layer.bounds;
    op.transform = layer.transform;
    op.opacity = layer.opacity;
    // The sign of the determinant tells whether the content is mirrored, that is, seen from
    // behind. A horizontal flip (-1, 0, 0, 1) gives -1 and hides the layer. A flip inside another
    // flip faces front again, which is why the composed transform is tested.
    float const determinant = composed[0] * composed[3] - composed[1] * composed[2];
    op.hidden = layer.backface_hidden && determinant < 0 ? 1 : 0;
    // With reduced effects, a partly transparent layer is drawn opaque: 0.4 becomes 1. Disabled
    // elements keep their opacity, and a layer at 0 or below is hidden, since raising it to 1
    // would make invisible content appear.
    if (layer.opacity < 1 && effects_reduced) {
        if (layer.opacity <= 0) {
            op.hidden = 1;
        } else if (!disabled) {
            op.opacity = 1;
        }
    }
    m_display_list.push_back(std::move(op));
}

void WidgetContainer::pop_layer()
{
    if (drawing_suppressed) {
        return;
    }
    BorrowFlag::Exclusive borrow(m_paint_flag);
    if (!m_layer_transforms.empty()) {
        m_layer_transforms.pop_back();
    }
    PaintOp op;
    op.kind = PaintOpKind::PopLayer;
    m_display_list.push_back(std::move(op));
}

void WidgetContainer::begin_group(DrawingContext, brindle::paint::DrawGroup const& group)
{
    LayerDescription layer;
    if (group.has_element) {
        layer.element = group.element;
    }
    layer.opacity = group.opacity;
    layer.transform = { group.transform.a, group.transform.b, group.transform.c, group.transform.d, group.transform.e,
        group.transform.f };
    layer.bounds = { group.rect.x, group.rect.y, group.rect.width, group.rect.height };
    layer.backface_hidden = group.backface_hidden;
    push_layer(layer);
}

void WidgetContainer::end_group(DrawingContext) { pop_layer(); }

// Returns nullopt when there are no effects, so that callers can tell plain content from filtered
// content. Order is kept, because filters apply one after another and swapping them can change the
// picture.
std::optional<std::shared_ptr<FilterList const>> WidgetContainer::build_filter_list(
    brindle::paint::EffectParams const& effects)
{
    if (!effects.effects || effects.effects->empty()) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> element_color;
    // The element's colour is looked up once, for drop shadows that use the current colour. If
    // none is known, the colour held in the function itself is packed instead.
    if (auto found = element_colors.find(effects.element);
        found != element_colors.end() && found->second.flag != brindle::web_color::ColorFlag::NotColor) {
        element_color = packed(found->second);
    }
    auto list = std::make_shared<FilterList>();
    for (auto const& function : *effects.effects) {
        FilterEntry entry;
        entry.kind = wire_filter_kind(function.kind);
        // The meaning of a, b and c depends on the kind: a blur uses a as its radius, a drop
        // shadow adds its offsets in b and c, and the others hold their amount in a.
        if (entry.kind == filter_blur) {
            entry.a = filter_length_px(function.radius);
        } else if (entry.kind == filter_drop_shadow) {
            entry.a = filter_length_px(function.radius);
            entry.b = filter_length_px(function.offset_x);
            entry.c = filter_length_px(function.offset_y);
            bool const current = function.color.flag == brindle::web_color::ColorFlag::CurrentColor;
            entry.color = current && element_color ? *element_color : packed(function.color);
        } else {
            entry.a = function.amount;
        }
        list->push_back(entry);
    }
    return list;
}

// The painter runs exactly once on either path, so content still appears when its filter is left
// out. No borrow is held around the call, because the painter adds its own ops between the push
// and the pop.
void WidgetContainer::draw_filtered(DrawingContext context, brindle::paint::EffectParams const& effects,
    std::function<void(DrawingContext)> const& painter)
{
    std::optional<std::shared_ptr<FilterList const>> list;
    if (!drawing_suppressed && !effects_reduced) {
        list = build_filter_list(effects);
    }
    if (!list) {
        painter(context);
        return;
    }
    PaintOp push;
    push.kind = PaintOpKind::PushFilter;
    push.rect = { effects.content.x, effects.content.y, effects.content.width, effects.content.height };
    push.filters = *list;
    append(std::move(push));
    painter(context);
    PaintOp pop;
    pop.kind = PaintOpKind::PopFilter;
    append(std::move(pop));
}

void WidgetContainer::draw_backdrop(DrawingContext, brindle::paint::EffectParams const& effects)
{
    // There is no content to paint here, so leaving out the effect simply leaves the backdrop as
    // it is.
    if (drawing_suppressed || effects_reduced) {
        return;
    }
    auto list = build_filter_list(effects);
    if (!list) {
        return;
    }
    PaintOp op;
    op.kind = PaintOpKind::BackdropFilter;
    op.rect = { effects.border_box.x, effects.border_box.y, effects.border_box.width, effects.border_box.height };
    op.radii = to_radii(effects.radii);
    op.filters = *list;
    append(std::move(op));
}

// Copies the whole description into a shared record, so the op does not depend on the caller's
// object afterwards. A path with neither fill nor stroke is dropped.
void WidgetContainer::draw_path(PathDescription const& description)
{
    if (drawing_suppressed || (!description.fill && !description.stroke)) {
        return;
    }
    auto path = std::make_shared<PathRecord>();
    path->verbs = description.verbs;
    path->points = description.points;
    path->fill = description.fill;
    path->even_odd = description.even_odd;
    path->stroke = description.stroke;
    path->fill_color = description.fill_color;
    path->fill_paint = description.fill_paint;
    path->fill_stops = description.fill_stops;
    path->stroke_color = description.stroke_color;
    path->stroke_width = description.stroke_width;
    path->line_cap = description.line_cap;
    path->line_join = description.line_join;
    path->miter_limit = description.miter_limit;
    path->dashes = description.dashes;
    path->dash_offset = description.dash_offset;
    path->stroke_paint = description.stroke_paint;
    path->stroke_stops = description.stroke_stops;
    PaintOp op;
    op.kind = PaintOpKind::Path;
    op.path = std::move(path);
    append(std::move(op));
}

// Walks the commands while at marks the next unread float in shape.points. It tracks the current
// point, needed to convert quadratics, and the start of the subpath, needed after a close; then it
// copies the paint settings and hands over to draw_path.
void WidgetContainer::draw_svg_path(DrawingContext, brindle::el_svg::SvgShape const& shape)
{
    using brindle::el_svg::SvgPathCommand;
    PathDescription description;
    std::size_t at = 0;
    float x = 0;
    float y = 0;
    float start_x = 0;
    float start_y = 0;
    for (SvgPathCommand command : shape.commands) {
        std::size_t const count = 2 * brindle::el_svg::svg_command_points(command);
        // Stops at the first command whose coordinates are not all there, so p is never read past
        // the end. The part of the path converted so far is still drawn.
        if (at + count > shape.points.size()) {
            break;
        }
        float const* p = shape.points.data() + at;
        at += count;
        switch (command) {
        case SvgPathCommand::MoveTo:
        case SvgPathCommand::LineTo:
            description.verbs.push_back(command == SvgPathCommand::MoveTo ? path_move_to : path_line_to);
            description.points.insert(description.points.end(), { p[0], p[1] });
            x = p[0];
            y = p[1];
            if (command == SvgPathCommand::MoveTo) {
                start_x = x;
                start_y = y;
            }
            break;
        case SvgPathCommand::QuadTo:
            // The same curve as a cubic: each control point two thirds of the way to the
            // quadratic's control point.
            description.verbs.push_back(path_cubic_to);
            // For a curve from x 0 with control 30 and end 60, the two cubic control points are at
            // x 20 and 40. This needs the current point, so x and y must still hold the previous
            // command's end here.
            description.points.insert(description.points.end(),
                { x + 2.0f / 3 * (p[0] - x), y + 2.0f / 3 * (p[1] - y), p[2] + 2.0f / 3 * (p[0] - p[2]),
                    p[3] + 2.0f / 3 * (p[1] - p[3]), p[2], p[3] });
            x = p[2];
            y = p[3];
            break;
        case SvgPathCommand::CubicTo:
            description.verbs.push_back(path_cubic_to);
            description.points.insert(description.points.end(), p, p + 6);
            x = p[4];
            y = p[5];
            break;
        case SvgPathCommand::Close:
            description.verbs.push_back(path_close);
            // Closing moves the current point back to the start of the subpath, so a quadratic
            // that follows directly is converted from there.
            x = start_x;
            y = start_y;
            break;
        }
    }
    auto paint_words = [](brindle::el_svg::SvgPaintServer const& server, std::array<std::uint32_t, 8>& words,
                           std::vector<ColorStop>& stops) {
        // Kind 0 leaves the words and stops untouched, so the plain colour set beside them is what
        // remains.
        if (server.kind == 0) {
            return;
        }
        words[0] = server.kind;
        for (std::size_t i = 0; i < 7; ++i) {
            // The float's bits are kept unchanged in the word, not converted to an integer: 1.5 is
            // stored as 0x3FC00000.
            words[i + 1] = std::bit_cast<std::uint32_t>(server.geometry[i]);
        }
        for (auto const& stop : server.stops) {
            stops.push_back({ stop.offset, packed(stop.color) });
        }
    };
    description.fill = shape.fill_enabled;
    description.even_odd = shape.even_odd;
    description.fill_color = packed_color(shape.fill_colour);
    paint_words(shape.fill_server, description.fill_paint, description.fill_stops);
    description.stroke = shape.stroke_enabled;
    description.stroke_color = packed_color(shape.stroke_colour);
    paint_words(shape.stroke_server, description.stroke_paint, description.stroke_stops);
    description.stroke_width = shape.stroke_width;
    description.line_cap = shape.line_cap;
    description.line_join = shape.line_join;
    description.miter_limit = shape.miter_limit;
    description.dashes = shape.dash_array;
    description.dash_offset = shape.dash_offset;
    draw_path(description);
}

bool WidgetContainer::draw_cached_picture(DrawingContext context, PaintRect const& rect, std::uint64_t key,
    std::function<void(DrawingContext)> const& painter)
{
    return draw_cached_subtree({ rect.x, rect.y, rect.width, rect.height }, key, [&] { painter(context); });
}

// Replays the ops stored under the key, or runs the painter and stores what it adds. On a hit the
// painter is not called, so the key has to change whenever its output would. False means that
// nothing was drawn and the painter did not run, either because drawing is suppressed or because
// the box has no positive size; NaN counts as such.
bool WidgetContainer::draw_cached_subtree(Rect const& box, std::uint64_t key, std::function<void()> const& painter)
{
    if (drawing_suppressed || !(box.width > 0) || !(box.height > 0)) {
        return false;
    }
    std::size_t start = 0;
    {
        BorrowFlag::Exclusive borrow(m_paint_flag);
        ++m_paint_cache_clock;
        if (auto found = m_paint_cache.find(key); found != m_paint_cache.end()) {
            PaintCacheEntry& entry = found->second;
            entry.stamp = m_paint_cache_clock;
            PaintOp push;
            push.kind = PaintOpKind::PushLayer;
            push.rect = { entry.origin_x, entry.origin_y, box.width, box.height };
            push.cache_key = key;
            // The stored ops keep the coordinates they were recorded with, and the layer shifts
            // them to the new place. Recorded at (10, 10) and now wanted at (30, 15), they move by
            // (20, 5).
            push.transform = { 1, 0, 0, 1, box.x - entry.origin_x, box.y - entry.origin_y };
            m_display_list.push_back(std::move(push));
            m_display_list.insert(m_display_list.end(), entry.ops.begin(), entry.ops.end());
            PaintOp pop;
            pop.kind = PaintOpKind::PopLayer;
            m_display_list.push_back(std::move(pop));
            return true;
        }
        // A miss gives its tick back; the clock advances again only if an entry is stored below.
        --m_paint_cache_clock;
        PaintOp push;
        push.kind = PaintOpKind::PushLayer;
        push.rect = box;
        push.cache_key = key;
        m_display_list.push_back(std::move(push));
        // Taken after the PushLayer, so the entry holds only the painter's ops. The surrounding
        // layer is built anew on each replay with its own offset.
        start = m_display_list.size();
    }
    // Runs without the borrow, since drawing calls inside take it themselves. A nested cached
    // subtree may also add or evict entries, so no iterator into the cache is carried across this
    // call.
    painter();
    BorrowFlag::Exclusive borrow(m_paint_flag);
    std::uint64_t const drawn = m_display_list.size() - start;
    // One entry may hold at most 12500 ops, a quarter of the total budget of 50000, so evicting
    // can always make room. With 48000 ops stored and 3000 new ones, the least recently used
    // entries go until 47000 or fewer remain; the count stays at 128 entries or below.
    if (drawn <= 12500) {
        while (!m_paint_cache.empty() && (m_paint_cache.size() > 127 || m_paint_cache_ops + drawn > 50000)) {
            auto oldest = std::min_element(m_paint_cache.begin(), m_paint_cache.end(),
                [](auto const& a, auto const& b) { return a.second.stamp < b.second.stamp; });
            // The size has to be subtracted before the erase, which invalidates the iterator.
            m_paint_cache_ops -= oldest->second.ops.size();
            m_paint_cache.erase(oldest);
        }
        ++m_paint_cache_clock;
        PaintCacheEntry entry;
        entry.ops.assign(m_display_list.begin() + static_cast<std::ptrdiff_t>(start), m_display_list.end());
        entry.stamp = m_paint_cache_clock;
        entry.origin_x = box.x;
        entry.origin_y = box.y;
        m_paint_cache_ops += drawn;
        m_paint_cache.insert_or_assign(key, std::move(entry));
    }
    // The layer is closed even when the subtree was too large to store, so the push and pop stay
    // balanced.
    PaintOp pop;
    pop.kind = PaintOpKind::PopLayer;
    m_display_list.push_back(std::move(pop));
    return true;
}

// The op total is reset together with the entries, or later inserts would evict against a budget
// that is no longer used. The clock may run on, because only the order of the stamps matters.
void WidgetContainer::clear_paint_cache()
{
    BorrowFlag::Exclusive borrow(m_paint_flag);
    m_paint_cache.clear();
    m_paint_cache_ops = 0;
}

}
