// Grid containers: gaps and auto-repeated columns, the items with their line placement,
// auto-placement, column sizing with fr, minmax, auto and content sizes, the items laid out
// in their column areas, row sizing with align-content, and the items placed in their
// areas with justify-self and align-self.

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/check.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;
using element::GridPlacement;
using element::GridTrackList;
using element::GridTrackSize;

namespace {

// The numeric order of these kinds matters: column sizing tests max_kind >= breadth_auto_kind to
// catch auto, min-content and max-content together, so a new kind must be slotted in with that
// comparison in mind.
constexpr std::uint8_t breadth_length = 0;
constexpr std::uint8_t breadth_flex = 1;
constexpr std::uint8_t breadth_auto_kind = 2;
constexpr std::uint8_t breadth_min_content = 3;
constexpr std::uint8_t breadth_max_content = 4;

// Keyword codes in the low byte of an alignment value.
constexpr std::uint32_t align_code_stretch = 2;
// Code compares these by order as well as by equality. A value at or below align_code_stretch is
// handled as stretch, including 0 for nothing set, and a value above it sizes the item to its
// content.
constexpr std::uint32_t align_code_center = 4;
constexpr std::uint32_t align_code_end = 6;
constexpr std::uint32_t align_code_self_end = 8;
constexpr std::uint32_t align_code_flex_end = 10;

// Auto-placement gives up searching after this much work and stacks the rest.
constexpr std::int64_t placement_budget = 200000;

// Near ties keep the first argument, because b replaces a only when clearly_greater says so.
// Callers pass the running value first, so rounding noise does not move a track size.
float larger(float a, float b) { return clearly_greater(b, a) ? b : a; }
float smaller(float a, float b) { return clearly_less(b, a) ? b : a; }

float outer_width(RenderItem const& record) { return record.margin_box_width(); }
float outer_height(RenderItem const& record) { return record.margin_box_height(); }
float content_offset_left(RenderItem const& record)
{
    return record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
}
float content_offset_top(RenderItem const& record)
{
    return record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
}
float horizontal_inner(RenderItem const& record)
{
    return record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
        + record.borders[edge_right];
}
float vertical_inner(RenderItem const& record)
{
    return record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
        + record.borders[edge_bottom];
}

// Shifts content_width by the same amount as width, so the difference between the two survives.
// With width 300 and content_width 280, asking for 200 gives a content_width of 180. The flags
// replace those of the base and are not merged; height and the rest carry over.
LayoutConstraints at_width(LayoutConstraints const& base, float width, std::uint32_t flags)
{
    LayoutConstraints copy = base;
    copy.flags = flags;
    copy.content_width.value += width - base.width.value;
    copy.width.value = width;
    return copy;
}

// The item's own value wins unless it is zero as a whole; only then does the container's default
// apply. The mask comes after that choice and drops any bits above the keyword code.
std::uint32_t keyword(std::uint32_t own, std::uint32_t container) { return (own == 0 ? container : own) & 0xFF; }

// One row or column while it is being sized. base is the size reached so far and ends up as the
// used size; growth is the limit base may rise to when free space is handed out. Rows work with
// size and base alone, while the content sizes and growth belong to columns.
struct GridTrack {
    GridTrackSize size;
    float base { 0 };
    float growth { 0 };
    // Largest contributions of the items that span just this column. They feed the intrinsic
    // widths the container reports, separately from base, which also takes in free space.
    float max_content { 0 };
    float min_content { 0 };
    std::uint8_t growth_infinite { 1 };
    // Marks copies made by auto-repeat, the only tracks that auto-fit may collapse.
    std::uint8_t repeated { 0 };
    std::uint8_t occupied { 0 };
    std::uint8_t collapsed { 0 };
};

struct GridItem {
    RenderItemHandle item;
    // Starts are zero-based track indexes, and -1 means auto. Once auto-placement has finished, no
    // start is negative, and later code uses them as vector indexes without a check.
    std::int32_t column_start { -1 };
    std::int32_t row_start { -1 };
    std::int32_t column_span { 1 };
    std::int32_t row_span { 1 };
    // Both contributions are outer widths, with margins, borders and padding included, so they
    // compare directly with track sizes.
    float min_contribution { 0 };
    float max_contribution { 0 };
    float outer_width { 0 };
    float outer_height { 0 };
    std::int32_t order { 0 };
    // Set when the style gives no min-width. Such an item does not widen the columns it spans if
    // one of them is flexible.
    std::uint8_t min_width_auto { 1 };
};

// Used for tracks that no template describes: columns added for items outside the explicit grid,
// and rows when there is no auto-rows list.
GridTrackSize auto_track()
{
    GridTrackSize track;
    track.min = element::keyword_length(0);
    track.max = element::keyword_length(0);
    track.min_kind = breadth_auto_kind;
    track.max_kind = breadth_auto_kind;
    return track;
}

// The taken cells of auto-placement, with the work it may still do.
struct Occupancy {
    // Grows only as areas are marked, so a row past the end counts as empty. Each row is created
    // with `columns` cells, which is why `columns` has to be set before the first mark.
    std::vector<std::vector<std::uint8_t>> rows;
    std::size_t columns { 0 };
    std::int64_t budget { placement_budget };

