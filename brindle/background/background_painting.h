#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "brindle/background/paint_document.h"
#include "brindle/background/paint_records.h"

namespace brindle::background {

// Paints what lies under the content of element `id` for its render item `item` (which must
// be live) at the drawing origin (`x`, `y`): outer box shadows (the last declared first), the
// colour layer, the image layers from the bottom one up, inset shadows, borders and the
// outline, snapped to device pixels. Inline items paint each line fragment and table rows
// each cell's box, with the sides and corners that fragment owns. An element wholly outside
// `clip` paints nothing, unless it is the root.
void draw_background(PaintDocument const& document, PaintContainer& container, ElementId id, DrawingContext context,
    float x, float y, std::optional<PaintRect> const& clip, RenderItemHandle item);

// Draws the borders of `item` (which must be live) around `box`, without the sides it
// suppresses; `box` becomes the box snapped to device pixels. Nothing when no side has width.
void draw_element_borders(PaintDocument const& document, PaintContainer& container, RenderItemHandle item,
    DrawingContext context, PaintRect& box);

// Calls `callback` (box, first, last) with the box of every table-cell child of the row
// `row` (which must be live, as must its children), spanning the row's border box
// vertically; a false answer stops the walk.
void for_each_row_cell_box(PaintDocument const& document, RenderItemHandle row,
    std::function<bool(PaintRect const&, bool first, bool last)> const& callback);

// A shadow in pixels; a negative blur becomes 0.
BoxShadowPx box_shadow_to_px(ComputedBoxShadow const& shadow);
// The sides in pixels, with zero radii.
BordersPaint borders_to_px(ComputedBorders const& borders);

// A box snapped to the device pixels of `ratio`, edges rounded half away from zero.
PaintRect snap_to_device_pixels(PaintRect const& box, float ratio);

}
