#pragma once

#include <vector>

#include "brindle/document/document.h"
#include "brindle/el_svg/svg_container.h"
#include "brindle/render_item/render_item.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::hit {

using element::ElementId;
using render_item::BoxRect;
using render_item::RenderItemHandle;

// What the rectangle queries read besides the document: the string-id table and, for the
// bounds of SVG text, the container that measures text (may be null: no text bounds).
struct RectContext {
    string_id::StringIdTable& names;
    el_svg::SvgContainer* text_measure { nullptr };
};

// The rectangle an element covers in document coordinates, without the CSS transforms of
// render items (CSSOM View's getBoundingClientRect before transforms). An element drawn
// inside an inline svg, which has no render item, gets the bounds of its geometry through
// its SVG transforms and the svg's viewBox mapping; any other element the union of its
// client rectangles, else its bounding box grown to the first item's border box.
BoxRect element_rect(document::Document const& document, RectContext const& context, ElementId id);

// `element_rect` through the CSS transforms of the element's render item and its ancestors.
BoxRect element_visual_rect(document::Document const& document, RectContext const& context, ElementId id);

// The rectangle through the transforms of the element's render item and its render-item
// ancestors, each about its border box; inline ancestors (but img, canvas and svg) are passed
// over. Unchanged without a live render item or when the transforms compose to the identity.
BoxRect apply_ancestor_transforms(document::Document const& document, ElementId id, BoxRect rect);

// The boxes of a split element in document coordinates: an inline box's line fragments, a
// table row's cells; those with neither width nor height are left out. Empty for any
// other element.
std::vector<BoxRect> element_client_rects(document::Document const& document, ElementId id);

// Raises `right` and `bottom` to the far edges of the item's descendants (their
// `element_rect`), not looking inside those that clip their overflow; the direct children
// positioned static or relative count with their right and bottom margins when
// `include_margins` is set. A NaN edge leaves a maximum as it was.
void descendant_extent(document::Document const& document, RectContext const& context, RenderItemHandle handle,
    float& right, float& bottom, bool include_margins);

}
