/*
 * Tests table layout at two levels. The lower level fills small TableGrid values by hand and calls
 * the column, row and spacing functions directly, so expected numbers can be worked on paper. The
 * upper level turns HTML into a document, lays it out with a fixed-metric container and compares
 * grid fields, border bits or a text dump. There, build comes first and already yields the table's
 * grid, while lay_out must run before the dump or the collapsed border bits are read. One Engine
 * serves the documents of a test and has to be passed along for id and name lookups.
 */
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::layout {
namespace {

using namespace render_item;
using document::testing::Engine;

// Sets nothing but display values, so spacing, padding, borders and widths that matter to a test
// are spelled out in that test's own style element. Elements not listed, such as thead or col, get
// no table display from here.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
table { display: table }
tbody { display: table-row-group }
tr { display: table-row }
td { display: table-cell }
caption { display: table-caption }
)";

// Keeps one document together with the container it is laid out with and the latest dump. build
// allocates it on the heap, so the container stays at one address while the owning pointer is
// moved.
struct Laid {
    std::unique_ptr<Document> document;
    testing::FixedMetricContainer container;
    std::string dump;

    RenderItem const& item(RenderItemHandle handle) const { return document->render.items.item(handle); }
    // An element can list several render items, some no longer live, so the first live handle is
    // returned. With none live the test is marked as failed but carries on, and the caller
    // receives a default handle.
    RenderItemHandle by_id(Engine& engine, std::string_view id) const
    {
        for (RenderItemHandle handle : document->element(engine.by_id(*document, id)).render_items) {
            if (document->render.items.is_live(handle)) {
                return handle;
            }
        }
        ADD_FAILURE() << "no item for " << id;
        return {};
    }
    // Returns a reference to the grid held in the table's state, not a copy, so the Laid must
    // outlive the use of it.
    TableGrid const& grid(Engine& engine, std::string_view id) const
    {
        RenderItem const& table = item(by_id(engine, id));
        EXPECT_TRUE(table.table_state() && table.table_state()->grid);
        return *table.table_state()->grid;
    }
};

// Prefixes the doctype, so test snippets start directly with their style or table markup. No
// layout happens here: dump stays empty until lay_out is called.
std::unique_ptr<Laid> build(Engine& engine, std::string_view html)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build("<!doctype html>" + std::string(html), master_sheet);
    return laid;
}

// Lays out against a height of 600 and returns what layout_document reports. Pass a context of
// your own to set options or to keep the same one over several runs; otherwise a fresh default one
// serves this call.
bool lay_out(Laid& laid, Engine& engine, float width, LayoutContext* given = nullptr)
{
    LayoutContext context { laid.container };
    bool const done = layout_document(*laid.document, given ? *given : context, width, 600);
    // Replaces the previous dump whatever the result was, so a test that compares two runs must
    // copy the first dump before the second call.
    laid.dump = dump_layout(*laid.document, *engine.context.names, DumpEdges::No);
    return done;
}

// Makes a column as the width functions expect to find it, with declared width and content extents
// set and the result width still at its default. A negative first argument selects the keyword
// width and ignores value; otherwise it is the unit of value, so column(px, 100, 0, 100) declares
// 100 px.
TableColumn column(std::int32_t keyword_or_unit, float value, float min_width, float max_width)
{
    TableColumn made;
    if (keyword_or_unit < 0) {
        made.css_width = element::keyword_length(0);
    } else {
        css_length::CssLength::set_value(made.css_width, value, static_cast<std::uint32_t>(keyword_or_unit));
    }
    made.min_width = min_width;
    made.max_width = max_width;
    return made;
}

// A marker for the helper above, not a CSS unit: it has to stay negative to reach the keyword
// branch.
constexpr std::int32_t auto_width = -1;
constexpr std::int32_t px = static_cast<std::int32_t>(css_length::unit_px);
constexpr std::int32_t percent = static_cast<std::int32_t>(css_length::unit_percentage);

TableGrid grid_of(std::vector<TableColumn> columns)
{
    TableGrid grid;
    // The count is taken before the vector is moved on the next line; afterwards columns could no
    // longer be relied on to give its size.
    grid.column_count = static_cast<std::int32_t>(columns.size());
    grid.columns = std::move(columns);
    // One row is claimed without any cells or rows being filled in, which is enough for tests that
    // look at column figures.
    grid.row_count = 1;
    return grid;
}

// Gathers the results into one vector, so a mismatch prints the whole set of widths next to the
// expected set.
std::vector<float> widths(TableGrid const& grid)
{
    std::vector<float> out;
    for (TableColumn const& c : grid.columns) {
        out.push_back(c.width);
    }
    return out;
}

