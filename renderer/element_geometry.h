#pragma once

#include <optional>
#include <utility>

#include "brindle/document/document.h"

namespace renderer {

// A rectangle in document CSS pixels.
struct Box {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};

// The element's first live render item.
std::optional<brindle::render_item::RenderItemHandle> first_live_item(
    brindle::document::Document const& document, brindle::element::ElementId id);
// The item's border box in document coordinates, untransformed.
Box border_box(brindle::document::Document const& document, brindle::render_item::RenderItemHandle handle);
// The union of the border boxes of the element's live items, untransformed.
Box element_border_box(brindle::document::Document const& document, brindle::element::ElementId id);
// A point mapped through the 2D transforms of the element and its ancestors, nearest first.
std::pair<float, float> map_point(
    brindle::document::Document const& document, brindle::element::ElementId id, float x, float y);
// A box mapped the same way, as the bounds of its four corners.
Box transformed(brindle::document::Document const& document, brindle::element::ElementId id, Box box);

}
