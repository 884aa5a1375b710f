/*
 * Records drawing calls as lines of text instead of painting, so that a paint run can be read or
 * compared. An entry holds the call's name, the label of the current element and the arguments,
 * formatted by the helpers at the top. Clips and groups raise m_depth when opened and lower it
 * when closed, which indents what lies between them; painters passed as callbacks run at once, one
 * level deeper. Callers must pair opening and closing calls, and a close without an open sets
 * m_unbalanced.
 */
#include "brindle/paint/display_list.h"

#include <charconv>
#include <cmath>

#include "brindle/document/document_container.h"
#include "brindle/el_svg/svg_shape.h"
#include "brindle/layout/layout_dump.h"

namespace brindle::paint {

namespace {

// To 1/64 px, without trailing zeros; infinities and NaN by name.
std::string number(float value)
{
    // Infinities and NaN are taken out first, so the fixed-point formatter sees finite values
    // only.
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    if (std::isnan(value)) {
        return "nan";
    }
    return layout::format_sixty_fourths(value);
}

// A fraction such as an opacity: the shortest text that reads back as the same float (to
// 1/64 px an opacity of 0.6 would show as 0.59375).
std::string fraction(float value)
{
    if (!std::isfinite(value)) {
        return number(value);
    }
    char buffer[32];
    auto const written
        = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0f : value, std::chars_format::fixed);
    return std::string(buffer, written.ptr);
}

std::string rect(PaintRect const& r)
{
    return number(r.x) + " " + number(r.y) + " " + number(r.width) + " " + number(r.height);
}

std::string rect(BoxRect const& r) { return rect(PaintRect { r.x, r.y, r.width, r.height }); }

std::string rgba(web_color::WebColor const& c)
{
    char buffer[64];
    // Alpha is written as a fraction of 255 and passes through the 1/64 rounding, so 128 shows as
    // 0.5. Neighbouring alpha values can therefore read the same.
    std::snprintf(buffer, sizeof buffer, "rgba(%u,%u,%u,%s)", c.red, c.green, c.blue,
        number(static_cast<float>(c.alpha) / 255.0f).c_str());
    return buffer;
}

std::string colour(web_color::ColorValue const& value)
{
    // currentcolor is written by name and not resolved, so the text shows that the colour was
    // still open when the call arrived.
    return value.flag == web_color::ColorFlag::CurrentColor ? "currentcolor" : rgba(value.color);
}

// " radii ..." when a radius is not 0.
std::string radii(PixelRadii const& values)
{
    // One radius other than zero is enough to write the whole list, which keeps the position of a
    // number meaningful.
    bool any = false;
    for (float value : values) {
        any = any || value != 0;
    }
    if (!any) {
        return {};
    }
    std::string out = " radii";
    for (float value : values) {
        out += " " + number(value);
    }
    return out;
}

std::string geometry_text(background::BackgroundLayerGeometry const& g)
{
    std::string out = "box " + rect(g.border_box) + radii(g.radii) + " clip " + rect(g.clip_box);
    if (g.is_root) {
        out += " root";
    }
    return out;
}

std::string stops(std::vector<background::ResolvedColorStop> const& list)
{
    std::string out = " stops";
    for (auto const& stop : list) {
        out += " " + number(stop.offset) + " " + colour(stop.color);
    }
    return out;
}

}

// The label callback runs for each entry that goes through line(), so it must hold a callable
// target and whatever it captures must outlive the recorder's use.
DisplayListRecorder::DisplayListRecorder(std::function<std::string(ElementId)> label)
    : m_label(std::move(label))
{
}

void DisplayListRecorder::line(std::string const& call, std::string const& fields)
{
    // The depth is floored at 0 because a negative one would turn into a huge string length when
    // cast. Two spaces stand for one level, so depth 2 indents by four.
    m_text += std::string(static_cast<std::size_t>(std::max(m_depth, 0)) * 2, ' ') + call + " " + m_label(m_element)
        + (fields.empty() ? "" : " " + fields) + "\n";
}

std::pair<float, float> DisplayListRecorder::get_image_size(std::string_view url, std::string_view)
{
    // Sizes come from the image_sizes table instead of a loaded image; a URL that is not listed
    // measures 0 by 0.
    auto found = image_sizes.find(std::string(url));
    return found == image_sizes.end() ? std::pair<float, float> { 0, 0 } : found->second;
}

