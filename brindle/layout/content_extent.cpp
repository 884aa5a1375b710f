// How far laid-out content reaches: the scroll extents of scroll containers and of the
// document, and the content bounds of a subtree.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "brindle/layout/element_slots.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/layout/paint_extent_inlines.h"

namespace brindle::layout {

using namespace render_item;

namespace {

bool clips(ComputedStyle const& style)
{
    return style.overflow != element::overflow_visible || (style.contain & element::contain_paint) != 0;
}

bool is_scroll_container(std::uint32_t overflow)
{
    return overflow == element::overflow_hidden || overflow == element::overflow_scroll
        || overflow == element::overflow_auto;
}

void raise(float& value, float other)
{
    if (clearly_greater(other, value)) {
        value = other;
    }
}

// Raises the extent to the item's margin box, placed at the offsets its parent measures it
// at. The leaf, full and kept measures all add in this order, so they agree bit for bit.
// Inline: every leaf the measures and the kept extents meet is raised through it.
[[gnu::always_inline]] inline void raise_to_margin_box(
    ScrollExtent& extent, RenderItem const& record, float offset_x, float offset_y)
{
    raise(extent.right,
        offset_x + record.content_x + record.content_width + record.margins[edge_right] + record.paddings[edge_right]
            + record.borders[edge_right]);
    raise(extent.bottom,
        offset_y + record.content_y + record.content_height + record.margins[edge_bottom] + record.paddings[edge_bottom]
            + record.borders[edge_bottom]);
}

// Raises the extent by the line pieces of an inline item or the cells of a row (in the
// parent's content coordinates) and returns true; false for any other item.
bool raise_by_fragments(
    Document const& document, RenderItemHandle handle, ScrollExtent& extent, float offset_x, float offset_y)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    auto add = [&](BoxRect const& rect) {
        raise(extent.right, rect.x + offset_x + rect.width);
        raise(extent.bottom, rect.y + offset_y + rect.height);
    };
    if (record.kind == kind_inline) {
        for (BoxRect const& rect : record.fragments()) {
            add(rect);
        }
        return true;
    }
    if (record.kind != kind_table_row) {
        return false;
    }
    for (RenderItemHandle child : record.children) {
        RenderItem const& cell = items.item(child);
        if (document.element(cell.element).computed_style->display == element::display_table_cell) {
            add({ record.content_x + cell.margin_box_left(), record.content_y + cell.margin_box_top(),
                cell.margin_box_width(), cell.margin_box_height() });
        }
    }
    return true;
}

}

std::pair<float, float> textarea_content_size(Document const& document, RenderItemHandle handle)
{
    RenderItem const& record = document.render.items.item(handle);
    if (!record.inline_content) {
        return { 0, 0 };
    }
    ComputedStyle const& style = *document.element(record.element).computed_style;
    float widest = 0;
    for (LineBox const& line : record.inline_content->lines) {
        widest = std::max(widest, line.content_width);
    }
    float const line_height = style.line_height_px > 0 ? style.line_height_px : style.font_metrics.height;
    return { widest, static_cast<float>(record.inline_content->lines.size()) * line_height };
}

void clamp_scroll_offsets(ScrollState& state)
{
    auto clamp = [](float& offset, float range) {
        range = range > 0 ? range : 0;
        if (offset < 0 && -offset >= tolerance) {
            offset = 0;
        } else if (clearly_greater(offset, range)) {
            offset = range;
        }
    };
    clamp(state.offset_x, state.content_width - state.port.width);
    clamp(state.offset_y, state.content_height - state.port.height);
}

