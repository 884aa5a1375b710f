#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "brindle/document/document.h"
#include "brindle/paint/draw_container.h"

namespace brindle::paint {

// The bytes of an element's `ElementFields::paint_flags` that the cascade writes for native
// controls.
inline constexpr std::size_t control_dark = 0;
inline constexpr std::size_t control_disabled = 1;
inline constexpr std::size_t control_native = 2;

// One of the twenty colours of the native control faces, of the dark or the light variant:
// 8 the range fill and progress bar without an accent, 9 the range, meter and progress
// track, and so on.
web_color::WebColor control_palette(std::size_t entry, bool dark);

// A rounded rectangle filled with `colour` through the container's colour fill; nothing for
// a rectangle without area or a transparent colour. A radius above half the smaller side is
// lowered to it.
void fill_rounded_rect(
    DrawContainer& container, DrawingContext target, PaintRect const& rect, float radius, web_color::WebColor colour);

// The accent of the element's controls: its accent-color when that is not transparent, else
// the container's; nullopt when the container draws no accents.
std::optional<web_color::WebColor> control_accent(DrawContainer& container, element::ComputedStyle const& style);

// The number at the start of `text` as C's atof reads it (leading white space, a sign, digits,
// a fraction, an exponent; from a NUL byte on nothing counts); nullopt without one and for one
// that is not finite.
std::optional<double> leading_decimal(std::string_view text);

// The native face of a form control (input, select, button) after its box, or a textarea's
// resize grip; `box` is the border box. `find_spin` gives the content-box origin x and the
// width of a number input's spin element, when it has one.
void draw_control_face(document::Document const& document, DrawContainer& container, DrawingContext target,
    ElementId id, PaintRect const& box, std::optional<std::pair<float, float>> const& spin);

// A textarea's native text-field frame, drawn before its box.
void draw_textarea_frame(document::Document const& document, DrawContainer& container, DrawingContext target,
    ElementId id, PaintRect const& box);

// A meter's or progress element's native bar across the border box `box`: the track, and the
// bar by its value (a meter coloured by how its value stands to its low, high and optimum).
void draw_meter(document::Document const& document, DrawContainer& container, DrawingContext target, ElementId id,
    PaintRect const& box);

}
