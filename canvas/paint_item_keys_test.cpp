/*
 * Pins down the content keys, the ink margins by item kind, the matrix boxes and the four-side
 * text. Keys are compared with each other rather than with fixed numbers, while bounds are
 * compared exactly, using inputs whose results floats can represent.
 */
#include <bit>

#include <gtest/gtest.h>

#include "canvas/paint_item_keys.h"

namespace canvas {
namespace {

using widget_sandbox::wire::WireItem;

int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

// The item stores its rectangle as float bits in integer fields, so the numbers must be converted
// by bit pattern.
WireItem item_with_bounds(uint8_t kind, float x, float y, float w, float h)
{
    WireItem item;
    item.kind = kind;
    item.rect_a = { bits(x), bits(y), bits(w), bits(h) };
    return item;
}

TEST(PaintItemKeys, ContentKeys)
{
    uint64_t empty = content_key_seed;
    EXPECT_EQ(empty, 0x14650fb0739d0383u);
    auto a = item_with_bounds(0, 1, 2, 3, 4);
    a.payload = "abc";
    auto b = a;
    b.payload = "abd";
    // Chains the items through one hash state, as a key over a list of items does; this is what
    // makes the order test below meaningful.
    auto key = [](std::initializer_list<WireItem const*> items) {
        uint64_t h = content_key_seed;
        for (auto const* i : items) {
            wire_item_hash(h, *i);
        }
        return h;
    };
    EXPECT_NE(key({ &a }), key({ &b }));
    EXPECT_NE(key({ &a, &b }), key({ &b, &a }));
    EXPECT_EQ(key({ &a, &b }), key({ &a, &b }));
    // Path data and entries take part.
    auto c = a;
    auto style = std::make_shared<widget_sandbox::wire::WireStyle>();
    style->list1 = { 1 };
    c.style = style;
    EXPECT_NE(key({ &a }), key({ &c }));
}

TEST(PaintItemKeys, InkBounds)
{
    struct Case {
        WireItem item;
        InkRect bounds;
    };
    auto stroked = item_with_bounds(1, 10, 10, 20, 20);
    stroked.value5 = std::bit_cast<uint32_t>(4.0f);
    auto path = item_with_bounds(11, 0, 0, 0, 0);
    auto one_point = std::make_shared<widget_sandbox::wire::WireStyle>();
    // A single word is half a point, so the expected bounds are empty.
    one_point->list1 = { std::bit_cast<uint32_t>(5.0f) };
    path.style = one_point;
    auto wide = item_with_bounds(11, 0, 0, 0, 0);
    auto points = std::make_shared<widget_sandbox::wire::WireStyle>();
    // The last word, 7, has no partner and must be ignored. The points span 10 x 4 and the margin
    // is 4 * 2 * 0.5 + 1 = 5, which gives (-5, -5, 20, 14).
    points->list1 = { std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(10.0f),
        std::bit_cast<uint32_t>(4.0f), 7 };
    points->flag14 = true;
    points->float16 = 2;
    points->float19 = 4;
    wide.style = points;
    // The two items of kind 4 sit on either side of height 1: 0.5 takes the fixed margin 1.25, and
    // 8 takes 8 * 0.25 + 1 = 3. Kinds 9 and 18 have no ink rule.
    Case const cases[] = {
        { item_with_bounds(0, 10, 10, 20, 20), { 9, 9, 22, 22 } },
        { stroked, { 7, 7, 26, 26 } },
        { item_with_bounds(4, 0, 0, 10, 0.5f), { -1.25f, -1.25f, 12.5f, 3 } },
        { item_with_bounds(4, 0, 0, 10, 8), { -3, -3, 16, 14 } },
        { path, { 0, 0, 0, 0 } },
        { wide, { -5, -5, 20, 14 } },
        { item_with_bounds(9, 1, 1, 1, 1), { 0, 0, 0, 0 } },
        { item_with_bounds(18, 1, 1, 1, 1), { 0, 0, 0, 0 } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(wire_item_ink_bounds(c.item), c.bounds) << int(c.item.kind);
    }
    // A quarter turn maps (x, y) to (-y, x), so the box moves to negative x.
    EXPECT_EQ(transform_rect_bounds({ 0, 0, 10, 10 }, { 0, 1, -1, 0, 0, 0 }), (InkRect { -10, 0, 10, 10 }));
    // The identity must hand back a negative width unchanged.
    EXPECT_EQ(transform_rect_bounds({ 0, 0, -10, 10 }, { 1, 0, 0, 1, 0, 0 }), (InkRect { 0, 0, -10, 10 }));
}

TEST(PaintItemKeys, BoxSidesText)
{
    struct Case {
        std::string_view top, right, bottom, left, text;
    };
    // One case for each output length, from two sides down to one and up to four.
    Case const cases[] = {
        { "1px", "2px", "1px", "2px", "1px 2px" },
        { "1px", "1px", "1px", "1px", "1px" },
        { "1px", "2px", "3px", "2px", "1px 2px 3px" },
        { "1px", "2px", "1px", "3px", "1px 2px 1px 3px" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(box_sides_text(c.top, c.right, c.bottom, c.left), c.text);
    }
}

}
}
