/*
 * Finds the elements whose declared property texts a caller asks for, and remembers recent answers
 * so that a repeated question costs no tree walk. The cached overload first compares the question
 * and the document's style stamp with the stored entries; on a miss it interns the names, walks
 * the tree from the root and stores the new answer at the front. The engine overload runs the same
 * query with the engine's own cache, document and name table.
 */
#include "renderer/node_queries.h"

#include <algorithm>

#include "brindle/document/document.h"
#include "brindle/string_id/string_id_table.h"
#include "document/document_support.h"
#include "renderer/document_engine.h"

namespace renderer {

namespace {

constexpr std::size_t cache_entries = 4;

}

NodePropertyAnswer query_node_properties(NodeQueryCache& cache, brindle::document::Document const* document,
    brindle::string_id::StringIdTable& names, std::vector<std::string> const& requested,
    std::vector<std::string> const& triggers, std::vector<std::uint64_t> const& nodes)
{
    if (document == nullptr || !document->root) {
        return {};
    }
    // Every build advances the change counter and every patch or restyle the patch
    // generation, so an equal pair means the same computed styles.
    std::pair<std::uint32_t, std::uint32_t> const stamp { document->render.change_counter,
        document->patching.patch_generation };
    for (std::size_t i = 0; i < cache.entries.size(); ++i) {
        auto const& entry = cache.entries[i];
        if (entry.style_stamp == stamp && entry.requested == requested && entry.triggers == triggers
            && entry.nodes == nodes) {
            // Moves entry i to the front and keeps the order of the rest: with i = 2, A B C D
            // becomes C A B D. The last entry is thus the least recently used. `entry` now refers
            // to a slot holding another entry, so the answer is read from front().
            std::rotate(cache.entries.begin(), cache.entries.begin() + std::ptrdiff_t(i),
                cache.entries.begin() + std::ptrdiff_t(i) + 1);
            return cache.entries.front().answer;
        }
    }
    NodePropertyAnswer answer;
    // Incrementing first makes 1 the lowest number of a computed answer, which leaves 0 for a
    // missing document.
    answer.sequence = ++cache.computed;
    auto const is_listed
        = [&](std::uint64_t node) { return std::find(nodes.begin(), nodes.end(), node) != nodes.end(); };
    std::vector<std::uint32_t> requested_ids;
    for (auto const& name : requested) {
        requested_ids.push_back(names.intern(name));
    }
    std::vector<std::uint32_t> trigger_ids;
    for (auto const& name : triggers) {
        trigger_ids.push_back(names.intern(name));
    }
    auto const& elements = document->elements;
    // Children are pushed in reverse, so the first child is popped first and the walk keeps
    // document order; "the later one wins" rests on that.
    std::vector<brindle::element::ElementId> stack { *document->root };
    while (!stack.empty()) {
        auto const id = stack.back();
        stack.pop_back();
        auto const& record = elements[id];
        // Skipping before the children are pushed drops the whole subtree. An element without a
        // computed style is still visited.
        if (record.computed_style.get() != nullptr && record.computed_style->display == 0) {
            continue;
        }
        auto const kwid = record.element_fields().attributes.find("data-kwid");
        if (brindle::element::is_html_kind(record.kind) && kwid != record.element_fields().attributes.end()) {
            std::string_view value = kwid->second;
            value = value.substr(0, value.find('\0'));
            auto const node = static_cast<std::uint64_t>(document::cxx_atoi(value));
            bool selected = is_listed(node);
            for (std::size_t i = 0; !selected && i < trigger_ids.size(); ++i) {
                selected = !document->raw_property_text(names, id, trigger_ids[i]).empty();
            }
            std::map<std::string, std::string> properties;
            if (selected) {
                for (std::size_t i = 0; i < requested_ids.size(); ++i) {
                    auto text = document->raw_property_text(names, id, requested_ids[i]);
                    if (!text.empty()) {
                        properties.emplace(requested[i], std::move(text));
                    }
                }
            }
            // An element that fails this test writes nothing, so it cannot displace an earlier one
            // with the same id. One that passes replaces the earlier map whole; the two are not
            // merged.
            if (!properties.empty() || is_listed(node)) {
                answer.nodes.insert_or_assign(node, std::move(properties));
            }
        }
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            stack.push_back(*child);
        }
    }
    cache.entries.insert(cache.entries.begin(), { requested, triggers, nodes, stamp, answer });
    if (cache.entries.size() > cache_entries) {
        cache.entries.pop_back();
    }
    return answer;
}

NodePropertyAnswer query_node_properties(DocumentEngine& engine, std::vector<std::string> const& requested,
    std::vector<std::string> const& triggers, std::vector<std::uint64_t> const& nodes)
{
    return query_node_properties(
        engine.query_cache, engine.layout_document(), *engine.engine_context().names, requested, triggers, nodes);
}

}