// Works from declared widths and the available space; the minimum is 0 in each of these columns,
// and the percent and auto ones have a maximum of 0 too.
TEST(TableColumnWidths, FixedAlgorithm)
{
    struct Case {
        char const* name;
        std::vector<TableColumn> columns;
        float avail;
        std::vector<float> expected;
    };
    // Worked numbers: 100 + 200 already exceed 250, so the auto column gets 0 and the sum stays
    // 300. 100 and 50 double to fill 300. With 50% of 300 = 150 beside a fixed 100, the fixed
    // column becomes 100 * 300 / 250 = 120 and the percent column gets the other 180. In the last
    // filled case 300 - 100 - 30 leaves 170, or 85 for each auto column.
    Case const cases[] = {
        { "an auto column among fixed ones wider than the space gets nothing",
            { column(px, 100, 0, 100), column(auto_width, 0, 0, 0), column(px, 200, 0, 200) }, 250, { 100, 0, 200 } },
        { "fixed columns narrower than the space scale up in proportion",
            { column(px, 100, 0, 100), column(px, 50, 0, 50) }, 300, { 200, 100 } },
        { "with a percent column the fixed ones scale and the percent takes the rest",
            { column(px, 100, 0, 100), column(percent, 50, 0, 0) }, 300, { 120, 180 } },
        { "auto columns share what fixed and percent columns leave",
            { column(px, 100, 0, 100), column(auto_width, 0, 0, 0), column(percent, 10, 0, 0),
                column(auto_width, 0, 0, 0) },
            300, { 100, 85, 30, 85 } },
        { "no columns", {}, 300, {} },
    };
    for (Case const& c : cases) {
        TableGrid grid = grid_of(c.columns);
        float const sum = table_fixed_column_widths(grid, c.avail);
        EXPECT_EQ(widths(grid), c.expected) << c.name;
        // The returned sum has to equal the widths handed out, not the space offered: the first
        // case returns 300 for an avail of 250.
        float total = 0;
        for (float w : c.expected) {
            total += w;
        }
        EXPECT_EQ(sum, total) << c.name;
    }
}

TEST(TableColumnWidths, AutomaticAlgorithm)
{
    struct Case {
        char const* name;
        std::vector<TableColumn> columns;
        float avail;
        // Tells a table that may shrink to its content from one that has to fill avail. The same
        // two columns give 30 and 50 when it is true, but 60 and 100 at a definite 160.
        bool width_auto;
        std::vector<float> expected;
        // Expected extents of the whole table, which the function reports besides setting the
        // column widths.
        float min;
        float max;
    };
    // Worked numbers: two 60% columns want 120 of 100, so the last gives back 20 and ends at 40,
    // above its minimum of 10. The maximum of 25 there is the width at which 10 px make up the 40%
    // left for that column. Sharing 160 by maxima of 30 and 50 gives 160 * 30 / 80 = 60 and 100.
    // In 30 px the auto column keeps its minimum of 10, which cuts the fixed 40 to 20, while the
    // reported maximum stays 40 + 20 = 60.
    Case const cases[] = {
        { "percentages over 100 give back from the last column, never below its minimum",
            { column(percent, 60, 10, 10), column(percent, 60, 10, 10) }, 100, false, { 60, 40 }, 20, 25 },
        { "an auto-width table shrinks to its columns' maximum",
            { column(auto_width, 0, 10, 30), column(auto_width, 0, 10, 50) }, 500, true, { 30, 50 }, 20, 80 },
        { "a definite width is shared by the auto columns' maxima",
            { column(auto_width, 0, 10, 30), column(auto_width, 0, 10, 50) }, 160, false, { 60, 100 }, 20, 80 },
        { "a fixed column too wide for the room shrinks back", { column(px, 40, 0, 40), column(auto_width, 0, 10, 20) },
            30, false, { 20, 10 }, 10, 60 },
        { "a fixed column keeps its width and the auto column takes the rest",
            { column(px, 40, 0, 40), column(auto_width, 0, 0, 20) }, 100, false, { 40, 60 }, 0, 60 },
        { "10.0002 px rounds up to the next 1/64 px", { column(auto_width, 0, 10.0002f, 10.0002f) }, 10.0002f, true,
            { 10.015625f }, 10.0002f, 10.0002f },
        { "10.0001 px stays 10", { column(auto_width, 0, 10.0001f, 10.0001f) }, 10.0001f, true, { 10 }, 10.0001f,
            10.0001f },
    };
    for (Case const& c : cases) {
        TableGrid grid = grid_of(c.columns);
        // Starts at a value that no case expects, so an output the function fails to write shows
        // up as a mismatch.
        float min = -1;
        float max = -1;
        table_auto_column_widths(grid, c.avail, c.width_auto, min, max);
        // Widths are compared exactly, since the expected ones are whole or multiples of 1/64,
        // which a float holds without error. The extents below can be values such as 10.0002, so
        // they get a tolerant comparison.
        EXPECT_EQ(widths(grid), c.expected) << c.name;
        EXPECT_FLOAT_EQ(min, c.min) << c.name;
        EXPECT_FLOAT_EQ(max, c.max) << c.name;
    }
}

