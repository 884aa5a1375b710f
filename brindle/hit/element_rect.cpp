// The rectangles an element covers (CSSOM View's getBoundingClientRect and getClientRects,
// offset and scroll sizes), inline SVG content included.

#include "brindle/hit/element_rect.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "brindle/el_svg/svg_element_rect.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/hit/hit_test.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"

namespace brindle::hit {

using namespace render_item;

namespace {

// Works out where an element lies in document coordinates, without caching anything, so layout
// must already be done. An element with a live render item takes the box path: a table row or
// inline box becomes the union of its cells or fragments, and other boxes the union of their
// content boxes grown by the first item's padding and border. An element without one is tried as
// SVG content first. CSS transforms stay out of all this and are applied as a separate step that
// climbs the parents. The descendant extent asks for the same untransformed rectangle at each item
// it visits.
BoxRect unite(BoxRect const& a, BoxRect const& b)
{
    float const left = std::min(a.x, b.x);
    float const top = std::min(a.y, b.y);
    float const right = std::max(a.x + a.width, b.x + b.width);
    float const bottom = std::max(a.y + a.height, b.y + b.height);
    return { left, top, right - left, bottom - top };
}

}

namespace {

// The client rectangles of a live item whose content box in the document is `position`.
std::vector<BoxRect> client_rects_at(
    document::Document const& document, RenderItemHandle handle, BoxRect const& position)
{
    std::vector<BoxRect> rects;
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    // Fragments and cells are kept in the coordinates the item's own position is in.
    float const dx = position.x - record.content_x;
    float const dy = position.y - record.content_y;
    // A fragment at x 12 of an item whose content starts at x 10 and lies at document x 110 is
    // kept at x 112. One non-zero side is enough to stay, so an empty but tall piece still counts.
    auto keep = [&](BoxRect const& rect) {
        if (rect.width > 0 || rect.height > 0) {
            rects.push_back({ rect.x + dx, rect.y + dy, rect.width, rect.height });
        }
    };
    if (record.kind == kind_table_row) {
        for (RenderItemHandle child : record.children) {
            RenderItem const& cell = items.item(child);
            if (document.element(cell.element).computed_style->display == element::display_table_cell) {
                // A cell's position is relative to the row's content box, so the row's own is
                // added before `keep` moves the sum into the document. Taking off padding and
                // border turns the content corner into the border box corner.
                keep({ record.content_x + cell.content_x - cell.paddings[edge_left] - cell.borders[edge_left],
                    record.content_y + cell.content_y - cell.paddings[edge_top] - cell.borders[edge_top],
                    cell.border_box_width(), cell.border_box_height() });
            }
        }
    } else if (record.kind == kind_inline) {
        for (BoxRect const& fragment : record.fragments()) {
            keep(fragment);
        }
    }
    return rects;
}

}

std::vector<BoxRect> element_client_rects(document::Document const& document, ElementId id)
{
    auto const handle = live_render_item(document, id);
    if (!handle) {
        return {};
    }
    return client_rects_at(document, *handle, layout::document_position(document, *handle, { 0, 0 }));
}

BoxRect element_rect(document::Document const& document, RectContext const& context, ElementId id)
{
    auto const handle = live_render_item(document, id);
    if (!handle) {
        // The callback hands the SVG code the root's content box, without padding or border.
        auto const svg = el_svg::svg_element_rect(document, context.names, context.text_measure, id,
            [&document](ElementId root) { return element_bounding_box(document, root); });
        return svg ? *svg : element_bounding_box(document, id);
    }
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(*handle);
    // The first item's document position serves the client rectangles and the bounding box.
    BoxRect const position = layout::document_position(document, *handle, { 0, 0 });
    // If no piece has a size, control falls through to the content box path below.
    if (record.kind == kind_table_row || record.kind == kind_inline) {
        std::vector<BoxRect> const rects = client_rects_at(document, *handle, position);
        if (!rects.empty()) {
            // Seeded with a real piece, because an empty rectangle at the origin would stretch the
            // union to (0, 0).
            BoxRect united = rects.front();
            for (BoxRect const& rect : rects) {
                united = unite(united, rect);
            }
            return united;
        }
    }
    // `element_bounding_box`: the union of the content boxes of the live items.
    BoxRect box = position;
    for (RenderItemHandle other : document.element(id).render_items) {
        if (other != *handle && items.is_live(other)) {
            box = unite(box, layout::document_position(document, other, { 0, 0 }));
        }
    }
    // Only the first item's edges are used, however many items were united. Content of 60 x 20 at
    // (10, 10) with padding 3 and border 2 gives (5, 5), 70 x 30.
    box.x -= record.paddings[edge_left] + record.borders[edge_left];
    box.y -= record.paddings[edge_top] + record.borders[edge_top];
    box.width += record.paddings[edge_left] + record.borders[edge_left] + record.paddings[edge_right]
        + record.borders[edge_right];
    box.height += record.paddings[edge_top] + record.borders[edge_top] + record.paddings[edge_bottom]
        + record.borders[edge_bottom];
    return box;
}

BoxRect apply_ancestor_transforms(document::Document const& document, ElementId id, BoxRect rect)
{
    auto const handle = live_render_item(document, id);
    if (!handle) {
        return rect;
    }
    RenderItemArena const& items = document.render.items;
    element::Transform2D total;
    // The step to the parent sits in the loop header, so each `continue` below still climbs. A
    // dead parent ends the walk.
    for (std::optional<RenderItemHandle> at = handle; at && items.is_live(*at); at = items.item(*at).parent) {
        element::ElementRecord const& element = document.element(items.item(*at).element);
        element::ComputedStyle const& style = *element.computed_style;
        if (style.transform.empty()) {
            continue;
        }
        // CSS transforms do not apply to plain inline boxes, but replaced ones such as images do
        // take them.
        bool const replaced = element.kind == element::kind_image || element.kind == element::kind_svg;
        if ((style.display == element::display_inline || style.display == element::display_inline_text) && !replaced) {
            continue;
        }
        BoxRect const box = border_box_in_document(document, *at);
        // The ancestor's matrix is the left factor and the product so far the right one. Swapping
        // them would change the result, since rotations and translations do not commute.
        total = element::Transform2D::multiply(
            element::element_transform_matrix(style, { box.x, box.y, box.width, box.height }), total);
    }
    // Returning early hands the rectangle back exactly, with no rounding from the corner
    // arithmetic.
    if (total == element::Transform2D {}) {
        return rect;
    }
    return corner_bounds(total, rect);
}

BoxRect element_visual_rect(document::Document const& document, RectContext const& context, ElementId id)
{
    return apply_ancestor_transforms(document, id, element_rect(document, context, id));
}

void descendant_extent(document::Document const& document, RectContext const& context, RenderItemHandle handle,
    float& right, float& bottom, bool include_margins)
{
    // Depth first in child order, with a stack of its own: a deep tree does not deepen the
    // call stack.
    struct Step {
        RenderItemHandle item;
        // Whether the direct children of `item` count with their margins; true at most for the
        // starting item.
        bool margins;
    };
    RenderItemArena const& items = document.render.items;
    std::vector<Step> stack { { handle, include_margins } };
    std::vector<Step> children;
    while (!stack.empty()) {
        // Copied, because the pop on the next line ends the life of the stack's own entry.
        Step const step = stack.back();
        stack.pop_back();
        children.clear();
        for (RenderItemHandle child : items.item(step.item).children) {
            RenderItem const& record = items.item(child);
            element::ComputedStyle const& style = *document.element(record.element).computed_style;
            if (style.display == element::display_none) {
                continue;
            }
            // This measures the whole element, not just this item, so an element split over
            // several items gives the same rectangle at each of them.
            BoxRect const rect = element_rect(document, context, record.element);
            float far_right = rect.x + rect.width;
            float far_bottom = rect.y + rect.height;
            if (step.margins
                && (style.position == element::position_static || style.position == element::position_relative)) {
                far_right += record.margins[edge_right];
                far_bottom += record.margins[edge_bottom];
            }
            // Compared so, a NaN edge raises nothing.
            if (far_right > right) {
                right = far_right;
            }
            if (far_bottom > bottom) {
                bottom = far_bottom;
            }
            // A clipping child has already counted with its own box above; only its content is
            // left out.
            if (style.overflow == element::overflow_visible) {
                children.push_back({ child, false });
            }
        }
        // Pushed in reverse so that the first child is popped first.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

}
