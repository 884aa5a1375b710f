#pragma once

#include <optional>
#include <utility>

#include "brindle/document/document.h"
#include "brindle/hit/layer_geometry.h"

namespace renderer {

// A rectangle in document CSS pixels.
using Box = brindle::render_item::BoxRect;

// The element's first live render item.
std::optional<brindle::render_item::RenderItemHandle> first_live_item(
    brindle::document::Document const& document, brindle::element::ElementId id);
using brindle::hit::border_box_in_document;
using brindle::hit::element_border_box;
// A point mapped through the 2D transforms of the element and its ancestors, nearest first.
std::pair<float, float> map_point(
    brindle::document::Document const& document, brindle::element::ElementId id, float x, float y);
// A box mapped the same way, as the bounds of its four corners.
Box transformed(brindle::document::Document const& document, brindle::element::ElementId id, Box box);

}
