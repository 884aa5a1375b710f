// The document position of a render item: its content box with the offsets of its
// ancestors added and their scroll offsets taken away.

#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

BoxRect document_position(Document const& document, RenderItemHandle handle, std::pair<float, float> fixed_origin)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    // FIXME(#26): sticky shifts join with sticky positioning; they are 0 until then.
    BoxRect box { record.content_x, record.content_y, record.content_width, record.content_height };
    auto is_fixed
        = [&](RenderItem const& item) { return document.element(item.element).computed_style->position == 3; };
    if (is_fixed(record)) {
        box.x += fixed_origin.first;
        box.y += fixed_origin.second;
        return box;
    }
    std::optional<RenderItemHandle> parent = record.parent;
    while (parent && items.is_live(*parent)) {
        RenderItem const& up = items.item(*parent);
        box.x += up.content_x - (up.scroll ? up.scroll->offset_x : 0);
        box.y += up.content_y - (up.scroll ? up.scroll->offset_y : 0);
        if (is_fixed(up)) {
            box.x += fixed_origin.first;
            box.y += fixed_origin.second;
            return box;
        }
        parent = up.parent;
    }
    return box;
}

}
