/*
 * Rewrites CSS tokens whose value depends on the surroundings or on arithmetic into plain ones:
 * viewport units and env() insets become px, math functions become a single number, and
 * color-mix() becomes a hash colour. A caller can ask tokens_need_resolution first and then run
 * resolve_dynamic_tokens, which edits the list in place from the inside out. The folding functions
 * form a recursive descent over sum, product and primary, sharing a position that moves past what
 * was read. What can't be folded gives nullopt and the token stays, though its children may have
 * been rewritten.
 */
#include "brindle/style/value_resolution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "brindle/media_query/media_features.h"

namespace brindle::style {

using css::CssToken;

namespace {

// The component-value parser nests at most 128 blocks; the scans stop a little deeper
// than that whatever built the tokens.
constexpr int max_scan_depth = 256;
// Rewriting goes this many levels of functions and blocks deep.
constexpr int max_resolution_depth = 16;
// Folding fails from this level of nesting on.
constexpr int max_fold_depth = 17;
// Limits the comma-separated arguments of one min(), max() or clamp(); a longer list is left
// unfolded.
constexpr std::size_t max_fold_arguments = 32;

bool is_named_function(CssToken const& token, std::string_view name)
{
    return token.kind == css::kind_function && css::equals_ignoring_ascii_case(token.text, name);
}

bool is_whitespace(CssToken const& token) { return token.kind == css::kind_whitespace; }

void skip_whitespace(std::span<CssToken const> tokens, std::size_t& position)
{
    while (position < tokens.size() && is_whitespace(tokens[position])) {
        ++position;
    }
}

// A cheap test that may say yes when nothing will change: calc(1px + 1em) counts here, but its
// units can't be folded. Functions without children are passed over before their name is looked
// at.
bool needs_resolution_at(std::span<CssToken const> tokens, int depth)
{
    if (depth > max_scan_depth) {
        return false;
    }
    for (auto const& token : tokens) {
        if (viewport_unit_class(token) != 0) {
            return true;
        }
        if (!token.has_children()) {
            continue;
        }
        if (token.kind == css::kind_function) {
            static constexpr std::string_view names[] = { "env", "min", "max", "calc", "clamp", "color-mix" };
            std::string_view const text = token.text;
            for (auto name : names) {
                // Comparing lengths first spares the case-insensitive comparison for most names.
                if (name.size() == text.size() && css::equals_ignoring_ascii_case(text, name)) {
                    return true;
                }
            }
        }
        if (needs_resolution_at(token.children, depth + 1)) {
            return true;
        }
    }
    return false;
}

// A sum over the whole of `tokens`: nothing unless every token is read.
std::optional<Quantity> fold_whole(std::span<CssToken const> tokens, int depth)
{
    std::size_t position = 0;
    auto sum = fold_calc_sum(tokens, position, depth);
    skip_whitespace(tokens, position);
    // Trailing whitespace is fine, but a leftover token is not: "10px 5px" reads 10px, stops
    // before the second token and yields nothing.
    if (!sum || position != tokens.size()) {
        return std::nullopt;
    }
    return sum;
}

// Turns an overflow to infinity, or a NaN, into a failed fold, so callers have one failure to
// handle.
std::optional<Quantity> finite(Quantity quantity)
{
    if (!std::isfinite(quantity.value)) {
        return std::nullopt;
    }
    return quantity;
}

// min(), max() and clamp(): the comma-separated sums of `function`.
std::optional<Quantity> fold_comparison(CssToken const& function, int depth)
{
    auto groups = css::css_component_values_collect(function.children);
    if (groups.size() > max_fold_arguments) {
        return std::nullopt;
    }
    std::vector<Quantity> arguments;
    arguments.reserve(groups.size());
    for (auto const& group : groups) {
        // Arguments count as one level deeper, which is what makes nested comparisons run into
        // max_fold_depth.
        auto argument = fold_whole(group, depth + 1);
        if (!argument) {
            return std::nullopt;
        }
        arguments.push_back(std::move(*argument));
    }
    // Every argument carries the unit of the last one that has a unit; a unitless one only
    // when it is exactly 0.
    std::string unit;
    for (auto const& argument : arguments) {
        if (!argument.unit.empty()) {
            unit = argument.unit;
        }
    }
    for (auto const& argument : arguments) {
        // min(10px, 0) passes with unit px and gives 0px. max(1px, 2em) fails, since the unit is
        // em and 1px differs. Even 0px fails beside em, unlike in a sum, because just a zero
        // without a unit is let through.
        if (argument.unit != unit && !(argument.unit.empty() && argument.value == 0)) {
            return std::nullopt;
        }
    }
    bool is_clamp = css::equals_ignoring_ascii_case(function.text, "clamp");
    if (is_clamp) {
        if (arguments.size() != 3) {
            return std::nullopt;
        }
        // The lower bound wins over the upper one.
        return finite(
            Quantity { unit, std::max(arguments[0].value, std::min(arguments[1].value, arguments[2].value)) });
    }
    bool is_min = css::equals_ignoring_ascii_case(function.text, "min");
    // Starting from the first argument, not from 0, keeps max(-5px, -2px) at -2px.
    double value = arguments[0].value;
    for (auto const& argument : arguments) {
        value = is_min ? std::min(value, argument.value) : std::max(value, argument.value);
    }
    return finite(Quantity { unit, value });
}

// Builds a new token and replaces the old one whole, so children or text of the former token, such
// as those of an env(), don't linger.
void replace_with_px(CssToken& token, double value, bool integer)
{
    CssToken replacement = new_token_with_text(css::kind_dimension, "px");
    replacement.number = static_cast<float>(value);
    replacement.non_integer = integer ? 0 : 1;
    token = std::move(replacement);
}

// Expects a lowercase name, as the prefixes are compared byte by byte. Any ending is accepted
// after the prefix.
bool has_inset_name(std::string_view lowered)
{
    for (std::string_view prefix : { "safe-area-inset-", "keyboard-inset-", "safe-area-max-inset-" }) {
        if (lowered.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// color-mix(in srgb, colour [percentage], colour [percentage]) as a hash colour token.
std::optional<CssToken> mix_colors(
    string_id::DocumentNames& names, CssToken const& function, css::DocumentContainer* container)
{
    auto arguments = css::css_component_values_collect(function.children);
    if (arguments.size() != 3) {
        return std::nullopt;
    }
    auto const& space = arguments[0];
    // Just the two words "in srgb" are accepted; another colour space leaves the function as
    // written.
    if (space.size() != 2 || space[0].ident_lower() != "in" || space[1].ident_lower() != "srgb") {
        return std::nullopt;
    }
    auto first = parse_mix_component(names, arguments[1], container);
    auto second = parse_mix_component(names, arguments[2], container);
    if (!first || !second) {
        return std::nullopt;
    }
    // One given percentage leaves the rest to the other colour: 30% on the first makes 30 and 70.
    // With none it is an even mix.
    double p1 = 50;
    double p2 = 50;
    if (first->percentage && second->percentage) {
        p1 = *first->percentage;
        p2 = *second->percentage;
    } else if (first->percentage) {
        p1 = *first->percentage;
        p2 = 100 - p1;
    } else if (second->percentage) {
        p2 = *second->percentage;
        p1 = 100 - p2;
    }
    double total = p1 + p2;
    // Two percentages of 0 would divide by zero below.
    if (!(total > 0)) {
        return std::nullopt;
    }
    double w1 = p1 / total;
    double w2 = p2 / total;
    // The weights are scaled to sum to 1, and a total below 100 shows up as transparency: 20% and
    // 40% give weights 1/3 and 2/3 and an alpha factor of 0.6. A total above 100, such as 60%
    // twice, is just scaled down to 1/2 each.
    double alpha_factor = total < 100 ? total / 100 : 1;
    auto const& c1 = first->color.color;
    auto const& c2 = second->color.color;
    double a1 = c1.alpha / 255.0;
    double a2 = c2.alpha / 255.0;
    double mixed_alpha = w1 * a1 + w2 * a2;
    // An even mix of opaque red and blue: 127.5 rounds to 128 for red and blue, green is 0 and
    // alpha 255, which is written as 800080ff. The channels are divided by the alpha before the
    // factor is applied, so the factor changes the transparency and not the hue.
    std::array<std::uint8_t, 4> bytes {
        mix_channel(c1.red, c2.red, a1, a2, w1, w2, mixed_alpha),
        mix_channel(c1.green, c2.green, a1, a2, w1, w2, mixed_alpha),
        mix_channel(c1.blue, c2.blue, a1, a2, w1, w2, mixed_alpha),
        static_cast<std::uint8_t>(std::round(std::clamp(mixed_alpha * alpha_factor, 0.0, 1.0) * 255)),
    };
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        // High half first: 128 gives 8 and then 0. Two digits per byte keep the text at eight
        // characters, with no leading hash sign.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return new_token_with_text(css::kind_hash, text);
}

}

// Returns 0 for anything that is no viewport unit, else 1 for vw, 2 for vh, 3 for vmin and 4 for
// vmax; resolve_dynamic_tokens picks its base length by these numbers. "dvh" drops its d and gives
// 2.
int viewport_unit_class(CssToken const& token)
{
    if (token.kind != css::kind_dimension) {
        return 0;
    }
    std::string_view unit = token.text;
    // The dynamic, large and small forms read as the plain one.
    if (unit.size() > 2
        && (unit[0] == 'd' || unit[0] == 'D' || unit[0] == 'l' || unit[0] == 'L' || unit[0] == 's' || unit[0] == 'S')) {
        unit.remove_prefix(1);
    }
    // Every viewport unit begins with a v: most dimensions are refused on their first byte.
    if (unit.empty() || (unit[0] != 'v' && unit[0] != 'V')) {
        return 0;
    }
    constexpr std::array<std::string_view, 4> units = { "vw", "vh", "vmin", "vmax" };
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (css::equals_ignoring_ascii_case(unit, units[i])) {
            // The class is the index plus one, so the order of the table is tied to the numbers
            // tested by the caller.
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

bool tokens_need_resolution(std::span<CssToken const> tokens) { return needs_resolution_at(tokens, 0); }

// Returns true when a token here or deeper was rewritten, even if the function around it could not
// be folded. Children go before their parent: at a width of 800, calc(100vw - 20px) first becomes
// calc(800px - 20px) and then 780px. Beyond the depth limit the tokens stay as they are.
bool resolve_dynamic_tokens(
    string_id::DocumentNames& names, css::CssTokenList& tokens, css::DocumentContainer* container, int depth)
{
    if (depth > max_resolution_depth) {
        return false;
    }
    bool changed = false;
    for (auto& token : tokens) {
        // Without a container there is no viewport to measure, so the unit stays.
        if (int unit_class = viewport_unit_class(token); container && unit_class != 0) {
            media_query::MediaFeatures features;
            container->get_media_features(features);
            double width = features.width;
            double height = features.height;
            double base = unit_class == 1 ? width
                : unit_class == 2         ? height
                : unit_class == 3         ? std::min(width, height)
                                          : std::max(width, height);
            // At a width of 800, 50vw gives 800 * 50 / 100 = 400px. The new token has no children
            // and leaves the loop body at the next check.
            replace_with_px(token, base * token.number / 100, false);
            changed = true;
        }
        if (!token.has_children()) {
            continue;
        }
        if (is_named_function(token, "env") && !token.children.empty() && token.children[0].kind == css::kind_ident) {
            auto const& children = token.children;
            if (children.size() > 2 && children[1].kind == css::delim_comma) {
                if (children.size() == 3) {
                    // The fallback wins whatever the name; a fallback that is a function or block
                    // goes on to the steps below in place of env().
                    CssToken fallback = children[2];
                    token = std::move(fallback);
                    changed = true;
                    // A plain fallback is finished. One with children runs through the steps
                    // below, so a calc() given as the fallback is still folded.
                    if (!token.has_children()) {
                        continue;
                    }
                }
            } else if (children.size() == 1 && has_inset_name(children[0].ident_lower())) {
                // A known inset without a fallback counts as 0px.
                replace_with_px(token, 0, true);
                changed = true;
                continue;
            }
        }
        // Must run before the folding below, which compares units by name: 100vw and 20px would
        // not add up until the first is in px.
        if (resolve_dynamic_tokens(names, token.children, container, depth + 1)) {
            changed = true;
        }
        if (token.kind != css::kind_function) {
            continue;
        }
        if (is_named_function(token, "min") || is_named_function(token, "max") || is_named_function(token, "calc")
            || is_named_function(token, "clamp")) {
            std::size_t position = 0;
            // Hands over this one token as the whole input and starts again at depth 0, so the
            // nesting limit is counted from this function and not from the top of the list.
            auto folded = fold_calc_primary(std::span<CssToken const>(&token, 1), position, 0);
            // NOTE: a sum that is finite only in 64 bits stays as written rather than become an
            // infinite token.
            if (folded && std::isfinite(static_cast<float>(folded->value))) {
                token = quantity_to_token(*folded);
                changed = true;
            }
        } else if (is_named_function(token, "color-mix")) {
            // A refused mix keeps the function, including any change already made to its
            // arguments.
            if (auto mixed = mix_colors(names, token, container)) {
                token = std::move(*mixed);
                changed = true;
            }
        }
    }
    return changed;
}

// Reads one operand: a number, percentage, dimension, bracketed sum or math function. The position
// moves past it on success; on failure just leading whitespace may have been skipped.
std::optional<Quantity> fold_calc_primary(std::span<CssToken const> tokens, std::size_t& position, int depth)
{
    skip_whitespace(tokens, position);
    if (position >= tokens.size() || depth >= max_fold_depth) {
        return std::nullopt;
    }
    auto const& token = tokens[position];
    std::optional<Quantity> result;
    switch (token.kind) {
    case css::kind_number:
        result = Quantity { {}, token.number };
        break;
    case css::kind_percentage:
        result = Quantity { "%", token.number };
        break;
    case css::kind_dimension:
        // Lowercased so that 1PX and 1px have equal units when sums and comparisons test them.
        result = Quantity { css::ascii_lowercase(token.text), token.number };
        break;
    case css::kind_paren_block:
        result = fold_whole(token.children, depth + 1);
        break;
    case css::kind_function:
        if (is_named_function(token, "calc")) {
            result = fold_whole(token.children, depth + 1);
        } else if (is_named_function(token, "min") || is_named_function(token, "max")
            || is_named_function(token, "clamp")) {
            result = fold_comparison(token, depth);
        }
        break;
    default:
        break;
    }
    if (!result || !std::isfinite(result->value)) {
        return std::nullopt;
    }
    ++position;
    return result;
}

// Reads operands joined by * and /, from left to right: 12px / 2 * 3 is 18px.
std::optional<Quantity> fold_calc_product(std::span<CssToken const> tokens, std::size_t& position, int depth)
{
    auto left = fold_calc_primary(tokens, position, depth);
    if (!left) {
        return std::nullopt;
    }
    while (true) {
        // Looks ahead with a copy, so when no operator follows, the position stays right after the
        // last operand and the sum can look for its own operator there.
        std::size_t at = position;
        skip_whitespace(tokens, at);
        if (at >= tokens.size() || !(tokens[at].is_delim('*') || tokens[at].is_delim('/'))) {
            break;
        }
        bool multiply = tokens[at].is_delim('*');
        ++at;
        auto right = fold_calc_primary(tokens, at, depth);
        if (!right) {
            return std::nullopt;
        }
        if (multiply) {
            // At most one side may have a unit: 2 * 3px takes px from the right and gives 6px,
            // while 2px * 3px fails.
            if (left->unit.empty()) {
                left->unit = right->unit;
            } else if (!right->unit.empty()) {
                return std::nullopt;
            }
            left->value *= right->value;
        } else {
            // The divisor must be a plain number other than zero; 10px / 2 gives 5px, and 10px /
            // 2px fails.
            if (!right->unit.empty() || right->value == 0) {
                return std::nullopt;
            }
            left->value /= right->value;
        }
        position = at;
    }
    return finite(std::move(*left));
}

// Joins products with + and -, so * and / bind tighter: 1px + 2 * 3px gives 7px. An operator
// without a valid operand after it fails the whole sum.
std::optional<Quantity> fold_calc_sum(std::span<CssToken const> tokens, std::size_t& position, int depth)
{
    auto left = fold_calc_product(tokens, position, depth);
    if (!left) {
        return std::nullopt;
    }
    while (true) {
        std::size_t at = position;
        skip_whitespace(tokens, at);
        if (at >= tokens.size() || !(tokens[at].is_delim('+') || tokens[at].is_delim('-'))) {
            break;
        }
        bool add = tokens[at].is_delim('+');
        ++at;
        auto right = fold_calc_product(tokens, at, depth);
        if (!right) {
            return std::nullopt;
        }
        // A zero of any unit adds to any unit; the result keeps the unit of the other side.
        if (left->unit != right->unit) {
            if (left->value != 0 && right->value != 0) {
                return std::nullopt;
            }
            // 0px + 5em takes em and gives 5em, 5px + 0em keeps px, and 0 + 0px takes px. With two
            // zeros that both have units, the left unit stays.
            if (left->value == 0 && (right->value != 0 || left->unit.empty())) {
                left->unit = right->unit;
            }
        }
        left->value = add ? left->value + right->value : left->value - right->value;
        position = at;
    }
    return finite(std::move(*left));
}

// The unit decides the kind of token: none makes a number, % a percentage, anything else a
// dimension. The result is marked as non-integer even when whole, so calc(1 + 2) gives a 3 with
// that mark.
CssToken quantity_to_token(Quantity const& quantity)
{
    CssToken token;
    if (quantity.unit.empty()) {
        token.kind = css::kind_number;
    } else if (quantity.unit == "%") {
        token.kind = css::kind_percentage;
    } else {
        token = new_token_with_text(css::kind_dimension, quantity.unit);
    }
    token.number = static_cast<float>(quantity.value);
    token.non_integer = 1;
    return token;
}

CssToken new_token_with_text(std::int32_t kind, std::string_view text)
{
    CssToken token;
    token.kind = kind;
    token.text.assign(text);
    return token;
}

// Reads one side of a color-mix(): a colour and at most one percentage, in either order. A second
// colour, a second percentage, a percentage above 100 or a missing colour gives nullopt, and then
// the whole mix is refused. A missing percentage stays unset, since mix_colors derives it from the
// other side.
std::optional<MixComponent> parse_mix_component(
    string_id::DocumentNames&, std::span<CssToken const> tokens, css::DocumentContainer* container)
{
    MixComponent component;
    bool has_color = false;
    bool seen_percentage = false;
    for (auto const& token : tokens) {
        if (is_whitespace(token)) {
            continue;
        }
        if (token.kind == css::kind_percentage) {
            if (seen_percentage) {
                return std::nullopt;
            }
            seen_percentage = true;
            if (token.number > 100) {
                return std::nullopt;
            }
            if (token.number >= 0) {
                component.percentage = token.number;
            }
            continue;
        }
        if (has_color) {
            return std::nullopt;
        }
        auto color = web_color::parse_color_chain(token, container);
        // DEVIATION: the current colour is refused by its flag; an opaque black written out
        // mixes like any colour.
        if (color.flag != web_color::ColorFlag::Color) {
            return std::nullopt;
        }
        component.color = color;
        has_color = true;
    }
    if (!has_color) {
        return std::nullopt;
    }
    return component;
}

// Weights each channel by its alpha and divides by the mixed alpha, so a transparent colour adds
// no tint: 255 at alpha 1 mixed evenly with 0 at alpha 0 gives 127.5 / 0.5 = 255.
std::uint8_t mix_channel(double first, double second, double first_alpha, double second_alpha, double first_weight,
    double second_weight, double mixed_alpha)
{
    // A fully transparent result has no colour to recover, and the division below would be by
    // zero. The negated test catches NaN as well.
    if (!(mixed_alpha > 0)) {
        return 0;
    }
    double value = (first * first_alpha * first_weight + second * second_alpha * second_weight) / mixed_alpha;
    // std::round rounds halves away from zero.
    return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0, 255.0)));
}

}