TEST(TableColumnWidths, SpanCellsShareTheirExcess)
{
    // Row 0: one cell over both columns; row 1: two cells.
    auto make = [](float span_min, float span_max, float a_max, float b_max) {
        TableGrid grid;
        grid.row_count = 2;
        grid.column_count = 2;
        grid.columns.assign(2, TableColumn {});
        // The grid is rectangular: slot [0][1] exists but keeps its default cell, because the span
        // cell in [0][0] covers that column.
        grid.cells.assign(2, std::vector<TableCell>(2));
        grid.cells[0][0] = { {}, 2, 1, span_min, span_max, {}, 1 };
        grid.cells[1][0] = { {}, 1, 1, 0, a_max, {}, 1 };
        grid.cells[1][1] = { {}, 1, 1, 0, b_max, {}, 1 };
        // Columns first take the extents of their single cells, then the part of the span cell
        // that does not fit is shared out. For make(40, 100, 10, 30) the maxima start at 10 and
        // 30, the missing 60 is split 15 to 45, and they end at 25 and 75. The minimum of 40 is
        // split by the same 1 to 3 ratio into 10 and 30, although the single cells' minima are 0.
        table_resolve_column_extents(grid);
        return std::vector<float> { grid.columns[0].min_width, grid.columns[1].min_width, grid.columns[0].max_width,
            grid.columns[1].max_width };
    };
    // Columns without maxima split the excess equally.
    EXPECT_EQ(make(30, 40, 0, 0), (std::vector<float> { 15, 15, 20, 20 }));
    // Otherwise in proportion to the columns' maxima.
    EXPECT_EQ(make(40, 100, 10, 30), (std::vector<float> { 10, 30, 25, 75 }));
    // A narrower span cell changes nothing.
    EXPECT_EQ(make(0, 20, 10, 30), (std::vector<float> { 0, 0, 10, 30 }));
}

TEST(TableRows, HeightsSharedOut)
{
    // A negative unit leaves css_height at its default, which makes the row an auto one.
    auto row = [](std::int32_t unit, float value, float content) {
        TableRow made;
        if (unit >= 0) {
            css_length::CssLength::set_value(made.css_height, value, static_cast<std::uint32_t>(unit));
        }
        // height carries the content height in and the final height out, so the function under
        // test overwrites this value.
        made.height = content;
        return made;
    };
    struct Case {
        char const* name;
        std::vector<TableRow> rows;
        // The height the rows should fill together. With 0 there is nothing to share, and rows
        // still keep their content or declared height, as 40 and 20 in the second case.
        float h;
        std::vector<float> expected;
    };
    // Worked numbers: two rows of 30 in 100 leave 40, so both grow by 20 to 50. Percentages of 50
    // and 80 in 100 ask for 130, and the last row gives up 30 to end at 50, still above its
    // content of 30. In 120, percentages of 50 and 90 ask for 60 + 108 = 168, which is 48 too
    // much: the last row can give 28 before reaching its content of 80, and the first gives the
    // other 20 and ends at 40.
    Case const cases[] = {
        { "two auto rows of 20 share the 60 left of 100", { row(-1, 0, 20), row(-1, 0, 20) }, 100, { 50, 50 } },
        { "a declared row height above the content holds", { row(px, 40, 20), row(-1, 0, 20) }, 0, { 40, 20 } },
        { "without auto rows every row takes a share", { row(px, 30, 0), row(px, 30, 0) }, 100, { 50, 50 } },
        { "percentages over the height shrink the last row first", { row(percent, 50, 20), row(percent, 80, 30) }, 100,
            { 50, 50 } },
        { "shrinking stops at a row's content and moves on up", { row(percent, 50, 20), row(percent, 90, 80) }, 120,
            { 40, 80 } },
    };
    for (Case const& c : cases) {
        TableGrid grid;
        grid.rows = c.rows;
        grid.row_count = static_cast<std::int32_t>(c.rows.size());
        table_distribute_row_heights(grid, c.h);
        std::vector<float> heights;
        for (TableRow const& r : grid.rows) {
            heights.push_back(r.height);
        }
        EXPECT_EQ(heights, c.expected) << c.name;
    }
}

