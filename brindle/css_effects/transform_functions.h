#pragma once

#include <span>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/element/computed_values.h"

namespace brindle::css_effects {

// The 2D transform functions and the rotations about one axis, angles in radians, the
// translations as parsed (not resolved). translatez(), perspective() and a rotate3d()
// about another axis are skipped; any other function (matrix3d(), scalez() ...) makes the
// list invalid. True for "none" (empty) and a valid list; false with an empty list.
bool parse_transform_functions(std::span<css::CssToken const> values, std::vector<element::TransformFunction>& output);

}