    // Only the row is checked against the bounds. Callers must keep the column below `columns`,
    // which they do by testing column plus span against the total first.
    bool taken(std::int64_t row, std::int64_t column) const
    {
        return row < static_cast<std::int64_t>(rows.size())
            && rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    // Whether the area is free; each row looked at costs `column_span` units.
    bool fits(std::int64_t row, std::int64_t column, std::int64_t row_span, std::int64_t column_span)
    {
        for (std::int64_t r = row; r < row + row_span; ++r) {
            // The charge is made before the row is scanned, so a failed look costs too. A free
            // area of 2 rows by 3 columns costs 6, and one blocked in its first row costs 3. The
            // scan does not stop at zero; callers check the budget themselves.
            budget -= column_span;
            for (std::int64_t c = column; c < column + column_span; ++c) {
                if (taken(r, c)) {
                    return false;
                }
            }
        }
        return true;
    }
    void mark(std::int64_t row, std::int64_t column, std::int64_t row_span, std::int64_t column_span)
    {
        // The whole area is paid for before any row is allocated, so a huge span cannot grow the
        // table. An area of 1000 rows by 200 columns uses up a full budget of 200000 and records
        // nothing.
        budget -= row_span * column_span;
        if (budget <= 0) {
            return;
        }
        while (static_cast<std::int64_t>(rows.size()) < row + row_span) {
            rows.emplace_back(columns, 0);
        }
        for (std::int64_t r = row; r < row + row_span; ++r) {
            for (std::int64_t c = column; c < column + column_span; ++c) {
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 1;
            }
        }
    }
};

}

// Turns grid lines into a zero-based start track and a span of at least 1. A start of -1 leaves
// the position to auto-placement, with the requested span kept.
std::pair<std::int32_t, std::int32_t> grid_resolve_placement(GridPlacement const& placement, std::int32_t count)
{
    auto line = [&](std::int32_t l) -> std::int32_t {
        if (l > 0) {
            return l - 1;
        }
        if (l == 0) {
            return -1;
        }
        // Negative lines count back from the end of the explicit grid. With 3 tracks, -1 gives 3,
        // the line after the last track, and -4 gives 0; anything further back is clamped to 0.
        return std::max(0, count + 1 + l);
    };
    std::int32_t start = line(placement.start);
    std::int32_t const end = line(placement.end);
    std::int32_t span = placement.span < 2 ? 1 : placement.span;
    if (start >= 0 && end >= 0) {
        span = std::abs(end - start);
        start = std::min(start, end);
        span = span < 2 ? 1 : span;
    } else if (end >= 0) {
        // With only an end line, the item extends backwards by its span. End index 2 with span 2
        // starts at 0; if the span reaches past the first track, the start is clamped and the span
        // stays as it is.
        start = std::max(0, end - span);
    }
    return { start, span };
}

// Size a track counts for when fitting repeats: the maximum if it is a length, else the minimum if
// that is one, else 0. A track from 100px to 1fr therefore counts as 100.
float grid_definite_size(GridTrackSize const& track, float base)
{
    if (track.max_kind == breadth_length) {
        return RenderTree::resolve_length(track.max, base);
    }
    if (track.min_kind == breadth_length) {
        return RenderTree::resolve_length(track.min, base);
    }
    return 0;
}

std::int32_t grid_auto_repeat_count(GridTrackList const& list, float available, float gap)
{
    if (list.auto_repeat_index < 0 || list.auto_repeat_tracks.empty()) {
        return 0;
    }
    float fixed = 0;
    for (GridTrackSize const& track : list.tracks) {
        fixed += grid_definite_size(track, available);
    }
    float repeat = 0;
    for (GridTrackSize const& track : list.auto_repeat_tracks) {
        repeat += grid_definite_size(track, available) + gap;
    }
    // n copies need one gap fewer than there are tracks, so one gap is added to the room and each
    // copy is charged a full one. With 500 available, a gap of 10 and one repeated 100px track,
    // room is 510 and a copy costs 110, giving 4 copies that occupy 430.
    float const room
        = available - fixed - (list.tracks.empty() ? 0 : static_cast<float>(list.tracks.size()) * gap) + gap;
    std::int64_t n = 0;
    if (repeat > 0 && room >= tolerance && repeat >= tolerance) {
        // The float is compared with 1000 before the conversion, so a huge quotient never reaches
        // the integer cast.
        float const copies = std::floor(room / repeat);
        n = copies >= 1000 ? 1000 : static_cast<std::int64_t>(copies);
    }
    // Limits the repeated tracks to about 1000 in total, not 1000 copies: a pattern of 4 tracks
    // may repeat 250 times. The final max yields one copy even when nothing fits or the pattern
    // alone is longer than 1000.
    std::int64_t const cap = 1000 / static_cast<std::int64_t>(list.auto_repeat_tracks.size());
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(n, cap)));
}

