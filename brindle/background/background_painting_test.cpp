/*
 * Checks the painting functions by comparing the text of each call that a RecordingContainer notes
 * down, so a failure shows a wrong order as well as wrong numbers. The fixture builds a small
 * document by hand, and each test changes its style and render item before painting. Style and
 * item are set separately: the style gives the drawn widths, while the item's edges give the size
 * of the box. Nothing is laid out, so a test has to keep the two in step itself.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/background/background_painting.h"
#include "brindle/background/testing/recording_container.h"

namespace brindle::background {
namespace {

using css_length::CssLength;
using testing::RecordingContainer;
using Calls = std::vector<std::string>;

CssLength px(float value)
{
    CssLength result;
    CssLength::set_value(result, value, css_length::unit_px);
    return result;
}

web_color::ColorValue rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    return { web_color::ColorFlag::Color, { r, g, b, a } };
}

// The red value works as a label: it appears in the recorded colour and tells which declared
// shadow a call belongs to. One offset serves both axes.
ComputedBoxShadow shadow(std::uint8_t r, std::uint8_t inset, float offset = 0)
{
    ComputedBoxShadow result;
    result.offset_x = px(offset);
    result.offset_y = px(offset);
    result.color = rgba(r, 0, 0);
    result.inset = inset;
    return result;
}

// Sets the style only. The border box does not grow until item().borders is set as well.
void set_borders(PaintStyle& style, float width)
{
    for (auto& side : style.borders.sides) {
        side.width = px(width);
        side.style = 1;
    }
}

// A root (element 0) with one child (element 1); item 0 is the child's, at (10, 20) with a
// 100 x 50 content box and 2 px borders when the style has them.
class BackgroundPainting : public ::testing::Test {
protected:
    // Handles in these tests give the position in items first, so { 0, 0 } is the item pushed
    // here.
    BackgroundPainting()
    {
        m_document.elements.resize(2);
        m_document.elements[0].children = { 1 };
        m_document.elements[1].parent = 0;
        RenderItem item;
        item.element = 1;
        item.x = 10;
        item.y = 20;
        item.width = 100;
        item.height = 50;
        m_document.items.push_back(item);
    }

    PaintStyle& child() { return *m_document.elements[1].style; }
    // Fetch this anew after pushing to m_document.items, since a vector may move its elements when
    // it grows.
    RenderItem& item() { return m_document.items[0]; }

    // Clears the record first, so that each expectation sees the calls of a single run. Without a
    // clip nothing is skipped for its position.
    Calls paint(std::optional<PaintRect> clip = std::nullopt, ElementId id = 1)
    {
        m_container.calls.clear();
        draw_background(m_document, m_container, id, 0, 0, 0, clip, { 0, 0 });
        return m_container.calls;
    }

    PaintDocument m_document;
    RecordingContainer m_container;
};

TEST_F(BackgroundPainting, an_element_with_nothing_to_paint_makes_no_call)
{
    EXPECT_EQ(paint(), Calls {});
    // A width without a style is not enough for an outline, nor is a style with width 0 below.
    child().outline.width = px(3);
    EXPECT_EQ(paint(), Calls {});
    child().outline.style = 1;
    child().outline.width = px(0);
    EXPECT_EQ(paint(), Calls {});
    // A background with neither colour nor image ends without a call too.
    child().background = ComputedBackground {};
    EXPECT_EQ(paint(), Calls {});
}

TEST_F(BackgroundPainting, paints_shadows_layers_borders_and_outline_in_order)
{
    ComputedBackground background;
    background.color = rgba(255, 0, 0);
    gradient::BackgroundLayer image;
    image.image_kind = gradient::image_url;
    image.url = "a.png";
    gradient::BackgroundLayer linear;
    linear.image_kind = gradient::image_gradient;
    linear.gradient.kind = gradient::linear_gradient_id;
    linear.gradient.stops.resize(2);
    background.layers = { image, linear };
    child().background = background;
    // Declared as 1, 2, 3: the outer ones come out as 3 then 1, and the inset 2 waits until the
    // layers are done.
    child().box_shadows = { shadow(1, 0), shadow(2, 1), shadow(3, 0) };
    set_borders(child(), 2);
    // Matches the style's 2 pixels, which turns the content box (10,20 100x50) into the border box
    // (8,18 104x54).
    item().borders = { 2, 2, 2, 2 };
    child().outline.width = px(3);
    child().outline.style = 2;
    child().outline.offset = px(-2);
    Calls const expected = {
        "shadow #030000ff (8,18 104x54) r[0,0,0,0,0,0,0,0]",
        "shadow #010000ff (8,18 104x54) r[0,0,0,0,0,0,0,0]",
        "fill #ff0000ff (8,18 104x54) clip (8,18 104x54)",
        "linear (10,20 100x50) from 10,20 to 10,70 stops 2",
        "image a.png base  at (10,20 100x50) clip (8,18 104x54) repeat 0",
        "inset #020000ff (10,20 100x50) r[0,0,0,0,0,0,0,0]",
        "borders (8,18 104x54) 2/1 2/1 2/1 2/1 r[0,0,0,0,0,0,0,0]",
        // Width 3 at offset -2: one pixel outside the border box.
        "borders (7,17 106x56) 3/2 3/2 3/2 3/2 r[0,0,0,0,0,0,0,0]",
    };
    EXPECT_EQ(paint(), expected);
    // Images painted elsewhere leave the colour layer; the named element loses its outer
    // shadows.
    m_document.images_painted_elsewhere = { 1 };
    m_document.outer_shadow_element = 1;
    m_document.skip_outer_shadows = 1;
    // Left are the colour, the inset shadow, the borders and the outline; calls 0 and 1 are the
    // outer shadows, 3 and 4 the images.
    Calls const rest = { expected[2], expected[5], expected[6], expected[7] };
    EXPECT_EQ(paint(), rest);
}

TEST_F(BackgroundPainting, rounds_the_outline_with_the_border_radii)
{
    set_borders(child(), 2);
    item().borders = { 2, 2, 2, 2 };
    child().radii.fill(px(10));
    child().outline.width = px(4);
    child().outline.style = 1;
    // Width 4 at offset -20 moves every edge by -16: x goes from 8 to 24 and the width from 104 to
    // 72. The radii become 10 - 16 = -6 and are held at 0.
    child().outline.offset = px(-20);
    Calls const expected = {
        "borders (8,18 104x54) 2/1 2/1 2/1 2/1 r[10,10,10,10,10,10,10,10]",
        "borders (24,34 72x22) 4/1 4/1 4/1 4/1 r[0,0,0,0,0,0,0,0]",
    };
    EXPECT_EQ(paint(), expected);
}

TEST_F(BackgroundPainting, inset_shadows_take_the_inner_box_and_radii)
{
    child().box_shadows = { shadow(9, 1) };
    child().radii.fill(px(3));
    // Left 1, top 2, right 4, bottom 8. Radius 3 gives 3 - 1 = 2 beside the left border and 3 - 2
    // = 1 beside the top, while right and bottom would fall below 0 and become 0. The style has no
    // border width, so no borders call follows.
    item().borders = { 1, 2, 4, 8 };
    Calls const expected = { "inset #090000ff (10,20 100x50) r[2,1,0,1,0,0,2,0]" };
    EXPECT_EQ(paint(), expected);
}

TEST_F(BackgroundPainting, tables_with_collapsed_borders_get_no_border_call)
{
    set_borders(child(), 2);
    item().borders = { 2, 2, 2, 2 };
    item().kind = item_table;
    child().display = element::display_table;
    // A table with border_collapse 0 draws no borders of its own, whatever its widths.
    child().border_collapse = 0;
    EXPECT_EQ(paint(), Calls {});
    child().border_collapse = 1;
    EXPECT_EQ(paint().size(), 1u);
    item().borders_drawn_elsewhere = 1;
    EXPECT_EQ(paint(), Calls {});
    child().display = element::display_block;
    EXPECT_EQ(paint(), Calls {});
    // The value 2 differs from 1 only for elements that are not tables, such as this block.
    item().borders_drawn_elsewhere = 2;
    EXPECT_EQ(paint().size(), 1u);
    // Suppressed sides lose their style, not their width.
    item().suppressed_sides = 1 | 8;
    EXPECT_EQ(paint(), Calls { "borders (8,18 104x54) 2/0 2/1 2/1 2/0 r[0,0,0,0,0,0,0,0]" });
}

TEST_F(BackgroundPainting, snaps_boxes_to_device_pixels)
{
    // At ratio 2 the left edge 10.3 becomes 20.6, rounds to 21 and lands on 10.5. The right edge
    // 30.3 lands on 30.5, so the size stays 20.
    item().x = 10.3f;
    item().y = 10.3f;
    item().width = 20;
    item().height = 20;
    child().box_shadows = { shadow(1, 0) };
    m_document.device_pixel_ratio = 2;
    EXPECT_EQ(paint(), Calls { "shadow #010000ff (10.5,10.5 20x20) r[0,0,0,0,0,0,0,0]" });
    // Halves round away from zero: -0.25 doubles to -0.5 and goes to -1, while the right edge 0.75
    // doubles to 1.5 and goes to 2. That leaves x from -0.5 to 1, a width of 1.5.
    EXPECT_EQ(testing::rect_text(snap_to_device_pixels({ -0.25f, 0.25f, 1, 1 }, 2)), "(-0.5,0.5 1.5x1)");
}

TEST_F(BackgroundPainting, skips_what_lies_outside_the_clip_except_the_root)
{
    child().box_shadows = { shadow(1, 0, 5) };
    // The border box reaches x 110; the shadow 5 px further.
    EXPECT_EQ(paint(PaintRect { 114, 0, 10, 100 }).size(), 1u);
    EXPECT_EQ(paint(PaintRect { 116, 0, 10, 100 }), Calls {});
    // The root paints whatever the clip, its layers' boxes set to the clip.
    m_document.elements[0].style->background = ComputedBackground {};
    m_document.elements[0].style->background->color = rgba(0, 0, 255);
    // The item now belongs to the root, yet its box around (10, 20) is far from the clip at 500.
    item().element = 0;
    EXPECT_EQ(
        paint(PaintRect { 500, 500, 10, 10 }, 0), Calls { "fill #0000ffff (500,500 10x10) clip (500,500 10x10) root" });
}

TEST_F(BackgroundPainting, inline_fragments_own_their_end_sides)
{
    item().kind = item_inline_fragments;
    // These rectangles take only the drawing origin, so the item's own position (10, 20) shows up
    // nowhere in the expected calls.
    item().fragments = { { 0, 0, 30, 10 }, { 0, 10, 40, 10 }, { 0, 20, 20, 10 } };
    for (auto& side : child().borders.sides) {
        side.width = px(1);
        side.style = 1;
    }
    child().borders.sides[side_left].width = px(3);
    child().radii.fill(px(2));
    child().background = ComputedBackground {};
    child().background->color = rgba(0, 255, 0);
    // The first fragment has the left side and corners, the last the right ones, and the middle
    // one only top and bottom with all radii 0.
    Calls const expected = {
        "fill #00ff00ff (0,0 30x10) clip (0,0 30x10)",
        "borders (0,0 30x10) 3/1 1/1 0/0 1/1 r[2,2,0,0,0,0,2,2]",
        "fill #00ff00ff (0,10 40x10) clip (0,10 40x10)",
        "borders (0,10 40x10) 0/0 1/1 0/0 1/1 r[0,0,0,0,0,0,0,0]",
        "fill #00ff00ff (0,20 20x10) clip (0,20 20x10)",
        "borders (0,20 20x10) 0/0 1/1 1/1 1/1 r[0,0,2,2,2,2,0,0]",
    };
    EXPECT_EQ(paint(), expected);
}

TEST_F(BackgroundPainting, table_rows_paint_each_cell_box_one_step_late)
{
    m_document.elements.resize(4);
    for (ElementId cell : { 2u, 3u }) {
        m_document.elements[cell].parent = 1;
        m_document.elements[cell].style->display = element::display_table_cell;
    }
    m_document.elements[1].children = { 2, 3 };
    item().kind = item_table_row;
    // Top and bottom padding of the row; it stretches every cell box by 1 at each end.
    item().paddings = { 0, 1, 0, 1 };
    RenderItem cell;
    cell.element = 2;
    cell.x = 5;
    cell.y = 30;
    cell.width = 40;
    cell.height = 20;
    cell.paddings = { 1, 1, 1, 1 };
    m_document.items.push_back(cell);
    cell.element = 3;
    cell.x = 55;
    m_document.items.push_back(cell);
    item().children = { { 1, 0 }, { 2, 0 } };
    std::vector<std::string> seen;
    for_each_row_cell_box(m_document, { 0, 0 }, [&](PaintRect const& box, bool first, bool last) {
        seen.push_back(testing::rect_text(box) + (first ? " first" : "") + (last ? " last" : ""));
        return true;
    });
    // Cell y 30 loses 1 for its own padding and 1 for the row's, giving 28. The height is 20 + 2 +
    // 2 = 24, and the width 40 + 2 = 42.
    EXPECT_EQ(seen, (std::vector<std::string> { "(4,28 42x24) first", "(54,28 42x24) last" }));
    child().borders.sides[side_left].width = px(1);
    child().borders.sides[side_left].style = 1;
    // Only the left side has a width and only the first cell owns it, so the second cell makes no
    // call.
    EXPECT_EQ(paint(), Calls { "borders (4,28 42x24) 1/1 0/0 0/0 0/0 r[0,0,0,0,0,0,0,0]" });
    // A false answer stops the walk.
    seen.clear();
    for_each_row_cell_box(m_document, { 0, 0 }, [&](PaintRect const& box, bool, bool) {
        seen.push_back(testing::rect_text(box));
        return false;
    });
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(BackgroundPainting, a_dead_render_item_stops_the_process)
{
    // The shadow is needed: with nothing to paint, draw_background would return before looking up
    // the item.
    child().box_shadows = { shadow(1, 0) };
    item().live = 0;
    EXPECT_DEATH(paint(), "a live render item");
}

}
}
