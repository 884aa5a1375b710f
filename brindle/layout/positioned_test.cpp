/*
 * Checks how positioned boxes are collected, sorted and placed, by building small HTML strings and
 * comparing the layouts with worked-out numbers. The usual path is `lay_out`: the engine builds a
 * document with the sheet below, `layout_document` runs against a counting container, and the
 * result is kept both as a dump and as live render items. Placement tests search the dump or read
 * margins back, while the stacking tests read the `positioned_children` lists by element id. Other
 * tests call `collect_positioned` directly, before or after a layout, to compare the lists,
 * reference counts and cache bytes it leaves. Expected positions rest on the default 300 by 600
 * viewport.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/positioned.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::layout {
namespace {

using namespace render_item;
using document::testing::Engine;

// Handed to the engine with every build here, so the tests don't depend on a fuller default sheet.
// Tests that need tables or list items add those display rules in their own style element.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
img { display: inline-block }
)";

// Counts the viewport questions of the positioned walk.
class CountingContainer : public testing::FixedMetricContainer {
public:
    // Hands the rectangle back unchanged, so counting has no effect on where boxes land.
    BoxRect viewport_rect(BoxRect const& layout_viewport) override
    {
        ++viewport_questions;
        return layout_viewport;
    }
    int viewport_questions { 0 };
};

// The document and the container that laid it out stay together, so a test can read the counter
// afterwards or lay the same document out again with the same container.
struct Laid {
    std::unique_ptr<Document> document;
    CountingContainer container;
    std::string dump;

    RenderItem& item(RenderItemHandle handle) { return document->render.items.item(handle); }
    // An element can have several render items, and some handles may point to items no longer
    // live. The first live one is returned, so a test that uses this should give its element a
    // single box.
    RenderItemHandle by_id(Engine& engine, std::string_view id) const
    {
        for (RenderItemHandle handle : document->element(engine.by_id(*document, id)).render_items) {
            if (document->render.items.is_live(handle)) {
                return handle;
            }
        }
        // ADD_FAILURE records the failure but doesn't leave the function, so a default handle
        // still has to be returned and the test goes on with it.
        ADD_FAILURE() << "no item for " << id;
        return {};
    }
    // The id attributes of the elements of `handles`, joined by spaces.
    std::string ids(std::vector<RenderItemHandle> const& handles) const
    {
        std::string out;
        for (RenderItemHandle handle : handles) {
            auto const& attributes
                = document->element(document->render.items.item(handle).element).element_fields().attributes;
            // The id is looked up in the attributes of the element behind the item. An element
            // without one shows as "?", so an unexpected entry still appears in the compared
            // string instead of vanishing.
            auto found = attributes.find("id");
            out += (out.empty() ? "" : " ") + (found == attributes.end() ? std::string("?") : found->second);
        }
        return out;
    }
};

// Builds, lays out and dumps in one go. With no sizes given the viewport is 300 by 600, which is
// why a 10 by 10 box at right 0 and bottom 0 is expected at 290 590. The dump leaves out the
// edges, so a line ends with the four numbers of the box.
std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html, float width = 300, float height = 600)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    LayoutContext context { laid->container };
    layout_document(*laid->document, context, width, height);
    laid->dump = dump_layout(*laid->document, *engine.context.names, DumpEdges::No);
    return laid;
}

// Each case names border boxes in document coordinates as the dump prints them.
TEST(PositionedPlacement, places_absolute_and_fixed_boxes_against_their_containing_blocks)
{
    // One page with the boxes expected in its dump. The name goes into the failure trace.
    struct Case {
        char const* name;
        char const* html;
        std::vector<char const*> boxes;
    };
    // The numbers follow from the containing block. In the padding box case the holder has margin
    // 10 and border 3, so its padding box starts at 13 and is 100 + 5 + 5 = 110 wide. The box at
    // right 0 then starts at 13 + 110 - 20 = 103, and 10% gives 11. In the max-width case the
    // insets leave 200 - 10 - 10 = 180, which 50% of 200 cuts to 100. Under the transform, the
    // fixed box gets 300 - 50 = 250 and 600 - 20 = 580, while the absolute one gets 30 + 100 - 10
    // = 120.
    Case const cases[] = {
        { "under static ancestors the viewport holds it, from the root's own offset",
            "<style>html { padding: 5px } body { margin: 0 } #a { position: absolute; right: 0; bottom: 0; width: 10px;"
            " height: 10px } #s { position: absolute; width: 4px; height: 4px }</style>"
            "<body><div style='height: 7px'></div><div id=s></div><div id=a></div>",
            { "div#a 290 590 10 10", "div#s 5 12 4 4" } },
        { "both horizontal margins auto share the free space; too wide, the right one takes it all",
            "<style>body { margin: 0 } #r { position: relative; width: 300px; height: 50px } .c { position: absolute;"
            " left: 0; right: 0; margin: 0 auto; height: 10px } #a { width: 100px } #b { width: 500px; top: 20px }"
            "</style><body><div id=r><div class=c id=a></div><div class=c id=b></div></div>",
            { "div#a.c 100 0 100 10", "div#b.c 0 20 500 10" } },
        { "vertical auto margins may both go negative",
            "<style>body { margin: 0 } #r { position: relative; height: 50px } #a { position: absolute; top: 0;"
            " bottom: 0; height: 100px; margin: auto 0; width: 10px }</style><body><div id=r><div id=a></div></div>",
            { "div#a 0 -25 10 100" } },
        { "both insets stretch an auto width, then max-width (a percentage) cuts it; min-width is not applied",
            "<style>body { margin: 0 } #r { position: relative; width: 200px; height: 50px } #a { position: absolute;"
            " left: 10px; right: 10px; height: 5px; max-width: 50%; min-width: 150px } #b { position: absolute;"
            " left: 10px; right: 30px; top: 10px; height: 5px }</style><body><div id=r><div id=a></div><div id=b>"
            "</div></div>",
            { "div#a 10 0 100 5", "div#b 10 10 160 5" } },
        { "the padding box of a positioned holder is the containing block",
            "<style>body { margin: 0 } #r { position: relative; margin: 10px; padding: 5px; border: 3px solid;"
            " width: 100px; height: 100px } #a { position: absolute; right: 0; bottom: 0; width: 20px; height: 20px"
            " } #b { position: absolute; left: 0; top: 0; width: 10%; height: 10% }</style>"
            "<body><div id=r><div id=a></div><div id=b></div></div>",
            { "div#a 103 103 20 20", "div#b 13 13 11 11" } },
        { "a fixed box stands against the viewport even under a transform; an absolute one is held by it",
            "<style>body { margin: 0 } #t { transform: translate(0, 0); margin: 30px; width: 100px; height: 50px }"
            " #f { position: fixed; right: 0; bottom: 0; width: 50px; height: 20px } #h { position: absolute;"
            " right: 0; top: 0; width: 10px; height: 10px }</style><body><div id=t><div id=h></div><div id=f></div>"
            "</div>",
            { "div#f 250 580 50 20", "div#h 120 30 10 10" } },
        { "paint containment holds its positioned descendants",
            "<style>body { margin: 0 } #c { contain: paint; margin-left: 50px; width: 100px; height: 60px }"
            " #d { position: absolute; right: 5px; top: 5px; width: 10px; height: 10px }</style>"
            "<body><div id=c><div id=d></div></div>",
            { "div#d 135 5 10 10" } },
        { "a relative box is listed but never moved by the walk",
            "<style>body { margin: 0 } #r { position: relative; left: 7px; height: 10px }</style><body><div id=r>"
            "</div>",
            { "div#r 7 0 300 10" } },
        { "border-box sizes hold the paddings and borders",
            "<style>body { margin: 0 } #r { position: relative; width: 200px; height: 200px } #b { position: absolute;"
            " right: 0; bottom: 0; width: 50px; height: 50px; padding: 5px; border: 2px solid; box-sizing: border-box"
            " }</style><body><div id=r><div id=b></div></div>",
            { "div#b 150 150 50 50" } },
        { "an auto-width flex box shrinks to its items",
            "<style>body { margin: 0 } #r { position: relative; width: 300px; height: 100px } #f { position: absolute;"
            " display: flex; left: 10px; top: 10px } #f div { width: 30px; height: 10px }</style>"
            "<body><div id=r><div id=f><div></div><div></div></div></div>",
            { "div#f 10 10 60 10" } },
        { "nested absolute boxes are placed one inside the other",
            "<style>body { margin: 0 } #a { position: absolute; left: 20px; top: 20px; width: 100px; height: 100px }"
            " #b { position: absolute; left: 10px; right: 10px; top: 10px; bottom: 10px }</style>"
            "<body><div id=a><div id=b></div></div>",
            { "div#a 20 20 100 100", "div#b 30 30 80 80" } },
    };
    // One engine serves the whole table, but each case builds a document of its own, so no boxes
    // carry over.
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine, c.html);
        // Each string is searched for anywhere in the dump, so the order of the expected boxes and
        // the rest of the page don't matter. On a mismatch the whole dump is printed.
        for (char const* box : c.boxes) {
            EXPECT_NE(laid->dump.find(box), std::string::npos) << box << "\n" << laid->dump;
        }
    }
}

// Reads the used margins from the items, where the placement test above sees just the resulting
// boxes. A wrong right or bottom margin would not move a box and so would go unnoticed there.
TEST(PositionedPlacement, auto_margins_receive_the_free_space)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #r { position: relative; width: 300px; height: 50px } .c { position: absolute;"
        " left: 0; right: 0; margin: auto; height: 10px } #a { width: 100px } #b { width: 500px }"
        " #v { position: absolute; top: 0; bottom: 0; height: 100px; margin: auto; width: 5px }</style>"
        "<body><div id=r><div class=c id=a></div><div class=c id=b></div><div id=v></div></div>");
    // 300 - 100 leaves 200 px free, and the two auto margins take 100 each.
    RenderItem const& a = laid->item(laid->by_id(engine, "a"));
    EXPECT_FLOAT_EQ(a.margins[edge_left], 100);
    EXPECT_FLOAT_EQ(a.margins[edge_right], 100);
    // 300 - 500 leaves -200. Horizontally a negative rest isn't shared: the left margin becomes 0
    // and the right one takes all of it, so the box starts at the left edge of its holder.
    RenderItem const& b = laid->item(laid->by_id(engine, "b"));
    EXPECT_FLOAT_EQ(b.margins[edge_left], 0);
    EXPECT_FLOAT_EQ(b.margins[edge_right], -200);
    // Vertically the negative rest is shared: 50 - 100 = -50, so both margins are -25 and the box
    // sticks out equally above and below.
    RenderItem const& v = laid->item(laid->by_id(engine, "v"));
    EXPECT_FLOAT_EQ(v.margins[edge_top], -25);
    EXPECT_FLOAT_EQ(v.margins[edge_bottom], -25);
}

// Calls the outer size functions directly. The third argument is the base for percentages and the
// fourth is the content size to be limited.
TEST(PositionedPlacement, outer_sizes_let_the_minimum_win_over_the_maximum)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>#a { position: absolute; margin: 1px 2px; padding: 3px; border: 4px solid; min-width: 50px;"
        " max-width: 20px; max-height: 10% } #b { position: absolute; box-sizing: border-box; padding: 3px;"
        " max-width: 30px }</style><body><div id=a></div><div id=b></div>");
    RenderItemHandle const a = laid->by_id(engine, "a");
    RenderItemHandle const b = laid->by_id(engine, "b");
    Document const& document = *laid->document;
    // 2 + 3 + 4 on each side.
    EXPECT_FLOAT_EQ(outer_width_for(document, a, 100, 10), 50 + 18);
    // A content width of 100 is cut to 20 by the maximum and then raised to 50 by the minimum. The
    // content width of 10 above ends at the same 50, because the minimum is applied last.
    EXPECT_FLOAT_EQ(outer_width_for(document, a, 100, 100), 50 + 18);
    // 10% of the base 200 gives a maximum of 20. The vertical edges add 1 + 3 + 4 = 8 on each
    // side, 16 in all.
    EXPECT_FLOAT_EQ(outer_height_for(document, a, 200, 100), 20 + 16);
    // 5 is below the maximum of 20 and there is no minimum height, so just the edges are added.
    EXPECT_FLOAT_EQ(outer_height_for(document, a, 200, 5), 5 + 16);
    // With border-box sizing the 30 px maximum already holds the paddings. The result is 30, not
    // 30 + 6.
    EXPECT_FLOAT_EQ(outer_width_for(document, b, 100, 50), 30);
}

// Covers the two states of a list: document order after a collection, and z-index order after the
// walk of a layout.
TEST(StackingLists, collection_lists_in_document_order_and_the_walk_sorts_stably_by_z_index)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>#r { position: relative } .a { position: absolute } #z1 { z-index: 2 } #z2 { z-index: 1 }"
        " #z3 { z-index: -1 } #z5 { z-index: 1 } #s { position: sticky } #t { transform: scale(1) }"
        " #u { position: relative; z-index: 10000000000 } #w { position: relative; z-index: -10000000000 }"
        "</style><body><div id=r><div class=a id=z1></div><div class=a id=z2></div><div class=a id=z3></div>"
        "<div class=a id=z4></div><div class=a id=z5></div><div id=s></div><div id=t><div id=u></div>"
        "<div id=w></div></div></div>");
    RenderItemHandle const r = laid->by_id(engine, "r");
    // The values are z3 -1, z4 and s 0, z2 and z5 1, z1 2. Equal values keep their document order,
    // so z4 stays before s and z2 before z5. The transformed box t is missing because it holds
    // positioned boxes without being positioned itself.
    EXPECT_EQ(laid->ids(laid->item(r).positioned_children()), "z3 z4 s z2 z5 z1");
    RenderItemHandle const t = laid->by_id(engine, "t");
    // Both values lie outside the 32-bit range and saturate at opposite ends, so w still sorts
    // before u although it comes later in the document.
    EXPECT_EQ(laid->ids(laid->item(t).positioned_children()), "w u");
    // A new collection lists them in document order again; the next walk sorts them.
    laid->document->render.collected_at.reset();
    // Called without a layout, so no walk follows and the order seen below is that of the
    // collection alone.
    collect_positioned(*laid->document, *laid->document->render.root_item);
    EXPECT_EQ(laid->ids(laid->item(r).positioned_children()), "z1 z2 z3 z4 z5 s");
    EXPECT_EQ(laid->ids(laid->item(t).positioned_children()), "u w");
}

// Checks `z_index_value` itself, first on styles from parsed declarations and then on `calc()`
// trees put into a style by hand.
TEST(StackingLists, z_index_values_saturate_and_evaluate_calc)
{
    struct Case {
        char const* declaration;
        std::int32_t value;
    };
    // The lowest value is written as -2147483647 - 1 because 2147483648 doesn't fit in a 32-bit
    // int before the minus sign is applied. A missing z-index and `auto` both read as 0, so they
    // sort together with an explicit 0.
    Case const cases[] = {
        { "", 0 },
        { "z-index: auto", 0 },
        { "z-index: 7", 7 },
        { "z-index: -3", -3 },
        { "z-index: 10000000000", 2147483647 },
        { "z-index: -10000000000", -2147483647 - 1 },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.declaration);
        auto laid
            = lay_out(engine, std::string("<body><div id=a style='position: relative; ") + c.declaration + "'></div>");
        RenderItemHandle const a = laid->by_id(engine, "a");
        // The value is read from the computed style of the element behind the item, so the
        // declaration has gone through parsing and the cascade first.
        EXPECT_EQ(z_index_value(*laid->document->element(laid->item(a).element).computed_style), c.value);
    }
    // calc() trees (which the declaration parser does not store for z-index) evaluate
    // without a base; a non-finite result counts as 0.
    struct CalcCase {
        float leaf;
        std::uint32_t unit;
        std::int32_t value;
    };
    // 3e10 is above the 32-bit range and ends at its maximum, -3e10 at its minimum. A percentage
    // has nothing to be a percentage of, so 50% gives 0, and infinity gives 0 instead of
    // saturating.
    CalcCase const calc_cases[] = { { 5, css_length::unit_px, 5 }, { 3e10f, css_length::unit_px, 2147483647 },
        { -3e10f, css_length::unit_px, -2147483647 - 1 }, { 50, css_length::unit_percentage, 0 },
        { std::numeric_limits<float>::infinity(), css_length::unit_px, 0 } };
    for (CalcCase const& c : calc_cases) {
        SCOPED_TRACE(c.leaf);
        // The smallest possible tree: one leaf with a value and a unit, and no operation around
        // it.
        css_length::CalcExpr node;
        node.value = c.leaf;
        node.unit = c.unit;
        // A style made on its own is enough here, since `z_index_value` takes just a style and no
        // document or layout.
        element::ComputedStyle style;
        css_length::CssLength::set_calc(style.z_index, std::make_shared<css_length::CalcExpr const>(node));
        EXPECT_EQ(z_index_value(style), c.value);
    }
}

// The absolute box sits two levels below the candidate, with a plain div between them. A search
// that stopped at the direct parent would therefore fail in the cases where the candidate holds.
TEST(StackingLists, holders_are_the_nearest_positioned_transformed_or_contained_ancestor)
{
    struct Case {
        char const* holder_style;
        bool holds;
    };
    // Sticky and relative boxes hold, and so do transforms and paint or layout containment. Size
    // containment and hidden overflow alone don't, so the box goes up to the root.
    Case const cases[] = {
        { "", false },
        { "position: relative", true },
        { "position: sticky", true },
        { "transform: rotate(1deg)", true },
        { "contain: paint", true },
        { "contain: layout", true },
        { "contain: size", false },
        { "overflow: hidden", false },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.holder_style);
        auto laid = lay_out(engine,
            std::string("<body><div id=h style='") + c.holder_style
                + "'><div><div id=a style='position: absolute'></div></div></div>");
        RenderItemHandle const h = laid->by_id(engine, "h");
        RenderItemHandle const root = *laid->document->render.root_item;
        EXPECT_EQ(laid->ids(laid->item(h).positioned_children()), c.holds ? "a" : "");
        // The root's list shows two things. When h doesn't hold, the root must list a. When h
        // holds, the root lists h just if h is positioned itself, which the first letter of
        // "position" tells apart from "transform" and "contain". The empty style has no first
        // letter, but it doesn't hold, so that test isn't reached.
        EXPECT_EQ(
            laid->ids(laid->item(root).positioned_children()), c.holds ? (c.holder_style[0] == 'p' ? "h" : "") : "a");
    }
}

// A list entry keeps its item alive through a reference, so a collection has to give back the
// references of the old entries as it takes those of the new ones.
TEST(StackingLists, list_entries_hold_one_reference_each_until_the_next_collection)
{
    Engine engine;
    auto laid = lay_out(engine, "<body><div id=a style='position: absolute'></div>");
    RenderItemHandle const a = laid->by_id(engine, "a");
    // Taken after a layout, so this count already includes the reference of the root's list entry.
    std::uint32_t const held = laid->item(a).ref_count;
    collect_positioned(*laid->document, *laid->document->render.root_item);
    // A collection that took a reference without giving the old one back would leave held + 1
    // here, and the count would grow with each layout.
    EXPECT_EQ(laid->item(a).ref_count, held);
    // Clearing the list by hand bypasses the collection, so the entry's reference is given back by
    // hand on the next line. The count is then held - 1, and the following collection finds no old
    // entry and brings it back to held.
    laid->item(*laid->document->render.root_item).edit_positioned_children().clear();
    laid->document->release_render_item(a);
    collect_positioned(*laid->document, *laid->document->render.root_item);
    EXPECT_EQ(laid->item(a).ref_count, held);
}

// The boxes form two levels: the root lists f and r, f lists g, and r lists k.
TEST(PositionedLayout, the_walk_asks_the_viewport_once_per_list_and_records_fixed_extents)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #f { position: fixed; left: 10px; top: 10px; width: 20px; height: 20px }"
        " #g { position: absolute; left: 100px; top: 40px; width: 30px; height: 5px } #r { position: relative }"
        " #k { position: absolute; left: 5px; top: 0; width: 50px; height: 50px }</style>"
        "<body><div id=f><div id=g></div></div><div id=r><div id=k></div></div>");
    // Once for the root and once for each of its four list entries.
    EXPECT_EQ(laid->container.viewport_questions, 5);
    EXPECT_TRUE(laid->document->render.has_out_of_flow);
    auto const& extents = laid->document->render.fixed_extents;
    // ASSERT, not EXPECT: the lines below index the first extent, so the test has to stop if there
    // is none. The relative box and its child add no extent.
    ASSERT_EQ(extents.size(), 1u);
    // The fixed box with its absolute child, which is placed after the box and so counts
    // at its static position (0, 0), 30 px wide.
    EXPECT_FLOAT_EQ(extents[0].x, 10);
    EXPECT_FLOAT_EQ(extents[0].y, 10);
    // The union of the fixed box, 20 by 20, and its child at the same corner, 30 by 5, is 30 by
    // 20. With the child at its final place, 100 and 40 inside the box, it would be 130 by 45.
    EXPECT_FLOAT_EQ(extents[0].width, 30);
    EXPECT_FLOAT_EQ(extents[0].height, 20);
    // Another layout walks again and records the box once more, not twice.
    LayoutContext context { laid->container };
    layout_document(*laid->document, context, 300, 600);
    EXPECT_EQ(laid->document->render.fixed_extents.size(), 1u);
    // Relative boxes stay in the flow, so a page with nothing else positioned doesn't set the
    // flag, and the viewport isn't asked at all.
    auto plain = lay_out(engine, "<body><div style='position: relative'><div style='position: relative'>");
    EXPECT_FALSE(plain->document->render.has_out_of_flow);
    EXPECT_EQ(plain->container.viewport_questions, 0);
}

// `no_layout_cache` is set when the items are built and written again by a collection. The two
// must agree, or a layout could take a different reuse decision depending on which of them ran
// last.
TEST(PositionedLayout, collection_writes_the_same_no_reuse_bytes_as_initialisation)
{
    // Each page has at least one thing that can set the byte: an image, an out-of-flow box under
    // inline or block parents, a list image or a sticky box.
    char const* const documents[] = {
        "<body><div><div><img></div></div><div><p>x</p></div>",
        "<body><div><div><span><b style='position: absolute'>a</b></span></div></div><div>y</div>",
        "<body><div style='position: fixed'><div>z</div></div><div style='position: relative'>w</div>",
        "<style>li { display: list-item; list-style-image: url(a.png) }</style><body><div><li>i</li></div><p>q</p>",
        "<body><p>text <img> more</p><p style='position: sticky'>s</p>",
    };
    Engine engine;
    for (char const* html : documents) {
        SCOPED_TRACE(html);
        auto laid = std::make_unique<Laid>();
        laid->document = engine.build(html, master_sheet);
        auto& items = laid->document->render.items.items;
        std::vector<std::uint8_t> initialised;
        for (RenderItem const& record : items) {
            // Dead slots are recorded as 2, a value apart from the 0 and 1 of live items. The
            // indexes of both passes then stay aligned, and a slot whose liveness changed would
            // show up as a difference.
            initialised.push_back(record.live ? record.no_layout_cache : 2);
        }
        // Overwrites the bytes, so the copy above has to be taken first.
        collect_positioned(*laid->document, *laid->document->render.root_item);
        for (std::size_t k = 0; k < items.size(); ++k) {
            EXPECT_EQ(items[k].live ? items[k].no_layout_cache : 2, initialised[k]) << "item " << k;
        }
    }
    // And every ancestor of an image or of an absolute box is marked.
    auto laid = lay_out(engine,
        "<body><div id=a><div id=b><img></div></div><div id=c><div id=d><div "
        "style='position: absolute'></div></div></div><div id=e><p>x</p></div>");
    for (char const* id : { "a", "b", "c", "d" }) {
        EXPECT_EQ(laid->item(laid->by_id(engine, id)).no_layout_cache, 1) << id;
    }
    // The counterpart: a box with nothing but text below it must stay 0, otherwise marking every
    // item would pass too.
    EXPECT_EQ(laid->item(laid->by_id(engine, "e")).no_layout_cache, 0);
}

// What a collection leaves in every live item, by arena index: the two bytes and the list.
std::vector<std::string> collected_state(Laid const& laid)
{
    // One string per arena slot. A live item with both bytes set and a and b in its list reads "11
    // a b", one with neither and an empty list reads "00 ", and a dead slot reads "-".
    std::vector<std::string> out;
    auto const& items = laid.document->render.items.items;
    for (RenderItem const& record : items) {
        out.push_back(record.live ? std::to_string(record.no_layout_cache) + std::to_string(record.positioned_below)
                    + " " + laid.ids(record.positioned_children())
                                  : "-");
    }
    return out;
}

// A collection can trust the bytes left by the build (`Current`) or work them out from every item
// (`Unknown`). Both roads must end in the same bytes, lists and return value, or the shortcut
// would change layouts.
TEST(PositionedLayout, collection_over_the_bytes_of_the_build_matches_a_whole_walk)
{
    // Positioned boxes in tables, flex containers, floats, transformed and fixed boxes;
    // words made relative by an inline ancestor; images, canvases and list images, which
    // keep layouts from the cache; and a page with nothing positioned.
    char const* const documents[] = {
        "<style>table { display: table } tr { display: table-row } td { display: table-cell }</style><body><table>"
        "<tr><td id=c style='position: relative'>a<div id=a style='position: absolute'>b</div></td><td>c</td></tr>"
        "</table><p>d</p>",
        "<body><div style='display: flex'><div id=a style='position: absolute'>a</div><span>b</span>"
        "<div id=r style='position: relative'>c</div></div><p>d <img></p>",
        "<body><div id=l style='float: left; position: relative'><p>a <b id=b style='position: absolute'>b</b></p>"
        "</div><p>c</p>",
        "<body><p>a <img> b</p><div id=r style='position: relative'><img></div><p>c <canvas></canvas></p>",
        "<style>li { display: list-item; list-style-image: url(a.png) }</style><body><div><li>a</li>"
        "<li id=s style='position: sticky'>b</li></div><p>c</p>",
        "<body><div id=t style='transform: scale(1)'><div id=f style='position: fixed'>f <span id=r "
        "style='position: relative'>r</span></div></div><p>g</p>",
        "<body><p><span id=r style='position: relative'>a b <i>c</i></span> d</p><p>e</p>",
        "<body><p>a b</p><div><p>c <img></p></div>",
    };
    Engine engine;
    for (char const* html : documents) {
        SCOPED_TRACE(html);
        auto settled = std::make_unique<Laid>();
        settled->document = engine.build(html, master_sheet);
        Document& document = *settled->document;
        // The shortcut is valid just while the stamp of the build matches the present one. If it
        // didn't, the comparison below would start from a false premise, so the test stops here.
        ASSERT_EQ(document.render.settled_at, document.settling_stamp());
        RenderItemHandle const root = *document.render.root_item;
        // `Current` has to run first, while the bytes are still those of the build. After the
        // `Unknown` run they would be freshly written, and the comparison would prove nothing
        // about the build.
        bool const over_bytes = collect_positioned(document, root, SettledBytes::Current);
        std::vector<std::string> const state = collected_state(*settled);
        EXPECT_EQ(collect_positioned(document, root, SettledBytes::Unknown), over_bytes);
        EXPECT_EQ(collected_state(*settled), state);
        // And the layouts of the two roads: the first layout takes the road when nothing
        // has changed since the build.
        auto walked = std::make_unique<Laid>();
        walked->document = engine.build(html, master_sheet);
        // Without a recorded stamp the layout can't take the bytes of the build as current, so it
        // goes through every item.
        walked->document->render.settled_at.reset();
        auto taken = lay_out(engine, html);
        LayoutContext context { walked->container };
        layout_document(*walked->document, context, 300, 600);
        EXPECT_EQ(dump_layout(*walked->document, *engine.context.names, DumpEdges::No), taken->dump);
        // Compared after full layouts, so the lists are also in their sorted order on both sides.
        EXPECT_EQ(collected_state(*walked), collected_state(*taken));
        EXPECT_EQ(walked->document->render.has_out_of_flow, taken->document->render.has_out_of_flow);
    }
}

// The opposite of the test above: the style changes after the build, so the old bytes are out of
// date and must not be used.
TEST(PositionedLayout, a_style_computed_after_the_build_sends_the_collection_through_every_item)
{
    Engine engine;
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build("<body><div><p>a <b id=b>b</b></p></div><p>c</p>", master_sheet);
    Document& document = *laid->document;
    // As a restyle would leave it: the box is now absolute, and its ancestors' bytes are
    // those of the build.
    document.element(engine.by_id(document, "b")).computed_style.edit().position = element::position_absolute;
    // The stamp follows these counters. Raising them makes the present stamp differ from the
    // recorded one, which is what the check below confirms before the layout runs.
    ++document.style_state.style_computations;
    ++document.style_state.shaping_computations;
    EXPECT_NE(document.render.settled_at, document.settling_stamp());
    LayoutContext context { laid->container };
    layout_document(document, context, 300, 600);
    EXPECT_EQ(laid->ids(laid->item(*document.render.root_item).positioned_children()), "b");
    EXPECT_TRUE(document.render.has_out_of_flow);
    RenderItemHandle const b = laid->by_id(engine, "b");
    // Climbs from the parent of b up to the root item. If the collection had trusted the old
    // bytes, these ancestors would still be unmarked, and the new absolute box could be passed
    // over.
    for (std::optional<RenderItemHandle> at = laid->item(b).parent; at; at = laid->item(*at).parent) {
        EXPECT_EQ(laid->item(*at).no_layout_cache, 1);
        EXPECT_EQ(laid->item(*at).positioned_below, 1);
    }
}

}
}
