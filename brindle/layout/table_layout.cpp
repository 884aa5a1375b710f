// Table layout: collapsed-border ownership, cell measurement, column extents, the fixed and
// the automatic column-width algorithms, column positions, cells at their column widths,
// row heights with row spans, row positions, vertical alignment of cells, captions and the
// table's own box.

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/check.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

// The bound, in both directions, that clamp_px holds px values to.
constexpr float clamp_limit = css_length::length_clamp_limit;

// Brings a computed px value into the range the layout works with: NaN becomes 0, and anything
// beyond the limit on either side, infinities included, becomes the limit with its sign kept. The
// NaN test has to come first, because both comparisons below are false for NaN and would let it
// through.
float clamp_px(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return value > clamp_limit ? clamp_limit : (value < -clamp_limit ? -clamp_limit : value);
}

// A declared length in px: a calc() tree against `base` (not finite gives 0), clamped;
// any other unit as stored.
float declared_px(css_length::CssLength const& length, float base)
{
    if (length.unit == css_length::unit_calc) {
        // A calc() length without a tree has nothing to evaluate and counts as 0.
        if (!length.calc) {
            return 0;
        }
        float const value = css_length::CssLength::to_px(*length.calc, base, nullptr);
        return std::isfinite(value) ? clamp_px(value) : 0;
    }
    return length.value;
}

// What the margins, paddings and borders of both sides add to a content width to make the
// margin-box width. The sum is also the width at which a cell has no room for content, which
// measure_table_cells uses to find minimum widths.
float horizontal_extras(RenderItem const& record)
{
    return record.margins[edge_left] + record.margins[edge_right] + record.paddings[edge_left]
        + record.paddings[edge_right] + record.borders[edge_left] + record.borders[edge_right];
}

// The distance from the top of a box's margin box down to its content box, so content_y minus this
// is the margin-box top.
float top_extras(RenderItem const& record)
{
    return record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
}

// The distance from the bottom of the content box down to the bottom of the margin box.
float bottom_extras(RenderItem const& record)
{
    return record.margins[edge_bottom] + record.paddings[edge_bottom] + record.borders[edge_bottom];
}

// The larger and the smaller in the clear sense: the first value stays unless the second
// is clearly beyond it.
float larger(float a, float b) { return clearly_greater(b, a) ? b : a; }
float smaller(float a, float b) { return clearly_less(b, a) ? b : a; }

// Which of two collapsed borders wins: the precedence of border styles when widths tie.
int style_priority(std::uint32_t style)
{
    // The listed styles have distinct ranks, so two different ones do not tie. Any other value
    // ranks 0, below all of them.
    switch (style) {
    case 2:
        return 5;
    case 3:
        return 6;
    case 4:
        return 7;
    case 5:
        return 8;
    case 6:
        return 2;
    case 7:
        return 4;
    case 8:
        return 1;
    case 9:
        return 3;
    default:
        return 0;
    }
}

// One side of a cell or of the table as border_wins compares it. The width is taken as given, so a
// side whose style is none may still carry a width here; border_wins counts it as 0.
struct BorderEdge {
    float width;
    std::uint32_t style;
};

// True when `a` wins against `b`; a tie goes to `b`.
bool border_wins(BorderEdge a, BorderEdge b)
{
    // Hidden beats any width, so it is tested before widths are looked at. If both are hidden `a`
    // wins, because it is tested first.
    if (a.style == element::border_hidden) {
        return true;
    }
    if (b.style == element::border_hidden) {
        return false;
    }
    // Width decides first: 3 px against 1 px gives 2, and `a` wins whatever the styles are. Only
    // when the widths are practically equal does the style rank replace the difference, and equal
    // ranks leave 0, which is a win for `b`.
    float d = (a.style == element::border_none ? 0 : a.width) - (b.style == element::border_none ? 0 : b.width);
    if (negligible(d)) {
        d = static_cast<float>(style_priority(a.style) - style_priority(b.style));
    }
    return d > 0;
}

// The index of the last row or column a span covers, inclusive. A span of 1 or less covers just
// its start, and a longer one is cut at the last index: start 1 with span 3 in 3 columns gives 2,
// not 3. A count of 0 gives 0, which is no valid index, so callers must have at least one row or
// column before they use the result.
std::size_t span_end(std::size_t start, std::int32_t span, std::size_t count)
{
    std::size_t const length = span > 1 ? static_cast<std::size_t>(span) : 1;
    std::size_t const last = count == 0 ? 0 : count - 1;
    return start + length - 1 < last ? start + length - 1 : last;
}

// The column widths are whole 1/64 px; a value within 0.01/64 px above a step keeps it.
float to_sixty_fourths(float w) { return std::ceil(w * 64 - 0.01f) / 64; }

// Constraints like `base` but for a box of the given total width. The gap between width and
// content width in `base` is kept: with 200 and 180 there, a width of 100 gives a content width of
// 80. Only the two values change, not their kinds, and the flags are cleared.
LayoutConstraints with_width(LayoutConstraints const& base, float width)
{
    LayoutConstraints copy = base;
    copy.flags = 0;
    copy.content_width.value = width - (base.width.value - base.content_width.value);
    copy.width.value = width;
    return copy;
}

}

// The part of the table's content width that is not column width. With separate borders it is one
// gap before each column and one after the last, so 3 columns at 2 px give 8. With collapsed
// borders it is negative, since neighbouring borders overlap. Callers subtract it from the content
// width to get the room for columns, which makes that room larger in the collapsed case.
float table_horizontal_spacing(
    TableGrid const& grid, TableState const& state, Edges const& table_borders, bool collapse)
{
    std::int32_t const n = grid.column_count;
    if (!collapse) {
        // Keeps n + 1 below from overflowing.
        BASE_CHECK(n < INT32_MAX);
        return static_cast<float>(n + 1) * state.border_spacing_x;
    }
    // Without columns there is no first or last column whose border could be read below.
    if (n <= 0) {
        return 0;
    }
    auto const count = static_cast<std::size_t>(n);
    // The outer columns overlap the table's own border by the thinner of the two, and the loop
    // does the same for each pair of neighbours. Two columns with 1 px borders in a table with 2
    // px borders give -1 - 1 - 1 = -3.
    float spacing = -smaller(table_borders[edge_left], grid.columns[0].border_left)
        - smaller(table_borders[edge_right], grid.columns[count - 1].border_right);
    for (std::size_t i = 1; i < count; ++i) {
        spacing -= smaller(grid.columns[i - 1].border_right, grid.columns[i].border_left);
    }
    return spacing;
}

