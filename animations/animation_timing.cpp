/*
 * Turns a point in time into the progress of an animation, in seconds for CSS animations and in
 * milliseconds for script-driven ones. The CSS path keeps state in the `CssAnimation` it is given,
 * whose `iteration` and `ended` decide which events are queued, so successive frames must pass the
 * same record. The script path changes nothing it is given and ends in the easing, while the CSS
 * path returns its progress uneased.
 */
#include "animations/animation_timing.h"

#include <algorithm>
#include <cmath>

namespace animations {

namespace {

// The shortest duration an iteration takes, so that a zero duration still ends.
constexpr double min_duration = 0.0001;
constexpr double max_iteration_index = 1e9;

// A cast from a double outside the range of int32_t is undefined, so the value is clamped first;
// NaN would pass through the clamp and gets 0.
int32_t to_int32(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    value = std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
        static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(value);
}

bool fills_backwards(std::string_view fill) { return fill == "both" || fill == "backwards"; }
bool fills_forwards(std::string_view fill) { return fill == "both" || fill == "forwards"; }

}

bool direction_reversed(std::string_view direction, int32_t index)
{
    if (direction == "reverse") {
        return true;
    }
    if (direction == "alternate") {
        return index % 2 == 1;
    }
    if (direction == "alternate-reverse") {
        return index % 2 == 0;
    }
    return false;
}

CssProgress css_animation_progress(PlaybackOverrides const& controls, int64_t node, CssAnimation& animation, double now,
    std::vector<AnimationEvent>* events)
{
    auto const& spec = animation.spec;
    double const h = animation.paused_at.value_or(now);
    double t = h - (animation.start + animation.paused_total) - spec.delay;
    if (auto const by_node = controls.find(node); by_node != controls.end()) {
        if (auto const it = by_node->second.find("animation:" + spec.name); it != by_node->second.end()) {
            auto const& control = it->second;
            if (control.cancelled) {
                return {};
            }
            if (control.has_hold) {
                // A held time includes the delay and ignores the clock: hold 5 with delay 1 gives
                // 4.
                t = control.hold - spec.delay;
            } else {
                // This reads `now`, not `h`, so a pause recorded on the animation has no effect
                // here. Start 100, rate 2 and delay 1 at 103 give (103 - 100) * 2 - 1 = 5.
                t = (now - (control.has_start ? control.start : 0)) * control.playback_rate - spec.delay;
            }
        }
    }
    if (std::isnan(t)) {
        return {}; // No timeline position (an infinite delay against an infinite time).
    }
    if (t < 0) {
        if (!fills_backwards(spec.fill_mode)) {
            return {};
        }
        bool const reversed = spec.direction.starts_with("reverse") || spec.direction == "alternate-reverse";
        return { true, reversed ? 1.0 : 0.0 };
    }
    double const d = std::max(spec.duration, min_duration);
    double const n = spec.iteration_count;
    double const active = n * d;
    if (t >= active) {
        int32_t last = 0;
        if (n > max_iteration_index) {
            last = 999999999;
        } else if (n < 0) {
            last = -1;
        } else {
            // A count of 2.5 ends in iteration 2 (ceil 3, less 1). A count of 0 gives -1, which
            // the next step raises to 0.
            last = to_int32(std::ceil(n)) - 1;
        }
        bool const reversed = direction_reversed(spec.direction, std::max(last, 0));
        // The flag is set even when `events` is null, so a probe on the live record would use up
        // its one end event.
        if (!animation.ended) {
            animation.ended = true;
            if (events) {
                events->push_back({ spec.name, node, active, AnimationEventKind::End });
            }
        }
        if (!fills_forwards(spec.fill_mode)) {
            return {};
        }
        // A whole count leaves 0, which stands for a finished iteration and becomes 1; 2.25 leaves
        // 0.25, or 0.75 when reversed.
        double p = std::fmod(n, 1.0);
        if (p == 0) {
            p = 1;
        }
        return { true, reversed ? 1 - p : p };
    }
    int32_t const i = to_int32(std::trunc(std::min(t / d, max_iteration_index)));
    bool const reversed = direction_reversed(spec.direction, i);
    // A jump from iteration 1 to 5 queues one event, and a frame that lands past the end queues at
    // most the end event.
    if (i != animation.iteration) {
        animation.iteration = i;
        if (events) {
            events->push_back({ spec.name, node, t, AnimationEventKind::Iteration });
        }
    }
    // The remainder keeps the progress within 0..1 however many iterations have passed.
    double const p = std::fmod(t, d) / d;
    return { true, reversed ? 1 - p : p };
}

ScriptTiming script_animation_progress(ScriptAnimation const& animation, bool resolved, double t, bool forwards)
{
    ScriptTiming timing;
    // No local time, no timing.
    if (!resolved || !std::isfinite(t)) {
        return timing;
    }
    // The active duration and the phase boundaries.
    double const iterations = animation.iterations;
    double const duration = animation.duration;
    // Zero times infinity is NaN, so a factor of 0 is settled before the multiplication.
    double const active = (duration == 0 || iterations == 0) ? 0 : duration * iterations;
    // A negative end delay can cut the active time short: 1000 ms with no delay and an end delay
    // of -2000 puts the end, and both boundaries, at 0.
    double const end = std::max(animation.delay + active + animation.end_delay, 0.0);
    double const before_boundary = std::max(std::min(animation.delay, end), 0.0);
    double const after_boundary = std::max(std::min(animation.delay + active, end), 0.0);
    // Fill.
    bool const fill_backwards = fills_backwards(animation.fill);
    bool const fill_forwards = fills_forwards(animation.fill);
    // Phase.
    bool const before = t < before_boundary || (!forwards && t == before_boundary);
    bool const after = !before && (t > after_boundary || (forwards && t == after_boundary));
    // Active time.
    double active_time = 0;
    if (before) {
        if (!fill_backwards) {
            timing.state = ScriptTimingState::NoEffect;
            timing.before_phase = true;
            return timing;
        }
        active_time = std::max(t - animation.delay, 0.0);
    } else if (after) {
        if (!fill_forwards) {
            timing.state = ScriptTimingState::NoEffect;
            timing.after_phase = true;
            return timing;
        }
        active_time = std::max(std::min(t - animation.delay, active), 0.0);
    } else {
        active_time = t - animation.delay;
    }
    // Overall progress.
    double overall = duration == 0 ? (before ? 0 : iterations) : active_time / duration;
    overall += animation.iteration_start;
    // Simple iteration progress.
    double const base = std::isinf(overall) ? animation.iteration_start : overall;
    double simple = base - std::floor(base);
    // The end of the last iteration counts as 1, not as 0 of the next: 2000 ms of two 1000 ms
    // iterations gives overall 2, then progress 1 in iteration 1.
    if (!before && simple == 0 && active_time == active && iterations != 0) {
        simple = 1;
    }
    // Current iteration.
    double iteration = 0;
    if (after && std::isinf(iterations)) {
        iteration = std::numeric_limits<double>::infinity();
    } else {
        iteration = std::floor(overall) - (simple == 1 ? 1 : 0);
    }
    // Direction.
    bool backwards = false;
    if (animation.direction == "reverse") {
        backwards = true;
    } else if (animation.direction == "alternate") {
        // Without the finite check, fmod of infinity is NaN, which differs from 0 and would read
        // as backwards.
        backwards = std::isfinite(iteration) && std::fmod(iteration, 2.0) != 0;
    } else if (animation.direction == "alternate-reverse") {
        backwards = std::isfinite(iteration) && std::fmod(iteration + 1, 2.0) != 0;
    }
    double const directed = backwards ? 1 - simple : simple;
    // The before flag of the step easing.
    bool const before_flag = (before && !backwards) || (after && backwards);
    // The eased progress.
    timing.state = ScriptTimingState::Applies;
    timing.active_time = active_time;
    timing.progress = evaluate_easing_extrapolated(animation.easing, directed, before_flag);
    timing.iteration = iteration;
    timing.before_phase = before;
    timing.after_phase = after;
    return timing;
}

double evaluate_easing_extrapolated(TimingFunction const& f, double x, bool before)
{
    switch (f.kind) {
    case TimingFunctionKind::CubicBezier:
        if (x < 0) {
            double slope = 0;
            if (f.x1 > 0) {
                // The slope runs towards the first control point: (0.5, 2) gives 4, so -0.1
                // becomes -0.4. If that point lies on the start, the second one is used; a
                // vertical tangent leaves slope 0.
                slope = f.y1 / f.x1;
            } else if (f.y1 == 0 && f.x2 > 0) {
                slope = f.y2 / f.x2;
            }
            return x * slope;
        }
        if (x > 1) {
            double slope = 0;
            if (f.x2 < 1) {
                // Mirrored about (1, 1): a second point (0.5, 3) gives -4, so 1.5 becomes 1 + 0.5
                // * -4 = -1.
                slope = (f.y2 - 1) / (f.x2 - 1);
            } else if (f.x1 < 1 && f.y2 == 1) {
                slope = (f.y1 - 1) / (f.x1 - 1);
            }
            return 1 + (x - 1) * slope;
        }
        return evaluate_timing_function(f, x);
    case TimingFunctionKind::Steps:
        return evaluate_steps(f.steps, f.position, x, before);
    case TimingFunctionKind::Linear:
    case TimingFunctionKind::LinearPoints:
        break;
    }
    return evaluate_timing_function(f, x);
}

void set_animated_property(std::vector<AnimatedProperty>& properties, std::string_view name, std::string value)
{
    auto const same = [&](AnimatedProperty const& property) { return property.name == name; };
    auto const found = std::find_if(properties.begin(), properties.end(), same);
    if (found != properties.end()) {
        // OPTIMIZATION: the first entry of the name moves to the end with its new value
        // instead of being erased and built again; later ones (none when every entry came
        // through here) are dropped.
        auto const at = found - properties.begin();
        // Setting a to 4 in a1 b2 a3 rotates to b2 a3 a1, writes a4 at the back and removes a3
        // before it.
        std::rotate(found, found + 1, properties.end());
        properties.back().value = std::move(value);
        auto const last = properties.end() - 1;
        properties.erase(std::remove_if(properties.begin() + at, last, same), last);
        return;
    }
    if (properties.capacity() == 0) {
        // A node's animations mostly set a few properties each.
        properties.reserve(4);
    }
    properties.push_back({ std::string(name), std::move(value) });
}

}
