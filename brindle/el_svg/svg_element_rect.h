#pragma once

#include <functional>
#include <optional>

#include "brindle/document/document.h"
#include "brindle/el_svg/svg_container.h"
#include "brindle/render_item/render_item.h"

namespace brindle::el_svg {

using element::ElementId;

// The rectangle (document coordinates) of an element drawn inside an inline svg, which has
// no render item of its own: the bounds of its geometry (513 samples along a shape's
// outline, or the corners of a text's laid-out runs) each mapped through its own and its
// ancestors' transforms up to the svg and the svg's viewBox mapping into `svg_box` (the svg
// element's box). None when the element is not inside an svg, is the svg itself, or has no geometry:
// the caller then takes the element's boxes. `text_measure` may be null (no text bounds).
std::optional<render_item::BoxRect> svg_element_rect(document::Document const& document,
    string_id::StringIdTable& names, SvgContainer* text_measure, ElementId id,
    std::function<render_item::BoxRect(ElementId svg)> const& svg_box);

}