// Turns the minimum and maximum widths measured per cell into widths per column, for the automatic
// algorithm. Cells in a single column set the base by their largest values; cells that span
// columns are handled afterwards, because their excess can only be known once the base is there.
void table_resolve_column_extents(TableGrid& grid)
{
    if (grid.column_count <= 0) {
        return;
    }
    auto const columns = static_cast<std::size_t>(grid.column_count);
    if (grid.row_count == 0) {
        for (TableColumn& column : grid.columns) {
            column.min_width = 0;
            column.max_width = 0;
        }
        return;
    }
    for (std::size_t c = 0; c < columns; ++c) {
        float max_width = 0;
        float min_width = 0;
        for (auto const& row : grid.cells) {
            if (c < row.size() && row[c].has_item && row[c].colspan < 2) {
                max_width = larger(max_width, row[c].max_width);
                min_width = larger(min_width, row[c].min_width);
            }
        }
        grid.columns[c].max_width = max_width;
        grid.columns[c].min_width = min_width;
    }
    // Span cells wider than their columns share the excess by the columns' maxima.
    auto distribute = [&](std::size_t c, std::size_t e, float extra, bool minimum) {
        // The weights are summed before anything is changed, and each column's maximum is read
        // before its own share is added, so the split follows the old maxima even when the maxima
        // themselves are being raised. With maxima 30 and 10, an extra of 20 is split into 15 and
        // 5. If the maxima are all negligible the split is even.
        float weights = 0;
        for (std::size_t k = c; k <= e; ++k) {
            weights += grid.columns[k].max_width;
        }
        float const span = static_cast<float>(e - c + 1);
        float given = 0;
        for (std::size_t k = c; k <= e; ++k) {
            float const share = negligible(weights) ? extra / span : extra * grid.columns[k].max_width / weights;
            (minimum ? grid.columns[k].min_width : grid.columns[k].max_width) += share;
            given += share;
        }
        // Rounding can leave the shares short of the whole; the first column of the span takes the
        // difference so that the span cell still fits.
        if (clearly_less(given, extra)) {
            (minimum ? grid.columns[c].min_width : grid.columns[c].max_width) += extra - given;
        }
    };
    // Goes by starting column and then by row, and each span sees the columns as earlier spans
    // left them. Changing this order can change the widths when spans overlap.
    for (std::size_t c = 0; c < columns; ++c) {
        for (auto const& row : grid.cells) {
            if (c >= row.size() || !row[c].has_item || row[c].colspan < 2) {
                continue;
            }
            BASE_CHECK(c < grid.columns.size());
            TableCell const& cell = row[c];
            std::size_t const e = c + static_cast<std::size_t>(cell.colspan) - 1;
            // A span that runs past the last column does not widen any column.
            if (e >= columns) {
                continue;
            }
            // Both sums are taken before either call below. That is sound because distributing the
            // minimum changes only min_width and leaves the maxima alone.
            float smin = 0;
            float smax = 0;
            for (std::size_t k = c; k <= e; ++k) {
                smin += grid.columns[k].min_width;
                smax += grid.columns[k].max_width;
            }
            if (clearly_greater(cell.min_width, smin)) {
                distribute(c, e, cell.min_width - smin, true);
            }
            if (clearly_greater(cell.max_width, smax)) {
                distribute(c, e, cell.max_width - smax, false);
            }
        }
    }
}

// Sets column widths from the declared widths alone, as measure_table_cells collected them from
// the first row. Columns without a width share what lengths and percentages leave; without such
// columns the declared ones are stretched, or the percentages squeezed, to meet the target.
// Returns the sum of the rounded widths.
float table_fixed_column_widths(TableGrid& grid, float avail)
{
    std::size_t const n = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    std::vector<float> w(n, 0);
    std::vector<std::uint8_t> percent(n, 0);
    std::vector<float> p(n, 0);
    float fixed_sum = 0;
    float percent_sum = 0;
    float percentages = 0;
    std::size_t autos = 0;
    for (std::size_t c = 0; c < n; ++c) {
        TableColumn const& column = grid.columns[c];
        if (column.css_width.predefined) {
            // -1 marks a column still waiting for its share. If the declared widths leave no room
            // the mark stays, and the final loop turns it into 0.
            w[c] = -1;
            ++autos;
        } else if (column.css_width.unit == css_length::unit_percentage) {
            percent[c] = 1;
            // A negative percentage counts as 0, so neither sum can be pulled down by it.
            p[c] = column.css_width.value > 0 ? column.css_width.value : 0;
            w[c] = avail * p[c] / 100;
            percent_sum += w[c];
            percentages += p[c];
        } else {
            // For a length, max_width already holds the declared px plus the cell's extras where
            // box-sizing asks for them.
            w[c] = column.max_width;
            fixed_sum += w[c];
        }
    }
    // The target is never less than the sum of the lengths, so lengths are not shrunk to fit; the
    // table becomes wider instead.
    float const t = fixed_sum > avail ? fixed_sum : avail;
    float u = fixed_sum + percent_sum;
    // Each column without a width gets an equal part of what is still left. With a target of 300
    // and 100 px of lengths, two such columns get 200 / 2 and then 100 / 1. Dividing the running
    // rest, rather than the first one, lets the last column absorb rounding.
    if (autos > 0 && u <= t) {
        float rest = t - fixed_sum - percent_sum;
        std::size_t left = autos;
        std::size_t last_auto = 0;
        for (std::size_t c = 0; c < n; ++c) {
            if (w[c] != -1) {
                continue;
            }
            float const share = rest / static_cast<float>(left);
            w[c] = share;
            rest -= share;
            --left;
            last_auto = c;
        }
        if (rest != 0) {
            w[last_auto] += rest;
        }
    } else if (u != t) {
        // Lengths grow by the factor that is missing, and the percentages then split what is left.
        // At 400 px, a 100 px column and a 50% column (200 px) make 300, so the first grows by 400
        // / 300 to about 133.3 and the second gets the other 266.7.
        if (fixed_sum > 0 && t > u) {
            float scaled = 0;
            for (std::size_t c = 0; c < n; ++c) {
                // Passes over percentage columns, which are set below, and over columns still
                // marked -1.
                if (w[c] >= 0 && !percent[c]) {
                    w[c] *= t / u;
                    scaled += w[c];
                }
            }
            fixed_sum = scaled;
        }
        float new_percent = 0;
        if (percentages > 0) {
            for (std::size_t c = 0; c < n; ++c) {
                if (percent[c]) {
                    // Percentages are weights here: each column gets its part of the room beside
                    // the lengths, so the total meets the target whether the percentages add up to
                    // less or more than 100.
                    w[c] = p[c] * (t - fixed_sum) / percentages;
                    new_percent += w[c];
                }
            }
        } else {
            new_percent = percent_sum;
        }
        u = fixed_sum + new_percent;
        // Reached when nothing declared could take up the room, for example when the widths are
        // all 0. Going from the last column to the first, k + 1 is the number of columns still to
        // serve: three empty columns in 90 px get 90 / 3, 60 / 2 and 30 / 1.
        if (n > 0 && t > u) {
            float rest = t - u;
            for (std::size_t k = n; k-- > 0;) {
                float const share = rest / static_cast<float>(k + 1);
                w[k] = (w[k] < 0 ? 0 : w[k]) + share;
                rest -= share;
            }
        }
    }
    float sum = 0;
    for (std::size_t c = 0; c < n; ++c) {
        // Rounding goes up, so the sum can be slightly more than the room: three columns of 33.333
        // px become 33.34375 each, 100.03125 together. Anything placed after the columns has to
        // use the rounded widths.
        grid.columns[c].width = to_sixty_fourths(w[c] > 0 ? w[c] : 0);
        sum += grid.columns[c].width;
    }
    return sum;
}

