#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "animations/animation_store.h"
#include "animations/node_sampling.h"
#include "widget-sandbox/json/json_value.h"

namespace animations {

// The animated values of one frame: node id (ascending) to its values, each property once.
using AnimationPatch = std::map<int64_t, std::vector<AnimatedProperty>>;

// The renderer's answer per node with a compositor layer: 0 animates the transform family
// and opacity there, 1 the background position; a node without an entry, or any other
// value, animates nothing on the compositor.
using CompositorModes = std::map<int64_t, uint8_t>;

// The patch of every animated node at `now` (seconds), leaving out what the compositor
// animates. Queues the iteration, end and transitionend events and retires finished or
// cancelled transitions. Takes the store's lock.
AnimationPatch sample_animation_frame(AnimationStore& store, double now, CompositorModes const& modes);

// Turns the queued events into {"type":"event","ev":{...},"trusted":true} messages at the
// end of `outgoing`; "animationiteration" only when `listened` holds it. With `discard`
// (a frozen document) the events are dropped. The queue is empty afterwards.
void dispatch_animation_events(AnimationStore& store, std::set<std::string, std::less<>> const& listened,
    std::vector<widget_sandbox::json::JsonValue>& outgoing, bool discard);

}
