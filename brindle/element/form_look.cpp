/*
 * Tells a form control's default look from an author's by comparing computed values with markers,
 * then writes the engine's colours, paddings and flex layout into the same `ComputedStyle`. The
 * style itself is the only state between the steps, so order matters: `apply_form_colors`
 * overwrites the markers that `has_custom_look` reads, and a test made after it finds a custom
 * look.
 */
#include "brindle/element/form_look.h"

#include <cmath>

#include "brindle/css_length/css_length.h"

namespace brindle::element {

namespace {

using css_length::CssLength;
using web_color::WebColor;

// A px value; 0 for a keyword and a percentage.
float plain_px(CssLength const& length)
{
    if (length.predefined || length.unit == css_length::unit_percentage) {
        return 0;
    }
    return CssLength::number_value(length);
}

bool is_px(CssLength const& length, float px)
{
    // The tolerance absorbs float rounding yet is a hundredth of the 0.01 that sets a marker
    // apart: 6.01 matches, an author's plain 6 px does not.
    return !length.predefined && length.unit != css_length::unit_percentage
        && std::fabs(CssLength::number_value(length) - px) <= 0.0001f;
}

ColorValue colour(WebColor const& color) { return ColorValue { web_color::ColorFlag::Color, color }; }

}

FormTheme const& form_theme(bool dark)
{
    // Built once on first use, so the returned reference stays valid; the values follow the field
    // order of `FormTheme`.
    static FormTheme const light { { 0, 0, 0, 255 }, { 0, 0, 0, 216 }, { 0, 0, 0, 64 }, { 255, 255, 255, 255 },
        { 192, 192, 192, 255 }, { 128, 128, 128, 255 } };
    static FormTheme const night { { 255, 255, 255, 255 }, { 255, 255, 255, 216 }, { 255, 255, 255, 64 },
        { 30, 30, 30, 255 }, { 90, 90, 90, 255 }, { 128, 128, 128, 255 } };
    return dark ? night : light;
}

bool is_marker(ColorValue const& color, WebColor const& marker) { return color.color == marker; }

bool background_shows_image(ComputedStyle const& style)
{
    for (auto const& layer : style.background_image) {
        if (layer.image_kind == gradient::image_url ? !layer.url.empty() : layer.image_kind != gradient::image_none) {
            return true;
        }
    }
    return false;
}

bool has_custom_look(ComputedStyle const& style, float radius)
{
    for (auto const* side : { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom }) {
        if (!is_marker(side->color, border_marker)) {
            return true;
        }
    }
    if (!is_marker(style.background_color, background_marker) || background_shows_image(style)) {
        return true;
    }
    for (auto const* corner : { &style.border_top_left_radius_x, &style.border_top_right_radius_x,
             &style.border_bottom_right_radius_x, &style.border_bottom_left_radius_x }) {
        // With `radius` 2, a corner of 2.005 px still counts as default, while 2.02 px or a
        // percentage (read as 0) is custom.
        if (std::fabs(plain_px(*corner) - radius) > 0.01f) {
            return true;
        }
    }
    return false;
}

void apply_form_colors(ComputedStyle& style, bool native, WebColor const& border, WebColor const& background)
{
    auto sides = { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom };
    if (native) {
        for (auto* side : sides) {
            side->color = colour({ 0, 0, 0, 0 });
        }
        style.background_color = colour({ 0, 0, 0, 0 });
        return;
    }
    // Each side is tested alone: an author who coloured just the top border keeps it, and the
    // other three take `border`.
    for (auto* side : sides) {
        if (is_marker(side->color, border_marker)) {
            side->color = colour(border);
        }
    }
    if (is_marker(style.background_color, background_marker)) {
        style.background_color = colour(background);
    }
}

void apply_button_padding(ComputedStyle& style, bool native)
{
    // One padding off its marker keeps all four. The values written below match no marker, so a
    // second call changes nothing.
    if (!is_px(style.padding_top, 0.01f) || !is_px(style.padding_right, 6.01f) || !is_px(style.padding_bottom, 1.01f)
        || !is_px(style.padding_left, 6.01f)) {
        return;
    }
    style.padding_top = px_length(native ? 0 : 2);
    style.padding_bottom = px_length(native ? 1 : 3);
    style.padding_right = px_length(6);
    style.padding_left = px_length(6);
}

void apply_select_padding(ComputedStyle& style, float top, float bottom, bool absolute)
{
    auto side = [&](CssLength const& current, float add) {
        // A percentage counts as no padding of its own: on the right, 4 px gives 26.7 and 10%
        // gives 22.7. Unless `absolute`, a repeated call adds again.
        bool const percent = current.unit == css_length::unit_percentage && !current.predefined;
        return px_length(absolute || percent ? add : plain_px(current) + add);
    };
    style.padding_top = px_length(absolute ? top : top + plain_px(style.padding_top));
    style.padding_bottom = px_length(absolute ? bottom : bottom + plain_px(style.padding_bottom));
    style.padding_right = side(style.padding_right, 22.7f);
    style.padding_left = side(style.padding_left, 8.5f);
}

void make_form_flex_box(ComputedStyle& style)
{
    if (style.display == display_block) {
        style.display = display_flex;
    } else if (style.display == display_inline || style.display == display_inline_block) {
        style.display = display_inline_flex;
    } else {
        // A control that is already flex leaves here too, so its own direction and alignment
        // survive.
        return;
    }
    style.flex_direction = 0;
    style.justify_content = justify_flex_start;
    style.align_items = align_center;
}

}