// Calls the spacing and placing functions on one grid in both border modes. Separate borders put a
// positive gap before, between and after the tracks; collapsed borders make the sum negative,
// because neighbouring tracks overlap by the border they share.
TEST(TableSpacing, SeparateAndCollapsed)
{
    TableState state;
    state.border_spacing_x = 3;
    state.border_spacing_y = 4;
    TableGrid empty;
    // The results below fix the order as left 4, right 1, top 2, bottom 6.
    Edges const table_borders { 4, 1, 2, 6 };
    // No columns: one spacing apart, or nothing when collapsed.
    EXPECT_EQ(table_horizontal_spacing(empty, state, table_borders, false), 3);
    EXPECT_EQ(table_horizontal_spacing(empty, state, table_borders, true), 0);
    EXPECT_EQ(table_vertical_spacing(empty, state, table_borders, true), 0);
    // Two columns have three gaps, so the separate case gives 3 * 3 = 9 whatever the borders set
    // below.
    TableGrid grid = grid_of({ column(auto_width, 0, 0, 0), column(auto_width, 0, 0, 0) });
    grid.columns[0].width = 10;
    grid.columns[1].width = 20;
    grid.columns[0].border_left = 2;
    grid.columns[0].border_right = 3;
    grid.columns[1].border_left = 5;
    grid.columns[1].border_right = 2;
    EXPECT_EQ(table_horizontal_spacing(grid, state, table_borders, false), 9);
    // Collapsed: the smaller border of each meeting pair is shared.
    EXPECT_EQ(table_horizontal_spacing(grid, state, table_borders, true), -(2 + 1 + 3));
    // Separate placing starts one gap in: 3 to 13, another gap of 3, then 16 to 36. The second
    // call overwrites these positions, which lets the same grid serve both modes.
    table_place_columns(grid, state, table_borders, false);
    EXPECT_EQ(grid.columns[0].left, 3);
    EXPECT_EQ(grid.columns[1].left, 16);
    EXPECT_EQ(grid.columns[1].right, 36);
    table_place_columns(grid, state, table_borders, true);
    // The first column moves out by min(4, 2) = 2, the border it shares with the table's left
    // edge. It ends at -2 + 10 = 8, and the next starts min(3, 5) = 3 earlier, at 5.
    EXPECT_EQ(grid.columns[0].left, -2);
    EXPECT_EQ(grid.columns[0].right, 8);
    EXPECT_EQ(grid.columns[1].left, 5);
    EXPECT_EQ(grid.columns[1].right, 25);
    grid.rows.assign(2, TableRow {});
    grid.rows[0].height = 10;
    grid.rows[1].height = 10;
    grid.rows[0].border_top = 3;
    grid.rows[0].border_bottom = 1;
    grid.rows[1].border_top = 2;
    grid.rows[1].border_bottom = 8;
    // Three gaps of 4 around and between two rows.
    EXPECT_EQ(table_vertical_spacing(grid, state, table_borders, false), 12);
    // The top shares min(2, 3) = 2, the bottom min(6, 8) = 6 and the two rows min(1, 2) = 1
    // between them.
    EXPECT_EQ(table_vertical_spacing(grid, state, table_borders, true), -(2 + 6 + 1));
    table_place_rows(grid, state, table_borders, true);
    EXPECT_EQ(grid.rows[0].top, -2);
    // The first row ends at -2 + 10 = 8, and the shared border of 1 pulls the second up to 7.
    EXPECT_EQ(grid.rows[1].top, 7);
    EXPECT_EQ(grid.rows[1].bottom, 17);
}

