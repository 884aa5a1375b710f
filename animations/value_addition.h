#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animations/value_interpolation.h"

namespace animations {

// The parts of a value text for addition: a digit after a letter, "#" or a "-" that is not
// itself a minus sign stays literal.
std::vector<ValuePart> split_value_parts(std::string_view text);

// The parts written back, numbers with at most 6 decimals.
std::string join_value_parts(std::vector<ValuePart> const& parts);

// `a` + `b` number by number (colour channels clamped, scale factors accumulating as
// a + b - 1 when `accumulate`); none when the texts do not line up.
std::optional<std::string> add_value_parts(
    ColourNormaliser normaliser, std::string_view a, std::string_view b, bool accumulate);

// Web Animations additive composition of `b` onto `a` for `property`: transform lists
// append ("add") or add function by function ("accumulate"); other values add their
// numbers, or give `b` when they do not line up.
std::string composite_values(
    ColourNormaliser normaliser, std::string_view a, std::string_view b, std::string_view property, bool accumulate);

}
