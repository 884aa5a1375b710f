/*
 * Works out a node's animated property values at a given time. sample_node_animations layers the
 * sources in order: CSS animations, transitions, then script animations, which can build on what
 * the earlier ones left in the results. It takes the store's lock once for the whole query, and
 * the detail functions work on the caches handed to them. A CSS animation goes from its rule's
 * property index to a short keyframe list per property, then to one interpolation between two
 * neighbours. animated_property_names gathers names only and ignores time.
 */
#include "animations/node_sampling.h"

#include <algorithm>

#include "animations/animation_timing.h"
#include "animations/declaration_entries.h"

namespace animations {

namespace {

// The shortest keyframe interval a CSS animation divides by.
constexpr double min_keyframe_interval = 0.000001;

// Borrows its value and easing from the rule or the base value, so an entry is good only within
// one call. A null easing means the animation's own.
struct CssKeyframe {
    std::string_view value;
    TimingFunction const* easing;
    double offset;
};

void push_unique(std::vector<std::string>& names, std::string_view name)
{
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.emplace_back(name);
    }
}

std::optional<std::string> css_property_value(AnimationCaches& caches, KeyframeList const& rule,
    std::vector<PropertyKeyframe> const& declared, std::optional<std::string_view> base, TimingFunction const& easing,
    double p)
{
    // A buffer kept by the thread: sampling a frame allocates no keyframe lists.
    thread_local std::vector<CssKeyframe> keyframes;
    keyframes.clear();
    // After one huge rule the buffer's memory is offered back instead of staying with the thread.
    if (keyframes.capacity() > 4096) {
        keyframes.shrink_to_fit();
    }
    for (auto const& at : declared) {
        auto const& keyframe = rule.keyframes[at.keyframe];
        keyframes.push_back({ rule.value_at(at), keyframe.timing ? &*keyframe.timing : nullptr, keyframe.offset });
    }
    if (base) {
        // The implicit keyframes take the animation's easing.
        if (keyframes.front().offset > 0.0) {
            keyframes.insert(keyframes.begin(), { *base, nullptr, 0.0 });
        }
        if (keyframes.back().offset < 1.0) {
            keyframes.push_back({ *base, nullptr, 1.0 });
        }
    }
    // At or before the first keyframe its value holds, with no extrapolation. The negated test
    // also sends a NaN p here.
    if (!(p > keyframes.front().offset)) {
        return std::string(keyframes.front().value);
    }
    if (!(p < keyframes.back().offset)) {
        return std::string(keyframes.back().value);
    }
    for (size_t k = 0; k + 1 < keyframes.size(); ++k) {
        auto const& a = keyframes[k];
        auto const& b = keyframes[k + 1];
        // With keyframes at 0, 0.5, 0.5 and 1, p = 0.5 meets the pair that ends on the first 0.5,
        // so the later one is not used at that point.
        if (a.offset <= p && p <= b.offset) {
            double const local = (p - a.offset) / std::max(b.offset - a.offset, min_keyframe_interval);
            // An interval is eased by the keyframe it starts from. Between 0.2 and 0.6, p = 0.3
            // gives local 0.1 / 0.4 = 0.25.
            double const eased = evaluate_timing_function(a.easing ? *a.easing : easing, local);
            return interpolate_value(caches.interpolation, a.value, b.value, eased);
        }
    }
    return std::nullopt;
}

}

