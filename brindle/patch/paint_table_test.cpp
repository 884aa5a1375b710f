// The paint table that the measure of the scroll extents writes stays true to the items
// through every road a patch takes, relayouts and scrolling.

#include <bit>
#include <cstdint>
#include <limits>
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
// row, but for the subtrees whose rows are left to the items (counted into `left`) and the
// runs of childless siblings in one row of leaves (those of more than one item counted into
// `runs`); and the bounds made from the table are those made from the items, for every item.
void expect_true_to_the_items(document::Document const& document, std::size_t& left, std::size_t& runs)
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
            // Bit for bit: a place may be NaN or a negative zero.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(row.content_x), std::bit_cast<std::uint32_t>(record.content_x));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(row.content_y), std::bit_cast<std::uint32_t>(record.content_y));
            if (row.parent == PaintRow::no_row) {
                EXPECT_EQ(handle, *document.render.root_item);
            } else {
                ASSERT_LT(row.parent, next - 1);
                EXPECT_EQ(rows[row.parent].item, record.parent);
            }
            EXPECT_EQ((row.flags & render_item::paint_row_has_children) != 0, !record.children.empty());
            if ((row.flags & render_item::paint_row_leaves) != 0) {
                // The next items in tree order are the siblings after the first.
                std::size_t const run = row.flags >> render_item::paint_row_count_shift;
                ASSERT_GE(run, 1u);
                EXPECT_TRUE(record.children.empty());
                EXPECT_NE(row.flags & render_item::paint_row_keeps, 0u);
                runs += run > 1 ? 1 : 0;
                for (std::size_t k = 1; k < run; ++k) {
                    ASSERT_FALSE(stack.empty());
                    auto const& sibling = items.item(stack.back());
                    stack.pop_back();
                    EXPECT_EQ(sibling.parent, record.parent);
                    EXPECT_TRUE(sibling.children.empty());
                }
                continue;
            }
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
    std::size_t runs = 0;
    for (bool positioned : { true, false }) {
        std::string const extra
            = rest + (positioned ? "<div data-kwid=\"26\" style=\"position: absolute; top: 5px\">abs</div>" : "");
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (positioned ? " with" : " without") + " a positioned box");
            Engine engine;
            auto document = engine.build(body(c.before + extra), master_sheet);
            lay_out(*document, 300);
            EXPECT_TRUE(table_holds(*document));
            expect_true_to_the_items(*document, left, runs);
            // A patch after which nothing is laid out again leaves a table that no longer
            // holds (the bounds then read the items); a layout writes it anew.
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, body(c.after + extra), changed));
            auto const layouts = document->render.layouts;
            lay_out(*document, 300);
            if (document->render.layouts != layouts) {
                EXPECT_TRUE(table_holds(*document));
            }
            expect_true_to_the_items(*document, left, runs);
            // Scrolling moves no item: the table holds as it was.
            auto const scroller = engine.by_id(*document, "scroller");
            for (RenderItemHandle handle : document->element(scroller).render_items) {
                if (document->render.items.is_live(handle) && document->render.items.item(handle).scroll_state()) {
                    document->render.items.item(handle).edit_owners().scroll->offset_y = 25;
                }
            }
            lay_out(*document, 300);
            expect_true_to_the_items(*document, left, runs);
            // A new width lays out again.
            lay_out(*document, 120);
            EXPECT_TRUE(table_holds(*document));
            expect_true_to_the_items(*document, left, runs);
        }
    }
    // Hidden boxes, the textarea and the subtrees a measure did not walk again were met, and
    // rows of several leaves.
    EXPECT_GT(left, 0u);
    EXPECT_GT(runs, 0u);
}

