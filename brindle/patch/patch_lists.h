#pragma once

#include <cstdint>
#include <vector>

#include "brindle/document/document.h"

// What a patch leaves for the renderer beside the element tree: the boxes of the render
// items as they were before it, the clearing of boxes that a new layout places anew, and
// the text run a change of a text colour repaints.
namespace brindle::patch {

// Takes the box snapshot: sets the taken byte, and unless nothing has been built, changed,
// laid out or cleared since the last one, leaves the snapshot pending. A pending snapshot
// is the live tree's boxes; it is noted (every render item from the root down, depth first,
// an item's children before its next sibling, each in document coordinates: its stored
// position plus the position of its parent item) by `Document::settle_item_boxes` before a
// layout or a change of the render tree, or by `clear_item_boxes` (below) before it clears.
void snapshot_item_boxes(document::Document& document);

// Sets the stored position and size of render items to zero, before a layout that places
// them anew. With `track_item_boxes`, the items of the document's stale-box list that are
// still live (the list is emptied): a pending snapshot then notes only these items, their
// ancestors and the subtrees of those at which marking started, and the next layout gives
// each its old box back before it starts, to lay out again from where marking started.
// Without it, every item of the tree (the list stays), laid out again from the root. Nothing
// without a root item.
void clear_item_boxes(document::Document& document, std::uint8_t track_item_boxes);

bool collect_text_run(document::Document const& document, std::uint8_t allowed, std::uint8_t present,
    element::ElementId id, std::vector<element::ElementId>& out);

}
