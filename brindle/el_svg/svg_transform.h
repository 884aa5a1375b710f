#pragma once

#include <optional>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/element/transform_matrix.h"

namespace brindle::el_svg {

using element::ElementId;
using element::Transform2D;

// A viewBox: the rectangle of user space a viewport shows; width and height always above 0.
struct SvgViewBox {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};

// SVG 1.1, The 'transform' attribute: the product M1 · M2 · … · Mn of the functions read
// (the first written is the outermost); names compared in ASCII lower case. Never fails: a
// missing or unreadable list gives the identity, or the product of the functions read before
// the fault. Linear in the text's length.
Transform2D parse_svg_transform_list(std::optional<std::string_view> text);

// The element's "viewbox" attribute when it holds exactly four numbers with a positive
// width and height; none otherwise.
std::optional<SvgViewBox> svg_view_box(document::Document const& document, ElementId id);

// The matrix of an SVG element that has no render item of its own, by the SVG rules of CSS
// Transforms: the identity for script, style and text records; the CSS transform when the
// element declares one (percentages against `view_box`, or with transform-box the bounding
// box of `geometry`'s points when given and not empty; the origin at the box's corner plus
// a declared transform-origin, else at (0, 0) or the geometry box's corner); otherwise its
// transform attribute.
Transform2D svg_element_transform(
    document::Document const& document, ElementId id, SvgViewBox const& view_box, std::span<float const> geometry);

// Whether `svg_element_transform` takes the CSS path and needs the element's geometry
// (transform-box set on a declared transform).
bool svg_transform_uses_geometry(document::Document const& document, ElementId id);

}
