#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/el_svg/svg_container.h"
#include "brindle/element/element_property_resolution.h"
#include "brindle/render_item/render_item.h"

namespace brindle::el_svg {

using element::ElementId;

// A piece of SVG text with the raw positioning attributes of the element that opened it.
struct SvgTextChunk {
    std::string text;
    std::optional<std::string> x;
    std::optional<std::string> y;
    std::optional<std::string> dx;
    std::optional<std::string> dy;
    // The text element or tspan whose style applies to the chunk's text.
    ElementId style_element { 0 };
};

// One run drawn: its text, its top-left corner and size, the element that styles it.
struct SvgTextRun {
    std::string text;
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    ElementId style_element { 0 };
};

struct SvgTextLayout {
    std::vector<SvgTextRun> runs;
    // The bounding box of every run.
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};

// A chunk with the element's x, y, dx and dy texts and the element as style element; script,
// style and text records give one without attributes.
SvgTextChunk svg_text_positioning(document::Document const& document, ElementId id);

// Lays an SVG text element out as one run per chunk (its text, each visible tspan's),
// white space collapsed across the element, placed by the first value of x, y, dx and dy
// only (dx and dy in px or em), measured with the container's `text_width`, shifted once by
// text-anchor. None when no run was made. `use_stack` is the walk's (empty outside one).
// DEVIATION: no per-glyph positioning, no line breaking and no textPath: one position per
// chunk, as the widget icons this draws need.
std::optional<SvgTextLayout> svg_text_layout(document::Document const& document, string_id::StringIdTable& names,
    SvgContainer& container, std::span<element::UseRedirection const> use_stack, ElementId text);

// The bounding box of the runs `svg_text_layout` lays out for a text element outside any
// `use` (x, y, width, height in its user space); none when it lays out no run.
std::optional<render_item::BoxRect> svg_text_bounds(
    document::Document const& document, string_id::StringIdTable& names, SvgContainer& container, ElementId text);

}