// Each stage needs the results of the one before: placement fixes the spans, measuring gives the
// contributions that size the columns, laying items out at their column width gives the heights
// that size the rows, and only then can positions be set. An item is laid out twice, and a third
// time if it is stretched in height. Returns the max-content width first and the min-content width
// second.
LayoutResult RenderTree::layout_grid_container(
    RenderItemHandle handle, float x, float y, LayoutConstraints const& cb, FormattingContext& formatting_context)
{
    ComputedStyle const style = style_of(handle);
    RenderItem const& container = item(handle);

    // Set-up: available width, gaps, definite height and the expanded column list.
    float const available = clearly_greater(cb.content_width.value, 0) ? cb.content_width.value : 0;
    // A keyword gap is 0, and a percentage counts only when its base is usable. Other units are
    // resolved against 0.
    auto gap = [](css_length::CssLength const& length, float base, bool base_ok) {
        if (length.predefined) {
            return 0.0f;
        }
        if (length.unit == css_length::unit_percentage) {
            return base_ok ? resolve_length(length, base) : 0.0f;
        }
        return resolve_length(length, 0);
    };
    float const column_gap = gap(style.column_gap, available, available >= tolerance);
    float definite_height = 0;
    bool has_definite_height = false;
    if (cb.height.kind == size_fixed && cb.height.value >= tolerance) {
        // The rows share the content height, so padding and borders come off when the height
        // covers the border box: 200 with 10 of padding above and below leaves 180.
        definite_height = cb.height.value - (style.box_sizing == 1 ? vertical_inner(container) : 0);
        has_definite_height = true;
    }
    float const row_gap = gap(style.row_gap, definite_height, definite_height >= tolerance);
    GridTrackList const& template_columns = style.grid_template_columns;
    std::int32_t const repeats = grid_auto_repeat_count(template_columns, available, column_gap);
    std::vector<GridTrack> columns;
    // Runs one step past the last fixed track so that a repeat placed at the very end is still
    // inserted. For tracks A and B with the repeat at index 1 and 3 copies of R, the list becomes
    // A R R R B.
    for (std::size_t i = 0; i <= template_columns.tracks.size(); ++i) {
        if (repeats > 0 && static_cast<std::int32_t>(i) == template_columns.auto_repeat_index) {
            for (std::int32_t k = 0; k < repeats; ++k) {
                for (GridTrackSize const& track : template_columns.auto_repeat_tracks) {
                    GridTrack made;
                    made.size = track;
                    made.repeated = 1;
                    columns.push_back(made);
                }
            }
        }
        if (i < template_columns.tracks.size()) {
            GridTrack made;
            made.size = template_columns.tracks[i];
            columns.push_back(made);
        }
    }
    // Taken before implicit columns are appended, because negative line numbers count from the end
    // of the explicit grid.
    auto const column_count = static_cast<std::int32_t>(columns.size());
    auto const explicit_row_count = static_cast<std::int32_t>(style.grid_template_rows.tracks.size());

    // Items: every in-flow child, resolved against the explicit tracks, sorted by order.
    std::vector<GridItem> items;
    {
        auto const children = item(handle).children;
        for (RenderItemHandle child : children) {
            ComputedStyle const& child_style = style_of(child);
            // These children are laid out on their own path and take no cell, so they affect
            // neither placement nor track sizes.
            if (child_style.position == 2 || child_style.position == 3) {
                if (child_style.display != element::display_none) {
                    layout_positioned_child(child, 0, cb, formatting_context);
                }
                continue;
            }
            GridItem grid_item;
            grid_item.item = child;
            auto const [column_start, column_span] = grid_resolve_placement(child_style.grid_column, column_count);
            auto const [row_start, row_span] = grid_resolve_placement(child_style.grid_row, explicit_row_count);
            grid_item.column_start = column_start;
            grid_item.column_span = column_span;
            grid_item.row_start = row_start;
            grid_item.row_span = row_span;
            grid_item.order = child_style.order;
            items.push_back(grid_item);
        }
        // Stability keeps document order among items of equal order. Both the auto-placement and
        // the final loops follow this sequence.
        std::stable_sort(
            items.begin(), items.end(), [](GridItem const& a, GridItem const& b) { return a.order < b.order; });
    }

    // Auto-placement.
    std::int64_t total_columns = std::max<std::int64_t>(1, column_count);
    for (GridItem const& grid_item : items) {
        total_columns = std::max<std::int64_t>(
            total_columns, std::max<std::int64_t>(0, grid_item.column_start) + grid_item.column_span);
    }
    while (static_cast<std::int64_t>(columns.size()) < total_columns) {
        GridTrack made;
        made.size = auto_track();
        columns.push_back(made);
    }
    Occupancy occupancy;
    occupancy.columns = static_cast<std::size_t>(total_columns);
    // Index of the row after the last one in use. It becomes the row count and is also where items
    // are stacked once the budget is gone.
    std::int64_t row_end = 0;
    // Items with both positions fixed are marked first, so that auto-placed items flow around
    // them. They may overlap each other, since nothing is tested here.
    for (GridItem const& grid_item : items) {
        if (grid_item.row_start < 0) {
            continue;
        }
        row_end = std::max<std::int64_t>(row_end, grid_item.row_start + grid_item.row_span);
        if (grid_item.column_start >= 0) {
            occupancy.mark(grid_item.row_start, grid_item.column_start, grid_item.row_span, grid_item.column_span);
        }
    }
    // Items with a fixed row but a free column come next and take the leftmost free area of that
    // row, before any item whose row is open.
    for (GridItem& grid_item : items) {
        if (grid_item.row_start < 0 || grid_item.column_start >= 0) {
            continue;
        }
        std::int64_t column = 0;
        if (occupancy.budget > 0) {
            bool found = false;
            for (std::int64_t c = 0; c + grid_item.column_span <= total_columns; ++c) {
                if (occupancy.fits(grid_item.row_start, c, grid_item.row_span, grid_item.column_span)) {
                    column = c;
                    found = true;
                    break;
                }
                if (occupancy.budget <= 0) {
                    // When the budget runs out in the middle of the search, the next column is
                    // taken untested, or 0 if the span would stick out. With 4 columns, span 2 and
                    // c at 2, column 3 does not fit, so the result is 0.
                    column = c + 1 + grid_item.column_span > total_columns ? 0 : c + 1;
                    found = true;
                    break;
                }
            }
            // The row has no free area wide enough, so the item goes to column 0 and overlaps what
            // is there.
            if (!found) {
                column = 0;
            }
        }
        grid_item.column_start = static_cast<std::int32_t>(column);
        occupancy.mark(grid_item.row_start, column, grid_item.row_span, grid_item.column_span);
    }
    {
        // The cursor only moves forward, so gaps left behind by wide items are not filled later by
        // smaller ones.
        std::int64_t cursor_row = 0;
        std::int64_t cursor_column = 0;
        for (GridItem& grid_item : items) {
            if (grid_item.row_start >= 0) {
                continue;
            }
            // Once the budget is gone, each remaining item gets a row of its own at the bottom at
            // constant cost. Its row span is cut to 1, while a column given by the style is kept.
            if (occupancy.budget <= 0) {
                grid_item.row_start = static_cast<std::int32_t>(row_end);
                grid_item.row_span = 1;
                grid_item.column_start = std::max(0, grid_item.column_start);
                row_end += 1;
                continue;
            }
            std::int64_t const span = grid_item.column_span;
            if (grid_item.column_start >= 0) {
                std::int64_t const c = grid_item.column_start;
                // A fixed column to the left of the cursor cannot be reached in the current row,
                // so the item moves to the next. With the cursor at column 2, an item fixed to
                // column 0 goes one row down.
                if (c < cursor_column) {
                    cursor_row += 1;
                }
                cursor_column = c + span;
                std::int64_t r = cursor_row;
                // Rows that were never marked are free, so the walk downwards ends at the latest
                // below the last marked row. Running out of budget ends it too, and the row
                // reached is then used as it is.
                while (!occupancy.fits(r, c, grid_item.row_span, span) && occupancy.budget > 0) {
                    ++r;
                }
                cursor_row = r;
                grid_item.row_start = static_cast<std::int32_t>(r);
            } else {
                while (true) {
                    // The wrap must come before the fits call, which would otherwise read cells
                    // beyond the end of a row.
                    if (cursor_column + span > total_columns) {
                        cursor_column = 0;
                        cursor_row += 1;
                    }
                    if (occupancy.budget <= 0 || occupancy.fits(cursor_row, cursor_column, grid_item.row_span, span)) {
                        break;
                    }
                    cursor_column += 1;
                }
                grid_item.row_start = static_cast<std::int32_t>(cursor_row);
                grid_item.column_start = static_cast<std::int32_t>(cursor_column);
                cursor_column += span;
            }
            row_end = std::max<std::int64_t>(row_end, grid_item.row_start + grid_item.row_span);
            occupancy.mark(grid_item.row_start, grid_item.column_start, grid_item.row_span, span);
        }
    }
    occupancy.rows.clear();
    std::int64_t const row_count = std::max<std::int64_t>(explicit_row_count, row_end);
    for (GridItem const& grid_item : items) {
        for (std::int32_t c = grid_item.column_start; c < grid_item.column_start + grid_item.column_span; ++c) {
            // Needs the final column starts, so it runs after all placement passes. Every spanned
            // column counts as occupied, which protects it from collapsing.
            columns[static_cast<std::size_t>(c)].occupied = 1;
        }
    }
    if (template_columns.auto_fit == 1) {
        for (GridTrack& track : columns) {
            // A collapsed column keeps its place in the vector, so the items' column indexes stay
            // valid; it merely loses its size and its gap.
            track.collapsed = track.repeated && !track.occupied ? 1 : 0;
        }
    }

    // Measuring, at the available width.
    LayoutConstraints cb2 = cb;
    if (cb2.height.kind == size_auto) {
        cb2.height.value = 0;
    }
    for (GridItem& grid_item : items) {
        ElementRecord const& element = element_of(grid_item.item);
        ComputedStyle const& item_style = *element.computed_style;
        // Widths that are keywords, percentages or calc expressions are measured by content,
        // giving separate minimum and maximum contributions. Any other width is laid out directly,
        // and its outer width serves as both.
        bool const content_sized = item_style.width.predefined || item_style.width.unit == css_length::unit_percentage
            || item_style.width.unit == css_length::unit_calc;
        if (content_sized) {
            LayoutResult const result
                = layout_item(grid_item.item, 0, 0, at_width(cb2, available, size_to_content), &formatting_context, 0);
            grid_item.max_contribution = result.first;
            grid_item.min_contribution = result.second;
            if ((element.kind == element::kind_image || element.kind == element::kind_svg)
                && !item_style.width.predefined) {
                // Reached only for percentage or calc widths. A minimum of 0 lets the column
                // become narrower than the picture's natural width.
                grid_item.min_contribution = 0;
            }
        } else {
            layout_item(grid_item.item, 0, 0, at_width(cb2, available, 0), &formatting_context, 0);
            grid_item.max_contribution = outer_width(item(grid_item.item));
            grid_item.min_contribution = grid_item.max_contribution;
        }
        grid_item.min_width_auto = item_style.min_width.predefined ? 1 : 0;
        if (!item_style.min_width.predefined) {
            RenderItem const& record = item(grid_item.item);
            float m = resolve_length(item_style.min_width, available)
                - (item_style.box_sizing == 1 ? horizontal_inner(record) : 0);
            m = clearly_greater(m, 0) ? m : 0;
            // A min-width from the style replaces the measured minimum, even a larger one. With a
            // border-box min-width of 100, 20 of padding and borders and 5 of margin on each side,
            // m is 80 and the contribution is 10 + 20 + 80 = 110.
            grid_item.min_contribution
                = record.margins[edge_left] + record.margins[edge_right] + horizontal_inner(record) + m;
        }
    }

    // Columns.
    auto visible_gaps = [&](std::vector<GridTrack> const& tracks, float gap_size) {
        std::size_t visible = 0;
        for (GridTrack const& track : tracks) {
            visible += track.collapsed ? 0 : 1;
        }
        return visible < 2 ? 0.0f : static_cast<float>(visible - 1) * gap_size;
    };
    for (GridTrack& track : columns) {
        track.base = track.size.min_kind == breadth_length ? resolve_length(track.size.min, available) : 0;
        track.growth = 0;
        track.growth_infinite = 1;
        if (track.size.max_kind == breadth_length) {
            // A maximum below the minimum loses, so a track from 200 to 100 ends up with a growth
            // limit of 200.
            track.growth = std::max(track.base, resolve_length(track.size.max, available));
            track.growth_infinite = 0;
        }
    }
    // Items in a single column go first, so that spanning items only have to add what those
    // columns still lack.
    for (GridItem const& grid_item : items) {
        if (grid_item.column_span != 1) {
            continue;
        }
        GridTrack& track = columns[static_cast<std::size_t>(grid_item.column_start)];
        track.max_content = larger(track.max_content, grid_item.max_contribution);
        track.min_content = larger(track.min_content, grid_item.min_contribution);
        std::uint8_t const min_kind = track.size.min_kind;
        if (min_kind == breadth_auto_kind || min_kind == breadth_min_content) {
            track.base = larger(track.base, grid_item.min_contribution);
        } else if (min_kind == breadth_max_content) {
            track.base = larger(track.base, grid_item.max_contribution);
        }
        std::uint8_t const max_kind = track.size.max_kind;
        if (max_kind == breadth_auto_kind || max_kind == breadth_max_content) {
            track.growth = larger(track.growth, grid_item.max_contribution);
        } else if (max_kind == breadth_min_content) {
            track.growth = larger(track.growth, grid_item.min_contribution);
        }
    }
    // Spanning items raise column bases only where their minimum does not fit yet. Each sees the
    // increases made by earlier ones, so sort order can influence the result.
    for (GridItem const& grid_item : items) {
        if (grid_item.column_span < 2) {
            continue;
        }
        auto const first = static_cast<std::size_t>(grid_item.column_start);
        auto const last = first + static_cast<std::size_t>(grid_item.column_span);
        bool has_flex = false;
        for (std::size_t c = first; c < last; ++c) {
            has_flex = has_flex || (columns[c].size.max_kind == breadth_flex && !columns[c].collapsed);
        }
        // Flexible columns get their width from the free space later, so such an item does not
        // force them wider here.
        if (has_flex && grid_item.min_width_auto) {
            continue;
        }
        std::vector<std::size_t> targets;
        float spanned = static_cast<float>(grid_item.column_span - 1) * column_gap;
        for (std::size_t c = first; c < last; ++c) {
            spanned += columns[c].base;
            // Columns with a fixed minimum and collapsed ones are not widened. If the item spans a
            // flexible column, only the flexible ones take the extra.
            if (columns[c].size.min_kind != breadth_length && !columns[c].collapsed
                && (!has_flex || columns[c].size.max_kind == breadth_flex)) {
                targets.push_back(c);
            }
        }
        if (!targets.empty() && clearly_greater(grid_item.min_contribution, spanned)) {
            // The shortfall is split evenly. An item needing 300 across two auto columns of 100
            // and 80 with a gap of 10 finds 190, so each column gains 55 and they become 155 and
            // 135.
            float const share = (grid_item.min_contribution - spanned) / static_cast<float>(targets.size());
            for (std::size_t c : targets) {
                columns[c].base += share;
            }
        }
    }
    for (GridTrack& track : columns) {
        if (track.collapsed) {
            track.base = 0;
            track.growth = 0;
        } else if (track.size.max_kind >= breadth_auto_kind) {
            track.growth_infinite = 0;
        }
        // Spanning items may have pushed base above the limit, so growth is lifted to match. The
        // next loop relies on growth never being below base, as its min would otherwise shrink a
        // column.
        track.growth = std::max(track.growth, track.base);
    }
    float const column_gaps = visible_gaps(columns, column_gap);
    // Free space is shared equally, and what a capped column cannot use is offered again in the
    // next pass. With 100 free, a column at 50 limited to 60 and one at 50 limited to 200 first
    // reach 60 and 100; the remaining 40 then takes the second to 140. Leftovers of about half a
    // unit end the loop.
    for (int pass = 0; pass < 8; ++pass) {
        float sum = 0;
        for (GridTrack const& track : columns) {
            sum += track.base;
        }
        float const free = available - (sum + column_gaps);
        if (!clearly_greater(free, 0.5f)) {
            break;
        }
        std::vector<GridTrack*> eligible;
        for (GridTrack& track : columns) {
            // Flexible columns are left out because they take whatever remains after the others
            // have grown.
            if (!track.collapsed && track.size.max_kind != breadth_flex && clearly_less(track.base, track.growth)) {
                eligible.push_back(&track);
            }
        }
        if (eligible.empty()) {
            break;
        }
        float const share = free / static_cast<float>(eligible.size());
        for (GridTrack* track : eligible) {
            track->base = std::min(track->base + share, track->growth);
        }
    }
    // Flexible tracks: a share per fr, tracks whose base exceeds their share frozen.
    auto size_flexible = [](std::vector<GridTrack>& tracks, float room) {
        std::vector<std::uint8_t> frozen(tracks.size(), 0);
        float h = 0;
        for (int pass = 0; pass < 16; ++pass) {
            float leftover = room;
            float factors = 0;
            for (std::size_t k = 0; k < tracks.size(); ++k) {
                GridTrack const& track = tracks[k];
                if (track.collapsed) {
                    continue;
                }
                if (track.size.max_kind != breadth_flex || frozen[k]) {
                    leftover -= track.base;
                } else {
                    factors += track.size.fr;
                }
            }
            // Factors adding up to 1 or less do not fill the room: a single 0.5fr track with 400
            // left gets 200, not 400.
            h = factors > 1 ? leftover / factors : leftover;
            bool froze = false;
            for (std::size_t k = 0; k < tracks.size(); ++k) {
                GridTrack const& track = tracks[k];
                // A track whose base is above its share keeps that base, and the others divide the
                // rest anew. With room for 300 and two 1fr tracks with bases 200 and 50, the share
                // starts at 150; the first is frozen, and the second then gets 100.
                if (!track.collapsed && track.size.max_kind == breadth_flex && !frozen[k]
                    && clearly_greater(track.base, track.size.fr * h)) {
                    frozen[k] = 1;
                    froze = true;
                }
            }
            if (!froze) {
                break;
            }
        }
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            GridTrack& track = tracks[k];
            if (!track.collapsed && track.size.max_kind == breadth_flex && !frozen[k]) {
                track.base = larger(track.base, track.size.fr * h);
            }
        }
    };
    bool has_flex_column = false;
    for (GridTrack const& track : columns) {
        has_flex_column = has_flex_column || (!track.collapsed && track.size.max_kind == breadth_flex);
    }
    // Flexible columns use up the free space, so auto columns are stretched only when there are
    // none. Other justify-content values leave the space for positioning the columns.
    if (has_flex_column) {
        size_flexible(columns, available - column_gaps);
    } else if (style.justify_content == element::justify_normal || style.justify_content == element::justify_flex_start
        || style.justify_content == element::justify_stretch) {
        float sum = 0;
        std::size_t autos = 0;
        for (GridTrack const& track : columns) {
            sum += track.base;
            autos += !track.collapsed && track.size.max_kind == breadth_auto_kind ? 1 : 0;
        }
        float const free = available - (sum + column_gaps);
        if (clearly_greater(free, 0) && autos > 0) {
            for (GridTrack& track : columns) {
                if (!track.collapsed && track.size.max_kind == breadth_auto_kind) {
                    track.base += free / static_cast<float>(autos);
                }
            }
        }
    }
    // The intrinsic widths are built from the tracks' own limits and contents, not from base,
    // because base already contains free space that depends on the available width.
    float max_content_width = column_gaps;
    float min_content_width = column_gaps;
    for (GridTrack const& track : columns) {
        if (track.collapsed) {
            continue;
        }
        float const min_length = track.size.min_kind == breadth_length ? resolve_length(track.size.min, available) : 0;
        min_content_width += larger(min_length, track.min_content);
        float const max_value
            = track.size.max_kind == breadth_length ? resolve_length(track.size.max, available) : track.max_content;
        max_content_width += larger(min_length, max_value);
    }
    std::vector<float> column_positions;
    {
        float sum = 0;
        std::size_t visible = 0;
        for (GridTrack const& track : columns) {
            if (!track.collapsed) {
                sum += track.base;
                ++visible;
            }
        }
        float const free = available - (sum + column_gaps);
        float start = 0;
        float extra = 0;
        // Columns that overflow or fill the width exactly start at 0 whatever the justify-content
        // value, so start and extra are never negative.
        if (!(clearly_less(free, 0) || negligible(free) || visible == 0)) {
            // With 3 visible columns and 60 free, space-between puts 30 between columns,
            // space-around puts 20 between and 10 at each edge, and space-evenly puts 15
            // everywhere.
            switch (style.justify_content) {
            case element::justify_flex_end:
            case element::justify_end:
            case element::justify_right:
                start = free;
                break;
            case element::justify_center:
                start = free / 2;
                break;
            case element::justify_space_between:
                extra = visible > 1 ? free / static_cast<float>(visible - 1) : 0;
                break;
            case element::justify_space_around:
                extra = free / static_cast<float>(visible);
                start = extra / 2;
                break;
            case element::justify_space_evenly:
                extra = free / static_cast<float>(visible + 1);
                start = extra;
                break;
            default:
                break;
            }
        }
        float position = start;
        bool first = true;
        for (GridTrack const& track : columns) {
            // The gap is added before a visible column unless it is the first. A collapsed column
            // therefore adds nothing and sits where the previous one ended.
            if (!track.collapsed) {
                if (!first) {
                    position += column_gap + extra;
                }
                first = false;
            }
            column_positions.push_back(position);
            position += track.base;
        }
        column_positions.push_back(position);
    }
    // Measures from the start of the first spanned column to the end of the last, so gaps and
    // justify-content spacing in between belong to the area. Columns of 100 and 50 with a gap of
    // 10 start at 0 and 110, and an item across both gets 160.
    auto column_area_width = [&](GridItem const& grid_item) {
        auto const s = static_cast<std::size_t>(grid_item.column_start);
        auto const e = s + static_cast<std::size_t>(grid_item.column_span) - 1;
        return column_positions[e] + columns[e].base - column_positions[s];
    };

    // Items in their column areas.
    for (GridItem& grid_item : items) {
        float w = column_area_width(grid_item);
        ComputedStyle const& item_style = style_of(grid_item.item);
        if (item_style.width.predefined) {
            // Without stretching, the item takes its max-content width, but no more than its area.
            if (keyword(item_style.justify_self, style.justify_items) > align_code_stretch) {
                w = smaller(w, grid_item.max_contribution);
            }
            RenderItem const& record = item(grid_item.item);
            // Converts the area's outer width to the width the item's box-sizing expects. From an
            // area of 200 with 20 of margins and 30 of padding and borders, a content box gets 150
            // and a border box 180.
            float const offset = record.margins[edge_left] + record.margins[edge_right]
                + (item_style.box_sizing == 0 ? horizontal_inner(record) : 0);
            layout_item(grid_item.item, 0, 0, at_width(cb2, w - offset, fixed_width), &formatting_context, 0);
        } else {
            // The item keeps its own width, but the column area now takes the place of the full
            // grid width used while measuring.
            layout_item(grid_item.item, 0, 0, at_width(cb2, w, 0), &formatting_context, 0);
        }
        // These sizes belong to the final column widths. Row sizing reads the heights, so this
        // loop must finish before it starts.
        grid_item.outer_width = outer_width(item(grid_item.item));
        grid_item.outer_height = outer_height(item(grid_item.item));
    }

    // Rows.
    BASE_CHECK(row_count <= std::int64_t { INT32_MAX });
    std::vector<GridTrack> rows(static_cast<std::size_t>(row_count));
    // Without a definite height, percentage row sizes are resolved against 0.
    float const h = has_definite_height ? definite_height : 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        GridTrack& track = rows[i];
        auto const& template_rows = style.grid_template_rows.tracks;
        auto const& auto_rows = style.grid_auto_rows.tracks;
        if (i < template_rows.size()) {
            track.size = template_rows[i];
        } else if (!auto_rows.empty()) {
            // Rows beyond the template cycle through the auto-rows list. With 2 template rows and
            // 3 auto sizes, row index 6 uses entry (6 - 2) % 3 = 1.
            track.size = auto_rows[(i - template_rows.size()) % auto_rows.size()];
        } else {
            track.size = auto_track();
        }
        if (track.size.min_kind == breadth_length) {
            track.base = resolve_length(track.size.min, h);
        }
        // A fixed maximum is applied at once: a row from 50 to 100 starts at 100. Items in it do
        // not enlarge it in the loop for single-row items.
        if (track.size.max_kind == breadth_length) {
            track.base = larger(track.base, resolve_length(track.size.max, h));
        }
    }
    for (GridItem const& grid_item : items) {
        if (grid_item.row_span != 1) {
            continue;
        }
        GridTrack& track = rows[static_cast<std::size_t>(grid_item.row_start)];
        if (track.size.max_kind != breadth_length) {
            track.base = larger(track.base, grid_item.outer_height);
        }
    }
    for (GridItem const& grid_item : items) {
        if (grid_item.row_span < 2) {
            continue;
        }
        auto const first = static_cast<std::size_t>(grid_item.row_start);
        auto const last = first + static_cast<std::size_t>(grid_item.row_span);
        float spanned = static_cast<float>(grid_item.row_span - 1) * row_gap;
        std::size_t sized = 0;
        for (std::size_t r = first; r < last; ++r) {
            spanned += rows[r].base;
            sized += rows[r].size.max_kind != breadth_length ? 1 : 0;
        }
        if (clearly_greater(grid_item.outer_height, spanned)) {
            float const excess = grid_item.outer_height - spanned;
            // Excess height goes in equal parts to the rows without a fixed maximum, or to the
            // last spanned row if all are fixed. An item 200 high over a fixed row of 50 and an
            // auto row of 60 with a gap of 10 is 80 short, so the auto row becomes 140.
            if (sized == 0) {
                rows[last - 1].base += excess;
            } else {
                for (std::size_t r = first; r < last; ++r) {
                    if (rows[r].size.max_kind != breadth_length) {
                        rows[r].base += excess / static_cast<float>(sized);
                    }
                }
            }
        }
    }
    float row_offset = 0;
    float row_spacing = 0;
    float const row_gaps = rows.empty() ? 0 : static_cast<float>(rows.size() - 1) * row_gap;
    // Only a definite height leaves space to share out. Otherwise flexible rows stay as high as
    // their content and align-content has no effect.
    if (has_definite_height && !rows.empty()) {
        // Must precede the free-space calculation, so that align-content gets only what flexible
        // rows leave over.
        size_flexible(rows, h - row_gaps);
        float sum = 0;
        std::size_t autos = 0;
        for (GridTrack const& track : rows) {
            sum += track.base;
            autos += track.size.max_kind == breadth_auto_kind ? 1 : 0;
        }
        float const free = h - (sum + row_gaps);
        if (free >= tolerance) {
            // With 3 rows and 90 free, space-between adds 45 between rows, while space-around adds
            // 30 between and starts at 15. Values not listed keep the rows at the top.
            switch (style.align_content) {
            case element::align_content_stretch:
                if (autos > 0) {
                    for (GridTrack& track : rows) {
                        if (track.size.max_kind == breadth_auto_kind) {
                            track.base += free / static_cast<float>(autos);
                        }
                    }
                }
                break;
            case element::align_content_flex_end:
            case element::align_content_end:
                row_offset = free;
                break;
            case element::align_content_center:
                row_offset = free / 2;
                break;
            case element::align_content_space_between:
                row_spacing = rows.size() > 1 ? free / static_cast<float>(rows.size() - 1) : 0;
                break;
            case element::align_content_space_around:
                row_spacing = free / static_cast<float>(rows.size());
                row_offset = row_spacing / 2;
                break;
            default:
                break;
            }
        }
    }
    std::vector<float> row_positions;
    {
        float position = row_offset;
        for (GridTrack const& track : rows) {
            row_positions.push_back(position);
            position += track.base + row_gap + row_spacing;
        }
        // The extra entry is the end of the last row. The running position cannot be used, since
        // it already includes a gap after that row. Rows of 40 and 60 with a gap of 10 give 0, 50
        // and 110. An empty grid stores 0, so reading the last entry below is valid.
        row_positions.push_back(rows.empty() ? 0 : row_positions.back() + rows.back().base);
    }

    // Placing.
    for (GridItem& grid_item : items) {
        float const w = column_area_width(grid_item);
        auto const r = static_cast<std::size_t>(grid_item.row_start);
        auto const e = r + static_cast<std::size_t>(grid_item.row_span) - 1;
        float const v = row_positions[e] + rows[e].base - row_positions[r];
        ComputedStyle const& item_style = style_of(grid_item.item);
        std::uint32_t const align = keyword(item_style.align_self, style.align_items);
        std::uint32_t const justify = keyword(item_style.justify_self, style.justify_items);
        // Stretching needs an automatic height and an area clearly higher than the item, so it
        // never makes an item shorter.
        if (align <= align_code_stretch && item_style.height.predefined && clearly_greater(v, grid_item.outer_height)) {
            RenderItem const& record = item(grid_item.item);
            bool const border_box = item_style.box_sizing == 1;
            // Restates the current width in the item's own box-sizing terms, so that the new
            // layout changes only the height.
            float const width = record.content_width + (border_box ? horizontal_inner(record) : 0);
            // Margins, padding and borders come off the area height, and a border box gets the
            // last two back. From 120 with 10 of margins and 20 of padding and borders, a content
            // box gets 90 and a border box 110.
            float const height = v - (record.margins[edge_top] + record.margins[edge_bottom] + vertical_inner(record))
                + (border_box ? vertical_inner(record) : 0);
            LayoutConstraints stretched = at_width(cb, width, fixed_width | fixed_height);
            stretched.height.value = height;
            layout_item(grid_item.item, 0, 0, stretched, &formatting_context, 0);
            // Read again so that the alignment offsets below use the stretched size.
            grid_item.outer_width = outer_width(item(grid_item.item));
            grid_item.outer_height = outer_height(item(grid_item.item));
        }
        float dx = 0;
        // An item wider than its area gets a negative offset: centred at 140 in an area of 100 it
        // starts at -20, sticking out equally on both sides. Codes not tested here leave the
        // offset at 0.
        if (justify == align_code_center) {
            dx = (w - grid_item.outer_width) / 2;
        } else if (justify == align_code_end || justify == align_code_self_end || justify == align_code_flex_end) {
            dx = w - grid_item.outer_width;
        }
        float dy = 0;
        if (align == align_code_center) {
            dy = (v - grid_item.outer_height) / 2;
        } else if (align == align_code_end || align == align_code_self_end || align == align_code_flex_end) {
            dy = v - grid_item.outer_height;
        }
        RenderItem& record = item(grid_item.item);
        // Records store the origin of the content box, so the left margin, border and padding are
        // added to the aligned outer edge. The container's x and y are not included in item
        // positions.
        float const new_x
            = column_positions[static_cast<std::size_t>(grid_item.column_start)] + dx + content_offset_left(record);
        record.content_x = new_x;
        record.content_y = row_positions[r] + dy + content_offset_top(record);
    }

    RenderItem& record = item(handle);
    // The content height is the end of the last row, including any offset or spacing from
    // align-content.
    record.content_height = row_positions.back();
    record.content_x = x + content_offset_left(record);
    record.content_y = y + content_offset_top(record);
    return { max_content_width, min_content_width };
}

}
