#pragma once

#include <cstdint>
#include <vector>

#include "brindle/document/document.h"

// What a patch leaves for the renderer beside the element tree: the boxes of the render
// items as they were before it, the clearing of boxes that a new layout places anew, and
// the text run a change of a text colour repaints.
namespace brindle::patch {

// Notes the box of every render item from the root item down (depth first, an item's
// children before its next sibling), each in document coordinates: its stored position
// plus the position of its parent item. Replaces the document's last snapshot and sets
// its taken byte. Every item met must be live ("a live render item").
void snapshot_item_boxes(document::Document& document);

// Sets the stored position and size of render items to zero, before a layout that places
// them anew. With `track_item_boxes`, the items of the document's stale-box list that are
// still live (the list is emptied); without it, every item of the tree (the list stays).
// A cleared item is laid out again from its parent: its layout caches are dropped and the
// layout does not try it alone at its last place. Nothing without a root item.
void clear_item_boxes(document::Document& document, std::uint8_t track_item_boxes);

// Appends `id` and then its word children in order to `out` when `allowed` and `present`
// are both 1 and the element is not a list item and has children that are all words and
// spaces; false (nothing appended) otherwise.
bool collect_text_run(document::Document const& document, std::uint8_t allowed, std::uint8_t present,
    element::ElementId id, std::vector<element::ElementId>& out);

}
