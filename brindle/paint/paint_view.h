#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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

// What drawing a text item needs, read once per document state: its content box in its
// parent's content coordinates, its parent's font and colour, the reach of its parent's
// text shadows, and its text (in `PaintLevels::text_bytes`) cut as it is drawn.
struct TextDraw {
    enum State : std::uint8_t {
        // Nothing is drawn: no parent, a hidden parent, an undrawn space, no font or no text.
        draws_nothing = 0,
        draws_text = 1,
        // Its pieces are drawn in its place.
        draws_pieces = 2,
    };
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    float shadow_ink { 0 };
    std::uint32_t text_offset { 0 };
    std::uint64_t font { 0 };
    std::uint32_t text_length { 0 };
    element::ElementId element { 0 };
    web_color::WebColor colour {};
    std::uint8_t state { draws_nothing };
};

// What the draw walk reads of an item at every visit, beside its trait bits: its content
// box origin in its parent's content coordinates, its element and its children (a stretch
// of `PaintLevels::children`).
struct WalkNode {
    float content_x { 0 };
    float content_y { 0 };
    std::uint32_t first_child { 0 };
    std::uint32_t child_count { 0 };
    element::ElementId element { 0 };
    // The item's kind and its element's.
    std::uint8_t kind { 0 };
    std::uint8_t element_kind { 0 };
};

// The positioned levels the draw walk reaches through each item's children: by slot index,
// (z level, child position) pairs sorted; made for the whole tree on first use.
struct PaintLevels {
    std::vector<std::vector<std::pair<std::int32_t, std::uint32_t>>> entries;
    bool built { false };
    // By slot index, what the draw walk asks of an item's style and kind at every visit
    // (`Painter`'s trait bits), kept in one small word so that a walk need not read each
    // item's style again; made for the whole tree on first use.
    std::vector<std::uint32_t> traits;
    bool traits_built { false };
    // By slot index; every item's children in one list, made with the traits.
    std::vector<WalkNode> nodes;
    std::vector<render_item::RenderItemHandle> children;
    // By slot index, 0 for an item drawn through its records, else one more than the
    // position of its text draw in `texts`; made with the traits.
    std::vector<std::uint32_t> text_slots;
    std::vector<TextDraw> texts;
    std::string text_bytes;
    // By slot index, the last group rectangle of a layer widened by its content
    // (`layout::extend_content_bounds`), with the rectangle and the origin it was made from.
    struct LayerRect {
        render_item::BoxRect from;
        float x { 0 };
        float y { 0 };
        render_item::BoxRect widened;
    };
    std::unordered_map<std::uint32_t, LayerRect> layer_rects;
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
