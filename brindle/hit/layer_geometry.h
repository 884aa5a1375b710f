#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "brindle/document/document.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/render_item/render_item.h"

namespace brindle::hit {

using element::ElementId;
using render_item::BoxRect;
using render_item::RenderItemHandle;

// The axis-aligned bounds of the rectangle's four corners mapped through the matrix.
BoxRect corner_bounds(element::Transform2D const& matrix, BoxRect const& rect);

// The element's first render item when it is live.
std::optional<RenderItemHandle> live_render_item(document::Document const& document, ElementId id);

// The item's border box in document coordinates, untransformed.
BoxRect border_box_in_document(document::Document const& document, RenderItemHandle handle);

// The union of the border boxes of the element's live render items, untransformed;
// (0, 0, 0, 0) without one.
BoxRect element_border_box(document::Document const& document, ElementId id);

// The element's border box in document coordinates after its own and its ancestors'
// transforms: the axis-aligned bounds of its four transformed corners; (0, 0, 0, 0)
// without a live render item.
BoxRect element_transform(document::Document const& document, ElementId id);

// The clip a layer of the element inherits from its clipping ancestors.
struct LayerClip {
    // False: the clips cannot be shown as one rounded rectangle, so the element gets no layer.
    bool usable { false };
    std::uint8_t clipped { 0 };
    // The nearest clipping ancestor's padding box, in document coordinates.
    BoxRect rect;
    // Its inner corner radii: top-left x, y, top-right x, y, bottom-right x, y, bottom-left x, y.
    std::array<float, 8> radii {};
};

// The nearest clipping ancestor's padding box and inner radii, usable only when every
// further clipping ancestor leaves that box clear of its own rounded corners. The
// element's own overflow never clips its layer.
LayerClip layer_clip(document::Document const& document, ElementId id);

}
