#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "brindle/background/paint_document.h"
#include "brindle/document/document.h"
#include "brindle/layout/paint_extent.h"

namespace brindle::paint {

// What background, border and shadow painting reads of a laid-out document: every element's
// kind, links and paint style (currentcolor resolved to the element's colour) and every
// render item's geometry, indexed as the arena is.
background::PaintDocument make_paint_view(document::Document const& document, float device_pixel_ratio);

// The positioned levels the draw walk reaches through each item's children: by slot index,
// (z level, child position) pairs sorted; made for the whole tree on first use.
struct PaintLevels {
    std::vector<std::vector<std::pair<std::int32_t, std::uint32_t>>> entries;
    bool built { false };
    // By slot index, what the draw walk asks of an item's style and kind at every visit
    // (`Painter`'s trait bits), kept in one small word so that a walk need not read each
    // item's style again; made for the whole tree on first use.
    std::vector<std::uint16_t> traits;
    bool traits_built { false };
};

// Keeps the paint view and the subtree paint bounds of a document between paints while the
// document, its render tree, styles and layout stay the same and no patch went into it.
class PaintViewCache {
public:
    // The view of `document` at `device_pixel_ratio`, made again when the document changed.
    background::PaintDocument const& view(document::Document const& document, float device_pixel_ratio);
    // The subtree paint bounds kept beside the view (they check their own staleness).
    layout::SubtreePaintBounds& bounds() { return m_bounds; }
    // The level index of `document`, emptied when the document changed.
    PaintLevels& levels(document::Document const& document);

private:
    struct Key {
        std::uint64_t document { 0 };
        std::uint32_t builds { 0 };
        std::uint64_t style_computations { 0 };
        std::uint64_t layouts { 0 };
        // NOTE: a patch may change an element's children or its kind's content without a
        // restyle or a layout; any patch makes the view again.
        std::uint32_t patches { 0 };
        float device_pixel_ratio { 1 };
        bool operator==(Key const&) const = default;
    };
    static Key key_of(document::Document const& document, float device_pixel_ratio);
    std::optional<Key> m_key;
    background::PaintDocument m_view;
    layout::SubtreePaintBounds m_bounds;
    std::optional<Key> m_levels_key;
    PaintLevels m_levels;
};

}
