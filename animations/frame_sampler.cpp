#include "animations/frame_sampler.h"

#include <string_view>

#include "animations/animation_timing.h"

namespace animations {

using widget_sandbox::json::JsonValue;

namespace {

bool compositor_transform(std::string_view property)
{
    return property == "scale" || property == "rotate" || property == "opacity" || property == "translate"
        || property == "transform";
}

bool compositor_background(std::string_view property)
{
    return property == "background-position-x" || property == "background-position";
}

LeftOut left_out_for(CompositorModes const& modes, int64_t node)
{
    auto const it = modes.find(node);
    if (it == modes.end()) {
        return nullptr;
    }
    if (it->second == 0) {
        return compositor_transform;
    }
    if (it->second == 1) {
        return compositor_background;
    }
    return nullptr;
}

std::string_view event_type(AnimationEventKind kind)
{
    switch (kind) {
    case AnimationEventKind::Start:
        return "animationstart";
    case AnimationEventKind::Iteration:
        return "animationiteration";
    case AnimationEventKind::End:
        return "animationend";
    case AnimationEventKind::TransitionEnd:
        return "transitionend";
    }
    return "animationstart";
}

}

AnimationPatch sample_animation_frame(AnimationStore& store, double now, CompositorModes const& modes)
{
    auto locked = store.parse_cache->lock();
    auto& caches = locked.caches();
    AnimationPatch patch;
    // CSS animations, advancing their own iteration state. Nodes go in ascending order, so
    // the base values are walked beside them and the patch grows at its end.
    auto base = store.base_values.begin();
    for (auto& [node, animations] : store.css_animations) {
        auto const left_out = left_out_for(modes, node);
        while (base != store.base_values.end() && base->first < node) {
            ++base;
        }
        PropertyValues const* base_values
            = base != store.base_values.end() && base->first == node ? &base->second : nullptr;
        auto& list = patch.emplace_hint(patch.end(), node, std::vector<AnimatedProperty> {})->second;
        for (auto& animation : animations) {
            detail::append_css_animation_values(
                store, caches, node, base_values, animation, now, &store.pending_events, left_out, list);
        }
    }
    // Transitions, retiring the finished and the cancelled.
    for (auto node_it = store.transitions.begin(); node_it != store.transitions.end();) {
        auto const node = node_it->first;
        auto const left_out = left_out_for(modes, node);
        auto& transitions = node_it->second;
        for (auto it = transitions.begin(); it != transitions.end();) {
            auto const& [property, transition] = *it;
            auto const* control = detail::find_control(store, node, "transition:" + property);
            bool finished = false;
            auto value = detail::transition_value(caches, transition, control, now, finished);
            if (finished) {
                store.pending_events.push_back(
                    { property, node, transition.duration, AnimationEventKind::TransitionEnd });
                it = transitions.erase(it);
                continue;
            }
            if (control && control->cancelled) {
                it = transitions.erase(it);
                continue;
            }
            if (value && !(left_out && left_out(property))) {
                set_animated_property(patch[node], property, std::move(*value));
            }
            ++it;
        }
        node_it = transitions.empty() ? store.transitions.erase(node_it) : std::next(node_it);
    }
    // Script-driven animations, node by node in ascending order.
    std::set<int64_t> targets;
    for (auto const& [id, animation] : store.script_animations) {
        targets.insert(animation.target);
    }
    for (auto const node : targets) {
        detail::sample_script_animations(store, caches, node, now, patch, left_out_for(modes, node));
    }
    std::erase_if(patch, [](auto const& entry) { return entry.second.empty(); });
    return patch;
}

void dispatch_animation_events(AnimationStore& store, std::set<std::string, std::less<>> const& listened,
    std::vector<JsonValue>& outgoing, bool discard)
{
    auto const events = std::move(store.pending_events);
    store.pending_events.clear();
    if (discard) {
        return;
    }
    for (auto const& event : events) {
        auto const type = event_type(event.kind);
        if (event.kind == AnimationEventKind::Iteration && !listened.contains("animationiteration")) {
            continue;
        }
        JsonValue ev = JsonValue::object({});
        ev.set_str("type", type);
        ev.set_f64("targetId", static_cast<double>(event.node));
        ev.set_str(event.kind == AnimationEventKind::TransitionEnd ? "propertyName" : "animationName", event.name);
        ev.set_f64("elapsedTime", event.elapsed);
        JsonValue message = JsonValue::object({});
        message.set_str("type", "event");
        message.set("ev", std::move(ev));
        message.set_bool("trusted", true);
        outgoing.push_back(std::move(message));
    }
}

}