// Reads grids straight after build, since spans, slots and their limits are settled before any
// layout. Most cases are compared as a small text picture of the slots; the limit cases below are
// too large for that and check chosen slots and counts.
TEST(TableGridBuilder, SpansPositionsAndLimits)
{
    Engine engine;
    struct Case {
        char const* name;
        char const* html;
        // Per row: the slots, "c<colspan>x<rowspan>" for a cell, "." for a filler.
        std::vector<std::string> rows;
    };
    // A filler stands in a slot taken by a span. When a span covers both axes, only its first
    // column is held in the row below, so there the next cell lands in the second column even
    // though the span reaches it.
    Case const cases[] = {
        { "colspan 3 fills its row with two fillers", "<table id=t><tr><td colspan=3></td></tr></table>",
            { "c3x1 . ." } },
        { "colspans of 0 and of text give 1, 5000 gives 1000 (cut to the columns left)",
            "<table id=t><tr><td colspan=0></td><td colspan=x></td><td colspan=' 2'></td></tr></table>",
            { "c1x1 c1x1 c2x1 ." } },
        { "a row span reserves the column below", "<table id=t><tr><td rowspan=2></td><td></td></tr><tr><td></td></tr>",
            { "c1x2 c1x1", ". c1x1" } },
        { "a span over both axes reserves only its first column below",
            "<table id=t><tr><td colspan=2 rowspan=2></td></tr><tr><td></td></tr></table>", { "c2x2 .", ". c1x1" } },
        { "a single cell makes one column", "<table id=t><tr><td></td></tr></table>", { "c1x1" } },
        { "cells outside rows get an anonymous row", "<table id=t><td></td><td></td></table>", { "c1x1 c1x1" } },
    };
    for (Case const& c : cases) {
        auto laid = build(engine, c.html);
        TableGrid const& grid = laid->grid(engine, "t");
        std::vector<std::string> rows;
        for (auto const& row : grid.cells) {
            std::string text;
            for (TableCell const& cell : row) {
                text += text.empty() ? "" : " ";
                text += cell.has_item ? "c" + std::to_string(cell.colspan) + "x" + std::to_string(cell.rowspan) : ".";
            }
            rows.push_back(text);
        }
        EXPECT_EQ(rows, c.rows) << c.name;
        // Counts and vectors have to agree, because other code may loop by one and index by the
        // other.
        EXPECT_EQ(grid.row_count, static_cast<std::int32_t>(c.rows.size())) << c.name;
        EXPECT_EQ(grid.columns.size(), static_cast<std::size_t>(grid.column_count)) << c.name;
        EXPECT_EQ(grid.rows.size(), static_cast<std::size_t>(grid.row_count)) << c.name;
    }
    {
        // 5000 is clamped to 1000.
        auto laid = build(engine, "<table id=t><tr><td colspan=5000></td></tr></table>");
        EXPECT_EQ(laid->grid(engine, "t").cells[0][0].colspan, 1000);
        EXPECT_EQ(laid->grid(engine, "t").column_count, 1000);
    }
    {
        // 1000 cells of rowspan 1000: the budget of 200,000 grid cells lasts 200 of them.
        std::string html = "<table id=t><tr>";
        for (int i = 0; i < 1000; ++i) {
            html += "<td rowspan=1000></td>";
        }
        // 200 cells * 1000 rows use up the 200,000, so index 199 is the last to keep its span and
        // index 200 falls back to 1.
        auto laid = build(engine, html);
        TableGrid const& grid = laid->grid(engine, "t");
        // A rowspan reserves slots but adds no rows: there is one tr, so one row. This is an
        // ASSERT because the lines below index cells[0].
        ASSERT_EQ(grid.cells.size(), 1u);
        EXPECT_EQ(grid.cells[0][199].rowspan, 1000);
        EXPECT_EQ(grid.cells[0][200].rowspan, 1);
        EXPECT_EQ(grid.cells[0][999].rowspan, 1);
    }
    {
        // A span cell takes most of the budget; the fillers that a longer row would need
        // do not fit, so the columns are cut to the first row's 1000 and the rest released.
        std::string html = "<table id=t><tr><td colspan=1000 rowspan=199></td></tr><tr>";
        for (int i = 0; i < 1500; ++i) {
            html += "<td></td>";
        }
        // The span cell takes 1000 * 199 = 199,000 of the 200,000, which leaves 1,000 for a second
        // row of 1,500 cells.
        auto laid = build(engine, html);
        TableGrid const& grid = laid->grid(engine, "t");
        EXPECT_EQ(grid.column_count, 1000);
        // The grid must stay rectangular after the cut, with rows exactly column_count long.
        for (auto const& row : grid.cells) {
            EXPECT_EQ(row.size(), 1000u);
        }
        // Nothing is compared afterwards: layout has to get through a grid from which cells were
        // released and return.
        lay_out(*laid, engine, 800);
    }
}

// Checks values that are settled while the document is built, so lay_out is not called. The
// caption sits between two rows on purpose: it goes to the grid's caption list and does not split
// the rows.
TEST(TableGridBuilder, ColumnWidthsSpacingAndCaptions)
{
    Engine engine;
    auto laid = build(engine,
        "<style>#t { border-spacing: 3px 5px } #u { border-collapse: collapse; border-spacing: 9px }</style>"
        "<table id=t><tr><td id=a style='width:100px'></td></tr><caption id=c>x</caption>"
        "<tr><td id=b style='width:200px'></td></tr></table><table id=u><tr><td></td></tr></table>");
    TableGrid const& grid = laid->grid(engine, "t");
    // The width comes from the first cell of the column, not from the wider 200 px cell below it.
    EXPECT_EQ(grid.columns[0].css_width.value, 100);
    // Both cells of the column take its width; the second keeps its own declared one.
    ElementRecord const& b = laid->document->element(engine.by_id(*laid->document, "b"));
    EXPECT_EQ(b.computed_style->width.value, 100);
    EXPECT_EQ(b.computed_style->width_specified.value, 200);
    // Stops the test here if the list is empty, since the next line indexes it.
    ASSERT_EQ(grid.captions.size(), 1u);
    EXPECT_EQ(grid.captions[0], laid->by_id(engine, "c"));
    RenderItem const& t = laid->item(laid->by_id(engine, "t"));
    EXPECT_EQ(t.table_state()->border_spacing_x, 3);
    EXPECT_EQ(t.table_state()->border_spacing_y, 5);
    RenderItem const& u = laid->item(laid->by_id(engine, "u"));
    // Collapsed borders leave no gaps, so the declared 9px is dropped to 0 in the table's state.
    EXPECT_EQ(u.table_state()->border_spacing_x, 0);
    EXPECT_EQ(u.table_state()->border_spacing_y, 0);
}