namespace {

constexpr std::uint32_t no_row = PaintRow::no_row;

// `table`, when given, gets the row of every item measured, under the row `parent`.
void measure_extent(Document& document, RenderItemHandle handle, ScrollExtent& extent, float offset_x, float offset_y,
    PaintTableWriter* table, std::uint32_t parent);

// OPTIMIZATION: the measure of a childless item that is neither a scroll container nor
// an inline box or a table row (the words of a page, most of its items), as
// `measure_extent` would take it in its parent's content coordinates, without its calls
// and the kept extent it would write (a childless item reaches nothing below it). False,
// having done nothing, for any other item. The measure that writes the paint table takes
// these items on a road of its own (`children_extent`).
// `record` is the item's.
[[gnu::always_inline]] inline bool measure_leaf(Document& document, RenderItem const& record, ScrollExtent& extent)
{
    if (!record.children.empty() || record.kind == kind_inline || record.kind == kind_table_row) {
        return false;
    }
    ElementRecord const& element = document.element(record.element);
    ComputedStyle const& style = *element.computed_style;
    if (is_scroll_container(style.overflow)) {
        return false;
    }
    if (record.skip || style.display == element::display_none || style.visibility != 0
        || style.position == element::position_fixed) {
        return true;
    }
    // The offsets the parent measures its children at, kept in the sums: 0 + -0 is +0.
    raise_to_margin_box(extent, record, 0.0f, 0.0f);
    return true;
}

// The children loop of `children_extent` that writes their rows under `row` into `table`,
// raising `local` by them.
// OPTIMIZATION: out of line, so that the measure without a table keeps a lighter frame.
[[gnu::noinline]] void write_children_rows(
    Document& document, ChildList const& children, ScrollExtent& local, PaintTableWriter& writer, std::uint32_t row)
{
    PaintTableWriter* const table = &writer;
    RenderItemArena& items = document.render.items;
    // OPTIMIZATION: `measure_leaf` with its questions of the style asked once for a run
    // of leaves of one style (the words of a text): whether it is a scroll container,
    // its paint traits, and whether it is shown where it stands. The arena and the
    // element records are looked up once: the rows written may alias their bounds,
    // which would be loaded again at every step.
    RenderItemArena::Slots const slots = items.slots();
    ElementSlots const elements { document };
    ComputedStyle const* leaf_style = nullptr;
    float leaf_spread = 0;
    std::uint32_t leaf_flags = 0;
    bool leaf_shown = false;
    RenderItemHandle const* const list = children.data();
    std::size_t const count = children.size();
    PaintTableWriter::LeafRun leaves;
    for (std::size_t k = 0; k < count; ++k) {
        RenderItemHandle const child = list[k];
        // OPTIMIZATION: the walk is bound by memory: the record of the item six steps on
        // is asked for ahead of its reading, the lines that hold what the loop reads (a
        // prefetch of any address is harmless, and its index is checked when read).
        if (k + 6 < count) {
            char const* const ahead = reinterpret_cast<char const*>(slots.first + list[k + 6].index);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 128);
            __builtin_prefetch(ahead + 192);
        }
        RenderItem const& leaf = slots.item(child);
        if (!leaf.children.empty() || leaf.kind == kind_inline || leaf.kind == kind_table_row) {
            table->close_leaves(leaves, row);
            measure_extent(document, child, local, 0, 0, table, row);
            continue;
        }
        ElementRecord const& element = elements.at(leaf.element);
        ComputedStyle const& style = *element.computed_style;
        if (&style != leaf_style) {
            if (is_scroll_container(style.overflow)) {
                table->close_leaves(leaves, row);
                measure_extent(document, child, local, 0, 0, table, row);
                continue;
            }
            leaf_style = &style;
            StyleExtents::Entry const& traits = table->traits_of(style);
            leaf_spread = traits.spread;
            // OPTIMIZATION: an only child takes a row of its own, which costs less than
            // a row of leaves of one.
            leaf_flags = (traits.clips ? paint_row_clips : 0) | (traits.keeps ? paint_row_keeps : 0)
                | (traits.keeps && count > 1 ? paint_row_leaves : 0);
            leaf_shown = style.display != element::display_none && style.visibility == 0
                && style.position != element::position_fixed;
        }
        float const shadow = table->parent_text_shadow(document, element);
        table->write_leaf(child, leaf, element, leaf_spread, shadow, leaf_flags, row, leaves);
        if (!leaf.skip && leaf_shown) {
            raise_to_margin_box(local, leaf, 0.0f, 0.0f);
        }
        if (leaves.room <= 1 || !detail::is_text_kind(element.kind) || !element.parent) {
            continue;
        }
        // OPTIMIZATION: after a word or space that opened or joined a run, the next words and
        // spaces of its style and parent join it in a loop without calls, so that the run's
        // union and `local` stay in registers (text only: other leaves would spill them).
        // It takes just what the join of `write_leaf` takes: a childless item that is
        // neither an inline box nor a table row, of the same style (so the same traits) and
        // parent (so the shadow reach that `parent_text_shadow` would return without changing
        // its memo), with finite bounds, while the run has room. Any other leaf leaves the
        // loop before anything is written, for the steps above.
        ElementId const parent = *element.parent;
        float min_x = leaves.min_x;
        float min_y = leaves.min_y;
        float max_x = leaves.max_x;
        float max_y = leaves.max_y;
        std::uint32_t room = leaves.room;
        float right = local.right;
        float bottom = local.bottom;
        while (room > 1 && k + 1 < count) {
            if (k + 7 < count) {
                char const* const ahead = reinterpret_cast<char const*>(slots.first + list[k + 7].index);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 128);
                __builtin_prefetch(ahead + 192);
            }
            RenderItem const& next = slots.item(list[k + 1]);
            if (!next.children.empty() || next.kind == kind_inline || next.kind == kind_table_row) {
                break;
            }
            ElementRecord const& next_element = elements.at(next.element);
            if (&*next_element.computed_style != leaf_style || !detail::is_text_kind(next_element.kind)
                || !next_element.parent || *next_element.parent != parent) {
                break;
            }
            bool finite = false;
            PaintBounds const bounds = detail::leaf_box_extent(
                next, next_element, leaf_spread, shadow, next.content_x, next.content_y, finite);
            if (!finite) {
                break;
            }
            // As `write_leaf` joins them: both are finite.
            min_x = bounds.min_x < min_x ? bounds.min_x : min_x;
            min_y = bounds.min_y < min_y ? bounds.min_y : min_y;
            max_x = max_x < bounds.max_x ? bounds.max_x : max_x;
            max_y = max_y < bounds.max_y ? bounds.max_y : max_y;
            --room;
            if (!next.skip && leaf_shown) {
                // As `raise_to_margin_box` at offsets +0, +0.
                float const reach_x = 0.0f + next.content_x + next.content_width + next.margins[edge_right]
                    + next.paddings[edge_right] + next.borders[edge_right];
                float const reach_y = 0.0f + next.content_y + next.content_height + next.margins[edge_bottom]
                    + next.paddings[edge_bottom] + next.borders[edge_bottom];
                right = clearly_greater(reach_x, right) ? reach_x : right;
                bottom = clearly_greater(reach_y, bottom) ? reach_y : bottom;
            }
            ++k;
        }
        leaves.min_x = min_x;
        leaves.min_y = min_y;
        leaves.max_x = max_x;
        leaves.max_y = max_y;
        leaves.room = room;
        local.right = right;
        local.bottom = bottom;
    }
    table->close_leaves(leaves, row);
}