// Sets column widths from the measured minima and maxima. Columns start at their minimum, and
// `remaining`, the target less what has been handed out, is spent in passes: percentages, lengths,
// columns without a width, then whatever can still grow. A pass may overspend, and the last step
// takes that back. `out_min` receives the sum of the minima and `out_max` the width the table
// would like to have, both without spacing.
float table_auto_column_widths(TableGrid& grid, float avail, bool width_auto, float& out_min, float& out_max)
{
    std::size_t const n = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    enum : std::uint8_t { auto_column = 0, fixed_column = 1, percent_column = 2 };
    std::vector<float> min(n), max(n), fixed(n), percent(n), w(n);
    std::vector<std::uint8_t> kind(n);
    float min_sum = 0;
    float max_sum = 0;
    // The part of 100% not yet claimed by percentage columns, going from left to right.
    float r = 100;
    float e_max = 0;
    float others = 0;
    bool any_percent_max = false;
    for (std::size_t c = 0; c < n; ++c) {
        TableColumn const& column = grid.columns[c];
        min[c] = column.min_width;
        // The maximum is raised to the minimum where it is below it, so each later pass can rely
        // on max being at least min.
        max[c] = column.min_width > column.max_width ? column.min_width : column.max_width;
        if (column.css_width.predefined) {
            kind[c] = auto_column;
        } else if (column.css_width.unit == css_length::unit_percentage) {
            kind[c] = percent_column;
            percent[c] = column.css_width.value > 0 ? column.css_width.value : 0;
        } else {
            kind[c] = fixed_column;
            fixed[c] = max[c];
        }
        min_sum += min[c];
        max_sum += max[c];
        if (kind[c] == percent_column) {
            // A percentage counts only as far as 100% allows: after a column of 80%, one of 60%
            // counts as 20% here.
            float const q = r < percent[c] ? r : percent[c];
            // The table width at which this column's percentage would just equal its maximum: 50
            // px at 25% asks for 200 px. The lower bound on the divisor keeps a percentage of 0
            // from dividing by zero.
            float const e = max[c] * 100 / (q > 0.0078125f ? q : 0.0078125f);
            if (!any_percent_max || clearly_greater(e, e_max)) {
                e_max = any_percent_max ? larger(e_max, e) : e;
                any_percent_max = true;
            }
            r -= q;
        } else {
            others += max[c];
        }
    }
    // The same question for the other columns together: if they need 150 px and 75% is left for
    // them, the table has to be 200 px wide.
    float const f = others * 100 / (r > 0.0078125f ? r : 0.0078125f);
    float table_max = max_sum;
    // Only when a percentage was claimed can these widths exceed the plain sum of the maxima for a
    // good reason; otherwise that sum stands.
    if (r < 100) {
        for (float candidate : { f, e_max }) {
            if (!std::isnan(candidate) && clearly_greater(candidate, table_max)) {
                table_max = candidate;
            }
        }
    }
    out_min = min_sum;
    out_max = table_max;
    // A table with a declared width aims for the room it has. One with an automatic width shrinks
    // to what it would like, at most the room. Neither goes below the sum of the minima, so
    // `remaining` starts at 0 or above.
    float target = avail;
    if (width_auto) {
        target = smaller(table_max, avail);
    }
    target = larger(min_sum, target);
    float remaining = target - min_sum;
    std::size_t auto_count = 0;
    float auto_max = 0;
    float auto_min = 0;
    std::size_t fixed_count = 0;
    float fixed_max = 0;
    float percent_total = 0;
    bool has_percent = false;
    for (std::size_t c = 0; c < n; ++c) {
        // From here on `remaining` equals the target less the sum of `w`. Code that changes a
        // width must change `remaining` by the same amount, or the later passes hand out too much
        // or too little.
        w[c] = min[c];
        if (kind[c] == auto_column) {
            ++auto_count;
            auto_max += max[c];
            auto_min += min[c];
        } else if (kind[c] == fixed_column) {
            ++fixed_count;
            fixed_max += max[c];
        } else {
            has_percent = true;
            percent_total += percent[c];
        }
    }
    if (remaining > 0 && has_percent) {
        for (std::size_t c = 0; c < n; ++c) {
            if (kind[c] == percent_column) {
                // The full percentage is used here, not the part counted above, so percentages
                // beyond 100 overshoot; the block below corrects that.
                float const grown = larger(percent[c] * target / 100, min[c]);
                remaining -= grown - w[c];
                w[c] = grown;
            }
        }
        if (percent_total > 100) {
            // Takes back what lies above 100%, beginning with the last percentage column. At a
            // target of 200, columns of 80% and 60% grow to 160 and 120; the excess of 80 comes
            // off the second, leaving 160 and 40.
            float excess = target * (percent_total - 100) / 100;
            for (std::size_t c = n; c-- > 0;) {
                if (kind[c] != percent_column) {
                    continue;
                }
                float const d = excess < w[c] ? excess : w[c];
                float const before = w[c];
                // A column is not cut below its minimum. `remaining` gets back only what was
                // really cut, so it may still be negative after this loop.
                w[c] = w[c] - d > min[c] ? w[c] - d : min[c];
                remaining += before - w[c];
                excess -= d;
            }
        }
    }
    if (remaining > 0) {
        for (std::size_t c = 0; c < n; ++c) {
            // Raises each length column to its full width without checking whether `remaining`
            // lasts, so it can go below 0 here. The passes that add width are then skipped and the
            // shrinking step settles it.
            if (kind[c] == fixed_column && fixed[c] > w[c]) {
                remaining -= fixed[c] - w[c];
                w[c] = fixed[c];
            }
        }
    }
    if (remaining > 0 && auto_count > 0) {
        // The minima go back into the pot so that the shares below are whole widths and not
        // additions. With maxima 100 and 300, minima of 20 each and 160 remaining, the pot is 200,
        // and the columns get 50 and 150.
        remaining += auto_min;
        float max_left = auto_max;
        std::size_t count_left = auto_count;
        for (std::size_t c = 0; c < n; ++c) {
            if (kind[c] != auto_column) {
                continue;
            }
            float const share
                = max_left > 0 ? max[c] * remaining / max_left : remaining / static_cast<float>(count_left);
            max_left -= max[c];
            --count_left;
            // A column whose share is less than its minimum keeps the minimum, and the columns
            // after it divide a smaller pot. This too can push `remaining` below 0.
            w[c] = share > w[c] ? share : w[c];
            remaining -= w[c];
        }
    }
    // Columns without a width use up the pot except for rounding, so this mostly matters when
    // there are none. Length columns then grow beyond their declared width in proportion to their
    // maxima.
    if (remaining > 0 && fixed_count > 0 && fixed_max > 0) {
        float max_left = fixed_max;
        for (std::size_t c = 0; c < n && remaining > 0 && max_left > 0; ++c) {
            if (kind[c] != fixed_column) {
                continue;
            }
            float const share = remaining * max[c] / max_left;
            max_left -= max[c];
            w[c] += share;
            remaining -= share;
        }
    }
    // Only percentages can still grow here, in proportion to their values. At a target of 500,
    // columns of 20% and 30% hold 100 and 150; the other 250 is split into 100 and 150, giving 200
    // and 300.
    if (percent_total > 0 && percent_total < 100 && has_percent && n > 0 && remaining > 0) {
        float percent_left = percent_total;
        for (std::size_t c = 0; c < n && remaining > 0 && percent_left > 0; ++c) {
            if (kind[c] != percent_column) {
                continue;
            }
            float const share = remaining * percent[c] / percent_left;
            percent_left -= percent[c];
            w[c] += share;
            remaining -= share;
        }
    }
    // Whatever no group could take is spread evenly over the columns, from the last to the first,
    // with k + 1 columns still to serve.
    if (n > 0 && remaining > 0) {
        for (std::size_t k = n; k-- > 0;) {
            float const share = remaining / static_cast<float>(k + 1);
            w[k] += share;
            remaining -= share;
        }
    }
    // Takes an overspend back from the room columns have above their minimum, one group at a time.
    // A pass starts only while something remains, so the overspend is smaller than what that pass
    // added, and the group it belongs to can give it all back without going below its minima.
    if (remaining < 0 && n > 0) {
        for (std::uint8_t group : { auto_column, fixed_column, percent_column }) {
            if (remaining >= 0) {
                break;
            }
            float total = 0;
            for (std::size_t c = 0; c < n; ++c) {
                if (kind[c] == group) {
                    total += w[c] - min[c];
                }
            }
            if (total <= 0) {
                continue;
            }
            for (std::size_t c = n; c-- > 0 && remaining < 0 && total > 0;) {
                if (kind[c] != group) {
                    continue;
                }
                float const room = w[c] - min[c];
                // `remaining` is negative, so this is a reduction in proportion to the column's
                // room. With -30 and rooms of 40 and 20, the last column gives 30 * 20 / 60 = 10,
                // and the first gives the other 20.
                float const change = remaining * room / total;
                w[c] += change;
                remaining -= change;
                total -= room;
            }
        }
    }
    float sum = 0;
    for (std::size_t c = 0; c < n; ++c) {
        grid.columns[c].width = to_sixty_fourths(w[c]);
        sum += grid.columns[c].width;
    }
    return sum;
}

