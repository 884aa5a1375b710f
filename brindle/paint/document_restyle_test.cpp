// What a restyle hands the renderer: the redraw boxes of the elements it restyles, and after
// a media change a render tree that lays out and paints as a new document does.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::paint {
namespace {

using document::RedrawBox;
using document::testing::Engine;

// CSS makes every element inline unless told otherwise, so the block, table and hidden roles of
// the tags used below come from this sheet, which each page is built with. Hiding `style` keeps
// the text of a page's own rules out of its layout.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
table { display: table }
tbody { display: table-row-group }
tr { display: table-row }
td { display: table-cell }
)";

// A container whose viewport starts at (7, 9).
class ShiftedViewport : public document::DocumentContainer {
public:
    // The origin is not zero, so a box that takes it in can be told from one that doesn't: the
    // fixed box at left 2, top 3 must come out at 9, 12, while the other cases must show no trace
    // of 7 or 9.
    void get_viewport(document::ViewportRect& viewport) override { viewport = { 7, 9, 100, 100 }; }
};

// Gives the shortest decimal form, so that expected boxes can be written as plain numbers.
std::string format(float value)
{
    std::string text = std::to_string(value);
    // `std::to_string` writes six decimals, so there is a point to stop at and the zeros of a
    // whole number survive: 10.000000 becomes "10." here and "10" below, and 12.500000 becomes
    // "12.5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// Each case lays its page out at 100 x 100 and names the boxes reported for one element,
// one "x y width height" a line, in report order.
TEST(RestyleRedraw, reports_line_cell_and_border_boxes_in_document_coordinates)
{
    struct Case {
        char const* name;
        char const* html;
        char const* element;
        char const* boxes;
        // An element whose scroll offset is set after layout, and that offset.
        char const* scrolled { nullptr };
        // Read only when `scrolled` is set.
        float scroll_y { 0 };
    };
    // Text is 10px a character. In the first case "aa bb" needs 50px of the 30px available, so
    // each word takes its own line; the three line boxes come first, then words and spaces in text
    // order. In the second the border box is 10 + 2 * 2 + 2 * 1 = 16 wide and 2 + 1 + 6 = 9 high,
    // and its children start at 3 + 1 + 2 = 6. In the third the padded cell is 12 square, which
    // sets the row's height, so its neighbour is 10 by 12 at 4 + 12 = 16.
    Case const cases[] = {
        { "an inline split over three lines gives a box a line, its parent's offset added; its words and spaces their "
          "own",
            "<style>body { margin: 0 } #w { width: 30px; margin-left: 5px; font-size: 10px }</style>"
            "<body><div id=w><span id=s>aa bb cc</span></div>",
            "s", "5 0 20 10\n5 10 20 10\n5 20 20 10\n5 0 20 10\n25 0 10 10\n5 10 20 10\n25 10 10 10\n5 20 20 10\n" },
        { "a block gives its border box, then each direct child its own; grandchildren none",
            "<style>body { margin: 0 } #b { margin: 3px; padding: 2px; border: 1px solid; width: 10px }"
            " #c { height: 2px } #g { height: 1px }</style><body><div id=b><div id=c></div>"
            "<div id=d><div id=g></div></div></div>",
            "b", "3 3 16 9\n6 6 10 2\n6 8 10 1\n" },
        { "a table row gives a box per cell, then the cells their border boxes",
            "<style>body { margin: 0 } td { font-size: 10px } table { border-spacing: 0; margin-left: 4px }"
            " #p { padding: 1px }</style><body><table><tr id=r><td id=p>a</td><td>b</td></tr></table>",
            "r", "4 0 12 12\n16 0 10 12\n4 0 12 12\n16 0 10 12\n" },
        { "a fixed box and its children start from the container's viewport origin",
            "<style>body { margin: 0 } #f { position: fixed; left: 2px; top: 3px; width: 4px; height: 5px }"
            " #g { height: 1px }</style><body><div id=f><div id=g></div></div>",
            "f", "9 12 4 5\n9 12 4 1\n" },
        { "a scrolled parent's offset is taken away from its children",
            "<style>body { margin: 0 } #s { overflow: auto; height: 10px; width: 40px } #a { height: 30px }"
            "</style><body><div id=s><div id=a></div></div>",
            "s", "0 0 40 10\n0 -7 40 30\n", "s", 7 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(c.html, master_sheet);
        layout::testing::FixedMetricContainer metrics;
        layout::LayoutContext context { metrics };
        // Boxes are read from the laid-out render items, so layout has to come first. A failure
        // here leaves the whole test, not just this case.
        ASSERT_TRUE(layout::layout_document(*document, context, 100, 100));
        if (c.scrolled) {
            // An element can have several render items, and its list is filtered for live handles
            // before an item is touched. The element named must have scroll state, as `#s` does
            // through `overflow: auto`.
            for (auto handle : document->element(engine.by_id(*document, c.scrolled)).render_items) {
                if (document->render.items.is_live(handle)) {
                    document->render.items.item(handle).edit_owners().scroll->offset_y = c.scroll_y;
                }
            }
        }
        ShiftedViewport viewport;
        std::string boxes;
        // The callback appends as boxes arrive, so the comparison below checks their order and any
        // repeats as well as their values.
        document->collect_redraw_boxes(viewport, engine.by_id(*document, c.element), [&](RedrawBox const& box) {
            boxes += format(box.x) + " " + format(box.y) + " " + format(box.width) + " " + format(box.height) + "\n";
        });
        EXPECT_EQ(boxes, c.boxes) << layout::dump_layout(*document, *engine.context.names, layout::DumpEdges::No);
    }
}

// A hover refresh reports the boxes of the element it restyles, before restyling it.
TEST(RestyleRedraw, a_hover_refresh_reports_the_old_boxes_of_what_it_restyles)
{
    Engine engine;
    auto document = engine.build("<style>body { margin: 0 } #h { height: 4px } #h:hover { height: 8px }</style>"
                                 "<body><div id=a style=\"height: 2px\"></div><div id=h></div>",
        master_sheet);
    layout::testing::FixedMetricContainer metrics;
    layout::LayoutContext context { metrics };
    ASSERT_TRUE(layout::layout_document(*document, context, 100, 100));
    // Adding the pseudo-class only marks the element as hovered; the new height is applied by
    // `refresh_styles` below.
    document->element(engine.by_id(*document, "h"))
        .edit_element_fields()
        .pseudo_classes.push_back(string_id::builtin_id("hover"));
    std::string boxes;
    auto sink = [&](RedrawBox const& box) {
        boxes += format(box.x) + " " + format(box.y) + " " + format(box.width) + " " + format(box.height) + "\n";
    };
    EXPECT_TRUE(document->refresh_styles(engine.context, *document->root, sink));
    // `#a` is 2px high, which puts `#h` at y 2. The height is the laid-out 4, not the hovered 8,
    // and `#a` adds no line because its style did not change.
    EXPECT_EQ(boxes, "0 2 100 4\n");
    boxes.clear();
    // With the hover already applied nothing is left to restyle, so the second pass returns false
    // and reports no box.
    EXPECT_FALSE(document->refresh_styles(engine.context, *document->root, sink));
    EXPECT_EQ(boxes, "");
}

// Both halves are plain text, so results can be compared after the engine and document they came
// from are gone.
struct Rendered {
    std::string layout;
    std::string paint;
};

// Lays the document out and then paints it into a new recorder, so the text holds this run alone.
// The layout check is an `EXPECT_TRUE` because GoogleTest's fatal assertions need a function
// returning void.
Rendered render(Engine& engine, document::Document& document, float width)
{
    layout::testing::FixedMetricContainer metrics;
    layout::LayoutContext context { metrics };
    EXPECT_TRUE(layout::layout_document(document, context, width, 100));
    auto label = [&](ElementId id) { return layout::element_label(document, *engine.context.names, id); };
    DisplayListRecorder recorder(label);
    PaintSettings settings;
    Painter painter(document, recorder, settings);
    painter.draw_document(0, std::nullopt);
    return { layout::dump_layout(document, *engine.context.names, layout::DumpEdges::Yes), recorder.text() };
}

// A media change that flips rules (display, float, a table made by the media rule,
// display none) lays out and paints as a document created at the new size, both ways;
// one that flips a rule of a generated child asks for a new document instead.
TEST(RestyleRedraw, a_media_change_relays_out_and_repaints_as_a_new_document)
{
    // At 400 the divs are red, full-width blocks and `#w` is padded. At 800 they are blue 50px
    // floats, `#t` is a green table by its stronger selector, and `#n` is gone. The `#g::before`
    // rule stands outside the media rules: its text only inherits the changed colour of `#g`, so
    // this page can be restyled in place.
    std::string const html = "<style>body { margin: 0; font-size: 10px } div { height: 10px; background: red }"
                             " #g::before { content: 'ab' } @media (min-width: 500px) { div { width: 50px;"
                             " background: blue; float: left } #t { display: table; background: green }"
                             " #t span { display: table-cell } #n { display: none } #g { color: rgb(1, 2, 3) } }"
                             " @media (max-width: 499px) { #w { padding: 3px } }</style>"
                             "<body><div id=a></div><div id=t><span>x</span><span>y z</span></div>"
                             "<p id=g>one two</p><div id=n></div><p id=w>w</p>";
    auto fresh = [&](float width) {
        Engine engine;
        // Set before the build, so that the media rules are matched at this width from the start.
        engine.container.viewport_width = width;
        auto document = engine.build(html, master_sheet);
        return render(engine, *document, width);
    };
    Rendered const narrow = fresh(400);
    Rendered const wide = fresh(800);
    // If both widths gave the same result, the comparisons below would pass even when a media
    // change did nothing.
    ASSERT_NE(narrow.layout, wide.layout);
    ASSERT_NE(narrow.paint, wide.paint);

    Engine engine;
    engine.container.viewport_width = 400;
    auto document = engine.build(html, master_sheet);
    EXPECT_EQ(render(engine, *document, 400).layout, narrow.layout);
    // The last step returns to 800 after a trip back to 400, so anything left over from an earlier
    // restyle would show up.
    for (float width : { 800.0f, 400.0f, 800.0f }) {
        SCOPED_TRACE(width);
        std::uint32_t const builds = document->render.builds;
        std::uint32_t const generation = document->media_generation;
        engine.container.viewport_width = width;
        // False means that the document was brought up to date in place; true, as in the
        // generated-child cases below, asks the caller for a new one.
        EXPECT_FALSE(document->media_changed(engine.context));
        EXPECT_EQ(document->render.builds, builds + 1);
        EXPECT_EQ(document->media_generation, generation + 2);
        Rendered const again = render(engine, *document, width);
        EXPECT_EQ(again.layout, (width == 800 ? wide : narrow).layout);
        EXPECT_EQ(again.paint, (width == 800 ? wide : narrow).paint);
    }
    // Unchanged features keep the render tree.
    std::uint32_t const builds = document->render.builds;
    // The viewport is still 800 from the last step. False is also the answer after a restyle, so
    // the build count is what shows that nothing was rebuilt.
    EXPECT_FALSE(document->media_changed(engine.context));
    EXPECT_EQ(document->render.builds, builds);

    // Generated children: a flip of a ::before or ::after rule, with or without content.
    for (char const* sheet : { "@media (min-width: 500px) { p::before { content: 'x' } }",
             "@media (max-width: 499px) { p::after { content: 'x' } }",
             "p::before { content: 'x' } @media (min-width: 500px) { p::before { color: red } }" }) {
        SCOPED_TRACE(sheet);
        Engine generated;
        // Going from 400 to 800 crosses both limits: the first and third sheets gain their media
        // rule and the second loses its own. In the third the child exists at both widths and only
        // its colour rule flips, which still asks for a new document.
        generated.container.viewport_width = 400;
        auto page = generated.build(std::string("<style>") + sheet + "</style><p>a</p>", master_sheet);
        std::uint32_t const before = page->render.builds;
        generated.container.viewport_width = 800;
        EXPECT_TRUE(page->media_changed(generated.context));
        // When a new document is asked for, the old render tree is not rebuilt.
        EXPECT_EQ(page->render.builds, before);
    }
}
}
}
