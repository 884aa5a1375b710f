#include "brindle/patch/patch_lists.h"

#include <algorithm>
#include <span>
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
    patching.item_boxes_taken = 1;
    // OPTIMIZATION: with no build, change of the tree, layout or clearing since the last
    // snapshot, every box is as it noted.
    if (stamp && patching.item_boxes_stamp == stamp) {
        return;
    }
    patching.item_boxes_stamp = stamp;
    // OPTIMIZATION: noted when something is about to move a box; a patch that clears boxes
    // notes only the items it clears and what lies under them.
    patching.item_boxes_pending = 1;
}

namespace {

// Notes the boxes of the items about to be cleared (the live ones of `handles`), their
// ancestors, and the subtrees of those at which marking started, in tree order and
// document coordinates, as the pending snapshot.
void note_cleared_boxes(Document& document, std::span<RenderItemHandle const> handles)
{
    auto& patching = document.patching;
    if (std::exchange(patching.item_boxes_pending, 0) == 0 || patching.item_boxes_taken == 0) {
        return;
    }
    auto const& items = document.render.items;
    // Items on the way down to a cleared item, by index.
    std::vector<std::uint32_t> on_way;
    for (RenderItemHandle handle : handles) {
        for (std::optional<RenderItemHandle> at = handle; at && items.is_live(*at); at = items.item(*at).parent) {
            on_way.push_back(at->index);
        }
    }
    std::sort(on_way.begin(), on_way.end());
    on_way.erase(std::unique(on_way.begin(), on_way.end()), on_way.end());
    auto const reached
        = [&](RenderItemHandle handle) { return std::binary_search(on_way.begin(), on_way.end(), handle.index); };
    auto& boxes = patching.item_boxes;
    boxes.clear();
    struct Entry {
        RenderItemHandle handle;
        float x;
        float y;
        bool whole;
    };
    std::vector<Entry> stack { { *document.render.root_item, 0.0f, 0.0f, false } };
    while (!stack.empty()) {
        Entry const entry = stack.back();
        stack.pop_back();
        BASE_CHECK(items.is_live(entry.handle) && "a live render item");
        auto const& record = items.item(entry.handle);
        float const x = entry.x + record.content_x;
        float const y = entry.y + record.content_y;
        boxes.push_back(
            { entry.handle.index, entry.handle.generation, x, y, record.content_width, record.content_height });
        // Below an item where marking started everything moves with it.
        bool const whole = entry.whole || (record.relayout_root == 1 && reached(entry.handle));
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            if (whole || reached(*child)) {
                stack.push_back({ *child, x, y, whole });
            }
        }
    }
}

}

void clear_item_boxes(Document& document, std::uint8_t track_item_boxes)
{
    if (!document.render.root_item) {
        return;
    }
    auto& items = document.render.items;
    auto& render = document.render;
    if (track_item_boxes != 0) {
        std::vector<RenderItemHandle> stale = std::exchange(document.patching.stale_boxes, {});
        std::erase_if(stale, [&](RenderItemHandle handle) { return !items.is_live(handle); });
        if (!stale.empty()) {
            note_cleared_boxes(document, stale);
        }
        bool laid_out = false;
        for (RenderItemHandle handle : stale) {
            auto& record = items.item(handle);
            if (record.needs_layout == 0) {
                // Laid out since it was marked: only a new mark has the next layout place it.
                clear_item_box(document, handle);
                mark_ancestors(document, handle);
                laid_out = true;
                continue;
            }
            // Still marked as the patch left it: the next layout places it, and gives back
            // the box first, for a layout alone at its last place.
            render.cleared_boxes.push_back(
                { handle, { record.content_x, record.content_y, record.content_width, record.content_height } });
            record.content_x = 0;
            record.content_y = 0;
            record.content_width = 0;
            record.content_height = 0;
        }
        if (laid_out) {
            // A cleared item tried alone would take back the box it had.
            render.take_relayout_roots();
        }
        if (!stale.empty()) {
            document.patching.item_boxes_stamp.reset();
        }
        return;
    }
    document.settle_item_boxes();
    std::vector<RenderItemHandle> stack { *render.root_item };
    while (!stack.empty()) {
        RenderItemHandle const handle = stack.back();
        stack.pop_back();
        clear_item_box(document, handle);
        auto const& children = items.item(handle).children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    document.patching.item_boxes_stamp.reset();
    // A cleared item tried alone would take back the box it had.
    render.take_relayout_roots();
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
