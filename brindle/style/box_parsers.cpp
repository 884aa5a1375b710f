/*
 * Turns the tokens of box-like CSS values into typed lengths, colours and keyword indexes, and
 * stores them as longhand declarations. The list, pair and border parsers are all or nothing: one
 * token that does not fit gives an empty list or nullopt, on which the storing functions leave the
 * style alone. Shorthands therefore parse the whole value before their first add_property. Lists
 * of one to four values are spread over four sides by box_index, which relies on the four longhand
 * ids following one another.
 */
#include "brindle/style/box_parsers.h"

#include <cmath>
#include <limits>

#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/property_keywords.h"
#include "brindle/style/style.h"

namespace brindle::style {

using css::CssToken;
using css_length::CssLength;
using web_color::ColorValue;

namespace {

constexpr std::size_t max_box_values = 4;
// Parallel to border_width_pixels: the index found for a word here picks the width there, so both
// lists must change together.
constexpr std::string_view border_width_words[] = { "thin", "medium", "thick" };
constexpr float border_width_pixels[] = { 1, 3, 5 };

// The last field is the flag for a value that holds var(), which parsed values do not.
PropertyDeclaration declared(PropertyValue value, bool important)
{
    return PropertyDeclaration { std::move(value), 0, static_cast<std::uint8_t>(important ? 1 : 0), 0 };
}

CssLength px(float value)
{
    CssLength length;
    CssLength::set_value(length, value, css_length::unit_px);
    return length;
}

// The flag is what marks this as the current colour; the channels beside it are opaque black.
ColorValue current_color()
{
    return ColorValue { web_color::ColorFlag::CurrentColor, web_color::WebColor { 0, 0, 0, 255 } };
}

// The value of box side `side` (0 to 3) of `count` values.
std::size_t box_index(std::size_t side, std::size_t count)
{
    // CSS fills a missing side from the opposite one, and a missing right side from the top. The
    // arithmetic gives the indexes 0 0 0 0 for one value, 0 1 0 1 for two, 0 1 2 1 for three and 0
    // 1 2 3 for four.
    switch (side) {
    case 0:
        return 0;
    case 1:
        return count >= 2 ? 1 : 0;
    case 2:
        return 2 * (count / 3);
    default:
        // For three values this is 1 + 0 = 1, so the left side repeats the right; for four it is 2
        // + 1 = 3.
        return count / 2 + count / 4;
    }
}

// Builds the longhand's text from the shorthand's: "border-top" with "-width" gives the id of
// "border-top-width".
std::uint32_t interned_suffix(string_id::DocumentNames& names, std::uint32_t property, std::string_view suffix)
{
    auto name = names.name_of(property);
    return names.intern(*name + std::string(suffix));
}

// `parse_length_list` with the kinds of radii, stored by box expansion from `first`.
std::vector<CssLength> radius_list(std::span<CssToken const> tokens)
{
    // The empty keyword list lets no word through, so an "auto" fails the whole list.
    return parse_length_list(tokens,
        css_length::length_kind_length | css_length::length_kind_percentage | css_length::length_kind_non_negative, {});
}

}

// Infinities are what changes: the positive one becomes the largest float, the negative one the
// lowest. NaN passes through as it is, and so do calc() trees and keywords.
CssLength finite_length(CssLength length)
{
    if (!length.calc && length.predefined == 0 && !std::isfinite(length.value) && !std::isnan(length.value)) {
        length.value = length.value > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    }
    return length;
}

std::vector<CssLength> parse_length_list(
    std::span<CssToken const> tokens, std::uint32_t allowed_kinds, std::span<std::string_view const> keywords)
{
    std::vector<CssLength> lengths;
    // Five or more values fit no box, so they are turned down before a token is parsed. No tokens
    // at all also end in an empty list, which the callers read as failure.
    if (tokens.size() > max_box_values) {
        return lengths;
    }
    for (auto const& token : tokens) {
        CssLength length;
        if (!css_length::parse_css_length(length, token, allowed_kinds, keywords)) {
            return {};
        }
        lengths.push_back(finite_length(std::move(length)));
    }
    return lengths;
}

std::optional<ColorValue> parse_color_token(
    string_id::DocumentNames&, CssToken const& token, css::DocumentContainer* container)
{
    auto color = web_color::parse_color_chain(token, container);
    // The chain hands back a colour value even for a token that is none, and is_color() tells the
    // two apart.
    if (!color.is_color()) {
        return std::nullopt;
    }
    return color;
}

std::optional<CssLength> parse_border_width(CssToken const& token)
{
    CssLength length;
    if (!css_length::parse_css_length(
            length, token, css_length::length_kind_length | css_length::length_kind_non_negative, border_width_words)) {
        return std::nullopt;
    }
    // A nonzero predefined marks a matched word. It is replaced by its pixels here, so "medium",
    // at index 1, leaves as 3px and no keyword reaches the stored widths.
    if (length.predefined != 0) {
        return px(border_width_pixels[CssLength::keyword_index(length)]);
    }
    return finite_length(std::move(length));
}

std::vector<CssLength> parse_border_width_list(std::span<CssToken const> tokens)
{
    std::vector<CssLength> widths;
    if (tokens.size() > max_box_values) {
        return widths;
    }
    // Goes through parse_border_width instead of parse_length_list, so that the words are already
    // pixels in the list.
    for (auto const& token : tokens) {
        auto width = parse_border_width(token);
        if (!width) {
            return {};
        }
        widths.push_back(std::move(*width));
    }
    return widths;
}

std::vector<std::uint32_t> parse_border_style_list(std::span<CssToken const> tokens)
{
    std::vector<std::uint32_t> styles;
    if (tokens.size() > max_box_values) {
        return styles;
    }
    for (auto const& token : tokens) {
        auto index = css_length::token_keyword_index(token, keywords::border_style);
        // Tests whether there was a match, not the index itself: index 0 is a valid style.
        if (!index) {
            return {};
        }
        styles.push_back(static_cast<std::uint32_t>(*index));
    }
    return styles;
}

std::vector<ColorValue> parse_border_color_list(
    string_id::DocumentNames& names, std::span<CssToken const> tokens, css::DocumentContainer* container)
{
    std::vector<ColorValue> colors;
    if (tokens.size() > max_box_values) {
        return colors;
    }
    for (auto const& token : tokens) {
        auto color = parse_color_token(names, token, container);
        if (!color) {
            return {};
        }
        colors.push_back(*color);
    }
    return colors;
}

std::optional<std::pair<CssLength, CssLength>> parse_length_pair(
    std::span<CssToken const> tokens, std::uint32_t allowed_kinds)
{
    if (tokens.empty() || tokens.size() > 2) {
        return std::nullopt;
    }
    CssLength first;
    if (!css_length::parse_css_length(first, tokens[0], allowed_kinds)) {
        return std::nullopt;
    }
    first = finite_length(std::move(first));
    if (tokens.size() == 1) {
        // The copy shares the calc() tree.
        return std::pair { first, first };
    }
    CssLength second;
    // A second token that fails drops the first one too, although that one parsed.
    if (!css_length::parse_css_length(second, tokens[1], allowed_kinds)) {
        return std::nullopt;
    }
    return std::pair { std::move(first), finite_length(std::move(second)) };
}

std::optional<BorderValue> parse_border_value(
    string_id::DocumentNames& names, std::span<CssToken const> tokens, css::DocumentContainer* container)
{
    // These stand for the parts left out, so "solid" alone gives 3px in the current colour.
    BorderValue value { px(3), 0, current_color() };
    bool has_width = false;
    bool has_style = false;
    bool has_color = false;
    // Tries a token as width, then style, then colour, and skips a kind already filled. A repeated
    // kind therefore falls through to the colour and fails there: in "1px 2px" the second length
    // is neither a style nor a colour, and the whole border is refused.
    for (auto const& token : tokens) {
        if (!has_width) {
            if (auto width = parse_border_width(token)) {
                value.width = std::move(*width);
                has_width = true;
                continue;
            }
        }
        if (!has_style) {
            if (auto index = css_length::token_keyword_index(token, keywords::border_style)) {
                value.style = static_cast<std::uint32_t>(*index);
                has_style = true;
                continue;
            }
        }
        if (has_color) {
            return std::nullopt;
        }
        auto color = parse_color_token(names, token, container);
        if (!color) {
            return std::nullopt;
        }
        value.color = *color;
        has_color = true;
    }
    return value;
}

void add_border_side_shorthand(Style& style, string_id::DocumentNames& names, std::uint32_t property,
    std::span<CssToken const> tokens, bool important, css::DocumentContainer* container)
{
    auto value = parse_border_value(names, tokens, container);
    if (!value) {
        return;
    }
    // The longhand names are built after the parse has succeeded, so a refused value interns
    // nothing here.
    style.add_property(interned_suffix(names, property, "-width"), declared(std::move(value->width), important));
    style.add_property(
        interned_suffix(names, property, "-style"), declared(PropertyValue::Enum { value->style }, important));
    style.add_property(interned_suffix(names, property, "-color"), declared(value->color, important));
}

std::optional<std::string> parse_list_style_image(CssToken const& token)
{
    // An empty string and nullopt differ for the callers: the first is a valid "no image", the
    // second a token that does not fit.
    if (token.ident_lower() == "none") {
        return std::string();
    }
    return token.url_text();
}

std::vector<std::string> css_tokens_to_texts(std::span<CssToken const> tokens)
{
    std::vector<std::string> texts;
    texts.reserve(tokens.size());
    for (auto const& token : tokens) {
        texts.push_back(token.to_text());
    }
    return texts;
}

void Style::add_length_property(std::uint32_t property, CssToken const& token, std::uint32_t allowed_kinds,
    std::span<std::string_view const> keywords, bool important)
{
    CssLength length;
    if (!css_length::parse_css_length(length, token, allowed_kinds, keywords)) {
        return;
    }
    add_property(property, declared(finite_length(std::move(length)), important));
}

// Writes the ids first to first + 3, which must follow one another in the order of the sides, or a
// value lands on the wrong property. Two lengths of 5px and 10px from margin-top on put 5px at
// first and first + 2, and 10px at the other two.
void Style::add_box_lengths(std::uint32_t first, std::span<CssLength const> lengths, bool important)
{
    // An empty list is how a failed parse arrives; without this check box_index would give index 0
    // into it.
    if (lengths.empty() || lengths.size() > max_box_values) {
        return;
    }
    for (std::uint32_t side = 0; side < 4; ++side) {
        add_property(first + side, declared(lengths[box_index(side, lengths.size())], important));
    }
}

void Style::add_box_border_styles(std::span<std::uint32_t const> styles, bool important)
{
    if (styles.empty() || styles.size() > max_box_values) {
        return;
    }
    for (std::uint32_t side = 0; side < 4; ++side) {
        // Counts up from the top side, so the ids of the right, bottom and left styles have to
        // come directly after it in the built-in names.
        add_property(builtin_property("border-top-style") + side,
            declared(PropertyValue::Enum { styles[box_index(side, styles.size())] }, important));
    }
}

void Style::add_box_border_colors(std::span<ColorValue const> colors, bool important)
{
    if (colors.empty() || colors.size() > max_box_values) {
        return;
    }
    for (std::uint32_t side = 0; side < 4; ++side) {
        add_property(
            builtin_property("border-top-color") + side, declared(colors[box_index(side, colors.size())], important));
    }
}

// Sets the twelve longhands of the four sides from one border value. The ids are listed by name,
// so this method does not depend on their order, and the parts are copied because four sides share
// them.
void Style::add_border_shorthand(string_id::DocumentNames& names, std::span<CssToken const> tokens, bool important,
    css::DocumentContainer* container)
{
    auto value = parse_border_value(names, tokens, container);
    if (!value) {
        return;
    }
    constexpr std::uint32_t widths[] = { builtin_property("border-left-width"), builtin_property("border-right-width"),
        builtin_property("border-top-width"), builtin_property("border-bottom-width") };
    constexpr std::uint32_t styles[] = { builtin_property("border-left-style"), builtin_property("border-right-style"),
        builtin_property("border-top-style"), builtin_property("border-bottom-style") };
    constexpr std::uint32_t colors[] = { builtin_property("border-left-color"), builtin_property("border-right-color"),
        builtin_property("border-top-color"), builtin_property("border-bottom-color") };
    for (auto id : widths) {
        add_property(id, declared(value->width, important));
    }
    for (auto id : styles) {
        add_property(id, declared(PropertyValue::Enum { value->style }, important));
    }
    for (auto id : colors) {
        add_property(id, declared(value->color, important));
    }
}

void Style::add_border_radius(std::span<CssToken const> tokens, bool important)
{
    constexpr auto first_x = builtin_property("border-top-left-radius-x");
    constexpr auto first_y = builtin_property("border-top-left-radius-y");
    std::size_t slash = tokens.size();
    // slash stays at tokens.size() when there is none. The first one splits the value; a second
    // lands in the vertical part and fails there as a length.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].is_delim('/')) {
            slash = i;
            break;
        }
    }
    if (slash < tokens.size()) {
        auto horizontal = radius_list(tokens.subspan(0, slash));
        auto vertical = radius_list(tokens.subspan(slash + 1));
        // Both halves are parsed before either is stored. "10px /" has an empty vertical half and
        // so stores nothing.
        if (horizontal.empty() || vertical.empty()) {
            return;
        }
        add_box_lengths(first_x, horizontal, important);
        add_box_lengths(first_y, vertical, important);
        return;
    }
    auto radii = radius_list(tokens);
    if (radii.empty()) {
        return;
    }
    // Without a slash both axes of a corner come from the same list, so "10px 20px" gives equal x
    // and y radii.
    add_box_lengths(first_x, radii, important);
    add_box_lengths(first_y, radii, important);
}

