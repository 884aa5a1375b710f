#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "shadow/shadow_document.h"

namespace shadow::testing {

inline uint64_t count_braces(std::string_view text)
{
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), '{'));
}

// Stops the run unless the store is whole: every live slot named by its id, parent and
// child links that agree, no cycle, no chain past the depth limit, the limits kept and
// the budgets equal to a recount.
inline void check_store(ShadowDocument const& document)
{
    auto const& slots = document.slots;
    BASE_CHECK(slots.size() >= 3 && slots[0] && slots[1] && slots[2]);
    size_t live = 0;
    uint64_t text_bytes = 0;
    uint64_t text_runs = 0;
    uint64_t rules = 0;
    for (Slot slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot]) {
            continue;
        }
        ++live;
        auto const& node = *slots[slot];
        if (slot > 2) {
            auto found = document.node_ids.find(node.id);
            BASE_CHECK(found != document.node_ids.end() && found->second == slot);
        }
        for (Slot child : node.children) {
            BASE_CHECK(live_node_at(slots, child).parent == slot);
            BASE_CHECK(std::count(node.children.begin(), node.children.end(), child) == 1);
        }
        if (node.parent) {
            auto const& siblings = live_node_at(slots, *node.parent).children;
            BASE_CHECK(std::count(siblings.begin(), siblings.end(), slot) == 1);
        }
        // No cycle, and no chain deeper than the depth limit.
        size_t depth = 1;
        for (auto at = node.parent; at; at = live_node_at(slots, *at).parent) {
            BASE_CHECK(++depth <= limits::tree_depth);
        }
        if (node.kind == NodeKind::Text || (node.is_element() && node.name == "textarea")) {
            text_bytes += node.text.size();
            text_runs += count_text_runs(node.text);
        }
        if (node.is_element() && node.name == "style") {
            rules += count_braces(node.text);
        }
        BASE_CHECK(node.attributes.size() <= limits::attributes || slot <= 2);
        BASE_CHECK(node.declarations.size() <= limits::declarations);
    }
    BASE_CHECK(live == document.node_ids.size() + 3);
    BASE_CHECK(live + document.free_slots.size() == slots.size());
    for (auto const& [id, slot] : document.adopted_ids) {
        BASE_CHECK(slot <= 2 && live_node_at(slots, slot).id == id);
    }
    BASE_CHECK(document.node_ids.size() <= limits::created_nodes);
    BASE_CHECK(document.canvases.size() <= limits::canvases);
    BASE_CHECK(text_bytes == document.text_bytes);
    BASE_CHECK(text_runs == document.text_runs);
    BASE_CHECK(rules == document.stylesheet_rules);
}

}
