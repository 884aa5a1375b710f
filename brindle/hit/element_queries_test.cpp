#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/hit/element_queries.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::hit {
namespace {

using document::testing::Engine;

constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span, a { display: inline }
table { display: table } tr { display: table-row } td, th { display: table-cell } tbody { display: table-row-group }
)";

struct Laid {
    std::unique_ptr<document::Document> document;
    layout::testing::FixedMetricContainer container;

    RenderItemHandle item(Engine& engine, std::string_view id) const
    {
        for (RenderItemHandle handle : document->element(engine.by_id(*document, id)).render_items) {
            if (document->render.items.is_live(handle)) {
                return handle;
            }
        }
        ADD_FAILURE() << "no box for " << id;
        return {};
    }
};

}

void PrintTo(ElementOffset const& offset, std::ostream* out)
{
    *out << "(" << offset.x << ", " << offset.y << ", parent " << offset.parent << ")";
}

namespace {

std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    layout::LayoutContext context { laid->container };
    layout::layout_document(*laid->document, context, 400, 300);
    return laid;
}

TEST(ElementOffset, against_the_offset_parent)
{
    struct Case {
        char const* name;
        char const* html;
        char const* id;
        ElementOffset offset;
    };
    Case const cases[] = {
        { "a relative parent's padding box",
            "<style>body { margin: 0 } #r { position: relative; margin: 40px 0 0 100px; border: 2px solid;"
            " padding: 5px }</style><body data-kwid=1><div id=r data-kwid=7><div id=c>x</div></div>",
            "c", { 5, 5, 7 } },
        { "no positioned ancestor: body, against the document",
            "<style>body { margin: 8px } #c { margin: 3px 0 0 12px }</style><body data-kwid=4><div><div id=c>x</div>"
            "</div>",
            "c", { 20, 8, 4 } },
        { "a static box in a static cell has the cell",
            "<style>body { margin: 0 } td { padding: 4px }</style><body><table><tr><td data-kwid=9><div id=c>x</div>"
            "</td></tr></table>",
            "c", { 4, 4, 9 } },
        { "an absolute box in the same cell does not",
            "<style>body { margin: 0 } td { padding: 4px } #c { position: absolute; left: 30px; top: 20px }</style>"
            "<body data-kwid=2><table><tr><td data-kwid=9><div id=c>x</div></td></tr></table>",
            "c", { 30, 20, 2 } },
        { "a transformed static ancestor counts",
            "<style>body { margin: 0 } #t { transform: translate(50px, 0); margin-top: 10px; padding: 2px }"
            " #c { margin-left: 6px }</style><body><div id=t data-kwid=3><div id=c>x</div></div>",
            "c", { 8, 2, 3 } },
        { "so does contain: paint",
            "<style>body { margin: 0 } #t { contain: paint; margin-top: 10px } #c { margin-left: 6px }</style>"
            "<body><div id=t data-kwid=5><div id=c>x</div></div>",
            "c", { 6, 0, 5 } },
        { "halves round away from zero",
            "<style>body { margin: 0 } #r { position: relative } #c { position: absolute; left: 10.5px;"
            " top: -10.5px }</style><body><div id=r data-kwid=6><div id=c>x</div></div>",
            "c", { 11, -11, 6 } },
        { "a fixed box keeps its fraction and has no parent",
            "<style>#f { position: fixed; left: 10.25px; top: 3.5px; border: 1px solid }</style><body>"
            "<div id=r style='position: relative' data-kwid=6><div id=f>x</div></div>",
            "f", { 10.25, 3.5, 0 } },
        { "body has none", "<style>body { margin: 7.5px }</style><body id=b data-kwid=1>x", "b", { 7.5, 7.5, 0 } },
        { "a parent without a node id gives 0",
            "<style>body { margin: 0 } #r { position: relative; left: 0 }</style><body><div id=r><div id=c>x</div>"
            "</div>",
            "c", { 0, 0, 0 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto laid = lay_out(engine, c.html);
        EXPECT_EQ(element_offset(*laid->document, laid->item(engine, c.id)), c.offset);
    }
}

TEST(NearestNodeId, walks_up_to_the_first_element_with_one)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<body data-kwid=1><div id=a data-kwid=42><p id=p class=x>text <span id=s>in</span></p></div>"
        "<div id=z data-kwid='-3'><i id=n data-kwid=abc>x</i></div>");
    document::Document const& document = *laid->document;
    ElementId const span = engine.by_id(document, "s");
    ElementId const text = document.element(span).children.front();
    EXPECT_EQ(nearest_node_id(document, text), 42u);
    EXPECT_EQ(nearest_node_id(document, span), 42u);
    EXPECT_EQ(nearest_node_id(document, engine.by_id(document, "p")), 42u);
    // A text that is no number, or a negative one, is 0 and ends the walk.
    EXPECT_EQ(nearest_node_id(document, engine.by_id(document, "n")), 0u);
    EXPECT_EQ(nearest_node_id(document, engine.by_id(document, "z")), 0u);
    EXPECT_EQ(nearest_node_id(document, std::nullopt), 0u);
}

TEST(PointerEvents, the_declared_text_or_the_parents)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>#n { pointer-events: none } #i { pointer-events: initial } #u { pointer-events: NONE }"
        " #h { pointer-events: inherit }</style><body><div id=n><div id=c>x</div><div id=i>y</div>"
        "<div id=u>z</div><div id=h>w</div></div><div id=o>v</div>");
    document::Document const& document = *laid->document;
    auto& names = *engine.context.names;
    ElementId const child = engine.by_id(document, "c");
    EXPECT_EQ(pointer_events(document, names, child), "none");
    EXPECT_EQ(pointer_events(document, names, document.element(child).children.front()), "none");
    EXPECT_EQ(pointer_events(document, names, engine.by_id(document, "i")), "auto");
    EXPECT_EQ(pointer_events(document, names, engine.by_id(document, "u")), "NONE");
    EXPECT_EQ(pointer_events(document, names, engine.by_id(document, "h")), "none");
    EXPECT_EQ(pointer_events(document, names, engine.by_id(document, "o")), "auto");
}

}
}
