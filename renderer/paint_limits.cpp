/*
 * Keeps running counts of the boxes that are heavy to paint and of those with a backdrop, and
 * posts a message and stops the document when a count passes its limit. The tally has one entry
 * per paint key, fed from two sides: a document walk sets the static flags, and the animation
 * census adds and removes animation references. Counts are never recomputed from scratch but moved
 * by differences, so a change to an entry needs a copy taken before it and a call to account()
 * after it. check_paint_limits drives the whole cycle, and both policy changes and partial
 * refreshes end in it.
 */
#include "renderer/paint_limits.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "animations/census.h"
#include "base/check.h"
#include "brindle/string_id/builtin_names.h"
#include "document/document_support.h"

namespace renderer {

namespace {

namespace element = brindle::element;
using widget_sandbox::json::JsonValue;

// What one entry adds to the heavy and backdrop counts, 0 or 1 each however many causes it has.
// While static_heavy is 2 it adds nothing, even with animations; set_static_flags replaces the 2,
// and from then on they count. For example, static_heavy 0 with two animations, one of them
// painting a backdrop, gives { 1, 1 }.
std::pair<int, int> contribution(PaintNodeEntry const& entry)
{
    if (entry.static_heavy == 2) {
        return { 0, 0 };
    }
    bool const heavy = entry.static_heavy == 1 || !entry.heavy_animations.empty();
    bool backdrop = entry.static_backdrop == 1;
    for (auto const& animation : entry.heavy_animations) {
        backdrop = backdrop || animation.backdrop == 1;
    }
    return { heavy ? 1 : 0, backdrop ? 1 : 0 };
}

void add_checked(std::int32_t& count, int difference)
{
    std::int32_t result = 0;
    // The sum goes to a separate variable, so an overflow fails the check before the count is
    // touched.
    BASE_CHECK(!__builtin_add_overflow(count, difference, &result));
    count = result;
}

// Only a positive blur counts; a shadow with offsets alone does not make a box heavy.
bool blurred_shadow(element::ComputedStyle const& style)
{
    for (auto const& shadow : style.box_shadow) {
        auto const& blur = shadow.blur;
        if (blur.predefined) {
            continue;
        }
        if (blur.unit == brindle::css_length::unit_calc) {
            if (!blur.calc) {
                continue;
            }
            float const value = brindle::css_length::CssLength::to_px(*blur.calc, 0, nullptr);
            if (std::isfinite(value) && value > 0) {
                return true;
            }
        } else if (blur.value > 0) {
            // Only the sign matters here, so the value needs no conversion from its unit.
            return true;
        }
    }
    return false;
}

// The facts about one box that decide its flags. The key is node * 4 for the element itself, plus
// 1 for its before box and plus 2 for its after box, so key / 4 gives the node back: node 7 has
// 28, 29 and 30.
struct Candidate {
    std::int64_t key { 0 };
    bool pseudo { false };
    float opacity { 1 };
    bool backdrop { false };
    bool filter { false };
    bool shadow { false };
    bool exempt { false };
};

Candidate candidate_of(
    brindle::document::Document const& document, element::ElementId id, std::int64_t key, bool pseudo)
{
    auto const& record = document.element(id);
    auto const& style = *record.computed_style;
    Candidate c { key, pseudo, style.opacity, !style.backdrop_filter.empty(), !style.filter.empty(),
        blurred_shadow(style), false };
    // A disabled or active button is excused from the opacity test in is_heavy, but not from
    // filters, backdrops or shadows.
    if (!pseudo && record.kind <= element::kind_after && record.tag == brindle::string_id::builtin_id("button")) {
        bool const active = std::find(record.element_fields().pseudo_classes.begin(),
                                record.element_fields().pseudo_classes.end(), brindle::string_id::builtin_id("active"))
            != record.element_fields().pseudo_classes.end();
        c.exempt = record.element_fields().attributes.contains("disabled") || active;
    }
    return c;
}

// The candidates of every box of the document in document order.
std::vector<Candidate> walk(brindle::document::Document const& document)
{
    std::vector<Candidate> found;
    if (!document.root) {
        return found;
    }
    std::vector<std::pair<element::ElementId, std::int64_t>> stack { { *document.root, 0 } };
    while (!stack.empty()) {
        auto const [id, parent_node] = stack.back();
        stack.pop_back();
        auto const& record = document.element(id);
        // These kinds are passed over before the computed style is dereferenced below.
        if (record.kind == element::kind_text || record.kind == element::kind_space
            || record.kind == element::kind_comment) {
            continue;
        }
        bool const html = record.kind <= element::kind_after;
        auto const& style = *record.computed_style;
        if (html && (record.kind == element::kind_before || record.kind == element::kind_after)) {
            // A before or after box is keyed by its direct parent, so it is left out when that
            // parent has no node id.
            if (parent_node != 0 && style.display != element::display_none) {
                found.push_back(
                    candidate_of(document, id, parent_node * 4 + (record.kind == element::kind_before ? 1 : 2), true));
            }
            continue;
        }
        if (style.display == element::display_none) {
            continue;
        }
        // Stays 0 for an element without an id and is handed to its children as such, so a pseudo
        // box is never credited to a more distant ancestor. An id that converts to 0 is treated
        // like a missing one.
        std::int64_t node = 0;
        if (html) {
            if (auto const it = record.element_fields().attributes.find("data-kwid");
                it != record.element_fields().attributes.end()) {
                std::string_view value = it->second;
                value = value.substr(0, value.find('\0'));
                node = document::cxx_atoi(value);
            }
            if (node != 0) {
                found.push_back(candidate_of(document, id, node * 4, false));
            }
        }
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            stack.emplace_back(*child, node);
        }
    }
    return found;
}

// A pseudo box is judged by its own style alone. For an element, filter, backdrop or blurred
// shadow settles the matter first, and opacity is looked at only if it is not exempt: a disabled
// button at opacity 0.5 is not heavy, but with a filter it is.
bool is_heavy(Candidate const& c, LayerMap const& layers)
{
    if (c.pseudo) {
        return c.filter || c.backdrop || c.shadow || c.opacity < 1;
    }
    bool const static_heavy = c.filter || c.backdrop || c.shadow;
    if (static_heavy || c.exempt) {
        return static_heavy;
    }
    // A static layer shows the opacity its track holds.
    float opacity = c.opacity;
    auto const layer = layers.find(c.key / 4);
    // The track replaces the style's opacity only when it has exactly one entry. A style opacity
    // of 1 with a held 0.5 is heavy; 0.5 with a held 1 is not.
    if (layer != layers.end() && layer->second.is_static == 1 && layer->second.track.size() == 1) {
        opacity = layer->second.track[0].opacity;
    }
    return opacity < 1;
}

// Names an animation so that it can be matched between two censuses: kind 'w' with id 12 gives
// "w:12". The kind prefix keeps it apart from an animation of another kind whose name is "12".
std::string identity_of(animations::CensusEntry const& entry)
{
    std::string identity(1, entry.kind);
    identity += ':';
    identity += entry.kind == 'w' ? std::to_string(entry.id) : entry.name;
    return identity;
}

}

