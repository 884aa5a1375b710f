#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "brindle/element/computed_values.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

using render_item::PaintBounds;

// The largest outset of the outer shadows of a list (inset ones add nothing), at least 0:
// max(|x|, |y|) + |spread| + 2 |blur|.
float shadow_extent(std::vector<element::ShadowEntry> const& shadows);

// How far a filter list draws outside the content: ceil(3 |radius|) for each blur, and
// ceil(3 |blur|) plus the larger offset for each drop-shadow.
float filter_outset(std::vector<element::FilterEntry> const& filters);

// Grows `bounds` by what the item paints itself, its box shifted by (`x`, `y`): the halo of
// a text item, the border box widened by its shadows and outline, the line pieces of an
// inline item and the cells of a row.
void own_paint_extent(Document const& document, RenderItemHandle handle, float x, float y, PaintBounds& bounds);

// Completes bounds gathered for the item: filters widen them, fixed and sticky boxes are
// unbounded, outside list markers reach left; returns the bounds in the item's own space
// and the same after its transform.
std::pair<PaintBounds, PaintBounds> finish_paint_bounds(
    Document const& document, RenderItemHandle handle, PaintBounds bounds);

// What the paint bounds read of style records, made once per record; valid while the
// records it was asked of live.
class StyleExtents {
public:
    struct Entry {
        ComputedStyle const* style { nullptr };
        // How far its box painting reaches outside the border box.
        float spread { 0 };
        // How far its text shadows reach, for the texts under it.
        float text_shadow { 0 };
        // 1 when it clips its overflow (overflow or paint containment).
        std::uint8_t clips { 0 };
        // 1 when completing the bounds leaves them as they are.
        std::uint8_t keeps { 0 };
    };

    // Forgets every record; sized for a tree of about `items` items.
    void reset(std::size_t items);
    Entry const& of(ComputedStyle const& style);
    // The reach of the parent's text shadows for a text or space record, else 0.
    float parent_text_shadow(Document const& document, ElementRecord const& element);

private:
    static void fill(Entry& entry, ComputedStyle const& style);

    // OPTIMIZATION: styles are shared (the words of a text, elements served by the style
    // cache): a direct-mapped table by address spares most items the reading of theirs.
    // On the heap: painters and hit testers hold the bounds on the stack. At most 4096
    // entries, fewer for a small tree, where clearing them would cost more than the reads.
    static constexpr unsigned max_slot_bits = 12;
    unsigned m_slot_bits { max_slot_bits };
    std::vector<Entry> m_entries;
    // The parent element last asked for the reach of its text shadows, and that reach.
    static constexpr ElementId no_parent = 0xffffffffu;
    ElementId m_last_parent { no_parent };
    float m_last_parent_shadow { 0 };
};

