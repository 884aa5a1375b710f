/*
 * Checks how far render items paint outside their boxes, by laying out small HTML pages and
 * comparing the bounds with worked-out numbers. The tests of one item gather its own extent or a
 * plain rectangle first, and finishing then applies what acts on gathered bounds, such as filters,
 * markers and transforms. Two tests build bounds or records by hand, without a page, to reach NaN,
 * infinities and signed zeros. The last one lays out a large page and compares the kept bounds,
 * for each item in it, with a slow recursion written out here as the reference.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/layout/paint_extent_inlines.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace brindle::layout {
namespace {

using namespace render_item;
using document::testing::Engine;

// In CSS `display` starts as inline, so the div, p and li elements of the pages become blocks and
// list items through these rules.
constexpr std::string_view master_sheet = R"(
html, body, div, p, ul, li { display: block }
li { display: list-item }
head, style, script, title { display: none }
span { display: inline }
)";

// One laid-out page with the container that measured it. `lay_out` makes it on the heap, so both
// stay at their addresses when the pointer is handed back.
struct Laid {
    std::unique_ptr<Document> document;
    testing::FixedMetricContainer container;

    RenderItem const& item(RenderItemHandle handle) const { return document->render.items.item(handle); }
    // An element may list several render items, some no longer live, so the first live one is
    // taken. When there is none, the failure is recorded but the test runs on with a default
    // handle.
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
    // The first live item of a word.
    RenderItemHandle word(std::string_view text) const
    {
        // Each word is an element of its own, so the whole text must match, not a part of it. With
        // the same word twice on a page, the lowest element id that has a live item wins; tests
        // should look up words that occur once.
        for (element::ElementId id = 0; id < document->elements.size(); ++id) {
            auto const& record = document->elements[id];
            if (record.kind == element::kind_text && record.text == text) {
                for (RenderItemHandle handle : record.render_items) {
                    if (document->render.items.is_live(handle)) {
                        return handle;
                    }
                }
            }
        }
        ADD_FAILURE() << "no item for the word " << text;
        return {};
    }
};

std::unique_ptr<Laid> lay_out(Engine& engine, std::string_view html)
{
    auto laid = std::make_unique<Laid>();
    laid->document = engine.build(html, master_sheet);
    LayoutContext context { laid->container };
    layout_document(*laid->document, context, 400, 600);
    return laid;
}

// How far the bounds reach beyond the item's border box, side by side (left, top, right,
// bottom), with the box at its place in its parent.
std::array<float, 4> outsets(Laid const& laid, RenderItemHandle handle, PaintBounds const& bounds)
{
    // A positive result means the bounds reach outward on that side. With a margin of 20, a border
    // of 2 and a padding of 3, the content starts at x = 25 and the border box at 20; bounds
    // starting at -9 then give a left outset of 29.
    RenderItem const& record = laid.item(handle);
    float const left = record.content_x - record.paddings[edge_left] - record.borders[edge_left];
    float const top = record.content_y - record.paddings[edge_top] - record.borders[edge_top];
    float const right
        = record.content_x + record.content_width + record.paddings[edge_right] + record.borders[edge_right];
    float const bottom
        = record.content_y + record.content_height + record.paddings[edge_bottom] + record.borders[edge_bottom];
    return { left - bounds.min_x, top - bounds.min_y, bounds.max_x - right, bounds.max_y - bottom };
}

TEST(PaintExtent, boxes_reach_out_by_their_shadows_and_outlines)
{
    struct Case {
        char const* style;
        float outset;
    };
    // The bare box already expects 2, and the styles add to that. The first shadow gives max(5, 0)
    // + 2 + 2 * 10 = 27, so 29; in the list of two the larger, 40, counts alone, so 42. An outline
    // adds its width and its offset, but a negative offset does not shrink it: 3 + 0 + 2 = 5.
    // Without an outline style the width adds nothing. Shadow and outline add up instead of the
    // larger winning: 10 + 1 + 2 = 13.
    Case const cases[] = {
        { "", 2 },
        { "box-shadow: 5px 0 10px 2px", 29 },
        { "box-shadow: 5px 0 10px 2px, -1px 40px", 42 },
        { "box-shadow: inset 5px 0 10px 2px", 2 },
        { "outline: 3px solid; outline-offset: -5px", 5 },
        { "outline: 3px solid; outline-offset: 4px", 9 },
        { "outline-width: 3px", 2 },
        { "outline: 1px solid; box-shadow: 0 0 0 10px", 13 },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.style);
        auto laid = lay_out(engine,
            std::string("<body style='margin: 0'><div id=a style='margin: 20px; padding: 3px; border: 2px solid;"
                        " height: 10px; ")
                + c.style + "'></div>");
        RenderItemHandle const a = laid->by_id(engine, "a");
        PaintBounds bounds;
        own_paint_extent(*laid->document, a, 0, 0, bounds);
        EXPECT_FALSE(bounds.empty);
        // One number serves all four sides, even for a shadow shifted only to the right, because
        // the extent takes the larger offset without its sign or direction.
        for (float outset : outsets(*laid, a, bounds)) {
            EXPECT_FLOAT_EQ(outset, c.outset);
        }
    }
}

// The halo is max(height / 2, 4) + 2.
TEST(PaintExtent, text_gets_a_halo_of_its_height_and_its_parents_text_shadows)
{
    struct Case {
        char const* style;
        float halo;
    };
    // At 20px the halo is 20 / 2 + 2 = 12; at 6px half the height is 3, so the floor of 4 applies
    // and gives 6. The text shadow of the last case adds max(3, 4) + 0 + 2 * 1 = 6 to the 7 of
    // plain 10px text. It is set on the paragraph, so the word must pick it up from its parent.
    Case const cases[] = {
        { "font-size: 10px", 7 },
        { "font-size: 20px", 12 },
        { "font-size: 6px", 6 },
        { "font-size: 10px; text-shadow: 3px 4px 1px", 13 },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.style);
        auto laid = lay_out(engine, std::string("<body><p style='") + c.style + "'>word</p>");
        RenderItemHandle const word = laid->word("word");
        RenderItem const& record = laid->item(word);
        PaintBounds bounds;
        // The shift differs in x and y and is not zero, so that dropping or swapping the two
        // arguments would show in the checks below.
        own_paint_extent(*laid->document, word, 100, 50, bounds);
        EXPECT_FLOAT_EQ(bounds.min_x, record.content_x + 100 - c.halo);
        EXPECT_FLOAT_EQ(bounds.min_y, record.content_y + 50 - c.halo);
        EXPECT_FLOAT_EQ(bounds.max_x, record.content_x + 100 + record.content_width + c.halo);
        EXPECT_FLOAT_EQ(bounds.max_y, record.content_y + 50 + record.content_height + c.halo);
    }
}

TEST(PaintExtent, inline_boxes_add_their_line_pieces)
{
    Engine engine;
    auto laid = lay_out(engine, "<body style='margin: 0'><div style='width: 64px'>a <span id=s>bb cc dd</span></div>");
    RenderItemHandle const s = laid->by_id(engine, "s");
    // With a single piece the loop below would not show that pieces on other lines are joined, so
    // the narrow div has to break the span first.
    ASSERT_GE(laid->item(s).fragments().size(), 2u);
    PaintBounds bounds;
    own_paint_extent(*laid->document, s, 0, 0, bounds);
    for (BoxRect const& fragment : laid->item(s).fragments()) {
        // These are one-sided checks, since the union also holds the item's other extents and may
        // reach further than any one piece.
        EXPECT_LE(bounds.min_x, fragment.x - 2);
        EXPECT_LE(bounds.min_y, fragment.y - 2);
        EXPECT_GE(bounds.max_x, fragment.x + fragment.width + 2);
        EXPECT_GE(bounds.max_y, fragment.y + fragment.height + 2);
    }
}

TEST(PaintExtent, finishing_applies_filters_fixed_and_sticky_boxes_markers_and_transforms)
{
    // The last two values of each expected bounds are the `empty` and `unbounded` flags. `own` is
    // the result in the item's own space, where a transform must leave no trace; `transformed` is
    // the same after it.
    struct Case {
        char const* name;
        char const* style;
        PaintBounds own;
        PaintBounds transformed;
    };
    // A scale of 1e38 takes the corner at x = 100 to 1e40, past the largest float of about 3.4e38,
    // so the right edge becomes infinite and the bounds count as unbounded. Among the finite
    // cases, the drop shadow widens by 3 * 2 + max(3, 4) = 10, and the rotation about the centre
    // (50, 50) reaches half the diagonal, 50 * sqrt(2) = 70.71, to each side.
    float const infinity = std::numeric_limits<float>::infinity();
    // The item stands at (0, 0) and is 100 x 100; its gathered bounds are its box.
    Case const cases[] = {
        { "nothing to do", "", { 0, 0, 100, 100, 0, 0 }, { 0, 0, 100, 100, 0, 0 } },
        { "a blur widens by three radii", "filter: blur(2px)", { -6, -6, 106, 106, 0, 0 }, { -6, -6, 106, 106, 0, 0 } },
        { "a drop shadow by three blurs and the larger offset", "filter: drop-shadow(3px -4px 2px)",
            { -10, -10, 110, 110, 0, 0 }, { -10, -10, 110, 110, 0, 0 } },
        { "other filters add nothing", "filter: grayscale(1)", { 0, 0, 100, 100, 0, 0 }, { 0, 0, 100, 100, 0, 0 } },
        { "a fixed box is unbounded", "position: fixed", { 0, 0, 100, 100, 0, 1 }, { 0, 0, 100, 100, 0, 1 } },
        { "a sticky one too", "position: sticky", { 0, 0, 100, 100, 0, 1 }, { 0, 0, 100, 100, 0, 1 } },
        { "a translation moves the second result", "transform: translate(10px, 20px)", { 0, 0, 100, 100, 0, 0 },
            { 10, 20, 110, 120, 0, 0 } },
        { "a rotation by 45 degrees widens it to the diagonal", "transform: rotate(45deg)", { 0, 0, 100, 100, 0, 0 },
            { 50 - 70.710678f, 50 - 70.710678f, 50 + 70.710678f, 50 + 70.710678f, 0, 0 } },
        { "an infinite corner is unbounded", "transform: matrix(1e38, 0, 0, 1, 0, 0); transform-origin: 0 0",
            { 0, 0, 100, 100, 0, 0 }, { 0, 0, infinity, 100, 0, 1 } },
        { "corners mapped to NaN are left out, all four leave it empty", "transform: scale(1e30) scale(1e30)",
            { 0, 0, 100, 100, 0, 0 }, { 0, 0, 0, 0, 1, 0 } },
    };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto laid = lay_out(engine,
            std::string("<body style='margin: 0'><div id=a style='width: 100px; height: 100px; ") + c.style
                + "'></div>");
        RenderItemHandle const a = laid->by_id(engine, "a");
        PaintBounds gathered;
        gathered.grow(0, 0, 100, 100);
        auto const [own, transformed] = finish_paint_bounds(*laid->document, a, gathered);
        for (auto const& [got, wanted] : { std::pair { own, c.own }, std::pair { transformed, c.transformed } }) {
            for (auto const& [a, b] : { std::pair { got.min_x, wanted.min_x }, std::pair { got.min_y, wanted.min_y },
                     std::pair { got.max_x, wanted.max_x }, std::pair { got.max_y, wanted.max_y } }) {
                // Infinities need exact equality: the difference of two equal infinities is NaN,
                // which would fail a check for nearness.
                if (std::isinf(b)) {
                    EXPECT_EQ(a, b);
                } else {
                    EXPECT_NEAR(a, b, 1e-3);
                }
            }
            EXPECT_EQ(got.empty, wanted.empty);
            EXPECT_EQ(got.unbounded, wanted.unbounded);
        }
    }
}

TEST(PaintExtent, list_items_reach_their_markers)
{
    Engine engine;
    auto laid = lay_out(engine,
        "<style>body { margin: 0 } li { font-size: 10px; line-height: 30px }</style><body><ul style='margin: 0'>"
        "<li id=t>x</li><li id=n style='list-style-type: none'>y</li><li id=i style='list-style-image: url(a.png)'>"
        "z</li></ul>");
    PaintBounds gathered;
    gathered.grow(0, 0, 5, 5);
    // A text marker opens only the left side without limit. The other sides stay finite, with the
    // same 64 added above the gathered 0 and below the gathered 5.
    auto const [text, text_transformed] = finish_paint_bounds(*laid->document, laid->by_id(engine, "t"), gathered);
    EXPECT_EQ(text.min_x, -std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(text.min_y, -64);
    EXPECT_FLOAT_EQ(text.max_y, 5 + 64);
    EXPECT_FLOAT_EQ(text.max_x, laid->item(laid->by_id(engine, "t")).content_x + 14);
    auto const [none, none_transformed] = finish_paint_bounds(*laid->document, laid->by_id(engine, "n"), gathered);
    EXPECT_EQ(none, gathered);
    // For an image marker no side is relied on: the result is flagged as unbounded as a whole.
    auto const [image, image_transformed] = finish_paint_bounds(*laid->document, laid->by_id(engine, "i"), gathered);
    EXPECT_TRUE(image.unbounded);
    // Empty bounds stay empty.
    auto const [empty, empty_transformed] = finish_paint_bounds(*laid->document, laid->by_id(engine, "t"), {});
    EXPECT_TRUE(empty.empty);
}

TEST(PaintExtent, growing_ignores_nan_and_takes_the_first_rectangle_whole)
{
    PaintBounds bounds;
    bounds.grow(std::nanf(""), 0, 1, 1);
    EXPECT_TRUE(bounds.empty);
    // The bounds are still empty here, so the rectangle must replace them; joining it to whatever
    // coordinates they hold could keep a corner that nothing painted.
    bounds.grow(5, 6, 7, 8);
    EXPECT_EQ(bounds, (PaintBounds { 5, 6, 7, 8, 0, 0 }));
    // Each side is joined by itself: min(5, -1) = -1, min(6, 7) = 6, max(7, 6) = 7 and max(8, 9) =
    // 9.
    bounds.grow(-1, 7, 6, 9);
    EXPECT_EQ(bounds, (PaintBounds { -1, 6, 7, 9, 0, 0 }));
    // One NaN coordinate drops the whole rectangle: the good values 0 and 100 must not move the
    // top from 6 or the bottom from 9.
    bounds.grow(0, 0, std::nanf(""), 100);
    EXPECT_EQ(bounds, (PaintBounds { -1, 6, 7, 9, 0, 0 }));
}

// A leaf's row takes its bounds through a NaN test of a sum: on NaN and infinite
// coordinates and signed zeros they are, bit for bit, those of the two grows of `box_extent`,
// and they are called finite when they are.
TEST(PaintExtent, leaf_rows_take_the_bounds_of_the_two_grows_bit_for_bit)
{
    float const nan = std::nanf("");
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        char const* name;
        std::uint8_t kind;
        bool parent;
        float x, y, width, height, padding, spread, shadow;
        // Whether a row of leaves may join the bounds: they are finite, and so is the sum
        // that asks it.
        bool joins;
    };
    // The word has a halo of max(4, 4) + 2 + 3 = 9, so its left edge is 10 - 9 = 1, beyond the
    // box's 10 - 1 - 1 - 2 = 6. With signed zeros the halo is 4 + 2 - 6 = 0: its left edge is -0
    // and the box's is +0, so the result shows which operand a tie keeps. Two coordinates of 2e38
    // are finite but add up to more than a float holds, so such bounds may not join a row of
    // leaves.
    Case const cases[] = {
        { "word", element::kind_text, true, 10, 20, 30, 8, 1, 2, 3, true },
        { "space without a parent", element::kind_space, false, 10, 20, 4, 8, 0, 0, 5, true },
        { "box", element::kind_generic, true, 1, 2, 3, 4, 1, 0.5f, 7, true },
        { "box with a NaN", element::kind_generic, true, 1, nan, 3, 4, 1, 0, 0, false },
        { "all NaN", element::kind_text, true, nan, 20, 30, 8, 0, 0, 0, false },
        { "NaN border box", element::kind_text, true, 10, 20, 30, 8, 0, nan, 0, false },
        { "NaN halo", element::kind_text, true, 10, 20, 30, 8, 0, 0, nan, false },
        { "NaN height", element::kind_text, true, 10, 20, 30, nan, 0, 0, 0, false },
        { "infinities that cancel in the sum", element::kind_text, true, inf, -inf, 30, 8, 0, 0, 0, false },
        { "an infinity minus itself", element::kind_text, true, 10, 20, inf, 8, 0, -inf, 0, false },
        { "signed zeros", element::kind_text, true, -0.0f, 0, 0, 0, 0, -0.0f, -6, true },
        { "an infinite width", element::kind_text, true, 10, 20, inf, 8, 0, 0, 0, false },
        { "a box at an infinite place", element::kind_generic, true, -inf, 2, 3, 4, 0, 0, 0, false },
        { "finite bounds whose sum is not", element::kind_text, true, 2e38f, 2e38f, 8, 8, 0, 0, 0, false },
        { "a box past the largest float", element::kind_generic, true, 3e38f, 3e38f, 3e38f, 3e38f, 0, 0, 0, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItem record;
        record.content_x = c.x;
        record.content_y = c.y;
        record.content_width = c.width;
        record.content_height = c.height;
        record.paddings = { c.padding, c.padding, c.padding, c.padding };
        record.borders = record.paddings;
        element::ElementRecord element = element::ElementRecord::make(c.kind);
        if (c.parent) {
            // Only whether a parent is set matters: both functions are given the reach of its text
            // shadows and never look the element up.
            element.parent = 0;
        }
        PaintBounds grown;
        detail::box_extent(record, element, c.spread, c.shadow, c.x, c.y, grown);
        bool finite = false;
        PaintBounds const taken = detail::leaf_box_extent(record, element, c.spread, c.shadow, c.x, c.y, finite);
        // Comparing bits is stricter than `==`, which takes -0 and +0 as equal, and unlike it also
        // matches a NaN with the same NaN.
        auto const bits = [](PaintBounds const& bounds) {
            return std::array<std::uint32_t, 6> { std::bit_cast<std::uint32_t>(bounds.min_x),
                std::bit_cast<std::uint32_t>(bounds.min_y), std::bit_cast<std::uint32_t>(bounds.max_x),
                std::bit_cast<std::uint32_t>(bounds.max_y), bounds.empty, bounds.unbounded };
        };
        EXPECT_EQ(bits(taken), bits(grown));
        EXPECT_EQ(finite, c.joins);
        // The check goes one way only. Finite bounds may be reported as not finite when their sum
        // overflows, which costs just a row of their own, but a NaN or an infinity reported as
        // finite would spoil the union of a whole run.
        if (finite) {
            EXPECT_TRUE(!grown.empty && std::isfinite(grown.min_x) && std::isfinite(grown.min_y)
                && std::isfinite(grown.max_x) && std::isfinite(grown.max_y));
        }
    }
}

// The subtree bounds by their definition: the item's own extent, its children's transformed
// bounds at its content origin unless it clips, then finished.
std::pair<PaintBounds, PaintBounds> plain_subtree_bounds(Document const& document, RenderItemHandle handle)
{
    // Recursion without any cache or table, so that it shares only the gathering and finishing of
    // single items with the code it is compared to.
    RenderItem const& record = document.render.items.item(handle);
    element::ComputedStyle const& style = *document.element(record.element).computed_style;
    bool const clipped = style.overflow != element::overflow_visible || (style.contain & element::contain_paint) != 0;
    PaintBounds own;
    own_paint_extent(document, handle, 0, 0, own);
    for (RenderItemHandle child : record.children) {
        PaintBounds const bounds = plain_subtree_bounds(document, child).second;
        // The unbounded flag is tested before clipping, since a fixed box inside a clipping one
        // still leaves the ancestors unbounded. Its coordinates are not joined.
        if (bounds.unbounded) {
            own.unbounded = 1;
        } else if (!bounds.empty && !clipped) {
            // A child's transformed bounds count from this item's content box, while `own` has the
            // item at its place in its parent. Adding the content origin brings them together: a
            // child edge at 4 in an item whose content starts at 30 lies at 34.
            own.grow(bounds.min_x + record.content_x, bounds.min_y + record.content_y, bounds.max_x + record.content_x,
                bounds.max_y + record.content_y);
        }
    }
    // Finishing comes last, so that this item's filters and transform act on its children's bounds
    // too, not on its own box alone.
    return finish_paint_bounds(document, handle, own);
}

// The kept bounds read each style once and the words' parents' shadows once a run: on a page
// of shared and distinct styles, of words under parents with and without text shadows, of
// clips, rows, inline boxes, transforms, filters, markers and fixed boxes, every item's
// bounds are those of the definition, asked for from the root or alone.
TEST(PaintExtent, kept_subtree_bounds_are_those_of_their_definition)
{
    std::string html = "<style>body { margin: 0 } .s { text-shadow: 3px 4px 5px } .b { box-shadow: 0 0 6px 2px }"
                       " td { padding: 1px }</style><body>";
    // The outline and margin differ in each round, giving 40 distinct div styles, while the spans
    // repeat theirs. Every third div has a text shadow, so the remembered reach of the last parent
    // must change as the walk goes on.
    for (int k = 0; k < 40; ++k) {
        std::string const n = std::to_string(k);
        html += "<div class=" + std::string(k % 3 == 0 ? "s" : "b") + " style='outline: " + n
            + "px solid; margin-left: " + n + "px'>w" + n + " x <span>y z</span> <span class=s>u v</span></div>";
    }
    html += "<div style='overflow: hidden; height: 5px'><p style='box-shadow: 0 0 40px'>clipped</p>"
            "<p style='position: fixed'>fixed</p></div>"
            "<div style='transform: rotate(30deg); filter: blur(3px)'><span class=s>turned words</span></div>"
            "<table><tr><td class=b>a b</td><td>c</td></tr></table>"
            "<ul><li>marker</li><li style='list-style-image: url(a.png)'>image</li></ul>"
            "<div style='width: 30px'><span class=b>an inline over lines</span></div>"
            // Words of one style under other parents in one list, and a wide word inside a run.
            "<div class=s>a b <span style='display: contents'>c d</span> <span class=s style='display: contents'>"
            "e f</span> g</div><div style='width: 40px'>h i averyveryverylongword j k</div>";
    // Childless boxes, which the measure writes rows for on a road of their own.
    html += "<div><div class=b style='height: 4px'></div><div style='outline: 2px solid; width: 7px; height: 3px'>"
            "</div><p style='position: fixed; width: 5px; height: 5px'></p><div style='filter: blur(2px);"
            " height: 3px'></div><div style='transform: scale(2); width: 3px; height: 3px'></div><ul><li></li>"
            "</ul><div class=b style='visibility: hidden; height: 2px'></div><div style='overflow: auto;"
            " height: 3px; box-shadow: 0 0 7px'></div><div class=s style='padding: 3px'></div>"
            "<div style='position: sticky; top: 0; height: 2px; box-shadow: 0 0 1px'></div></div>";
    Engine engine;
    auto laid = lay_out(engine, html);
    Document const& document = *laid->document;
    // Without a stamp the bounds would be made by walking the items, and the comparison would pass
    // without testing the table.
    EXPECT_TRUE(document.render.paint_table.stamp);
    RenderItemHandle const root = *document.render.root_item;
    std::vector<RenderItemHandle> all { root };
    // `all` grows while it is walked, so it is indexed instead of iterated: appending may move its
    // storage. Parents come before their children.
    for (std::size_t k = 0; k < all.size(); ++k) {
        for (RenderItemHandle child : laid->item(all[k]).children) {
            all.push_back(child);
        }
    }
    // Guards against a page that silently lays out to a few items, for which the comparison would
    // prove little.
    ASSERT_GT(all.size(), 400u);
    SubtreePaintBounds from_root;
    (void)from_root.of(document, root);
    for (RenderItemHandle handle : all) {
        auto const wanted = plain_subtree_bounds(document, handle);
        // A fresh object for each item makes that item its first request, so the pass over the
        // table starts at the item's own row and not at the root's, as it did for `from_root`.
        SubtreePaintBounds alone;
        for (auto const* got : { &from_root.of(document, handle), &alone.of(document, handle) }) {
            EXPECT_EQ(got->first, wanted.first) << handle.index;
            EXPECT_EQ(got->second, wanted.second) << handle.index;
        }
    }
}

}
}
