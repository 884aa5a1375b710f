#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brindle/element/computed_style.h"

namespace brindle::css_properties {

// The computed value of a property as getComputedStyle writes it: lengths in px (numbers
// to two decimals at most, "auto", "none", "normal" for keywords, a percentage as "N%",
// "calc()" for a calc() left), colours as rgb() or rgba(), keywords by name. Nothing for a
// property it does not know.
std::optional<std::string> computed_value_text(element::ComputedStyle const& style, std::string_view property);

}
