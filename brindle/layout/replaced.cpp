// Replaced boxes: images, canvases and svg roots sized from their natural size, keeping
// its aspect ratio where one of width and height is auto.

#include <cmath>

#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

// The first unless it is clearly greater than the second.
float smaller(float a, float b) { return clearly_greater(a, b) ? b : a; }

// `value` scaled by to / from, or `value` itself when `from` is negligible.
float scaled(float value, float to, float from) { return negligible(from) ? value : value * to / from; }

}

LayoutResult RenderTree::layout_replaced(
    RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints)
{
    LayoutConstraints const own = item_constraints(handle, constraints);
    ComputedStyle const& style = style_of(handle);
    auto const [natural_width, natural_height] = intrinsic_content_size(item(handle).element, 300);
    bool const width_given = own.width.kind != size_auto;
    bool const height_given = own.height.kind != size_auto;
    bool const max_width = own.max_width.kind != size_none;
    bool const max_height = own.max_height.kind != size_none;
    // A height that resolved to a positive size; a percentage of no height counts as none.
    bool const height_resolved = height_given && own.height.value >= 0.0001f;
    float width = natural_width;
    float height = natural_height;
    if (!width_given && !height_given) {
        if (max_width) {
            width = smaller(natural_width, own.max_width.value);
            height = scaled(natural_height, width, natural_width);
        }
        if (max_height) {
            height = smaller(height, own.max_height.value);
            width = negligible(natural_height) ? natural_width : natural_width * height / natural_height;
        }
    } else if (width_given && !height_given) {
        width = max_width ? smaller(own.content_width.value, own.max_width.value) : own.content_width.value;
        height = scaled(natural_height, width, natural_width);
        // The height keeps within max-height too, as CSS has it.
        if (max_height) {
            height = smaller(height, own.max_height.value);
        }
    } else if (!width_given) {
        height = height_resolved ? own.height.value : natural_height;
        if (max_height) {
            height = smaller(height, own.max_height.value);
        }
        width = negligible(natural_height) ? natural_width : height * natural_width / natural_height;
    } else {
        width = own.content_width.value;
        if (height_resolved) {
            height = own.height.value;
        } else if (style.height.unit == css_length::unit_percentage && !negligible(natural_width)) {
            height = natural_height * width / natural_width;
        } else {
            height = 0;
        }
        if (max_height) {
            height = smaller(height, own.max_height.value);
        }
        if (max_width) {
            width = smaller(width, own.max_width.value);
        }
    }
    RenderItem& record = item(handle);
    record.content_width = std::isfinite(width) ? width : 0;
    record.content_height = std::isfinite(height) ? height : 0;
    record.content_x = x + record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
    record.content_y = y + record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
    float const outer = record.margin_box_width();
    return { outer, outer };
}

}
