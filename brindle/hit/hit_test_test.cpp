/*
 * Lays out small HTML documents and checks which element a given point hits, plus the box that an
 * element's render items span together. Most tests go the same way: `lay_out` turns markup into a
 * laid-out document, a `HitTester` is made over it, and `hit_name` turns the answer into a label
 * that can be compared with plain text. Tests that need separate document and viewport points call
 * `test_root` directly, and two tests edit the laid-out document before they ask. One test
 * compares answers with pruning on and off over a grid of points, and the last one runs very deep
 * and very long documents on a small stack.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/small_stack.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/hit/hit_test.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::hit {
namespace {

using document::testing::Engine;

// The base styles each test document is built with. Tags that are not listed here, such as tables
// and lists, get their display from the style element of the test that uses them.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span, a { display: inline }
)";

// A laid-out document together with the container its layout was made with. Members are destroyed
// in reverse order, so the container goes before the document.
struct Laid {
    std::unique_ptr<document::Document> document;
    layout::testing::FixedMetricContainer container;
};

// Builds `html` on top of the master sheet and lays it out. The result owns the document, so it
// has to outlive a `HitTester` made from it, which keeps only a reference.
std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html)
{
    // Made before layout, so that the container handed to the context is the one that lives on in
    // the result and not a local that ends with this function.
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    layout::LayoutContext context { laid->container };
    // Boxes without a width of their own fill these 200 pixels. The heights in the tests come from
    // the markup or from lines of text, so a point below the last box can miss everything.
    layout::layout_document(*laid->document, context, 200, 200);
    return laid;
}

// Gives the hit as a label of tag, id and classes, such as `div#a.p`, or `none` when no element is
// hit. Both have to match the expected text exactly, so a class added to a test document changes
// its label.
std::string hit_name(Engine& engine, Laid const& laid, float x, float y, HitTester const& tester)
{
    auto const hit = tester.element_at(x, y);
    return hit ? layout::element_label(*laid.document, *engine.context.names, *hit) : "none";
}

// Each row is one document, one point and the label expected there. Absolute boxes add no height
// to the body, so a miss on a lone absolute box gives `none`, whereas the scale(0) box still takes
// up its 100 pixels in the flow and leaves `body` to be hit.
TEST(HitTest, finds_the_element_in_the_reverse_of_paint_order)
{
    struct Case {
        char const* name;
        char const* html;
        float x;
        float y;
        char const* hit;
    };
    // Numbers behind the less obvious rows: with 5px border, 10px padding and 20px content the
    // padding box runs from 5 to 45, so 40 is inside the clip and 47 is on the border. For radii
    // 50 and 30, (10, 8) gives 0.64 + 0.54, above 1 and outside the curve; (20, 8) gives 0.36 +
    // 0.54, inside. With outer radius 50 and border 10 the clip's radius is 40 about (50, 50):
    // (18, 18) is 45.3 away, on the border, and (26, 26) is 33.9 away, in the child.
    Case const cases[] = {
        { "the higher z-index wins an overlap",
            "<style>body { margin: 0 } .p { position: absolute; width: 50px; height: 50px } #a { z-index: 2 }"
            " #b { z-index: 1; left: 10px }</style><body><div class=p id=a></div><div class=p id=b></div>",
            20, 20, "div#a.p" },
        { "equal z-indexes: the later one",
            "<style>body { margin: 0 } .p { position: absolute; width: 50px; height: 50px; z-index: 1 }"
            " #b { left: 10px }</style><body><div class=p id=a></div><div class=p id=b></div>",
            20, 20, "div#b.p" },
        { "a negative z-index comes after the static block",
            "<style>body { margin: 0 } #s { height: 50px } #n { position: absolute; z-index: -1; width: 50px;"
            " height: 50px; top: 0 }</style><body><div id=s></div><div id=n></div>",
            20, 20, "div#s" },
        { "but is hit where nothing else is",
            "<style>body { margin: 0; height: 10px } #n { position: absolute; z-index: -1; width: 50px; height: 50px;"
            " top: 0 }</style><body><div id=n></div>",
            20, 20, "div#n" },
        { "overflow hidden cuts off the child outside",
            "<style>body { margin: 0 } #o { overflow: hidden; height: 20px; width: 20px } #c { width: 100px;"
            " height: 100px }</style><body><div id=o><div id=c></div></div>",
            50, 50, "none" },
        { "the clip is the padding box: the child is hit in the padding",
            "<style>body { margin: 0 } #o { overflow: hidden; height: 20px; width: 20px; padding: 10px;"
            " border: 5px solid } #c { width: 100px; height: 100px }</style><body><div id=o><div id=c></div></div>",
            40, 40, "div#c" },
        { "but not under the border",
            "<style>body { margin: 0 } #o { overflow: hidden; height: 20px; width: 20px; padding: 10px;"
            " border: 5px solid } #c { width: 100px; height: 100px }</style><body><div id=o><div id=c></div></div>",
            47, 40, "div#o" },
        { "a rounded corner misses outside its curve",
            "<style>body { margin: 0 } #r { position: absolute; width: 100px; height: 60px; border-radius: 50px / 30px"
            " }</style><body><div id=r></div>",
            10, 8, "none" },
        { "and hits inside it",
            "<style>body { margin: 0 } #r { position: absolute; width: 100px; height: 60px; border-radius: 50px / 30px"
            " }</style><body><div id=r></div>",
            20, 8, "div#r" },
        { "a rounded clip cuts the child off at its curve",
            "<style>body { margin: 0 } #o { overflow: hidden; width: 80px; height: 80px; border: 10px solid;"
            " border-radius: 50px } #c { height: 100px }</style><body><div id=o><div id=c></div></div>",
            18, 18, "div#o" },
        { "the curve of the clip is the inner one",
            "<style>body { margin: 0 } #o { overflow: hidden; width: 80px; height: 80px; border: 10px solid;"
            " border-radius: 50px } #c { height: 100px }</style><body><div id=o><div id=c></div></div>",
            26, 26, "div#c" },
        { "overflow visible lets it be hit",
            "<style>body { margin: 0 } #o { height: 20px; width: 20px } #c { width: 100px; height: 100px }</style>"
            "<body><div id=o><div id=c></div></div>",
            50, 50, "div#c" },
        { "a link in a span wins over the span",
            "<style>body { margin: 0 }</style><body><p style='margin: 0'><span id=s>ab <a id=l>cd</a></span></p>", 50,
            5, "a#l" },
        { "the span's own piece",
            "<style>body { margin: 0 }</style><body><p style='margin: 0'><span id=s>ab <a id=l>cd</a></span></p>", 5, 5,
            "span#s" },
        { "scale(0) is never hit, nor what it holds",
            "<style>body { margin: 0 } #t { transform: scale(0); width: 100px; height: 100px }</style><body>"
            "<div id=t><div id=c style='height: 100px'></div></div>",
            50, 50, "body" },
        { "a translated box is hit where it is drawn",
            "<style>body { margin: 0 } #t { transform: translate(100px, 0); width: 50px; height: 50px }</style>"
            "<body><div id=t></div>",
            120, 20, "div#t" },
        { "the right edge misses",
            "<style>body { margin: 0 } #a { position: absolute; width: 50px; height: 50px }</style><body>"
            "<div id=a></div>",
            50, 20, "none" },
        { "a hair left of the left edge hits",
            "<style>body { margin: 0 } #a { position: absolute; left: 10px; width: 50px; height: 50px }</style>"
            "<body><div id=a></div>",
            9.99995f, 20, "div#a" },
        { "a text over a float stands for its element, painted later",
            "<style>body { margin: 0 } #f { float: left; width: 100px; height: 50px; margin-right: -100px }</style>"
            "<body><div id=f></div><p id=p style='margin: 0'>abcdefghij</p>",
            5, 5, "p#p" },
        { "the float beside it",
            "<style>body { margin: 0 } #f { float: left; width: 100px; height: 50px; margin-right: -100px }</style>"
            "<body><div id=f></div><p id=p style='margin: 0'>abcdefghij</p>",
            5, 30, "div#f" },
        { "a later line's text wins over the border an inline reaches into it with",
            "<style>body { margin: 0 } #s { border-bottom: 4px solid }</style><body>"
            "<div id=d style='width: 96px'>aa <span id=s>bb</span> cc dd</div>",
            56, 18, "div#d" },
        { "the inline on its own line",
            "<style>body { margin: 0 } #s { border-bottom: 4px solid }</style><body>"
            "<div id=d style='width: 96px'>aa <span id=s>bb</span> cc dd</div>",
            56, 8, "span#s" },
        { "a float over a block",
            "<style>body { margin: 0 } #f { float: left; width: 30px; height: 30px }</style>"
            "<body><div id=f></div><div id=b style='height: 40px'></div>",
            10, 10, "div#f" },
    };
    // One engine serves every row; the document, its layout and the tester are made anew for each.
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine, c.html);
        HitTester tester(*laid->document);
        // An EXPECT, so that one wrong row does not keep the later ones from running; the trace
        // above tells which row failed.
        EXPECT_EQ(hit_name(engine, *laid, c.x, c.y, tester), c.hit);
    }
}

// Being hidden takes a box out as a target but must not stop the descent into it, since a
// descendant can set itself visible again. The point then falls to whatever lies behind the hidden
// box.
TEST(HitTest, a_hidden_box_is_no_target_but_its_visible_descendants_are)
{
    // #h is hidden; #i and #x inherit or set hidden; #v, #w, #y and #a set visible again.
    constexpr char const* nest
        = "<style>body { margin: 0 } div { height: 20px } .v { visibility: visible } .p { position: absolute;"
          " top: 150px; width: 20px }</style><body><div id=h style='visibility: hidden; height: 100px'>"
          "<div id=v class=v></div><div id=i></div><div id=w class=v style='height: 40px'>"
          "<div id=x style='visibility: hidden'><div id=y class=v style='height: 10px; width: 50px'></div></div>"
          "</div><div id=a class='v p'></div><div id=b class=p style='left: 50px'></div></div>";
    // The inline counterpart: the span is hidden and its link visible, so a point on the span's
    // own text falls through to the paragraph.
    constexpr char const* line = "<style>body { margin: 0 }</style><body><p style='margin: 0'>"
                                 "<span id=s style='visibility: hidden'>ab <a id=l style='visibility: visible'>cd</a>"
                                 "</span></p>";
    struct Case {
        char const* name;
        char const* html;
        float x;
        float y;
        char const* hit;
    };
    // In `nest`, #h spans y 0 to 100: #v has 0 to 20, #i 20 to 40 and #w 40 to 80, with #x at 40
    // to 60 and #y, 50px wide, at 40 to 50. At y 45, x 10 is therefore in #y, while x 100 is past
    // it, in the hidden #x, and goes to #w. The body ends at 100, so the hidden #b at 150 has
    // nothing behind it and gives `none`.
    Case const cases[] = {
        { "a visible child of the hidden box", nest, 10, 10, "div#v.v" },
        { "a child that inherits hidden", nest, 10, 30, "body" },
        { "a hidden box's visible grandchild", nest, 10, 45, "div#y.v" },
        { "a hidden box inside a visible one passes to it", nest, 100, 45, "div#w.v" },
        { "the visible box below its hidden child", nest, 10, 70, "div#w.v" },
        { "the hidden box's own area", nest, 10, 90, "body" },
        { "a visible positioned child", nest, 10, 160, "div#a.v.p" },
        { "a hidden positioned child", nest, 60, 160, "none" },
        { "a visible link in a hidden span", line, 50, 5, "a#l" },
        { "the hidden span's own piece", line, 5, 5, "p" },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine, c.html);
        HitTester tester(*laid->document);
        EXPECT_EQ(hit_name(engine, *laid, c.x, c.y, tester), c.hit);
        // The same tester is asked again without bounds. A subtree wrongly left out because its
        // top box is hidden would show up as a difference between the two answers.
        tester.set_pruning(false);
        EXPECT_EQ(hit_name(engine, *laid, c.x, c.y, tester), c.hit) << "without pruning";
    }
}

// Checks that descent adds the scroll offset of a scrolled box, and that a fixed box is tested
// with the viewport half of the point and not with the document half.
TEST(HitTest, scroll_offsets_and_fixed_boxes)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #s { overflow: auto; height: 50px } #s div { height: 100px }"
        " #f { position: fixed; left: 150px; top: 0; width: 20px; height: 20px }</style><body><div id=s>"
        "<div id=a></div><div id=b></div></div><div id=f></div>");
    auto& items = laid->document->render.items;
    // An element may have several render items, and its list can hold handles that are no longer
    // live, so each is checked before its item is read.
    for (auto handle : laid->document->element(engine.by_id(*laid->document, "s")).render_items) {
        if (items.is_live(handle)) {
            // Written straight into the scroll state, with no new layout. The item must have such
            // state, which #s gets from `overflow: auto`; its 200px of content in 50px of height
            // leaves room for an offset of 100.
            items.item(handle).edit_owners().scroll->offset_y = 100;
        }
    }
    HitTester tester(*laid->document);
    // Document y 10 plus the offset of 100 is 110 in the content of #s, where #a covers 0 to 100
    // and #b 100 to 200.
    EXPECT_EQ(hit_name(engine, *laid, 10, 10, tester), "div#b");
    // The fixed box is tested with the viewport point.
    auto hit = tester.test_root(*laid->document->render.root_item, { 160, 510, 160, 10 });
    // An ASSERT, because the next line dereferences `hit`.
    ASSERT_TRUE(hit);
    EXPECT_EQ(layout::element_label(*laid->document, *engine.context.names, *hit), "div#f");
    // The halves swapped: the document point (160, 10) is where #f was laid out, but viewport y
    // 510 is far below its 20 pixels, so #f must not answer.
    hit = tester.test_root(*laid->document->render.root_item, { 160, 10, 160, 510 });
    // Whatever else is hit, or a miss, passes; only the fixed box is ruled out.
    EXPECT_NE(hit ? layout::element_label(*laid->document, *engine.context.names, *hit) : "", "div#f");
}

// A transformed box is the containing block of the absolute and even the fixed boxes inside it, so
// these are placed from its corner and move with its transform.
TEST(HitTest, boxes_held_by_a_transformed_box_are_hit_where_its_layer_draws_them)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #t { transform: translate(20px, 20px); width: 100px; height: 100px }"
        " #f { position: fixed; left: 10px; top: 10px; width: 30px; height: 30px } #a { position: absolute;"
        " left: 60px; top: 0; width: 20px; height: 20px }</style><body><div id=t><div id=f></div><div id=a></div>"
        "</div>");
    HitTester tester(*laid->document);
    // #t is moved to (20, 20), so #f at 10, 10 inside it is drawn from 30 to 60 both ways and
    // holds (35, 35).
    EXPECT_EQ(hit_name(engine, *laid, 35, 35, tester), "div#f");
    // Placed from the viewport, #f would cover 10 to 40 and take this point. Drawn with #t it does
    // not, and #t itself begins only at 20, so the body is left.
    EXPECT_EQ(hit_name(engine, *laid, 15, 15, tester), "body");
    // #a starts 60 pixels into #t and so covers x 80 to 100 and y 20 to 40.
    EXPECT_EQ(hit_name(engine, *laid, 85, 25, tester), "div#a");
    EXPECT_EQ(hit_name(engine, *laid, 100, 100, tester), "div#t");
}

TEST(HitTest, a_filter_passes_the_hit_to_what_it_accepts)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #a { position: absolute; width: 50px; height: 50px }</style><body>"
        "<div id=b style='height: 60px'></div><div id=a></div>");
    element::ElementId const a = engine.by_id(*laid->document, "a");
    // The filter is given a render item's handle, not an element, so it looks up the item's
    // element first. The id is captured by value and does not depend on the local.
    HitTester tester(*laid->document, [a](document::Document const& document, render_item::RenderItemHandle handle) {
        return document.render.items.item(handle).element != a;
    });
    EXPECT_EQ(hit_name(engine, *laid, 10, 10, tester), "div#b");
}

// Pruning by paint bounds only skips what cannot be hit: on a fine grid (edges and the
// outside of the viewport included) every answer is the same with it and without it.
TEST(HitTest, pruning_by_paint_bounds_keeps_every_answer)
{
    // Each document brings a kind of box whose painted or hit area can differ from its plain
    // layout box, which is where bounds that are too small would lose a hit.
    char const* const documents[] = {
        // Overlapping positioned boxes of several levels, one reaching out of its parent.
        "<style>body { margin: 0 } .p { position: absolute; width: 40px; height: 40px } #a { z-index: 2; left: 10px }"
        " #b { z-index: -1; top: 20px } #c { left: 150px; top: 150px; width: 80px }</style><body><div id=w"
        " style='height: 30px'><div class=p id=a></div><div class=p id=b></div><div class=p id=c></div></div>",
        // Transforms: rotated, scaled, translated out of the parent, scale(0).
        "<style>body { margin: 0 } div { width: 60px; height: 60px }</style><body>"
        "<div id=r style='transform: rotate(45deg)'><div id=rc style='width: 90px; height: 10px'></div></div>"
        "<div id=t style='transform: translate(100px, -40px) scale(1.5)'><div id=tc></div></div>"
        "<div id=z style='transform: scale(0)'></div>",
        // Fixed and sticky boxes inside clipping and scrolled boxes.
        "<style>body { margin: 0 } #o { overflow: hidden; width: 50px; height: 50px }"
        " #f { position: fixed; left: 120px; top: 120px; width: 30px; height: 30px }"
        " #s { overflow: auto; height: 60px } #k { position: sticky; top: 0; height: 10px; background: red }"
        " #s > div { height: 40px }</style><body><div id=o><div id=f></div><div style='width: 300px'>x</div></div>"
        "<div id=s><div id=k></div><div id=s1></div><div id=s2></div></div>",
        // Inline content split over lines, an inline-block, a float and a list.
        "<style>body { margin: 0; width: 80px } .f { float: right; width: 20px; height: 30px }"
        " .ib { display: inline-block; width: 30px; height: 12px } li { display: list-item; margin-left: 30px } ul { "
        "display: block }"
        "</style><body><div class=f></div><p style='margin: 0'><span id=s>one two <a id=l>three four</a> five</span>"
        " <span class=ib id=ib></span></p><ul><li id=li1>item</li><li>item</li></ul>",
        // A table with spanning cells, an outline, a shadow and negative margins.
        "<style>body { margin: 0 } table { display: table } tr { display: table-row } td { display: table-cell;"
        " padding: 3px } #n { margin: -10px 0 0 -10px; width: 30px; height: 30px; outline: 4px solid;"
        " box-shadow: 5px 5px 5px red }</style><body><table><tr><td id=c1 rowspan=2>a</td><td>b</td></tr>"
        "<tr><td colspan=2 id=c2>c d e</td></tr></table><div id=n></div>",
    };
    // Many siblings (indexed by their tops): out of order through negative margins and
    // absolute boxes, one fixed, one rotated, one float reaching over the others.
    std::string many = "<style>body { margin: 0 } div { height: 9px } .a { position: absolute; width: 30px }"
                       " .n { margin-top: -14px; margin-left: 20px } .f { float: left; width: 15px; height: 120px }"
                       "</style><body>";
    // Forty siblings with five styles in turn, so that the children are numerous and their tops do
    // not follow document order. A `.n` box is 9px high with a top margin of -14px, so it starts 5
    // pixels above the top of the box before it in the flow.
    for (int k = 0; k < 40; ++k) {
        char const* const kinds[] = { "", " class=n", " class=f", "", " style='transform: rotate(30deg)'" };
        many += "<div id=d" + std::to_string(k) + std::string(kinds[k % 5]) + "></div>";
        // True for k = 3, 10, 17, 24, 31 and 38. The tops then fall from 185 to 10 while document
        // order rises, the reverse of what an index by top edge would find already sorted.
        if (k % 7 == 3) {
            many += "<div class=a style='top: " + std::to_string(200 - 5 * k) + "px; left: " + std::to_string(3 * k)
                + "px'></div>";
        }
    }
    // A fixed sibling is tested with the viewport point, so its place among the others cannot be
    // judged by the document height alone.
    many += "<div style='position: fixed; top: 50px; left: 50px; width: 20px'></div>";
    // The range is taken from the array itself, so a document added to `documents` is covered
    // without further change.
    std::vector<std::string> all(std::begin(documents), std::end(documents));
    all.push_back(many);
    Engine engine;
    for (std::string const& html : all) {
        // These documents have no names, so the markup itself identifies the one that fails.
        SCOPED_TRACE(html);
        auto laid = lay_out(engine, html);
        // Two testers over one document, so that what one caches cannot influence the other.
        // Pruning is on by default and is switched off only for `full`.
        HitTester pruned(*laid->document);
        HitTester full(*laid->document);
        full.set_pruning(false);
        // Runs from -10 to 212.5, past the 200px viewport on every side: 90 values each way, 8100
        // points. Steps of 2.5 are exact in binary, so the points fall precisely on edges such as
        // 10 or 40 without drifting.
        for (float y = -10; y < 215; y += 2.5f) {
            for (float x = -10; x < 215; x += 2.5f) {
                // An ASSERT, so the test ends at the first point that differs and does not report
                // thousands of them.
                ASSERT_EQ(pruned.element_at(x, y), full.element_at(x, y)) << x << "," << y;
                // The document half is 40 further down than the viewport half, as in a page
                // scrolled by 40. Ordinary and fixed boxes are then tested at different heights,
                // which `element_at` cannot produce because it uses the same point for both.
                HitPoint const scrolled { x, y + 40, x, y };
                ASSERT_EQ(pruned.test_root(*laid->document->render.root_item, scrolled),
                    full.test_root(*laid->document->render.root_item, scrolled))
                    << x << "," << y;
            }
        }
    }
}

// Checks the union with one box, with two boxes and with none.
TEST(ElementBoundingBox, is_the_union_of_the_live_boxes)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } #a { margin: 40px 0 0 10px; width: 100px; height: 10px } #b { margin: -20px 0 0"
        " 20px; width: 100px; height: 30px }</style><body><div id=a></div><div id=b></div><div id=e"
        " style='display: none'></div>");
    // Not const, unlike `b`, because a second render item is added to it below.
    auto& a = laid->document->elements[engine.by_id(*laid->document, "a")];
    auto const& b = laid->document->elements[engine.by_id(*laid->document, "b")];
    element::ElementId const id = engine.by_id(*laid->document, "a");
    // One box gives its own content box.
    EXPECT_EQ(element_bounding_box(*laid->document, id), (BoxRect { 10, 40, 100, 10 }));
    // Boxes at (10, 40) and (20, 30): the union, not the largest corner with the first size.
    a.render_items.push_back(b.render_items.front());
    // The second handle stands in #a's list beside its own. Left is min(10, 20) = 10 and top
    // min(40, 30) = 30; right is max(110, 120) = 120 and bottom max(50, 60) = 60, which gives a
    // size of 110 by 30.
    EXPECT_EQ(element_bounding_box(*laid->document, id), (BoxRect { 10, 30, 110, 30 }));
    // `display: none` leaves the element without a live render item, so the box is all zeros.
    EXPECT_EQ(element_bounding_box(*laid->document, engine.by_id(*laid->document, "e")), BoxRect {});
}

// Passes by finishing: the answers are thrown away, and what counts is that a million boxes,
// nested or side by side, do not use up the stack.
TEST(HitTest, deep_nests_and_long_chains)
{
    struct Case {
        char const* name;
        std::string open;
        std::string close;
    };
    // The first three rows leave `close` empty, so each div opens inside the one before and the
    // nest is a million levels deep. The last row closes every div and gives a million siblings on
    // one z level instead.
    Case const cases[] = {
        { "nested positioned", "<div style='position: relative; z-index: 1'>", "" },
        { "nested transforms", "<div style='transform: translate(1px, 1px)'>", "" },
        { "nested scrollers", "<div style='overflow: auto'>", "" },
        { "siblings", "<div style='position: absolute; z-index: 2'>", "</div>" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<body>";
        for (int k = 0; k < 1000000; ++k) {
            html += c.open;
            html += c.close;
        }
        Engine engine;
        // Building, layout, both hit tests and the destruction of the document all happen inside
        // the callable, so recursion by depth in any of these steps would show. The markup is put
        // together outside.
        document::testing::on_small_stack([&] {
            auto laid = lay_out(engine, html);
            // Declared after `laid`, so it is destroyed first and its reference to the document
            // stays valid for as long as it exists.
            HitTester tester(*laid->document);
            (void)tester.element_at(1, 1);
            (void)tester.element_at(500, 500);
        });
    }
}

}
}
