#include <array>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/small_stack.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/hit/element_queries.h"
#include "brindle/hit/element_rect.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/svg_container_adapter.h"

namespace brindle::hit {
namespace {

using document::testing::Engine;

constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
body { margin: 0; font-size: 10px; line-height: 10px }
span { display: inline }
svg { display: block }
)";

// A document laid out at 400 x 300 with a container that measures SVG text too.
struct Laid {
    Engine engine;
    std::unique_ptr<document::Document> document;
    layout::testing::FixedMetricContainer metrics;
    paint::DisplayListRecorder recorder { [](ElementId) { return std::string(); } };
    paint::SvgContainerAdapter adapter { recorder };

    explicit Laid(std::string_view html)
    {
        document = engine.build(html, master_sheet);
        layout::LayoutContext context { metrics };
        layout::layout_document(*document, context, 400, 300);
    }
    RectContext context() { return { *engine.context.names, &adapter }; }
    ElementId id(std::string_view name) const { return engine.by_id(*document, name); }
    BoxRect rect(std::string_view name) { return element_rect(*document, context(), id(name)); }
};

void expect_near(BoxRect const& got, std::array<float, 4> const& want, float within = 1e-3f)
{
    EXPECT_NEAR(got.x, want[0], within);
    EXPECT_NEAR(got.y, want[1], within);
    EXPECT_NEAR(got.width, want[2], within);
    EXPECT_NEAR(got.height, want[3], within);
}

using document::testing::on_small_stack;

// Content of an svg laid out at (100, 50), 200 x 200: the bounds of its geometry through its
// transforms and the root's viewBox mapping.
TEST(ElementRect, svg_content_through_the_root_mapping)
{
    struct Case {
        char const* svg;
        char const* content;
        std::array<float, 4> rect;
        float within { 1e-3f };
    };
    Case const cases[] = {
        { "viewBox='0 0 100 100'", "<rect id=s x=10 y=10 width=20 height=20 />", { 120, 70, 40, 40 } },
        { "viewBox='0 0 100 50'", "<rect id=s x=10 y=10 width=20 height=20 />", { 120, 120, 40, 40 } },
        { "viewBox='0 0 100 50' preserveAspectRatio='xMinYMin slice'", "<rect id=s x=10 y=10 width=20 height=20 />",
            { 140, 90, 80, 80 } },
        { "viewBox='0 0 100 50' preserveAspectRatio=none", "<rect id=s x=10 y=10 width=20 height=20 />",
            { 120, 90, 40, 80 } },
        { "", "<g transform='translate(5 5)'><line id=s x2=10 y2=10 /></g>", { 105, 55, 10, 10 } },
        // The samples of the outline, not the rotated square of its control points; turned
        // about the user-space origin.
        { "", "<circle id=s cx=50 cy=50 r=10 style='transform: rotate(45deg)' />",
            { 100 - 10, 50 + 50 * 1.41421356f - 10, 20, 20 }, 0.1f },
        // Text: the laid-out run (four 10 px em squares, 0.8 em above the baseline).
        { "", "<text id=s x=10 y=20 font-size=10>abcd</text>", { 110, 62, 40, 10 } },
        // No geometry, or never drawn: the box path, and content of an svg has no box.
        { "", "<g id=s></g>", { 0, 0, 0, 0 } },
        { "", "<defs><rect id=s width=5 height=5 /></defs>", { 0, 0, 0, 0 } },
        { "", "<rect id=s width=5 height=5 display=' None ' />", { 0, 0, 0, 0 } },
        { "", "<g style='display: none'><rect id=s width=5 height=5 /></g>", { 0, 0, 0, 0 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.svg) + " " + c.content);
        Laid laid(std::string("<div style='padding: 50px 0 0 100px'><svg width=200 height=200 ") + c.svg + ">"
            + c.content + "</svg></div>");
        expect_near(laid.rect("s"), c.rect, c.within);
    }
    // The svg itself takes the box path: its border box.
    Laid laid("<div style='padding: 50px 0 0 100px'><svg id=s width=200 height=200 style='border: 2px solid'>"
              "<rect width=1000 height=1000 /></svg></div>");
    expect_near(laid.rect("s"), { 100, 50, 204, 204 });
}

// The box path: split boxes give the union of their pieces, other boxes their border box;
// the visual rectangle adds the transforms of boxes that can carry one.
TEST(ElementRect, boxes_pieces_and_transforms)
{
    Laid laid("<div id=b style='margin: 5px; padding: 3px; border: 2px solid; width: 60px; height: 20px'>"
              "<span id=s>aaaa bbbb</span></div>"
              "<span id=t style='transform: rotate(90deg)'><img id=i style='display: inline-block; width: 40px;"
              " height: 20px; transform: rotate(90deg)'></span>"
              "<div id=n style='display: none'></div>");
    document::Document const& document = *laid.document;
    EXPECT_TRUE(element_client_rects(document, laid.id("b")).empty());
    expect_near(laid.rect("b"), { 5, 5, 70, 30 });
    auto const pieces = element_client_rects(document, laid.id("s"));
    ASSERT_EQ(pieces.size(), 2u);
    expect_near(pieces[0], { 10, 10, 40, 10 });
    expect_near(pieces[1], { 10, 20, 40, 10 });
    expect_near(laid.rect("s"), { 10, 10, 40, 20 });
    expect_near(laid.rect("n"), { 0, 0, 0, 0 });
    // The inline ancestor's rotation is passed over; the image's own turns it about its centre.
    BoxRect const image = laid.rect("i");
    BoxRect const turned = element_visual_rect(document, laid.context(), laid.id("i"));
    expect_near(turned,
        { image.x + image.width / 2 - image.height / 2, image.y + image.height / 2 - image.width / 2, image.height,
            image.width });
    expect_near(element_visual_rect(document, laid.context(), laid.id("t")),
        { laid.rect("t").x, laid.rect("t").y, laid.rect("t").width, laid.rect("t").height });
    // The node id query hands over the rectangle of the element that carries the id.
    Laid ids("<div data-kwid=7 style='width: 50px; height: 5px'><svg width=100 height=100>"
             "<rect id=r data-kwid=9 x=1 y=2 width=3 height=4 /><g data-kwid=11><circle id=c r=1 /></g></svg></div>");
    BoxRect out;
    RectContext const context = ids.context();
    EXPECT_EQ(nearest_node_id(*ids.document, ids.id("r"), &context, &out), 9u);
    expect_near(out, { 1, 2, 3, 4 });
    EXPECT_EQ(nearest_node_id(*ids.document, ids.id("c"), &context, &out), 11u);
    expect_near(out, { 0, 0, 0, 0 });
}

TEST(ElementRect, descendant_extent)
{
    Laid laid("<div id=p style='width: 100px; height: 10px'>"
              "<div style='width: 50px; height: 10px; margin-right: 30px; margin-bottom: 7px'>"
              "<div style='width: 20px; height: 10px; margin-right: 900px'></div></div>"
              "<div style='position: absolute; left: 200px; top: 0; width: 10px; height: 100px; margin-right: 500px'>"
              "</div>"
              "<div style='overflow: hidden; width: 10px; height: 10px'><div style='width: 700px; height: 700px'>"
              "</div></div></div>");
    auto const handle = live_render_item(*laid.document, laid.id("p"));
    ASSERT_TRUE(handle);
    float right = -INFINITY;
    float bottom = -INFINITY;
    descendant_extent(*laid.document, laid.context(), *handle, right, bottom, true);
    // The static child's margin counts, the positioned one's does not; nothing inside the
    // clipping child is looked at; the grandchild counts without its margin.
    EXPECT_EQ(right, 210);
    EXPECT_EQ(bottom, 100);
}

// Trees made without the HTML parser's depth limit: an svg chain of 10^6 groups, and a box
// nest of 10^6 levels as the parser leaves it, are walked without deepening the call stack.
TEST(ElementRect, million_deep_chains_on_a_small_stack)
{
    Laid laid("<svg id=s width=10 height=10></svg>");
    document::Document& document = *laid.document;
    auto& names = *laid.engine.context.names;
    ElementId at = laid.id("s");
    for (int i = 0; i < 1000000; ++i) {
        ElementId const child
            = document.create_html_element(names, "g", { { "transform", i % 2 == 0 ? "translate(1)" : "scale(1)" } });
        document.append_child(at, child);
        at = child;
    }
    ElementId const leaf = document.create_html_element(names, "rect", { { "width", "1" }, { "height", "1" } });
    document.append_child(at, leaf);
    std::string nest = "<div id=top>";
    for (int i = 0; i < 1000000; ++i) {
        nest += "<div style='margin-right: 1px'>";
    }
    std::unique_ptr<Laid> boxes;
    // Building and laying out a million-deep nest stays within the small stack too.
    on_small_stack([&] { boxes = std::make_unique<Laid>(nest); });
    on_small_stack([&] {
        expect_near(element_rect(document, laid.context(), leaf), { 500000, 0, 1, 1 });
        float right = -INFINITY;
        float bottom = -INFINITY;
        descendant_extent(*boxes->document, boxes->context(), *live_render_item(*boxes->document, boxes->id("top")),
            right, bottom, true);
        EXPECT_EQ(right, 400);
    });
}

}
}
