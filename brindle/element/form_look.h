#pragma once

#include "brindle/element/computed_style.h"

namespace brindle::element {

// The native look of form controls. The widget's sheets mark a control that still has its
// default look with marker values: border, background and text colours with an alpha byte
// of 1 and paddings of a few pixels and a hundredth. Those are replaced by the engine's
// look; a control its author restyled keeps the author's values.

// The marker colours (red, green, blue and alpha; the kind byte is not compared).
inline constexpr web_color::WebColor border_marker { 1, 2, 3, 1 };
inline constexpr web_color::WebColor background_marker { 3, 2, 1, 1 };
inline constexpr web_color::WebColor text_marker { 2, 3, 1, 1 };

// The theme colours of the light and the dark colour scheme.
struct FormTheme {
    web_color::WebColor text;
    web_color::WebColor text216;
    web_color::WebColor text64;
    web_color::WebColor field;
    web_color::WebColor face;
    web_color::WebColor frame;
};
FormTheme const& form_theme(bool dark);

bool is_marker(ColorValue const& color, web_color::WebColor const& marker);

// False only when the four border colours and the background colour are the markers, no
// background layer shows anything and the four horizontal corner radii are `radius` px
// within 0.01 (`ComputedStyle::has_custom_look`).
bool has_custom_look(ComputedStyle const& style, float radius);

// True when some background layer shows something: a URL layer with a URL, or a gradient.
bool background_shows_image(ComputedStyle const& style);

// Native: the border colours and the background become transparent black. Otherwise the
// marker border colours become `border` and a marker background `background`
// (`ComputedStyle::apply_form_colors`).
void apply_form_colors(
    ComputedStyle& style, bool native, web_color::WebColor const& border, web_color::WebColor const& background);

// Only when the paddings are the button markers: 0 (native) or 2 px top, 1 or 3 px bottom,
// 6 px left and right (`ComputedStyle::apply_button_padding`).
void apply_button_padding(ComputedStyle& style, bool native);

// The select paddings: `top` and `bottom` added to the current ones unless `absolute`, 22.7
// px to the right and 8.5 px to the left (`ComputedStyle::apply_select_padding`).
void apply_select_padding(ComputedStyle& style, float top, float bottom, bool absolute);

// Block becomes flex, inline and inline-block become inline-flex, with a row of items
// centred across; other displays stay.
void make_form_flex_box(ComputedStyle& style);

}
