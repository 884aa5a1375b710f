/*
 * Computes where an element's box lies in the document and which ancestor clip applies to it,
 * reading the finished layout and computed styles without changing them. Boxes start from the
 * layout position of an item's content and are widened to the border box; transforms are then
 * gathered up the chain of render item parents and applied to that box once. The clip walk climbs
 * the same chain and uses the transformed box of each clipping ancestor. Layout must have run
 * first, and items that are no longer live are skipped or end a walk.
 */
#include "brindle/hit/layer_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "brindle/background/background_layers.h"
#include "brindle/element/paint_group.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/layout/layout.h"

namespace brindle::hit {

// Any corner can become the outermost one after a rotation, so all four are mapped. A box (0, 50,
// 100, 50) turned by 90 degrees about its centre (50, 75) gives (25, 25, 50, 100).
BoxRect corner_bounds(element::Transform2D const& matrix, BoxRect const& rect)
{
    // Inverted infinities let the first corner set all four limits; starting from 0 would pull the
    // origin into the bounds.
    float min_x = INFINITY;
    float min_y = INFINITY;
    float max_x = -INFINITY;
    float max_y = -INFINITY;
    for (auto const& [x, y] : { std::pair { rect.x, rect.y }, std::pair { rect.x + rect.width, rect.y },
             std::pair { rect.x, rect.y + rect.height }, std::pair { rect.x + rect.width, rect.y + rect.height } }) {
        auto const [px, py] = matrix.apply(x, y);
        min_x = std::min(min_x, px);
        min_y = std::min(min_y, py);
        max_x = std::max(max_x, px);
        max_y = std::max(max_y, py);
    }
    return { min_x, min_y, max_x - min_x, max_y - min_y };
}

namespace {

using render_item::edge_bottom;
using render_item::edge_left;
using render_item::edge_right;
using render_item::edge_top;

// An empty optional means no box so far, which differs from a zero box at the origin that would
// stretch the result. Uniting (6, 6, 22, 12) with (32, 6, 22, 12) gives (6, 6, 48, 12), gap
// included.
BoxRect unite(std::optional<BoxRect> const& box, BoxRect const& own)
{
    if (!box) {
        return own;
    }
    float const left = std::min(box->x, own.x);
    float const top = std::min(box->y, own.y);
    float const right = std::max(box->x + box->width, own.x + own.width);
    float const bottom = std::max(box->y + box->height, own.y + own.height);
    return { left, top, right - left, bottom - top };
}

// Table rows and row groups are laid out without a size of their own: their box is the one
// the cells they hold span (CSS 2 17.5: a row spans its cells, a row group its rows).
std::optional<BoxRect> spanned_by_cells(document::Document const& document, RenderItemHandle handle)
{
    auto const& items = document.render.items;
    auto const& record = items.item(handle);
    std::optional<BoxRect> box;
    for (RenderItemHandle child : record.children) {
        if (!items.is_live(child)) {
            continue;
        }
        if (record.kind == render_item::kind_table_row) {
            box = unite(box, border_box_in_document(document, child));
        } else if (items.item(child).kind == render_item::kind_table_row) {
            // A row without live cells returns nothing and so does not widen its group. The
            // recursion ends here, since the call for a row only reads its children's boxes.
            if (auto const row = spanned_by_cells(document, child)) {
                box = unite(box, *row);
            }
        }
    }
    return box;
}

}

BoxRect border_box_in_document(document::Document const& document, RenderItemHandle handle)
{
    auto const& record = document.render.items.item(handle);
    // The item's local origin is the corner of its content box, so padding and border are
    // subtracted to reach the border box. With content at (7, 107), padding 5 and border 2, the
    // box starts at (0, 100).
    BoxRect const content = layout::document_position(document, handle, { 0.0f, 0.0f });
    float const left = record.paddings[edge_left] + record.borders[edge_left];
    float const top = record.paddings[edge_top] + record.borders[edge_top];
    return { content.x - left, content.y - top, record.border_box_width(), record.border_box_height() };
}

BoxRect element_border_box(document::Document const& document, ElementId id)
{
    std::optional<BoxRect> box;
    for (RenderItemHandle handle : document.element(id).render_items) {
        if (!document.render.items.is_live(handle)) {
            continue;
        }
        BoxRect own = border_box_in_document(document, handle);
        auto const kind = document.render.items.item(handle).kind;
        if (kind == render_item::kind_table_row || kind == render_item::kind_table_group) {
            // Without cells to span, the row or group keeps the box that layout gave it.
            if (auto const spanned = spanned_by_cells(document, handle)) {
                own = *spanned;
            }
        }
        box = unite(box, own);
    }
    return box.value_or(BoxRect {});
}

std::optional<RenderItemHandle> live_render_item(document::Document const& document, ElementId id)
{
    auto const& record = document.element(id);
    // Only the first item counts: when it is dead the result is empty, even if later items are
    // live.
    if (record.render_items.empty() || !document.render.items.is_live(record.render_items.front())) {
        return std::nullopt;
    }
    return record.render_items.front();
}

BoxRect element_transform(document::Document const& document, ElementId id)
{
    auto const handle = live_render_item(document, id);
    if (!handle) {
        return {};
    }
    auto const& items = document.render.items;
    BoxRect const box = border_box_in_document(document, *handle);
    element::Transform2D chain;
    bool transformed = false;
    std::optional<RenderItemHandle> at = handle;
    while (at && items.is_live(*at)) {
        auto const& record = items.item(*at);
        // The computed style is dereferenced unchecked, so every element that owns a live item on
        // this chain must have one.
        auto const& style = *document.element(record.element).computed_style;
        if (!style.transform.empty()) {
            // Each matrix is built from its owner's untransformed box in document coordinates, so
            // that all of them share one space and can be multiplied directly.
            BoxRect const reference = at == handle ? box : border_box_in_document(document, *at);
            auto const own = element::element_transform_matrix(
                style, { reference.x, reference.y, reference.width, reference.height });
            // The walk goes from the inside out, so each ancestor's matrix is put to the left of
            // the product gathered below it. Swapping the operands would change the result as soon
            // as rotation and translation mix.
            chain = element::Transform2D::multiply(own, chain);
            transformed = true;
        }
        at = record.parent;
    }
    if (!transformed) {
        // Returning the box as it is avoids rounding from needless matrix arithmetic.
        return box;
    }
    return corner_bounds(chain, box);
}

LayerClip layer_clip(document::Document const& document, ElementId id)
{
    LayerClip clip;
    auto const handle = live_render_item(document, id);
    if (!handle) {
        return clip;
    }
    auto const& items = document.render.items;
    // Starting at the parent is what keeps the element's own overflow out of its clip.
    std::optional<RenderItemHandle> parent = items.item(*handle).parent;
    while (parent && items.is_live(*parent)) {
        auto const& record = items.item(*parent);
        ElementId const owner = record.element;
        auto const& style = *document.element(owner).computed_style;
        if (element::clips_overflow(style)) {
            BoxRect const box = element_transform(document, owner);
            background::PixelRadii const outer = background::border_radii_to_px(
                { style.border_top_left_radius_x, style.border_top_left_radius_y, style.border_top_right_radius_x,
                    style.border_top_right_radius_y, style.border_bottom_right_radius_x,
                    style.border_bottom_right_radius_y, style.border_bottom_left_radius_x,
                    style.border_bottom_left_radius_y },
                box.width, box.height);
            float const bl = record.borders[edge_left];
            float const br = record.borders[edge_right];
            float const bt = record.borders[edge_top];
            float const bb = record.borders[edge_bottom];
            BoxRect const padding { box.x + bl, box.y + bt, box.width - bl - br, box.height - bt - bb };
            if (!clip.clipped) {
                clip.clipped = 1;
                clip.rect = padding;
                // The border widths next to each corner, in the order of the radii: the x radius
                // shrinks by the side border, the y radius by the top or bottom one. A radius of
                // 20 inside a border of 10 leaves 10; a radius of 4 would go negative and becomes
                // 0.
                float const beside[8] = { bl, bt, br, bt, br, bb, bl, bb };
                for (int i = 0; i < 8; ++i) {
                    clip.radii[i] = std::max(outer[i] - beside[i], 0.0f);
                }
            } else {
                // Further clips are only tested, never intersected with the stored rectangle. The
                // largest radius is kept clear along all four sides, which is stricter than
                // testing each corner: with a radius of 8, an inner box 4 below the outer top
                // fails wherever it lies horizontally.
                float const m = *std::max_element(outer.begin(), outer.end());
                BoxRect const& c = clip.rect;
                // Written as "fails" so that comparisons with a NaN pass.
                if (c.x < padding.x + m || c.y < padding.y + m || c.x + c.width > padding.x + padding.width - m
                    || c.y + c.height > padding.y + padding.height - m) {
                    // The clip fields are already filled in at this point, so callers must look at
                    // usable before reading them.
                    clip.usable = false;
                    return clip;
                }
            }
        }
        parent = record.parent;
    }
    // Reached only when the whole chain has passed; with no clipping ancestor the result is usable
    // with clipped still 0.
    clip.usable = true;
    return clip;
}

}
