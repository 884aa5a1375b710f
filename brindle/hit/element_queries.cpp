// Element offsets (CSSOM View's offsetLeft, offsetTop, offsetParent), node ids and the
// effective pointer-events value.

#include "brindle/hit/element_queries.h"

#include <cmath>
#include <string_view>

#include "brindle/css/parse_leading_integer.h"
#include "brindle/layout/layout.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::hit {

using namespace render_item;
using element::ComputedStyle;

namespace {

bool is_tag(element::ElementRecord const& element, std::uint32_t tag)
{
    return element::is_html_kind(element.kind) && element.tag == tag;
}

// The node id text read as C's atoi reads it; ids are positive, so a negative text is 0.
std::optional<std::uint64_t> node_id_of(document::Document const& document, ElementId id)
{
    std::optional<std::string_view> const text = element::Element::get_attribute(document.elements, id, "data-kwid");
    if (!text) {
        return std::nullopt;
    }
    std::int32_t const value = css::parse_leading_integer(text->substr(0, text->find('\0'))).value;
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The content-box origin in the document: each item's position and sticky shift, up to a
// fixed box or the root.
std::pair<double, double> document_origin(document::Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    double x = 0;
    double y = 0;
    std::optional<RenderItemHandle> at = handle;
    while (at) {
        RenderItem const& record = items.item(*at);
        layout::StickyOffset const shift = layout::sticky_offset(document, *at);
        x += static_cast<double>(record.content_x + shift.dx);
        y += static_cast<double>(record.content_y + shift.dy);
        if (document.element(record.element).computed_style->position == element::position_fixed) {
            break;
        }
        at = record.parent && items.is_live(*record.parent) ? record.parent : std::nullopt;
    }
    return { x, y };
}

double round_half_away(double value) { return std::round(value); }

}

ElementOffset element_offset(document::Document const& document, RenderItemHandle handle)
{
    constexpr std::uint32_t body = string_id::builtin_id("body");
    constexpr std::uint32_t html = string_id::builtin_id("html");
    constexpr std::uint32_t table = string_id::builtin_id("table");
    constexpr std::uint32_t td = string_id::builtin_id("td");
    constexpr std::uint32_t th = string_id::builtin_id("th");
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    element::ElementRecord const& element = document.element(record.element);
    ComputedStyle const& style = *element.computed_style;
    auto [x, y] = document_origin(document, handle);
    x -= static_cast<double>(record.paddings[edge_left] + record.borders[edge_left]);
    y -= static_cast<double>(record.paddings[edge_top] + record.borders[edge_top]);
    if (style.position == element::position_fixed || is_tag(element, body) || is_tag(element, html)) {
        return { x, y, 0 };
    }
    bool const static_self = style.position == element::position_static;
    // The walk up is bounded by the render tree's depth of 640 items.
    std::optional<RenderItemHandle> up = record.parent;
    while (up) {
        RenderItem const& ancestor = items.item(*up);
        element::ElementRecord const& candidate = document.element(ancestor.element);
        ComputedStyle const& candidate_style = *candidate.computed_style;
        bool const positioned_like = candidate_style.position != element::position_static
            || !candidate_style.transform.empty()
            || (candidate_style.contain & (element::contain_layout | element::contain_paint)) != 0;
        bool const cell_like
            = static_self && (is_tag(candidate, table) || is_tag(candidate, td) || is_tag(candidate, th));
        if (positioned_like || cell_like || is_tag(candidate, body)) {
            ElementOffset offset { x, y, node_id_of(document, ancestor.element).value_or(0) };
            if (positioned_like || cell_like) {
                auto const [px, py] = document_origin(document, *up);
                offset.x -= px - static_cast<double>(ancestor.paddings[edge_left]);
                offset.y -= py - static_cast<double>(ancestor.paddings[edge_top]);
            }
            offset.x = round_half_away(offset.x);
            offset.y = round_half_away(offset.y);
            return offset;
        }
        up = ancestor.parent;
    }
    return { round_half_away(x), round_half_away(y), 0 };
}

std::uint64_t nearest_node_id(
    document::Document const& document, std::optional<ElementId> id, RectContext const* context, BoxRect* rect)
{
    // Bounded by the element tree's depth.
    while (id) {
        element::ElementRecord const& element = document.element(*id);
        bool const passed = element.kind == element::kind_script || element.kind == element::kind_style
            || element.kind == element::kind_text || element.kind == element::kind_space
            || element.element_fields().attributes.empty();
        if (!passed) {
            if (auto found = node_id_of(document, *id)) {
                if (context && rect) {
                    *rect = element_rect(document, *context, *id);
                }
                return *found;
            }
        }
        id = element.parent;
    }
    return 0;
}

std::string pointer_events(document::Document const& document, string_id::StringIdTable& names, ElementId id)
{
    std::uint32_t const property = names.intern("pointer-events");
    std::optional<ElementId> at = id;
    // Bounded by the element tree's depth.
    while (at) {
        element::ElementRecord const& element = document.element(*at);
        // Script, style and text elements declare nothing: they take their parent's.
        bool const declares = !(element.kind == element::kind_script || element.kind == element::kind_style
            || element.kind == element::kind_text || element.kind == element::kind_space);
        std::string const text = declares ? document.raw_property_text(names, *at, property) : std::string {};
        std::string_view value = text;
        constexpr std::string_view space = " \t\n\f\r";
        std::size_t const first = value.find_first_not_of(space);
        value = first == std::string_view::npos ? std::string_view {} : value.substr(first);
        value = value.substr(0, value.find_last_not_of(space) + 1);
        if (value == "initial") {
            return "auto";
        }
        if (!value.empty() && value != "inherit" && value != "unset") {
            return std::string(value);
        }
        at = element.parent;
    }
    return "auto";
}

}
