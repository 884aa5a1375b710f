// The table painter: captions, row backgrounds and cells in grid order, the content of each
// through the draw walk, and collapsed borders (CSS 2 17.6.2) on top of every background.

#include "brindle/render_table/table_painter.h"

#include <algorithm>

namespace brindle::render_table {

using namespace render_item;

namespace {

// Touching edges do not cull.
bool outside(layout::PaintBounds const& bounds, float x, float y, BoxRect const& clip)
{
    // The bounds are relative to (x, y), so they are shifted before the comparison. With max_x 50
    // and x 100 the right edge is 150: a clip starting at 150 still keeps the item, one starting
    // at 151 drops it.
    return clip.x > bounds.max_x + x || bounds.min_x + x > clip.x + clip.width || clip.y > bounds.max_y + y
        || bounds.min_y + y > clip.y + clip.height;
}

BoxRect border_box(RenderItem const& record, float x, float y)
{
    // content_x and content_y locate the content box, so padding and border are taken off to reach
    // the outer corner: x 100, content_x 12, padding 8 and border 2 give 102.
    return { x + record.content_x - record.paddings[edge_left] - record.borders[edge_left],
        y + record.content_y - record.paddings[edge_top] - record.borders[edge_top], record.border_box_width(),
        record.border_box_height() };
}

}

void draw_table(document::Document const& document, RenderItemHandle table, TablePaint const& at, TableWalk& walk)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(table);
    if (!record.table_state() || !record.table_state()->grid) {
        return;
    }
    TableGrid const& grid = *record.table_state()->grid;
    // Captions, rows and cells are all placed from this one origin, the table's content box; a
    // cell's position does not include its row's.
    float const x = at.x + record.content_x;
    float const y = at.y + record.content_y;
    bool const culling = at.cull && at.clip;
    // A border_collapse of 0 is the collapsing case.
    bool const collapse = document.element(record.element).computed_style->border_collapse == 0;
    // Culled: wholly outside the clip, or painting nothing.
    auto culled = [&](RenderItemHandle item) {
        if (!culling) {
            return false;
        }
        layout::PaintBounds const& bounds = walk.bounds(item);
        // Unbounded has to be tested first, since the edges and the empty flag must not cull such
        // an item.
        if (bounds.unbounded) {
            return false;
        }
        return bounds.empty != 0 || outside(bounds, x, y, *at.clip);
    };
    auto draw = [&](RenderItemHandle item) {
        if (at.blocks_pass) {
            walk.record_painted_item(item);
            walk.draw_item(item, x, y);
        }
        walk.draw_children(item, x, y);
    };
    for (RenderItemHandle caption : grid.captions) {
        if (walk.shown(caption) && !culled(caption)) {
            draw(caption);
        }
    }
    // A negative count becomes 0 before the cast; cast directly, -1 would turn into a huge
    // unsigned value.
    auto const rows = static_cast<std::size_t>(grid.row_count > 0 ? grid.row_count : 0);
    auto const columns = static_cast<std::size_t>(grid.column_count > 0 ? grid.column_count : 0);
    auto shown_row
        = [&](std::size_t r) { return r < grid.rows.size() && grid.rows[r].item && walk.shown(*grid.rows[r].item); };
    for (std::size_t r = 0; r < rows; ++r) {
        if (!shown_row(r)) {
            continue;
        }
        RenderItemHandle const row = *grid.rows[r].item;
        // The row is drawn without a cull test or a paint record, and its children are not walked
        // from here: the cells are reached through the grid below.
        if (at.blocks_pass && element::is_html_kind(document.element(items.item(row).element).kind)) {
            walk.draw_item(row, x, y);
        }
        for (std::size_t c = 0; r < grid.cells.size() && c < columns && c < grid.cells[r].size(); ++c) {
            TableCell const& cell = grid.cells[r][c];
            // has_item is checked before cell.item is used, so slots without an item are passed
            // over.
            if (cell.has_item && walk.shown(cell.item) && !culled(cell.item)) {
                draw(cell.item);
            }
        }
    }
    if (!collapse || !at.blocks_pass) {
        return;
    }
    // Unlike culled, this tests against the clip even when at.cull is off.
    auto meets_clip = [&](BoxRect const& box) { return rect_intersects(box, at.clip, false); };
    // The table's border goes round its grid: captions above and below stand outside it.
    BoxRect own = border_box(items.item(table), at.x, at.y);
    float below = 0;
    for (RenderItemHandle caption : grid.captions) {
        if (document.element(items.item(caption).element).computed_style->caption_side != 0) {
            below += items.item(caption).margin_box_height();
        }
    }
    own.y += grid.top_caption_height;
    // A height of 200 with 30 of captions above and 20 below leaves 150, starting 30 lower. The
    // clamp stops captions taller than the box from making it negative.
    own.height = std::max(0.0f, own.height - grid.top_caption_height - below);
    if (meets_clip(own)) {
        walk.draw_borders(table, own);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        if (!shown_row(r)) {
            continue;
        }
        for (std::size_t c = 0; r < grid.cells.size() && c < columns && c < grid.cells[r].size(); ++c) {
            TableCell const& cell = grid.cells[r][c];
            if (!cell.has_item || !walk.shown(cell.item)) {
                continue;
            }
            BoxRect const box = border_box(items.item(cell.item), x, y);
            if (meets_clip(box)) {
                walk.draw_borders(cell.item, box);
            }
        }
    }
}

}
