#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/web_color/web_color.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

// What a declaration value is rewritten with before its property parser sees it: viewport
// units become pixels, env() its fallback (or 0px for the inset names), calc(), min(),
// max() and clamp() of one unit a single token, and color-mix() in sRGB a hash colour.

// The value of a folded expression: `unit` is empty for a number, "%" for a percentage,
// else the dimension's unit lower-cased.
struct Quantity {
    std::string unit;
    double value { 0 };

    bool operator==(Quantity const&) const = default;
};

// 1 for the vw units ("vw", "dvw", "lvw", "svw"), 2 for vh, 3 for vmin, 4 for vmax (the
// unit ASCII case-insensitive); 0 for every other unit and for tokens that are not dimensions.
int viewport_unit_class(css::CssToken const& token);

// True when some token, at any depth, is a viewport-unit dimension or a function named
// "env", "min", "max", "calc", "clamp" or "color-mix" (ASCII case-insensitive).
bool tokens_need_resolution(std::span<css::CssToken const> tokens);

// Rewrites `tokens` in place (see above) and says whether anything changed. Viewport units
// take the size of `container`'s media features, and stay when there is no container.
// `names` reaches the colour names of color-mix(). Callers pass `depth` 0; past 16 levels
// of functions and blocks nothing more is rewritten.
bool resolve_dynamic_tokens(
    string_id::DocumentNames& names, css::CssTokenList& tokens, css::DocumentContainer* container, int depth);

// The folding grammar over the component values of one function or block, from `position`
// (moved past what was read; whitespace is skipped). Nothing when the tokens do not fold:
// mixed units, a division by zero, an unknown function, a result that is not finite, or
// `depth` reaching 17.
// A sum: products joined by "+" and "-".
std::optional<Quantity> fold_calc_sum(std::span<css::CssToken const> tokens, std::size_t& position, int depth);
// A product: primaries joined by "*" and "/".
std::optional<Quantity> fold_calc_product(std::span<css::CssToken const> tokens, std::size_t& position, int depth);
// A number, percentage or dimension, a parenthesis block, or calc(), min(), max() or clamp().
std::optional<Quantity> fold_calc_primary(std::span<css::CssToken const> tokens, std::size_t& position, int depth);

// The token that stands for a folded quantity: a number, percentage or dimension, its value
// rounded to a 32-bit float and marked as not written as an integer.
css::CssToken quantity_to_token(Quantity const& quantity);

// A token of `kind` holding a copy of `text`, every other field empty.
css::CssToken new_token_with_text(std::int32_t kind, std::string_view text);

// One colour argument of color-mix(): the colour and its percentage (nothing when absent
// or negative).
struct MixComponent {
    web_color::ColorValue color;
    std::optional<double> percentage;
};

// Reads one colour argument of color-mix(): exactly one colour and at most one percentage,
// in either order. Nothing for anything else, for a percentage above 100 and for the
// current colour, which has no value here.
std::optional<MixComponent> parse_mix_component(
    string_id::DocumentNames& names, std::span<css::CssToken const> tokens, css::DocumentContainer* container);

// One mixed channel, 0 to 255: the channels `first` and `second` (0 to 255) premultiplied by
// their alphas (0 to 1) and weights, over the mixed alpha; 0 when that alpha is 0 or less.
std::uint8_t mix_channel(double first, double second, double first_alpha, double second_alpha, double first_weight,
    double second_weight, double mixed_alpha);

}
