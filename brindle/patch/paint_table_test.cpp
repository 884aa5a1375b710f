// The paint table that the measure of the scroll extents writes stays true to the items
// through every road a patch takes, relayouts and scrolling.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/patch/patch_entry.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;
using render_item::PaintRow;
using render_item::RenderItemHandle;

constexpr std::string_view master_sheet = R"(
html, body, div, p, ul, li { display: block }
li { display: list-item }
head, style, script, title { display: none }
span, b { display: inline }
textarea { display: inline-block }
)";

void lay_out(document::Document& document, float width)
{
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(document, context, width, 600);
}

bool table_holds(document::Document const& document)
{
    auto const& table = document.render.paint_table;
    return table.stamp
        && *table.stamp
        == render_item::PaintTable::Stamp { document.render.builds, document.style_state.style_computations,
               document.render.layouts, document.patching.patch_generation };
}

// The rows are the items in tree order, each at its item's place and under its parent's
// row, but for the subtrees whose rows are left to the items (counted into `left`); and the
// bounds made from the table are those made from the items, for every item.
void expect_true_to_the_items(document::Document const& document, std::size_t& left)
{
    auto const& items = document.render.items;
    auto const& rows = document.render.paint_table.rows;
    ASSERT_TRUE(document.render.root_item);
    if (table_holds(document)) {
        std::vector<RenderItemHandle> stack { *document.render.root_item };
        std::size_t next = 0;
        while (!stack.empty()) {
            RenderItemHandle const handle = stack.back();
            stack.pop_back();
            ASSERT_LT(next, rows.size());
            PaintRow const& row = rows[next++];
            ASSERT_EQ(row.item, handle);
            auto const& record = items.item(handle);
            EXPECT_EQ(row.content_x, record.content_x);
            EXPECT_EQ(row.content_y, record.content_y);
            if (row.parent == PaintRow::no_row) {
                EXPECT_EQ(handle, *document.render.root_item);
            } else {
                ASSERT_LT(row.parent, next - 1);
                EXPECT_EQ(rows[row.parent].item, record.parent);
            }
            EXPECT_EQ((row.flags & render_item::paint_row_has_children) != 0, !record.children.empty());
            if ((row.flags & render_item::paint_row_from_items) == 0) {
                stack.insert(stack.end(), record.children.rbegin(), record.children.rend());
            } else {
                ++left;
            }
        }
        EXPECT_EQ(next, rows.size());
    }
    layout::SubtreePaintBounds from_table;
    layout::SubtreePaintBounds from_items;
    from_items.set_table_for_testing(false);
    RenderItemHandle const root = *document.render.root_item;
    (void)from_table.of(document, root);
    EXPECT_EQ(from_table.read_table_for_testing(), table_holds(document));
    std::vector<RenderItemHandle> all { root };
    for (std::size_t k = 0; k < all.size(); ++k) {
        for (RenderItemHandle child : items.item(all[k]).children) {
            all.push_back(child);
        }
    }
    for (RenderItemHandle handle : all) {
        auto const& got = from_table.of(document, handle);
        auto const& wanted = from_items.of(document, handle);
        EXPECT_EQ(got.first, wanted.first) << handle.index;
        EXPECT_EQ(got.second, wanted.second) << handle.index;
    }
    // Asked for from the deepest items up, each pass over a subtree's rows passes over the
    // subtrees made before.
    layout::SubtreePaintBounds upwards;
    for (auto at = all.rbegin(); at != all.rend(); ++at) {
        EXPECT_TRUE(upwards.of(document, *at) == from_items.of(document, *at)) << at->index;
    }
}

std::string body(std::string_view content)
{
    return "<html><head><style>.on { color: red; box-shadow: 0 0 9px } .wide { width: 80px }"
           " .g::after { content: 'z' } li { margin: 2px } .s { text-shadow: 2px 3px 4px }</style></head>"
           "<body data-kwid=\"1\">"
        + std::string(content) + "</body></html>";
}

