/*
 * Checks the damage calculation in three ways: fixed cases with exact expected rectangles, random
 * lists held against a pixel-by-pixel oracle, and paint items turned into keys or stripped of
 * clips. The difference tests build ItemKey lists directly and so bypass item_keys, while the
 * group and clip tests start from PaintItem lists made by small builders. The table compares
 * rectangle vectors element by element, so a change in the order or repetition of results fails it
 * even when the covered area is the same.
 */
#include <random>

#include <gtest/gtest.h>

#include "compositor/damage.h"
#include "compositor/testing/damage_oracle.h"

namespace compositor {
namespace {

using document::PaintOpKind;

// Takes the backdrop flag before the canvas, the reverse of ItemKey's own order, so a case with a
// canvas must spell out the flag first, as in key(1, 0, 0, 4, 4, 0, 7) for canvas 7.
ItemKey key(std::uint64_t k, float x, float y, float w, float h, std::uint8_t below = 0, std::int32_t canvas = 0)
{
    return { k, { x, y, w, h }, canvas, below };
}

PaintItem fill(float x, float y, float w, float h, std::uint32_t color = 0xFF0000FF)
{
    PaintItem item;
    item.kind = PaintOpKind::FillRect;
    item.rect = { x, y, w, h };
    item.color = color;
    return item;
}

PaintItem op(PaintOpKind kind)
{
    PaintItem item;
    item.kind = kind;
    return item;
}

TEST(Damage, KeyedDifferenceTable)
{
    struct Case {
        char const* what;
        std::vector<ItemKey> previous;
        std::vector<ItemKey> next;
        std::unordered_set<std::int32_t> canvases;
        std::vector<LayerRect> damage;
    };
    // In the swap case 1, 2, 4 and 1, 3, 4 are equally long runs; the expected rectangle at x 8
    // pins the choice that keeps 2 and damages 3. In the last case key 6 spans (4, 0)-(8, 2) and
    // shares only an edge with the damage (0, 0)-(4, 4) and with key 5 at (2, 2)-(6, 6), so it
    // adds nothing.
    std::vector<Case> const cases {
        { "unchanged", { key(1, 0, 0, 4, 4), key(2, 4, 0, 4, 4) }, { key(1, 0, 0, 4, 4), key(2, 4, 0, 4, 4) }, {}, {} },
        { "recoloured: old and new", { key(1, 0, 0, 4, 4), key(2, 4, 0, 4, 4), key(3, 8, 0, 4, 4) },
            { key(1, 0, 0, 4, 4), key(9, 4, 0, 4, 4), key(3, 8, 0, 4, 4) }, {}, { { 4, 0, 4, 4 }, { 4, 0, 4, 4 } } },
        { "swapped: the one out of the run",
            { key(1, 0, 0, 4, 4), key(2, 4, 0, 4, 4), key(3, 8, 0, 4, 4), key(4, 12, 0, 4, 4) },
            { key(1, 0, 0, 4, 4), key(3, 8, 0, 4, 4), key(2, 4, 0, 4, 4), key(4, 12, 0, 4, 4) }, {},
            { { 8, 0, 4, 4 } } },
        { "hidden items damage nothing", { key(1, 0, 0, 0, 0) }, { key(2, 0, 0, 0, 0) }, {}, {} },
        { "a changed canvas", { key(1, 0, 0, 4, 4, 0, 7), key(2, 4, 0, 4, 4) },
            { key(1, 0, 0, 4, 4, 0, 7), key(2, 4, 0, 4, 4) }, { 7 }, { { 0, 0, 4, 4 } } },
        { "a backdrop over damage, and one that only touches it",
            { key(1, 0, 0, 4, 4), key(5, 2, 2, 4, 4, 1), key(6, 4, 0, 4, 2, 1) },
            { key(2, 0, 0, 4, 4), key(5, 2, 2, 4, 4, 1), key(6, 4, 0, 4, 2, 1) }, {},
            { { 0, 0, 4, 4 }, { 0, 0, 4, 4 }, { 2, 2, 4, 4 } } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(damage_between(c.previous, c.next, c.canvases), c.damage) << c.what;
    }
}

TEST(Damage, ThirtyThreeRectanglesCollapse)
{
    for (std::size_t const count : { 16u, 17u }) {
        std::vector<ItemKey> previous;
        std::vector<ItemKey> next;
        for (std::size_t i = 0; i < count; ++i) {
            float const x = static_cast<float>(i) * 10;
            previous.push_back(key(i + 1, x, 0, 5, 5));
            // New keys start at 1000 and old ones end at 17, so no item matches and each pair
            // counts as one lost and one new.
            next.push_back(key(i + 1000, x, 0, 5, 5));
        }
        // Each replaced item damages twice: 32 rectangles stay, 34 collapse.
        auto const damage = damage_between(previous, next, {});
        if (count == 16) {
            EXPECT_EQ(damage.size(), 32u);
        } else {
            ASSERT_EQ(damage.size(), 1u);
            // The last of the 17 items starts at x 160 and is 5 wide, so the bounding rectangle
            // ends at 165.
            EXPECT_EQ(damage[0], (LayerRect { 0, 0, 165, 5 }));
        }
    }
}

TEST(Damage, CoversEveryChangedPixelOfRandomLists)
{
    // The fixed seed makes each run draw the same lists, so the round number printed on a failure
    // is enough to reproduce it.
    std::mt19937 random(32);
    for (int round = 0; round < 3000; ++round) {
        // Keys name fixed rectangles, so that an equal key draws the same pixels.
        auto rect_of = [](std::uint64_t k) {
            // With k below 14 the right edge is at most 11 + 5 = 16 and the bottom at most 11 + 4
            // = 15, so the oracle's grid of 20 sees each rectangle whole.
            return LayerRect { static_cast<float>(k * 7 % 12), static_cast<float>(k * 5 % 12),
                static_cast<float>(1 + k % 5), static_cast<float>(1 + k * 3 % 4) };
        };
        auto make = [&](std::size_t length) {
            std::vector<ItemKey> keys;
            for (std::size_t i = 0; i < length; ++i) {
                std::uint64_t const k = random() % 14;
                keys.push_back({ k, rect_of(k), static_cast<std::int32_t>(k % 4 == 0 ? k : 0),
                    static_cast<std::uint8_t>(k % 6 == 5 ? 1 : 0) });
            }
            return keys;
        };
        auto const previous = make(random() % 12);
        auto next = previous;
        // Some edits: insert, remove, swap.
        for (int edits = static_cast<int>(random() % 4); edits-- > 0;) {
            std::uint64_t const k = random() % 14;
            // The empty test avoids a remainder by zero; index 0 is then still a valid place to
            // insert, and the other two edits check the size themselves.
            std::size_t const at = next.empty() ? 0 : random() % next.size();
            switch (random() % 3) {
            case 0:
                next.insert(next.begin() + static_cast<std::ptrdiff_t>(at),
                    { k, rect_of(k), static_cast<std::int32_t>(k % 4 == 0 ? k : 0), 0 });
                break;
            case 1:
                if (!next.empty()) {
                    next.erase(next.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            default:
                if (next.size() > 1) {
                    // The remainder wraps round, so the last item swaps with the first, which
                    // moves items far apart and not just by one place.
                    std::swap(next[at], next[(at + 1) % next.size()]);
                }
            }
        }
        std::unordered_set<std::int32_t> canvases;
        if (random() % 3 == 0) {
            // Canvas 4 belongs to key 4 alone, so this changes pixels only in rounds whose next
            // list holds that key.
            canvases.insert(4);
        }
        auto const damage = damage_between(previous, next, canvases);
        // Inside this namespace the name testing finds compositor::testing, where the oracle
        // lives, and not the namespace of GoogleTest.
        auto const pixel = testing::first_uncovered_pixel(previous, next, canvases, damage, 20);
        ASSERT_EQ(pixel, (std::pair { -1, -1 })) << "round " << round;
    }
}

TEST(Damage, KeysCarryTheirGroups)
{
    auto group = op(PaintOpKind::PushLayer);
    group.transform = { 2, 0, 0, 2, 10, 0 };
    std::vector<PaintItem> items { fill(0, 0, 4, 4), group, fill(0, 0, 4, 4), op(PaintOpKind::PopLayer) };
    auto const keys = item_keys(items);
    ASSERT_EQ(keys.size(), 2u);
    // The same drawing inside a group has another key and the group's mapped area.
    EXPECT_NE(keys[0].key, keys[1].key);
    // The fill's bounds grow by 1 to (-1, -1)-(5, 5); doubling and moving by 10 in x gives (8,
    // -2)-(20, 10).
    EXPECT_EQ(keys[1].rect, (LayerRect { 8, -2, 12, 12 }));
    // Moving the group changes the key inside it only.
    items[1].transform[4] = 20;
    auto const moved = item_keys(items);
    EXPECT_EQ(moved[0].key, keys[0].key);
    EXPECT_NE(moved[1].key, keys[1].key);
    // A hidden group keeps keys but damages nothing; a bounded group damages its bounds.
    items[1].opacity = 0;
    EXPECT_EQ(item_keys(items)[1].rect, (LayerRect {}));
    auto bounded = op(PaintOpKind::PushFilter);
    bounded.rect = { 0, 0, 30, 30 };
    std::vector<PaintItem> filtered { bounded, fill(2, 2, 1, 1), op(PaintOpKind::PopFilter) };
    auto const inside = item_keys(filtered);
    ASSERT_EQ(inside.size(), 1u);
    // The area is the filter's 30 by 30 bounds grown by 1 on each side, not the small fill's own.
    EXPECT_EQ(inside[0].rect, (LayerRect { -1, -1, 32, 32 }));
}

TEST(Damage, ClipsThatClipNothingGo)
{
    auto clip = op(PaintOpKind::PushClip);
    clip.rect = { 0, 0, 20, 20 };
    clip.radii.fill(2);
    // Drawn bounds grow by 1: (2, 2)-(18, 18) fits inside the clip less its radius.
    std::vector<PaintItem> items { clip, fill(3, 3, 14, 14), op(PaintOpKind::PopClip) };
    remove_redundant_clips(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, PaintOpKind::FillRect);
    // One pixel further out keeps it.
    std::vector<PaintItem> outside { clip, fill(2, 3, 14, 14), op(PaintOpKind::PopClip) };
    remove_redundant_clips(outside);
    EXPECT_EQ(outside.size(), 3u);
}

}
}
