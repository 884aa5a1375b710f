/*
 * Draws the content of an SVG element by walking its tree and issuing groups, paths and text to a
 * container. draw_svg_content opens the viewport group and starts one walker; draw_element then
 * has element_state decide whether to skip the element, what visibility it passes on and whether
 * it needs a group, and goes on to text, use, shape or children. A budget shared by the whole walk
 * limits the work that use elements can multiply. The use stack records which use led to which
 * target, so that property lookups can follow it, and begin_group and end_group calls must stay
 * paired on every path.
 */
#include "brindle/el_svg/svg_walker.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.h"
#include "brindle/css/css_token.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/el_svg/svg_paint_cache.h"
#include "brindle/el_svg/svg_shape.h"
#include "brindle/el_svg/svg_text_layout.h"
#include "brindle/element/svg_gradient_refs.h"
#include "brindle/string_id/builtin_names.h"
#include "cstd/number_conversions.h"

namespace brindle::el_svg {

namespace {

using string_id::builtin_id;

constexpr std::uint32_t property_fill = builtin_id("fill");
constexpr std::uint32_t property_fill_opacity = builtin_id("fill-opacity");
constexpr std::uint32_t property_fill_rule = builtin_id("fill-rule");
constexpr std::uint32_t property_stroke = builtin_id("stroke");
constexpr std::uint32_t property_stroke_width = builtin_id("stroke-width");
constexpr std::uint32_t property_stroke_opacity = builtin_id("stroke-opacity");
constexpr std::uint32_t property_stroke_linecap = builtin_id("stroke-linecap");
constexpr std::uint32_t property_stroke_linejoin = builtin_id("stroke-linejoin");
constexpr std::uint32_t property_stroke_miterlimit = builtin_id("stroke-miterlimit");
constexpr std::uint32_t property_stroke_dasharray = builtin_id("stroke-dasharray");
constexpr std::uint32_t property_stroke_dashoffset = builtin_id("stroke-dashoffset");

// Clips nothing in practice.
constexpr background::PaintRect open_clip { -100000, -100000, 200000, 200000 };

// A use chain deeper than this many drawing levels draws nothing.
constexpr std::uint32_t max_use_depth = 8;
// NOTE: element trees are built at most 128 levels deep; this bounds the walk's recursion
// for trees made by other means.
constexpr std::uint32_t max_walk_depth = 512;
constexpr std::size_t max_group_elements = 4000;
// The count includes the group element itself, so a group needs at least seven descendants to be
// recorded.
constexpr std::size_t min_group_elements = 8;

// Skipped with all they contain when the walk meets them. Their content can still be drawn through
// a use: draw_use starts at the target itself and enters a symbol's children directly.
constexpr std::string_view non_rendered_tags[] = { "mask", "defs", "desc", "title", "style", "filter", "marker",
    "script", "symbol", "pattern", "metadata", "clippath", "lineargradient", "radialgradient" };

std::string trimmed_lower(std::string_view text)
{
    std::string_view const spaces = " \n\r\t\f";
    std::size_t const first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t const last = text.find_last_not_of(spaces);
    return css::ascii_lowercase(text.substr(first, last - first + 1));
}

// Whatever is not listed becomes Other and is tried as a shape. If no path can be built for it
// nothing is drawn, and its children are not visited.
SvgElementClass class_of(std::string_view tag)
{
    if (tag == "a" || tag == "svg" || tag == "switch") {
        return SvgElementClass::Container;
    }
    if (tag == "g") {
        return SvgElementClass::Group;
    }
    if (tag == "text") {
        return SvgElementClass::Text;
    }
    if (tag == "use") {
        return SvgElementClass::Use;
    }
    return SvgElementClass::Other;
}

// NaN is treated as fully opaque; it needs its own test because std::clamp would hand it back
// unchanged.
float clamp_unit(float value) { return std::isnan(value) ? 1 : std::clamp(value, 0.0f, 1.0f); }

// Rounds to the nearest step: alpha 255 at opacity 0.5 is 127.5 and becomes 128.
std::uint8_t scaled_alpha(std::uint8_t alpha, float opacity)
{
    float const scaled = std::round(static_cast<float>(alpha) * opacity);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// Bytes from 128 up are accepted so that ids in UTF-8 pass. The parameter is unsigned because a
// plain char may be negative and would fail that comparison.
bool is_id_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c >= 128;
}

// In quirks mode only ASCII letters lose their case; other bytes must still match exactly.
bool ids_equal(std::string_view a, std::string_view b, bool quirks)
{
    if (!quirks) {
        return a == b;
    }
    return a.size() == b.size() && css::ascii_lowercase(a) == css::ascii_lowercase(b);
}

SvgPaintServer server_of(element::SvgGradient const& gradient)
{
    SvgPaintServer server;
    server.stops = gradient.stops;
    server.kind = gradient.kind;
    // The order of these seven values is the layout of server.geometry, so both ends must change
    // together.
    float const geometry[7]
        = { gradient.x1, gradient.y1, gradient.x2, gradient.y2, gradient.r, gradient.fx, gradient.fy };
    std::copy(std::begin(geometry), std::end(geometry), server.geometry);
    return server;
}

}

// Content with one of these tags keeps a group from being recorded, see draw_cached_group.
bool is_external_content_tag(std::string_view tag)
{
    return tag == "img" || tag == "use" || tag == "image" || tag == "canvas" || tag == "foreignobject";
}

// The colour callback captures the document by reference, so the document has to outlive the
// walker.
SvgWalker::SvgWalker(document::Document const& document, string_id::StringIdTable& names, SvgContainer& container,
    DrawingContext target, SvgViewBox const& reference_box, PaintRect const& cache_rect, std::int32_t budget,
    bool group_caching)
    : m_document(document)
    , m_names(names)
    , m_resolution { names, nullptr, [&document](ElementId id) { return document.element(id).computed_style->color; } }
    , m_container(container)
    , m_target(target)
    , m_reference_box(reference_box)
    , m_cache_rect(cache_rect)
    , m_budget(budget)
    , m_group_caching(group_caching)
{
}

// Takes the cost from the budget, or empties the budget and refuses. A cost of 0 still succeeds on
// an empty budget, which happens often since callers divide sizes by 256: 255 children cost
// nothing, 512 cost 2.
bool SvgWalker::pay(std::int32_t cost)
{
    if (m_budget < 0 || m_budget < cost) {
        // Emptying it on a refusal keeps a later, cheaper request from slipping through after a
        // large one has failed.
        m_budget = 0;
        return false;
    }
    m_budget -= cost;
    return true;
}

// `visibility` is what the attributes above have settled: -1 for nothing yet, 0 for visible, 1 for
// hidden.
void SvgWalker::draw_element(ElementId id, std::int32_t visibility, std::uint32_t depth)
{
    element::ElementRecord const& record = m_document.element(id);
    if (depth > max_walk_depth) {
        return;
    }
    // Elements are charged only inside a use, where a small document can expand into many drawn
    // elements. Text and space records are free.
    if (m_use_depth > 0 && record.kind != element::kind_text && record.kind != element::kind_space) {
        if (m_budget <= 0) {
            m_budget = 0;
            return;
        }
        --m_budget;
    }
    // 2. The container hears of the element before its group.
    m_container.note_element(id);
    SvgElementState const state = element_state(id, visibility);
    // Returning without end_element is right here, because element_state sets skip only before it
    // could open a group.
    if (state.skip) {
        return;
    }
    switch (state.element_class) {
    case SvgElementClass::Text:
    case SvgElementClass::Use:
    case SvgElementClass::Other:
        // A hidden leaf draws nothing but still reaches end_element below, since its group may
        // already be open.
        if (!state.hidden) {
            if (state.element_class == SvgElementClass::Text) {
                draw_text(id);
            } else if (state.element_class == SvgElementClass::Use) {
                draw_use(id, state.visibility, depth);
            } else {
                draw_shape(id);
            }
        }
        break;
    // 4. A hidden container still draws its children, which inherit its visibility.
    case SvgElementClass::Container:
    case SvgElementClass::Group: {
        // Only a top-level g without opacity or transform of its own is tried, as the recording
        // holds just its children. When draw_cached_group returns false the children are drawn
        // directly.
        if (depth == 0 && !state.group_opened && state.element_class == SvgElementClass::Group && m_group_caching
            && draw_cached_group(id, state.visibility)) {
            break;
        }
        auto const& children = m_document.element(id).children;
        if (m_use_depth > 0 && !pay(static_cast<std::int32_t>(children.size() / 256))) {
            break;
        }
        // The list is the record's: drawing never changes the tree.
        for (ElementId child : children) {
            draw_element(child, state.visibility, depth + 1);
        }
        break;
    }
    }
    end_element(state.group_opened);
}

// Not a plain query: it may open a group on the container. Unless skip is set, the caller must
// pass group_opened to end_element once the content is drawn.
SvgElementState SvgWalker::element_state(ElementId id, std::int32_t inherited)
{
    SvgElementState state;
    element::ElementRecord const& record = m_document.element(id);
    if (record.kind == element::kind_text || record.kind == element::kind_space
        || record.computed_style->display == element::display_none) {
        state.skip = true;
        return state;
    }
    // -1 means that the element says nothing itself; an unknown keyword in the attribute counts
    // the same.
    std::int32_t own = -1;
    if (element::is_html_kind(record.kind)) {
        if (auto display = attribute_text(m_document, id, "display"); display && trimmed_lower(*display) == "none") {
            state.skip = true;
            return state;
        }
        if (auto visibility = attribute_text(m_document, id, "visibility")) {
            std::string const value = trimmed_lower(*visibility);
            own = value == "visible" ? 0 : value == "hidden" || value == "collapse" ? 1 : -1;
        }
    }
    // The element's own attribute comes first, then the value handed down. Only when both are
    // silent does the computed style decide, and then -1 is passed on so that each child consults
    // its own style.
    std::int32_t const value = own >= 0 ? own : inherited >= 0 ? inherited : -1;
    state.visibility = value;
    state.hidden = value >= 0 ? value == 1 : record.computed_style->visibility != 0;
    std::string const tag = svg_tag_name(m_document, id);
    if (std::find(std::begin(non_rendered_tags), std::end(non_rendered_tags), tag) != std::end(non_rendered_tags)) {
        state.skip = true;
        return state;
    }
    float opacity = record.computed_style->opacity;
    if (element::is_html_kind(record.kind)) {
        if (auto text = attribute_text(m_document, id, "opacity")) {
            // The attribute multiplies the computed opacity: 0.5 in both gives 0.25.
            opacity *= clamp_unit(cstd::cstd_atof(*text).value);
        }
    }
    std::vector<float> geometry;
    // Building the path is costly next to the rest, so it is done only when the transform needs
    // the bounding box.
    if (svg_transform_uses_geometry(m_document, id)) {
        SvgShape shape;
        if (build_svg_shape_path(m_document, id, tag, svg_viewport_of(m_document, id), shape)) {
            geometry = std::move(shape.points);
        }
    }
    Transform2D const matrix = svg_element_transform(m_document, id, m_reference_box, geometry);
    // 7. A NaN translation counts as one.
    if (opacity < 1 || matrix.a != 1 || matrix.b != 0 || matrix.c != 0 || matrix.d != 1 || !(matrix.e == 0)
        || !(matrix.f == 0)) {
        // An opaque element with an identity matrix gets no group and draws straight into the
        // current one.
        SvgGroup group;
        group.opacity = opacity;
        group.transform = matrix;
        group.rect = { open_clip.x, open_clip.y, open_clip.width, open_clip.height };
        m_container.begin_group(m_target, group);
        state.group_opened = true;
    }
    state.element_class = class_of(tag);
    return state;
}

void SvgWalker::end_element(bool group_opened)
{
    if (group_opened) {
        m_container.end_group(m_target);
    }
}

// Paint is resolved for each run through its style element, so a tspan can have another fill than
// the text around it.
void SvgWalker::draw_text(ElementId id)
{
    auto layout = svg_text_layout(m_document, m_names, m_container, m_use_stack, id);
    if (!layout) {
        return;
    }
    for (SvgTextRun const& run : layout->runs) {
        // Charged per run by length, so a long text inside a use can stop partway with the earlier
        // runs already drawn.
        if (m_use_depth > 0 && !pay(static_cast<std::int32_t>(run.text.size() / 256))) {
            return;
        }
        web_color::ColorValue colour;
        // Any result but 1 leaves the run undrawn and goes on to the next. There is no gradient
        // lookup for text, unlike in draw_shape.
        if (element::ElementProperties::resolve_color_property(
                m_document.elements, m_resolution, m_use_stack, run.style_element, property_fill, 1, colour)
            != 1) {
            continue;
        }
        float const opacity = clamp_unit(element::ElementProperties::resolve_number_property(
            m_document.elements, m_resolution, m_use_stack, run.style_element, property_fill_opacity, 1, true));
        web_color::WebColor drawn = colour.color;
        drawn.alpha = scaled_alpha(drawn.alpha, opacity);
        m_container.draw_text(m_target, run.text, m_document.element(run.style_element).computed_style->font, drawn,
            { run.x, run.y, run.width, run.height });
    }
}

// Builds the path first, then resolves the paint in steps that depend on each other: the colour,
// its opacity, and a gradient only when no plain colour was found. The shape goes to the container
// only if a fill or a stroke remains.
void SvgWalker::draw_shape(ElementId id)
{
    using element::ElementProperties;
    auto const& elements = m_document.elements;
    float const w = m_reference_box.width;
    float const h = m_reference_box.height;
    // The third value is the length that percentages without a direction refer to: for 100 by 50
    // it is the root of 6250, about 79.06.
    SvgViewport const viewport { w, h, std::sqrt((w * w + h * h) * 0.5f) };
    SvgShape shape;
    if (!build_svg_shape_path(m_document, id, svg_tag_name(m_document, id), viewport, shape)
        || shape.commands.empty()) {
        return;
    }
    // The charge follows the number of coordinates, two for each point, not the number of
    // commands.
    if (m_use_depth > 0 && !pay(static_cast<std::int32_t>(shape.points.size() / 256))) {
        return;
    }
    // 3. Paint resolution.
    auto lookup = [this](std::string_view fragment) { return element_by_id(fragment); };
    bool const has_root = m_document.root.has_value();
    web_color::ColorValue colour;
    // 2.1 An undeclared fill is opaque black.
    shape.fill_enabled
        = ElementProperties::resolve_color_property(elements, m_resolution, m_use_stack, id, property_fill, 1, colour);
    shape.fill_colour = colour.color;
    // 2.2
    bool stroke_reference = false;
    // The default is 0 here, against 1 for the fill, so an undeclared stroke is not drawn.
    // stroke_reference reports whether the value is a reference, which step 2.6 needs.
    shape.stroke_enabled = ElementProperties::resolve_color_property(
        elements, m_resolution, m_use_stack, id, property_stroke, 0, colour, &stroke_reference);
    shape.stroke_colour = colour.color;
    // 2.3
    float const fill_opacity = clamp_unit(ElementProperties::resolve_number_property(
        elements, m_resolution, m_use_stack, id, property_fill_opacity, 1, true));
    shape.fill_colour.alpha = scaled_alpha(shape.fill_colour.alpha, fill_opacity);
    // 2.4
    if (!shape.fill_enabled) {
        // The opacity is handed over separately, because the alpha scaled just above belongs to
        // the plain colour.
        if (auto gradient = element::resolve_svg_gradient(
                elements, m_resolution, m_use_stack, id, property_fill, shape.points, fill_opacity, lookup, has_root)) {
            shape.fill_server = server_of(*gradient);
            shape.fill_enabled = 1;
            if (!gradient->stops.empty()) {
                // The last stop also serves as the plain colour of the shape, next to the gradient
                // itself.
                shape.fill_colour = gradient->stops.back().color.color;
            }
        }
    }
    // 2.5
    float const stroke_opacity = clamp_unit(ElementProperties::resolve_number_property(
        elements, m_resolution, m_use_stack, id, property_stroke_opacity, 1, true));
    shape.stroke_colour.alpha = scaled_alpha(shape.stroke_colour.alpha, stroke_opacity);
    // 2.6
    if (!shape.stroke_enabled && stroke_reference) {
        if (auto gradient = element::resolve_svg_gradient(elements, m_resolution, m_use_stack, id, property_stroke,
                shape.points, stroke_opacity, lookup, has_root)) {
            shape.stroke_server = server_of(*gradient);
            shape.stroke_enabled = 1;
            if (!gradient->stops.empty()) {
                shape.stroke_colour = gradient->stops.back().color.color;
            }
        }
    }
    // 2.7
    shape.even_odd
        = ElementProperties::resolve_ident_property(elements, m_resolution, m_use_stack, id, property_fill_rule)
        == "evenodd";
    // 2.8
    shape.stroke_width = std::max(0.0f,
        ElementProperties::resolve_number_property(
            elements, m_resolution, m_use_stack, id, property_stroke_width, 1, true));
    // 2.9
    std::string const cap
        = ElementProperties::resolve_ident_property(elements, m_resolution, m_use_stack, id, property_stroke_linecap);
    // Unknown keywords end up as 0, the same as butt; the join below treats miter that way.
    shape.line_cap = cap == "round" ? 1 : cap == "square" ? 2 : 0;
    std::string const join
        = ElementProperties::resolve_ident_property(elements, m_resolution, m_use_stack, id, property_stroke_linejoin);
    shape.line_join = join == "round" ? 1 : join == "bevel" ? 2 : 0;
    // 2.10 The miter limit is passed on unclamped.
    shape.miter_limit = ElementProperties::resolve_number_property(
        elements, m_resolution, m_use_stack, id, property_stroke_miterlimit, 4, true);
    shape.dash_offset = ElementProperties::resolve_number_property(
        elements, m_resolution, m_use_stack, id, property_stroke_dashoffset, 0, true);
    // 2.11 Numbers and dimensions count, their units ignored; an odd list is repeated once.
    css::CssTokenList const dashes = ElementProperties::resolve_property_tokens(
        elements, m_resolution, m_use_stack, id, property_stroke_dasharray, true);
    // Tokens of other kinds, such as commas, are passed over, and negative lengths become 0.
    for (css::CssToken const& token : dashes) {
        if (token.kind == css::kind_number || token.kind == css::kind_dimension) {
            shape.dash_array.push_back(std::max(0.0f, token.number));
        }
    }
    if (shape.dash_array.size() % 2 == 1) {
        // The count is fixed before the loop because the list grows inside it: 5 3 2 becomes 5 3 2
        // 5 3 2, so that dashes and gaps pair up.
        std::size_t const count = shape.dash_array.size();
        for (std::size_t i = 0; i < count; ++i) {
            shape.dash_array.push_back(shape.dash_array[i]);
        }
    }
    // 2.12
    if (shape.stroke_width == 0) {
        shape.stroke_enabled = 0;
    }
    if (shape.fill_enabled || shape.stroke_enabled) {
        m_container.draw_svg_path(m_target, shape);
    }
}

// Answers are remembered for the walker's lifetime, including the answer that no element has the
// id. This holds because the tree does not change during a walk.
std::optional<ElementId> SvgWalker::element_by_id(std::string_view id)
{
    if (auto found = m_id_cache.find(id); found != m_id_cache.end()) {
        return found->second;
    }
    // A cache hit is free; only a search inside a use costs 16. A refused search returns before
    // the cache is written, so it is not remembered as a missing id.
    if (m_use_depth > 0 && !pay(16)) {
        return std::nullopt;
    }
    // 3. The first element in document order whose id matches, as the selector "#id" finds
    // it (ASCII case-insensitive in quirks mode); script, style and text records are neither
    // tested nor entered. Iterative: the tree may be deep.
    std::optional<ElementId> answer;
    if (m_document.root) {
        bool const quirks = m_document.quirks_mode == 1;
        std::vector<ElementId> stack { *m_document.root };
        while (!stack.empty() && !answer) {
            ElementId const at = stack.back();
            stack.pop_back();
            element::ElementRecord const& record = m_document.element(at);
            if (record.kind >= element::kind_script) {
                continue;
            }
            if (auto value = record.element_fields().attributes.find("id");
                value != record.element_fields().attributes.end() && ids_equal(value->second, id, quirks)) {
                answer = at;
                break;
            }
            // Pushed in reverse so that the first child is popped first. That gives document
            // order, which decides between elements with the same id.
            for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
                stack.push_back(*child);
            }
        }
    }
    m_id_cache.emplace(std::string(id), answer);
    return answer;
}

