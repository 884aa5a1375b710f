#include "brindle/patch/detached_records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/check.h"

namespace brindle::patch {

using document::Document;
using element::ElementId;
using element::ElementRecord;

std::size_t recycle_detached_records(Document& document, std::span<ElementId const> held)
{
    auto& elements = document.elements;
    constexpr std::uint8_t unreached = 0;
    constexpr std::uint8_t reached = 1;
    constexpr std::uint8_t free = 2;
    std::vector<std::uint8_t> state(elements.size(), unreached);
    for (ElementId id : document.free_ids) {
        BASE_CHECK(id < state.size() && state[id] == unreached && "a free id once, inside the arena");
        state[id] = free;
    }
    std::vector<ElementId> stack;
    auto reach = [&](ElementId id) {
        BASE_CHECK(id < state.size() && "an element id inside the arena");
        if (state[id] == unreached) {
            state[id] = reached;
            stack.push_back(id);
        }
    };
    // Along every link, both ways: a kept record never names a recycled one.
    auto close = [&] {
        while (!stack.empty()) {
            ElementId const id = stack.back();
            stack.pop_back();
            ElementRecord const& record = elements[id];
            if (record.parent) {
                reach(*record.parent);
            }
            std::for_each(record.children.begin(), record.children.end(), reach);
            std::for_each(record.style_text_children.begin(), record.style_text_children.end(), reach);
        }
    };
    reach_document_roots(document, reach);
    std::for_each(held.begin(), held.end(), reach);
    // A counted record lives by its count, and what it links to with it.
    std::for_each(document.refcounted_elements.begin(), document.refcounted_elements.end(), reach);
    close();
    // A generated child kept for re-creation lives as long as its element does; its own
    // records hold no kept children, so one more round settles it.
    for (auto const& [key, child] : document.removed_generated) {
        if (state[key.first] == reached) {
            reach(child);
        }
    }
    close();
    std::erase_if(document.removed_generated,
        [&](auto const& entry) { return state[entry.first.first] != reached || state[entry.second] != reached; });
    std::size_t recycled = 0;
    for (ElementId id = 0; id < elements.size(); ++id) {
        if (state[id] != unreached) {
            continue;
        }
        if (auto const* content = std::get_if<element::GeneratedContentState>(&elements[id].replaced_state)) {
            document.content_children_total -= std::min<std::uint32_t>(
                document.content_children_total, std::uint32_t(std::max(0, content->generated_children)));
            document.content_bytes_total -= std::min(document.content_bytes_total, content->generated_bytes);
        }
        elements[id] = ElementRecord {};
        if (document.declared_style_memo) {
            document.declared_style_memo->forget(id);
        }
        document.free_ids.push_back(id);
        ++recycled;
    }
    return recycled;
}

}
