/*
 * Lays out small HTML pages and checks how far their content reaches, what each scroll container
 * records and clamps, which bounds a subtree can draw into, and how positioned children are
 * ordered. A test takes a page through lay_out(), which builds it with a shared sheet and runs a
 * first layout. It then reads results from the document's render state or from single items found
 * by id. Several tests change an offset, a width or a flag and lay the same page out again, so the
 * order matters: the change first, then relayout(), then the reading. Where two ways of measuring
 * must agree, the tests compare them with each other instead of with fixed numbers.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/positioned.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::layout {
namespace {

using namespace render_item;
using document::testing::Engine;

// Handed to each build in lay_out(), so the pages get their display types from here. It sets
// display alone, and an element missing from it needs its own rule in the page, as the z-index
// test does for section.
constexpr std::string_view master_sheet = R"(
html, body, div, p, table, tr, td { display: block }
table { display: table } tr { display: table-row } td { display: table-cell }
head, style, script, title { display: none }
span { display: inline }
img { display: inline-block }
)";

// Keeps a document together with the container it is laid out with, so a later relayout() measures
// text with the same metrics as the first.
struct Laid {
    std::unique_ptr<Document> document;
    testing::FixedMetricContainer container;

    RenderItem& item(RenderItemHandle handle) { return document->render.items.item(handle); }
    // An element can hold several handles, and some may no longer be live, so the first live one
    // is returned. When there is none, the failure is recorded without stopping the test and an
    // empty handle comes back, which callers pass on unchecked.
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
    // Makes a new context on each call, so only the document and the container carry over between
    // layouts. The height stays 600. Calling it again with the width of the last layout lets the
    // cache answer, which the cache test depends on; a new width forces real work.
    void relayout(float width = 300)
    {
        LayoutContext context { container };
        layout_document(*document, context, width, 600);
    }
};

// The build has to come first, as relayout() dereferences the document. What is returned has been
// laid out once already, so its extent and scroll states can be read at once, and a first
// relayout() by the caller is the second layout.
std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html, float width = 300)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    laid->relayout(width);
    return laid;
}

// The extent is the furthest right and bottom edge of what counts. The root's own margin box
// counts, so a width never comes out below the 300 of the layout. Clipped content is left out: the
// 900 x 900 child inside overflow hidden adds nothing, and the height is the parent's 10 plus its
// margin of 4, so 14. The fixed box at (100, 50) passes on its 600 x 700 child, giving 100 + 600 =
// 700 and 50 + 700 = 750.
TEST(ScrollExtent, the_document_reaches_as_far_as_what_is_not_clipped)
{
    struct Case {
        char const* name;
        char const* html;
        float width;
        float height;
    };
    Case const cases[] = {
        { "an empty document: the root's margin box", "<style>html { margin: 0 0 5px 0 } body { margin: 0 }</style>",
            300, 5 },
        { "a wide child", "<style>body { margin: 0 }</style><body><div style='width: 500px; height: 20px'></div>", 500,
            20 },
        { "overflow hidden adds only its own margin box",
            "<style>body { margin: 0 }</style><body><div style='overflow: hidden; width: 50px; height: 10px;"
            " margin-bottom: 4px'><div style='width: 900px; height: 900px'></div></div>",
            300, 14 },
        { "overflow clip and paint containment too",
            "<style>body { margin: 0 }</style><body><div style='overflow: clip; height: 10px'><div style='width: 900px;"
            " height: 900px'></div></div><div style='contain: paint; height: 10px'><div style='height: 700px'></div>"
            "</div>",
            300, 20 },
        { "a fixed box's own box adds nothing, its children do, from its stored position",
            "<style>body { margin: 0 }</style><body><div style='position: fixed; left: 1000px; top: 0; width: 10px;"
            " height: 10px'></div><div style='position: fixed; left: 100px; top: 50px'><div style='width: 600px;"
            " height: 700px'></div></div>",
            700, 750 },
        { "an absolute box reaches where it is placed",
            "<style>body { margin: 0 }</style><body><div style='position: absolute; left: 400px; top: 300px;"
            " width: 20px; height: 20px'></div>",
            420, 320 },
        { "an inline box's line pieces count",
            "<style>body { margin: 0 } span { padding-right: 200px }</style><body><div style='width: 50px'><span>ab"
            "</span></div>",
            300, 16 },
        { "a table adds its own margin box only",
            "<style>body { margin: 0 } table { width: 100px }</style><body><table><tr><td><div style='width: 10px;"
            " height: 5px; position: relative; left: 900px; top: 900px'></div></td></tr></table>",
            300, 0 },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine, c.html);
        auto const [width, height] = laid->document->render.content_extent;
        EXPECT_FLOAT_EQ(width, c.width);
        // The table's height comes from its row and cell, so this case is compared with the root's
        // margin box and the 0 in its row is not used. The relative div pushed down by 900 would
        // show up here if it counted. The choice hangs on the case name: rename it and the 0 is
        // compared instead.
        if (std::string_view(c.name).starts_with("a table")) {
            RenderItemHandle const root = *laid->document->render.root_item;
            EXPECT_FLOAT_EQ(height, laid->item(root).margin_box_height());
        } else {
            EXPECT_FLOAT_EQ(height, c.height);
        }
    }
}

// The port is the padding box in document coordinates, and the content size takes in the padding
// as well. The largest offset on an axis is the content size less the port size, and never below
// 0.
TEST(ScrollExtent, scroll_containers_get_their_port_content_size_and_clamped_offsets)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #s { overflow: auto; width: 100px; height: 50px; padding: 5px 6px; margin: 3px }"
        " #c { width: 200px; height: 170px } #t { overflow: scroll; width: 100px; height: 100px }</style>"
        "<body><div id=s><div id=c></div></div><div id=t><div style='height: 10px'></div></div>");
    RenderItemHandle const s = laid->by_id(engine, "s");
    ASSERT_TRUE(laid->item(s).scroll_state());
    // A copy, because the layouts below write new offsets into the item's own state.
    ScrollState const state = *laid->item(s).scroll_state();
    // The top margin collapses through body and html.
    EXPECT_EQ(state.port, (BoxRect { 3, 0, 112, 60 }));
    // The child is 200 x 170 and the padding is 6 at each side and 5 above and below: 200 + 12 =
    // 212 and 170 + 10 = 180. The port adds the same padding to 100 x 50, which gives 112 x 60.
    EXPECT_FLOAT_EQ(state.content_width, 212);
    EXPECT_FLOAT_EQ(state.content_height, 180);
    EXPECT_FLOAT_EQ(state.offset_x, 0);
    EXPECT_FLOAT_EQ(state.offset_y, 0);

    // Clamping leaves a small tolerance at both ends. Offsets of -0.00005 and 120.00005 lie just
    // outside the range and are kept as they are, while -1 becomes 0 and 500 becomes 120.
    struct Case {
        float offset_y;
        float clamped;
    };
    // The range is 180 - 60 = 120.
    Case const cases[]
        = { { 500, 120 }, { 120, 120 }, { 60, 60 }, { -0.00005f, -0.00005f }, { -1, 0 }, { 120.00005f, 120.00005f } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset_y);
        // Writing the offset does not clamp it; the layout that follows does. The width stays 300,
        // so clamping has to happen even when nothing about the page has changed.
        laid->item(s).edit_owners().scroll->offset_y = c.offset_y;
        laid->relayout();
        EXPECT_FLOAT_EQ(laid->item(s).edit_owners().scroll->offset_y, c.clamped);
    }
    // Content smaller than the port: a range of 0.
    RenderItemHandle const t = laid->by_id(engine, "t");
    // The content is 10 tall in a port of 100, so the plain difference would be -90. The range
    // stops at 0 instead, and the 40 goes back to 0 on both axes.
    laid->item(t).edit_owners().scroll->offset_y = 40;
    laid->item(t).edit_owners().scroll->offset_x = 40;
    laid->relayout();
    EXPECT_FLOAT_EQ(laid->item(t).edit_owners().scroll->offset_y, 0);
    EXPECT_FLOAT_EQ(laid->item(t).edit_owners().scroll->offset_x, 0);
    // Overflow visible and clip make no scroll state.
    auto plain = lay_out(engine, "<body><div id=v style='overflow: clip'></div><div id=w></div>");
    EXPECT_FALSE(plain->item(plain->by_id(engine, "v")).scroll_state());
    EXPECT_FALSE(plain->item(plain->by_id(engine, "w")).scroll_state());
}

// Two documents are built from one page. The first is laid out again through the cache, the second
// with the cache turned off, and both must end with the same extents, ports and offsets. This
// shows that measuring and clamping still run when no item is laid out.
TEST(ScrollExtent, a_layout_served_from_the_cache_keeps_the_extents_and_clamps_new_offsets)
{
    Engine engine;
    std::string const html = "<style>body { margin: 0 } .s { overflow: auto; height: 40px } .b { height: 100px;"
                             " width: 700px }</style><body><div class=s id=a><div class=b></div></div><p>x</p>"
                             "<div class=s id=b><div class=s id=c><div class=b></div></div></div>";
    auto cached = lay_out(engine, html);
    auto fresh = lay_out(engine, html);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0, 1 and 2 ask for offsets of -1000, 0 and 1000, so both ends of the range are
        // met. Only a and c are set: b holds c, which is 40 tall in a port of 40, and has no
        // vertical range.
        for (char const* id : { "a", "c" }) {
            cached->item(cached->by_id(engine, id)).edit_owners().scroll->offset_y
                = 1000.0f * static_cast<float>(round - 1);
            fresh->item(fresh->by_id(engine, id)).edit_owners().scroll->offset_y
                = 1000.0f * static_cast<float>(round - 1);
        }
        // Uses the default width of 300, the same as in lay_out(). Another width would need real
        // layout calls, and the count of 0 below would fail.
        cached->relayout();
        LayoutContext uncached { fresh->container };
        // Must be set before the layout, as the context is what carries the choice. This document
        // is then worked out in full each round and serves as the reference.
        uncached.cache_enabled = 0;
        layout_document(*fresh->document, uncached, 300, 600);
        EXPECT_EQ(cached->document->render.layout_calls, 0u);
        EXPECT_EQ(cached->document->render.content_extent, fresh->document->render.content_extent);
        for (char const* id : { "a", "b", "c" }) {
            SCOPED_TRACE(id);
            ScrollState const one = *cached->item(cached->by_id(engine, id)).scroll_state();
            ScrollState const two = *fresh->item(fresh->by_id(engine, id)).scroll_state();
            EXPECT_EQ(one.port, two.port);
            EXPECT_EQ(one.content_width, two.content_width);
            EXPECT_EQ(one.content_height, two.content_height);
            EXPECT_EQ(one.offset_y, two.offset_y);
        }
    }
    // The last round asked for 1000. The content is 100 tall and the port 40, so the offset ends
    // at 100 - 40 = 60.
    EXPECT_EQ(cached->item(cached->by_id(engine, "a")).edit_owners().scroll->offset_y, 60);
}

// A clipping box, a table and an outer scroll container each keep their descendants out of the
// document's extent. The measure must still go down into them, or the inner containers would be
// left without a content height. Each inner box is 20 tall around a 300 tall child and has to
// report 300.
TEST(ScrollExtent, clipped_subtrees_still_measure_their_scroll_containers)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } .s { overflow: hidden; height: 20px } .big { height: 300px }</style>"
        "<body><div style='overflow: clip'><div class=s id=a><div class=big></div></div></div>"
        "<table><tr><td><div class=s id=b><div class=big></div></div></td></tr></table>"
        "<div class=s><div class=s id=c><div class=big></div></div></div>");
    for (char const* id : { "a", "b", "c" }) {
        SCOPED_TRACE(id);
        RenderItem const& record = laid->item(laid->by_id(engine, id));
        ASSERT_TRUE(record.scroll_state());
        EXPECT_FLOAT_EQ(record.scroll_state()->content_height, 300);
    }
}

// Pages whose layouts keep the children extents of some items and not of others.
struct KeptExtentCase {
    char const* name;
    char const* html;
    // Whether the root keeps the extent of all its children (nothing to walk again).
    bool whole_tree_kept;
};
// Built once and shared by the two tests that follow, so a new row runs in both and its flag must
// hold for both. The rows with positioned boxes, floats or scroll containers expect false. Plain
// blocks and words, hidden boxes, and flex or grid items made of words expect true.
std::vector<KeptExtentCase> const& kept_extent_cases()
{
    static std::vector<KeptExtentCase> const cases = {
        { "words, inline boxes and a word wider than its line",
            "<body><p>one two <span>three <span>four</span></span> "
            "averyveryveryveryveryveryverylongwordthatoverflowsitsline end</p><p style='margin: -7px 3px'>x</p>",
            false },
        { "plain words and boxes",
            "<body><div><p>one two three</p><div style='height: 10px; width: 400px'></div>"
            "<p style='white-space: nowrap'>a line far wider than the box it sits in</p></div>",
            true },
        { "floats, one moved by a relative offset",
            "<body><div style='float: left; width: 40px; height: 900px'></div><div><div style='float: right;"
            " width: 500px; height: 5px'></div>text</div><div><div style='float: left; position: relative;"
            " left: 700px; height: 5px; width: 5px'></div></div>",
            false },
        { "relative, sticky, absolute and fixed boxes",
            "<body><div style='position: relative; top: 900px'>a</div><div style='position: sticky; top: 0'>"
            "<p>b</p></div><div><div style='position: absolute; left: 800px; top: 5px'>c</div></div>"
            "<div style='position: fixed; bottom: 0'>d</div>",
            false },
        { "hidden and undisplayed boxes with visible children",
            "<body><div style='visibility: hidden'><div style='visibility: visible; width: 900px'>a</div></div>"
            "<div style='display: none'><div style='width: 2000px'>b</div></div><span style='visibility: hidden'>"
            "wide wide wide wide wide wide wide wide wide wide</span>",
            true },
        { "scroll containers, clipping and containment",
            "<body><div style='overflow: auto; height: 30px'><div style='height: 300px; width: 600px'></div></div>"
            "<div style='overflow: clip; height: 5px'><p>a b c d e f g h i j k l m n o p q r s t</p></div>"
            "<div style='contain: paint; width: 10px'><div style='width: 700px'>x</div></div>"
            "<span style='overflow: hidden'>inline</span>",
            false },
        { "tables with aligned cells, flex and grid",
            "<body><table><tr><td style='vertical-align: middle'>a</td><td><div style='height: 90px'>b</div></td>"
            "</tr></table><div style='display: flex; width: 50px'><div style='flex: none; width: 400px'>c</div>"
            "</div><div style='display: grid; grid-template-columns: 600px'><div>d</div></div>",
            false },
        { "runs of words of one style with collapsed spaces, broken by words of other styles",
            "<body><p>one  two   three <span>four</span> five<b>six</b>seven "
            "<span style='visibility: hidden'>hidden words wider than the page is wide at all</span> eight "
            "<span style='display: inline-block; width: 900px'>x</span> nine ten "
            "<span style='position: relative; left: 500px'>moved</span> eleven</p>"
            "<div>a <span style='visibility: hidden'>b</span> c<span style='overflow: hidden'>d</span> e</div>",
            false },
        { "runs of leaves of one style: spaces dropped at line starts, hidden boxes",
            "<style>.h { visibility: hidden; width: 2000px; height: 1000px }</style><body><div>"
            "<div style='width: 50%'>ab cde fghi jk lmnop qr stu vwxyz ab cde fghi jk lmnop qr stu vwxyz ab cde "
            "fghi jk lmnop qr stu vwxyz ab cde fghi jk lmnop qr stu vwxyz</div>"
            "<div class=h></div><div class=h></div><div class=h></div></div>",
            true },
        { "childless boxes: fixed, hidden, scroll containers and runs of one style",
            "<style>.e { width: 20px; height: 5px }</style><body><div><div class=e></div>"
            "<div class=e style='position: fixed; width: 900px'></div><div class=e></div>"
            "<div class=e style='visibility: hidden; width: 800px'></div><div class=e></div>"
            "<div style='overflow: auto; width: 700px; height: 3px'></div>"
            "<div style='overflow: auto; width: 700px; height: 3px'></div><div class=e style='margin-left: 250px'>"
            "</div><div class=e style='display: none'></div></div>",
            false },
        { "runs of words of one style under other parents, the widest word inside the run",
            "<style>.s { text-shadow: 0 0 9px }</style><body><div class=s>a b <span style='display: contents'>"
            "c d</span> <span class=s style='display: contents'>e f</span> g</div><div style='width: 60px'>"
            "h i averyveryveryverylongword j&nbsp;k l\u00admn <span dir=rtl>\u05d0 \u05d1</span> o</div>"
            "<pre>p\tq  r\ns</pre>",
            true },
        { "flex and grid items of words",
            "<body><div style='display: flex'><div>a b</div><div>c</div></div>"
            "<div style='display: grid'><div>d</div></div>",
            true },
    };
    return cases;
}

// The extents and scroll states that a layout's measure gave, bit for bit.
struct MeasuredExtents {
    std::pair<float, float> extent;
    // Kept in the order the measure found them, and that order is compared too.
    std::vector<RenderItemHandle> containers;
    // Runs parallel to the containers: states[k] belongs to containers[k].
    std::vector<ScrollState> states;
};
// Takes copies, so the result stays valid after the next layout rewrites the document's lists and
// states. Each handle in the list must have a scroll state, since it is dereferenced without a
// check.
MeasuredExtents measured_extents(Laid& laid)
{
    MeasuredExtents measured { laid.document->render.content_extent, laid.document->render.scroll_containers, {} };
    for (RenderItemHandle handle : measured.containers) {
        measured.states.push_back(*laid.item(handle).scroll_state());
    }
    return measured;
}
// Comparing bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats but differ
// here. The ports are compared with their own equality. Offsets are not compared.
void expect_same_extents(MeasuredExtents const& one, MeasuredExtents const& two)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one.extent.first), std::bit_cast<std::uint32_t>(two.extent.first));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one.extent.second), std::bit_cast<std::uint32_t>(two.extent.second));
    // Also guards the loop below: with equal container lists the two state lists have equal
    // length, so indexing both with k stays in range. On a mismatch it leaves this function only,
    // and the calling test goes on.
    ASSERT_EQ(one.containers, two.containers);
    for (std::size_t k = 0; k < one.states.size(); ++k) {
        EXPECT_EQ(one.states[k].port, two.states[k].port);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(one.states[k].content_width),
            std::bit_cast<std::uint32_t>(two.states[k].content_width));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(one.states[k].content_height),
            std::bit_cast<std::uint32_t>(two.states[k].content_height));
    }
}

// The extents a layout keeps at the end of each item's layout, and the measure that ends
// it reads, come out bit for bit as a measure that walks every item (which drops them).
TEST(ScrollExtent, extents_kept_by_layout_equal_a_walk_of_every_item)
{
    using Case = KeptExtentCase;
    Engine engine;
    for (Case const& c : kept_extent_cases()) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine, c.html);
        // Each a new width: every item is laid out again.
        for (float width : { 117.0f, 640.0f, 300.0f }) {
            SCOPED_TRACE(width);
            laid->relayout(width);
            Document& document = *laid->document;
            RenderItemHandle const root = *document.render.root_item;
            // An item's stored number equals the document's when its children's extent was kept by
            // the latest layout. A number from an earlier layout differs, so an old extent is not
            // taken for a current one.
            EXPECT_EQ(
                document.render.items.item(root).extent_layout() == document.render.extent_layout, c.whole_tree_kept);
            // The extent, the list and the states are copied before the walk, because the walk
            // writes its results to the same list and the same items. Without copies the checks
            // below would compare the walk with itself.
            auto const kept_extent = document.render.content_extent;
            std::vector<RenderItemHandle> const kept_containers = document.render.scroll_containers;
            std::vector<ScrollState> kept_states;
            for (RenderItemHandle handle : kept_containers) {
                kept_states.push_back(*laid->item(handle).scroll_state());
            }
            // Emptied so that it holds just what the walk finds. Otherwise the containers left by
            // the layout would still be there when the two lists are compared.
            document.render.scroll_containers.clear();
            ScrollExtent walked;
            // Starts at the root with the origin at (0, 0) and collects the furthest edges in
            // walked. It also fills in the scroll state of each container it meets, which is what
            // the loop below reads.
            measure_scroll_extent(document, root, walked, 0, 0);
            // Bit for bit: the same float operations in the same order.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(kept_extent.first), std::bit_cast<std::uint32_t>(walked.right));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(kept_extent.second), std::bit_cast<std::uint32_t>(walked.bottom));
            ASSERT_EQ(kept_containers, document.render.scroll_containers);
            for (std::size_t k = 0; k < kept_containers.size(); ++k) {
                ScrollState const& now = *laid->item(kept_containers[k]).scroll_state();
                EXPECT_EQ(kept_states[k].port, now.port);
                EXPECT_EQ(kept_states[k].content_width, now.content_width);
                EXPECT_EQ(kept_states[k].content_height, now.content_height);
            }
        }
    }
}

// A layout whose measure writes the paint table (the first, and one after the bounds of the
// whole tree were asked for) keeps no children extent, as that measure walks every item laid
// out again; its extents and scroll states, and those of the layouts after it that keep
// extents again, are those of a layout that kept them.
TEST(ScrollExtent, layouts_that_write_the_paint_table_keep_no_extents_and_measure_alike)
{
    Engine engine;
    for (KeptExtentCase const& c : kept_extent_cases()) {
        SCOPED_TRACE(c.name);
        // The first layouts of both write the table.
        auto table = lay_out(engine, c.html);
        auto kept = lay_out(engine, c.html);
        EXPECT_TRUE(table->document->render.paint_table.stamp);
        RenderItemHandle const root = *table->document->render.root_item;
        // Holds for each page, even one whose flag is true, since the first layout wrote the paint
        // table and so kept nothing at the root.
        EXPECT_NE(table->item(root).extent_layout(), table->document->render.extent_layout);
        expect_same_extents(measured_extents(*table), measured_extents(*kept));
        // A new width each time lays every item out again; the table is wanted for the
        // first three layouts of one, never for the other's, and then for neither.
        float const widths[] = { 117, 640, 300, 200, 90 };
        for (std::size_t k = 0; k < std::size(widths); ++k) {
            SCOPED_TRACE(widths[k]);
            bool const wanted = k < 3;
            // Set before the layout, which reads it to decide whether to write the table, and set
            // again in each step so that no step depends on what the last one left behind.
            table->document->render.paint_table.wanted = wanted ? 1 : 0;
            kept->document->render.paint_table.wanted = 0;
            table->relayout(widths[k]);
            kept->relayout(widths[k]);
            EXPECT_EQ(table->document->render.paint_table.stamp.has_value(), wanted);
            EXPECT_FALSE(kept->document->render.paint_table.stamp);
            bool const root_kept = table->item(root).extent_layout() == table->document->render.extent_layout;
            // Both conditions are needed. A page with a true flag gives false at 117, 640 and 300,
            // where the table is wanted, then true at 200 and 90. A page with a false flag gives
            // false at all five widths.
            EXPECT_EQ(root_kept, !wanted && c.whole_tree_kept);
            EXPECT_EQ(
                kept->item(*kept->document->render.root_item).extent_layout() == kept->document->render.extent_layout,
                c.whole_tree_kept);
            expect_same_extents(measured_extents(*table), measured_extents(*kept));
        }
    }
}

// The rectangle is grown to the union of what it held and what the item and its descendants can
// draw. It may grow to the left or upwards as well, and hidden, undisplayed, fixed or clipped
// boxes leave it alone.
TEST(ContentBounds, grow_by_what_can_draw_outside_and_never_shrink)
{
    struct Case {
        char const* name;
        char const* inner;
        // Position, then size. The border box of #h is 104 x 54 at (10, 10), so joined with the
        // empty start at (0, 0) it ends at 114 and 64. Children begin at 10 + 2 = 12: one 300 wide
        // reaches 312, and a top margin of 100 with a height of 5 reaches 117. The child moved by
        // -40 starts at -28, and from there to 114 is a width of 142.
        BoxRect bounds;
    };
    // #h is a 100 x 50 box at (10, 10) with a 2 px border; the rectangle starts empty at (0, 0).
    Case const cases[] = {
        { "its own border box", "", { 0, 0, 114, 64 } },
        { "a child reaching out", "<div style='width: 300px; height: 5px; margin-top: 100px'></div>",
            { 0, 0, 312, 117 } },
        { "a hidden child adds nothing of its own",
            "<div style='visibility: hidden; width: 300px'><div style='width: 400px'></div></div>", { 0, 0, 114, 64 } },
        { "a visible child of a hidden one adds its box, as it is drawn",
            "<div style='visibility: hidden; width: 300px'><div style='visibility: visible; width: 400px'></div>"
            "</div>",
            { 0, 0, 412, 64 } },
        { "an undisplayed child adds nothing", "<div style='display: none; width: 300px'></div>", { 0, 0, 114, 64 } },
        { "a fixed child adds nothing",
            "<div style='position: fixed; left: 500px; top: 500px; width: 5px; height: 5px'></div>",
            { 0, 0, 114, 64 } },
        { "a scroll container's children are clipped",
            "<div style='overflow: auto; height: 5px'><div style='width: 500px; height: 500px'></div></div>",
            { 0, 0, 114, 64 } },
        { "a relative child moved left grows it that way",
            "<div style='position: relative; left: -40px; height: 5px'></div>", { -28, 0, 142, 64 } },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine,
            std::string("<style>body { margin: 0 } #h { margin: 10px; width: 100px; height: 50px; border: 2px solid }"
                        "</style><body><div id=h>")
                + c.inner + "</div>");
        BoxRect rect {};
        RenderItemHandle const h = laid->by_id(engine, "h");
        // The item's position is relative to its parent, so the walk is given the parent's place
        // in the document. Passing the place of #h itself would count its offset twice.
        BoxRect const origin = document_position(*laid->document, *laid->item(h).parent, { 0, 0 });
        extend_content_bounds(*laid->document, h, rect, origin.x, origin.y);
        EXPECT_EQ(rect, c.bounds);
    }
    // A hidden item leaves the rectangle as it was.
    Engine other;
    // This document comes from its own engine, and by_id() must be given that same engine to find
    // the element.
    auto laid = lay_out(other, "<body><div id=h style='visibility: hidden; width: 10px'></div>");
    BoxRect rect { 1, 2, 3, 4 };
    extend_content_bounds(*laid->document, laid->by_id(other, "h"), rect, 0, 0);
    EXPECT_EQ(rect, (BoxRect { 1, 2, 3, 4 }));
}

// Long sibling chains and deep nests: every walk of this stage keeps to the render tree's
// depth cap and never overflows the stack.
TEST(PositionedLimits, long_chains_deep_nests_and_many_z_levels)
{
    struct Case {
        char const* name;
        std::string open;
        // When this is empty the tags stay open and each element nests inside the one before. With
        // a closing tag the elements become siblings.
        std::string close;
        std::size_t count;
    };
    std::vector<Case> const cases = {
        { "a million nested absolute boxes", "<div style='position: absolute; left: 1px; top: 1px'>", "", 1000000 },
        { "a million nested scroll containers", "<div style='overflow: auto; padding: 1px'>", "", 1000000 },
        { "a million nested fixed boxes", "<div style='position: fixed; left: 1px'>", "", 1000000 },
        { "a million nested sticky boxes", "<div style='position: sticky; top: 1px; overflow: hidden'>", "", 1000000 },
        { "a million sibling absolute boxes", "<div style='position: absolute; left: 3px'>", "</div>", 1000000 },
        { "ten thousand nested scroll containers with stickies",
            "<div style='overflow: scroll; height: 50px'><p style='position: sticky; top: 10px'>s</p>", "", 10000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<body>";
        // The size is known ahead, so the string is allocated once: a million siblings of 43 + 6
        // characters make about 49 million. The extra 16 leaves room for the body tag.
        html.reserve(c.count * (c.open.size() + c.close.size()) + 16);
        for (std::size_t k = 0; k < c.count; ++k) {
            html += c.open;
            html += c.close;
        }
        Engine engine;
        auto laid = lay_out(engine, html);
        auto const [width, height] = laid->document->render.content_extent;
        // The exact extent depends on how deep the tree is allowed to get, so only finite numbers
        // are asked for. The main point is that building, layout and measuring return at all.
        EXPECT_TRUE(std::isfinite(width));
        EXPECT_TRUE(std::isfinite(height));
        BoxRect rect {};
        // A second recursive walk over the same tree, separate from the measure that layout ran,
        // so it has to cope with the depth by itself.
        extend_content_bounds(*laid->document, *laid->document->render.root_item, rect, 0, 0);
        EXPECT_TRUE(std::isfinite(rect.width) && std::isfinite(rect.height));
    }
}

// The divs are absolute inside a relative holder, so they are gathered in the holder's list of
// positioned children. That list must come out ordered by z-index although the page gives the
// values in scattered order.
TEST(PositionedLimits, many_distinct_z_indexes_sort_in_order)
{
    // 100000 siblings asked for; a build makes at most 20000 elements.
    std::string html = "<style>section { display: block } div { position: absolute }</style><body><section id=holder "
                       "style='position: relative'>";
    for (int k = 0; k < 100000; ++k) {
        // 7919 and 100003 share no factor, so no value repeats over these 100000 steps, and
        // neighbours lie far apart: k = 0 gives -50000, k = 1 gives -42081 and k = 13 gives
        // -47056. The largest product is about 792 million, which fits in a 32-bit int.
        int const z = (k * 7919) % 100003 - 50000;
        html += "<div style='z-index: " + std::to_string(z) + "'></div>";
    }
    html += "<div style='z-index: 10000000000'></div><div style='z-index: -1e10'></div>";
    Engine engine;
    auto laid = lay_out(engine, html);
    RenderItemHandle const holder = laid->by_id(engine, "holder");
    auto const& list = laid->item(holder).positioned_children();
    // Makes sure the loop below has something to check, since it would pass without a single
    // comparison on a list of one item or none.
    EXPECT_GT(list.size(), 10000u);
    // Comparing each item with the one before is enough to show that the whole list is in order.
    // Only a smaller index after a larger one fails, so equal neighbours would be accepted. The
    // first bad pair stops the test and prints its position.
    for (std::size_t k = 1; k < list.size(); ++k) {
        ASSERT_FALSE(z_index_less(*laid->document, list[k], list[k - 1])) << k;
    }
}

}
}