// Gives each column its left and right edge, measured from the table's content box. It needs the
// final widths, and layout_table_cells needs its edges, so it has to run between the two. With a
// spacing of 2, columns of 50 and 30 lie at 2 to 52 and 54 to 84.
void table_place_columns(TableGrid& grid, TableState const& state, Edges const& table_borders, bool collapse)
{
    std::size_t const n = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    if (!collapse) {
        float x = state.border_spacing_x;
        for (std::size_t c = 0; c < n && c < grid.columns.size(); ++c) {
            grid.columns[c].left = x;
            x += grid.columns[c].width;
            grid.columns[c].right = x;
            x += state.border_spacing_x;
        }
        return;
    }
    if (n == 0) {
        return;
    }
    // Collapsed columns begin inside the table's border, and each next one begins inside its
    // neighbour's. The overlaps are those that table_horizontal_spacing counts, and the two must
    // agree for the columns to fill the content width.
    float x = -smaller(table_borders[edge_left], grid.columns[0].border_left);
    for (std::size_t c = 0; c < n && c < grid.columns.size(); ++c) {
        grid.columns[c].left = x;
        x += grid.columns[c].width;
        grid.columns[c].right = x;
        if (c + 1 < n) {
            x -= smaller(grid.columns[c].border_right, grid.columns[c + 1].border_left);
        }
    }
}

// The vertical counterpart of table_horizontal_spacing: one gap above each row and one below the
// last with separate borders, and a negative sum of overlaps with collapsed ones. layout_table
// takes it off the table's height before sharing out the rest among the rows.
float table_vertical_spacing(TableGrid const& grid, TableState const& state, Edges const& table_borders, bool collapse)
{
    std::size_t const m = grid.rows.size();
    if (!collapse) {
        return static_cast<float>(m + 1) * state.border_spacing_y;
    }
    if (m == 0) {
        return 0;
    }
    float spacing = -smaller(table_borders[edge_top], grid.rows[0].border_top)
        - smaller(table_borders[edge_bottom], grid.rows[m - 1].border_bottom);
    for (std::size_t i = 1; i < m; ++i) {
        spacing -= smaller(grid.rows[i - 1].border_bottom, grid.rows[i].border_top);
    }
    return spacing;
}

// Raises the rows to their declared heights and then, if `h` is more than they need, shares out
// the surplus: first to rows with a percentage, then to rows without a height, or to all rows if
// there are none of those. `h` is the height for rows alone, without spacing. Rows are not made
// lower than their cells need.
void table_distribute_row_heights(TableGrid& grid, float h)
{
    for (TableRow& row : grid.rows) {
        if (!row.css_height.predefined) {
            if (row.css_height.unit == css_length::unit_calc) {
                // There is no height to resolve percentages inside calc() against, so they are
                // taken of 0.
                float const v = declared_px(row.css_height, 0);
                if (clearly_greater(v, row.height)) {
                    row.height = v;
                }
            } else if (row.css_height.unit != css_length::unit_percentage
                && clearly_greater(row.css_height.value, row.height)) {
                row.height = row.css_height.value;
            }
        }
        // The height from cells and declared lengths is kept as the floor for the steps below. It
        // must be stored before percentages change the height.
        row.min_height = row.height;
    }
    float total = 0;
    for (TableRow const& row : grid.rows) {
        total += row.height;
    }
    // Rows that already fill `h`, or exceed it, stay as they are.
    if (!clearly_greater(h, total) || grid.rows.empty()) {
        return;
    }
    float left = h - total;
    std::size_t autos = 0;
    for (TableRow& row : grid.rows) {
        if (row.css_height.predefined) {
            ++autos;
        } else if (row.css_height.unit == css_length::unit_percentage) {
            // Percentages are taken of the whole `h`, while only the growth above the floor is
            // charged to `left`. With `h` 200, a 60% row and a row without a height, both 50 high,
            // `left` is 100; the first grows to 120, which leaves 30, and the second becomes 80.
            row.height = clamp_px(row.css_height.value * h / 100);
            if (clearly_greater(row.min_height, row.height)) {
                row.height = row.min_height;
            }
            left -= row.height - row.min_height;
        }
        // Once the surplus is spent, later percentage rows keep their floor height.
        if (negligible(left) || left <= -tolerance) {
            break;
        }
    }
    if (left >= tolerance) {
        if (autos > 0) {
            for (TableRow& row : grid.rows) {
                if (row.css_height.predefined) {
                    row.height += left / static_cast<float>(autos);
                }
            }
        } else {
            for (TableRow& row : grid.rows) {
                row.height += left / static_cast<float>(grid.rows.size());
            }
        }
    } else if (left <= -tolerance) {
        // Percentages overshot, so the rows give height back from the bottom up. With `h` 100 and
        // two rows of 80% with a floor of 10, both reach 80 and 60 is too much; the last row drops
        // to 20 and the first keeps 80.
        float d = -left;
        for (std::size_t k = grid.rows.size(); k-- > 0;) {
            TableRow& row = grid.rows[k];
            if (clearly_greater(row.height, row.min_height)) {
                float const lowered = row.height - d;
                if (clearly_greater(lowered, row.min_height) || about_equal(lowered, row.min_height)) {
                    row.height = lowered;
                    break;
                }
                // This row cannot give enough: it falls to its floor, and the row above has to
                // give the rest.
                d -= row.height - row.min_height;
                row.height = row.min_height;
            }
            if (d < tolerance) {
                break;
            }
        }
    }
}