// Moves the counts by the difference between two states of one entry; equal contributions leave
// them alone. It does not store the state, which is the caller's part.
void PaintTally::account(PaintNodeEntry const& before_state, PaintNodeEntry const& after_state)
{
    auto const before = contribution(before_state);
    auto const after = contribution(after_state);
    add_checked(heavy_count, after.first - before.first);
    add_checked(backdrop_count, after.second - before.second);
}

void PaintTally::set_static_flags(std::int64_t key, bool heavy, bool backdrop)
{
    auto [it, inserted] = nodes.try_emplace(key);
    auto& entry = it->second;
    entry.seen_generation = walk_generation;
    // A copy, because `entry` refers into the map and is overwritten next; a reference would make
    // the difference zero.
    PaintNodeEntry const before = entry;
    entry.static_heavy = heavy ? 1 : 0;
    entry.static_backdrop = backdrop ? 1 : 0;
    account(before, entry);
}

// Brings the animation references in the tally in line with the census by comparing the new keys
// with those of the last run. Returns true only when an earlier key has vanished, which makes
// check_paint_limits walk the document; new keys alone return false.
bool sync_heavy_animations(PaintLimitInputs& in, double now)
{
    auto& state = in.state;
    auto& tally = state.tally;
    std::uint64_t const signature = animations::animation_census(in.store, now, nullptr);
    // The first census call yields just a signature, so an unchanged state ends here without
    // building records. The stale flag forces the full pass even on an equal signature, which is
    // needed after a sweep has erased entries with references.
    if (!in.heavy_animations_stale && signature == state.heavy_animation_signature) {
        return false;
    }
    in.heavy_animations_stale = 0;
    state.heavy_animation_signature = signature;
    std::vector<animations::CensusEntry> records;
    animations::animation_census(in.store, now, &records);
    std::vector<HeavyAnimationKey> keys;
    keys.reserve(records.size());
    for (auto const& record : records) {
        keys.push_back({ identity_of(record), record.node * 4, static_cast<std::uint8_t>(record.paints_backdrop) });
    }
    auto const same = [](HeavyAnimationKey const& a, HeavyAnimationKey const& b) {
        return a.paint_key == b.paint_key && a.identity == b.identity;
    };
    bool changed = false;
    for (auto const& old : state.heavy_animation_keys) {
        if (std::any_of(keys.begin(), keys.end(), [&](auto const& k) { return same(k, old); })) {
            continue;
        }
        changed = true;
        auto const it = tally.nodes.find(old.paint_key);
        // A sweep may already have removed the entry along with its share of the counts, so
        // nothing is left to subtract.
        if (it == tally.nodes.end()) {
            continue;
        }
        auto& entry = it->second;
        auto const ref = std::find_if(entry.heavy_animations.begin(), entry.heavy_animations.end(),
            [&](HeavyAnimationRef const& r) { return r.identity == old.identity; });
        if (ref == entry.heavy_animations.end()) {
            continue;
        }
        PaintNodeEntry const before = entry;
        if (--ref->references <= 0) {
            entry.heavy_animations.erase(ref);
        }
        tally.account(before, entry);
        // An entry with no walked flags and no animations left adds nothing to the counts and can
        // go.
        if (entry.static_heavy == 2 && entry.heavy_animations.empty()) {
            tally.nodes.erase(it);
        }
    }
    for (auto const& key : keys) {
        auto [it, inserted] = tally.nodes.try_emplace(key.paint_key);
        auto& entry = it->second;
        if (inserted) {
            entry.seen_generation = tally.walk_generation;
        }
        // One identity is held once per entry, so keys that survived from the last run are not
        // added again.
        if (std::any_of(entry.heavy_animations.begin(), entry.heavy_animations.end(),
                [&](HeavyAnimationRef const& r) { return r.identity == key.identity; })) {
            continue;
        }
        PaintNodeEntry const before = entry;
        entry.heavy_animations.push_back({ key.identity, 1, key.backdrop });
        tally.account(before, entry);
    }
    state.heavy_animation_keys = std::move(keys);
    return changed;
}

