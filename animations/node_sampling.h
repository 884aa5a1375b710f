#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animations/animation_store.h"

namespace animations {

// Node id to the animated values set on it so far, each property once.
using AnimationResults = std::map<int64_t, std::vector<AnimatedProperty>>;

using UnderlyingValue = std::function<std::string(std::string_view property)>;

// Web Animations keyframe effect: the value of `property` at `progress` of iteration
// `iteration` of `effect`, or none when no keyframe declares it. `underlying` is asked
// once, and only when some keyframe declares the property.
std::optional<std::string> sample_keyframe_effect(InterpolationCache& cache, ScriptAnimation const& effect,
    std::string_view property, double progress, double iteration, UnderlyingValue const& underlying);

// The underlying value of a property of `node`: what an earlier source set in `results`,
// else its value before animations (empty when it has none).
std::string underlying_from_results(
    AnimationResults const& results, int64_t node, AnimationStore const& store, std::string_view property);

// The animated values of `node` at `now` (seconds): CSS animations, then transitions, then
// script-driven animations, later ones replacing earlier ones. Changes no animation;
// takes the store's lock.
std::vector<AnimatedProperty> sample_node_animations(AnimationStore& store, int64_t node, double now);

// Every property that some animation, transition or script-driven animation of `node`
// touches, each once, in first-seen order. Takes no lock.
std::vector<std::string> animated_property_names(AnimationStore const& store, int64_t node);

// Whether the compositor animates `property` itself, so that sampling leaves it out.
using LeftOut = bool (*)(std::string_view property);

namespace detail {

// The values of one CSS animation of `node` at `now`, advancing `animation`'s iteration
// state and queuing its events on `events` when given. For callers that hold the lock.
std::vector<AnimatedProperty> css_animation_values(AnimationStore& store, AnimationCaches& caches, int64_t node,
    CssAnimation& animation, double now, std::vector<AnimationEvent>* events, LeftOut left_out);
// The same entered into `out` (a later value of a name replaces the earlier, at the end),
// with the node's base values found by the caller (null when it has none).
void append_css_animation_values(AnimationStore& store, AnimationCaches& caches, int64_t node,
    PropertyValues const* base_values, CssAnimation& animation, double now, std::vector<AnimationEvent>* events,
    LeftOut left_out, std::vector<AnimatedProperty>& out);

// The value of one transition at `now`: none when a control cancelled it or it finished.
std::optional<std::string> transition_value(AnimationCaches& caches, CssTransition const& transition,
    PlaybackOverride const* control, double now, bool& finished);

// Enters the values of every script-driven animation of `node` into `results[node]`.
void sample_script_animations(AnimationStore& store, AnimationCaches& caches, int64_t node, double now,
    AnimationResults& results, LeftOut left_out);

PlaybackOverride const* find_control(AnimationStore const& store, int64_t node, std::string const& key);

}

}
