/*
 * Turns one JSON query about the laid-out document into a JSON answer. answer_query resolves the
 * target id, maps it to a layout element when there is a laid-out document, and then compares the
 * query name with its branches in turn; the helpers before it work out boxes, text measures, svg
 * geometry and media matches. Two things outlive a query, both behind references in the context:
 * the opened fonts, which measure_text_query reuses and releases, and the base64 pixels that an
 * image query leaves beside its JSON answer. Failures come back as an object with an "error"
 * member, while a missing layout mostly gives zeros or empty values.
 */
#include "renderer/layout_queries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "brindle/css/text_utilities.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/el_svg/svg_measure.h"
#include "brindle/el_svg/svg_text_layout.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/hit/element_queries.h"
#include "brindle/hit/element_rect.h"
#include "brindle/media_query/media_evaluate.h"
#include "brindle/media_query/media_query.h"
#include "brindle/paint/svg_container_adapter.h"
#include "brindle/string_id/document_names.h"
#include "canvas/canvas_query.h"
#include "css/canvas_font.h"
#include "renderer/animation_listing.h"
#include "renderer/computed_style_query.h"
#include "renderer/document_engine.h"
#include "renderer/element_geometry.h"
#include "shadow/shadow_document.h"
#include "widget-sandbox/remote/remote_client.h"