// Gives each row its top and bottom edge, measured from the table's content box, in the way
// table_place_columns does for columns. It must follow table_distribute_row_heights, since
// place_table_cells takes cell positions and heights from these edges.
void table_place_rows(TableGrid& grid, TableState const& state, Edges const& table_borders, bool collapse)
{
    if (!collapse) {
        float y = state.border_spacing_y;
        for (TableRow& row : grid.rows) {
            row.top = y;
            y += row.height;
            row.bottom = y;
            y += state.border_spacing_y;
        }
        return;
    }
    if (grid.rows.empty()) {
        return;
    }
    // Starts inside the table's top border by the thinner of the two borders, matching
    // table_vertical_spacing.
    float y = -smaller(table_borders[edge_top], grid.rows[0].border_top);
    for (std::size_t i = 0; i < grid.rows.size(); ++i) {
        TableRow& row = grid.rows[i];
        row.top = y;
        y += row.height;
        row.bottom = y;
        if (i + 1 < grid.rows.size()) {
            y -= smaller(row.border_bottom, grid.rows[i + 1].border_top);
        }
    }
}

// Entry point for a table item. A table without a grid gives an empty result, and a missing table
// state is created first.
LayoutResult RenderTree::layout_table_item(RenderItemHandle handle, float x, float y,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    std::optional<TableState>& table = item(handle).edit_owners().table;
    if (!table) {
        table.emplace();
        return {};
    }
    if (!table->grid) {
        return {};
    }
    // The grid is taken out of the item for the time of the layout, so the reference passed on
    // stays valid whatever happens to the item's record meanwhile. While it is out, a nested call
    // for the same item finds no grid and returns at once.
    std::unique_ptr<TableGrid> grid = std::move(table->grid);
    LayoutResult const result = layout_table(handle, *grid, x, y, constraints, formatting_context);
    // The state is looked up afresh instead of using the reference from before the layout, and is
    // created if it is gone, so that the grid has a place to return to.
    std::optional<TableState>& after = item(handle).edit_owners().table;
    if (!after) {
        after.emplace();
    }
    after->grid = std::move(grid);
    return result;
}

// Decides for each shared edge which border wins and marks the loser. The bits in a cell's
// collapsed_borders are 1 for left, 2 for top, 4 for right and 8 for bottom, and a set bit means
// that the cell's border on that side lost to the table or to a neighbour.
void RenderTree::resolve_collapsed_borders(RenderItemHandle table, TableGrid& grid)
{
    if (grid.row_count <= 0 || grid.column_count <= 0) {
        return;
    }
    // The bits must be cleared for all cells before the main loop, because that loop sets bits on
    // neighbours it has not reached yet and only ever adds bits.
    for (auto const& row : grid.cells) {
        for (TableCell const& cell : row) {
            if (cell.has_item) {
                item(cell.item).set_collapsed_borders(0);
            }
        }
    }
    ComputedStyle const& table_style = style_of(table);
    Edges const table_widths = item(table).borders;
    BorderEdge const table_left { table_widths[edge_left], table_style.border_left.style };
    BorderEdge const table_right { table_widths[edge_right], table_style.border_right.style };
    BorderEdge const table_top { table_widths[edge_top], table_style.border_top.style };
    BorderEdge const table_bottom { table_widths[edge_bottom], table_style.border_bottom.style };
    auto const rows = static_cast<std::size_t>(grid.row_count);
    auto const columns = static_cast<std::size_t>(grid.column_count);
    auto edge = [&](TableCell const& cell, std::size_t side) {
        ComputedStyle const& style = style_of(cell.item);
        // Indexed by `side`, so the order here has to match the edge_ constants.
        element::BorderSide const* sides[]
            = { &style.border_left, &style.border_right, &style.border_top, &style.border_bottom };
        return BorderEdge { cell.borders[side], sides[side]->style };
    };
    for (std::size_t r = 0; r < rows && r < grid.cells.size(); ++r) {
        for (std::size_t c = 0; c < columns && c < grid.cells[r].size(); ++c) {
            TableCell const& cell = grid.cells[r][c];
            if (!cell.has_item) {
                continue;
            }
            std::size_t const cs = cell.colspan > 1 ? static_cast<std::size_t>(cell.colspan) : 1;
            std::size_t const rs = cell.rowspan > 1 ? static_cast<std::size_t>(cell.rowspan) : 1;
            std::uint8_t bits = 0;
            // Cells at the rim compete with the table's border. The table is the first argument,
            // so an equal border goes to the cell.
            if (c == 0 && border_wins(table_left, edge(cell, edge_left))) {
                bits |= 1;
            }
            if (r == 0 && border_wins(table_top, edge(cell, edge_top))) {
                bits |= 2;
            }
            // A span that reaches or passes the last column counts as touching the right rim; the
            // bottom rim below works alike.
            if (c + cs >= columns && border_wins(table_right, edge(cell, edge_right))) {
                bits |= 4;
            }
            if (r + rs >= rows && border_wins(table_bottom, edge(cell, edge_bottom))) {
                bits |= 8;
            }
            if (c + cs < columns && c + cs < grid.cells[r].size()) {
                TableCell const& next = grid.cells[r][c + cs];
                // Slots that refer to the same item are not compared, since a cell has no border
                // against itself.
                if (next.has_item && next.item != cell.item) {
                    // Exactly one side of the edge is marked. A cell with 1 px against a neighbour
                    // with 3 px gets bit 4; the other way round the neighbour gets bit 1. If the
                    // two are equal in width and style, the left cell keeps its border, and the
                    // upper one does in the comparison below.
                    if (border_wins(edge(next, edge_left), edge(cell, edge_right))) {
                        bits |= 4;
                    } else {
                        RenderItem& neighbour = item(next.item);
                        neighbour.set_collapsed_borders(neighbour.collapsed_borders() | 1);
                    }
                }
            }
            if (r + rs < rows && r + rs < grid.cells.size() && c < grid.cells[r + rs].size()) {
                TableCell const& below = grid.cells[r + rs][c];
                if (below.has_item && below.item != cell.item) {
                    if (border_wins(edge(below, edge_top), edge(cell, edge_bottom))) {
                        bits |= 8;
                    } else {
                        RenderItem& neighbour = item(below.item);
                        neighbour.set_collapsed_borders(neighbour.collapsed_borders() | 2);
                    }
                }
            }
            RenderItem& drawn = item(cell.item);
            // Combined with the bits already there, because the cell to the left or above may have
            // marked this one earlier.
            drawn.set_collapsed_borders(static_cast<std::uint8_t>(drawn.collapsed_borders() | bits));
        }
    }
}

