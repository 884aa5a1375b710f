/*
 * Turns the attributes of SVG elements into numbers and shape outlines. Lookups start at
 * attribute_text, which the number and length readers build on. svg_shape_path is the whole chain
 * in one call: it takes the tag name and the nearest svg's viewport, then lets
 * build_svg_shape_path resolve the lengths against that viewport and append commands to an
 * SvgShape. The functions read the document without changing it and keep no state between calls.
 */
#include "brindle/el_svg/svg_geometry.h"

#include <cmath>

#include "brindle/css/css_token.h"
#include "brindle/el_svg/svg_transform.h"

namespace brindle::el_svg {

std::vector<float> svg_parse_number_list(std::optional<std::string_view> text)
{
    return text ? element::svg_parse_number_list(*text) : std::vector<float> {};
}

std::optional<std::string_view> attribute_text(document::Document const& document, ElementId id, std::string_view name)
{
    element::ElementRecord const& record = document.element(id);
    if (record.kind >= element::kind_script) {
        return std::nullopt;
    }
    auto found = record.element_fields().attributes.find(name);
    if (found == record.element_fields().attributes.end()) {
        return std::nullopt;
    }
    // The view points at the stored value, so it must not outlive the attribute or a change to it.
    return std::string_view(found->second);
}

std::string svg_tag_name(document::Document const& document, ElementId id)
{
    element::ElementRecord const& record = document.element(id);
    if (!element::is_html_kind(record.kind) || !document.sheet_names) {
        return {};
    }
    std::string name = *document.sheet_names->name_of(record.tag);
    // Without a NUL byte find gives npos, and the minimum then keeps the full size.
    name.resize(std::min(name.size(), name.find('\0')));
    return css::ascii_lowercase(name);
}

float svg_length_attribute(
    document::Document const& document, ElementId id, std::string_view name, float reference, float fallback)
{
    auto text = attribute_text(document, id, name);
    // A value that starts with a NUL byte is treated like an empty one.
    if (!text || text->empty() || (*text)[0] == '\0') {
        return fallback;
    }
    std::size_t position = 0;
    auto number = element::svg_next_number(*text, position);
    if (!number) {
        return fallback;
    }
    // svg_next_number has moved `position` just past the number, so this looks at the character
    // that follows it: "25%" with a reference of 200 gives 50.
    if (position < text->size() && (*text)[position] == '%') {
        return reference * *number / 100;
    }
    return *number;
}

SvgViewport svg_viewport_of(document::Document const& document, ElementId id)
{
    SvgViewport viewport;
    // 1. The nearest svg ancestor.
    std::optional<ElementId> at = document.element(id).parent;
    // The walk starts at the parent, so a nested svg gets its bases from the svg around it and not
    // from itself.
    while (at && document.element(*at).kind != element::kind_svg) {
        at = document.element(*at).parent;
    }
    if (at) {
        if (auto box = svg_view_box(document, *at)) {
            viewport.width = box->width;
            viewport.height = box->height;
        } else {
            // 3. Percentages and units are not resolved here.
            auto first = [&](std::string_view name) {
                // A width of "50%" counts as 50 here.
                auto numbers = svg_parse_number_list(attribute_text(document, *at, name));
                return numbers.empty() ? 0.0f : numbers[0];
            };
            viewport.width = first("width");
            viewport.height = first("height");
        }
    }
    // Example: 300 by 400 gives sqrt(250000 * 0.5), about 353.6.
    viewport.diagonal = std::sqrt((viewport.width * viewport.width + viewport.height * viewport.height) * 0.5f);
    return viewport;
}

bool build_svg_shape_path(document::Document const& document, ElementId id, std::string_view tag,
    SvgViewport const& viewport, SvgShape& shape)
{
    auto length = [&](std::string_view name, float reference, float fallback = 0) {
        return svg_length_attribute(document, id, name, reference, fallback);
    };
    float const w = viewport.width;
    float const h = viewport.height;
    if (tag == "rect") {
        float const width = length("width", w);
        float const height = length("height", h);
        // The fallback of -1 marks a missing radius, so that it can be told apart from a given 0.
        float const rx = length("rx", w, -1);
        float const ry = length("ry", h, -1);
        if (width > 0 && height > 0) {
            // A negative radius counts as not given: rx copies ry, then ry copies rx.
            float const rx_used = rx < 0 ? std::max(0.0f, ry) : rx;
            // With rx missing and ry 5 both become 5; with rx 4 and ry missing both become 4; with
            // both missing they end at 0, which means square corners.
            float const ry_used = ry < 0 ? rx_used : ry;
            shape.add_rounded_rect(length("x", w), length("y", h), width, height, rx_used, ry_used);
        }
        return true;
    }
    if (tag == "circle") {
        // A circle has one radius for both axes, so its percentage is taken of the diagonal
        // instead of the width or height.
        float const r = length("r", viewport.diagonal);
        if (r > 0) {
            shape.add_ellipse(length("cx", w), length("cy", h), r, r);
        }
        return true;
    }
    if (tag == "ellipse") {
        float const rx = length("rx", w);
        float const ry = length("ry", h);
        if (rx > 0 && ry > 0) {
            shape.add_ellipse(length("cx", w), length("cy", h), rx, ry);
        }
        return true;
    }
    if (tag == "line") {
        shape.move_to(length("x1", w), length("y1", h));
        shape.line_to(length("x2", w), length("y2", h));
        return true;
    }
    if (tag == "polyline" || tag == "polygon") {
        std::vector<float> const numbers = svg_parse_number_list(attribute_text(document, id, "points"));
        // An odd number left at the end is ignored.
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
            if (i == 0) {
                shape.move_to(numbers[i], numbers[i + 1]);
            } else {
                shape.line_to(numbers[i], numbers[i + 1]);
            }
        }
        // Four numbers are two points, the least that gives a segment to close.
        if (tag == "polygon" && numbers.size() >= 4) {
            shape.close_path();
        }
        return true;
    }
    if (tag == "path") {
        // A missing `d` is read as empty path data.
        shape.append_path_data(attribute_text(document, id, "d").value_or(std::string_view {}));
        return true;
    }
    return false;
}

std::optional<SvgShape> svg_shape_path(document::Document const& document, ElementId id)
{
    SvgShape shape;
    // Two cases end in none: a tag that is no basic shape, and a shape tag that appended nothing,
    // such as a rect of width 0.
    if (!build_svg_shape_path(document, id, svg_tag_name(document, id), svg_viewport_of(document, id), shape)
        || shape.commands.empty()) {
        return std::nullopt;
    }
    return shape;
}

}
