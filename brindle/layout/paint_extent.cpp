// Paint extents: the area each render item's painting can touch, for culling and layers.

#include "brindle/layout/paint_extent.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brindle/element/transform_matrix.h"
#include "brindle/layout/paint_extent_inlines.h"

namespace brindle::layout {

using namespace render_item;

namespace {

using detail::box_extent;
using detail::is_text_kind;

float shadows_outset(std::vector<element::ShadowEntry> const& shadows)
{
    return shadows.empty() ? 0 : shadow_extent(shadows);
}

// How far the item's own box painting reaches outside its border box: its outer shadows
// and its outline, and 2 px of antialiasing.
float box_spread(ComputedStyle const& style)
{
    float extra = shadows_outset(style.box_shadow);
    // NOTE: an outline whose style is none has no width (CSS computes it as 0).
    float const outline = style.outline_style == element::border_none
        ? 0
        : css_length::CssLength::number_value(style.outline_width)
            + std::max(css_length::CssLength::number_value(style.outline_offset), 0.0f);
    if (outline > 0) {
        extra += outline;
    }
    return extra + 2;
}

// `own_paint_extent` of an item whose record and element are at hand, with its style's
// `box_spread` and the reach of its parent element's text shadows (0 without a parent).
void own_extent(Document const& document, RenderItem const& record, ElementRecord const& element, float spread,
    float parent_text_shadow, float x, float y, PaintBounds& bounds)
{
    RenderItemArena const& items = document.render.items;
    float const left = record.content_x + x;
    float const top = record.content_y + y;
    box_extent(record, element, spread, parent_text_shadow, left, top, bounds);
    if (record.kind == kind_table_row) {
        for (RenderItemHandle child : record.children) {
            RenderItem const& cell = items.item(child);
            if (document.element(cell.element).computed_style->display != element::display_table_cell) {
                continue;
            }
            float const cell_left = left + cell.content_x - cell.paddings[edge_left] - cell.borders[edge_left];
            float const cell_top = top + cell.content_y - cell.paddings[edge_top] - cell.borders[edge_top];
            float const cell_right
                = left + cell.content_x + cell.content_width + cell.paddings[edge_right] + cell.borders[edge_right];
            float const cell_bottom
                = top + cell.content_y + cell.content_height + cell.paddings[edge_bottom] + cell.borders[edge_bottom];
            bounds.grow(cell_left - spread, cell_top - spread, cell_right + spread, cell_bottom + spread);
        }
    }
    if (record.kind == kind_inline) {
        for (BoxRect const& fragment : record.fragments()) {
            bounds.grow(fragment.x + x - spread, fragment.y + y - spread, fragment.x + x + fragment.width + spread,
                fragment.y + y + fragment.height + spread);
        }
    }
}

// The reach of the text shadows of `element`'s parent, 0 without a parent.
float parent_text_shadow(Document const& document, ElementRecord const& element)
{
    return element.parent ? shadows_outset(document.element(*element.parent).computed_style->text_shadow) : 0;
}

// Whether `finish` hands the bounds back unchanged for an item of this style: no filter,
// neither fixed nor sticky, no list marker, no transform.
bool finish_keeps(ComputedStyle const& style)
{
    return style.filter.empty() && style.position != element::position_fixed
        && style.position != element::position_sticky
        && !(style.display == element::display_list_item && style.list_style_type != 0) && style.transform.empty();
}

// `finish_paint_bounds` of an item whose record and style are at hand.
std::pair<PaintBounds, PaintBounds> finish(RenderItem const& record, ComputedStyle const& style, PaintBounds bounds)
{
    if (!bounds.empty && !bounds.unbounded && !style.filter.empty()) {
        float const outset = filter_outset(style.filter);
        float const x0 = bounds.min_x - outset;
        float const y0 = bounds.min_y - outset;
        float const x1 = bounds.max_x + outset;
        float const y1 = bounds.max_y + outset;
        if (!std::isnan(x0) && !std::isnan(y0) && !std::isnan(x1) && !std::isnan(y1)) {
            bounds.min_x = x0;
            bounds.min_y = y0;
            bounds.max_x = x1;
            bounds.max_y = y1;
        }
    }
    if (style.position == element::position_fixed || style.position == element::position_sticky) {
        bounds.unbounded = 1;
        return { bounds, bounds };
    }
    if (bounds.empty || bounds.unbounded) {
        return { bounds, bounds };
    }
    if (style.display == element::display_list_item && style.list_style_type != 0) {
        if (!style.list_style_image.empty()) {
            bounds.unbounded = 1;
            return { bounds, bounds };
        }
        float const font = css_length::CssLength::number_value(style.font_size);
        float const text = std::max(style.font_metrics.height, font);
        float const line = std::max(style.line_height_px, text);
        bounds.min_x = -std::numeric_limits<float>::infinity();
        bounds.min_y -= 4 + 2 * line;
        bounds.max_x = std::max(bounds.max_x, record.content_x + text + 4);
        bounds.max_y += 4 + 2 * line;
    }
    if (style.transform.empty()) {
        return { bounds, bounds };
    }
    element::ReferenceBox const box { record.border_box_left(), record.border_box_top(), record.border_box_width(),
        record.border_box_height() };
    element::Transform2D const matrix = element::element_transform_matrix(style, box);
    PaintBounds mapped;
    mapped.tag = bounds.tag;
    bool infinite = false;
    float const xs[2] = { bounds.min_x, bounds.max_x };
    float const ys[2] = { bounds.min_y, bounds.max_y };
    for (float cx : xs) {
        for (float cy : ys) {
            auto const [px, py] = matrix.apply(cx, cy);
            if (std::isnan(px) || std::isnan(py)) {
                continue;
            }
            infinite = infinite || std::isinf(px) || std::isinf(py);
            mapped.grow(px, py, px, py);
        }
    }
    if (infinite) {
        mapped.unbounded = 1;
    }
    return { bounds, mapped };
}

}

float shadow_extent(std::vector<element::ShadowEntry> const& shadows)
{
    float widest = 0;
    for (element::ShadowEntry const& shadow : shadows) {
        if (shadow.inset) {
            continue;
        }
        float const outset = std::max(std::fabs(css_length::CssLength::number_value(shadow.offset_x)),
                                 std::fabs(css_length::CssLength::number_value(shadow.offset_y)))
            + std::fabs(css_length::CssLength::number_value(shadow.spread))
            + 2 * std::fabs(css_length::CssLength::number_value(shadow.blur));
        widest = std::max(widest, outset);
    }
    return widest;
}

float filter_outset(std::vector<element::FilterEntry> const& filters)
{
    float sum = 0;
    for (element::FilterEntry const& filter : filters) {
        if (filter.kind == element::filter_blur) {
            sum += std::ceil(3 * std::fabs(css_length::CssLength::number_value(filter.radius)));
        } else if (filter.kind == element::filter_drop_shadow) {
            sum += std::ceil(3 * std::fabs(css_length::CssLength::number_value(filter.radius)))
                + std::max(std::fabs(css_length::CssLength::number_value(filter.offset_x)),
                    std::fabs(css_length::CssLength::number_value(filter.offset_y)));
        }
    }
    return sum;
}

void own_paint_extent(Document const& document, RenderItemHandle handle, float x, float y, PaintBounds& bounds)
{
    RenderItem const& record = document.render.items.item(handle);
    ElementRecord const& element = document.element(record.element);
    own_extent(document, record, element, box_spread(*element.computed_style), parent_text_shadow(document, element), x,
        y, bounds);
}

std::pair<PaintBounds, PaintBounds> finish_paint_bounds(
    Document const& document, RenderItemHandle handle, PaintBounds bounds)
{
    RenderItem const& record = document.render.items.item(handle);
    return finish(record, *document.element(record.element).computed_style, bounds);
}

void StyleExtents::reset(std::size_t items)
{
    m_slot_bits = 6;
    while (m_slot_bits < max_slot_bits && (std::size_t { 1 } << m_slot_bits) < items) {
        ++m_slot_bits;
    }
    m_entries.assign(std::size_t { 1 } << m_slot_bits, {});
    m_last_parent = no_parent;
}

void StyleExtents::fill(Entry& entry, ComputedStyle const& style)
{
    entry.style = &style;
    entry.spread = box_spread(style);
    entry.text_shadow = shadows_outset(style.text_shadow);
    entry.clips = style.overflow != element::overflow_visible || (style.contain & element::contain_paint) != 0;
    entry.keeps = finish_keeps(style);
}

namespace {

// The bounds of a childless item as its parent's pass measures it: what it paints itself,
// completed.
[[gnu::always_inline]] inline PaintBounds leaf_bounds(Document const& document, RenderItem const& record,
    ElementRecord const& element, StyleExtents::Entry const& traits, float shadow)
{
    PaintBounds leaf;
    if (record.kind == kind_inline || record.kind == kind_table_row) [[unlikely]] {
        own_extent(document, record, element, traits.spread, shadow, 0, 0, leaf);
    } else {
        box_extent(record, element, traits.spread, shadow, record.content_x, record.content_y, leaf);
    }
    return leaf;
}

// Adds a child's bounds (after its transform) to those of its parent, whose content box
// starts at `x`, `y`.
[[gnu::always_inline]] inline void add_child(
    PaintBounds& parent, bool parent_clips, float x, float y, PaintBounds const& child)
{
    if (child.unbounded) {
        parent.unbounded = 1;
    } else if (!child.empty && !parent_clips) {
        parent.grow(child.min_x + x, child.min_y + y, child.max_x + x, child.max_y + y);
    }
}

}

PaintTableWriter::PaintTableWriter(Document& document)
    : m_rows(document.render.paint_table.rows)
{
    document.render.paint_table.stamp.reset();
    m_rows.clear();
    // OPTIMIZATION: a row per live item at most; growing by doubling would move every row
    // written so far several times.
    m_rows.reserve(document.render.items.items.size());
    m_styles.reset(document.render.items.items.size());
}

std::uint32_t PaintTableWriter::write(Document const& document, RenderItemHandle handle, std::uint32_t parent)
{
    RenderItem const& record = document.render.items.item(handle);
    return write(document, handle, record, document.element(record.element), parent);
}

std::uint32_t PaintTableWriter::write(Document const& document, RenderItemHandle handle, RenderItem const& record,
    ElementRecord const& element, std::uint32_t parent)
{
    StyleExtents::Entry const traits = m_styles.of(*element.computed_style);
    float const shadow = m_styles.parent_text_shadow(document, element);
    render_item::PaintRow& row = m_rows.emplace_back();
    row.content_x = record.content_x;
    row.content_y = record.content_y;
    row.parent = parent;
    row.item = handle;
    row.flags = (record.children.empty() ? 0 : render_item::paint_row_has_children)
        | (traits.clips ? render_item::paint_row_clips : 0) | (traits.keeps ? render_item::paint_row_keeps : 0);
    // As the bounds measure the item: alone when it is the root or has children, else in
    // its parent's pass.
    if (!record.children.empty() || parent == render_item::PaintRow::no_row) {
        own_extent(document, record, element, traits.spread, shadow, 0, 0, row.own);
    } else {
        row.own = leaf_bounds(document, record, element, traits, shadow);
    }
    BASE_CHECK(m_rows.size() < render_item::PaintRow::no_row);
    return static_cast<std::uint32_t>(m_rows.size() - 1);
}

void PaintTableWriter::append_leaves(LeafRun& run, std::uint32_t parent)
{
    PaintBounds own;
    own.min_x = run.min_x;
    own.min_y = run.min_y;
    own.max_x = run.max_x;
    own.max_y = run.max_y;
    own.empty = 0;
    std::uint32_t const count = render_item::paint_row_most_leaves + 1 - run.room;
    m_rows.push_back({ own, run.content_x, run.content_y, parent,
        run.flags | (count << render_item::paint_row_count_shift), run.first });
    BASE_CHECK(m_rows.size() < render_item::PaintRow::no_row);
    run.room = 0;
}

void PaintTableWriter::leave_children(std::uint32_t row)
{
    if ((m_rows[row].flags & render_item::paint_row_has_children) != 0) {
        m_rows[row].flags |= render_item::paint_row_from_items;
    }
}

void PaintTableWriter::finish(Document& document)
{
    document.render.paint_table.stamp = render_item::PaintTable::Stamp { document.render.builds,
        document.style_state.style_computations, document.render.layouts, document.patching.patch_generation };
}

std::pair<PaintBounds, PaintBounds> const& SubtreePaintBounds::of(Document const& document, RenderItemHandle handle)
{
    Key const key { document.identity, document.render.builds, document.style_state.style_computations,
        document.render.layouts };
    if (m_key != key) {
        m_slots.clear();
        m_made.clear();
        m_rows.clear();
        m_styles.reset(document.render.items.items.size());
        m_key = key;
        render_item::PaintTable const& table = document.render.paint_table;
        m_read_table = m_use_table && table.stamp
            && *table.stamp
                == render_item::PaintTable::Stamp { document.render.builds, document.style_state.style_computations,
                       document.render.layouts, document.patching.patch_generation };
    }
    if (document.render.root_item && handle == *document.render.root_item) {
        document.render.paint_table.wanted = 1;
    }
    if (m_read_table) {
        std::uint32_t const kept = handle.index < m_slots.size() ? m_slots[handle.index] : 0;
        if (kept == 0 || !m_made[kept - 1].made || m_made[kept - 1].generation != handle.generation) {
            std::uint32_t const row = row_of(document, handle);
            // Childless items, and those whose subtrees have no rows, are measured from the items.
            if (row != render_item::PaintRow::no_row) {
                std::uint32_t const flags = document.render.paint_table.rows[row].flags;
                if ((flags & render_item::paint_row_has_children) != 0
                    && (flags & render_item::paint_row_from_items) == 0) {
                    read_table(document, row);
                }
            }
        }
    }
    return compute(document, handle);
}

std::uint32_t SubtreePaintBounds::row_of(Document const& document, RenderItemHandle handle)
{
    std::vector<render_item::PaintRow> const& rows = document.render.paint_table.rows;
    if (rows.empty()) {
        return render_item::PaintRow::no_row;
    }
    // The root, asked for first by painters, needs no index.
    if (rows[0].item == handle) {
        return 0;
    }
    if (m_rows.empty()) {
        m_rows.assign(document.render.items.items.size(), render_item::PaintRow::no_row);
        for (std::uint32_t index = 0; index < rows.size(); ++index) {
            m_rows[rows[index].item.index] = index;
        }
    }
    std::uint32_t const row = handle.index < m_rows.size() ? m_rows[handle.index] : render_item::PaintRow::no_row;
    return row != render_item::PaintRow::no_row && rows[row].item == handle ? row : render_item::PaintRow::no_row;
}

void SubtreePaintBounds::keep(RenderItemHandle handle, std::pair<PaintBounds, PaintBounds> const& bounds)
{
    if (m_slots[handle.index] == 0) {
        m_made.emplace_back();
        m_slots[handle.index] = static_cast<std::uint32_t>(m_made.size());
    }
    Slot& slot = m_made[m_slots[handle.index] - 1];
    slot.bounds = bounds;
    slot.generation = handle.generation;
    slot.made = 1;
}

void SubtreePaintBounds::read_table(Document const& document, std::uint32_t first)
{
    std::vector<render_item::PaintRow> const& rows = document.render.paint_table.rows;
    RenderItemArena const& items = document.render.items;
    if (m_slots.size() < items.items.size()) {
        m_slots.resize(items.items.size());
    }
    // The items with children whose rows are open, each with the bounds gathered so far;
    // as deep as the render tree (640 items).
    struct Open {
        std::uint32_t row;
        std::uint32_t flags;
        float x;
        float y;
        RenderItemHandle item;
        PaintBounds bounds;
    };
    std::vector<Open> open;
    auto add = [&](PaintBounds const& child) {
        Open& parent = open.back();
        add_child(parent.bounds, (parent.flags & render_item::paint_row_clips) != 0, parent.x, parent.y, child);
    };
    // Completes the innermost open item and adds it to its parent: children are added in
    // their order after the parent's own painting, as `compute` adds them.
    auto close = [&] {
        Open const done = open.back();
        open.pop_back();
        std::pair<PaintBounds, PaintBounds> bounds { done.bounds, done.bounds };
        if ((done.flags & render_item::paint_row_keeps) == 0) [[unlikely]] {
            RenderItem const& record = items.item(done.item);
            bounds = finish(record, *document.element(record.element).computed_style, done.bounds);
        }
        keep(done.item, bounds);
        if (!open.empty()) {
            add(bounds.second);
        }
    };
    render_item::PaintRow const& top = rows[first];
    open.push_back({ first, top.flags, top.content_x, top.content_y, top.item, top.own });
    // The rows are in tree order: those below the first follow it, each under an open row,
    // up to the first row under a row before it.
    for (std::uint32_t index = first + 1; index < rows.size() && rows[index].parent >= first; ++index) {
        render_item::PaintRow const& row = rows[index];
        while (!open.empty() && open.back().row != row.parent) {
            close();
        }
        BASE_CHECK(!open.empty());
        if ((row.flags & render_item::paint_row_from_items) != 0) [[unlikely]] {
            add(compute(document, row.item).second);
            continue;
        }
        if ((row.flags & render_item::paint_row_has_children) != 0) {
            std::uint32_t const kept = m_slots[row.item.index];
            if (kept != 0 && m_made[kept - 1].made && m_made[kept - 1].generation == row.item.generation) [[unlikely]] {
                // Made by an earlier pass: the rows below it (those after it under it or
                // under a row after it) are passed over.
                add(m_made[kept - 1].bounds.second);
                std::uint32_t const made = index;
                while (index + 1 < rows.size() && rows[index + 1].parent >= made) {
                    ++index;
                }
                continue;
            }
            open.push_back({ index, row.flags, row.content_x, row.content_y, row.item, row.own });
            continue;
        }
        PaintBounds leaf = row.own;
        if ((row.flags & render_item::paint_row_keeps) == 0) [[unlikely]] {
            RenderItem const& record = items.item(row.item);
            leaf = finish(record, *document.element(record.element).computed_style, leaf).second;
        }
        add(leaf);
    }
    while (!open.empty()) {
        close();
    }
}

std::pair<PaintBounds, PaintBounds> const& SubtreePaintBounds::compute(
    Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    RenderItem const& record = items.item(handle);
    if (m_slots.size() <= handle.index) {
        m_slots.resize(std::max<std::size_t>(items.items.size(), handle.index + 1));
    }
    std::uint32_t const kept = m_slots[handle.index];
    if (kept != 0 && m_made[kept - 1].made && m_made[kept - 1].generation == handle.generation) {
        return m_made[kept - 1].bounds;
    }
    PaintBounds own;
    ElementRecord const& element = document.element(record.element);
    ComputedStyle const& style = *element.computed_style;
    // A copy: the children's styles may take its entry.
    StyleExtents::Entry const traits = m_styles.of(style);
    own_extent(document, record, element, traits.spread, m_styles.parent_text_shadow(document, element), 0, 0, own);
    float const x = record.content_x;
    float const y = record.content_y;
    // The recursion may grow the slots, never the tree: the record stays where it is.
    // Bounded by the render tree's depth of 640 items.
    for (RenderItemHandle child_handle : record.children) {
        RenderItem const& child_record = items.item(child_handle);
        PaintBounds leaf;
        if (child_record.children.empty()) {
            // OPTIMIZATION: a child without children of its own (mostly the words of a
            // text) is measured here and not kept: asked for alone, it is measured again to
            // the same bounds.
            ElementRecord const& child_element = document.element(child_record.element);
            ComputedStyle const& child_style = *child_element.computed_style;
            // A copy: the parent's style may take its entry.
            StyleExtents::Entry const child_traits = m_styles.of(child_style);
            float const shadow = m_styles.parent_text_shadow(document, child_element);
            leaf = leaf_bounds(document, child_record, child_element, child_traits, shadow);
            if (!child_traits.keeps) {
                leaf = finish(child_record, child_style, leaf).second;
            }
        }
        PaintBounds const& child = child_record.children.empty() ? leaf : compute(document, child_handle).second;
        add_child(own, traits.clips, x, y, child);
    }
    keep(handle, traits.keeps ? std::pair { own, own } : finish(record, style, own));
    return m_made[m_slots[handle.index] - 1].bounds;
}

}
