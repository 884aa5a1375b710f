#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "animations/animation_store.h"
#include "brindle/document/document.h"
#include "renderer/layer_eligibility.h"
#include "renderer/layers.h"
#include "widget-sandbox/json/json_value.h"

namespace renderer {

// At most this many heavy boxes at once, and of them this many with a backdrop filter.
constexpr std::int32_t heavy_box_limit = 16;
constexpr std::int32_t backdrop_box_limit = 2;

// One heavy animation running on a box.
struct HeavyAnimationRef {
    std::string identity;
    std::int32_t references { 0 };
    std::uint8_t backdrop { 0 };
};

struct PaintNodeEntry {
    std::vector<HeavyAnimationRef> heavy_animations;
    std::uint32_t seen_generation { 0 };
    // 1 heavy by its computed style, 0 not, 2 not yet found by a walk.
    std::uint8_t static_heavy { 2 };
    std::uint8_t static_backdrop { 0 };
};

struct HeavyAnimationKey {
    std::string identity;
    // Node id × 4.
    std::int64_t paint_key { 0 };
    std::uint8_t backdrop { 0 };

    bool operator==(HeavyAnimationKey const&) const = default;
};

// The heavy boxes of one renderer, counted by differences as entries change.
struct PaintTally {
    std::int32_t trip_count { 0 };
    // 2 no limit reached; 0 the heavy-box limit; 1 the backdrop limit.
    std::uint8_t limit_state { 2 };
    // By paint key: node id × 4 for an element, + 1 for its ::before, + 2 for its ::after.
    std::unordered_map<std::int64_t, PaintNodeEntry> nodes;
    std::int32_t heavy_count { 0 };
    std::int32_t backdrop_count { 0 };
    std::uint32_t walk_generation { 0 };

    // Sets a box's computed-style flags and marks it found by the current walk.
    void set_static_flags(std::int64_t key, bool heavy, bool backdrop);
    // Adds the difference of an entry's contribution around a change.
    void account(PaintNodeEntry const& before_state, PaintNodeEntry const& after_state);
};

// The paint-limit state the engine keeps beside its paint policy flags.
struct PaintLimitState {
    PaintTally tally;
    std::uint64_t heavy_animation_signature { 0 };
    std::vector<HeavyAnimationKey> heavy_animation_keys;
    std::uint8_t limit_cleanup_done { 0 };
};

// What the paint-limit pass reads and writes of the engine and its shadow document.
struct PaintLimitInputs {
    animations::AnimationStore& store;
    PaintLimitState& state;
    std::uint8_t& paint_limits_enabled;
    std::uint8_t& paint_reports_enabled;
    std::uint8_t& paint_dirty;
    std::uint8_t& heavy_animations_stale;
    std::array<std::int32_t, 2>& last_paint_report;
    std::vector<widget_sandbox::json::JsonValue>& pending_messages;
    LayerMap const& layer_map;
    // Null before the first layout.
    brindle::document::Document* document { nullptr };
    // Stopped, withheld by a paint limit or failed.
    std::function<bool()> document_stopped;
    // The seconds of the renderer clock.
    std::function<double()> now_s;
    // Withholds the widget's output: sets the document's paint-limited flag, empties the
    // container's measurement cache once, runs the layer update (which then drops every
    // layer) and asks for a full composition.
    std::function<void(bool first_time)> stop;
};

// Counts heavy boxes and backdrops, reports them when asked to, and stops the widget past
// either limit with a "limit" report.
void check_paint_limits(PaintLimitInputs& in);

// Between walks, brings the flags of the listed nodes' boxes (those a walk has found) in
// line with their styles and static layers, then runs the pass.
void refresh_paint_tracking(PaintLimitInputs& in, LayerDocument const& layout, std::vector<std::int64_t> const& nodes);

// The paint policy of a {"type":"policy"} message: limits stay on unless "policy" is the
// text "compat" (byte for byte: "Compat" keeps them on); reports are on only when
// "paintReports" is true.
struct PaintPolicy {
    bool limits { true };
    bool reports { false };
};
PaintPolicy paint_policy_of(widget_sandbox::json::JsonValue const& message);

// Applies a paint policy and runs the pass; turning the limits on makes it walk again.
void set_paint_policy(PaintLimitInputs& in, PaintPolicy policy);

// Brings the heavy animations of the tally in line with the store at `now`; true when one
// of the last sync no longer runs.
bool sync_heavy_animations(PaintLimitInputs& in, double now);

}
