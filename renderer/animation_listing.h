#pragma once

#include <cstdint>
#include <vector>

#include "animations/animation_store.h"
#include "widget-sandbox/json/json_value.h"

namespace renderer {

// The script's "anims" listing: for each node in order, its running transitions (property
// name order) and then its CSS animations (their order), each an entry object with its
// timing in milliseconds and its current time at `now_s` (seconds of the renderer clock),
// as the script side presents animation objects. A removed script control hides its entry,
// and so does an animation whose keyframes rule is missing while others exist. Reads the
// store without changing it. {"list": [...]}.
widget_sandbox::json::JsonValue list_animations(
    animations::AnimationStore const& store, std::vector<std::int64_t> const& nodes, double now_s);

}