// Every road of a patch, on pages with a positioned box (every measure then walks every
// item) and without (a measure walks only what changed, and leaves the rest to the items):
// after the patch's layout, after scrolling and at a new width, the table holds to the items.
TEST(PaintTable, rows_and_bounds_hold_through_patch_roads_and_scrolling)
{
    std::string const rest
        = "<div data-kwid=\"20\" style=\"overflow: auto; height: 30px\" id=\"scroller\">"
          "<p>a b c</p><p>d e f</p><p>g h i</p><p class=\"s\">j k</p></div>"
          "<div data-kwid=\"21\" style=\"visibility: hidden\"><p>hidden words</p></div>"
          "<table data-kwid=\"22\"><tr><td>a b</td><td style=\"padding: 2px\">c</td></tr></table>"
          "<div data-kwid=\"23\" style=\"width: 30px\"><span class=\"on\">an inline over lines</span>"
          "</div><div data-kwid=\"24\" style=\"transform: rotate(10deg)\">turned</div>"
          "<textarea data-kwid=\"25\">one two</textarea>";
    std::string const list = "<ul data-kwid=\"2\"><li data-kwid=\"3\">one</li><li data-kwid=\"4\">two</li></ul>";
    struct Case {
        char const* name;
        std::string before;
        std::string after;
    };
    std::vector<Case> const cases = {
        { "same text", list, list },
        { "text hole, same words", "<p data-kwid=\"5\">12 apples</p>", "<p data-kwid=\"5\">34 pears</p>" },
        { "text hole, new words", "<p data-kwid=\"5\">12 apples</p>", "<p data-kwid=\"5\">many more pears here</p>" },
        { "class hole", "<p data-kwid=\"5\" class=\"g\">x</p>", "<p data-kwid=\"5\" class=\"on wide\">x</p>" },
        { "item appended", list,
            "<ul data-kwid=\"2\"><li data-kwid=\"3\">one</li><li data-kwid=\"4\">two</li>"
            "<li data-kwid=\"6\">three</li></ul>" },
        { "item inserted first", list,
            "<ul data-kwid=\"2\"><li data-kwid=\"6\">zero</li><li data-kwid=\"3\">one</li>"
            "<li data-kwid=\"4\">two</li></ul>" },
        { "items swapped", list, "<ul data-kwid=\"2\"><li data-kwid=\"4\">two</li><li data-kwid=\"3\">one</li></ul>" },
        { "item removed", list, "<ul data-kwid=\"2\"><li data-kwid=\"4\">two</li></ul>" },
        { "style text", "<p data-kwid=\"5\" style=\"width:10px\">a b</p>",
            "<p data-kwid=\"5\" style=\"width:20px;color:blue;outline:3px solid\" title=\"x\">a c</p>" },
        { "paint-only style text", "<p data-kwid=\"5\" style=\"color:red\">a b</p>",
            "<p data-kwid=\"5\" style=\"color:blue\">a b</p>" },
        { "text with a tag", "<p data-kwid=\"5\">a b</p>", "<p data-kwid=\"5\">a <b>b</b></p>" },
        { "blocks inserted under a kept tree", "<div data-kwid=\"7\">one</div><div data-kwid=\"8\">two words</div>",
            "<div data-kwid=\"7\">one</div><p data-kwid=\"9\">new <b>bold</b></p><div data-kwid=\"8\">two "
            "words</div>" },
        { "block removed under a kept tree", "<div data-kwid=\"7\">one</div><div data-kwid=\"8\">two words</div>",
            "<div data-kwid=\"8\">two words</div>" },
        { "moved between parents",
            "<div data-kwid=\"7\"><span data-kwid=\"8\">m</span></div><div data-kwid=\"9\"></div>",
            "<div data-kwid=\"7\"></div><div data-kwid=\"9\"><span data-kwid=\"8\">m</span></div>" },
    };
    std::size_t left = 0;
    for (bool positioned : { true, false }) {
        std::string const extra
            = rest + (positioned ? "<div data-kwid=\"26\" style=\"position: absolute; top: 5px\">abs</div>" : "");
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (positioned ? " with" : " without") + " a positioned box");
            Engine engine;
            auto document = engine.build(body(c.before + extra), master_sheet);
            lay_out(*document, 300);
            EXPECT_TRUE(table_holds(*document));
            expect_true_to_the_items(*document, left);
            // A patch after which nothing is laid out again leaves a table that no longer
            // holds (the bounds then read the items); a layout writes it anew.
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, body(c.after + extra), changed));
            auto const layouts = document->render.layouts;
            lay_out(*document, 300);
            if (document->render.layouts != layouts) {
                EXPECT_TRUE(table_holds(*document));
            }
            expect_true_to_the_items(*document, left);
            // Scrolling moves no item: the table holds as it was.
            auto const scroller = engine.by_id(*document, "scroller");
            for (RenderItemHandle handle : document->element(scroller).render_items) {
                if (document->render.items.is_live(handle) && document->render.items.item(handle).scroll_state()) {
                    document->render.items.item(handle).edit_owners().scroll->offset_y = 25;
                }
            }
            lay_out(*document, 300);
            expect_true_to_the_items(*document, left);
            // A new width lays out again.
            lay_out(*document, 120);
            EXPECT_TRUE(table_holds(*document));
            expect_true_to_the_items(*document, left);
        }
    }
    // Hidden boxes, the textarea and the subtrees a measure did not walk again were met.
    EXPECT_GT(left, 0u);
}

}
}
