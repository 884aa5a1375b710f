#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animations/timing_function.h"

namespace animations {

// The longhand values of one CSS animation (CSS Animations 1), with their initial values.
struct AnimationSpec {
    std::string name { "none" };
    std::string timing_function { "ease" };
    std::string direction { "normal" };
    std::string fill_mode { "none" };
    double duration { 0 }; // seconds
    double delay { 0 }; // seconds; a negative delay starts part-way in
    double iteration_count { 1 }; // +infinity for "infinite"
    bool paused { false };

    bool operator==(AnimationSpec const&) const = default;
};

// One running CSS animation of one node. Its timeline starts at `start` + `paused_total`.
struct CssAnimation {
    std::optional<double> paused_at;
    AnimationSpec spec;
    std::optional<uint64_t> digest;
    double start { 0 };
    double paused_total { 0 };
    // The iteration index last seen by the timing step; events come from its changes.
    int32_t iteration { 0 };
    // Set once the animation ran past its active duration and its end event was queued.
    bool ended { false };
};

// One CSS transition of one property of one node.
struct CssTransition {
    std::string from;
    std::string to;
    // Kept by the declaration update for its own use (the declared value it last saw).
    std::string declared;
    TimingFunction timing;
    double duration { 0 }; // seconds
    double delay { 0 }; // seconds
    double start { 0 }; // seconds
    uint8_t paint_class { 2 };
    bool backdrop { false };
};

enum class AnimationEventKind : uint8_t { Start = 0, Iteration = 1, End = 2, TransitionEnd = 3 };

struct AnimationEvent {
    // The animation name, or the property name of a transition.
    std::string name;
    int64_t node { 0 };
    double elapsed { 0 }; // seconds
    AnimationEventKind kind { AnimationEventKind::Start };

    bool operator==(AnimationEvent const&) const = default;
};

// The script's control of one CSS animation or transition (times in seconds).
struct PlaybackOverride {
    bool has_start { false };
    double start { 0 };
    bool has_hold { false };
    double hold { 0 };
    double origin { 0 };
    double playback_rate { 1 };
    bool cancelled { false };
};

// Node id to (`override_key` to control record).
using PlaybackOverrides = std::map<int64_t, std::map<std::string, PlaybackOverride>>;

// One keyframe of a script-driven animation.
struct ScriptKeyframe {
    TimingFunction easing;
    // "replace", "add", "accumulate", or empty for the animation's own.
    std::string composite;
    // (property, value) pairs sorted by property, then value.
    std::vector<std::pair<std::string, std::string>> values;
    double offset { 0 };
};

// A script-driven keyframe animation (Web Animations); times in milliseconds.
struct ScriptAnimation {
    bool has_start { false };
    double start { 0 };
    bool has_hold { false };
    double hold { 0 };
    std::vector<ScriptKeyframe> keyframes;
    std::string direction { "normal" };
    std::string fill { "none" };
    TimingFunction easing;
    std::string composite { "replace" };
    std::string iteration_composite { "replace" };
    std::vector<std::string> properties;
    int64_t id { 0 };
    int64_t target { 0 };
    double duration { 0 };
    double delay { 0 };
    double end_delay { 0 };
    double iterations { 1 };
    double iteration_start { 0 };
    double playback_rate { 1 };
    uint8_t paint_class { 2 };
    bool paints_backdrop { false };
};

// One animated value of a node.
struct AnimatedProperty {
    std::string name;
    std::string value;

    bool operator==(AnimatedProperty const&) const = default;
};

}
