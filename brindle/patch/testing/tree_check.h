#pragma once

#include <cstdint>
#include <vector>

#include "brindle/document/document.h"

namespace brindle::patch::testing {

// Stops the fuzz run unless every child under the root names its parent and the tree has no
// cycle.
inline void check_tree(document::Document const& document)
{
    if (!document.root) {
        return;
    }
    std::vector<std::uint8_t> seen(document.elements.size(), 0);
    std::vector<element::ElementId> stack { *document.root };
    while (!stack.empty()) {
        auto id = stack.back();
        stack.pop_back();
        if (seen[id]) {
            __builtin_trap();
        }
        seen[id] = 1;
        for (auto child : document.element(id).children) {
            if (document.element(child).parent != id) {
                __builtin_trap();
            }
            stack.push_back(child);
        }
    }
}

}
