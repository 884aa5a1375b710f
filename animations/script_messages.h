#pragma once

#include <optional>

#include "animations/animation_store.h"
#include "widget-sandbox/json/json_value.h"

namespace animations {

// Bounds of one "anim" message and of the store it fills.
constexpr size_t max_message_entries = 4096;
constexpr size_t max_script_keyframes = 64;
constexpr size_t max_keyframe_values = 64;
constexpr size_t max_easing_bytes = 4096;
constexpr size_t max_easing_points = 256;
constexpr size_t max_script_animations = 1024;
constexpr size_t max_override_nodes = 1024;

// Applies the entries of one {"type":"anim"} message (script-driven keyframe animations and
// the script's control of CSS animations and transitions) to `store`, under its lock.
// `clock_offset` (ms) turns the script's start times into the renderer's. Nothing is
// answered: a bad animation entry removes the animation of its id, a bad control entry
// is ignored.
void apply_animation_message(
    AnimationStore& store, widget_sandbox::json::JsonValue const& message, double clock_offset);

struct TimeMember {
    bool ok { false };
    double value { 0 };
};

// A time member in ms: absent or null gives 0; a finite number of at most one day in
// magnitude gives itself; anything else is not ok.
TimeMember get_time_member(widget_sandbox::json::JsonValue const& value, std::string_view key);

// A script's easing option: a text (any other member means "linear") that parses as an
// easing CSS allows for scripts, within the bounds above.
std::optional<TimingFunction> parse_easing_option(
    TimingFunctionCache& cache, widget_sandbox::json::JsonValue const* easing);

// A number as an id: saturated to the signed 32-bit range, truncated, non-finite as 0.
int64_t number_to_id(double number);

}
