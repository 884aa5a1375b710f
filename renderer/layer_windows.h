#pragma once

#include <cstdint>
#include <vector>

#include "animations/animation_store.h"

namespace renderer {

// The animation window of one node: the span a compositor track of it has to cover.
struct NodeAnimationSummary {
    std::int64_t node { 0 };
    std::uint64_t state_key { 0 };
    double window_start { 0 }; // seconds
    // For a repeating window, its period.
    double window_length { 0 };
    // When the node's animations next need sampling; +infinity for never.
    double next_event { 0 };
    std::uint8_t has_window { 0 };
    std::uint8_t repeats { 0 };
};

// The nodes whose animations are in effect at `now` (seconds): running, unpaused CSS
// animations, every transition, and script animations within their active interval in
// their direction of play. Ascending, each once.
std::vector<std::int64_t> animation_candidates(animations::AnimationStore const& store, double now);

// The frame key's seed: the viewport width (0 and -0 alike) and the layout generation.
std::uint64_t frame_key_seed(double viewport_width, std::uint64_t layout_generation);

// A digest of everything that shapes the node's animations and of the current texts of
// its compositor properties; fills the CSS animations' own digest cells.
std::uint64_t node_state_key(animations::AnimationStore& store, std::int64_t node);

struct AnimationWindows {
    // The nodes whose window may run on a layer, in candidate order.
    std::vector<NodeAnimationSummary> summaries;
    std::uint64_t frame_key { 0 };
};

// The windows, state keys and frame key of the candidates at `now`; lowers
// `next_sample_at` to the earliest time an animation needs sampling again. Nodes whose
// animations one window cannot describe (a rate or duration of 0 or less, two endless
// periods, a script animation that does not replace per iteration) are left out.
AnimationWindows animation_windows(animations::AnimationStore& store, std::vector<std::int64_t> const& candidates,
    double now, bool iteration_listened, std::uint64_t seed, double& next_sample_at);

}