// How far the children of `handle` reach in its content coordinates (-infinity when
// nothing does), measuring them and the scroll containers among them; when `kept` is
// false the caller needs only the scroll states. For the current extent generation the
// item keeps that it was measured, and an item with a layout cache how far its children
// reach: a subtree that holds no scroll container and was neither laid out nor restyled
// since is not walked again.
// Writes the children's rows under `row` into `table` when given.
ScrollExtent children_extent(
    Document& document, RenderItemHandle handle, bool kept, PaintTableWriter* table, std::uint32_t row)
{
    RenderItemArena& items = document.render.items;
    std::uint16_t const generation = document.render.extent_generation;
    {
        RenderItem& record = items.item(handle);
        // An extent kept by the layout that just ran serves unless the table wants the rows;
        // it is this measure's then.
        if (table == nullptr && record.extent_layout() == document.render.extent_layout) {
            record.cache->extent_generation = generation;
        }
        if (record.extent_generation() == generation && record.scroll_below == 0) {
            if (table) {
                table->leave_children(row);
            }
            return kept ? ScrollExtent { record.cache->children_right, record.cache->children_bottom }
                        : ScrollExtent {};
        }
    }
    constexpr float none = -std::numeric_limits<float>::infinity();
    ScrollExtent local { none, none };
    std::size_t const containers = document.render.scroll_containers.size();
    // Measuring makes and frees no items: the children are read in place.
    // OPTIMIZATION: so the records stay where they are, and each is looked up once. The
    // recursion is bounded by the render tree's depth of 640 items.
    auto const& children = items.item(handle).children;
    if (table) {
        write_children_rows(document, children, local, *table, row);
    } else {
        for (RenderItemHandle const child : children) {
            if (!measure_leaf(document, items.item(child), local)) {
                measure_extent(document, child, local, 0, 0, nullptr, row);
            }
        }
    }
    RenderItem& record = items.item(handle);
    if (record.cache) {
        record.cache->children_right = local.right;
        record.cache->children_bottom = local.bottom;
        record.cache->extent_generation = generation;
    }
    record.scroll_below = document.render.scroll_containers.size() > containers ? 1 : 0;
    return local;
}