namespace renderer {

namespace {

using brindle::element::ElementId;
using brindle::render_item::RenderItemHandle;
using widget_sandbox::json::JsonValue;

// Starting value of the running minima and maxima below; a maximum still at -infinity tells
// box_query that no box was seen.
constexpr float infinity = std::numeric_limits<float>::infinity();

JsonValue error(std::string_view text)
{
    JsonValue value = JsonValue::object();
    value.set_str("error", text);
    return value;
}

// A missing member and one of another type both read as empty, so callers can't tell them apart.
// The result is a view and not a copy: the query has to outlive its use.
std::string_view text_member(JsonValue const& query, std::string_view key)
{
    JsonValue const* value = query.get(key);
    return value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

// Text that looks like a number is not converted; "30" gives the fallback just as a missing member
// does.
double number_member(JsonValue const& query, std::string_view key, double fallback)
{
    JsonValue const* value = query.get(key);
    return value && value->is_number() ? value->as_number() : fallback;
}

// The element's box before transforms: its border box, or for content drawn inside an
// inline svg (no render item of its own) the bounds of its geometry.
Box element_box(DocumentEngine& engine, brindle::document::Document const& document, ElementId element)
{
    // Callers pass the result through transformed themselves, so both branches have to stay free
    // of the element's CSS transforms; otherwise they would count twice.
    if (first_live_item(document, element)) {
        return element_border_box(document, element);
    }
    brindle::paint::SvgContainerAdapter measure(engine.container());
    return brindle::hit::element_rect(document, { *engine.engine_context().names, &measure }, element);
}

// Fills in as much as the layout allows and returns the same set of members in each case. Without
// a document or an element everything is 0; with an element but no live render item the borders
// stay 0 and the offsets are the border box's own position.
JsonValue box_query(brindle::document::Document const* document, std::optional<ElementId> element)
{
    namespace r = brindle::render_item;
    // Offset sizes from the untransformed border box, as layout made it.
    Box b;
    if (document && element) {
        b = element_border_box(*document, *element);
    }
    // Fallback for an element without a live render item; with one, element_offset replaces all
    // three values.
    double offset_left = b.x;
    double offset_top = b.y;
    double offset_parent = 0;
    std::array<float, 4> borders {};
    float right_padding = 0;
    float bottom_padding = 0;
    std::optional<RenderItemHandle> item;
    if (document && element) {
        item = first_live_item(*document, *element);
    }
    if (item) {
        auto const offset = brindle::hit::element_offset(*document, *item);
        offset_left = offset.x;
        offset_top = offset.y;
        offset_parent = static_cast<double>(offset.parent);
        auto const& record = document->render.items.item(*item);
        // The order is left, right, top, bottom, not that of CSS. The uses below depend on it:
        // widths subtract 0 and 1, heights 2 and 3, clientLeft reads 0 and clientTop reads 2.
        borders = { record.borders[r::edge_left], record.borders[r::edge_right], record.borders[r::edge_top],
            record.borders[r::edge_bottom] };
        right_padding = record.paddings[r::edge_right];
        bottom_padding = record.paddings[r::edge_bottom];
    }
    // The border box less its borders, so padding stays in: 100 wide with borders of 10 gives 80.
    // The floor of 0 covers borders that are wider together than the box.
    float const client_width = std::max(0.0f, b.width - borders[0] - borders[1]);
    float const client_height = std::max(0.0f, b.height - borders[2] - borders[3]);
    float scroll_width = client_width;
    float scroll_height = client_height;
    // The extent of the descendants' boxes, not below those that clip.
    if (item) {
        // True for every overflow value other than visible. It decides whether the element's right
        // and bottom padding is added after the content's far edges.
        bool const scroller
            = document->element(*element).computed_style->overflow != brindle::element::overflow_visible;
        float right = -infinity;
        float bottom = -infinity;
        // An explicit stack, filled in reverse so that the first child is taken first. The
        // element's own children are entered even when it clips; the overflow test in the loop
        // applies to descendants.
        std::vector<ElementId> stack(
            document->element(*element).children.rbegin(), document->element(*element).children.rend());
        while (!stack.empty()) {
            ElementId const id = stack.back();
            stack.pop_back();
            auto const& record = document->element(id);
            for (RenderItemHandle handle : record.render_items) {
                if (document->render.items.is_live(handle)) {
                    Box const own = border_box_in_document(*document, handle);
                    right = std::max(right, own.x + own.width);
                    bottom = std::max(bottom, own.y + own.height);
                }
            }
            // A descendant that clips has already counted with its own boxes; what lies inside it
            // can't extend the scrollable area of this element.
            if (record.computed_style->overflow == brindle::element::overflow_visible) {
                stack.insert(stack.end(), record.children.rbegin(), record.children.rend());
            }
        }
        // The far edge is in document coordinates, so the left edge of the padding box is
        // subtracted. With the box at x 0, a left border of 10 and a client width of 80, content
        // reaching x 150 gives 140, while content reaching x 60 gives 50 and the client width of
        // 80 wins. If no descendant has a box, the client size stands.
        if (right != -infinity) {
            scroll_width = std::max(client_width, right + (scroller ? right_padding : 0) - (b.x + borders[0]));
        }
        if (bottom != -infinity) {
            scroll_height = std::max(client_height, bottom + (scroller ? bottom_padding : 0) - (b.y + borders[2]));
        }
    }
    JsonValue result = JsonValue::object();
    result.set_f64("offsetWidth", b.width);
    result.set_f64("offsetHeight", b.height);
    result.set_f64("offsetTop", offset_top);
    result.set_f64("offsetLeft", offset_left);
    result.set_f64("offsetParent", offset_parent);
    result.set_f64("clientWidth", client_width);
    result.set_f64("clientHeight", client_height);
    result.set_f64("clientTop", borders[2]);
    result.set_f64("clientLeft", borders[0]);
    result.set_f64("scrollWidth", scroll_width);
    result.set_f64("scrollHeight", scroll_height);
    result.set_i32("scrollTop", 0);
    result.set_i32("scrollLeft", 0);
    return result;
}

// Reads one side of an image as whole pixels from 0 to 8192. Fractions are cut off, so 12.9 gives
// 12 and 0.5 gives 0; 9000 gives 8192 and -5 gives 0.
std::int32_t pixel_side(JsonValue const& query, std::string_view key)
{
    // NaN as the fallback sends a missing or non-numeric member through the same exit as a value
    // that is not finite.
    double const value = number_member(query, key, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(value)) {
        return 0;
    }
    // The range tests have to come before the cast, since converting a double that doesn't fit the
    // integer type is undefined.
    if (value >= 2147483647.0) {
        return 8192;
    }
    if (value <= -2147483648.0) {
        return 0;
    }
    auto const side = static_cast<std::int64_t>(value);
    return side < 1 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(side, 8192));
}

// Measures text with a font that is opened once per CSS font text and then kept in the context.
// Without a client, or when the font could not be opened, the width is 0 but the answer still has
// all its members. The canvasCall branch of answer_query comes here too, so both share one cache.
JsonValue measure_text_query(QueryContext& context, JsonValue const& query)
{
    JsonValue const* font_value = query.get("font");
    // The fallback is the default font of a canvas context. It applies to a missing or non-string
    // "font"; an empty string is passed on as it is.
    std::string const font = font_value && font_value->is_string() ? font_value->as_string() : "10px sans-serif";
    std::string_view const text = text_member(query, "text");
    QueryFonts& fonts = context.fonts;
    // Tested before the lookup and with "greater than", so the cache can reach 65 entries, and the
    // next query empties it even if its own font is among them. All fonts go at once, which needs
    // no record of their last use.
    if (fonts.cache.size() > QueryFonts::max_fonts) {
        if (context.client) {
            // The ids go back to the client before the lists are cleared, because afterwards
            // nothing here knows them any more.
            for (std::uint32_t handle : fonts.handles) {
                context.client->release_font(handle);
            }
        }
        fonts.handles.clear();
        fonts.cache.clear();
    }
    std::uint32_t handle = 0;
    canvas::FontMetrics metrics;
    if (auto found = fonts.cache.find(font); found != fonts.cache.end()) {
        handle = found->second.first;
        metrics = found->second.second;
    } else if (context.client) {
        css::CanvasFont const parsed = css::css_parse_canvas_font(font);
        // Caps the size that is asked for; the em heights derived below use the same capped size.
        float const size = std::min(parsed.size, 4096.0f);
        auto const answer = context.client->open_font(
            parsed.family, size, static_cast<std::int32_t>(parsed.weight), parsed.italic ? 1 : 0);
        // The two copies below fill `values` completely, first the floats and then the remaining
        // bytes right behind them. The check stops the build if either side changes size, which
        // would otherwise leave a gap or write past the end.
        static_assert(sizeof(answer.metrics.floats) + sizeof(answer.metrics.rest) == sizeof(metrics.values));
        std::memcpy(metrics.values, answer.metrics.floats.data(), sizeof(answer.metrics.floats));
        std::memcpy(reinterpret_cast<char*>(metrics.values) + sizeof(answer.metrics.floats), answer.metrics.rest.data(),
            sizeof(answer.metrics.rest));
        float const ascent = metrics.values[0];
        float const descent = metrics.values[1];
        // Applies when the answer has neither em height. The other conditions keep the division
        // away from zero and from negative parts.
        if (metrics.values[5] == 0 && metrics.values[6] == 0 && size > 0 && ascent >= 0 && descent >= 0
            && ascent + descent > 0) {
            // Splits the font size in the ratio of ascent to descent, rounded to 1/64. For size
            // 10, ascent 11 and descent 4 the share is 7.333, which rounds to 469/64 = 7.328125.
            // The descent takes the remainder, 2.671875, so the two still add up to the size.
            metrics.values[5] = std::round(ascent * size / (ascent + descent) * 64.0f) / 64.0f;
            metrics.values[6] = size - metrics.values[5];
        }
        handle = answer.font_id;
        // A font that failed to open is not remembered, so the next query with the same text asks
        // for it again. Cache and handle list grow together here, one entry each.
        if (handle != 0) {
            fonts.cache.emplace(font, std::make_pair(handle, metrics));
            fonts.handles.push_back(handle);
        }
    }
    // The width is asked for on each query; the cache holds the font's id and metrics, not
    // measured texts.
    float const width = handle != 0 && context.client ? context.client->measure_text(handle, text) : 0.0f;
    float const ascent = metrics.values[0];
    float const descent = metrics.values[1];
    JsonValue result = JsonValue::object();
    result.set_f64("width", width);
    result.set_f64("actualBoundingBoxLeft", 0);
    result.set_f64("actualBoundingBoxRight", width);
    // The actual bounds come from the font's metrics by fixed factors and not from the glyphs, so
    // they are the same for each text in a font: ascent 16 and descent 4 give 12.8 and 2.4.
    result.set_f64("actualBoundingBoxAscent", ascent * 0.8f);
    result.set_f64("actualBoundingBoxDescent", descent * 0.6f);
    result.set_f64("fontBoundingBoxAscent", ascent);
    result.set_f64("fontBoundingBoxDescent", descent);
    result.set_f64("emHeightAscent", metrics.values[5]);
    result.set_f64("emHeightDescent", metrics.values[6]);
    result.set_f64("hangingBaseline", ascent * 0.8f);
    result.set_f64("alphabeticBaseline", 0);
    // Negative because it lies below the alphabetic baseline, which is the zero of these values.
    result.set_f64("ideographicBaseline", -descent);
    return result;
}

// The node's layout element when it is drawn inside an inline svg (the svg itself is not),
// with the document; none otherwise or without a laid-out document.
std::optional<std::pair<brindle::document::Document*, ElementId>> svg_content_element(
    DocumentEngine& engine, shadow::NodeId node)
{
    brindle::document::Document* document = engine.layout_document();
    if (!document || document->render.root_item == std::nullopt) {
        return std::nullopt;
    }
    auto const element = engine.element_of(static_cast<std::uint64_t>(node));
    // This rules out every svg element, an svg nested in another one as well.
    if (!element || document->element(*element).kind == brindle::element::kind_svg) {
        return std::nullopt;
    }
    // The tag name alone proves nothing: an element called "line" directly in the body has no svg
    // above it and ends as none.
    for (auto at = document->element(*element).parent; at; at = document->element(*at).parent) {
        if (document->element(*at).kind == brindle::element::kind_svg) {
            return std::make_pair(document, *element);
        }
    }
    return std::nullopt;
}

// The bounds of an svg text element's laid-out runs in its user space.
std::optional<Box> svg_text_box(DocumentEngine& engine, shadow::NodeId node)
{
    auto const found = svg_content_element(engine, node);
    // Other elements, including shapes, leave here, so svg_query can try this first for any
    // target.
    if (!found || brindle::el_svg::svg_tag_name(*found->first, found->second) != "text") {
        return std::nullopt;
    }
    brindle::paint::SvgContainerAdapter measure(engine.container());
    return brindle::el_svg::svg_text_bounds(*found->first, *engine.engine_context().names, measure, found->second);
}

// The outline of an svg shape element in its user space.
std::optional<brindle::el_svg::SvgShape> svg_path_of(DocumentEngine& engine, shadow::NodeId node)
{
    auto const found = svg_content_element(engine, node);
    return found ? brindle::el_svg::svg_shape_path(*found->first, found->second) : std::nullopt;
}

// The bounds of the outline's samples; none when the outline has no box.
std::optional<Box> svg_path_box(brindle::el_svg::SvgShape const& shape)
{
    // The box is as exact as the samples are dense; a sharp corner that falls between two samples
    // is cut off by a fraction of their spacing.
    auto const points = brindle::el_svg::svg_outline_samples(shape);
    if (points.empty()) {
        return std::nullopt;
    }
    float min_x = infinity;
    float min_y = infinity;
    float max_x = -infinity;
    float max_y = -infinity;
    for (brindle::el_svg::SvgPoint const p : points) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
    // A straight horizontal line gives a box of height 0, which is still a box and not "none".
    return Box { min_x, min_y, max_x - min_x, max_y - min_y };
}

// Just the four members of an SVG rectangle; rect_to_json adds the edges for client rectangles.
JsonValue svg_box_json(Box const& box)
{
    JsonValue value = JsonValue::object();
    value.set_f64("x", box.x);
    value.set_f64("y", box.y);
    value.set_f64("width", box.width);
    value.set_f64("height", box.height);
    return value;
}

// SVG's getBBox, getComputedTextLength, getTotalLength and getPointAtLength on the target;
// "unsupported" where the method does not apply to it.
JsonValue svg_query(DocumentEngine& engine, std::optional<shadow::NodeId> target, JsonValue const& query)
{
    if (!target) {
        return error("unsupported");
    }
    // Compared exactly below, so "getbbox" or a method that is not a string ends as "unsupported".
    std::string_view const method = text_member(query, "method");
    // Text comes first. A text element asked for another method falls through to the shape test,
    // finds no outline there and ends as "unsupported".
    if (auto const text = svg_text_box(engine, *target)) {
        if (method == "getBBox") {
            return svg_box_json(*text);
        }
        if (method == "getComputedTextLength") {
            return JsonValue::number(text->width);
        }
    }
    if (auto const shape = svg_path_of(engine, *target)) {
        if (method == "getPointAtLength") {
            JsonValue const* args = query.get("args");
            // Points at the first argument only if "args" is a non-empty array; a bare number in
            // its place counts as no argument.
            JsonValue const* first
                = args && args->is_array() && !args->as_array().empty() ? &args->as_array().front() : nullptr;
            double asked = first && first->is_number() ? first->as_number() : 0;
            // A distance before the start, or none at all, is the start; one past the end
            // (even beyond f32) the end.
            if (!std::isfinite(asked) || asked < 0) {
                asked = 0;
            }
            // Converting a double beyond the float range is undefined, hence the cap before the
            // cast. A distance such as 1e300 becomes the largest float and is then past the end of
            // any ordinary path.
            auto const measured = brindle::el_svg::svg_path_measure(
                *shape, static_cast<float>(std::min(asked, static_cast<double>(std::numeric_limits<float>::max()))));
            JsonValue point = JsonValue::object();
            point.set_f64("x", measured.point.x);
            point.set_f64("y", measured.point.y);
            return point;
        }
        if (method == "getTotalLength") {
            // Only the length is taken from this result; the point that belongs to the distance is
            // dropped.
            return JsonValue::number(brindle::el_svg::svg_path_measure(*shape, -1).length);
        }
        if (method == "getBBox") {
            // An outline without samples has no box and falls through to "unsupported".
            if (auto const box = svg_path_box(*shape)) {
                return svg_box_json(*box);
            }
        }
    }
    return error("unsupported");
}

// The layout engine's own media-query evaluation against the container's features.
bool media_matches(DocumentEngine& engine, std::string_view text)
{
    auto& context = engine.engine_context();
    brindle::string_id::DocumentNames names(*context.names);
    brindle::media_query::MediaFeatures features;
    // Has to run before the parse context is built, because the length converter takes its width
    // and height from these features.
    engine.container().get_media_features(features);
    brindle::media_query::MediaParseContext parse_context { names,
        brindle::css_length::LengthConverter { &engine.container(), features.width, features.height, 16 } };
    auto list = brindle::media_query::parse_media_query_list(
        brindle::css::parse_css_text(text, brindle::css::parse_component_values), parse_context);
    // An empty list matches, as an empty media attribute does.
    if (list.empty()) {
        return true;
    }
    // The queries of a comma-separated list are alternatives: one match is enough, as "screen,
    // print" shows on a screen.
    for (auto const& query : list) {
        if (brindle::media_query::media_query_matches(query, *context.names, features)) {
            return true;
        }
    }
    return false;
}

}

// "left" and "top" repeat x and y, and "right" and "bottom" are sums: x 25 and width 50 give right
// 75. Edges are not swapped for a negative size, so callers pass sizes of 0 or more.
JsonValue rect_to_json(float x, float y, float width, float height)
{
    JsonValue value = JsonValue::object();
    value.set_f64("x", x);
    value.set_f64("y", y);
    value.set_f64("width", width);
    value.set_f64("height", height);
    value.set_f64("top", y);
    value.set_f64("left", x);
    value.set_f64("right", x + width);
    value.set_f64("bottom", y + height);
    return value;
}

std::string base64_encode(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact length of the result, a group of four characters for each started group of three
    // bytes: 8 bytes give 10 / 3 = 3 groups, so 12 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // The cast to an unsigned byte matters where char is signed: a byte of 128 or more would
        // otherwise spread its sign bit over the bits of the other two.
        std::uint32_t const v = static_cast<std::uint8_t>(bytes[at]) << 16
            | static_cast<std::uint8_t>(bytes[at + 1]) << 8 | static_cast<std::uint8_t>(bytes[at + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes are left. They sit at the top of the 24 bits with zeros below, and '='
    // fills the group up to four. "Ma" gives the indices 19, 22 and 4, so "TWE=".
    if (std::size_t const rest = bytes.size() - at; rest > 0) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[at]) << 16;
        if (rest == 2) {
            v |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
        }
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The context is passed by value, but its fonts and pixel buffer are references, so what a query
// changes there reaches the caller. Query names are compared exactly, case included.
JsonValue answer_query(QueryContext context, JsonValue const& query)
{
    DocumentEngine& engine = context.engine;
    // The target first: an "id" that names no element fails every query.
    std::optional<shadow::NodeId> target;
    if (JsonValue const* id = query.get("id")) {
        // An id that is not a number, or outside the signed 32-bit range, becomes node 0 instead
        // of being cast. So 4294967298, which is 2 to the power of 32 plus 2, can't wrap around to
        // node 2.
        double const number = id->is_number() ? id->as_number() : 0;
        shadow::NodeId node = 0;
        if (!std::isnan(number) && number < 2147483648.0 && number > -2147483649.0) {
            node = static_cast<shadow::NodeId>(number);
        }
        auto const slot = context.shadow.slot_of(node);
        // Text nodes have a slot as well, but they are not elements and fail like an unknown id.
        if (!slot || !shadow::live_node_at(context.shadow.slots, *slot).is_element()) {
            return error("no such element");
        }
        target = node;
    }
    // A target may exist in the shadow document without a layout element. Queries that use just
    // the target, such as canvasCall and anims, work without one.
    std::optional<ElementId> element;
    if (target) {
        element = engine.element_of(static_cast<std::uint64_t>(*target));
    }
    brindle::document::Document* document = engine.layout_document();
    // From here on a set `element` implies a laid-out, non-null `document`; the branches below
    // dereference the document on that ground without testing it again.
    if (!document || (document->render.root_item == std::nullopt)) {
        element.reset();
    }
    JsonValue const* name_value = query.get("q");
    std::string_view const name
        = name_value && name_value->is_string() ? std::string_view(name_value->as_string()) : std::string_view();

    // The width comes from the engine, but the height and the pixel ratio are the caller's.
    if (name == "viewport") {
        JsonValue result = JsonValue::object();
        result.set_f64("innerWidth", engine.viewport_width);
        result.set_f64("innerHeight", context.inner_height);
        result.set_f64("dpr", context.device_pixel_ratio);
        return result;
    }
    if (name == "validity") {
        JsonValue result = JsonValue::object();
        result.set_bool("valid", true);
        result.set_str("message", "");
        return result;
    }
    if (name == "box") {
        return box_query(document, element);
    }
    if (name == "rect") {
        if (!element) {
            return rect_to_json(0, 0, 0, 0);
        }
        // The order matters: the plain box first, then the transforms. A 100 by 50 box at (0, 20),
        // turned by a quarter about its centre, comes out as 50 by 100 at (25, -5).
        Box const box = transformed(*document, *element, element_box(engine, *document, *element));
        return rect_to_json(box.x, box.y, box.width, box.height);
    }
    if (name == "rects") {
        JsonValue list = JsonValue::array();
        if (!element) {
            return list;
        }
        for (RenderItemHandle handle : document->element(*element).render_items) {
            if (!document->render.items.is_live(handle)) {
                continue;
            }
            Box const own = border_box_in_document(*document, handle);
            // A box with one side of 0 still counts; those with both sides 0 are left out.
            if (own.width > 0 || own.height > 0) {
                Box const box = transformed(*document, *element, own);
                list.push(rect_to_json(box.x, box.y, box.width, box.height));
            }
        }
        // An element whose items are all empty, or one drawn inside an svg without items, still
        // gets one rectangle. The list is therefore empty just when there is no layout element.
        if (list.as_array().empty()) {
            Box const box = transformed(*document, *element, element_box(engine, *document, *element));
            list.push(rect_to_json(box.x, box.y, box.width, box.height));
        }
        return list;
    }
    if (name == "matchMedia") {
        JsonValue result = JsonValue::object();
        result.set_bool("matches", media_matches(engine, text_member(query, "query")));
        return result;
    }
    if (name == "imageData") {
        std::int32_t const width = pixel_side(query, "w");
        std::int32_t const height = pixel_side(query, "h");
        // Each side is already at most 8192, but the product needs its own limit: 4096 by 4096 is
        // exactly 16777216 and passes. This comes before the allocation, and an error leaves the
        // earlier pixels in place.
        if (static_cast<std::int64_t>(width) * height > 16777216) {
            return error("too large");
        }
        // The messenger has no pixel request here: the pixels read as clear.
        std::string const pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, '\0');
        // The pixels travel beside the JSON, which holds the size alone. That size is the clamped
        // one, and the caller needs it to read the buffer: asked for 8193 by 1, it gets 8192 by 1.
        // A side of 0 leaves an empty string.
        context.pending_base64 = base64_encode(pixels);
        JsonValue result = JsonValue::object();
        result.set_i32("width", width);
        result.set_i32("height", height);
        return result;
    }
    if (name == "canvasCall") {
        // The target's canvas answers; toDataURL never.
        std::string_view const method = text_member(query, "method");
        if (target) {
            // Canvases are looked up in the shadow document, so they answer before any layout has
            // seen them.
            if (auto canvas = context.shadow.canvases.find(*target); canvas != context.shadow.canvases.end()) {
                if (method == "toDataURL") {
                    return error("toDataURL unsupported by the brindle renderer");
                }
                JsonValue const* args = query.get("args");
                // measureText answers as the measureText query does, in the canvas's font.
                if (method == "measureText") {
                    // Builds the same query a script would send, with the canvas's current font.
                    // An argument that is missing or not a string becomes empty text, which is 0
                    // wide.
                    JsonValue measured = JsonValue::object();
                    measured.set_str("font", canvas->second.state.font);
                    JsonValue const* first
                        = args && args->is_array() && !args->as_array().empty() ? &args->as_array().front() : nullptr;
                    measured.set_str("text", first && first->is_string() ? first->as_string() : std::string());
                    return measure_text_query(context, measured);
                }
                JsonValue result;
                canvas::canvas_query(result, canvas->second, method, args ? *args : JsonValue::null_value());
                return result;
            }
        }
        // Without a canvas only the answers of a fresh one.
        if (method == "getLineDash") {
            return JsonValue::array();
        }
        if (method == "getTransform") {
            JsonValue matrix = JsonValue::array();
            for (double v : { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 }) {
                matrix.push(JsonValue::number(v));
            }
            return matrix;
        }
        if (method == "isPointInPath" || method == "isPointInStroke") {
            return JsonValue::boolean(false);
        }
        return error("no canvas");
    }
    if (name == "measureText") {
        return measure_text_query(context, query);
    }
    if (name == "elementFromPoint") {
        // Missing coordinates count as 0. The answer is the bare node number.
        double const x = number_member(query, "x", 0);
        double const y = number_member(query, "y", 0);
        return JsonValue::number(
            static_cast<double>(engine.node_at(static_cast<float>(x), static_cast<float>(y)).node));
    }
    if (name == "anims") {
        // The target and, with "subtree", its descendants (at most 100,000 ids).
        std::vector<shadow::NodeId> nodes;
        if (target) {
            JsonValue const* subtree = query.get("subtree");
            // The slot can be dereferenced without a test because `target` is set only after the
            // same lookup succeeded. "subtree" has to be the boolean true; 1 or "true" selects the
            // target alone.
            context.shadow.collect_subtree_ids(
                *context.shadow.slot_of(*target), subtree && subtree->is_bool() && subtree->as_bool(), nodes);
        }
        return list_animations(engine.animation_store, nodes, engine.clock_s());
    }
    if (name == "cs") {
        // The computed values of the element (or its pseudo-element); one value's text with
        // "prop". Nothing without a layout element.
        JsonValue const* property = query.get("prop");
        // A set `element` implies a set `target`, which makes the dereference valid. All values
        // are computed even if "prop" then picks a single one.
        JsonValue values = element
            ? element_computed_style(engine, *target, text_member(query, "pseudo"), computed_style::AnimatedValues {})
            : JsonValue::object();
        if (!property) {
            return values;
        }
        // A property name that is not a string is looked up as empty text. An unknown property
        // gives an empty string and not an error, like getPropertyValue in a browser.
        std::string_view const wanted = property->is_string() ? std::string_view(property->as_string()) : "";
        JsonValue const* value = values.is_object() ? values.get(wanted) : nullptr;
        return value ? *value : JsonValue::string("");
    }
    if (name == "svg") {
        // Dropping the target when there is no layout element makes svg_query answer "unsupported"
        // at once.
        return svg_query(engine, element ? target : std::nullopt, query);
    }
    // Also reached when "q" is missing or is not a string.
    return error("unknown query");
}

}
