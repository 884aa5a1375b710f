#include "brindle/patch/patch_lists.h"

#include <algorithm>
#include <utility>

namespace brindle::patch {

using document::Document;
using element::ElementId;
using render_item::RenderItemHandle;

namespace {

// Has the next layout lay out a live item again: it needs layout, keeps no cached layout or
// measure, and is no longer tried alone at its last place.
void mark_for_layout(Document& document, RenderItemHandle handle)
{
    auto& record = document.render.items.item(handle);
    if (record.needs_layout == 0) {
        document.render.dirty_items.push_back(handle);
    }
    record.needs_layout = 1;
    record.marked_clean = 0;
    if (record.cache) {
        record.cache->layout_cache.valid = 0;
        record.cache->measure_cache[0].valid = 0;
        record.cache->measure_cache[1].valid = 0;
    }
}

// Zeroes the stored box of a live item and has the next layout place it again (tried alone
// at its last place, it would get back the box just cleared).
void clear_item_box(Document& document, RenderItemHandle handle)
{
    auto& record = document.render.items.item(handle);
    record.content_x = 0;
    record.content_y = 0;
    record.content_width = 0;
    record.content_height = 0;
    mark_for_layout(document, handle);
}

// Marks the ancestors of a cleared item for layout, so that the layout reaches it from the
// root.
void mark_ancestors(Document& document, RenderItemHandle handle)
{
    auto& items = document.render.items;
    for (auto up = items.item(handle).parent; up && items.is_live(*up); up = items.item(*up).parent) {
        mark_for_layout(document, *up);
    }
}

}

void snapshot_item_boxes(Document& document)
{
    auto& patching = document.patching;
    auto const& render = document.render;
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t, RenderItemHandle>> stamp;
    if (render.root_item) {
        stamp.emplace(render.builds, render.change_counter, render.layouts, render.layout_epoch, *render.root_item);
    }
    // OPTIMIZATION: with no build, change of the tree, layout or clearing since the last
    // snapshot, every box is as it noted.
    if (stamp && patching.item_boxes_stamp == stamp) {
        patching.item_boxes_taken = 1;
        return;
    }
    patching.item_boxes_stamp = stamp;
    auto& boxes = patching.item_boxes;
    boxes.clear();
    auto const& items = document.render.items;
    if (document.render.root_item) {
        // (item, the document position of its parent's content box)
        std::vector<std::pair<RenderItemHandle, std::pair<float, float>>> stack { { *document.render.root_item,
            { 0.0f, 0.0f } } };
        while (!stack.empty()) {
            auto const [handle, origin] = stack.back();
            stack.pop_back();
            auto const& record = items.item(handle);
            float const x = origin.first + record.content_x;
            float const y = origin.second + record.content_y;
            boxes.push_back({ handle.index, handle.generation, x, y, record.content_width, record.content_height });
            for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
                stack.emplace_back(*child, std::pair { x, y });
            }
        }
    }
    document.patching.item_boxes_taken = 1;
}

void clear_item_boxes(Document& document, std::uint8_t track_item_boxes)
{
    if (!document.render.root_item) {
        return;
    }
    auto& items = document.render.items;
    std::vector<RenderItemHandle> cleared;
    if (track_item_boxes != 0) {
        for (RenderItemHandle handle : std::exchange(document.patching.stale_boxes, {})) {
            if (items.is_live(handle)) {
                clear_item_box(document, handle);
                cleared.push_back(handle);
            }
        }
    } else {
        std::vector<RenderItemHandle> stack { *document.render.root_item };
        while (!stack.empty()) {
            RenderItemHandle const handle = stack.back();
            stack.pop_back();
            clear_item_box(document, handle);
            auto const& children = items.item(handle).children;
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        cleared.push_back(*document.render.root_item);
    }
    for (RenderItemHandle handle : cleared) {
        mark_ancestors(document, handle);
    }
    if (!cleared.empty()) {
        document.patching.item_boxes_stamp.reset();
    }
    // A cleared item tried alone would take back the box it had.
    document.render.take_relayout_roots();
}

bool collect_text_run(
    Document const& document, std::uint8_t allowed, std::uint8_t present, ElementId id, std::vector<ElementId>& out)
{
    if (allowed != 1 || present != 1) {
        return false;
    }
    auto const& record = document.element(id);
    if (record.children.empty() || record.computed_style->display == element::display_list_item) {
        return false;
    }
    bool const words_only = std::all_of(record.children.begin(), record.children.end(), [&](ElementId child) {
        auto const kind = document.element(child).kind;
        return kind == element::kind_text || kind == element::kind_space;
    });
    if (!words_only) {
        return false;
    }
    out.push_back(id);
    for (ElementId child : record.children) {
        if (document.element(child).kind == element::kind_text) {
            out.push_back(child);
        }
    }
    return true;
}

}