// Where two borders meet, one side wins and the loser is marked in its item's collapsed_borders.
// Hidden wins first, then the greater width, then the style, and on a full tie the left cell.
TEST(TableLayout, CollapsedBorderOwnership)
{
    Engine engine;
    struct Case {
        char const* name;
        char const* left;
        char const* right;
        // A set bit names a side whose border the cell has lost: 1 is left and 4 is right. A left
        // cell that loses the shared edge therefore shows 4, and a right cell shows 1.
        std::uint8_t left_bits;
        std::uint8_t right_bits;
    };
    Case const cases[] = {
        { "solid beats dashed of the same width", "2px dashed", "2px solid", 4, 0 },
        { "with equal borders the left cell keeps its own", "2px solid", "2px solid", 0, 1 },
        { "the wider border wins", "3px dotted", "2px double", 0, 1 },
        { "hidden always wins", "4px solid", "1px hidden", 4, 0 },
    };
    for (Case const& c : cases) {
        // The table itself gets no border here, so the outer sides are not contested and the bits
        // tell about the shared edge alone.
        std::string const html = std::string("<style>table{border-collapse:collapse} #a{border:") + c.left
            + "} #b{border:" + c.right + "}</style><table id=t><tr><td id=a>x</td><td id=b>y</td></tr></table>";
        auto laid = build(engine, html);
        lay_out(*laid, engine, 400);
        // The grid names the cells' initialised items.
        TableGrid const& grid = laid->grid(engine, "t");
        EXPECT_EQ(laid->item(grid.cells[0][0].item).collapsed_borders(), c.left_bits) << c.name;
        EXPECT_EQ(laid->item(grid.cells[0][1].item).collapsed_borders(), c.right_bits) << c.name;
    }
    // A table border against a cell border: the table wins where it is wider.
    auto laid = build(engine,
        "<style>table{border-collapse:collapse;border:3px solid} td{border:1px solid}</style>"
        "<table id=t><tr><td>x</td></tr></table>");
    lay_out(*laid, engine, 400);
    // A lone cell touches the table on four sides and loses 1px against 3px on each, so the bits
    // of the four sides are set.
    EXPECT_EQ(laid->item(laid->grid(engine, "t").cells[0][0].item).collapsed_borders(), 1 | 2 | 4 | 8);
}

// One document and its expected dump, compared as a whole string, so indentation and the final
// newline count.
struct Fixture {
    char const* name;
    float width;
    char const* html;
    char const* dump;
};

