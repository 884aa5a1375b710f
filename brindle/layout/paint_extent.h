#pragma once

#include <cstdint>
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
    void grow(float x0, float y0, float x1, float y1);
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

}
