/*
 * Checks grid layout at two levels: the placement and track-count arithmetic called directly, and
 * whole documents compared with text dumps of their boxes. The document tests all go through one
 * helper, which builds a document from markup, lays it out twice and returns the dump after the
 * second layout. A wrong result taken from the layout cache can thus show up in the text as well
 * as in the mismatch counter. The last test uses huge inputs and asks only that layout ends within
 * a loose bound and gives some output.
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
using element::GridPlacement;
using element::GridTrackList;
using element::GridTrackSize;

// The fixtures carry their own style elements; the display: none rule is what keeps those out of
// the box tree, and so out of the expected dumps.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
)";

// Grid documents go through the style pass itself: it computes the track lists.
struct Laid {
    std::unique_ptr<Document> document;
    testing::FixedMetricContainer container;
    std::string dump;
};

// Each call builds a new document and container, so only the engine carries over from one call to
// the next. The caller may pass null for `mismatches` when it does not need the count.
std::string lay_out(Engine& engine, std::string_view html, float width, std::uint64_t* mismatches = nullptr)
{
    Laid laid;
    // The doctype is added here so that no fixture has to carry one; by the HTML standard, a page
    // without it is in quirks mode.
    laid.document = engine.build("<!doctype html>" + std::string(html), master_sheet);
    LayoutContext context { laid.container };
    context.verify_cache_hits = 1;
    layout_document(*laid.document, context, width, 600);
    // Same document, same size, nothing changed in between: this pass is the one that can be
    // answered from the cache. With another width the constraints would differ and the check would
    // lose its point.
    layout_document(*laid.document, context, width, 600);
    if (mismatches) {
        *mismatches = laid.document->render.layout_cache_mismatches;
    }
    return dump_layout(*laid.document, *engine.context.names, DumpEdges::No);
}

// Minimum and maximum get the same length, so the track's size depends on no item and the expected
// repeat counts can be worked out by hand.
GridTrackSize length_track(float px)
{
    GridTrackSize track;
    css_length::CssLength::set_value(track.min, px, css_length::unit_px);
    css_length::CssLength::set_value(track.max, px, css_length::unit_px);
    track.min_kind = 0;
    track.max_kind = 0;
    return track;
}

// A placement is written as start line, end line, span, with 0 for a part not given. Lines count
// from 1, while the resolved start is an index from 0, and -1 means auto. Three tracks have four
// lines, so line -1 is index 3, just past the last track. For { 0, 4, 2 } the end is index 3, and
// 3 - 2 gives start 1. For { 0, 2, 5 }, 1 - 5 = -4 is raised to 0 and the span stays 5.
TEST(GridPlacement, LinesAndSpans)
{
    struct Case {
        char const* name;
        GridPlacement placement;
        std::int32_t tracks;
        std::int32_t start;
        std::int32_t span;
    };
    Case const cases[] = {
        { "auto", { 0, 0, 0 }, 3, -1, 1 },
        { "a span alone stays auto", { 0, 0, 3 }, 3, -1, 3 },
        { "line 2", { 2, 0, 0 }, 3, 1, 1 },
        { "-1 is the last line of three tracks", { -1, 0, 0 }, 3, 3, 1 },
        { "3 / 1 starts at the smaller line", { 3, 1, 0 }, 3, 0, 2 },
        { "equal lines span one", { 2, 2, 0 }, 3, 1, 1 },
        { "an end alone starts a span before it", { 0, 4, 2 }, 3, 1, 2 },
        { "never before the first line", { 0, 2, 5 }, 3, 0, 5 },
        { "-10 clamps to the first line", { -10, 0, 0 }, 3, 0, 1 },
    };
    for (Case const& c : cases) {
        auto const [start, span] = grid_resolve_placement(c.placement, c.tracks);
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(span, c.span) << c.name;
    }
}

TEST(GridTracks, AutoRepeatCount)
{
    GridTrackList list;
    list.tracks = { length_track(50), length_track(50) };
    list.auto_repeat_tracks = { length_track(100) };
    list.auto_repeat_index = 1;
    // F = 100, R = 110, A = 430 - 100 - 20 + 10 = 320: two copies.
    EXPECT_EQ(grid_auto_repeat_count(list, 430, 10), 2);
    // No room still makes one copy.
    EXPECT_EQ(grid_auto_repeat_count(list, 50, 10), 1);
    // A repeat of zero-sized tracks cannot be counted: one copy.
    list.auto_repeat_tracks = { GridTrackSize {} };
    // With a gap of 0 as well, one copy takes up no room, and dividing the free space by it would
    // be a division by zero.
    EXPECT_EQ(grid_auto_repeat_count(list, 430, 0), 1);
    // Copies are capped by 1000 tracks in all.
    list.auto_repeat_tracks = std::vector<GridTrackSize>(3, length_track(1));
    // By width alone (100000 - 100) / 3 = 33300 copies would fit, so the cap decides: 1000 / 3
    // rounded down is 333.
    EXPECT_EQ(grid_auto_repeat_count(list, 100000, 0), 333);
    list.auto_repeat_index = -1;
    // An index of -1 means the list has no auto repeat, even though `auto_repeat_tracks` is still
    // filled from the step before.
    EXPECT_EQ(grid_auto_repeat_count(list, 430, 10), 0);
}

// `width` is the width the document is laid out in, not the grid's own. The dump must match to the
// last character, indentation and final line feed included.
struct Fixture {
    char const* name;
    float width;
    char const* html;
    char const* dump;
};

// Each dump line ends in x, y, width and height, with positions counted from the document's
// corner, not the parent's. In the first fixture 400 - 100 - 20 leaves 280, so each 1fr is 140 and
// the columns start at 0, 150 and 300. In the auto-fit one four columns fit 430 px; the two empty
// ones collapse with their gaps, 210 px stay in use, and half of the free 220 puts the first item
// at 110. The auto-fill grid keeps all four and has nothing left to centre.
Fixture const fixtures[] = {
    { "1fr 1fr 100px with a 10 px gap in 400 px", 800,
        R"(<style>body{margin:0} #g{display:grid;grid-template-columns:1fr 1fr 100px;column-gap:10px;width:400px} #g>div{height:10px}</style><body><div id=g><div></div><div></div><div></div></div>)",
        R"(BlockContainer html 0 0 800 10
  BlockContainer body 0 0 800 10
    Grid div#g 0 0 400 10
      InlineContext div 0 0 140 10
      InlineContext div 150 0 140 10
      InlineContext div 300 0 100 10
)" },
    { "a 300 px minimum freezes the first of 1fr 1fr at its base", 800,
        R"(<style>body{margin:0} #g{display:grid;grid-template-columns:1fr 1fr;width:400px}</style><body><div id=g><div><div style="width:300px;height:5px"></div></div><div style="height:5px"></div></div>)",
        R"(BlockContainer html 0 0 800 5
  BlockContainer body 0 0 800 5
    Grid div#g 0 0 400 5
      BlockContainer div 0 0 300 5
        InlineContext div 0 0 300 5
      InlineContext div 300 0 100 5
)" },
    { "space-around with 60 px free: start 10, 20 between", 800,
        R"(<style>body{margin:0} #g{display:grid;grid-template-columns:100px 100px 100px;justify-content:space-around;width:360px} #g>div{height:5px}</style><body><div id=g><div></div><div></div><div></div></div>)",
        R"(BlockContainer html 0 0 800 5
  BlockContainer body 0 0 800 5
    Grid div#g 0 0 360 5
      InlineContext div 10 0 100 5
      InlineContext div 130 0 100 5
      InlineContext div 250 0 100 5
)" },
    { "auto-fit columns without items collapse; justify-content then has room", 800,
        R"(<style>body{margin:0} .g{display:grid;column-gap:10px;width:430px;justify-content:center} #f{grid-template-columns:repeat(auto-fit,100px)} #l{grid-template-columns:repeat(auto-fill,100px)} .g>div{height:5px}</style><body><div class=g id=f><div></div><div></div></div><div class=g id=l><div></div><div></div></div>)",
        R"(BlockContainer html 0 0 800 10
  BlockContainer body 0 0 800 10
    Grid div#f.g 0 0 430 5
      InlineContext div 110 0 100 5
      InlineContext div 220 0 100 5
    Grid div#l.g 0 5 430 5
      InlineContext div 0 5 100 5
      InlineContext div 110 5 100 5
)" },
    { "justify-self center lays an auto-width item out at its max-content width; stretch fills the row", 800,
        R"(<style>body{margin:0} #g{display:grid;grid-template-columns:200px;grid-template-rows:50px;justify-items:center}</style><body><div id=g><div><div style="width:40px;height:10px"></div></div><div style="height:7px;align-self:end"></div></div>)",
        R"(BlockContainer html 0 0 800 57
  BlockContainer body 0 0 800 57
    Grid div#g 0 0 800 57
      BlockContainer div 80 0 40 50
        InlineContext div 80 0 40 10
      InlineContext div 100 50 0 7
)" },
    { "order, negative and reversed lines, fr rows in a definite height, an absolute child", 800,
        R"(<style>body{margin:0} #g{display:grid;grid-template-columns:50px 50px;grid-template-rows:1fr 2fr;height:90px}</style><body><div id=g><div style="order:2" id=a></div><div id=b></div><div style="position:absolute" id=c></div><div style="grid-column:-1;grid-row:3/1" id=d></div></div>)",
        R"(BlockContainer html 0 0 800 90
  BlockContainer body 0 0 800 90
    Grid div#g 0 0 800 90
      InlineContext div#a 50 0 50 30
      InlineContext div#b 0 0 50 30
      InlineContext div#c 0 0 0 0
      InlineContext div#d 100 0 700 90
)" },
    { "an item over two auto columns shares its excess equally; without a definite height align-content does nothing",
        800,
        R"(<style>body{margin:0} #g{display:grid;grid-template-columns:auto auto 100px;width:300px;align-content:end;justify-content:start} #s{grid-column:span 2}</style><body><div id=g><div id=s><div style="width:160px;height:5px"></div></div></div>)",
        R"(BlockContainer html 0 0 800 5
  BlockContainer body 0 0 800 5
    Grid div#g 0 0 300 5
      BlockContainer div#s 0 0 160 5
        InlineContext div 0 0 160 5
)" },
};

TEST(GridLayout, FixturesAndVerifiedCacheHits)
{
    Engine engine;
    for (Fixture const& fixture : fixtures) {
        // Set anew for each fixture, so that a failure below is reported under the right name.
        std::uint64_t mismatches = 0;
        EXPECT_EQ(lay_out(engine, fixture.html, fixture.width, &mismatches), fixture.dump) << fixture.name;
        EXPECT_EQ(mismatches, 0u) << fixture.name;
    }
}

// Three shapes that punish different shortcuts: many auto-placed items, items with huge spans, and
// deep nesting.
TEST(GridLimits, MillionsOfItemsAndDeepNests)
{
    Engine engine;
    std::string items = "<div style='display:grid;grid-template-columns:repeat(7,1fr)'>";
    std::string placed = "<div style='display:grid'>";
    std::string nest;
    for (int i = 0; i < 1000000; ++i) {
        items += "<i></i>";
        // Each item covers 1000 by 1000 cells, so marking cells one by one would take 10^12 steps
        // for the million items.
        placed += "<b style='grid-row:span 1000;grid-column:span 1000'></b>";
        // The elements are left open, so each lies inside the one before; a layout that recursed
        // once per level would need a million nested calls.
        nest += "<div style='display:grid'>";
    }
    for (std::string const* html : { &items, &placed, &nest }) {
        // The measured time takes in building the document, both layouts and the dump, not one
        // layout alone.
        std::clock_t const start = std::clock();
        std::string const dump = lay_out(engine, *html, 800);
        double const seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_FALSE(dump.empty());
        // Not a timing test: a loose bound against a run-away layout, in CPU time so that a
        // loaded machine cannot fail it.
        EXPECT_LT(seconds, 60);
    }
}

}
}
