#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "brindle/element/computed_values.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

// The area an item's painting can touch, in its parent's content coordinates.
struct PaintBounds {
    float min_x { 0 };
    float min_y { 0 };
    float max_x { 0 };
    float max_y { 0 };
    // 1 while nothing has been added.
    std::uint8_t empty { 1 };
    // 1 when the area cannot be bounded: the item moves with scrolling, or a transform
    // gave an infinite coordinate.
    std::uint8_t unbounded { 0 };
    // Carried along unchanged for the cache that keeps the bounds.
    std::uint16_t tag { 0 };

    bool operator==(PaintBounds const&) const = default;
    // Grows by the rectangle (x0, y0)-(x1, y1); one with a NaN coordinate is ignored.
    // Inline: the paint bounds of every item grow it several times.
    [[gnu::always_inline]] void grow(float x0, float y0, float x1, float y1)
    {
        if (x0 != x0 || y0 != y0 || x1 != x1 || y1 != y1) {
            return;
        }
        if (empty) {
            min_x = x0;
            min_y = y0;
            max_x = x1;
            max_y = y1;
            empty = 0;
            return;
        }
        min_x = x0 < min_x ? x0 : min_x;
        min_y = y0 < min_y ? y0 : min_y;
        max_x = max_x < x1 ? x1 : max_x;
        max_y = max_y < y1 ? y1 : max_y;
    }
};

// The largest outset of the outer shadows of a list (inset ones add nothing), at least 0:
// max(|x|, |y|) + |spread| + 2 |blur|.
float shadow_extent(std::vector<element::ShadowEntry> const& shadows);

// How far a filter list draws outside the content: ceil(3 |radius|) for each blur, and
// ceil(3 |blur|) plus the larger offset for each drop-shadow.
float filter_outset(std::vector<element::FilterEntry> const& filters);

// Grows `bounds` by what the item paints itself, its box shifted by (`x`, `y`): the halo of
// a text item, the border box widened by its shadows and outline, the line pieces of an
// inline item and the cells of a row.
void own_paint_extent(Document const& document, RenderItemHandle handle, float x, float y, PaintBounds& bounds);

// Completes bounds gathered for the item: filters widen them, fixed and sticky boxes are
// unbounded, outside list markers reach left; returns the bounds in the item's own space
// and the same after its transform.
std::pair<PaintBounds, PaintBounds> finish_paint_bounds(
    Document const& document, RenderItemHandle handle, PaintBounds bounds);

// The paint bounds of items with everything below them, in their parents' content
// coordinates, made on first use and kept while the document's render tree, styles and
// layout stay the same. Children of a box that clips its overflow add nothing (they never
// draw outside it) unless they are unbounded.
class SubtreePaintBounds {
public:
    // The item's bounds in its own space and after its transform.
    std::pair<PaintBounds, PaintBounds> const& of(Document const& document, RenderItemHandle handle);

private:
    struct Key {
        std::uint64_t document { 0 };
        std::uint32_t builds { 0 };
        std::uint64_t style_computations { 0 };
        std::uint64_t layouts { 0 };
        bool operator==(Key const&) const = default;
    };
    struct Slot {
        std::uint32_t generation { 0 };
        std::uint8_t made { 0 };
        std::pair<PaintBounds, PaintBounds> bounds;
    };

    // What the bounds read of a style record, made once per record while the key holds.
    struct StyleExtent {
        ComputedStyle const* style { nullptr };
        // How far its box painting reaches outside the border box.
        float spread { 0 };
        // How far its text shadows reach, for the texts under it.
        float text_shadow { 0 };
        // 1 when it clips its overflow (overflow or paint containment).
        std::uint8_t clips { 0 };
        // 1 when completing the bounds leaves them as they are.
        std::uint8_t keeps { 0 };
    };

    std::pair<PaintBounds, PaintBounds> const& compute(Document const& document, RenderItemHandle handle);
    StyleExtent const& style_extent(ComputedStyle const& style);
    static void fill_style_extent(StyleExtent& entry, ComputedStyle const& style);
    // The reach of the parent's text shadows for a text or space record, else 0.
    float parent_text_shadow(Document const& document, ElementRecord const& element);

    std::optional<Key> m_key;
    // By slot index, 0 or one more than the position of the item's bounds in `m_made`.
    // OPTIMIZATION: only items asked for or with children get bounds made and kept, most
    // of a page's items (the words of its texts) none; a deque keeps the bounds handed out
    // where they are while more are made.
    std::vector<std::uint32_t> m_slots;
    std::deque<Slot> m_made;
    // OPTIMIZATION: styles are shared (the words of a text, elements served by the style
    // cache): a direct-mapped table by address spares most items the reading of theirs.
    // On the heap: painters and hit testers hold the bounds on the stack.
    static constexpr unsigned style_slot_bits = 12;
    std::vector<StyleExtent> m_styles;
    // The parent element last asked for the reach of its text shadows, and that reach.
    static constexpr ElementId no_parent = 0xffffffffu;
    ElementId m_last_parent { no_parent };
    float m_last_parent_shadow { 0 };
};

}
