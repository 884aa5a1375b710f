// A fieldset's border broken by its legend (HTML 15.3.13).

#include "brindle/paint/fieldset_border.h"

#include "brindle/document/style_pass.h"

namespace brindle::paint {

using namespace render_item;

std::optional<LegendGap> legend_gap(document::Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& fieldset = items.item(handle);
    if (document.element(fieldset.element).kind != element::kind_fieldset) {
        return std::nullopt;
    }
    std::optional<ElementId> const legend = document::rendered_legend(document, fieldset.element);
    if (!legend) {
        return std::nullopt;
    }
    for (RenderItemHandle child : fieldset.children) {
        RenderItem const& record = items.item(child);
        if (record.element != *legend) {
            continue;
        }
        LegendGap gap;
        float const height = record.border_box_height();
        // A legend 20 high over a top border of 2 gives (20 - 2) / 2 = 9. A legend no taller than
        // the border gives 0 or less, which becomes 0, so the border is never moved up.
        float const excess = (height - fieldset.borders[edge_top]) / 2;
        gap.shift = excess >= tolerance ? excess : 0;
        // The legend's content_x counts from the fieldset's content box; adding the fieldset's own
        // brings it into the parent's coordinates, and padding and border step out to the border
        // edge.
        gap.legend_left
            = fieldset.content_x + record.content_x - record.paddings[edge_left] - record.borders[edge_left];
        gap.legend_width = record.border_box_width();
        return gap;
    }
    return std::nullopt;
}

}