void DisplayListRecorder::draw_image(
    DrawingContext, background::BackgroundLayerGeometry const& geometry, std::string_view url, std::string_view)
{
    line("draw_background_image",
        geometry_text(geometry) + " image " + rect(geometry.image_rect) + " repeat " + std::to_string(geometry.repeat)
            + " url \"" + std::string(url) + "\"");
}

void DisplayListRecorder::draw_solid_fill(
    DrawingContext, background::BackgroundLayerGeometry const& geometry, web_color::ColorValue const& color)
{
    // Logged as draw_background_color, not under the method's own name, which matters when
    // searching a dump; draw_image() differs in the same way.
    line("draw_background_color", geometry_text(geometry) + " " + colour(color));
}

void DisplayListRecorder::draw_linear_gradient(
    DrawingContext, background::BackgroundLayerGeometry const& geometry, background::LinearGradientPaint const& paint)
{
    line("draw_linear_gradient",
        geometry_text(geometry) + " from " + number(paint.start.x) + " " + number(paint.start.y) + " to "
            + number(paint.end.x) + " " + number(paint.end.y) + stops(paint.stops));
}

void DisplayListRecorder::draw_radial_gradient(
    DrawingContext, background::BackgroundLayerGeometry const& geometry, background::RadialGradientPaint const& paint)
{
    // The word "radii" can occur twice in this entry: first for the rounded corners of the box,
    // then for the two radii of the gradient.
    line("draw_radial_gradient",
        geometry_text(geometry) + " centre " + number(paint.center.x) + " " + number(paint.center.y) + " radii "
            + number(paint.radius_x) + " " + number(paint.radius_y) + stops(paint.stops));
}

void DisplayListRecorder::draw_conic_gradient(
    DrawingContext, background::BackgroundLayerGeometry const& geometry, background::ConicGradientPaint const& paint)
{
    line("draw_conic_gradient",
        geometry_text(geometry) + " centre " + number(paint.center.x) + " " + number(paint.center.y) + " from "
            + number(paint.from_angle) + stops(paint.stops));
}

void DisplayListRecorder::draw_borders(
    DrawingContext, background::BordersPaint const& borders, PaintRect const& box, std::uint8_t is_root)
{
    std::string fields = "box " + rect(box) + radii(borders.radii);
    // Left, top, right, bottom.
    for (auto const& side : borders.sides) {
        fields += " " + number(side.width) + " " + std::to_string(side.style) + " " + colour(side.color);
    }
    if (is_root) {
        fields += " root";
    }
    line("draw_borders", fields);
}

void DisplayListRecorder::draw_box_shadow(
    DrawingContext, PaintRect const& box, PixelRadii const& corner_radii, background::BoxShadowPx const& shadow)
{
    line("draw_box_shadow",
        "box " + rect(box) + radii(corner_radii) + " offset " + number(shadow.offset_x) + " " + number(shadow.offset_y)
            + " blur " + number(shadow.blur) + " spread " + number(shadow.spread) + " " + colour(shadow.color)
            + (shadow.inset ? " inset" : ""));
}

void DisplayListRecorder::draw_text(
    DrawingContext, std::string_view text, std::uint64_t font, web_color::WebColor color, PaintRect const& box)
{
    (void)font;
    std::string quoted = "\"";
    for (char c : text) {
        // Quotes and backslashes get a backslash in front, so the closing quote stays
        // recognisable: a"b is written a\"b. Other characters, line breaks included, go in
        // unchanged.
        quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    }
    line("draw_text", quoted + "\" " + rect(box) + " " + rgba(color));
}

float DisplayListRecorder::text_width(std::string_view text, std::uint64_t, css_length::FontMetrics const& metrics)
{
    // The width depends on the text and the metrics alone; the font handle is ignored.
    return document::em_square_text_width(text, metrics);
}

void DisplayListRecorder::draw_list_marker(DrawingContext, ListMarker const& marker)
{
    std::string fields = rect(marker.rect) + " style " + std::to_string(marker.style) + " index "
        + std::to_string(marker.index) + " " + rgba(marker.colour);
    if (!marker.image.empty()) {
        fields += " image \"" + std::string(marker.image) + "\"";
    }
    line("draw_list_marker", fields);
}

