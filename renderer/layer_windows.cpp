/*
 * Works out, per node, the span of time over which its current CSS animations, transitions and
 * script animations can be treated as one window, and hashes the result into a frame key.
 * animation_candidates picks the nodes, and its sorted list is what animation_windows expects. For
 * each candidate, node_times gathers the earliest start, end, iteration boundary and endless loop
 * into a NodeTimes, from which the window is chosen. node_state_key then digests the node, and
 * that digest is folded into the key begun by frame_key_seed. Times are in seconds, except in
 * script animations, whose milliseconds are converted on reading.
 */
#include "renderer/layer_windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "animations/animation_timing.h"
#include "animations/census.h"

namespace renderer {

namespace {

using animations::AnimationStore;
using animations::PlaybackOverride;

// Means that no such time exists. It is neutral under std::min, so an unset time never wins.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::uint64_t fnv_prime = 0x100000001B3ULL;

// Returns a pointer into the store, or null when the node has no overrides. Nothing is copied, so
// it must not outlive the store's entry.
std::map<std::string, PlaybackOverride> const* controls_of(AnimationStore const& store, std::int64_t node)
{
    auto const it = store.playback_overrides.find(node);
    return it == store.playback_overrides.end() ? nullptr : &it->second;
}

// Overrides are keyed by kind and name in one string, such as "animation:a" or
// "transition:opacity". A null map is accepted, so the result of controls_of can be passed
// straight in.
PlaybackOverride const* control_of(
    std::map<std::string, PlaybackOverride> const* controls, std::string_view prefix, std::string_view name)
{
    if (!controls) {
        return nullptr;
    }
    auto const it = controls->find(std::string(prefix) + std::string(name));
    return it == controls->end() ? nullptr : &it->second;
}

bool script_in_effect(animations::ScriptAnimation const& animation, double now)
{
    if (!animation.has_start || animation.has_hold || animation.playback_rate == 0) {
        return false;
    }
    // Script times are milliseconds while `now` is seconds. With start -5000, rate 1 and now 0.5,
    // local time is (500 + 5000) * 1 = 5500 ms.
    double const local = (now * 1000 - animation.start) * animation.playback_rate;
    auto const timing = animations::script_animation_progress(animation, true, local, animation.playback_rate >= 0);
    if (timing.state == animations::ScriptTimingState::Unresolved) {
        return false;
    }
    // An animation is over once it has passed the end it is playing towards: the after phase going
    // forwards, the before phase going backwards. A forward animation still in its before phase is
    // kept, because it has yet to run.
    return !(animation.playback_rate > 0 && timing.after_phase)
        && !(animation.playback_rate < 0 && timing.before_phase);
}

// The earliest pending start, earliest finite end, earliest iteration boundary and the
// endless loop of one node's animations.
struct NodeTimes {
    double pending_start { infinity };
    double end { infinity };
    double boundary { infinity };
    // Set only by an endless animation that has already started; `origin` has meaning only
    // together with it.
    std::optional<double> period;
    double origin { 0 };

