#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "shadow/shadow_document.h"

namespace shadow {

// What layer pruning reads of a layer candidate (layer building fills both).
struct LayerCandidate {
    // Index of the candidate's render item in the draw list, or the list's length.
    uint64_t paint_position { 0 };
    // The nearest ancestor node that is itself a candidate; 0 for none.
    NodeId parent_layer { 0 };
};

constexpr size_t max_churning_svgs = 256;

// The layer bookkeeping that the shadow tree drives for layer building.
struct LayerTracking {
    std::unordered_map<NodeId, int32_t, KeyedIdHash> svg_change_counts;
    std::set<NodeId> churning_svgs;
    // 0 stands for none, so that the next build counts as a change.
    uint64_t layer_signature { 0 };
    std::map<NodeId, LayerCandidate> layer_records;

    explicit LayerTracking(uint64_t hash_key);
};

// After a batch: counts, per outermost svg touched, the batches in a row that touched it;
// three or more make it churning.
void track_svg_churn(LayerTracking& tracking, ShadowDocument const& document, std::vector<JsonValue> const& commands);

// Drops candidates whose paint-order span from their parent layer takes in a candidate
// outside that parent layer's subtree, until nothing changes.
void prune_layer_candidates(ShadowDocument const& document, std::map<NodeId, LayerCandidate>& candidates);

}
