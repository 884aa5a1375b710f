#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "animations/animation_store.h"
#include "animations/frame_sampler.h"

namespace animations {

// What one synchronisation needs of the renderer and its shadow document.
class AnimationDocument {
public:
    virtual ~AnimationDocument() = default;

    // Frozen, failed or stopped by a paint limit: no synchronisation at all.
    virtual bool is_suspended() const = 0;
    // The frozen flag that event dispatch takes as its discard flag.
    virtual bool is_frozen() const = 0;
    virtual bool is_dark() const = 0;
    // The texts of the style elements, in document order.
    virtual std::vector<std::string> style_texts() const = 0;
    // A style text with its media queries rewritten for the colour scheme.
    virtual std::string rewrite_media_queries(std::string_view text, bool dark) const = 0;
    // Whether either of the document's node-id maps still holds `node`.
    virtual bool has_node(int64_t node) const = 0;

    struct Declarations {
        NodeDeclarations nodes;
        uint64_t stamp { 0 };
    };
    // The declared values of the listed properties on the nodes that declare a trigger or
    // are listed; a repeated query gives its kept result and stamp.
    virtual Declarations collect_node_declarations(std::vector<std::string_view> const& properties,
        std::vector<std::string_view> const& triggers, std::vector<int64_t> const& nodes)
        = 0;
    // Rebuilds the layers for `seconds` and answers each layered node's compositor mode.
    virtual CompositorModes update_layers(double seconds) = 0;
    virtual std::set<std::string, std::less<>> const& listened_events() const = 0;
    virtual std::vector<widget_sandbox::json::JsonValue>& outgoing_messages() = 0;
    virtual void apply_patch(AnimationPatch patch) = 0;
    virtual void check_paint_limits() = 0;
};

// The renderer's fields beside its store that only synchronisation uses.
struct AnimationSyncState {
    std::string style_signature;
    bool syncing { false };
    // Milliseconds; the steady clock since the first use when absent.
    std::function<double()> time_source;
    uint64_t declarations_stamp { 0 };
};

// Brings `store` in line with the document and runs one animation step at the current
// time: keyframes rules when the style elements or the colour scheme changed, the
// declared animations and transitions, then layers, sampling, events, the patch and the
// paint limits. A nested call returns at once.
void sync_node_animations(AnimationStore& store, AnimationSyncState& state, AnimationDocument& document);

// The declared properties every synchronisation asks for, and the ones that make a node
// take part.
std::vector<std::string_view> const& synced_properties();
std::vector<std::string_view> const& trigger_properties();

}
