#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/element/element_property_resolution.h"

namespace brindle::element {

struct SvgGradientStop {
    // 0 to 1.
    float offset { 0 };
    web_color::ColorValue color;
};

// A linearGradient or radialGradient definition in user-space coordinates.
struct SvgGradient {
    // In document order, offsets never decreasing; never empty.
    std::vector<SvgGradientStop> stops;
    // 1 linear, 2 radial.
    std::uint8_t kind { 1 };
    // The start of a linear gradient; the centre of a radial one.
    float x1 { 0 };
    float y1 { 0 };
    // The end of a linear gradient; (1, 0) for a radial one.
    float x2 { 1 };
    float y2 { 0 };
    // The radius of a radial gradient; 0.5 for a linear one.
    float r { 0.5f };
    // The focal point of a radial gradient; (0.5, 0.5) for a linear one.
    float fx { 0.5f };
    float fy { 0.5f };
};

// Finds the element of a fragment id (the painter's lookup), or nothing.
using FragmentLookup = std::function<std::optional<ElementId>(std::string_view fragment)>;

// The fragment id of the first url() reference or URL token whose text starts with "#" and
// goes on; the empty text when there is none.
std::string first_url_fragment(std::span<css::CssToken const> tokens);

// Reads one SVG number from `text` at `position`, past leading whitespace and commas: an
// optional sign, digits with an optional fraction, an optional exponent. On success moves
// `position` just past it; otherwise leaves it past the separators skipped.
std::optional<float> svg_next_number(std::string_view text, std::size_t& position);

// Every number of an SVG number list: numbers read with `svg_next_number` until none
// follows, the ASCII letters right after each number (a unit) and then one "%" skipped, so
// that 100px and 100% both read 100.
std::vector<float> svg_parse_number_list(std::string_view text);

// The number at the start of the attribute `name` (a "%" right after it divides it by 100;
// any other unit is ignored), or `fallback` when the element has no such attribute or it
// holds no number.
float number_attribute(std::vector<ElementRecord> const& elements, ElementId id, std::string_view name, float fallback);

// The gradient that the fill or stroke `property` of element `id` refers to with url(#id),
// over the shape outlined by `coordinates` (x0, y0, x1, y1, ...): its geometry from the
// gradient element's attributes (in user space with gradientUnits="userSpaceOnUse", else
// relative to the shape's bounding box) and its stop children, their alpha scaled by
// `opacity`. Nothing when the reference, the element or its stops do not make a gradient,
// and for bounding-box units on a shape whose box has no width or no height; `has_root` is
// whether the document has a root element.
std::optional<SvgGradient> resolve_svg_gradient(std::vector<ElementRecord> const& elements,
    PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
    std::uint32_t property, std::span<float const> coordinates, float opacity, FragmentLookup const& lookup,
    bool has_root);

}
