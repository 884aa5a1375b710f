#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "animations/animation_records.h"

namespace animations {

struct CssProgress {
    bool applies { false };
    // The directed iteration progress; meaningful only when `applies`.
    double progress { 0 };
};

// Whether `animation` applies to `node` at `now` (seconds) and at which progress, honouring
// the script's controls. Updates `iteration` and `ended` of the animation (pass a copy to
// leave it alone) and queues "animationiteration" and "animationend" on `events` if given.
CssProgress css_animation_progress(PlaybackOverrides const& controls, int64_t node, CssAnimation& animation, double now,
    std::vector<AnimationEvent>* events);

// Whether iteration `index` of an animation with `direction` runs backwards.
bool direction_reversed(std::string_view direction, int32_t index);

enum class ScriptTimingState : uint8_t { Unresolved, NoEffect, Applies };

// The computed timing of a script-driven animation (Web Animations): in the state no
// effect exactly one of the phase flags is set.
struct ScriptTiming {
    ScriptTimingState state { ScriptTimingState::Unresolved };
    double active_time { 0 }; // ms
    double progress { 0 };
    double iteration { 0 }; // may be +infinity
    bool before_phase { false };
    bool after_phase { false };
};

// Web Animations, "calculating computed timing", at local time `local_time` (ms) for an
// animation whose playback rate is at least 0 when `forwards`.
ScriptTiming script_animation_progress(
    ScriptAnimation const& animation, bool resolved, double local_time, bool forwards);

// The easing of Web Animations for any progress: cubic Béziers extend by their end slopes,
// steps follow the CSS Easing step rule with the before flag.
double evaluate_easing_extrapolated(TimingFunction const& function, double progress, bool before);

// Enters (name, value) at the end of `properties`, dropping every earlier entry of `name`.
void set_animated_property(std::vector<AnimatedProperty>& properties, std::string_view name, std::string value);

}
