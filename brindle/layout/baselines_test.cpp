#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::layout {
namespace {

using namespace render_item;
using document::testing::Engine;

constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
input { display: inline-block }
)";

struct Laid {
    std::unique_ptr<Document> document;
    testing::FixedMetricContainer container;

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
};

std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build("<!doctype html>" + std::string(html), master_sheet);
    LayoutContext context { laid->container };
    layout_document(*laid->document, context, 400, 600);
    return laid;
}

TEST(Baselines, BlocksLinesAndInputs)
{
    Engine engine;
    // The last in-flow child is the line 10 px below the content top of a block with a 5 px
    // top margin: 5 + 10 + the line's ascent of 12.8; the positioned and floated children
    // after it do not count.
    auto laid = lay_out(engine,
        "<style>body{margin:0} #o{margin-top:5px} #l{line-height:16px} #e{margin:3px;padding:2px;height:10px}"
        "</style><body><div id=o><div style='height:10px'></div><div id=l>x</div>"
        "<div style='position:absolute'>y</div><div style='float:left'>z</div></div><div id=e></div>"
        "<input id=c type=CheckBox><input id=r type=radio><input id=t type=text><input id=n>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    EXPECT_FLOAT_EQ(tree.last_baseline(laid->by_id(engine, "o")), 5 + 10 + 12.8f);
    // The first in-flow child has no lines: its bottom border edge.
    EXPECT_FLOAT_EQ(tree.first_baseline(laid->by_id(engine, "o")), 5 + 10);
    // Without in-flow children: the bottom border edge, H less the bottom margin.
    EXPECT_FLOAT_EQ(tree.first_baseline(laid->by_id(engine, "e")), 3 + 2 + 10 + 2);
    EXPECT_EQ(tree.input_baseline_drop(laid->by_id(engine, "c")), 2);
    EXPECT_EQ(tree.input_baseline_drop(laid->by_id(engine, "r")), 2);
    EXPECT_EQ(tree.input_baseline_drop(laid->by_id(engine, "t")), 0);
    EXPECT_EQ(tree.input_baseline_drop(laid->by_id(engine, "n")), 0);
    EXPECT_EQ(tree.input_baseline_drop(laid->by_id(engine, "o")), 0);
}

TEST(Baselines, FlexContainers)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body{margin:0} #f{display:flex;padding-top:3px} #c{display:flex;flex-direction:column;"
        "margin-top:4px} #i{line-height:16px}</style><body><div id=f><div>a</div></div>"
        "<div id=c><div id=i>b</div></div>");
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    RenderItemHandle const row = laid->by_id(engine, "f");
    // A row line that records only a last baseline answers it for the first one too.
    {
        FlexLine& line = laid->document->render.items.item(row).edit_owners().flex_lines->front();
        line.first_baseline_kind = baseline_none;
        line.last_baseline_kind = baseline_top;
        line.last_baseline = 12;
        line.cross_start = 1;
    }
    EXPECT_FLOAT_EQ(tree.first_baseline(row), 3 + 1 + 12);
    {
        FlexLine& line = laid->document->render.items.item(row).edit_owners().flex_lines->front();
        line.last_baseline_kind = baseline_bottom;
        line.cross_size = 20;
    }
    EXPECT_FLOAT_EQ(tree.last_baseline(row), 3 + 1 + (20 - 12));
    // A column container: its first item's baseline, plus its own top edges.
    EXPECT_FLOAT_EQ(tree.first_baseline(laid->by_id(engine, "c")), 4 + 12.8f);
}

TEST(Baselines, DeepNestsAreWalkedWithoutRecursion)
{
    // Items deeper than construction builds, made directly: a chain of a million block
    // containers, each the only child of the one above.
    Engine engine;
    auto laid = lay_out(engine, "<body><div id=top></div>");
    auto& items = laid->document->render.items;
    RenderItemHandle const top = laid->by_id(engine, "top");
    ElementId const element = items.item(top).element;
    items.item(top).kind = kind_block_container;
    RenderItemHandle parent = top;
    for (int i = 0; i < 1000000; ++i) {
        RenderItemHandle const child = items.new_item(kind_block_container, element, {}, { 0, 0, 1, 0 }, {});
        items.append_child(parent, child);
        // Laid out at the top of its parent's content box.
        items.item(child).content_y = 1;
        parent = child;
    }
    LayoutContext context { laid->container };
    RenderTree tree(*laid->document, context);
    // Every level's top padding adds up, the innermost's as its bottom border edge.
    EXPECT_FLOAT_EQ(tree.first_baseline(top), 1000000);
}

}
}
