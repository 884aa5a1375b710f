/*
 * Turns the transitions and CSS animations stored for a list of nodes into one JSON object. For
 * each node it looks up a script override, drops cancelled entries, settles a current time and
 * fills the members both kinds share before adding those that differ. Times stay in seconds
 * throughout the calculations and are scaled to milliseconds only as members are written.
 */
#include "renderer/animation_listing.h"

#include <cmath>
#include <string>

namespace renderer {

using widget_sandbox::json::JsonValue;

namespace {

// Overrides are keyed by node, then by a kind prefix plus the name, so a transition and an
// animation of the same name stay apart. The pointer aims into the store, so it must not outlive
// that map entry; null means no override.
animations::PlaybackOverride const* control_of(
    animations::AnimationStore const& store, std::int64_t node, std::string const& key)
{
    auto const by_node = store.playback_overrides.find(node);
    if (by_node == store.playback_overrides.end()) {
        return nullptr;
    }
    auto const it = by_node->second.find(key);
    return it == by_node->second.end() ? nullptr : &it->second;
}

// The current time (seconds) a control gives, or none without one.
std::optional<double> controlled_time(animations::PlaybackOverride const* control, double now_s)
{
    if (!control) {
        return std::nullopt;
    }
    // A hold wins over start and rate: the time stands still whatever `now_s` is.
    if (control->has_hold) {
        return control->hold;
    }
    // With start 10, rate 2 and now 10.25 this gives 0.5 s. Without a start, time counts from the
    // clock's zero.
    return (now_s - (control->has_start ? control->start : 0)) * control->playback_rate;
}

// `own_paused` matters only without a control; with one, paused means that it has a hold, even if
// the style says otherwise.
void common_members(JsonValue& entry, std::string_view kind, std::int64_t node, std::string_view name,
    std::int32_t index, double origin_s, double current_s, animations::PlaybackOverride const* control, bool own_paused)
{
    entry.set_str("kind", kind);
    entry.set_f64("id", static_cast<double>(node));
    entry.set_str("name", name);
    entry.set_i32("index", index);
    // This is the stored start even when the control carries its own, so origin plus currentTime
    // need not equal now.
    entry.set_f64("origin", origin_s * 1000);
    entry.set_f64("currentTime", current_s * 1000);
    entry.set_f64("playbackRate", control ? control->playback_rate : 1);
    entry.set_bool("paused", control ? control->has_hold : own_paused);
}

}

JsonValue list_animations(animations::AnimationStore const& store, std::vector<std::int64_t> const& nodes, double now_s)
{
    JsonValue list = JsonValue::array();
    for (std::int64_t node : nodes) {
        if (auto const transitions = store.transitions.find(node); transitions != store.transitions.end()) {
            for (auto const& [property, transition] : transitions->second) {
                auto const* control = control_of(store, node, "transition:" + property);
                if (control && control->cancelled) {
                    continue;
                }
                JsonValue entry = JsonValue::object();
                double const current = controlled_time(control, now_s).value_or(now_s - transition.start);
                common_members(entry, "transition", node, property, 0, transition.start, current, control, false);
                entry.set_f64("duration", transition.duration * 1000);
                entry.set_f64("delay", transition.delay * 1000);
                entry.set_i32("iterations", 1);
                entry.set_str("direction", "normal");
                entry.set_str("fill", "backwards");
                entry.set_str("easing", transition.timing.text);
                list.push(std::move(entry));
            }
        }
        auto const animations = store.css_animations.find(node);
        if (animations == store.css_animations.end()) {
            continue;
        }
        for (std::size_t i = 0; i < animations->second.size(); ++i) {
            auto const& animation = animations->second[i];
            auto const* control = control_of(store, node, "animation:" + animation.spec.name);
            if (control && control->cancelled) {
                continue;
            }
            // With no keyframes at all, names are not checked. A skipped animation still uses up
            // its `i`, so when the second of three lacks its rule, the third is listed with index
            // 2.
            if (!store.keyframes.empty() && !store.keyframes.contains(animation.spec.name)) {
                continue;
            }
            // While paused, `paused_at` stands in for now and freezes the result; `paused_total`
            // acts like a later start. Start 10, total 1 and now 13 give 2 s. The delay is not
            // subtracted here.
            double const current
                = controlled_time(control, now_s)
                      .value_or(animation.paused_at.value_or(now_s) - (animation.start + animation.paused_total));
            JsonValue entry = JsonValue::object();
            common_members(entry, "animation", node, animation.spec.name, static_cast<std::int32_t>(i), animation.start,
                current, control, animation.spec.paused);
            entry.set_f64("duration", animation.spec.duration * 1000);
            entry.set_f64("delay", animation.spec.delay * 1000);
            entry.set_str("direction", animation.spec.direction);
            entry.set_str("fill", animation.spec.fill_mode);
            entry.set_str("easing", animation.spec.timing_function);
            if (std::isfinite(animation.spec.iteration_count)) {
                entry.set_f64("iterations", animation.spec.iteration_count);
            } else {
                // JSON has no number for infinity, so an endless animation reports null.
                entry.set("iterations", JsonValue());
            }
            list.push(std::move(entry));
        }
    }
    JsonValue result = JsonValue::object();
    result.set("list", std::move(list));
    return result;
}

}