// Draws the referenced element in a group that moves it to the use's x and y. All checks that can
// refuse come before begin_group, so none of the early returns leaves a group open.
void SvgWalker::draw_use(ElementId id, std::int32_t visibility, std::uint32_t depth)
{
    element::ElementRecord const& record = m_document.element(id);
    if (record.kind >= element::kind_script || record.element_fields().attributes.empty()) {
        return;
    }
    // 2. href wins over xlink:href.
    auto reference = attribute_text(m_document, id, "href");
    if (!reference) {
        reference = attribute_text(m_document, id, "xlink:href");
    }
    if (!reference) {
        return;
    }
    // 3. Same-document "#id" references only: other documents are never followed.
    std::string_view const text = reference->substr(0, reference->find('\0'));
    // A "#" followed by 1 to 128 id bytes; one byte outside the set refuses the whole reference.
    if (text.size() < 2 || text.size() > 129 || text[0] != '#'
        || !std::all_of(
            text.begin() + 1, text.end(), [](char c) { return is_id_byte(static_cast<unsigned char>(c)); })) {
        return;
    }
    // Also what ends indirect loops: if a refers to b and b back to a, neither is an ancestor of
    // the other, but each step goes one level deeper until this limit or the budget stops it.
    if (depth > max_use_depth) {
        return;
    }
    std::optional<ElementId> const target = element_by_id(text.substr(1));
    if (!target) {
        return;
    }
    // 6. A use inside what it refers to would draw itself.
    for (std::optional<ElementId> at = id; at; at = m_document.element(*at).parent) {
        if (*at == *target) {
            return;
        }
    }
    // A use costs 1 even outside another use, unlike ordinary elements, which are charged only
    // within one.
    if (m_budget < 1) {
        m_budget = 0;
        return;
    }
    --m_budget;
    float const w = m_reference_box.width;
    float const h = m_reference_box.height;
    Transform2D placement = Transform2D::translation(
        svg_length_attribute(m_document, id, "x", w, 0), svg_length_attribute(m_document, id, "y", h, 0));
    // 9. A symbol's content is always scaled uniformly to fit and centred; its
    // preserveAspectRatio is not read.
    bool const symbol = svg_tag_name(m_document, *target) == "symbol";
    if (symbol) {
        if (auto box = svg_view_box(m_document, *target)) {
            // Without a width or height on the use, the reference box's size is taken.
            float const width = svg_length_attribute(m_document, id, "width", w, w);
            float const height = svg_length_attribute(m_document, id, "height", h, h);
            // The smaller ratio makes the whole box fit. A 20 by 10 box at the origin, shown in
            // 100 by 100, has ratios 5 and 10, so s is 5; it fills the width and moves down by
            // (100 - 50) / 2 = 25.
            float const s = std::min(width / box->width, height / box->height);
            Transform2D const view { s, 0, 0, s, (width - box->width * s) / 2 - s * box->x,
                (height - box->height * s) / 2 - s * box->y };
            // The use's x and y stay outside the scaling, so they are not multiplied by s.
            placement = Transform2D::multiply(placement, view);
        }
    }
    SvgGroup group;
    group.transform = placement;
    group.rect = { open_clip.x, open_clip.y, open_clip.width, open_clip.height };
    m_container.begin_group(m_target, group);
    // Pushed before drawing so that lookups within the target can be led from it back to the use.
    // It must be popped after the last child.
    m_use_stack.push_back({ *target, id });
    ++m_use_depth;
    // draw_element would skip a symbol by its tag, so its children are drawn one by one instead.
    if (symbol) {
        auto const& children = m_document.element(*target).children;
        // A refusal skips only the children; the three undo steps below still have to run.
        if (pay(static_cast<std::int32_t>(children.size() / 256))) {
            for (ElementId child : children) {
                draw_element(child, visibility, depth + 1);
            }
        }
    } else {
        draw_element(*target, visibility, depth + 1);
    }
    --m_use_depth;
    m_use_stack.pop_back();
    m_container.end_group(m_target);
}