void DisplayListRecorder::push_clip(DrawingContext, PaintRect const& box, PixelRadii const& corner_radii)
{
    // Written before the depth goes up, while pop_clip() lowers it before writing, so the two
    // lines of a pair have the same indentation.
    line("push_clip", rect(box) + radii(corner_radii));
    ++m_depth;
}

namespace {

std::string path_text(element::ShapePath const& path)
{
    std::string fields;
    std::size_t at = 0;
    for (std::uint8_t verb : path.verbs) {
        // Says how many numbers the verb consumes from the shared coordinate list, with "at"
        // carrying on from verb to verb. A move to 0 0, a line to 10 0 and a close give " M 0 0 L
        // 10 0 Z". If the list is too short the numbers stop early instead of being read past the
        // end.
        std::size_t const count = verb == element::verb_cubic ? 6 : verb == element::verb_close ? 0 : 2;
        fields += verb == element::verb_move ? " M"
            : verb == element::verb_line     ? " L"
            : verb == element::verb_cubic    ? " C"
                                             : " Z";
        for (std::size_t k = 0; k < count && at < path.coordinates.size(); ++k) {
            fields += " " + number(path.coordinates[at++]);
        }
    }
    return fields;
}

}

void DisplayListRecorder::push_clip_path(DrawingContext, element::ShapePath const& path)
{
    line("push_clip_path", "fill_rule " + std::to_string(path.fill_rule) + path_text(path));
    ++m_depth;
}

void DisplayListRecorder::draw_svg_path(DrawingContext, PathPaint const& paint)
{
    // The fill and stroke parts end with a space so that "path" can follow directly, whichever of
    // them are present.
    std::string fields;
    if (paint.fill) {
        fields += "fill " + rgba(paint.fill_colour) + " rule " + std::to_string(paint.path.fill_rule) + " ";
    }
    if (paint.stroke) {
        fields += "stroke " + number(paint.stroke_width) + " " + rgba(paint.stroke_colour) + " cap "
            + std::to_string(paint.line_cap) + " join " + std::to_string(paint.line_join) + " miter "
            + number(paint.miter_limit) + " ";
    }
    line("draw_svg_path", fields + "path" + path_text(paint.path));
}

namespace {

std::string server_text(el_svg::SvgPaintServer const& server)
{
    // Kind 0 means a plain colour and adds nothing. Otherwise the gradient's text follows the
    // plain colour, which the caller writes in either case.
    if (server.kind == 0) {
        return {};
    }
    std::string out = server.kind == 1 ? " linear" : " radial";
    for (float value : server.geometry) {
        out += " " + number(value);
    }
    for (auto const& stop : server.stops) {
        out += " " + number(stop.offset) + " " + colour(stop.color);
    }
    return out;
}

}

// Shares its logged name with the PathPaint overload, but its entries can also carry gradients and
// dashes, and the fill rule is a word instead of a number.
void DisplayListRecorder::draw_svg_path(DrawingContext, el_svg::SvgShape const& shape)
{
    std::string fields;
    if (shape.fill_enabled) {
        fields += "fill " + rgba(shape.fill_colour) + server_text(shape.fill_server)
            + (shape.even_odd ? " evenodd " : " nonzero ");
    }
    if (shape.stroke_enabled) {
        fields += "stroke " + number(shape.stroke_width) + " " + rgba(shape.stroke_colour)
            + server_text(shape.stroke_server) + " cap " + std::to_string(shape.line_cap) + " join "
            + std::to_string(shape.line_join) + " miter " + number(shape.miter_limit) + " ";
        // The dash offset is left out for a solid line, even when it is not zero.
        if (!shape.dash_array.empty()) {
            fields += "dashes";
            for (float dash : shape.dash_array) {
                fields += " " + number(dash);
            }
            fields += " offset " + number(shape.dash_offset) + " ";
        }
    }
    fields += "path";
    std::size_t at = 0;
    for (el_svg::SvgPathCommand command : shape.commands) {
        // Indexed by the numeric value of SvgPathCommand, so the letters must stay in the order of
        // its enumerators.
        static constexpr char letters[] = { 'M', 'L', 'Q', 'C', 'Z' };
        fields += ' ';
        fields += letters[static_cast<std::size_t>(command)];
        // A point takes two consecutive numbers in shape.points. The bound on "at" cuts the output
        // short when there are fewer points than the commands call for.
        for (std::size_t k = 0; k < 2 * el_svg::svg_command_points(command) && at < shape.points.size(); ++k) {
            fields += " " + number(shape.points[at++]);
        }
    }
    line("draw_svg_path", fields);
}

