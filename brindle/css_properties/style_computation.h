#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "brindle/element/computed_style.h"
#include "brindle/element/element_context.h"

namespace brindle::css_properties {

// Computes every field of one element's computed style from its declared values, its
// parent's computed style and the document (through `context`), in the fixed order: the
// colour, the keyword properties and the display fix-up, the font, the box lengths,
// content and cursor, text indent and line height, lists and backgrounds, flex and grid,
// and the effects last. Keeps `serial`, `center_content_vertically` and, while
// `list_style_image` stays empty, `list_style_image_baseurl`. The parent (and the root) must
// be computed already.
void compute_style(element::ComputedStyle& style, element::ElementContext const& context);

// background-color alone, from the declared value, the parent's for inherit, and the
// element's computed `color` for currentcolor.
void compute_background_color(element::ComputedStyle& style, element::ElementContext const& context);

// The font group: font size, family, weight and style, decorations, emphasis, spacing,
// feature texts and text shadows, then the element's font from the document's cache.
void compute_font(element::ComputedStyle& style, element::ElementContext const& context);

// +1 when the first strongly directional character of the element's text content is
// right-to-left, -1 when it is left-to-right, 0 without one.
std::int32_t first_strong_direction(std::vector<element::ElementRecord> const& elements, element::ElementId id);

// The same for one UTF-8 text.
std::int32_t first_strong_direction_of_text(std::string_view text);

// The px font size of the key's default-size row table (font-size keywords 0 to 6), for a
// default size `default_size` and parent size `parent_size`; codes 7 and 8 are smaller and
// larger, any other code gives the parent size.
float keyword_font_size(std::uint32_t code, float default_size, float parent_size);

}
