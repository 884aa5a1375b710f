/*
 * Brings the store's animations and transitions in line with newly declared values. For each node,
 * animations are matched by name with their old records so that timelines carry on, and
 * transitions start where a value differs from the snapshot of the last update. The new animation
 * map replaces the old one only after the loop, since old records are read until then. Controls
 * are pruned last, against the new records.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "animations/animation_store.h"
#include "animations/declaration_entries.h"
#include "animations/paint_summary.h"

namespace animations {

namespace {

// The declared properties whose changes start transitions, in the order they are visited.
constexpr std::string_view tracked_properties[] = { "transform", "opacity", "color", "background-color", "background",
    "width", "height", "top", "left", "right", "bottom", "box-shadow", "border-color", "max-height",
    "stroke-dashoffset", "fill", "stroke", "translate", "scale", "rotate", "filter", "letter-spacing", "font-size",
    "margin-top", "margin-left", "flex-grow", "transform-origin", "backdrop-filter" };

// A start value this long falls back to the previous declared value.
constexpr size_t max_start_value_bytes = 16384;
// How far a control's recorded start may lie from its animation's or transition's.
constexpr double control_start_tolerance = 0.002;

// Names are left out because the caller has already matched them. The comparison is exact, so a
// NaN never equals itself and counts as a change.
bool same_spec_timing(AnimationSpec const& a, AnimationSpec const& b)
{
    return a.duration == b.duration && a.delay == b.delay && a.iteration_count == b.iteration_count
        && a.paused == b.paused && a.timing_function == b.timing_function && a.direction == b.direction
        && a.fill_mode == b.fill_mode;
}

// Each spec takes one of three ways: an unchanged one copies its old record, a changed one gets a
// new record on the old timeline, and a new name starts at `now`. The map's keys are views into
// the old records, which must therefore stay in place until the function returns.
std::vector<CssAnimation> update_node_animations(AnimationStore& store, int64_t node, std::vector<AnimationSpec> specs,
    std::vector<CssAnimation> const* old, double now)
{
    // The first old record of each name.
    std::unordered_map<std::string_view, CssAnimation const*> first_by_name;
    if (old) {
        for (auto const& record : *old) {
            first_by_name.try_emplace(record.spec.name, &record);
        }
    }
    std::vector<CssAnimation> records;
    records.reserve(specs.size());
    for (auto& spec : specs) {
        auto const found = first_by_name.find(spec.name);
        if (found != first_by_name.end() && same_spec_timing(found->second->spec, spec)) {
            // The copy carries everything along, including the ended mark and a stored digest,
            // which is still valid as nothing in it changed.
            records.push_back(*found->second);
            continue;
        }
        // Starting from a fresh record leaves out the stored digest, which would describe the old
        // declaration.
        CssAnimation record;
        if (found != first_by_name.end()) {
            // A changed declaration keeps the animation's timeline.
            auto const& was = *found->second;
            record.start = was.start;
            record.paused_total = was.paused_total;
            record.iteration = was.iteration;
            if (spec.paused) {
                // An animation that was already paused keeps its first pause time; taking `now`
                // would make it jump ahead.
                record.paused_at = was.paused_at.value_or(now);
            } else if (was.paused_at) {
                // Paused at 3 and resumed at 5, it gains 2 of paused time, so its elapsed time
                // continues from where it stood at 3.
                record.paused_total += now - *was.paused_at;
            }
        } else {
            record.start = now;
            if (spec.paused) {
                record.paused_at = now;
            }
            // The start event is sent only for a new name that has keyframes. A changed
            // declaration continues its animation and sends none.
            if (!store.keyframes.empty() && store.keyframes.contains(spec.name)) {
                store.pending_events.push_back({ spec.name, node, 0, AnimationEventKind::Start });
            }
        }
        // The spec is moved last, since its name and pause flag are read above.
        record.spec = std::move(spec);
        records.push_back(std::move(record));
    }
    return records;
}

// Finds where a new transition begins: at the old declared value, or, if one is already running,
// at the value it shows now, so that a change midway does not jump.
std::string transition_start_value(
    AnimationCaches& caches, CssTransition const* running, std::string const& old, double now)
{
    if (!running) {
        return old;
    }
    double const elapsed = now - running->start - running->delay;
    // During the delay the value still stands at its start. The negated test also catches a NaN.
    if (!(elapsed > 0)) {
        return running->from;
    }
    // With start 10, delay 0.5 and duration 1, the elapsed time at 11 is 0.5 and so is the
    // progress. Past the end it stays at 1.
    double const progress = std::min(elapsed / running->duration, 1.0);
    auto value = interpolate_value(
        caches.interpolation, running->from, running->to, evaluate_timing_function(running->timing, progress));
    return value.size() > max_start_value_bytes ? old : value;
}

// Compares the declared values with the node's snapshot, property by property. The snapshot holds
// declared values, never interpolated ones, so a running transition does not look like a new
// change at the next update.
void update_node_transitions(AnimationStore& store, AnimationCaches& caches, int64_t node,
    PropertyValues const& declared, std::vector<TransitionEntry> const& entries, double now)
{
    auto const known_it = store.base_values.find(node);
    bool const known = known_it != store.base_values.end();
    PropertyValues snapshot = known ? known_it->second : PropertyValues {};
    // This creates the node's map if there is none; it is removed again at the end if it stays
    // empty, since the running test counts any node it finds.
    auto& running = store.transitions[node];
    for (auto const property : tracked_properties) {
        auto const cur_it = declared.find(property);
        if (cur_it == declared.end()) {
            running.erase(std::string(property));
            snapshot.erase(std::string(property));
            continue;
        }
        std::string const& cur = cur_it->second;
        std::string old;
        if (auto const old_it = snapshot.find(property); old_it != snapshot.end()) {
            // The old value comes from the snapshot or, for a node seen before, from the
            // property's default. On a node's first update neither exists, so its values are
            // recorded without a transition.
            old = old_it->second;
        } else if (auto const initial = default_animated_value(property); known && initial) {
            old = std::string(*initial);
        } else {
            snapshot.insert_or_assign(std::string(property), cur);
            continue;
        }
        if (cur != old) {
            TransitionEntry const* entry = nullptr;
            // The loop runs to the end on purpose: the last matching entry wins, so "all" after
            // "opacity" overrides it.
            for (auto const& candidate : entries) {
                if (candidate.property == property || candidate.property == "all") {
                    entry = &candidate;
                }
            }
            auto const running_it = running.find(property);
            // The value changed and no transition covers it, so a running one would lead to an
            // outdated target and is removed.
            if (!entry) {
                if (running_it != running.end()) {
                    running.erase(running_it);
                }
            } else {
                // This must be read before the running record is replaced below.
                auto from = transition_start_value(
                    caches, running_it == running.end() ? nullptr : &running_it->second, old, now);
                // Start and end are classified like keyframes at offsets 0 and 1, which gives
                // transitions the same classes as keyframes animations.
                PaintSummary summary;
                summary.has_offset = true;
                summary.offset = 0;
                classify_keyframe_property(summary, property, from);
                summary.offset = 1;
                classify_keyframe_property(summary, property, cur);
                uint8_t paint_class = 2;
                // A box shadow needs repaints only if it is blurred; for other properties the
                // effect flag decides.
                if (property == "box-shadow") {
                    paint_class = summary.blurred_box_shadow ? 1 : 2;
                } else if (summary.effect) {
                    paint_class = 1;
                }
                CssTransition transition { std::move(from), cur, entry->property, entry->timing, entry->duration,
                    entry->delay, now, paint_class, summary.backdrop };
                running.insert_or_assign(std::string(property), std::move(transition));
            }
        }
        // Recorded even without a transition, so that the next update compares with this value.
        snapshot.insert_or_assign(std::string(property), cur);
    }
    store.base_values.insert_or_assign(node, std::move(snapshot));
    if (running.empty()) {
        store.transitions.erase(node);
    }
}

// Drops controls whose animation or transition is gone or has been restarted. The recorded origin
// tells them apart: with origin 5, a start of 5.001 keeps the control and a start of 7 drops it.
void prune_controls(AnimationStore& store)
{
    for (auto node_it = store.playback_overrides.begin(); node_it != store.playback_overrides.end();) {
        auto const node = node_it->first;
        auto& controls = node_it->second;
        for (auto it = controls.begin(); it != controls.end();) {
            std::string_view const key = it->first;
            auto const& control = it->second;
            bool keep = false;
            if (key.size() >= 10 && key.starts_with("animation:")) {
                auto const name = key.substr(10);
                if (auto const records = store.css_animations.find(node); records != store.css_animations.end()) {
                    keep = std::any_of(records->second.begin(), records->second.end(), [&](CssAnimation const& record) {
                        return record.spec.name == name
                            && std::fabs(record.start - control.origin) < control_start_tolerance;
                    });
                }
            } else {
                // "transition:" has 11 characters; a key no longer than that gives an empty
                // property.
                auto const property = key.size() > 11 ? key.substr(11) : std::string_view {};
                CssTransition const* transition = nullptr;
                if (auto const by_node = store.transitions.find(node); by_node != store.transitions.end()) {
                    if (auto const found = by_node->second.find(property); found != by_node->second.end()) {
                        transition = &found->second;
                    }
                }
                // Once its transition is gone, a control stays only if it was cancelled.
                keep = transition ? std::fabs(transition->start - control.origin) < control_start_tolerance
                                  : control.cancelled;
            }
            // Erasing returns the next position, so the loop never steps from a removed entry.
            it = keep ? std::next(it) : controls.erase(it);
        }
        // Nodes without controls are removed too, which keeps the empty-map shortcut in control_of
        // useful.
        node_it = controls.empty() ? store.playback_overrides.erase(node_it) : std::next(node_it);
    }
}

}

void AnimationStore::update_from_declarations(NodeDeclarations const& declarations, double now)
{
    // The lock is held for the whole update because `caches` refers to what it guards.
    auto locked = parse_cache->lock();
    auto& caches = locked.caches();
    std::map<int64_t, std::vector<CssAnimation>> animations;
    for (auto const& [node, declared] : declarations) {
        auto specs = parse_animation_entries(declared, caches.timing, parse_time);
        auto const old = css_animations.find(node);
        auto records = update_node_animations(
            *this, node, std::move(specs), old == css_animations.end() ? nullptr : &old->second, now);
        // A node without animations gets no entry, so its old records vanish with the old map.
        if (!records.empty()) {
            animations.emplace(node, std::move(records));
        }
        auto const entries = parse_transition_entries(declared, caches.timing, parse_time);
        update_node_transitions(*this, caches, node, declared, entries, now);
    }
    // Nodes no longer handed over lose their snapshots and transitions.
    for (auto it = base_values.begin(); it != base_values.end();) {
        if (declarations.contains(it->first)) {
            ++it;
            continue;
        }
        transitions.erase(it->first);
        it = base_values.erase(it);
    }
    css_animations = std::move(animations);
    // This has to follow the assignment above: against the old map, controls of removed animations
    // would survive.
    prune_controls(*this);
}

}
