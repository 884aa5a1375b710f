#pragma once

#include <cstdint>
#include <optional>

#include "brindle/document/document.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/render_item/render_item.h"

namespace brindle::render_table {

using render_item::BoxRect;
using render_item::RenderItemHandle;

// What the table painter asks of the draw walk that hands it a table.
class TableWalk {
public:
    virtual ~TableWalk() = default;
    // Whether the item or anything below it may be drawn: not skipped and displayed (a
    // hidden item draws nothing of its own, but its visible descendants are drawn).
    virtual bool shown(RenderItemHandle item) = 0;
    // The item's paint bounds with everything below it, before its own transform, in its
    // parent's content coordinates.
    virtual layout::PaintBounds const& bounds(RenderItemHandle item) = 0;
    // Appends the item to the paint record.
    virtual void record_painted_item(RenderItemHandle item) = 0;
    // Draws the item's own box; (x, y) is the document position of its parent's content box.
    virtual void draw_item(RenderItemHandle item, float x, float y) = 0;
    // Continues the walk into the item's content for the pass and level being drawn.
    virtual void draw_children(RenderItemHandle item, float x, float y) = 0;
    // Draws the borders of the item's element on `box` (a border box in document positions).
    virtual void draw_borders(RenderItemHandle item, BoxRect const& box) = 0;
};

struct TablePaint {
    // The document position of the content-box origin of the table's parent.
    float x { 0 };
    float y { 0 };
    std::optional<BoxRect> clip;
    // When set and a clip is given, captions and cells wholly outside it are skipped.
    bool cull { false };
    // The pass of in-flow blocks: the only one in which boxes of the table are drawn; the
    // other passes only continue into the content.
    bool blocks_pass { true };
};

// Paints table `table` (which must be live): its captions, then row by row the row's
// background and the cells that start in the row, each followed by its content; in a table
// that collapses its borders the cells are drawn without borders and the table's borders and
// then every shown cell's follow all of them. A table without a grid draws nothing of its content.
void draw_table(document::Document const& document, RenderItemHandle table, TablePaint const& at, TableWalk& walk);

}
