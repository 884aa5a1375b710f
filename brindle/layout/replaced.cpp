// Replaced boxes: images, canvases and svg roots sized from their natural size.

#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

LayoutResult RenderTree::layout_replaced(
    RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints)
{
    // FIXME(#26): the aspect-ratio rules of replaced boxes join with their layout.
    LayoutConstraints const own = item_constraints(handle, constraints);
    auto const [natural_width, natural_height] = intrinsic_content_size(item(handle).element, 300);
    float width = own.width.kind == size_auto ? natural_width : own.content_width.value;
    float height = own.height.kind == size_auto ? natural_height : own.height.value;
    if (own.width.kind == size_auto && own.height.kind != size_auto && natural_height > 0) {
        width = natural_width * height / natural_height;
    } else if (own.height.kind == size_auto && own.width.kind != size_auto && natural_width > 0) {
        height = natural_height * width / natural_width;
    }
    if (own.max_width.kind != size_none && clearly_greater(width, own.max_width.value)) {
        width = own.max_width.value;
    }
    if (own.max_height.kind != size_none && clearly_greater(height, own.max_height.value)) {
        height = own.max_height.value;
    }
    RenderItem& record = item(handle);
    record.content_width = width;
    record.content_height = height;
    record.content_x = x + record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
    record.content_y = y + record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
    float const outer = record.margin_box_width();
    return { outer, outer };
}

}
