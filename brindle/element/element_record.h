#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brindle::element {

// An index into a document's element list. Records are never moved to another id.
using ElementId = std::uint32_t;

// One node of a layout document, addressed by its id; the tree is made of ids.
// FIXME(#25): the style, render and patching fields join as their passes are built.
struct ElementRecord {
    // The element kind, fixed at creation.
    std::uint8_t kind { 0 };
    // In document order.
    std::vector<ElementId> children;
    std::optional<ElementId> parent;
};

}