void Style::add_list_style_shorthand(std::span<CssToken const> tokens, std::string_view base_url, bool important)
{
    std::optional<std::uint32_t> type;
    std::optional<std::uint32_t> position;
    std::optional<std::string> image;
    int nones = 0;
    for (auto const& token : tokens) {
        // Counted and not assigned, because "none" may mean the type or the image, and which one
        // is known only after the other tokens. parse_list_style_image would otherwise take it as
        // the image at once.
        if (token.ident_lower() == "none") {
            ++nones;
            continue;
        }
        if (!type) {
            if (auto index = css_length::token_keyword_index(token, keywords::list_style_type)) {
                type = static_cast<std::uint32_t>(*index);
                continue;
            }
        }
        if (!position) {
            if (auto index = css_length::token_keyword_index(token, keywords::list_style_position)) {
                position = static_cast<std::uint32_t>(*index);
                continue;
            }
        }
        if (!image) {
            if (auto url = parse_list_style_image(token)) {
                image = std::move(*url);
                continue;
            }
        }
        // The token fits none of the places still free, so nothing is stored; a second position
        // ends here as well.
        return;
    }
    // A "none" stands for the type when none is set, else for the image.
    std::uint32_t stored_type = 0;
    switch (nones) {
    case 0:
        stored_type = type.value_or(2);
        break;
    case 1:
        // With type and image both given, one "none" has nothing left to stand for, so "square
        // none url(a.png)" is refused. For "none" alone the type gets index 0 and the image stays
        // empty.
        if (type && image) {
            return;
        }
        stored_type = type.value_or(0);
        break;
    case 2:
        // Two of them take up both places, so neither a type nor an image may stand beside them,
        // and stored_type keeps its 0.
        if (type || image) {
            return;
        }
        break;
    default:
        return;
    }
    add_property(builtin_property("list-style-type"), declared(PropertyValue::Enum { stored_type }, important));
    add_property(
        builtin_property("list-style-position"), declared(PropertyValue::Enum { position.value_or(1) }, important));
    add_property(builtin_property("list-style-image"), declared(image.value_or(std::string()), important));
    // Kept beside the image, whose text is stored as the token gave it, and written even when that
    // text is empty.
    add_property(builtin_property("list-style-image-baseurl"), declared(std::string(base_url), important));
}

}
