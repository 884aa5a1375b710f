#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/gradient/gradient.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::gradient {

// Reads one gradient function component value (linear-gradient(), radial-gradient(),
// conic-gradient() and their repeating forms, the name in any ASCII case) into a
// `Gradient`; nothing for any other value or a gradient that does not parse. The function
// name is interned in `names`; `container` (may be null) resolves colour names the table
// lacks. Functions must come with their children free of whitespace tokens.
std::optional<Gradient> parse_gradient(
    string_id::DocumentNames& names, css::CssToken const& value, css::DocumentContainer* container);

// The readers of a gradient's first argument, over the component values of that argument
// from `cursor`. On success each advances `cursor` past what it read and fills its outputs;
// on failure neither moves.

// An angle, or "to" and one or two sides: `angle` for an angle or a single side,
// `corner_flags` (`position_left` ... `position_bottom`) for a corner.
bool parse_linear_direction(
    std::span<css::CssToken const> values, std::int32_t& cursor, float& angle, std::uint32_t& corner_flags);
// "in" and a colour space, with a hue method after a polar space.
bool parse_color_interpolation(
    std::span<css::CssToken const> values, std::int32_t& cursor, std::uint32_t& color_space, std::uint32_t& hue);
// A size keyword or explicit radii into `gradient` (`extent`, `radius_x`, `radius_y`).
bool parse_radial_size(std::span<css::CssToken const> values, std::int32_t& cursor, Gradient& gradient);
// A position into `gradient` (`position_flags`, `position_x`, `position_y`).
bool parse_gradient_position(std::span<css::CssToken const> values, std::int32_t& cursor, Gradient& gradient);

// One whole argument as a colour stop (a colour and up to two positions): appends one or two
// entries to `gradient.stops` and returns true, or changes nothing. Positions are lengths and
// percentages for `parse_color_stop`, angles and percentages for `parse_conic_color_stop`.
bool parse_color_stop(std::span<css::CssToken const> values, Gradient& gradient, css::DocumentContainer* container);
bool parse_conic_color_stop(
    std::span<css::CssToken const> values, Gradient& gradient, css::DocumentContainer* container);

}