void measure_extent(Document& document, RenderItemHandle handle, ScrollExtent& extent, float offset_x, float offset_y,
    PaintTableWriter* table, std::uint32_t parent)
{
    RenderItemArena& items = document.render.items;
    std::uint32_t const row = table ? table->write(document, handle, parent) : no_row;
    if (raise_by_fragments(document, handle, extent, offset_x, offset_y)) {
        // The pieces stand for the boxes inside; the scroll containers among those still
        // get their states (else a scroll box in a table cell or an inline box could never
        // scroll).
        children_extent(document, handle, false, table, row);
        return;
    }
    RenderItem const& record = items.item(handle);
    ElementRecord const& element = document.element(record.element);
    ComputedStyle const& style = *element.computed_style;
    if (record.skip || style.display == element::display_none || style.visibility != 0) {
        if (table) {
            table->leave_children(row);
        }
        return;
    }
    if (style.position != element::position_fixed) {
        raise_to_margin_box(extent, record, offset_x, offset_y);
    }
    float const x = record.content_x;
    float const y = record.content_y;
    if (is_scroll_container(style.overflow)) {
        ScrollExtent local;
        if (element.kind == element::kind_textarea && record.kind == kind_inline_context) {
            auto const [width, height] = textarea_content_size(document, handle);
            local = { width, height };
            if (table) {
                table->leave_children(row);
            }
        } else {
            ScrollExtent const children = children_extent(document, handle, true, table, row);
            raise(local.right, children.right);
            raise(local.bottom, children.bottom);
        }
        RenderItem& box = items.item(handle);
        BoxRect const port { box.content_x - box.paddings[edge_left], box.content_y - box.paddings[edge_top],
            box.content_width + box.paddings[edge_left] + box.paddings[edge_right],
            box.content_height + box.paddings[edge_top] + box.paddings[edge_bottom] };
        float const content_width = local.right + box.paddings[edge_left] + box.paddings[edge_right];
        float const content_height = local.bottom + box.paddings[edge_top] + box.paddings[edge_bottom];
        document.render.scroll_containers.push_back(handle);
        std::optional<ScrollState>& scroll = box.edit_owners().scroll;
        if (!scroll) {
            scroll = ScrollState { port, content_width, content_height, 0, 0 };
            return;
        }
        ScrollState& state = *scroll;
        state.port = port;
        state.content_width = content_width;
        state.content_height = content_height;
        clamp_scroll_offsets(state);
        return;
    }
    bool const reaches_out = !clips(style) && style.display != element::display_table;
    // Clipped content reaches nothing outside, but the scroll containers inside it still
    // get their states.
    ScrollExtent const children = children_extent(document, handle, reaches_out, table, row);
    if (reaches_out) {
        raise(extent.right, (offset_x + x) + children.right);
        raise(extent.bottom, (offset_y + y) + children.bottom);
    }
}

}

