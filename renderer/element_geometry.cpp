/*
 * Maps points and boxes of an element through CSS transforms by walking up its parents. map_point
 * gets the border box of each transformed element by way of first_live_item, and transformed sends
 * the corners of a box through map_point. The code only reads the document and keeps no state.
 */
#include "renderer/element_geometry.h"

#include <algorithm>
#include <array>
#include <limits>

#include "brindle/element/transform_matrix.h"
#include "brindle/layout/layout.h"

namespace renderer {

using brindle::element::ElementId;
using brindle::render_item::RenderItemHandle;

std::optional<RenderItemHandle> first_live_item(brindle::document::Document const& document, ElementId id)
{
    // The list may hold handles that are no longer live, so each is checked before it is returned.
    for (RenderItemHandle handle : document.element(id).render_items) {
        if (document.render.items.is_live(handle)) {
            return handle;
        }
    }
    return std::nullopt;
}

std::pair<float, float> map_point(brindle::document::Document const& document, ElementId id, float x, float y)
{
    std::pair<float, float> point { x, y };
    // The order matters: x 5 through an inner shift of 10 and an outer doubling about 0 gives 30,
    // while the reverse gives 20.
    for (std::optional<ElementId> at = id; at; at = document.element(*at).parent) {
        auto const& style = document.element(*at).computed_style;
        if (style->transform.empty()) {
            continue;
        }
        auto const item = first_live_item(document, *at);
        if (!item) {
            continue;
        }
        // The transform origin and percentage lengths are resolved against this box.
        Box const reference = border_box_in_document(document, *item);
        auto const matrix = brindle::element::element_transform_matrix(
            *style, { reference.x, reference.y, reference.width, reference.height });
        point = matrix.apply(point.first, point.second);
    }
    return point;
}

Box transformed(brindle::document::Document const& document, ElementId id, Box box)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    std::array<std::pair<float, float>, 4> const corners { { { box.x, box.y }, { box.x + box.width, box.y },
        { box.x, box.y + box.height }, { box.x + box.width, box.y + box.height } } };
    // Two opposite corners would not do: in a square turned by 45 degrees they can share one x and
    // give no width.
    float min_x = infinity, min_y = infinity, max_x = -infinity, max_y = -infinity;
    for (auto const& corner : corners) {
        auto const [x, y] = map_point(document, id, corner.first, corner.second);
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    return { min_x, min_y, max_x - min_x, max_y - min_y };
}

}
