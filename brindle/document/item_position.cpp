// The document position of a render item: its content box with the offsets and sticky
// shifts of its ancestors added and their scroll offsets taken away; the sticky shift; and
// the boxes an inline item or a table row is drawn in.

#include "brindle/document/item_position.h"

#include <cmath>

namespace brindle::document {

using namespace render_item;
using element::ComputedStyle;

namespace {

constexpr float tolerance = 1e-4f;

bool exceeds(float a, float b) { return a > b && std::fabs(a - b) >= tolerance; }

bool scrolls(std::uint32_t overflow) { return overflow >= 1 && overflow <= 5; }

}

float sticky_axis_shift(StickyAxis const& axis, css_length::CssLength const& start, css_length::CssLength const& end)
{
    if (start.predefined && end.predefined) {
        return 0;
    }
    float const viewport_start = axis.scroll_offset + axis.negative_start_padding;
    float const viewport_end = viewport_start + axis.viewport_length;
    float shift = 0;
    if (!end.predefined) {
        float const room = viewport_end - css_length::CssLength::to_px_clamped(end, axis.viewport_length)
            - (axis.position + axis.size);
        if (room < 0 && std::fabs(room) >= tolerance) {
            shift = room;
        }
    }
    // The start constraint comes second and wins over the end one.
    if (!start.predefined) {
        float const wanted
            = viewport_start + css_length::CssLength::to_px_clamped(start, axis.viewport_length) - axis.position;
        if (exceeds(wanted, shift)) {
            shift = wanted;
        }
    }
    // Never out of the containing block.
    float const room_after = axis.block_length - axis.offset_in_block - axis.size;
    float const high = room_after > 0 && std::fabs(room_after) >= tolerance ? room_after : 0;
    float const low = axis.offset_in_block >= tolerance ? -axis.offset_in_block : 0;
    if (exceeds(shift, high)) {
        shift = high;
    }
    if (!exceeds(shift, low)) {
        shift = low;
    }
    return shift;
}

StickyOffset sticky_offset(Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    ComputedStyle const& style = *document.element(record.element).computed_style;
    if (style.position != element::position_sticky || !record.parent || !items.is_live(*record.parent)) {
        return {};
    }
    RenderItem const& parent = items.item(*record.parent);
    // Up to the nearest scroll container, adding the offsets on the way: the item's
    // content-box origin in the container's content coordinates.
    float along_x = record.content_x;
    float along_y = record.content_y;
    RenderItem const* container = &parent;
    while (!scrolls(document.element(container->element).computed_style->overflow)) {
        if (!container->parent || !items.is_live(*container->parent)) {
            return {};
        }
        along_x += container->content_x;
        along_y += container->content_y;
        container = &items.item(*container->parent);
    }
    // The containing block: the parent's content box, or what it scrolls when that is larger.
    float block_width = parent.content_width;
    float block_height = parent.content_height;
    if (parent.scroll_state()) {
        float const scrolled_width
            = parent.scroll_state()->content_width - parent.paddings[edge_left] - parent.paddings[edge_right];
        float const scrolled_height
            = parent.scroll_state()->content_height - parent.paddings[edge_top] - parent.paddings[edge_bottom];
        block_width = exceeds(scrolled_width, block_width) ? scrolled_width : block_width;
        block_height = exceeds(scrolled_height, block_height) ? scrolled_height : block_height;
    }
    float const lead_x = record.paddings[edge_left] + record.borders[edge_left];
    float const lead_y = record.paddings[edge_top] + record.borders[edge_top];
    StickyAxis const horizontal { along_x - lead_x,
        record.content_width + lead_x + record.paddings[edge_right] + record.borders[edge_right],
        container->scroll_state() ? container->scroll_state()->offset_x : 0, -container->paddings[edge_left],
        container->content_width + container->paddings[edge_left] + container->paddings[edge_right],
        record.content_x - lead_x, block_width };
    StickyAxis const vertical { along_y - lead_y,
        record.content_height + lead_y + record.paddings[edge_bottom] + record.borders[edge_bottom],
        container->scroll_state() ? container->scroll_state()->offset_y : 0, -container->paddings[edge_top],
        container->content_height + container->paddings[edge_top] + container->paddings[edge_bottom],
        record.content_y - lead_y, block_height };
    return { sticky_axis_shift(horizontal, style.left, style.right),
        sticky_axis_shift(vertical, style.top, style.bottom) };
}

namespace {

// The sticky shift of an item (asked only of sticky boxes) and whether it is fixed, its
// style read once.
StickyOffset shift_of(Document const& document, RenderItemHandle handle, RenderItem const& item, bool& fixed)
{
    std::uint32_t const position = document.element(item.element).computed_style->position;
    fixed = position == element::position_fixed;
    return position == element::position_sticky ? sticky_offset(document, handle) : StickyOffset {};
}

}

bool add_ancestor_offsets(Document const& document, RenderItemHandle handle, float& x, float& y,
    absl::FunctionRef<std::pair<float, float>()> fixed_origin)
{
    RenderItemArena const& items = document.render.items;
    for (std::optional<RenderItemHandle> parent = items.item(handle).parent; parent;) {
        if (!items.is_live(*parent)) {
            return false;
        }
        RenderItem const& up = items.item(*parent);
        bool fixed = false;
        StickyOffset const shift = shift_of(document, *parent, up, fixed);
        x += up.content_x + shift.dx - (up.scroll_state() ? up.scroll_state()->offset_x : 0);
        y += up.content_y + shift.dy - (up.scroll_state() ? up.scroll_state()->offset_y : 0);
        if (fixed) {
            auto const [origin_x, origin_y] = fixed_origin();
            x += origin_x;
            y += origin_y;
            return true;
        }
        parent = up.parent;
    }
    return true;
}

BoxRect document_position(Document const& document, RenderItemHandle handle, std::pair<float, float> fixed_origin)
{
    RenderItem const& record = document.render.items.item(handle);
    bool fixed = false;
    StickyOffset const own = shift_of(document, handle, record, fixed);
    BoxRect box { record.content_x + own.dx, record.content_y + own.dy, record.content_width, record.content_height };
    if (fixed) {
        box.x += fixed_origin.first;
        box.y += fixed_origin.second;
        return box;
    }
    // A freed ancestor ends the walk: the offsets below it stay.
    (void)add_ancestor_offsets(document, handle, box.x, box.y, [&] { return fixed_origin; });
    return box;
}

std::optional<std::vector<BoxRect>> inline_boxes(Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    if (record.kind == kind_inline) {
        return record.fragments().to_vector();
    }
    if (record.kind != kind_table_row) {
        return std::nullopt;
    }
    // NOTE: cells are placed against the table's content box and rows keep no offsets of
    // their own, so a cell's box needs nothing of the row's position.
    std::vector<BoxRect> boxes;
    for (RenderItemHandle child : record.children) {
        RenderItem const& cell = items.item(child);
        if (document.element(cell.element).computed_style->display != element::display_table_cell) {
            continue;
        }
        boxes.push_back({ cell.content_x - cell.borders[edge_left] - cell.paddings[edge_left],
            cell.content_y - cell.margins[edge_top] - cell.borders[edge_top] - cell.paddings[edge_top]
                - record.borders[edge_top] - record.paddings[edge_top],
            cell.content_width + cell.paddings[edge_left] + cell.paddings[edge_right] + cell.borders[edge_left]
                + cell.borders[edge_right] - cell.margins[edge_left],
            cell.content_height + cell.margins[edge_top] + cell.margins[edge_bottom] + cell.borders[edge_top]
                + cell.borders[edge_bottom] + cell.paddings[edge_top] + cell.paddings[edge_bottom]
                + record.borders[edge_top] + record.borders[edge_bottom] + record.paddings[edge_top]
                + record.paddings[edge_bottom] });
    }
    return boxes;
}

}
