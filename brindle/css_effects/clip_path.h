#pragma once

#include <span>

#include "brindle/css/css_token.h"
#include "brindle/element/clip_shape_path.h"

namespace brindle::css_effects {

// A clip-path of one basic shape function: inset(), circle(), ellipse() or polygon(), its
// lengths as parsed (not resolved). Anything else, a malformed shape included, gives no
// clip (kind 0). The result replaces `shape`.
void parse_clip_path(std::span<css::CssToken const> values, element::ClipShape& shape);

}
