/*
 * Lays out small HTML snippets and compares the resulting boxes and clips with values worked out
 * by hand from the inline styles. Each layout test builds its page through lay_out, finds elements
 * by their id attribute and queries the geometry functions on the const document. The last test
 * needs no layout and checks directly which style values form a paint group.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/element/paint_group.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::hit {

void PrintTo(BoxRect const& r, std::ostream* out)
{
    *out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

using document::testing::Engine;

// Gives the plain tags their display values and hides style elements, so that a snippet can carry
// its own rules without adding a box. Table displays are missing here, so the table test declares
// them itself.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
)";

struct Laid {
    std::unique_ptr<document::Document> document;
    layout::testing::FixedMetricContainer container;
};

// The result lives on the heap, so the document and the container keep their addresses after the
// return, while the layout context ends with this function.
std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    layout::LayoutContext context { laid->container };
    layout::layout_document(*laid->document, context, 400, 300);
    return laid;
}

TEST(LayerGeometry, TransformedBoxesFollowTheirAncestors)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<body style='margin:0'><div style='transform: translate(10px, 20px)'>"
        "<div id=a style='width:100px;height:50px;margin-left:5px'></div></div>"
        "<div id=b style='width:100px;height:50px;transform: rotate(90deg)'></div>"
        "<div id=c style='width:40px;height:40px;padding:5px;border:2px solid'></div>"
        "<span id=d style='display:none'></span></body>");
    auto const& document = *laid->document;
    // x is the translation of 10 plus the margin of 5, y the translation of 20. The transform sits
    // on the parent, so this checks that ancestors are included.
    EXPECT_EQ(element_transform(document, engine.by_id(document, "a")), (BoxRect { 15, 20, 100, 50 }));
    // Before turning, the box is (0, 50, 100, 50), as the translation above does not move later
    // boxes. Turning it about its centre (50, 75) swaps width and height and gives (25, 25, 50,
    // 100); the tolerance absorbs the rounding of the rotation.
    auto const turned = element_transform(document, engine.by_id(document, "b"));
    EXPECT_NEAR(turned.x, 25, 1e-3);
    EXPECT_NEAR(turned.y, 50 - 25, 1e-3);
    EXPECT_NEAR(turned.width, 50, 1e-3);
    EXPECT_NEAR(turned.height, 100, 1e-3);
    // The size is 40 + 2 * 5 + 2 * 2 = 54, and y is 100 because two boxes of height 50 precede it.
    EXPECT_EQ(element_transform(document, engine.by_id(document, "c")), (BoxRect { 0, 100, 54, 54 }))
        << "the border box, untransformed";
    EXPECT_EQ(element_transform(document, engine.by_id(document, "d")), (BoxRect {}));
}

// Rows and row groups are laid out without a size: their border boxes are the span of their
// cells, with the spacing between cells and none around them.
TEST(LayerGeometry, TableRowsAndGroupsSpanTheirCells)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>table { display: table; border-spacing: 4px; border: 2px solid } tbody { display: table-row-group }"
        " tr { display: table-row } td { display: table-cell; width: 20px; height: 10px; padding: 1px }</style>"
        "<body style='margin:0'><table id=t><tbody id=g><tr id=r1><td id=a></td><td id=b></td></tr>"
        "<tr id=r2><td id=c></td></tr><tr id=e></tr></tbody></table></body>");
    auto const& document = *laid->document;
    struct Case {
        char const* id;
        BoxRect box;
    };
    // Border 2 plus spacing 4 puts the first cell at 6, and its size is 20 + 2 by 10 + 2. The
    // second cell starts at 6 + 22 + 4 = 32, so the first row is 48 wide; the second row starts at
    // 6 + 12 + 4 = 22, so the group is 28 high. The table adds spacing and border on both sides:
    // 48 + 12 and 28 + 12.
    Case const cases[] = {
        { "a", { 6, 6, 22, 12 } },
        { "r1", { 6, 6, 48, 12 } },
        { "r2", { 6, 22, 22, 12 } },
        { "g", { 6, 6, 48, 28 } },
        { "t", { 0, 0, 60, 40 } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(element_border_box(document, engine.by_id(document, c.id)), c.box) << c.id;
    }
    // A row without cells keeps its own (empty) box.
    auto const empty = element_border_box(document, engine.by_id(document, "e"));
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
}

TEST(LayerGeometry, ClipsInheritedFromAncestors)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<body style='margin:0'>"
        "<div id=free style='width:10px;height:10px;overflow:hidden'></div>"
        "<div style='width:100px;height:100px;border:10px solid;border-radius:20px;overflow:hidden;box-sizing:"
        "border-box'><div id=one style='height:10px;overflow:hidden'></div></div>"
        // The outer clip's rounded corners (8) reach into the inner clip on its left side.
        "<div style='width:200px;height:200px;overflow:hidden;border-radius:8px'>"
        "<div style='margin:4px 10px;height:100px;overflow:hidden'><div id=cut style='height:5px'></div></div></div>"
        // Square corners: an inner clip that touches the outer padding box is fine.
        "<div style='width:200px;height:200px;overflow:hidden'>"
        "<div style='height:100px;overflow:hidden'><div id=square style='height:5px'></div></div></div>"
        "<div style='width:200px;height:200px;overflow:hidden;border-radius:8px'>"
        "<div style='margin:8px;height:100px;overflow:hidden'><div id=inside style='height:5px'></div></div></div>"
        "<span id=none style='display:none'></span></body>");
    auto const& document = *laid->document;
    auto const free = layer_clip(document, engine.by_id(document, "free"));
    EXPECT_TRUE(free.usable);
    EXPECT_EQ(free.clipped, 0) << "an element's own overflow never clips its layer";

    auto const one = layer_clip(document, engine.by_id(document, "one"));
    EXPECT_TRUE(one.usable);
    EXPECT_EQ(one.clipped, 1);
    // The clip is the padding box: the outer box starts at y 10, below the first div, and its
    // border of 10 moves the corner to (10, 20) and leaves 80 of the 100.
    EXPECT_EQ(one.rect, (BoxRect { 10, 20, 80, 80 }));
    // The outer radius of 20 less the border of 10.
    for (float r : one.radii) {
        EXPECT_EQ(r, 10);
    }
    // The inner clip lies 10 in from the left, which clears the radius of 8, but only 4 below the
    // top, which does not.
    EXPECT_FALSE(layer_clip(document, engine.by_id(document, "cut")).usable);
    // With no radius the required margin is 0, and equal edges pass because the comparisons are
    // strict.
    auto const square = layer_clip(document, engine.by_id(document, "square"));
    EXPECT_TRUE(square.usable);
    EXPECT_EQ(square.clipped, 1);
    // The margin of 8 equals the outer radius, the smallest distance that still passes: the right
    // edge is 8 + 184 = 192, exactly 200 - 8.
    auto const inside = layer_clip(document, engine.by_id(document, "inside"));
    EXPECT_TRUE(inside.usable);
    for (float r : inside.radii) {
        EXPECT_EQ(r, 0) << "the nearest clip's own corners are square";
    }
    EXPECT_FALSE(layer_clip(document, engine.by_id(document, "none")).usable) << "no box";
}

TEST(LayerGeometry, PaintGroups)
{
    using element::ComputedStyle;
    // Each case below copies this default style and changes a single property, so the result
    // depends on that property alone.
    ComputedStyle plain;
    EXPECT_FALSE(element::forms_paint_group(plain));
    auto opaque = plain;
    // Just below 1, to show that even a barely visible change in opacity is enough.
    opaque.opacity = 0.999f;
    EXPECT_TRUE(element::forms_paint_group(opaque));
    auto sticky = plain;
    sticky.position = element::position_sticky;
    EXPECT_TRUE(element::forms_paint_group(sticky));
    auto fixed = plain;
    fixed.position = element::position_fixed;
    EXPECT_FALSE(element::forms_paint_group(fixed));
    auto back = plain;
    back.backface_visibility = 1;
    EXPECT_TRUE(element::forms_paint_group(back));
}

}
}