void check_paint_limits(PaintLimitInputs& in)
{
    // The dirty and stale flags are left as they are, so the pending work is still due if checks
    // resume.
    if (!in.paint_limits_enabled || (in.document_stopped && in.document_stopped())) {
        return;
    }
    auto& tally = in.state.tally;
    double const now = in.now_s();
    if (sync_heavy_animations(in, now)) {
        in.paint_dirty = 1;
    }
    if (in.paint_dirty) {
        in.paint_dirty = 0;
        // Raised before the walk so that each entry the walk meets gets the new number. Going from
        // 4 to 5, entries still at 4 afterwards belong to boxes that are gone or hidden, and the
        // loop below removes them.
        ++tally.walk_generation;
        if (in.document) {
            for (auto const& c : walk(*in.document)) {
                tally.set_static_flags(c.key, is_heavy(c, in.layer_map), c.backdrop);
            }
        }
        for (auto it = tally.nodes.begin(); it != tally.nodes.end();) {
            if (it->second.seen_generation == tally.walk_generation) {
                ++it;
                continue;
            }
            // The share must leave the counts before the entry is erased, or it would stay in them
            // for good.
            tally.account(it->second, PaintNodeEntry {});
            if (!it->second.heavy_animations.empty()) {
                in.heavy_animations_stale = 1;
            }
            it = tally.nodes.erase(it);
        }
        // Runs again with the stale flag possibly set, to put back references of animations still
        // in the census whose entries were just swept.
        sync_heavy_animations(in, now);
    }
    if (in.paint_reports_enabled
        && (tally.heavy_count != in.last_paint_report[0] || tally.backdrop_count != in.last_paint_report[1])) {
        in.last_paint_report = { tally.heavy_count, tally.backdrop_count };
        JsonValue report = JsonValue::object();
        report.set_str("type", "paint");
        report.set_i32("heavy", tally.heavy_count);
        report.set_i32("backdrop", tally.backdrop_count);
        in.pending_messages.push_back(std::move(report));
    }
    // State 2 means no limit has been passed; 0 stands for the heavy limit and 1 for the backdrop
    // limit. A count equal to its limit is allowed, and heavy wins if both are exceeded. In state
    // 0 or 1 the test is skipped, and the message repeats the count kept from the moment of the
    // trip.
    if (tally.limit_state == 2) {
        if (tally.heavy_count > heavy_box_limit) {
            tally.trip_count = tally.heavy_count;
            tally.limit_state = 0;
        } else if (tally.backdrop_count > backdrop_box_limit) {
            tally.trip_count = tally.backdrop_count;
            tally.limit_state = 1;
        } else {
            return;
        }
    }
    JsonValue limit = JsonValue::object();
    limit.set_str("type", "limit");
    limit.set_str("code", tally.limit_state == 0 ? "paint-limit" : "backdrop-limit");
    limit.set_i32("count", tally.trip_count);
    in.pending_messages.push_back(std::move(limit));
    // Read before the flag is set, so stop() gets true on the first pass and false while the flag
    // stays set.
    bool const first_time = in.state.limit_cleanup_done == 0;
    in.state.limit_cleanup_done = 1;
    if (in.stop) {
        in.stop(first_time);
    }
}

