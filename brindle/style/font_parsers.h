#pragma once

#include <optional>
#include <span>
#include <string>

#include "brindle/css/css_token.h"
#include "brindle/css_length/css_length.h"

namespace brindle::style {

// The parsers of "font-family", "font-weight", "font-variant-numeric" and
// "font-feature-settings" (the "font" shorthand is `Style::add_font_shorthand`). They read
// component values without whitespace tokens; nothing means the value does not fit.

// The family names in order, joined by "," (names of several identifiers keep one space
// between them); nothing when a group is not one string or identifiers only, or names a
// CSS-wide keyword or "default".
std::optional<std::string> parse_font_family(std::span<css::CssToken const> tokens);

// "normal", "bold", "bolder" or "lighter" as a keyword length, or a number from 1 to 1000;
// on success `target` holds it, else it stays as it was.
bool parse_font_weight(css::CssToken const& token, css_length::CssLength& target);

// A feature list text ("lnum=1,tnum=1": tags in byte order) of the numeric keywords; the
// empty text for "normal"; nothing for an unknown or repeated keyword.
std::optional<std::string> parse_font_variant_numeric(std::span<css::CssToken const> tokens);

// A feature list text of "tag" [integer | on | off] groups; the empty text for "normal".
std::optional<std::string> parse_font_feature_settings(std::span<css::CssToken const> tokens);

}