// Prepares the input of the two width algorithms. For fixed layout it reads only the declared
// widths in the first row and measures nothing; otherwise it measures the cells and stores a
// minimum and a maximum in each.
void RenderTree::measure_table_cells(
    TableGrid& grid, bool fixed, LayoutConstraints const& table, float spacing, FormattingContext& formatting_context)
{
    auto const columns = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    if (fixed) {
        for (std::size_t c = 0; c < columns; ++c) {
            TableColumn& column = grid.columns[c];
            // Each column starts without a width, so one that finds no usable cell in the first
            // row, or only a spanning cell, shares the leftover room in table_fixed_column_widths.
            column.css_width = element::keyword_length(0);
            column.max_width = 0;
            column.min_width = 0;
            if (grid.cells.empty() || c >= grid.cells[0].size()) {
                continue;
            }
            TableCell const& cell = grid.cells[0][c];
            if (!cell.has_item || cell.colspan > 1) {
                continue;
            }
            ComputedStyle const& style = style_of(cell.item);
            if (style.width_specified.predefined) {
                continue;
            }
            column.css_width = style.width_specified;
            // A percentage leaves max_width at 0; table_fixed_column_widths resolves it later
            // against the available width.
            if (column.css_width.unit != css_length::unit_percentage) {
                float w = declared_px(column.css_width, table.width.value);
                // The declared width covers only the content here, while columns are as wide as
                // margin boxes, so the extras are added: 100 px with 12 px of extras makes 112.
                if (style.box_sizing == 0) {
                    w += horizontal_extras(item(cell.item));
                }
                column.max_width = w;
            }
        }
        return;
    }
    LayoutConstraints const full_width = with_width(table, table.content_width.value - spacing);
    // A single column in a table with a declared width ends up at the available width or at its
    // minimum, whatever its maximum is. One measurement for both values is therefore enough.
    if (columns == 1 && table.width.kind != size_auto) {
        for (auto& row : grid.cells) {
            if (row.empty() || !row[0].has_item) {
                continue;
            }
            LayoutResult const measured = measure_item(row[0].item, full_width, &formatting_context, nullptr);
            row[0].min_width = measured.second;
            row[0].max_width = measured.first;
        }
        return;
    }
    for (auto& row : grid.cells) {
        for (std::size_t c = 0; c < row.size() && c < columns; ++c) {
            TableCell& cell = row[c];
            if (!cell.has_item) {
                continue;
            }
            float const extras = horizontal_extras(item(cell.item));
            // The width is just the extras, which leaves no room for content, so the measured
            // width is the least the cell can take.
            LayoutConstraints const narrow = with_width(table, extras);
            cell.min_width = measure_item(cell.item, narrow, &formatting_context, nullptr).first;
            css_length::CssLength const& declared = grid.columns[c].css_width;
            // Only a column without a length needs the second measurement, at the full width for
            // columns. With a length, the declared width becomes the maximum unless the minimum is
            // larger.
            if (declared.predefined || declared.unit == css_length::unit_percentage) {
                cell.max_width = measure_item(cell.item, full_width, &formatting_context, nullptr).first;
            } else {
                float g = declared_px(declared, table.width.value);
                if (style_of(cell.item).box_sizing == 0) {
                    g += horizontal_extras(item(cell.item));
                }
                cell.max_width = larger(cell.min_width, g);
            }
        }
    }
}

// Lays out each cell at the width of its columns and sets each row's height from the cells that
// lie in that row alone. Needs the edges from table_place_columns. The result tells whether a cell
// spans rows, in which case the caller has to run spread_rowspan_heights.
bool RenderTree::layout_table_cells(
    TableGrid& grid, LayoutConstraints const& table, FormattingContext& formatting_context)
{
    bool spans_rows = false;
    if (grid.row_count == 0) {
        return false;
    }
    auto const columns = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        TableRow& row_record = grid.rows[r];
        row_record.height = 0;
        if (columns > 0) {
            BASE_CHECK(r < grid.cells.size());
        }
        if (r >= grid.cells.size()) {
            continue;
        }
        for (std::size_t c = 0; c < columns && c < grid.cells[r].size(); ++c) {
            TableCell const& cell = grid.cells[r][c];
            if (!cell.has_item) {
                continue;
            }
            std::size_t const e = span_end(c, cell.colspan, columns);
            // From the left edge of the first column to the right edge of the last, so the gaps
            // between them belong to the cell: columns at 2 to 52 and 54 to 84 give 82.
            float const span_width = grid.columns[e].right - grid.columns[c].left;
            // The vertical position is only a placeholder, since rows have no position yet;
            // place_table_cells sets the real one.
            layout_item(cell.item, grid.columns[c].left, 0, with_width(table, span_width), &formatting_context, 1);
            RenderItem& laid = item(cell.item);
            // The cell is made to fill its columns, whatever width its own layout settled on.
            laid.content_width = span_width
                - (laid.margins[edge_left] + laid.margins[edge_right] + laid.paddings[edge_left]
                    + laid.paddings[edge_right] + laid.borders[edge_left] + laid.borders[edge_right]);
            // A cell that spans rows says nothing about the height of its first row alone.
            if (cell.rowspan > 1) {
                spans_rows = true;
                continue;
            }
            float h = laid.margin_box_height();
            ComputedStyle const& style = style_of(cell.item);
            // A declared height acts as a minimum for the row. Percentages are left out, as the
            // height they would refer to is not known yet.
            if (!style.height.predefined && style.height.unit != css_length::unit_percentage) {
                float v = declared_px(style.height, 0);
                if (std::isfinite(v) && v > 0 && !negligible(v)) {
                    if (clearly_greater(v, 1048576)) {
                        v = 1048576;
                    }
                    RenderItem const& box = item(cell.item);
                    float const vertical = top_extras(box) + bottom_extras(box);
                    float const inner = box.paddings[edge_top] + box.paddings[edge_bottom] + box.borders[edge_top]
                        + box.borders[edge_bottom];
                    // Brings the declared height to margin-box size, as `h` is. With 5 px of
                    // padding and a 1 px border at top and bottom and no margins, 50 px becomes
                    // 62, or stays 50 when box-sizing 1 says that it includes padding and border.
                    h = larger(h, v + vertical - (style.box_sizing == 1 ? inner : 0));
                }
            }
            row_record.height = larger(row_record.height, h);
        }
    }
    return spans_rows;
}