    // False when a second endless period differs from the first.
    bool loop(double length, double start)
    {
        // Periods within a millionth of a second count as equal, and the first one's length and
        // origin are kept. So 1 and 1.0000005 share a loop, while 1 and 2 do not.
        if (period) {
            return !(std::fabs(length - *period) > 0.000001);
        }
        period = length;
        origin = start;
        return true;
    }
};

// Enters one animation that started its timeline at `start` with `rate`; false drops the node.
bool enter_iterations(NodeTimes& times, double now, double first, double iteration, double count, double factor)
{
    // `first` is the end of the delay, not the start of the timeline. An animation still waiting
    // adds only its start, so its length and count play no part yet.
    if (first > now) {
        times.pending_start = std::min(times.pending_start, first);
        return true;
    }
    // `k` is the one-based number of the current iteration, so first + k * iteration is the next
    // boundary. With first 10, iteration 2 and now 13, k is floor(1.5) + 1 = 2 and the boundary is
    // 14. An animation starting exactly at `now` is in iteration 1.
    double const k = std::floor((now - first) / iteration) + 1;
    if (std::isinf(count)) {
        // The factor is 2 for alternating directions, since the picture repeats only after a run
        // there and back. Boundaries still fall after every single iteration.
        if (!times.loop(iteration * factor, first)) {
            return false;
        }
        times.boundary = std::min(times.boundary, first + k * iteration);
        return true;
    }
    times.end = std::min(times.end, first + count * iteration);
    // In the last iteration the next boundary would be the end or later, and `end` already covers
    // that.
    if (count > k) {
        times.boundary = std::min(times.boundary, first + k * iteration);
    }
    return true;
}

// The node's times, or none when one window cannot describe its animations.
std::optional<NodeTimes> node_times(AnimationStore const& store, std::int64_t node, double now)
{
    NodeTimes times;
    auto const* controls = controls_of(store, node);
    if (auto const it = store.css_animations.find(node); it != store.css_animations.end()) {
        for (auto const& animation : it->second) {
            auto const& spec = animation.spec;
            // Skipping an animation leaves the node's other animations to decide its times;
            // returning nullopt gives up the whole node.
            if (animation.ended || !store.keyframes.contains(spec.name)) {
                continue;
            }
            double start = 0;
            double rate = 1;
            if (auto const* control = control_of(controls, "animation:", spec.name)) {
                // An override takes the place of the animation's own start and paused flag.
                // Without a start, or with a hold, its time does not advance, so it adds nothing.
                if (control->cancelled || control->has_hold || !control->has_start) {
                    continue;
                }
                start = control->start;
                rate = control->playback_rate;
            } else {
                if (spec.paused) {
                    continue;
                }
                start = animation.start + animation.paused_total;
            }
            // Written as a negation so that a NaN rate is turned away too. Rates of 0 or less
            // would break the divisions and the forward order of times below.
            if (!(rate > 0)) {
                return std::nullopt;
            }
            bool const alternate = spec.direction == "alternate" || spec.direction == "alternate-reverse";
            // The lower bound keeps a zero duration from becoming a zero divisor in
            // enter_iterations. The rate shortens delay and iteration alike: at rate 2, a delay of
            // 1 and a duration of 4 become 0.5 and 2.
            double const iteration = std::max(spec.duration, 0.0001) / rate;
            if (!enter_iterations(
                    times, now, start + spec.delay / rate, iteration, spec.iteration_count, alternate ? 2 : 1)) {
                return std::nullopt;
            }
        }
    }
    if (auto const it = store.transitions.find(node); it != store.transitions.end()) {
        for (auto const& [property, transition] : it->second) {
            double start = transition.start;
            double rate = 1;
            if (auto const* control = control_of(controls, "transition:", property)) {
                if (control->cancelled || control->has_hold || !control->has_start) {
                    continue;
                }
                start = control->start;
                rate = control->playback_rate;
            }
            // Checked before the start is looked at, so a transition without a positive duration
            // drops the node even while it is pending.
            if (!(rate > 0) || !(transition.duration > 0)) {
                return std::nullopt;
            }
            double const first = start + transition.delay / rate;
            if (first > now) {
                times.pending_start = std::min(times.pending_start, first);
            } else {
                times.end = std::min(times.end, first + transition.duration / rate);
            }
        }
    }
    for (auto const& [id, animation] : store.script_animations) {
        if (animation.target != node || animation.has_hold || !animation.has_start || animation.playback_rate == 0) {
            continue;
        }
        // Iterations that build on each other never return to the same picture, so a repeating
        // window could not stand for them.
        if (animation.iteration_composite != "replace") {
            return std::nullopt;
        }
        bool const alternate = animation.direction == "alternate" || animation.direction == "alternate-reverse";
        double const rate = animation.playback_rate;
        if (!(rate > 0) || !(animation.duration / 1000 > 0)) {
            return std::nullopt;
        }
        double const first = animation.start / 1000 + (animation.delay / 1000) / rate;
        if (!enter_iterations(
                times, now, first, (animation.duration / 1000) / rate, animation.iterations, alternate ? 2 : 1)) {
            return std::nullopt;
        }
    }
    return times;
}

}

std::vector<std::int64_t> animation_candidates(AnimationStore const& store, double now)
{
    std::vector<std::int64_t> ids;
    for (auto const& [node, list] : store.css_animations) {
        auto const* controls = controls_of(store, node);
        for (auto const& animation : list) {
            if (animation.ended || store.keyframes.empty() || !store.keyframes.contains(animation.spec.name)) {
                continue;
            }
            bool paused = animation.spec.paused;
            if (auto const* control = control_of(controls, "animation:", animation.spec.name)) {
                if (control->cancelled) {
                    continue;
                }
                paused = control->has_hold;
            }
            // One running animation is enough to list the node, so the rest of its list need not
            // be looked at.
            if (!paused) {
                ids.push_back(node);
                break;
            }
        }
    }
    for (auto const& [node, transitions] : store.transitions) {
        // Overrides are not consulted for transitions here; node_times skips the held and
        // cancelled ones later.
        ids.push_back(node);
    }
    for (auto const& [id, animation] : store.script_animations) {
        if (script_in_effect(animation, now)) {
            ids.push_back(animation.target);
        }
    }
    // A node may come from all three sources, and several scripts may share a target. Sorting
    // brings equal ids together for std::unique and fixes the order in which the frame key is
    // folded.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::uint64_t frame_key_seed(double viewport_width, std::uint64_t layout_generation)
{
    // 0 and -0 compare equal but differ in their sign bit, which would otherwise reach the hash.
    double const width = viewport_width == 0 ? 0.0 : viewport_width;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &width, sizeof bits);
    std::uint64_t hash = animations::fnv1a_offset_basis;
    for (int i = 0; i < 8; ++i) {
        // Bytes are taken from the low end by shifting, so the result does not depend on the
        // machine's byte order. The unsigned product wraps by design of the hash.
        hash = (hash ^ ((bits >> (8 * i)) & 0xFF)) * fnv_prime;
    }
    // The multiplier is odd, so different generations give different products modulo 2^64, and
    // thus different seeds for the same width.
    return hash ^ (layout_generation * 0x9E3779B97F4A7C15ULL);
}

std::uint64_t node_state_key(AnimationStore& store, std::int64_t node)
{
    using animations::digest_number;
    using animations::digest_text;
    std::uint64_t state = animations::fnv1a_offset_basis;
    auto const* controls = controls_of(store, node);
    if (auto const it = store.css_animations.find(node); it != store.css_animations.end()) {
        bool first = true;
        for (auto& animation : it->second) {
            // This assigns the state instead of mixing into it, which loses nothing only while the
            // state is still the basis. Anything digested ahead of the CSS animations would be
            // overwritten.
            if (first) {
                // The first record's own digest starts from the basis, so its cell serves.
                state = animations::css_animation_digest_once(animation);
                first = false;
            } else {
                animations::css_animation_digest(animation, state);
            }
            digest_text(state, animation.ended ? "1" : "0");
            animations::playback_override_digest(controls, state, "animation:", animation.spec.name);
        }
    }
    if (auto const it = store.transitions.find(node); it != store.transitions.end()) {
        for (auto const& [property, transition] : it->second) {
            digest_text(state, property);
            digest_text(state, transition.from);
            digest_text(state, transition.to);
            digest_number(state, transition.start);
            digest_number(state, transition.duration);
            digest_number(state, transition.delay);
            digest_text(state, transition.timing.text);
            animations::playback_override_digest(controls, state, "transition:", property);
        }
    }
    for (auto const& [id, animation] : store.script_animations) {
        if (animation.target != node) {
            continue;
        }
        digest_number(state, static_cast<double>(id));
        // An unset start or hold enters as -1, so whatever its field contains at that time cannot
        // alter the key.
        digest_number(state, animation.has_start ? animation.start : -1);
        digest_number(state, animation.has_hold ? animation.hold : -1);
        digest_number(state, animation.playback_rate);
        digest_number(state, animation.duration);
        digest_number(state, animation.delay);
        digest_number(state, animation.iterations);
        digest_text(state, animation.direction);
        digest_text(state, animation.fill);
        digest_text(state, animation.easing.text);
        digest_text(state, animation.composite);
        for (auto const& keyframe : animation.keyframes) {
            digest_number(state, keyframe.offset);
            digest_text(state, keyframe.easing.text);
            for (auto const& [property, value] : keyframe.values) {
                digest_text(state, property);
                digest_text(state, value);
            }
        }
    }
    // Reading the current values lets the key change when a base value does, even though no
    // animation was touched.
    for (std::string_view property : { "transform", "opacity", "translate", "rotate", "scale", "transform-origin" }) {
        digest_text(state, animations::animated_value(store, node, property).value_or(std::string_view {}));
    }
    return state;
}

AnimationWindows animation_windows(AnimationStore& store, std::vector<std::int64_t> const& candidates, double now,
    bool iteration_listened, std::uint64_t seed, double& next_sample_at)
{
    AnimationWindows result;
    result.frame_key = seed;
    auto const lower = [&](double e) {
        // A NaN time keeps the stored one.
        if (e < next_sample_at) {
            next_sample_at = e;
        }
    };
    for (std::int64_t const node : candidates) {
        auto const times = node_times(store, node, now);
        if (!times) {
            continue;
        }
        double e = std::min(times->end, times->pending_start);
        // Iteration boundaries matter only to a listener; otherwise the next event is the nearest
        // end or start.
        if (iteration_listened) {
            e = std::min(times->boundary, e);
        }
        NodeAnimationSummary summary;
        summary.node = node;
        bool qualifies = false;
        if (times->pending_start < infinity && times->end == infinity && !times->period) {
            // Only waiting for a start: no window yet.
            lower(e);
        } else {
            // The set of running animations changes at the nearest start or end, so the window
            // stops there even if an endless animation runs beside it.
            double const m = std::min(times->pending_start, times->end);
            if (m < infinity) {
                summary.window_start = now;
                summary.window_length = m - now;
            } else if (times->period) {
                double const period = *times->period;
                summary.window_length = period;
                // Steps back to the start of the current cycle. With origin 10.25, period 1 and
                // now 13, floor(2.75) is 2 and the window starts at 12.25.
                summary.window_start = times->origin + period * std::floor((now - times->origin) / period);
                summary.repeats = 1;
            } else {
                // Nothing is running or due, as when the only transition is held. The node then
                // stays out of the frame key.
                continue;
            }
            // An end at or before `now` gives no positive length. Leaving before lower() keeps
            // such a past time out of `next_sample_at`.
            if (!(summary.window_length > 0)) {
                continue;
            }
            lower(e);
            // A finite window needs at least 0.1 s to qualify, while a repeating one may have any
            // positive length. A shorter window has still lowered the sample time and still enters
            // the key.
            qualifies = summary.repeats == 1 || summary.window_length >= 0.1;
        }
        summary.state_key = node_state_key(store, node);
        // The multiplication makes the key depend on the order of nodes. The shift keeps the state
        // key clear of the two low bits, which take the repeat and qualifying flags.
        result.frame_key = (result.frame_key * fnv_prime) ^ static_cast<std::uint64_t>(node) ^ summary.repeats
            ^ (qualifies ? 2u : 0u) ^ (summary.state_key << 2);
        if (qualifies) {
            summary.has_window = 1;
            summary.next_event = e;
            result.summaries.push_back(summary);
        }
    }
    return result;
}

}
