/*
 * Turns the tokens of text-decoration and text-emphasis values into declarations on a Style. The
 * shorthands offer a token to the colour setter first and read its false result as a sign to try
 * something else; what no other step takes becomes the decoration lines or the emphasis style.
 * Line and position words are packed into bit masks held as Enum values. Results go through
 * add_property, which settles importance and order.
 */
#include <string>

#include "brindle/css_length/css_length.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/style/box_parsers.h"
#include "brindle/style/property_keywords.h"
#include "brindle/style/style.h"

namespace brindle::style {

using css::CssToken;
using string_id::builtin_id;

namespace {

constexpr std::string_view thickness_words[] = { "auto", "from-font" };

// Order 0 is a placeholder that add_property replaces when it stores the declaration; has_var is 0
// as these values come from already parsed tokens.
PropertyDeclaration declared(PropertyValue value, bool important)
{
    return PropertyDeclaration { std::move(value), 0, static_cast<std::uint8_t>(important ? 1 : 0), 0 };
}

// A colour, or "currentcolor" and "auto" as the current colour.
std::optional<web_color::ColorValue> decoration_color(
    string_id::DocumentNames& names, CssToken const& token, css::DocumentContainer* container)
{
    if (auto color = parse_color_token(names, token, container)) {
        return color;
    }
    // Reached when the colour parser gave nothing, so the two words are a fallback and do not
    // override its answer.
    auto lowered = token.ident_lower();
    if (lowered == "currentcolor" || lowered == "auto") {
        return web_color::ColorValue { web_color::ColorFlag::CurrentColor, web_color::WebColor { 0, 0, 0, 255 } };
    }
    return std::nullopt;
}

}

// Stores nothing and returns false when the token is no colour, which lets the shorthand go on to
// thickness and style with the same token.
bool Style::add_text_decoration_color(
    string_id::DocumentNames& names, CssToken const& token, bool important, css::DocumentContainer* container)
{
    auto color = decoration_color(names, token, container);
    if (!color) {
        return false;
    }
    add_property(builtin_property("text-decoration-color"), declared(*color, important));
    return true;
}

// Follows the colour rules of the decoration setter; the emphasis shorthand takes false to mean
// that the token is a style word.
bool Style::add_text_emphasis_color(
    string_id::DocumentNames& names, CssToken const& token, bool important, css::DocumentContainer* container)
{
    auto color = decoration_color(names, token, container);
    if (!color) {
        return false;
    }
    add_property(builtin_property("text-emphasis-color"), declared(*color, important));
    return true;
}

// Combines the words into one mask: "underline line-through" gives 1 | 4 = 5. Order and repeats
// make no difference, and other words, such as "none", add no bit. The declaration is stored even
// when the mask is 0.
void Style::add_text_decoration_line(std::span<CssToken const> tokens, bool important)
{
    std::uint32_t lines = 0;
    for (auto const& token : tokens) {
        auto lowered = token.ident_lower();
        if (lowered == "underline") {
            lines |= 1;
        } else if (lowered == "overline") {
            lines |= 2;
        } else if (lowered == "line-through") {
            lines |= 4;
        }
    }
    add_property(builtin_property("text-decoration-line"), declared(PropertyValue::Enum { lines }, important));
}

// Sorts the tokens one at a time, so they may come in any order. The steps run from colour to
// thickness to style, and the first that accepts a token ends its turn.
void Style::add_text_decoration_shorthand(string_id::DocumentNames& names, std::span<CssToken const> tokens,
    bool important, css::DocumentContainer* container)
{
    css::CssTokenList left_over;
    for (auto const& token : tokens) {
        if (add_text_decoration_color(names, token, important, container)) {
            continue;
        }
        css_length::CssLength thickness;
        if (css_length::parse_css_length(thickness, token,
                css_length::length_kind_length | css_length::length_kind_percentage
                    | css_length::length_kind_non_negative,
                thickness_words)) {
            add_property(builtin_property("text-decoration-thickness"),
                declared(finite_length(std::move(thickness)), important));
            continue;
        }
        if (auto index = css_length::token_keyword_index(token, keywords::text_decoration_style)) {
            add_property(builtin_property("text-decoration-style"),
                declared(PropertyValue::Enum { static_cast<std::uint32_t>(*index) }, important));
            continue;
        }
        // Gathered rather than stored at once: the lines share one property, so "underline
        // overline" stored word by word would leave just the last.
        left_over.push_back(token);
    }
    // Without this check a value with no line words would store a mask of 0.
    if (!left_over.empty()) {
        add_text_decoration_line(left_over, important);
    }
}

void Style::add_text_emphasis_shorthand(string_id::DocumentNames& names, std::span<CssToken const> tokens,
    bool important, css::DocumentContainer* container)
{
    // Walked backwards, so that the style words keep their order and the first colour is
    // stored last.
    std::string words;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (add_text_emphasis_color(names, *it, important, container)) {
            continue;
        }
        // Put at the front because the walk is backwards. For "filled red dot", "dot " comes
        // first, red goes to the colour, and "filled " lands before it, giving "filled dot " until
        // the trim below.
        words.insert(0, std::string(std::string_view(it->text)) + " ");
    }
    auto trimmed = css::trim_chars(words, css::css_trim_set);
    // Empty when the tokens were all colours or there were none; no style is stored then.
    if (!trimmed.empty()) {
        add_property(builtin_property("text-emphasis-style"), declared(std::move(trimmed), important));
    }
}

// Builds a mask as the decoration lines do: "under right" gives 1 | 4 = 5. "over" has no bit, so
// "over right" gives 4, and a value without known words stores 0.
void Style::add_text_emphasis_position(std::span<CssToken const> tokens, bool important)
{
    std::uint32_t position = 0;
    for (auto const& token : tokens) {
        auto lowered = token.ident_lower();
        if (lowered == "under") {
            position |= 1;
        } else if (lowered == "left") {
            position |= 2;
        } else if (lowered == "right") {
            position |= 4;
        }
    }
    add_property(builtin_property("text-emphasis-position"), declared(PropertyValue::Enum { position }, important));
}

}
