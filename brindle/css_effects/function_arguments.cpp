/*
 * Prepares the arguments of a CSS function for the value parsers. The splitter clones the
 * meaningful tokens out of a function's children, and the calc() step then folds a calc() token
 * into one plain token that a parser can read like a literal. Folding needs a single unit across
 * the whole expression, because no font or viewport context is passed in to convert one unit to
 * another.
 */
#include "brindle/css_effects/function_arguments.h"

#include <cmath>
#include <optional>
#include <string>

#include "brindle/css/text_utilities.h"
#include "brindle/css_length/css_length.h"

namespace brindle::css_effects {

namespace {

// Indexed by the unit value of a calc() leaf, so the order has to follow the unit numbering of
// css_length. evaluate_calc_argument() rejects a value past the end before it indexes.
constexpr char const* unit_texts[]
    = { "", "%", "in", "cm", "mm", "em", "ex", "pt", "pc", "px", "vw", "vh", "vmin", "vmax", "rem", "ch" };

// The one unit every leaf of the tree has, or nothing when they differ.
bool common_unit(css_length::CalcExpr const& node, std::optional<std::uint32_t>& unit)
{
    if (!node.is_operation()) {
        // The first leaf sets the unit and later ones must match it: 10% + 20% agree, 10px + 5%
        // end the walk with false.
        if (unit && *unit != node.unit) {
            return false;
        }
        unit = node.unit;
        return true;
    }
    for (auto const& child : node.children) {
        if (!common_unit(child, unit)) {
            return false;
        }
    }
    return true;
}

}

bool split_function_arguments(std::span<css::CssToken const> values, std::vector<css::CssToken>& arguments)
{
    arguments.clear();
    for (auto const& value : values) {
        if (value.kind == css::delim_comma || value.kind == css::kind_whitespace) {
            continue;
        }
        arguments.push_back(value.clone());
    }
    return !arguments.empty();
}

bool evaluate_calc_argument(css::CssToken& argument)
{
    if (argument.kind != css::kind_function || std::string_view(argument.text) != "calc") {
        return true;
    }
    css_length::CalcExpr tree;
    std::size_t position = 0;
    std::span<css::CssToken const> contents(argument.children.begin(), argument.children.end());
    if (!css_length::CalcExpr::parse_sum(contents, position, tree, 1)) {
        return false;
    }
    while (position < contents.size() && contents[position].kind == css::kind_whitespace) {
        ++position;
    }
    std::optional<std::uint32_t> unit;
    if (position != contents.size() || !common_unit(tree, unit) || !unit || *unit >= std::size(unit_texts)) {
        return false;
    }
    // With a base of 100 a percentage leaf gives its own number.
    float value = css_length::CssLength::to_px(tree, 100, nullptr);
    if (!std::isfinite(value)) {
        return false;
    }
    css::CssToken result;
    result.number = value;
    if (*unit == css_length::unit_percentage) {
        result.kind = css::kind_percentage;
    } else if (*unit == css_length::unit_none) {
        result.kind = css::kind_number;
        result.non_integer = 1;
    } else {
        result.kind = css::kind_dimension;
        result.text = css::CssText(unit_texts[*unit]);
    }
    // The argument is overwritten only here, after the last check, so a false return leaves the
    // calc() in place.
    argument = std::move(result);
    return true;
}

}
