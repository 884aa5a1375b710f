/*
 * Turns the tokens of a clip-path value into a shape kind, a fill rule and a flat list of
 * unresolved lengths. The entry point picks a parser by function name and hands it the arguments
 * with white space dropped. The parsers append lengths in an order that carries their meaning, and
 * may have appended some before they refuse. They therefore work on a local shape, which replaces
 * the caller's once the whole function has been accepted.
 */
#include "brindle/css_effects/clip_path.h"

#include <optional>
#include <string>
#include <vector>

#include "brindle/css_length/css_length.h"

namespace brindle::css_effects {

using css_length::CssLength;
using element::ClipShape;

namespace {

constexpr std::uint32_t length_or_percentage = css_length::length_kind_length | css_length::length_kind_percentage;

std::optional<CssLength> length_of(css::CssToken const& token)
{
    CssLength length;
    if (!css_length::parse_css_length(length, token, length_or_percentage)) {
        return std::nullopt;
    }
    return length;
}

CssLength fixed(float value, std::uint32_t unit)
{
    CssLength length;
    CssLength::set_value(length, value, unit);
    return length;
}

// The arguments as written, commas kept, white space dropped.
std::vector<css::CssToken const*> arguments_of(css::CssToken const& function)
{
    // The pointers lead into the function's own children, so the token must outlive the result and
    // stay unchanged while it is used.
    std::vector<css::CssToken const*> arguments;
    for (auto const& child : function.children) {
        if (child.kind != css::kind_whitespace) {
            arguments.push_back(&child);
        }
    }
    return arguments;
}

// Leaves four lengths (top, right, bottom, left), or five when a corner radius follows "round".
bool parse_inset(std::vector<css::CssToken const*> const& arguments, ClipShape& shape)
{
    std::vector<CssLength> values;
    std::size_t i = 0;
    for (; i < arguments.size() && arguments[i]->ident_lower() != "round"; ++i) {
        auto length = length_of(*arguments[i]);
        // Checked before the push, so a fifth length is refused rather than stored.
        if (!length || values.size() == 4) {
            return false;
        }
        values.push_back(std::move(*length));
    }
    if (values.empty()) {
        return false;
    }
    // As box shorthands expand: top, right, bottom, left.
    CssLength top = values[0];
    // A missing side takes the opposite one, and right takes top: "1px 2px 3px" becomes 1px 2px
    // 3px 2px.
    CssLength right = values.size() > 1 ? values[1] : top;
    CssLength bottom = values.size() > 2 ? values[2] : top;
    CssLength left = values.size() > 3 ? values[3] : right;
    shape.lengths = { top, right, bottom, left };
    if (i < arguments.size()) {
        // "round" sits at i and needs exactly one token after it: "10px round 5px" has i = 1 and
        // size 3, while "10px round 5px 6px" has size 4 and is refused.
        if (i + 2 != arguments.size()) {
            return false;
        }
        auto radius = length_of(*arguments[i + 1]);
        // Only the radius is held to zero or more; the four insets may be negative.
        if (!radius || CssLength::number_value(*radius) < 0) {
            return false;
        }
        shape.lengths.push_back(std::move(*radius));
    }
    shape.kind = element::clip_inset;
    return true;
}

// Stores the radii first (one for a circle, two for an ellipse), then the centre's x and y, so a
// circle ends with three lengths and an ellipse with four.
bool parse_circle_or_ellipse(std::vector<css::CssToken const*> const& arguments, std::size_t radii, ClipShape& shape)
{
    for (std::size_t i = 0; i < radii; ++i) {
        if (i >= arguments.size()) {
            return false;
        }
        auto radius = length_of(*arguments[i]);
        if (!radius || CssLength::number_value(*radius) < 0) {
            return false;
        }
        shape.lengths.push_back(std::move(*radius));
    }
    if (arguments.size() == radii) {
        shape.lengths.push_back(fixed(50, css_length::unit_percentage));
        shape.lengths.push_back(fixed(50, css_length::unit_percentage));
        return true;
    }
    // A position is "at" and two more tokens. This size check also keeps the indexing below within
    // the arguments.
    if (arguments.size() != radii + 3 || arguments[radii]->ident_lower() != "at") {
        return false;
    }
    // Each axis knows its own edge words, so the order matters: "at left top" gives 0px 0px, but
    // "at top left" fails because "top" is no x position.
    auto centre = [&](css::CssToken const& token, std::string_view low, std::string_view high) {
        auto word = token.ident_lower();
        if (word == "center") {
            return std::optional<CssLength>(fixed(50, css_length::unit_percentage));
        }
        if (word == low) {
            return std::optional<CssLength>(fixed(0, css_length::unit_px));
        }
        if (word == high) {
            return std::optional<CssLength>(fixed(100, css_length::unit_percentage));
        }
        return length_of(token);
    };
    auto x = centre(*arguments[radii + 1], "left", "right");
    auto y = centre(*arguments[radii + 2], "top", "bottom");
    if (!x || !y) {
        return false;
    }
    shape.lengths.push_back(std::move(*x));
    shape.lengths.push_back(std::move(*y));
    return true;
}

bool parse_polygon(std::vector<css::CssToken const*> const& arguments, ClipShape& shape)
{
    std::size_t i = 0;
    if (!arguments.empty()) {
        auto word = arguments[0]->ident_lower();
        if (word == "evenodd" || word == "nonzero") {
            shape.fill_rule = word == "evenodd" ? 1 : 0;
            // The size is tested first, so arguments[1] exists when it is read.
            if (arguments.size() < 3 || arguments[1]->kind != css::delim_comma) {
                return false;
            }
            i = 2;
        }
    }
    while (i < arguments.size()) {
        if (i + 1 >= arguments.size()) {
            return false;
        }
        auto x = length_of(*arguments[i]);
        auto y = length_of(*arguments[i + 1]);
        if (!x || !y) {
            return false;
        }
        shape.lengths.push_back(std::move(*x));
        shape.lengths.push_back(std::move(*y));
        i += 2;
        if (i < arguments.size()) {
            // A comma must separate two points and have something after it, so a trailing comma is
            // refused.
            if (arguments[i]->kind != css::delim_comma || i + 1 >= arguments.size()) {
                return false;
            }
            ++i;
        }
    }
    // Two lengths a point, so six mean at least three points; this also refuses an empty argument
    // list.
    return shape.lengths.size() >= 6;
}

}

void parse_clip_path(std::span<css::CssToken const> values, ClipShape& shape)
{
    // Reset before any early return, so a refused value leaves nothing of the previous shape.
    shape = ClipShape {};
    if (values.size() != 1 || values[0].kind != css::kind_function) {
        return;
    }
    std::string name = values[0].text.str();
    for (auto& c : name) {
        // Lowers ASCII letters only, independent of the locale: 'I' is 73 and becomes 105, 'i'.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    auto arguments = arguments_of(values[0]);
    ClipShape parsed;
    bool valid = false;
    if (name == "inset") {
        valid = parse_inset(arguments, parsed);
    } else if (name == "circle") {
        parsed.kind = element::clip_circle;
        valid = parse_circle_or_ellipse(arguments, 1, parsed);
    } else if (name == "ellipse") {
        parsed.kind = element::clip_ellipse;
        valid = parse_circle_or_ellipse(arguments, 2, parsed);
    } else if (name == "polygon") {
        parsed.kind = element::clip_polygon;
        valid = parse_polygon(arguments, parsed);
    }
    if (valid) {
        shape = std::move(parsed);
    }
}

}
