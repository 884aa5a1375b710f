#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/el_svg/svg_shape.h"

namespace brindle::el_svg {

using element::ElementId;

// Every number of an SVG number list, read until none follows; an empty list for none.
std::vector<float> svg_parse_number_list(std::optional<std::string_view> text);

// The value of the attribute named exactly `name` (attribute names are stored lower-cased:
// "viewbox", "xlink:href"); none when it is missing or the element carries no attributes
// (script, style and text-like records).
std::optional<std::string_view> attribute_text(document::Document const& document, ElementId id, std::string_view name);

// The element's tag name lower-cased in ASCII and cut at its first NUL byte; empty for
// records without a tag.
std::string svg_tag_name(document::Document const& document, ElementId id);

// A length attribute: its first number, as a percentage of `reference` when "%" follows it
// (no other unit is read: 12px is 12); `fallback` for script, style and text records and for
// a missing, empty or unreadable attribute.
float svg_length_attribute(
    document::Document const& document, ElementId id, std::string_view name, float reference, float fallback);

// The percentage bases of an SVG element's lengths: the nearest svg ancestor's viewBox
// size, else the first numbers of its width and height (0 where missing), with the
// normalised diagonal sqrt((w^2 + h^2) / 2).
struct SvgViewport {
    float width { 0 };
    float height { 0 };
    float diagonal { 0 };
};
SvgViewport svg_viewport_of(document::Document const& document, ElementId id);

// Appends the geometry of a basic shape element (rect, circle, ellipse, line, polyline,
// polygon, path; `tag` lower case) to `shape`. True for those seven tags, also when their
// geometry is degenerate and nothing was appended; false, leaving the shape alone, for any
// other tag.
bool build_svg_shape_path(document::Document const& document, ElementId id, std::string_view tag,
    SvgViewport const& viewport, SvgShape& shape);

// The outline of a basic shape element for geometry queries, its lengths resolved against
// the nearest svg viewport; none when no command was written.
std::optional<SvgShape> svg_shape_path(document::Document const& document, ElementId id);

}
