#pragma once

#include <optional>

#include "brindle/el_svg/svg_walker.h"
#include "brindle/render_item/render_item.h"

namespace brindle::el_svg {

// The per-generation budget of inline SVG drawing shared by a document's svg roots, and
// the largest subtree a root's paint cache scans.
constexpr std::int32_t svg_document_budget = 10000;
constexpr std::size_t svg_scan_limit = 4000;

// The mapping of an svg root's user space into its content box `box` by its viewBox and
// preserveAspectRatio (SVG 1.1, The 'preserveAspectRatio' attribute): (x, y) maps to
// (sx x + tx, sy y + ty).
struct SvgRootMapping {
    SvgViewBox view_box;
    float sx { 1 };
    float sy { 1 };
    float tx { 0 };
    float ty { 0 };
};
SvgRootMapping svg_root_mapping(document::Document const& document, ElementId svg, PaintRect const& box);

// Draws an inline svg root's content into its content box `box` (document pixels, not
// snapped): clipped to the box, through the viewBox mapping, its picture offered to the
// container's picture cache once its key has been stable long enough, its use instances
// under the document's per-generation budget, which it charges once per generation. Draws
// nothing in a recording pass, for an empty box or one outside `clip`. Keeps its paint
// cache in the element's record.
void draw_svg_root(document::Document const& document, string_id::StringIdTable& names, SvgContainer& container,
    DrawingContext target, SvgDrawOptions const& options, bool recording, PaintRect const& box,
    std::optional<render_item::BoxRect> const& clip, ElementId svg);

}
