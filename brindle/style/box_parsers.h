#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/css_length/css_length.h"
#include "brindle/web_color/web_color.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

struct Style;

// The small parsers of lengths, colours, borders, radii, list styles and counter texts that
// the declaration parser calls. Each reads component values without whitespace tokens and
// fails silently: a value that does not fit gives nothing (or stores nothing).

// One length per token when there are one to four tokens and each parses with
// `css_length::parse_css_length`; otherwise an empty list.
std::vector<css_length::CssLength> parse_length_list(
    std::span<css::CssToken const> tokens, std::uint32_t allowed_kinds, std::span<std::string_view const> keywords);

// A colour: hexadecimal, rgb(), hsl(), then a name or "currentcolor" (through `container`).
std::optional<web_color::ColorValue> parse_color_token(
    string_id::DocumentNames& names, css::CssToken const& token, css::DocumentContainer* container);

// A non-negative length, or "thin", "medium" or "thick" as 1, 3 or 5 pixels.
std::optional<css_length::CssLength> parse_border_width(css::CssToken const& token);
// One to four of the values above, else empty lists.
std::vector<css_length::CssLength> parse_border_width_list(std::span<css::CssToken const> tokens);
// Border style indexes (`keywords::border_style`).
std::vector<std::uint32_t> parse_border_style_list(std::span<css::CssToken const> tokens);
std::vector<web_color::ColorValue> parse_border_color_list(
    string_id::DocumentNames& names, std::span<css::CssToken const> tokens, css::DocumentContainer* container);

// One or two lengths of `allowed_kinds` (no keywords); one stands for both.
std::optional<std::pair<css_length::CssLength, css_length::CssLength>> parse_length_pair(
    std::span<css::CssToken const> tokens, std::uint32_t allowed_kinds);

// A border: width, style and colour in any order, each at most once.
struct BorderValue {
    // "medium" by default.
    css_length::CssLength width;
    std::uint32_t style { 0 };
    // The current colour by default.
    web_color::ColorValue color;
};
std::optional<BorderValue> parse_border_value(
    string_id::DocumentNames& names, std::span<css::CssToken const> tokens, css::DocumentContainer* container);

// "border-top", "border-right", "border-bottom", "border-left" and "outline": the border
// value under the property's name with "-width", "-style" and "-color" appended.
void add_border_side_shorthand(Style& style, string_id::DocumentNames& names, std::uint32_t property,
    std::span<css::CssToken const> tokens, bool important, css::DocumentContainer* container);

// The URL of a list-style image: the empty text for "none", a url() text, else nothing.
std::optional<std::string> parse_list_style_image(css::CssToken const& token);

// One text per component value (functions and blocks written out with their contents).
std::vector<std::string> css_tokens_to_texts(std::span<css::CssToken const> tokens);

// The length as stored: a plain value beyond the range of a float is kept at the largest
// finite one, so that no infinite length reaches layout.
css_length::CssLength finite_length(css_length::CssLength length);

}
