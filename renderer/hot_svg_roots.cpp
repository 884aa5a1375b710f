/*
 * Finds the outermost svg drawings that a batch of commands touches and counts them from batch to
 * batch until they become hot. The first function climbs from each command's node and remembers
 * the answer per slot, so shared ancestors are walked once per batch. The second takes the
 * resulting set and updates counters, hot set and layer key, all of which the caller owns and
 * keeps between batches.
 */
#include "renderer/hot_svg_roots.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace renderer {

std::set<std::int64_t> touched_svg_roots(
    shadow::ShadowDocument const& shadow, widget_sandbox::json::JsonValue::Array const& commands)
{
    std::set<std::int64_t> roots;
    // Per slot walked in this batch: the outermost svg at or above it (0 for none).
    std::unordered_map<shadow::Slot, shadow::NodeId> answered;
    std::vector<shadow::Slot> path;
    for (auto const& command : commands) {
        auto const* op = command.get("op");
        bool const insertion = op != nullptr && op->is_string() && op->as_string() == "ins";
        auto const slot = shadow.slot_of(shadow::convert_node_id(command.get(insertion ? "parent" : "id")));
        if (!slot) {
            continue;
        }
        // Up to the root or to a slot answered before.
        path.clear();
        shadow::NodeId above = 0;
        for (std::optional<shadow::Slot> at = *slot; at;) {
            if (auto const known = answered.find(*at); known != answered.end()) {
                above = known->second;
                break;
            }
            path.push_back(*at);
            at = shadow::live_node_at(shadow.slots, *at).parent;
        }
        // Back down: the outermost svg is the first met from the top.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            auto const& node = shadow::live_node_at(shadow.slots, *it);
            // An answer from above wins: with svg 10 > g 11 > svg 12, node 12 still gets 10.
            if (above == 0 && node.is_element() && node.name == "svg") {
                above = node.id;
            }
            answered.emplace(*it, above);
        }
        if (above != 0) {
            roots.insert(above);
        }
    }
    return roots;
}

void count_svg_roots(std::set<std::int64_t> const& touched, std::map<std::int64_t, std::uint32_t>& counts,
    std::set<std::int64_t>& hot, std::uint64_t& layer_frame_key)
{
    for (std::int64_t root : touched) {
        auto found = counts.find(root);
        if (found == counts.end()) {
            // A full table turns new roots away but goes on counting those it knows.
            if (counts.size() >= max_counted_svg_roots) {
                continue;
            }
            found = counts.emplace(root, 0).first;
        }
        // Stops at the maximum, since wrapping to 0 would lose the count.
        found->second += found->second < UINT32_MAX ? 1 : 0;
        // Tested on each touch, so a root held back by a full hot set can still enter later.
        if (found->second > 2 && !hot.contains(root) && hot.size() < max_hot_svg_roots) {
            hot.insert(root);
            layer_frame_key = 0;
        }
    }
}

}