// Makes room for cells that span rows. If the rows of a span are together lower than the cell, its
// last row takes the whole difference: two rows of 20 under a cell of 70 become 20 and 50. Later
// spans see the raised heights, so rows shared by several spans are not raised twice for the same
// need.
void RenderTree::spread_rowspan_heights(TableGrid& grid)
{
    auto const columns = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    std::size_t const rows = grid.rows.size();
    for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t r = 0; r < rows && r < grid.cells.size(); ++r) {
            if (c >= grid.cells[r].size()) {
                continue;
            }
            TableCell const& cell = grid.cells[r][c];
            if (!cell.has_item || cell.rowspan <= 1) {
                continue;
            }
            std::size_t const e = span_end(r, cell.rowspan, rows);
            if (e == r) {
                continue;
            }
            float s = 0;
            for (std::size_t k = r; k <= e; ++k) {
                s += grid.rows[k].height;
            }
            float const needed = item(cell.item).margin_box_height();
            if (clearly_less(s, needed)) {
                grid.rows[e].height += needed - s;
            }
        }
    }
}

namespace {

// The vertical-align shift of a cell's content: what is free below it, all of it for
// bottom, half for middle, none otherwise.
float valign_shift_for(float content_bottom, float previous, float space, std::uint32_t vertical_align)
{
    // `previous` is the shift the content already carries, so it is taken out to get the content's
    // own height. With a bottom at 60, a previous shift of 20 and a space of 100, 40 is used and
    // 60 free, and middle gives 30.
    float const used = content_bottom - previous;
    // Written as a negation so that a NaN also ends up as no shift.
    if (!(used < space)) {
        return 0;
    }
    float s = space - used;
    if (negligible(s)) {
        return 0;
    }
    if (vertical_align == element::vertical_align_middle) {
        return s * 0.5f;
    }
    return vertical_align == element::vertical_align_bottom ? s : 0;
}

}

// Gives the cells their final vertical position and height from the row edges, then moves their
// content for vertical-align. The shift is stored with the cell, so a repeated run moves the
// content only by the change and does not add up. Returns the lowest row bottom that a cell
// reaches, or 0 without cells.
float RenderTree::place_table_cells(TableGrid& grid)
{
    float result = 0;
    auto const columns = grid.column_count > 0 ? static_cast<std::size_t>(grid.column_count) : 0;
    std::size_t const rows = grid.rows.size();
    for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t r = 0; r < grid.cells.size() && r < rows; ++r) {
            if (c >= grid.cells[r].size() || !grid.cells[r][c].has_item) {
                continue;
            }
            RenderItemHandle const cell = grid.cells[r][c].item;
            std::size_t const e = span_end(r, grid.cells[r][c].rowspan, rows);
            float const bottom = grid.rows[e].bottom;
            float const top = grid.rows[r].top;
            float u = 0;
            {
                RenderItem& record = item(cell);
                record.content_y = top + top_extras(record);
                // The cell is stretched over its rows: this is the height between the row edges
                // less its own margins, paddings and borders.
                u = bottom - top - top_extras(record) - bottom_extras(record);
                record.content_height = u;
            }
            result = larger(result, bottom);
            std::uint32_t const vertical_align = style_of(cell).vertical_align;
            RenderItem& record = item(cell);
            if (record.kind == kind_inline_context && record.inline_content && !record.inline_content->lines.empty()) {
                LineBox const& last = record.inline_content->lines.back();
                float const g = record.inline_content->valign_shift;
                float const s = valign_shift_for(last.top + last.height, g, u, vertical_align);
                // The content is already where it should be.
                if (negligible(s - g)) {
                    continue;
                }
                float d = s - g;
                if (negligible(g)) {
                    // The lines carry an old shift. With a valid cache the cell is laid out again
                    // under the same constraints, and the full new shift is then applied to the
                    // fresh lines; without one, only the difference is applied to the lines as
                    // they are.
                    d = s;
                } else if (std::as_const(record).cache_state().layout_cache.valid) {
                    // Laying the cell out again overwrites its position and size, including the
                    // height just stretched to the rows, so they are saved here and restored after
                    // the call.
                    BoxRect const before { record.content_x, record.content_y, record.content_width,
                        record.content_height };
                    LayoutCacheState const& state = std::as_const(record).cache_state();
                    // Constraints, position and flag are copied out, because the layout call may
                    // rewrite the cache they come from.
                    LayoutConstraints const cached = state.layout_cache.constraints;
                    std::array<float, 2> const position = state.saved_position;
                    std::uint8_t const flag = state.layout_cache.flag;
                    record.needs_layout = 1;
                    layout_item(cell, position[0], position[1], cached, nullptr, flag);
                    RenderItem& again = item(cell);
                    again.content_x = before.x;
                    again.content_y = before.y;
                    again.content_width = before.width;
                    again.content_height = before.height;
                    d = s;
                }
                // The cell's children move: the extent it keeps of them is measured again.
                drop_kept_extent(item(cell));
                // The content is moved out of the record while the boxes in it are shifted, and
                // put back at the end together with the new shift.
                InlineContent content = std::move(item(cell).inline_content).value_or(InlineContent {});
                for (LineBox& line : content.lines) {
                    line.top += d;
                    for (LineBoxItem const& line_item : line.items) {
                        if (line_item.kind != line_end) {
                            shift_item_down(line_item.item, d);
                        }
                    }
                }
                content.valign_shift = s;
                // These boxes take their size from their children, which have just moved, so they
                // are fitted again after the shifting.
                for (RenderItemHandle run : content.split_runs) {
                    fit_inline_box_to_children(run);
                }
                item(cell).inline_content = std::move(content);
            } else if (record.kind == kind_block_container) {
                auto const children = record.children;
                float content_bottom = 0;
                bool any = false;
                for (RenderItemHandle child : children) {
                    ComputedStyle const& style = style_of(child);
                    // Children that are not displayed, or have position 2 or 3, do not count
                    // towards the height of the content.
                    if (style.display == element::display_none || style.position == 2 || style.position == 3) {
                        continue;
                    }
                    RenderItem const& box = item(child);
                    // The bottom of the child's margin box: a content_y of 12 with 4 px of extras
                    // above and a margin box 30 high gives 38.
                    float const b = box.content_y - top_extras(box) + box.margin_box_height();
                    content_bottom = any ? larger(content_bottom, b) : b;
                    any = true;
                }
                if (!any) {
                    continue;
                }
                float const g = item(cell).valign_shift();
                float const s = valign_shift_for(content_bottom, g, u, vertical_align);
                if (negligible(s - g)) {
                    continue;
                }
                for (RenderItemHandle child : children) {
                    ComputedStyle const& style = style_of(child);
                    if (style.position != 2 && style.position != 3) {
                        // Swaps the old shift for the new one in a single move.
                        item(child).content_y += s - g;
                    }
                }
                item(cell).set_valign_shift(s);
                drop_kept_extent(item(cell));
            }
        }
    }
    return result;
}

