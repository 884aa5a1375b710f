#pragma once

#include <cstddef>

#include "base/check.h"
#include "brindle/document/document.h"

namespace brindle::layout {

// The element records of a document as they stand, for a loop that makes and frees no
// record: `at` asks what `Document::element` asks.
// OPTIMIZATION: the array is looked up once; a byte that a loop stores into a render item
// may alias the document's vector, so that `Document::element` would load its bounds again
// at every step.
struct ElementSlots {
    element::ElementRecord const* first;
    std::size_t bytes;

    explicit ElementSlots(document::Document const& document)
        : first(document.elements.data())
        , bytes(document.elements.size() * sizeof(element::ElementRecord))
    {
    }

    [[gnu::always_inline]] element::ElementRecord const& at(element::ElementId id) const
    {
        BASE_CHECK(std::size_t { id } * sizeof(element::ElementRecord) < bytes);
        return first[id];
    }
};

}
