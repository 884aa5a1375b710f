#pragma once

#include <string_view>

#include "brindle/css/css_token.h"

namespace brindle::css_effects {

// The tokens of a transform value in the small grammar that patched styles mostly use:
// "none", or up to 32 functions of scale, scalex, scaley, rotate, translate, translatex,
// translatey, skewx, skewy and matrix with 1 to 6 numbers, percentages or dimensions in
// deg, rad, turn and px (no exponent, magnitude at most 1e9) and commas. False with `output`
// empty for any other text, which the general CSS parser then reads.
bool parse_transform_text(std::string_view text, css::CssTokenList& output);

}