// Documents and their dumps, worked from the table rules with the fixed-metric font.
Fixture const fixtures[] = {
    { "an auto table shrinks to its content with its border spacing", 800,
        R"(<style>body{margin:0} table{border-spacing:2px} td{padding:0}</style><body><table><tr><td>aa</td><td>b</td></tr></table>)",
        R"(BlockContainer html 0 0 800 20
  BlockContainer body 0 0 800 20
    Table table 0 0 54 20
      TableGroup tbody 0 0 0 0
        TableRow tr 0 0 0 0
          InlineContext td 2 2 32 16
            line 2 16
            Text "aa" 2 2 32 16
          InlineContext td 36 2 16 16
            line 2 16
            Text "b" 36 2 16 16
)" },
    { "a cell of rowspan 3 taller than its rows grows only the third", 800,
        R"(<style>body{margin:0} table{border-spacing:0} td{padding:0} .h{height:10px} #big{height:100px}</style><body><table><tr><td rowspan=3><div id=big></div></td><td><div class=h></div></td></tr><tr><td><div class=h></div></td></tr><tr><td><div class=h></div></td></tr></table>)",
        R"(BlockContainer html 0 0 800 100
  BlockContainer body 0 0 800 100
    Table table 0 0 0 100
      TableGroup tbody 0 0 0 0
        TableRow tr 0 0 0 0
          BlockContainer td 0 0 0 100
            InlineContext div#big 0 0 0 100
          BlockContainer td 0 0 0 10
            InlineContext div.h 0 0 0 10
        TableRow tr 0 0 0 0
          BlockContainer td 0 10 0 10
            InlineContext div.h 0 10 0 10
        TableRow tr 0 0 0 0
          BlockContainer td 0 20 0 80
            InlineContext div.h 0 20 0 10
)" },
    { "vertical-align middle moves 20 px of content down by 20 in a 60 px cell", 800,
        R"(<style>body{margin:0} table{border-spacing:0} td{padding:0;height:60px;width:10px} #m{vertical-align:middle} #b{vertical-align:bottom} .c{height:20px}</style><body><table><tr><td id=m><div class=c></div></td><td id=b><div class=c></div></td></tr></table>)",
        R"(BlockContainer html 0 0 800 60
  BlockContainer body 0 0 800 60
    Table table 0 0 20 60
      TableGroup tbody 0 0 0 0
        TableRow tr 0 0 0 0
          BlockContainer td#m 0 0 10 60
            InlineContext div.c 0 20 10 20
          BlockContainer td#b 10 0 10 60
            InlineContext div.c 10 40 10 20
)" },
    { "a top caption pushes the grid down and a bottom one follows it", 800,
        R"(<style>body{margin:0} table{border-spacing:0} td{padding:0} #b{caption-side:bottom}</style><body><table><caption id=b>bb</caption><tr><td>cccc</td></tr><caption id=t>t</caption></table>)",
        R"(BlockContainer html 0 0 800 48
  BlockContainer body 0 0 800 48
    Table table 0 0 64 48
      InlineContext caption#b 0 32 64 16
        line 32 16
        Text "bb" 0 32 32 16
      TableGroup tbody 0 0 0 0
        TableRow tr 0 0 0 0
          InlineContext td 0 16 64 16
            line 16 16
            Text "cccc" 0 16 64 16
      InlineContext caption#t 0 0 64 16
        line 0 16
        Text "t" 0 0 16 16
)" },
    { "a bottom caption starts below the table's bottom border, separate or collapsed", 800,
        R"(<style>body{margin:0} table{border-spacing:0;border:3px solid} td{padding:0} #b{caption-side:bottom} #u{border-collapse:collapse}</style><body><table><tr><td>cc</td></tr><caption id=b>b</caption></table><table id=u><tr><td>cc</td></tr><caption id=b>b</caption></table>)",
        R"(BlockContainer html 0 0 800 76
  BlockContainer body 0 0 800 76
    Table table 0 0 38 38
      TableGroup tbody 3 3 0 0
        TableRow tr 3 3 0 0
          InlineContext td 3 3 32 16
            line 3 16
            Text "cc" 3 3 32 16
      InlineContext caption#b 0 22 38 16
        line 22 16
        Text "b" 0 22 16 16
    Table table#u 0 38 38 38
      TableGroup tbody 3 41 0 0
        TableRow tr 3 41 0 0
          InlineContext td 3 41 32 16
            line 41 16
            Text "cc" 3 41 32 16
      InlineContext caption#b 0 60 38 16
        line 60 16
        Text "b" 0 60 16 16
)" },
    { "a percentage-wide table fills its width with its columns", 800,
        R"(<style>body{margin:0} table{border-spacing:0;width:50%} td{padding:0}</style><body><table><tr><td>a</td><td>bb</td></tr></table>)",
        R"(BlockContainer html 0 0 800 16
  BlockContainer body 0 0 800 16
    Table table 0 0 400.015625 16
      TableGroup tbody 0 0 0 0
        TableRow tr 0 0 0 0
          InlineContext td 0 0 133.34375 16
            line 0 16
            Text "a" 0 0 16 16
          InlineContext td 133.34375 0 266.671875 16
            line 0 16
            Text "bb" 133.34375 0 32 16
)" },
    { "fixed layout takes the first row's widths", 800,
        R"(<style>body{margin:0} table{border-spacing:0;table-layout:fixed;width:300px} td{padding:0}</style><body><table><tr><td style="width:100px">a</td><td>b</td></tr><tr><td>cccccccccc</td><td>d</td></tr></table>)",
        R"(BlockContainer html 0 0 800 32
  BlockContainer body 0 0 800 32
    Table table 0 0 300 32
      TableGroup tbody 0 0 0 0
        TableRow tr 0 0 0 0
          InlineContext td 0 0 100 16
            line 0 16
            Text "a" 0 0 16 16
          InlineContext td 100 0 200 16
            line 0 16
            Text "b" 100 0 16 16
        TableRow tr 0 0 0 0
          InlineContext td 0 16 100 16
            line 16 16
            Text "cccccccccc" 0 16 160 16
          InlineContext td 100 16 200 16
            line 16 16
            Text "d" 100 16 16 16
)" },
};

// Lays each fixture out twice with one context and expects the same dump both times. Odd-looking
// widths come from rounding up to 1/64 px: columns of 133.33 and 266.67 in a 400 px table become
// 133.34375 and 266.671875, so that table measures 400.015625.
TEST(TableLayout, FixturesAndVerifiedCacheHits)
{
    Engine engine;
    for (Fixture const& fixture : fixtures) {
        auto laid = build(engine, fixture.html);
        LayoutContext context { laid->container };
        // With this set, a cached result that differs from a fresh one is counted in
        // layout_cache_mismatches, which must still be 0 after the second run.
        context.verify_cache_hits = 1;
        EXPECT_TRUE(lay_out(*laid, engine, fixture.width, &context)) << fixture.name;
        EXPECT_EQ(laid->dump, fixture.dump) << fixture.name;
        // Nothing changes between the runs, so this one can be answered from the cache the first
        // one filled.
        lay_out(*laid, engine, fixture.width, &context);
        EXPECT_EQ(laid->document->render.layout_cache_mismatches, 0u) << fixture.name;
        EXPECT_EQ(laid->dump, fixture.dump) << fixture.name;
    }
}

