#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "brindle/document/document.h"

// The element records that patches cut off from a layout document, given back for later
// creations.
namespace brindle::patch {

// Recycles every record that nothing reaches any more into the document's `free_ids`, where
// `Document::create_element` takes ids first. Reached are the records of these roots: the
// root element, the element of every live render item, every parser node's elements, the
// elements of every template hole, the held hover and active elements, the live counted
// records (they live by their counts), the ids in `held` (the caller's own, such as a map
// from node ids to elements), and the generated child kept for re-creation under a reached
// element; and from a reached record, along its parent, child and style-text links, every
// record it links to, so that no kept record names a recycled one. Records already free
// stay as they are. A recycled record becomes a fresh generic record (what it held is freed) and
// gives back its generated-content budget; kept generated children of unreached elements
// are forgotten. Returns how many records were recycled. Runs between patches, never while
// one holds ids of its own.
// OPTIMIZATION: after the first, a recycling walks only from the records the document listed
// since (`Document::recycle_candidates`: made, cut off, or left by a parent that may still
// list them, and those it kept outside the tree), and what they list; the rest are still in
// the tree.
std::size_t recycle_detached_records(document::Document& document, std::span<element::ElementId const> held);

// Whether each recycling that walks from its candidates is checked against a walk over every
// record (stopping when they differ): on in debug builds, off otherwise; for tests.
void check_recycling_walks(bool on);

// Calls `reach` with the element id of each root a patched document keeps alive: the root
// element, the element of every live render item, every parser node's elements, the elements
// of every template hole, the held hover and active elements and the elements of the last
// patch's repaint and redraw lists (an id may come more than once).
template<class Reach> void reach_document_roots(document::Document const& document, Reach&& reach)
{
    if (document.root) {
        reach(*document.root);
    }
    for (auto const& item : document.render.items.items) {
        if (item.live == 1) {
            reach(item.element);
        }
    }
    for (auto const& [node, ids] : document.node_elements) {
        std::for_each(ids.begin(), ids.end(), reach);
    }
    // A due index names only records of `node_elements`, reached above.
    for (auto const& hole : document.hole_index_as_built().template_holes) {
        std::for_each(hole.elements.begin(), hole.elements.end(), reach);
        if (hole.element) {
            reach(*hole.element);
        }
    }
    for (auto const& held : document.patching.held_elements) {
        if (held) {
            reach(*held);
        }
    }
    std::for_each(document.patching.repaint_list.begin(), document.patching.repaint_list.end(), reach);
    std::for_each(document.patching.redraw_list.begin(), document.patching.redraw_list.end(), reach);
}

}
