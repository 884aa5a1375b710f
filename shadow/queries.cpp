/*
 * Answers questions about the tree by walking slots: which ids lie above a node, and which ids and
 * style sheets lie below one. Two further functions use the same links to maintain layer state,
 * one counting drawings that change in batch after batch, the other dropping layer candidates that
 * paint order rules out. The walks follow parent links or keep their own stack, so a deep tree
 * costs no recursion.
 */
#include "shadow/layer_tracking.h"

namespace shadow {

// Tells whether ancestor lies strictly above node; an unknown node gives false. Id 0 is refused
// first because nodes without an id carry it, so a search for 0 would match an unnamed ancestor.
bool ShadowDocument::live_node(NodeId ancestor, NodeId node) const
{
    if (ancestor == 0) {
        return false;
    }
    auto slot = slot_of(node);
    if (!slot) {
        return false;
    }
    // Strictly above the node; chains are at most 1024 long.
    for (auto at = live_node_at(slots, *slot).parent; at; at = live_node_at(slots, *at).parent) {
        if (live_node_at(slots, *at).id == ancestor) {
            return true;
        }
    }
    return false;
}

// Begins with the node itself and goes up to the root, skipping nodes without an id. An unknown id
// gives an empty list.
std::vector<NodeId> ShadowDocument::ancestor_ids(NodeId node) const
{
    std::vector<NodeId> ids;
    auto slot = slot_of(node);
    for (auto at = slot; at; at = live_node_at(slots, *at).parent) {
        if (NodeId const id = live_node_at(slots, *at).id; id != 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

void ShadowDocument::collect_subtree_ids(Slot slot, bool deep, std::vector<NodeId>& ids) const
{
    std::vector<Slot> stack { slot };
    while (!stack.empty()) {
        Slot const at = stack.back();
        stack.pop_back();
        auto const& node = live_node_at(slots, at);
        // At most 100000 ids in the list; the walk goes on.
        if (node.id != 0 && ids.size() < limits::subtree_ids) {
            ids.push_back(node.id);
        }
        // Preorder.
        if (deep) {
            // Pushed last to first, so that the first child is popped next and the ids come out in
            // document order.
            for (size_t i = node.children.size(); i > 0; --i) {
                stack.push_back(node.children[i - 1]);
            }
        }
    }
}

void ShadowDocument::collect_style_sheets(Slot slot, std::vector<Slot>& sheet_slots, std::string& sheet_text) const
{
    std::vector<Slot> stack { slot };
    while (!stack.empty()) {
        Slot const at = stack.back();
        stack.pop_back();
        auto const& node = live_node_at(slots, at);
        if (!node.is_element()) {
            continue;
        }
        // A sheet closes with byte 1; its children are not visited.
        if (node.name == "style") {
            // The name alone decides, so a style element inside an svg counts too. Even an empty
            // sheet gets its closing byte, which keeps the text in step with sheet_slots.
            sheet_slots.push_back(at);
            sheet_text.append(node.text);
            sheet_text.push_back('\x01');
            continue;
        }
        for (size_t i = node.children.size(); i > 0; --i) {
            stack.push_back(node.children[i - 1]);
        }
    }
}

LayerTracking::LayerTracking(uint64_t hash_key)
    : svg_change_counts(16, KeyedIdHash { hash_key })
{
}

void track_svg_churn(LayerTracking& tracking, ShadowDocument const& document, std::vector<JsonValue> const& commands)
{
    // The outermost drawings that the batch touched, each once.
    std::set<NodeId> touched;
    for (auto const& command : commands) {
        auto const* op = command.get("op");
        bool const is_ins = op != nullptr && op->is_string() && op->as_string() == "ins";
        // An insertion changes the drawing that receives the node, so it is looked up by its
        // parent.
        NodeId const id = convert_node_id(command.get(is_ins ? "parent" : "id"));
        auto slot = document.slot_of(id);
        if (!slot) {
            continue;
        }
        NodeId outermost = 0;
        bool found = false;
        // The walk starts at the node itself and does not stop at the first svg. Each one higher
        // up overwrites the last, so a nested svg counts for the outer one.
        for (std::optional<Slot> at = *slot; at; at = live_node_at(document.slots, *at).parent) {
            auto const& node = live_node_at(document.slots, *at);
            if (node.is_element() && node.name == "svg") {
                outermost = node.id;
                found = true;
            }
        }
        if (found && outermost != 0) {
            touched.insert(outermost);
        }
    }
    // New counts.
    std::unordered_map<NodeId, int32_t, KeyedIdHash> counts(16, tracking.svg_change_counts.hash_function());
    bool grew = false;
    for (NodeId id : touched) {
        auto old = tracking.svg_change_counts.find(id);
        int32_t const count = old == tracking.svg_change_counts.end() ? 1 : old->second + 1;
        counts[id] = count;
        // The third batch in a row lets a drawing in. An id that is already in the set, or that
        // finds it full, leaves grew as it was.
        if (count >= 3 && tracking.churning_svgs.size() < max_churning_svgs) {
            grew |= tracking.churning_svgs.insert(id).second;
        }
    }
    // An untouched drawing starts again.
    tracking.svg_change_counts = std::move(counts);
    if (grew) {
        tracking.layer_signature = 0;
    }
}

// A candidate stays if it has no parent layer, or if its parent is a candidate and every candidate
// painted between the two lies inside that parent. With the parent at 2 and the candidate at 9, an
// outsider at 5 removes it. The walk repeats because a removal can orphan a child with a lower id
// that was already passed.
void prune_layer_candidates(ShadowDocument const& document, std::map<NodeId, LayerCandidate>& candidates)
{
    bool removed_any = true;
    while (removed_any) {
        removed_any = false;
        std::vector<NodeId> ids;
        ids.reserve(candidates.size());
        for (auto const& [id, record] : candidates) {
            ids.push_back(id);
        }
        for (NodeId c : ids) {
            auto self = candidates.find(c);
            if (self == candidates.end()) {
                continue;
            }
            NodeId const p = self->second.parent_layer;
            if (p == 0) {
                continue;
            }
            auto parent = candidates.find(p);
            if (parent == candidates.end()) {
                candidates.erase(self);
                removed_any = true;
                continue;
            }
            uint64_t const low = parent->second.paint_position;
            uint64_t const high = self->second.paint_position;
            bool keep = true;
            for (auto const& [m, record] : candidates) {
                if (m == p || m == c || record.paint_position <= low || record.paint_position >= high) {
                    continue;
                }
                if (!document.live_node(p, m)) {
                    keep = false;
                    break;
                }
            }
            if (!keep) {
                candidates.erase(self);
                removed_any = true;
            }
        }
    }
}

}