TEST(TableLayout, PercentWidthTableReturnsItsMaximum)
{
    Engine engine;
    auto laid = build(engine,
        "<style>body{margin:0} table{border-spacing:0;width:50%;padding:0 5px} td{padding:0}</style>"
        "<body><table id=t><tr><td>aa</td></tr></table>");
    lay_out(*laid, engine, 800);
    LayoutContext context { laid->container };
    // Lays out the table item by itself, since lay_out hands back a flag and a dump but not the
    // extents an item reports to its parent.
    RenderTree tree(*laid->document, context);
    RenderItemHandle const table = laid->by_id(engine, "t");
    LayoutConstraints constraints;
    constraints.width = { 800, size_fixed };
    constraints.content_width = { 800, size_fixed };
    constraints.height = { 600, size_fixed };
    LayoutResult const result = tree.layout_item(table, 0, 0, constraints, nullptr, 0);
    // The columns fill the 50% (less the paddings); the table tells its parent its
    // maximum, the content's 32 px, plus its paddings.
    EXPECT_EQ(laid->item(table).content_width, 390);
    // 32 px of text plus 5 px of padding on both sides gives 42, whereas the content width above
    // is 800 / 2 - 10 = 390. Both members carry the 42, so the percentage does not leak into what
    // the parent sees.
    EXPECT_EQ(result.first, 42);
    EXPECT_EQ(result.second, 42);
}

// Centring moves a cell's content after it has been laid out, so a repeated layout could add the
// shift again on top of moved content.
TEST(TableLayout, VerticalAlignShiftIsNotAppliedTwice)
{
    Engine engine;
    auto laid = build(engine,
        "<style>body{margin:0} table{border-spacing:0} td{padding:0;height:60px;vertical-align:middle}</style>"
        "<body><table><tr><td id=c>x</td></tr></table>");
    LayoutContext context { laid->container };
    context.verify_cache_hits = 1;
    lay_out(*laid, engine, 800, &context);
    // A copy is needed because the next lay_out overwrites the dump.
    std::string const first = laid->dump;
    // The 16 px line in a 60 px cell is centred at (60 - 16) / 2 = 22. A shift applied twice would
    // put it at 44.
    EXPECT_NE(first.find("line 22 16"), std::string::npos) << first;
    // Later layouts, from the cache or afresh at another width, leave the text where it is.
    lay_out(*laid, engine, 800, &context);
    EXPECT_EQ(laid->dump, first);
    // Moves the document to a new epoch, so that results cached before this point are not simply
    // reused by the runs below.
    laid->document->render.layout_epoch += 1;
    lay_out(*laid, engine, 700, &context);
    lay_out(*laid, engine, 800, &context);
    // Searches for the line instead of comparing whole dumps: after the detour over 700, the
    // text's position is what matters.
    EXPECT_NE(laid->dump.find("line 22 16"), std::string::npos) << laid->dump;
    EXPECT_EQ(laid->document->render.layout_cache_mismatches, 0u);
}

// Feeds extreme input through build and layout to show that both finish. The content of the dumps
// is not compared.
TEST(TableLimits, LongTablesWideRowsAndDeepNests)
{
    Engine engine;
    struct Case {
        char const* name;
        std::string html;
    };
    std::string rows = "<table>";
    std::string columns = "<table><tr>";
    std::string nest;
    std::string spans = "<table>";
    // End tags are left out and implied by the next tag, which keeps the strings short. The three
    // strings stress different things: row count, column count and nesting depth, with a million
    // of each.
    for (int i = 0; i < 1000000; ++i) {
        rows += "<tr><td>";
        columns += "<td>";
        nest += "<table><tr><td>";
    }
    // 140 * 140 = 19,600 cells each ask for 1000 * 1000 slots, far beyond the 200,000 the grid
    // builder grants, so spans have to be cut for this to finish.
    for (int r = 0; r < 140; ++r) {
        spans += "<tr>";
        for (int c = 0; c < 140; ++c) {
            spans += "<td rowspan=1000 colspan=1000>x</td>";
        }
    }
    Case const cases[] = { { "rows", rows }, { "columns", columns }, { "nest", nest }, { "spans", spans } };
    for (Case const& c : cases) {
        // Started after the input strings are made, so the measured time covers building, layout
        // and dumping but not the loops above.
        std::clock_t const start = std::clock();
        auto laid = build(engine, c.html);
        lay_out(*laid, engine, 800);
        double const seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_FALSE(laid->dump.empty()) << c.name;
        // Not a timing test: a loose bound against a run-away layout, in CPU time so that a
        // loaded machine cannot fail it.
        EXPECT_LT(seconds, 60) << c.name;
    }
}

}
}