// Writes the document's paint table (`render_item::PaintTable`) while the measure of the
// scroll extents walks every item of the render tree, in its order.
class PaintTableWriter {
public:
    // Empties the table; it holds no stamp until `finish`.
    explicit PaintTableWriter(Document& document);
    // Appends the row of the live item `handle` under the row `parent` (`PaintRow::no_row`
    // for the root) and returns its row.
    std::uint32_t write(Document const& document, RenderItemHandle handle, std::uint32_t parent);
    // The same for a caller that holds the item's record and its element's.
    std::uint32_t write(Document const& document, RenderItemHandle handle, render_item::RenderItem const& record,
        element::ElementRecord const& element, std::uint32_t parent);
    // The traits of a style and the reach of the text shadows of an element's parent, for
    // `write_leaf`.
    StyleExtents::Entry const& traits_of(ComputedStyle const& style) { return m_styles.of(style); }
    float parent_text_shadow(Document const& document, ElementRecord const& element)
    {
        return m_styles.parent_text_shadow(document, element);
    }
    // The row of leaves being gathered for the children of one item: the union of their
    // bounds, one more than how many more may join it (0 while none is open), and the row's
    // first item, its content box's place and its flags; appended when it is closed
    // (`close_leaves`).
    struct LeafRun {
        float min_x { 0 };
        float min_y { 0 };
        float max_x { 0 };
        float max_y { 0 };
        std::uint32_t room { 0 };
        std::uint32_t flags { 0 };
        float content_x { 0 };
        float content_y { 0 };
        RenderItemHandle first;
    };
    // OPTIMIZATION: `write` for the live childless item `handle` that is neither an inline
    // box nor a table row and is not the root, given what `write` reads of its style and
    // its parent's: the `spread` of its traits (`traits_of`), the reach of its parent's
    // text shadows (`StyleExtents::parent_text_shadow`) and its row's `paint_row_clips` and
    // `paint_row_keeps` bits in `flags`. With `paint_row_leaves` in `flags` too (never
    // without `paint_row_keeps`), it joins `run` if its bounds are finite (opening the run
    // if need be); else it takes a row of its own. The caller passes the same run for the
    // children of one item, one after the other, and closes it before any other row is
    // written. Inline (`paint_extent_inlines.h`), as the measure writes most rows so.
    void write_leaf(RenderItemHandle handle, render_item::RenderItem const& record,
        element::ElementRecord const& element, float spread, float parent_text_shadow, std::uint32_t flags,
        std::uint32_t parent, LeafRun& run);
    // Appends the open row of leaves of `run` under the row `parent`, if one is open, and
    // leaves none open.
    void close_leaves(LeafRun& run, std::uint32_t parent)
    {
        if (run.room != 0) {
            append_leaves(run, parent);
        }
    }
    // The children of the item of `row` get no rows: the bounds of its subtree are read from
    // the items.
    void leave_children(std::uint32_t row);
    // Stamps the table as the document's.
    void finish(Document& document);

private:
    void append_leaves(LeafRun& run, std::uint32_t parent);

    std::vector<render_item::PaintRow>& m_rows;
    StyleExtents m_styles;
};

// The paint bounds of items with everything below them, in their parents' content
// coordinates, made on first use and kept while the document's render tree, styles and
// layout stay the same. Children of a box that clips its overflow add nothing (they never
// draw outside it) unless they are unbounded. While the document's paint table holds, the
// bounds of an item with children and of every item with children below it are made in one
// pass over its rows.
class SubtreePaintBounds {
public:
    // The item's bounds in its own space and after its transform.
    std::pair<PaintBounds, PaintBounds> const& of(Document const& document, RenderItemHandle handle);
    // Whether the bounds may be made from the paint table (on by default); off, they are
    // made by walking the items.
    void set_table_for_testing(bool on) { m_use_table = on; }
    // Whether the bounds since the last reset are made from the paint table.
    bool read_table_for_testing() const { return m_read_table; }

private:
    struct Key {
        std::uint64_t document { 0 };
        std::uint32_t builds { 0 };
        std::uint64_t style_computations { 0 };
        std::uint64_t layouts { 0 };
        bool operator==(Key const&) const = default;
    };
    struct Slot {
        std::uint32_t generation { 0 };
        std::uint8_t made { 0 };
        std::pair<PaintBounds, PaintBounds> bounds;
    };

    std::pair<PaintBounds, PaintBounds> const& compute(Document const& document, RenderItemHandle handle);
    // The row of `handle` in the paint table, or `PaintRow::no_row`.
    std::uint32_t row_of(Document const& document, RenderItemHandle handle);
    // Makes the bounds of the item of row `first` and of every item with children below it
    // from the paint table.
    void read_table(Document const& document, std::uint32_t first);
    // Keeps `bounds` as the item's.
    void keep(RenderItemHandle handle, std::pair<PaintBounds, PaintBounds> const& bounds);

    std::optional<Key> m_key;
    // By slot index, 0 or one more than the position of the item's bounds in `m_made`.
    // OPTIMIZATION: only items asked for or with children get bounds made and kept, most
    // of a page's items (the words of its texts) none; a deque keeps the bounds handed out
    // where they are while more are made.
    std::vector<std::uint32_t> m_slots;
    std::deque<Slot> m_made;
    StyleExtents m_styles;
    bool m_use_table { true };
    bool m_read_table { false };
    // By slot index, the item's row in the paint table; made on the first need of a row
    // other than the root's.
    std::vector<std::uint32_t> m_rows;
};

}
