#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/layer_update.h"
#include "renderer/layers.h"
#include "widget-sandbox/json/json_value.h"

namespace renderer {

// A restyle of a compositor property by a "style" command, as the fast path and the
// hot-node tracker read it: its node id (0 when "id" does not read as one).
struct CompositorRestyle {
    std::int64_t node { 0 };
    // The command is eligible for the fast path: not important, a value of 1 to 256 bytes.
    bool eligible { false };
};

// The command's restyle of a compositor property ("name" lower-cased), or none for any
// other command.
std::optional<CompositorRestyle> compositor_restyle(widget_sandbox::json::JsonValue const& command);

// The nodes of a batch that only restyles compositor properties of nodes with static
// layers, each once in first-seen order; none for any other batch.
std::optional<std::vector<std::int64_t>> style_fast_path_nodes(
    std::vector<widget_sandbox::json::JsonValue> const& commands, LayerMap const& layers, bool document_stopped);

// The engine fields the fast path rewrites.
struct FastPathFields {
    LayerMap& layer_map;
    CompositedLayerList& composited_layers;
    std::uint64_t& composited_generation;
    std::uint64_t& update_sequence;
    std::uint8_t& needs_compose;
    std::uint8_t& tracks_only_changed;
};

// Rewrites the static layers' tracks with the nodes' new transforms, when every one still
// fits its layer's raster scale and bounds; false (and nothing changed) otherwise.
bool apply_style_fast_path(
    LayerUpdateInputs const& in, FastPathFields& fields, std::vector<std::int64_t> const& nodes, double now);

// Counts the batch's compositor restyles per node and promotes a node restyled in three
// batches in quick succession to the hot style nodes; a batch restyling more than 256
// nodes demotes them all. `Log` maps node ids to records with `sequence`, `time_s` and
// `streak`.
template<typename Log>
void track_hot_style_nodes(std::vector<widget_sandbox::json::JsonValue> const& commands, double now,
    std::uint64_t& update_sequence, Log& log, std::set<std::int64_t>& hot, std::uint64_t& layer_frame_key)
{
    std::uint64_t const sequence = ++update_sequence;
    std::vector<std::int64_t> ids;
    for (auto const& command : commands) {
        if (auto const restyle = compositor_restyle(command)) {
            ids.push_back(restyle->node);
        }
    }
    bool changed = false;
    if (ids.size() > layer_limit) {
        for (std::int64_t id : ids) {
            changed = hot.erase(id) > 0 || changed;
        }
    } else {
        for (std::int64_t id : ids) {
            auto [it, inserted] = log.try_emplace(id);
            auto& record = it->second;
            if (!inserted && record.sequence == sequence) {
                continue;
            }
            bool const quick = !inserted && (sequence - record.sequence < 5 || now - record.time_s <= 0.12);
            record.streak = quick ? record.streak + 1 : 1;
            record.sequence = sequence;
            record.time_s = now;
            if (record.streak > 2 && hot.size() < layer_limit) {
                changed = hot.insert(id).second || changed;
            }
        }
    }
    if (log.size() > 4096) {
        std::erase_if(log,
            [&](auto const& entry) { return sequence - entry.second.sequence > 7 && now - entry.second.time_s >= 1; });
    }
    if (changed) {
        layer_frame_key = 0;
    }
}

}