// A row of leaves adds its run's union where each of them would be added: for words and
// empty boxes at negative, zero and negative-zero places, under parents at the largest places
// lengths take and at infinite ones, with runs broken by inline boxes, boxes with
// children and leaves whose bounds their completion changes (fixed, sticky, filtered, turned),
// under parents that clip, the bounds made from the table are those made from the items.
TEST(PaintTable, rows_of_leaves_give_the_bounds_of_their_items)
{
    char const* const pages[] = {
        "<p>one two three four five six seven eight nine ten</p>",
        "<p style=\"text-indent: -40px\">left of the box and on</p><p style=\"margin-left: -0px; text-indent: "
        "-0px\">a b</p>",
        "<p style=\"text-indent: -0px; padding-left: 0px\">-0 <span style=\"margin-left: -0px\">c</span> d</p>",
        "<div style=\"margin-left: 3e38px\">far words here</div><div style=\"margin-left: -3e38px\">far left</div>",
        "<div style=\"margin-left: 3e38px\"><div style=\"margin-left: 3e38px\">past the end</div></div>",
        "<div style=\"margin-left: 3e38px; margin-right: -3e38px; width: 3e38px\">w x y</div>",
        "<div style=\"width: 3e38px; height: 3e38px; box-shadow: 0 0 3e38px\"></div><div style=\"height: 2px\"></div>",
        "<p>a b <span class=\"s\">shadowed words</span> c d <b>e</b> f <span class=\"on\">g</span> h</p>",
        "<div><div style=\"height: 3px\"></div><div class=\"on\" style=\"height: 4px\"></div>"
        "<div style=\"position: fixed; height: 2px\"></div><div style=\"height: 5px\"></div><div style=\"filter: "
        "blur(2px); height: 3px\"></div><div style=\"transform: rotate(20deg); height: 3px\"></div><div "
        "style=\"position: sticky; top: 0; height: 2px\"></div><div style=\"visibility: hidden; height: "
        "2px\"></div><div style=\"position: relative; left: -0px; height: 2px\"></div><div><p>inner</p></div>"
        "<div style=\"height: 1px\"></div></div>",
        "<div style=\"overflow: hidden; height: 10px\">clipped words that reach far</div><div "
        "style=\"overflow: auto; height: 10px\">scrolled words <div style=\"height: 40px\"></div></div>",
        "<ul><li>one</li><li style=\"list-style: none\">two words</li></ul><table><tr><td>a b</td><td>c "
        "d</td></tr></table>",
    };
    std::size_t left = 0;
    std::size_t runs = 0;
    for (char const* page : pages) {
        SCOPED_TRACE(page);
        Engine engine;
        auto document = engine.build(body(page), master_sheet);
        for (float width : { 300.0f, 40.0f }) {
            SCOPED_TRACE(width);
            lay_out(*document, width);
            EXPECT_TRUE(table_holds(*document));
            expect_true_to_the_items(*document, left, runs);
        }
    }
    // Places no length reaches, set on the items and measured again: an infinite origin with
    // a word that reaches the other way (the sum is NaN, so that word alone adds nothing), and
    // a word at a NaN place (it paints nothing).
    struct Place {
        float parent_x;
        float word_x;
        float word_y;
    };
    float const infinity = std::numeric_limits<float>::infinity();
    Place const places[] = { { infinity, -infinity, 0 }, { -infinity, infinity, 0 }, { 0, -infinity, 0 },
        { 0, 0, std::numeric_limits<float>::quiet_NaN() }, { -0.0f, -0.0f, -0.0f } };
    for (Place const& place : places) {
        SCOPED_TRACE(
            std::to_string(place.parent_x) + " " + std::to_string(place.word_x) + " " + std::to_string(place.word_y));
        Engine engine;
        auto document = engine.build(body("<p id=\"p\">ab cd ef gh</p>"), master_sheet);
        lay_out(*document, 300);
        auto& items = document->render.items;
        RenderItemHandle const paragraph = document->element(engine.by_id(*document, "p")).render_items.at(0);
        ASSERT_GE(items.item(paragraph).children.size(), 4u);
        items.item(paragraph).content_x = place.parent_x;
        RenderItemHandle const word = items.item(paragraph).children[2];
        items.item(word).content_x = place.word_x;
        items.item(word).content_y = place.word_y;
        layout::drop_kept_extents(*document);
        document->render.paint_table.wanted = 1;
        document->render.scroll_containers.clear();
        layout::ScrollExtent extent;
        layout::measure_document_extent(*document, extent);
        EXPECT_TRUE(table_holds(*document));
        expect_true_to_the_items(*document, left, runs);
    }
    EXPECT_GT(runs, 0u);
}
}
}