void measure_scroll_extent(
    Document& document, RenderItemHandle handle, ScrollExtent& extent, float offset_x, float offset_y)
{
    drop_kept_extents(document);
    measure_extent(document, handle, extent, offset_x, offset_y, nullptr, no_row);
}

namespace {

// Moves the measure's generation on: no extent kept by an earlier measure holds.
void next_extent_generation(Document& document)
{
    auto& render = document.render;
    render.extent_generation = render.extent_generation == UINT16_MAX ? 1 : render.extent_generation + 1;
    if (render.extent_generation == 1) {
        // The generations wrapped: no item may keep an extent that would pass as current.
        for (RenderItem& record : render.items.items) {
            drop_kept_extent(record);
        }
    }
}

}

void next_extent_layout(Document& document)
{
    auto& render = document.render;
    render.extent_layout = render.extent_layout == UINT16_MAX ? 1 : render.extent_layout + 1;
    if (render.extent_layout == 1) {
        for (RenderItem& record : render.items.items) {
            if (record.cache) {
                record.cache->extent_layout = 0;
            }
        }
    }
}

void drop_kept_extents(Document& document)
{
    next_extent_generation(document);
    next_extent_layout(document);
}

void keep_children_extent(Document& document, RenderItemHandle handle)
{
    RenderItemArena& items = document.render.items;
    std::uint16_t const layout = document.render.extent_layout;
    constexpr float none = -std::numeric_limits<float>::infinity();
    ScrollExtent local { none, none };
    // Each child as `measure_extent` takes it in the parent's content coordinates; the
    // extent is not kept when a child is a scroll container or may hold one, or may move
    // after this layout (an absolute, fixed, relative or sticky box: a float's relative
    // offset comes from its formatting context's root).
    // OPTIMIZATION: the children are looked up once: nothing below makes or frees an item.
    auto const& children = items.item(handle).children;
    // OPTIMIZATION: the words of a text follow each other with one style: once a leaf with a
    // style that is static, shown and no scroll container was measured, the next leaves of
    // that style ask `measure_leaf` only whether they are skipped.
    ComputedStyle const* shown_leaf_style = nullptr;
    for (RenderItemHandle const child : children) {
        RenderItem const& record = items.item(child);
        ComputedStyle const& style = *document.element(record.element).computed_style;
        if (&style == shown_leaf_style && record.children.empty() && record.kind != kind_inline
            && record.kind != kind_table_row) {
            if (!record.skip) {
                raise_to_margin_box(local, record, 0.0f, 0.0f);
            }
            continue;
        }
        if (style.position != element::position_static || record.kind == kind_table_row) {
            return;
        }
        if (record.kind == kind_inline) {
            // Its pieces, then its children only for their scroll states: childless boxes
            // that are no scroll container have none.
            raise_by_fragments(document, child, local, 0, 0);
            for (RenderItemHandle inner : record.children) {
                RenderItem const& box = items.item(inner);
                if (!box.children.empty() || box.kind == kind_inline || box.kind == kind_table_row
                    || is_scroll_container(document.element(box.element).computed_style->overflow)) {
                    return;
                }
            }
            continue;
        }
        if (record.children.empty()) {
            if (!measure_leaf(document, record, local)) {
                return;
            }
            // Static (above) and no scroll container (`measure_leaf` measured it).
            if (style.display != element::display_none && style.visibility == 0) {
                shown_leaf_style = &style;
            }
            continue;
        }
        if (record.skip || style.display == element::display_none || style.visibility != 0) {
            continue;
        }
        // A box with children reaches as far as its own layout kept.
        if (record.extent_layout() != layout || record.scroll_below != 0 || !record.cache
            || is_scroll_container(style.overflow)) {
            return;
        }
        constexpr float offset_x = 0;
        constexpr float offset_y = 0;
        raise_to_margin_box(local, record, offset_x, offset_y);
        if (!clips(style) && style.display != element::display_table) {
            raise(local.right, (offset_x + record.content_x) + record.cache->children_right);
            raise(local.bottom, (offset_y + record.content_y) + record.cache->children_bottom);
        }
    }
    RenderItem& record = items.item(handle);
    if (!record.cache) {
        return;
    }
    record.cache->children_right = local.right;
    record.cache->children_bottom = local.bottom;
    record.scroll_below = 0;
    record.cache->extent_layout = layout;
}