// Tries to draw the group from a recorded picture. It returns false, before anything is drawn,
// when the group is too large, too small or not static, and otherwise passes on the container's
// answer. The caller draws the children itself on false.
bool SvgWalker::draw_cached_group(ElementId id, std::int32_t visibility)
{
    // 1. "group" as a big-endian number.
    std::uint64_t key = 0x67726f7570ULL;
    std::vector<ElementId> stack { id };
    std::size_t visited = 0;
    while (!stack.empty()) {
        ElementId const at = stack.back();
        stack.pop_back();
        // Counted before the paint check, so the scan gives up after 4000 elements however large
        // the group is.
        if (++visited > max_group_elements) {
            return false;
        }
        if (!svg_paint_is_static(m_document, key, at) || is_external_content_tag(svg_tag_name(m_document, at))) {
            return false;
        }
        auto const& children = m_document.element(at).children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.push_back(*child);
        }
    }
    // 3. Small groups are drawn directly.
    if (visited < min_group_elements) {
        return false;
    }
    // The ancestors are checked as well, because the group's content can inherit paint from them.
    for (std::optional<ElementId> at = m_document.element(id).parent; at; at = m_document.element(*at).parent) {
        if (!svg_paint_is_static(m_document, key, *at)) {
            return false;
        }
    }
    // The same group in another box or visible area is another picture, so all eight values enter
    // the key. They are folded as bits, which means that even 0 and -0 give different keys.
    for (float value : { m_reference_box.x, m_reference_box.y, m_reference_box.width, m_reference_box.height,
             m_cache_rect.x, m_cache_rect.y, m_cache_rect.width, m_cache_rect.height }) {
        key = svg_hash_fold(key, std::bit_cast<std::uint32_t>(value));
    }
    // 6. The recording draws the group's children with a walker of its own budget.
    std::vector<element::UseRedirection> taken = std::move(m_use_stack);
    m_use_stack.clear();
    bool const drawn = m_container.draw_cached_picture(m_target, m_cache_rect, key, [&](DrawingContext target) {
        // Group caching is off and the children start at depth 1, so a recording never starts
        // another one. Its own budget leaves this walker's budget untouched.
        SvgWalker fresh(m_document, m_names, m_container, target, m_reference_box, {}, svg_group_budget, false);
        fresh.m_use_stack = std::move(taken);
        for (ElementId child : m_document.element(id).children) {
            fresh.draw_element(child, visibility, 1);
        }
        taken = std::move(fresh.m_use_stack);
    });
    m_use_stack = std::move(taken);
    return drawn;
}

// Entry point for one SVG element: draws its children at depth 0 inside the viewport group and
// reports in `cost` how much of the budget was used.
void draw_svg_content(document::Document const& document, string_id::StringIdTable& names, SvgContainer& container,
    DrawingContext target, SvgGroup const& viewport, SvgViewBox const& view_box, bool changed, PaintRect const& visible,
    std::int32_t budget, SvgDrawOptions const& options, ElementId svg, std::int32_t& cost)
{
    container.begin_group(target, viewport);
    // Groups are recorded only if `changed` is set and the option allows it; otherwise the walker
    // gets an empty cache rectangle and does not read it.
    bool const caching = changed && options.svg_group_caching != 0;
    SvgWalker walker(document, names, container, target, view_box, changed ? visible : PaintRect {}, budget, caching);
    for (ElementId child : document.element(svg).children) {
        // -1 starts the walk with no inherited visibility, so computed styles decide until an
        // attribute says otherwise.
        walker.draw_element(child, -1, 0);
    }
    // Since a refused payment empties the budget, a walk that ran out reports the full amount as
    // its cost.
    cost = budget - walker.budget();
    container.end_group(target);
}

}