void DisplayListRecorder::draw_picture(
    DrawingContext context, PaintRect const& r, std::function<void(DrawingContext)> const& painter)
{
    line("draw_picture", "rect " + rect(r));
    ++m_depth;
    // Runs before the call returns, so what it draws lands indented under this entry.
    painter(context);
    --m_depth;
}

bool DisplayListRecorder::draw_cached_picture(
    DrawingContext context, PaintRect const& r, std::uint64_t key, std::function<void(DrawingContext)> const& painter)
{
    // Returning false says that the painter was not run and nothing was kept, leaving the drawing
    // to the caller.
    if (!cache_pictures) {
        line("draw_cached_picture", "rect " + rect(r) + " not kept");
        return false;
    }
    // insert() reports whether the key is new. A known key returns true without running the
    // painter, so a repeated picture takes one line. The rectangle plays no part in the match, and
    // because the key is stored before painting, a nested use of the same key counts as a replay.
    if (!m_pictures.insert(key).second) {
        line("draw_cached_picture", "rect " + rect(r) + " replayed");
        return true;
    }
    line("draw_cached_picture", "rect " + rect(r) + " recorded");
    ++m_depth;
    painter(context);
    --m_depth;
    return true;
}

void DisplayListRecorder::pop_clip(DrawingContext)
{
    // Clips and groups share this counter, so the check is on the number of closes, not on their
    // kind. The depth is not reset after going negative, and the next opening call starts from
    // there.
    if (--m_depth < 0) {
        m_unbalanced = true;
    }
    m_text += std::string(static_cast<std::size_t>(std::max(m_depth, 0)) * 2, ' ') + "pop_clip\n";
}

void DisplayListRecorder::suspend_clips(DrawingContext)
{
    // Suspension has its own counter and leaves the indentation alone, since the clips stay open
    // meanwhile.
    ++m_suspended;
    m_text += std::string(static_cast<std::size_t>(std::max(m_depth, 0)) * 2, ' ') + "suspend_clips\n";
}

void DisplayListRecorder::resume_clips(DrawingContext)
{
    if (--m_suspended < 0) {
        m_unbalanced = true;
    }
    m_text += std::string(static_cast<std::size_t>(std::max(m_depth, 0)) * 2, ' ') + "resume_clips\n";
}

void DisplayListRecorder::begin_group(DrawingContext, DrawGroup const& group)
{
    element::Transform2D const& t = group.transform;
    line("begin_group",
        "opacity " + fraction(group.opacity) + " transform " + number(t.a) + " " + number(t.b) + " " + number(t.c) + " "
            + number(t.d) + " " + number(t.e) + " " + number(t.f) + " rect " + rect(group.rect)
            + (group.backface_hidden ? " backface-hidden" : "") + (group.widened ? " widened" : ""));
    ++m_depth;
}

void DisplayListRecorder::end_group(DrawingContext)
{
    if (--m_depth < 0) {
        m_unbalanced = true;
    }
    m_text += std::string(static_cast<std::size_t>(std::max(m_depth, 0)) * 2, ' ') + "end_group\n";
}

void DisplayListRecorder::draw_filtered(
    DrawingContext context, EffectParams const& effects, std::function<void(DrawingContext)> const& painter)
{
    line("draw_filtered",
        "content " + rect(effects.content) + " border-box " + rect(effects.border_box) + " filters "
            + std::to_string(effects.effects ? effects.effects->size() : 0));
    ++m_depth;
    painter(context);
    --m_depth;
}

void DisplayListRecorder::draw_backdrop(DrawingContext, EffectParams const& effects)
{
    // Takes no painter and leaves the depth unchanged, so later entries are not nested under it.
    line("draw_backdrop",
        "content " + rect(effects.content) + radii(effects.radii) + " filters "
            + std::to_string(effects.effects ? effects.effects->size() : 0));
}

}
