/*
 * Turns one property of a computed style into CSS text. computed_value_text looks the name up in a
 * table of length fields, then among the border sides, then among properties handled one by one,
 * and last in a table of keyword fields. Each hit goes through a small formatter for numbers,
 * lengths, colors or keyword codes. The tables hold pointers to members of ComputedStyle, so most
 * properties need just a row and no code of their own.
 */
#include "brindle/css_properties/computed_value_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <span>

namespace brindle::css_properties {

using css_length::CssLength;
using element::ComputedStyle;

namespace {

// Prints at most two decimals and drops trailing zeros: 12.5 gives "12.5" and 3 gives "3". A small
// negative such as -0.001 is first rounded to "-0.00", then trimmed to "-0", and comes out as "0".
std::string number_text(float value)
{
    // The longest finite float needs a sign, 39 digits, a point, two decimals and the terminator,
    // 44 bytes in all.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    std::string text = buffer;
    // The point stops this loop, so zeros of the whole part survive: "100.00" becomes "100." here
    // and "100" after the next step.
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// Expects font and viewport units to have been resolved to pixels already. Any unit not handled by
// a branch is printed with "px" and is not converted.
std::string length_text(CssLength const& length, std::string_view keyword = "auto")
{
    // Tested before the unit, because a keyword length can still carry a unit from an earlier
    // value.
    if (length.predefined) {
        return std::string(keyword);
    }
    if (length.unit == css_length::unit_calc) {
        return "calc()";
    }
    if (length.unit == css_length::unit_percentage) {
        return number_text(length.value) + "%";
    }
    // Unitless values such as a z-index of 3 print as the bare number.
    if (length.unit == css_length::unit_none) {
        return number_text(length.value);
    }
    return number_text(length.value) + "px";
}

// own is the color that a current-color value stands for. Opaque colors use the rgb() form, others
// rgba() with alpha scaled from 0..255 to 0..1, so an alpha of 128 prints as 0.5.
std::string color_text(element::ColorValue const& color, element::ColorValue const& own)
{
    auto value = element::resolve_current_color(color, own).color;
    if (value.alpha == 255) {
        return "rgb(" + std::to_string(value.red) + ", " + std::to_string(value.green) + ", "
            + std::to_string(value.blue) + ")";
    }
    return "rgba(" + std::to_string(value.red) + ", " + std::to_string(value.green) + ", " + std::to_string(value.blue)
        + ", " + number_text(static_cast<float>(value.alpha) / 255.0f) + ")";
}

// A code past the end of the table is printed as its number, so the table is not read out of
// bounds: code 5 with the two direction words gives "5".
std::string word(std::span<std::string_view const> words, std::uint32_t code)
{
    return code < words.size() ? std::string(words[code]) : std::to_string(code);
}

// In these tables the position of a word is its code, so inserting or reordering words changes
// what existing codes print. Some codes share a word, as 2 and 15 do with "inline" here, so the
// text does not always lead back to one code.
constexpr std::string_view display_words[] = { "none", "block", "inline", "inline-block", "inline-table", "list-item",
    "table", "table-caption", "table-cell", "table-column", "table-column-group", "table-footer-group",
    "table-header-group", "table-row", "table-row-group", "inline", "flex", "inline-flex", "grid", "inline-grid" };
constexpr std::string_view position_words[] = { "static", "relative", "absolute", "fixed", "sticky" };
constexpr std::string_view float_words[] = { "none", "left", "right" };
constexpr std::string_view clear_words[] = { "none", "left", "right", "both" };
constexpr std::string_view overflow_words[] = { "visible", "hidden", "scroll", "auto", "visible", "visible", "clip" };
constexpr std::string_view text_align_words[] = { "left", "right", "center", "justify", "start", "end", "center" };
constexpr std::string_view white_space_words[] = { "normal", "nowrap", "pre", "pre-line", "pre-wrap" };
constexpr std::string_view box_sizing_words[] = { "content-box", "border-box" };
constexpr std::string_view visibility_words[] = { "visible", "hidden", "collapse" };
constexpr std::string_view border_style_words[]
    = { "none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset" };
constexpr std::string_view vertical_align_words[]
    = { "baseline", "sub", "super", "top", "text-top", "middle", "bottom", "text-bottom" };
constexpr std::string_view flex_direction_words[] = { "row", "row-reverse", "column", "column-reverse" };
constexpr std::string_view flex_wrap_words[] = { "nowrap", "wrap", "wrap-reverse" };
constexpr std::string_view direction_words[] = { "ltr", "rtl" };
constexpr std::string_view font_style_words[] = { "normal", "italic" };

}

// Names are compared exactly, so "Width" finds nothing, and neither do shorthands such as "margin"
// or "border-left". The result is then nullopt, which differs from an empty text.
std::optional<std::string> computed_value_text(ComputedStyle const& style, std::string_view property)
{
    // keyword is the text printed when the length is flagged as a keyword. It depends on the
    // property: "none" for max-width, "normal" for row-gap, "auto" for width.
    struct LengthField {
        std::string_view name;
        CssLength ComputedStyle::*field;
        std::string_view keyword;
    };
    static constexpr LengthField lengths[] = {
        { "width", &ComputedStyle::width, "auto" },
        { "height", &ComputedStyle::height, "auto" },
        { "min-width", &ComputedStyle::min_width, "auto" },
        { "min-height", &ComputedStyle::min_height, "auto" },
        { "max-width", &ComputedStyle::max_width, "none" },
        { "max-height", &ComputedStyle::max_height, "none" },
        { "margin-left", &ComputedStyle::margin_left, "auto" },
        { "margin-right", &ComputedStyle::margin_right, "auto" },
        { "margin-top", &ComputedStyle::margin_top, "auto" },
        { "margin-bottom", &ComputedStyle::margin_bottom, "auto" },
        { "padding-left", &ComputedStyle::padding_left, "auto" },
        { "padding-right", &ComputedStyle::padding_right, "auto" },
        { "padding-top", &ComputedStyle::padding_top, "auto" },
        { "padding-bottom", &ComputedStyle::padding_bottom, "auto" },
        { "left", &ComputedStyle::left, "auto" },
        { "right", &ComputedStyle::right, "auto" },
        { "top", &ComputedStyle::top, "auto" },
        { "bottom", &ComputedStyle::bottom, "auto" },
        { "z-index", &ComputedStyle::z_index, "auto" },
        { "text-indent", &ComputedStyle::text_indent, "auto" },
        { "font-size", &ComputedStyle::font_size, "medium" },
        { "font-weight", &ComputedStyle::font_weight, "normal" },
        { "letter-spacing", &ComputedStyle::letter_spacing, "normal" },
        { "word-spacing", &ComputedStyle::word_spacing, "normal" },
        { "row-gap", &ComputedStyle::row_gap, "normal" },
        { "column-gap", &ComputedStyle::column_gap, "normal" },
        { "flex-basis", &ComputedStyle::flex_basis, "auto" },
        { "outline-width", &ComputedStyle::outline_width, "auto" },
        { "outline-offset", &ComputedStyle::outline_offset, "auto" },
    };
    for (auto const& entry : lengths) {
        if (entry.name == property) {
            auto text = length_text(style.*entry.field, entry.keyword);
            // font-weight is a number, not a length.
            if (property == "font-weight" && text.ends_with("px")) {
                text.resize(text.size() - 2);
            }
            return text;
        }
    }
    struct Side {
        std::string_view name;
        element::BorderSide ComputedStyle::*side;
    };
    static constexpr Side sides[]
        = { { "left", &ComputedStyle::border_left }, { "right", &ComputedStyle::border_right },
              { "top", &ComputedStyle::border_top }, { "bottom", &ComputedStyle::border_bottom } };
    for (auto const& side : sides) {
        // For the left side this is "border-left-", to which width, style and color are added in
        // turn.
        std::string prefix = "border-" + std::string(side.name) + "-";
        if (property == prefix + "width") {
            return length_text((style.*side.side).width);
        }
        if (property == prefix + "style") {
            return word(border_style_words, (style.*side.side).style);
        }
        if (property == prefix + "color") {
            // A border color that refers to the current color takes the element's own text color.
            return color_text((style.*side.side).color, style.color);
        }
    }
    // The keyword flag comes from line_height but the number from the separate line_height_px
    // field, so the unit of line_height plays no part.
    if (property == "line-height") {
        if (style.line_height.predefined) {
            return std::string("normal");
        }
        return number_text(style.line_height_px) + "px";
    }
    if (property == "color") {
        // The text color is itself what the current color refers to, so opaque black is passed as
        // the color to fall back on.
        return color_text(style.color, element::opaque_black);
    }
    if (property == "background-color") {
        return color_text(style.background_color, style.color);
    }
    if (property == "outline-color") {
        return color_text(style.outline_color, style.color);
    }
    if (property == "opacity") {
        return number_text(style.opacity);
    }
    if (property == "flex-grow") {
        return number_text(style.flex_grow);
    }
    if (property == "flex-shrink") {
        return number_text(style.flex_shrink);
    }
    if (property == "order") {
        return std::to_string(style.order);
    }
    if (property == "font-family") {
        return style.font_family.str();
    }
    struct Keyword {
        std::string_view name;
        std::uint32_t ComputedStyle::*field;
        std::span<std::string_view const> words;
    };
    // The spans refer to the constant tables above, which live as long as the program, so this
    // static array can keep them. outline-style uses the border style words, so a change to that
    // table affects both.
    static Keyword const keywords[] = {
        { "display", &ComputedStyle::display, display_words },
        { "position", &ComputedStyle::position, position_words },
        { "float", &ComputedStyle::float_, float_words },
        { "clear", &ComputedStyle::clear, clear_words },
        { "overflow-x", &ComputedStyle::overflow_x, overflow_words },
        { "overflow-y", &ComputedStyle::overflow_y, overflow_words },
        { "text-align", &ComputedStyle::text_align, text_align_words },
        { "white-space", &ComputedStyle::white_space, white_space_words },
        { "box-sizing", &ComputedStyle::box_sizing, box_sizing_words },
        { "visibility", &ComputedStyle::visibility, visibility_words },
        { "vertical-align", &ComputedStyle::vertical_align, vertical_align_words },
        { "flex-direction", &ComputedStyle::flex_direction, flex_direction_words },
        { "flex-wrap", &ComputedStyle::flex_wrap, flex_wrap_words },
        { "direction", &ComputedStyle::direction, direction_words },
        { "font-style", &ComputedStyle::font_style, font_style_words },
        { "outline-style", &ComputedStyle::outline_style, border_style_words },
    };
    for (auto const& entry : keywords) {
        if (entry.name == property) {
            return word(entry.words, style.*entry.field);
        }
    }
    return std::nullopt;
}

}
