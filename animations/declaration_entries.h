#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "animations/animation_records.h"
#include "animations/animation_store.h"
#include "animations/timing_function.h"

namespace animations {

// One declared transition (CSS Transitions 1): "all" applies to every tracked property.
struct TransitionEntry {
    std::string property { "all" };
    TimingFunction timing { ease_timing_function() };
    double duration { 0 };
    double delay { 0 };

    static TimingFunction ease_timing_function();
};

AnimationSpec default_animation_spec();

// The declared value of `property` split at top-level commas, each part trimmed; empty
// when it is not declared.
std::vector<std::string> declared_list(PropertyValues const& declarations, std::string_view property);

using AnimationSpecSetter = void (*)(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);

// Applies one animation longhand to `specs`: entry i mod n to spec i. An empty list is
// first filled with one default spec per entry.
void apply_longhand_list(PropertyValues const& declarations, std::vector<AnimationSpec>& specs,
    std::string_view property, AnimationSpecSetter setter, TimeReader parse_time);

void set_animation_name(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_duration(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_timing_function(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_delay(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_iteration_count(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_direction(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_fill_mode(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);
void set_animation_play_state(AnimationSpec& spec, std::string_view entry, TimeReader parse_time);

// The node's animations from "animation" and its longhands, without those named "none"
// or nothing.
std::vector<AnimationSpec> parse_animation_entries(
    PropertyValues const& declarations, TimingFunctionCache& cache, TimeReader parse_time);

// The node's transitions from "transition" and its longhands, without those of no
// duration or of the property "none".
std::vector<TransitionEntry> parse_transition_entries(
    PropertyValues const& declarations, TimingFunctionCache& cache, TimeReader parse_time);

}
