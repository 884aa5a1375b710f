#pragma once

// The inline parts of the paint bounds that the scroll-extent measure runs for every item
// as it writes the paint table (`content_extent.cpp`), beside the bounds' own walks.

#include <algorithm>
#include <cstdint>

#include "base/check.h"
#include "brindle/layout/paint_extent.h"

namespace brindle::layout {

namespace detail {

inline bool is_text_kind(std::uint8_t kind) { return kind == element::kind_text || kind == element::kind_space; }

// The text halo and the border box grown by `spread` of an item whose content box starts at
// `left`, `top`: `own_paint_extent` without its line pieces and cells. `parent_text_shadow`
// is the reach of the text shadows of the element's parent (0 without a parent).
[[gnu::always_inline]] inline void box_extent(render_item::RenderItem const& record, ElementRecord const& element,
    float spread, float parent_text_shadow, float left, float top, PaintBounds& bounds)
{
    using namespace render_item;
    float const width = record.content_width;
    float const height = record.content_height;
    if (is_text_kind(element.kind)) {
        float halo = std::max(0.5f * height, 4.0f) + 2;
        if (element.parent) {
            halo += parent_text_shadow;
        }
        bounds.grow(left - halo, top - halo, left + width + halo, top + height + halo);
    }
    bounds.grow(left - record.paddings[edge_left] - record.borders[edge_left] - spread,
        top - record.paddings[edge_top] - record.borders[edge_top] - spread,
        left + width + record.paddings[edge_right] + record.borders[edge_right] + spread,
        top + height + record.paddings[edge_bottom] + record.borders[edge_bottom] + spread);
}

// `box_extent` into empty bounds, as the paint table's rows of leaves take it; `finite` is
// set only when the bounds are not empty and every coordinate is finite (not always then:
// coordinates near the largest float can sum past it).
// OPTIMIZATION: a text's two rectangles are asked for a NaN coordinate through the sum of
// all eight, which is NaN when any of them is (or when two infinities cancel); only then
// are they grown one by one. Otherwise the first is taken whole and the second joined, as
// the two grows would. The sum is finite only when all eight are.
[[gnu::always_inline]] inline PaintBounds leaf_box_extent(render_item::RenderItem const& record,
    ElementRecord const& element, float spread, float parent_text_shadow, float left, float top, bool& finite)
{
    using namespace render_item;
    float const width = record.content_width;
    float const height = record.content_height;
    float const box_left = left - record.paddings[edge_left] - record.borders[edge_left] - spread;
    float const box_top = top - record.paddings[edge_top] - record.borders[edge_top] - spread;
    float const box_right = left + width + record.paddings[edge_right] + record.borders[edge_right] + spread;
    float const box_bottom = top + height + record.paddings[edge_bottom] + record.borders[edge_bottom] + spread;
    PaintBounds bounds;
    if (is_text_kind(element.kind)) {
        float halo = std::max(0.5f * height, 4.0f) + 2;
        if (element.parent) {
            halo += parent_text_shadow;
        }
        float const halo_left = left - halo;
        float const halo_top = top - halo;
        float const halo_right = left + width + halo;
        float const halo_bottom = top + height + halo;
        float const sum
            = ((halo_left + halo_top) + (halo_right + halo_bottom)) + ((box_left + box_top) + (box_right + box_bottom));
        auto const take_both = [&] {
            bounds.min_x = box_left < halo_left ? box_left : halo_left;
            bounds.min_y = box_top < halo_top ? box_top : halo_top;
            bounds.max_x = halo_right < box_right ? box_right : halo_right;
            bounds.max_y = halo_bottom < box_bottom ? box_bottom : halo_bottom;
            bounds.empty = 0;
        };
        // OPTIMIZATION: one test for the common case, finite and so no NaN either (a NaN
        // or an infinity leaves NaN behind the subtraction).
        if (sum - sum == 0) [[likely]] {
            finite = true;
            take_both();
            return bounds;
        }
        finite = false;
        if (sum == sum) {
            take_both();
            return bounds;
        }
        bounds.grow(halo_left, halo_top, halo_right, halo_bottom);
        bounds.grow(box_left, box_top, box_right, box_bottom);
        return bounds;
    }
    float const sum = (box_left + box_top) + (box_right + box_bottom);
    finite = sum - sum == 0;
    bounds.grow(box_left, box_top, box_right, box_bottom);
    return bounds;
}

}

// Inline, as the two below: the bounds ask them for every item.
[[gnu::always_inline]] inline StyleExtents::Entry const& StyleExtents::of(ComputedStyle const& style)
{
    auto const address = reinterpret_cast<std::uintptr_t>(&style);
    Entry& entry = m_entries[(address * 0x9E3779B97F4A7C15u) >> (64 - m_slot_bits)];
    if (entry.style != &style) [[unlikely]] {
        fill(entry, style);
    }
    return entry;
}

[[gnu::always_inline]] inline float StyleExtents::parent_text_shadow(
    Document const& document, ElementRecord const& element)
{
    if (!detail::is_text_kind(element.kind) || !element.parent) {
        return 0;
    }
    // The words of a text are siblings under one parent.
    if (m_last_parent != *element.parent) {
        m_last_parent = *element.parent;
        m_last_parent_shadow = of(*document.element(*element.parent).computed_style).text_shadow;
    }
    return m_last_parent_shadow;
}

[[gnu::always_inline]] inline void PaintTableWriter::write_leaf(RenderItemHandle handle,
    render_item::RenderItem const& record, ElementRecord const& element, float spread, float parent_text_shadow,
    std::uint32_t flags, std::uint32_t parent, LeafRun& run)
{
    using namespace render_item;
    // As `write` measures a childless item in its parent's pass (`leaf_bounds`): neither an
    // inline box nor a row, it paints its box alone.
    bool finite = false;
    PaintBounds const bounds = detail::leaf_box_extent(
        record, element, spread, parent_text_shadow, record.content_x, record.content_y, finite);
    if (finite && (flags & paint_row_leaves) != 0) [[likely]] {
        if (run.room > 1) [[likely]] {
            // As `PaintBounds::grow` joins them: both are finite.
            run.min_x = bounds.min_x < run.min_x ? bounds.min_x : run.min_x;
            run.min_y = bounds.min_y < run.min_y ? bounds.min_y : run.min_y;
            run.max_x = run.max_x < bounds.max_x ? bounds.max_x : run.max_x;
            run.max_y = run.max_y < bounds.max_y ? bounds.max_y : run.max_y;
            --run.room;
            return;
        }
        close_leaves(run, parent);
        run.min_x = bounds.min_x;
        run.min_y = bounds.min_y;
        run.max_x = bounds.max_x;
        run.max_y = bounds.max_y;
        run.room = paint_row_most_leaves;
        run.flags = flags;
        run.content_x = record.content_x;
        run.content_y = record.content_y;
        run.first = handle;
        return;
    }
    close_leaves(run, parent);
    // Made whole before it is appended: the row in the table would be stored twice.
    PaintRow const row { bounds, record.content_x, record.content_y, parent, flags & ~paint_row_leaves, handle };
    m_rows.push_back(row);
    BASE_CHECK(m_rows.size() < PaintRow::no_row);
}

}
