#pragma once

#include <span>
#include <vector>

#include "brindle/css/css_token.h"

namespace brindle::css_effects {

// The arguments of a function's component values: every one that is neither a comma nor
// white space, in order (commas only separate). False when there is none.
bool split_function_arguments(std::span<css::CssToken const> values, std::vector<css::CssToken>& arguments);

// Replaces a calc() argument (the name compared exactly) whose terms all have one unit by
// the token of its value: a percentage, a number of the non-integer type, or a dimension of
// that unit. True for that and for any other argument, which stays as it is; false, with
// the calc() kept, when it does not evaluate to one finite value of one unit.
bool evaluate_calc_argument(css::CssToken& argument);

}