void measure_document_extent(Document& document, ScrollExtent& extent)
{
    auto& render = document.render;
    RenderItemArena& items = render.items;
    if (render.has_out_of_flow || render.restyled_overflow) {
        // Positioned boxes placed after the flow, or too many styles changed.
        drop_kept_extents(document);
    } else if (render.extents_built_at != render.builds) {
        // A new tree: what its layout kept holds, what earlier measures kept does not.
        next_extent_generation(document);
    } else {
        // A restyled element may now be hidden, shown, clipped or fixed: its items and
        // their ancestors measure again.
        for (ElementId id : render.restyled) {
            if (!document.holds_element(id)) {
                continue;
            }
            for (RenderItemHandle handle : document.element(id).render_items) {
                drop_kept_extents_up(items, handle);
            }
        }
    }
    render.restyled.clear();
    render.restyled_overflow = 0;
    render.extents_built_at = render.builds;
    // OPTIMIZATION: the measure writes the paint table on its way when it is wanted; the
    // rows of the subtrees it does not walk again are left to the items.
    std::optional<PaintTableWriter> table;
    if (render.paint_table.wanted) {
        render.paint_table.wanted = 0;
        table.emplace(document);
    } else {
        render.paint_table.stamp.reset();
        render.paint_table.rows.clear();
    }
    if (render.root_item) {
        measure_extent(document, *render.root_item, extent, 0, 0, table ? &*table : nullptr, no_row);
        if (table) {
            table->finish(document);
        }
    }
}

void extend_content_bounds(
    Document const& document, RenderItemHandle handle, BoxRect& rect, float origin_x, float origin_y)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    ComputedStyle const& style = *document.element(record.element).computed_style;
    if (record.skip || style.display == element::display_none) {
        return;
    }
    // A hidden box draws nothing of its own, but its visible descendants are drawn.
    if (style.visibility == 0) {
        float const left = origin_x + record.content_x - record.paddings[edge_left] - record.borders[edge_left];
        float const top = origin_y + record.content_y - record.paddings[edge_top] - record.borders[edge_top];
        float const right = origin_x + record.content_x + record.content_width + record.paddings[edge_right]
            + record.borders[edge_right];
        float const bottom = origin_y + record.content_y + record.content_height + record.paddings[edge_bottom]
            + record.borders[edge_bottom];
        float const new_left = clearly_greater(rect.x, left) ? left : rect.x;
        float const new_top = clearly_greater(rect.y, top) ? top : rect.y;
        float const new_right = clearly_greater(right, rect.x + rect.width) ? right : rect.x + rect.width;
        float const new_bottom = clearly_greater(bottom, rect.y + rect.height) ? bottom : rect.y + rect.height;
        rect = { new_left, new_top, new_right - new_left, new_bottom - new_top };
    }
    if (clips(style)) {
        return;
    }
    for (RenderItemHandle child : record.children) {
        if (document.element(items.item(child).element).computed_style->position == element::position_fixed) {
            continue;
        }
        // Bounded by the render tree's depth of 640 items.
        extend_content_bounds(document, child, rect, origin_x + record.content_x, origin_y + record.content_y);
    }
}

}