// A missing field or one of the wrong type keeps the policy's default, as does any policy string
// other than "compat".
PaintPolicy paint_policy_of(JsonValue const& message)
{
    PaintPolicy policy;
    if (auto const* value = message.get("policy"); value && value->is_string() && value->as_string() == "compat") {
        policy.limits = false;
    }
    if (auto const* value = message.get("paintReports"); value && value->is_bool()) {
        policy.reports = value->as_bool();
    }
    return policy;
}

void set_paint_policy(PaintLimitInputs& in, PaintPolicy policy)
{
    in.paint_reports_enabled = policy.reports ? 1 : 0;
    // No count equals -1, so the next check with reports on sends one even if both counts are 0.
    in.last_paint_report = { -1, -1 };
    // Checks return early while limits are off, so the tally may be out of date; switching them on
    // asks for a full walk and a full census. The old setting must be tested before it is
    // overwritten below.
    if (policy.limits && !in.paint_limits_enabled) {
        in.paint_dirty = 1;
        in.heavy_animations_stale = 1;
    }
    in.paint_limits_enabled = policy.limits ? 1 : 0;
    check_paint_limits(in);
}

// Re-evaluates the static flags of the given nodes without walking the document. Nodes with no
// entry, or whose entry still has static_heavy 2, are left to the next walk, and before and after
// boxes are not refreshed. The limit check follows in either case.
void refresh_paint_tracking(PaintLimitInputs& in, LayerDocument const& layout, std::vector<std::int64_t> const& nodes)
{
    if (in.paint_limits_enabled && !(in.document_stopped && in.document_stopped()) && in.document) {
        for (std::int64_t node : nodes) {
            auto const element = layout.element(node);
            auto const entry = in.state.tally.nodes.find(node * 4);
            if (!element || entry == in.state.tally.nodes.end() || entry->second.static_heavy == 2) {
                continue;
            }
            auto const c = candidate_of(*in.document, *element, node * 4, false);
            in.state.tally.set_static_flags(c.key, is_heavy(c, in.layer_map), c.backdrop);
        }
    }
    check_paint_limits(in);
}

}