// Runs the whole table layout in an order where each step feeds the next: collapsed borders, cell
// measurement, column widths, column edges, cell layout, row heights, row edges, cell placement,
// and finally captions and the table's own box. The grid is owned by the caller and is changed in
// place.
LayoutResult RenderTree::layout_table(RenderItemHandle handle, TableGrid& grid, float x, float y,
    LayoutConstraints const& parent, FormattingContext& formatting_context)
{
    LayoutConstraints const own = item_constraints(handle, parent);
    // Copies just the two spacings, so nothing here refers to the item's table state while nested
    // layouts run.
    TableState const state = [&] {
        TableState copy;
        copy.border_spacing_x = item(handle).table_state()->border_spacing_x;
        copy.border_spacing_y = item(handle).table_state()->border_spacing_y;
        return copy;
    }();
    ComputedStyle const& style = style_of(handle);
    bool const collapse = style.border_collapse == 0;
    std::uint32_t const table_layout = style.table_layout;
    if (collapse) {
        resolve_collapsed_borders(handle, grid);
    }
    Edges const borders = item(handle).borders;
    float const spacing = table_horizontal_spacing(grid, state, borders, collapse);
    // Fixed layout needs a width to divide up; with an automatic width the table falls back to the
    // automatic algorithm even if fixed is asked for.
    bool const fixed = table_layout == 1 && own.width.kind != size_auto;
    measure_table_cells(grid, fixed, own, spacing, formatting_context);
    // The width left for columns. With collapsed borders the spacing is negative, so this is more
    // than the content width.
    float const avail = own.content_width.value - spacing;
    float maximum = 0;
    if (fixed) {
        table_fixed_column_widths(grid, avail);
    } else {
        table_resolve_column_extents(grid);
        float minimum = 0;
        table_auto_column_widths(grid, avail, own.width.kind == size_auto, minimum, maximum);
    }
    maximum += spacing;
    table_place_columns(grid, state, borders, collapse);

    if (layout_table_cells(grid, own, formatting_context)) {
        spread_rowspan_heights(grid);
    }
    float const vertical = table_vertical_spacing(grid, state, borders, collapse);
    float h = 0;
    {
        RenderItem const& record = item(handle);
        if (own.height.kind != size_auto && own.height.value > 0 && !negligible(own.height.value)) {
            h = own.height.value - record.paddings[edge_top] - record.paddings[edge_bottom] - record.borders[edge_top]
                - record.borders[edge_bottom];
        }
    }
    ComputedStyle const& table_style = style_of(handle);
    // min-height only ever raises the height. Percentages are taken of the parent's height, and
    // calc() is resolved against 0.
    if (!table_style.min_height.predefined) {
        css_length::CssLength const& min_height = table_style.min_height;
        float v = min_height.value;
        if (min_height.unit == css_length::unit_percentage) {
            v = clamp_px(min_height.value * parent.height.value / 100);
        } else if (min_height.unit == css_length::unit_calc) {
            v = declared_px(min_height, 0);
        }
        h = larger(h, v);
    }
    // Spacing takes part of the height, or gives some back when borders overlap; the rows share
    // the rest.
    h -= vertical;
    table_distribute_row_heights(grid, h);
    table_place_rows(grid, state, borders, collapse);
    float const reached = place_table_cells(grid);

    // From the lowest row bottom to the end of the grid: the last gap is added with separate
    // borders, and the overlap with the table's border is taken off with collapsed ones. A bottom
    // at 100 with borders of 3 and 1 gives 99.
    float grid_height = reached;
    if (!collapse) {
        grid_height = reached + state.border_spacing_y;
    } else if (!grid.rows.empty()) {
        grid_height = reached - smaller(borders[edge_bottom], grid.rows.back().border_bottom);
    }
    // The spacing plus the rounded column widths, not the width that was asked for, so the box
    // fits the columns exactly: 6 px of spacing with columns of 50 and 30 gives 86.
    float content_width = spacing;
    for (std::size_t c = 0; c < static_cast<std::size_t>(grid.column_count > 0 ? grid.column_count : 0); ++c) {
        content_width += grid.columns[c].width;
    }

    // Captions above the grid push it down; captions below follow it.
    float const caption_width = content_width + borders[edge_left] + borders[edge_right];
    LayoutConstraints const caption_constraints = with_width(own, caption_width);
    // Positions are relative to the content box, so the top captions begin at the outer edge of
    // the top border.
    float caption_y = -borders[edge_top];
    for (RenderItemHandle caption : grid.captions) {
        if (style_of(caption).caption_side != 0) {
            continue;
        }
        layout_item(caption, -borders[edge_left], caption_y, caption_constraints, &formatting_context, 0);
        caption_y += item(caption).margin_box_height();
    }
    grid.top_caption_height = 0;
    float shift = caption_y;
    if (!negligible(caption_y)) {
        // Adding the border back leaves the height of the captions alone. With a 2 px border and a
        // 20 px caption, caption_y goes from -2 to 18 and the shift is 20; without captions it is
        // -2 + 2 = 0 and the cells stay where they are.
        shift = caption_y + borders[edge_top];
        grid.top_caption_height = shift;
        // Cells sit in rows that keep no offsets of their own, so moving the cells moves
        // the whole grid.
        for (auto const& row : grid.cells) {
            for (TableCell const& cell : row) {
                if (cell.has_item) {
                    item(cell.item).content_y += shift;
                }
            }
        }
    }
    // From here on the height includes the top captions, so the captions below the grid are placed
    // under the moved cells.
    grid_height += shift;
    float below = 0;
    for (RenderItemHandle caption : grid.captions) {
        if (style_of(caption).caption_side == 0) {
            continue;
        }
        // Below the table's bottom border, as the top captions stand above its top one.
        layout_item(caption, -borders[edge_left], grid_height + borders[edge_bottom] + below, caption_constraints,
            &formatting_context, 0);
        below += item(caption).margin_box_height();
    }

    RenderItem& record = item(handle);
    record.content_x = x + record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
    record.content_y = y + record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
    record.content_width = content_width;
    // The content height covers the grid and the captions on both sides.
    record.content_height = grid_height + below;
    float w = content_width;
    // Affects only the width reported to the caller: if the columns came out wider than the
    // table's maximum and its width is not fixed, the maximum is reported, while the record keeps
    // the real width.
    if (clearly_greater(content_width, maximum) && own.width.kind != size_fixed) {
        w = maximum;
    }
    float const outer = w + horizontal_extras(record);
    return { outer, outer };
}

}