namespace detail {

// Null when the node or the key has no override. The pointer leads into the store, so it lasts
// only as long as that entry.
PlaybackOverride const* find_control(AnimationStore const& store, int64_t node, std::string const& key)
{
    auto const by_node = store.playback_overrides.find(node);
    if (by_node == store.playback_overrides.end()) {
        return nullptr;
    }
    auto const it = by_node->second.find(key);
    return it == by_node->second.end() ? nullptr : &it->second;
}

void append_css_animation_values(AnimationStore& store, AnimationCaches& caches, int64_t node,
    PropertyValues const* base_values, CssAnimation& animation, double now, std::vector<AnimationEvent>* events,
    LeftOut left_out, std::vector<AnimatedProperty>& out)
{
    auto const rule_it = store.keyframes.find(animation.spec.name);
    // Leaves before the progress call, so an animation without keyframes neither advances its
    // state nor queues events.
    if (rule_it == store.keyframes.end() || rule_it->second.keyframes.empty()) {
        return;
    }
    auto const& rule = rule_it->second;
    // Comes ahead of the left_out test, so the iteration state is handled even if every property
    // is left out.
    auto const progress = css_animation_progress(store.playback_overrides, node, animation, now, events);
    if (!progress.applies) {
        return;
    }
    static TimingFunction const ease = TransitionEntry::ease_timing_function();
    auto const* parsed = parse_timing_function_cached(caches.timing, animation.spec.timing_function);
    auto const& easing = parsed ? *parsed : ease;
    for (auto const& name : rule.property_order) {
        if (left_out && left_out(name)) {
            continue;
        }
        // No end check: the parser adds a name to property_order just when it adds it to
        // by_property.
        auto const& declared = rule.by_property.find(name)->second;
        std::optional<std::string_view> base;
        if (base_values) {
            if (auto const it = base_values->find(name); it != base_values->end()) {
                base = it->second;
            }
        }
        // If there is no default either, base stays empty and the first and last declared
        // keyframes hold at the edges.
        if (!base) {
            base = default_animated_value(name);
        }
        if (auto value = css_property_value(caches, rule, declared, base, easing, progress.progress)) {
            set_animated_property(out, name, std::move(*value));
        }
    }
}

std::vector<AnimatedProperty> css_animation_values(AnimationStore& store, AnimationCaches& caches, int64_t node,
    CssAnimation& animation, double now, std::vector<AnimationEvent>* events, LeftOut left_out)
{
    PropertyValues const* base_values = nullptr;
    if (auto const it = store.base_values.find(node); it != store.base_values.end()) {
        base_values = &it->second;
    }
    std::vector<AnimatedProperty> kept;
    append_css_animation_values(store, caches, node, base_values, animation, now, events, left_out, kept);
    return kept;
}

std::optional<std::string> transition_value(AnimationCaches& caches, CssTransition const& transition,
    PlaybackOverride const* control, double now, bool& finished)
{
    finished = false;
    double elapsed = now - transition.start;
    if (control) {
        // finished stays false here, which tells a cancelled transition from one that ran out.
        if (control->cancelled) {
            return std::nullopt;
        }
        // A hold freezes the time. Otherwise the override's clock replaces the transition's: now
        // 10, start 8 and rate 0.5 give 1 s.
        elapsed = control->has_hold ? control->hold
                                    : (now - (control->has_start ? control->start : 0)) * control->playback_rate;
    }
    double const d = elapsed - transition.delay;
    // Tested before d <= 0 so that a zero duration ends at d = 0; the division below then has 0 <
    // d < duration.
    if (d >= transition.duration) {
        finished = true;
        return std::nullopt;
    }
    if (d <= 0) {
        return transition.from;
    }
    return interpolate_value(caches.interpolation, transition.from, transition.to,
        evaluate_timing_function(transition.timing, d / transition.duration));
}

void sample_script_animations(AnimationStore& store, AnimationCaches& caches, int64_t node, double now,
    AnimationResults& results, LeftOut left_out)
{
    for (auto const& [id, animation] : store.script_animations) {
        if (animation.target != node) {
            continue;
        }
        bool resolved = true;
        double local = 0;
        if (animation.has_hold) {
            local = animation.hold;
        } else if (animation.has_start) {
            // Script times are in milliseconds while now is in seconds: now 2, start 500 and rate
            // 2 give (2000 - 500) * 2 = 3000.
            local = (now * 1000 - animation.start) * animation.playback_rate;
        } else {
            resolved = false;
        }
        auto const timing = script_animation_progress(animation, resolved, local, animation.playback_rate >= 0);
        if (timing.state != ScriptTimingState::Applies) {
            continue;
        }
        // Gathered apart and entered after the loop, so each property's underlying value comes
        // from earlier sources and not from this animation.
        std::vector<AnimatedProperty> kept;
        UnderlyingValue const underlying
            = [&](std::string_view property) { return underlying_from_results(results, node, store, property); };
        for (auto const& name : animation.properties) {
            if (left_out && left_out(name)) {
                continue;
            }
            if (auto value = sample_keyframe_effect(
                    caches.interpolation, animation, name, timing.progress, timing.iteration, underlying)) {
                kept.push_back({ name, std::move(*value) });
            }
        }
        // results[node] would create an entry, so it is not touched when there is nothing to
        // enter.
        if (kept.empty()) {
            continue;
        }
        auto& list = results[node];
        for (auto& pair : kept) {
            set_animated_property(list, pair.name, std::move(pair.value));
        }
    }
}

}

std::vector<AnimatedProperty> sample_node_animations(AnimationStore& store, int64_t node, double now)
{
    // caches refers into locked, so locked must live to the end of the function.
    auto locked = store.parse_cache->lock();
    auto& caches = locked.caches();
    AnimationResults results;
    std::vector<AnimatedProperty> values;
    if (auto const animations = store.css_animations.find(node); animations != store.css_animations.end()) {
        for (auto const& animation : animations->second) {
            // A copy of the iteration state, so that a query queues nothing and changes nothing.
            CssAnimation state = animation;
            for (auto& pair : detail::css_animation_values(store, caches, node, state, now, nullptr, nullptr)) {
                set_animated_property(values, pair.name, std::move(pair.value));
            }
        }
    }
    if (auto const transitions = store.transitions.find(node); transitions != store.transitions.end()) {
        for (auto const& [property, transition] : transitions->second) {
            // The flag goes no further than this loop: a query leaves a finished transition in the
            // store.
            bool finished = false;
            auto const* control = detail::find_control(store, node, "transition:" + property);
            if (auto value = detail::transition_value(caches, transition, control, now, finished)) {
                set_animated_property(values, property, std::move(*value));
            }
        }
    }
    // Entered before the script animations run, as they read their underlying values from results.
    if (!values.empty()) {
        results[node] = std::move(values);
    }
    detail::sample_script_animations(store, caches, node, now, results, nullptr);
    auto const it = results.find(node);
    if (it == results.end()) {
        return {};
    }
    return std::move(it->second);
}

// Finished or cancelled animations that are still in the store count too, so a name here need not
// have a value from sample_node_animations.
std::vector<std::string> animated_property_names(AnimationStore const& store, int64_t node)
{
    std::vector<std::string> names;
    if (auto const animations = store.css_animations.find(node); animations != store.css_animations.end()) {
        for (auto const& animation : animations->second) {
            auto const rule = store.keyframes.find(animation.spec.name);
            if (rule == store.keyframes.end()) {
                continue;
            }
            for (auto const& keyframe : rule->second.keyframes) {
                for (auto const& declaration : *keyframe.declarations) {
                    push_unique(names, declaration.name);
                }
            }
        }
    }
    if (auto const transitions = store.transitions.find(node); transitions != store.transitions.end()) {
        for (auto const& [property, transition] : transitions->second) {
            push_unique(names, property);
        }
    }
    for (auto const& [id, animation] : store.script_animations) {
        if (animation.target == node) {
            for (auto const& name : animation.properties) {
                push_unique(names, name);
            }
        }
    }
    return names;
}

}
