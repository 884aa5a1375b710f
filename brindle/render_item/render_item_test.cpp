#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/render_item/render_item.h"

namespace brindle::render_item {
namespace {

RenderItemHandle make(RenderItemArena& arena, std::uint8_t kind = kind_block, ElementId element = 0)
{
    return arena.new_item(kind, element, {}, {}, {});
}

// A page makes a box for every word: the payloads of the few kinds that need them stay
// out of line or optional (the layout cache too: text boxes never use it), so that a box
// record stays within this size.
TEST(RenderItem, RecordsStaySmall) { EXPECT_LE(sizeof(RenderItem), 232u); }

TEST(RenderItemArena, UnheldItemIsFreedAtOnceAndItsSlotReusedWithTheNextGeneration)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const first = make(arena, kind_block, 7);
    EXPECT_EQ(first.index, 0u);
    EXPECT_EQ(first.generation, 0u);
    EXPECT_EQ(arena.item(first).needs_layout, 1);
    EXPECT_EQ(arena.item(first).no_layout_cache, 1);
    EXPECT_EQ(std::as_const(arena.item(first)).cache_state().constraint_independent, -1);
    EXPECT_EQ(std::as_const(arena.item(first)).cache_state().layout_cache.constraints.min_width.kind, size_none);
    arena.release_item(first, released);
    EXPECT_FALSE(arena.is_live(first));
    EXPECT_EQ(released, std::vector<ElementId> { 7 });
    arena.release_item(first, released);
    EXPECT_EQ(released.size(), 1u);

    RenderItemHandle const second = make(arena);
    EXPECT_EQ(second.index, first.index);
    EXPECT_EQ(second.generation, 1u);
    EXPECT_DEATH(arena.item(first), "a live render item");
}

// The slots looked up once answer as the arena does: the same item for a live handle, the
// same failure for a freed slot's old handle and for an index past the end.
TEST(RenderItemArena, SlotsAnswerAsTheArena)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const kept = make(arena, kind_block, 1);
    RenderItemHandle const freed = make(arena, kind_text, 2);
    arena.release_item(freed, released);
    RenderItemHandle const reused = make(arena, kind_inline, 3);
    RenderItemArena::Slots const slots = arena.slots();
    for (RenderItemHandle live : { kept, reused }) {
        EXPECT_EQ(&slots.item(live), &arena.item(live));
    }
    RenderItemHandle const past_end { static_cast<std::uint32_t>(arena.items.size()), 0 };
    for (RenderItemHandle stale : { freed, past_end }) {
        EXPECT_FALSE(arena.is_live(stale));
        EXPECT_DEATH(slots.item(stale), "a live render item");
        EXPECT_DEATH(arena.item(stale), "a live render item");
    }
}

// The bytes of an item, all of which are its members' (it has no padding).
std::array<std::byte, sizeof(RenderItem)> item_bytes(RenderItem const& item)
{
    std::array<std::byte, sizeof(RenderItem)> bytes {};
    std::memcpy(bytes.data(), reinterpret_cast<std::byte const*>(&item), bytes.size());
    return bytes;
}

// Checks that `made`, an item of `new_text_items` with the given shape, is `expected`, the
// item `new_item` made of the same element and given the same reference, parent and
// `no_layout_cache`, member by member; and when `fresh_shape` is given (a new slot's item,
// of that shape), byte for byte the item the seed's constructor makes, as the run's copies
// of one item's bytes are to be. (A reused slot's lists keep the arena they had.)
void expect_text_item(RenderItem const& made, RenderItem const& expected, TextItemShape const* fresh_shape)
{
    EXPECT_EQ(made.kind, expected.kind);
    EXPECT_EQ(made.element, expected.element);
    EXPECT_EQ(made.margins, expected.margins);
    EXPECT_EQ(made.paddings, expected.paddings);
    EXPECT_EQ(made.borders, expected.borders);
    EXPECT_EQ(made.live, 1);
    EXPECT_EQ(made.ref_count, 1u);
    EXPECT_EQ(made.parent, expected.parent);
    EXPECT_EQ(made.needs_layout, expected.needs_layout);
    EXPECT_EQ(made.no_layout_cache, expected.no_layout_cache);
    EXPECT_EQ(made.generation, expected.generation);
    EXPECT_EQ(made.relayout_root, expected.relayout_root);
    EXPECT_EQ(made.marked_clean, expected.marked_clean);
    EXPECT_EQ(made.queued_for_relayout, expected.queued_for_relayout);
    EXPECT_EQ(made.scroll_below, expected.scroll_below);
    EXPECT_EQ(made.positioned_below, expected.positioned_below);
    EXPECT_EQ(made.skip, expected.skip);
    EXPECT_EQ(made.collapsed_borders(), expected.collapsed_borders());
    EXPECT_EQ(made.extent_generation(), expected.extent_generation());
    EXPECT_EQ(made.extent_layout(), expected.extent_layout());
    auto geometry_bits = [](RenderItem const& item) {
        return std::bit_cast<std::array<std::uint32_t, 5>>(std::array {
            item.content_x, item.content_y, item.content_width, item.content_height, item.valign_shift() });
    };
    EXPECT_EQ(geometry_bits(made), geometry_bits(expected));
    EXPECT_TRUE(made.text_run.has_value() && !made.text_run->owns_parts());
    EXPECT_EQ(made.text_run->visible_bytes(), TextRun::all_bytes);
    EXPECT_EQ(made.text_run->has_own_text(), 0);
    EXPECT_TRUE(made.children.empty() && made.fragments().empty() && !made.cache && !made.inline_content && !made.rare);

    if (fresh_shape) {
        RenderItem const seeded(TextItemSeed { made.element, fresh_shape });
        EXPECT_EQ(item_bytes(made), item_bytes(seeded));
    }
}

// Text items made in a run are the items `new_item` makes one by one: freed slots first,
// last-freed first, then new ones, across the arena's growth and into room it has, with
// edges that are another item's (which the growth moves). The handles are appended to a
// vector, or written to the room given and nowhere past it. Into a large room, which is
// cleared, edges of zero bytes are left as the fresh slots hold them, and only those: a
// negative zero is written.
TEST(RenderItemArena, TextItemsOfARunAreTheItemsMadeOneByOne)
{
    Edges const edge_sets[] = { { 5, 6, 7, 8 }, { 0, 0, 0, 0 }, { 0, 0, -0.0f, 0 } };
    struct Case {
        std::size_t made_before;
        std::size_t freed;
        std::size_t words;
        // Slots of room past the array's end before the run.
        std::size_t room;
        std::uint8_t no_layout_cache { 1 };
        // Whether `word_slots` covers the array's room before the run, as after an earlier
        // run: a word in room is then made by the caller's road.
        bool slots_covered { false };
    };
    Case const cases[] = { { 4, 2, 5, 0 }, { 4, 3, 3, 0 }, { 4, 0, 6, 0 }, { 0, 0, 1, 0 }, { 3, 2, 0, 0 },
        { 6, 1, 40, 0 }, { 4, 0, 6, 6 }, { 4, 0, 6, 9 }, { 0, 0, 3, 5 }, { 4, 1, 7, 2 },
        // A stretch of one new item (made by a push), alone or after freed slots, growing
        // the array or into its room.
        { 4, 0, 1, 0 }, { 5, 0, 1, 3 }, { 4, 1, 2, 0 }, { 4, 2, 3, 1 }, { 4, 1, 1, 0 },
        // Items that keep their layout cache, made by each road.
        { 4, 0, 1, 0, 0 }, { 4, 0, 6, 0, 0 }, { 4, 2, 5, 0, 0 }, { 0, 0, 3, 5, 0 },
        // With `word_slots` covering the room: one word in room (the caller's road), in a full
        // array, after a freed slot, and runs.
        { 5, 0, 1, 3, 1, true }, { 5, 0, 1, 1, 0, true }, { 0, 0, 1, 2, 1, true }, { 4, 0, 1, 0, 1, true },
        { 4, 1, 1, 2, 1, true }, { 4, 0, 6, 6, 0, true }, { 4, 2, 5, 0, 1, true } };
    // Each case appended, then written into room, with each set of edges, in room of its
    // own size and in a large room.
    for (std::size_t n = 0; n < 4 * std::size(cases) * std::size(edge_sets); ++n) {
        Case const& c = cases[n / 4 / std::size(edge_sets)];
        bool const into_room = n % 2 == 1;
        bool const large_room = n / 2 % 2 == 1;
        Edges const& edge_set = edge_sets[n / 4 % std::size(edge_sets)];
        SCOPED_TRACE(testing::Message() << c.made_before << " " << c.freed << " " << c.words << " " << c.room << " "
                                        << int { c.no_layout_cache } << " " << c.slots_covered << " " << into_room
                                        << " " << large_room << " " << n / 4 % std::size(edge_sets));
        std::vector<ElementId> words;
        for (std::size_t i = 0; i < c.words; ++i) {
            words.push_back(static_cast<ElementId>(100 + i));
        }
        auto prepare = [&](RenderItemArena& arena) {
            std::vector<ElementId> released;
            std::vector<RenderItemHandle> before;
            for (std::size_t i = 0; i < c.made_before; ++i) {
                before.push_back(arena.new_item(kind_block, 1, { 1, 2, 3, 4 }, edge_set, { 9, 10, 11, 12 }));
            }
            // The last item, the parent, is kept.
            for (std::size_t i = 0; i < c.freed; ++i) {
                arena.release_item(before[i], released);
            }
            arena.items.shrink_to_fit();
            arena.items.reserve(
                std::max(arena.items.size() + c.room, large_room ? cleared_room_bytes / sizeof(RenderItem) : 0));
            if (c.slots_covered) {
                arena.word_slots.assign(arena.items.capacity(), 0);
            }
            return before.empty() ? RenderItemHandle {} : before.back();
        };
        RenderItemArena run;
        RenderItemHandle const run_parent = prepare(run);
        std::vector<RenderItemHandle> made { { 77, 7 } };
        Edges const& edges = c.made_before > 0 ? run.item(run_parent).paddings : edge_set;
        std::size_t const capacity_before = run.items.capacity();
        if (into_room) {
            std::vector<RenderItemHandle> room(c.words + 1, { 88, 8 });
            run.new_text_items(words, edges, edges, edges, run_parent, room.data(), c.no_layout_cache);
            EXPECT_EQ(room.back(), (RenderItemHandle { 88, 8 }));
            made.insert(made.end(), room.begin(), room.end() - 1);
        } else {
            run.new_text_items(words, edges, edges, edges, run_parent, made, c.no_layout_cache);
        }
        // The array grows as `resize` grows it.
        std::size_t const fresh = c.words - std::min(c.words, c.freed);
        if (fresh > 0 && run.items.size() > capacity_before) {
            std::size_t const old_size = run.items.size() - fresh;
            EXPECT_EQ(run.items.capacity(), old_size + std::max(old_size, fresh));
        } else {
            EXPECT_EQ(run.items.capacity(), capacity_before);
        }

        RenderItemArena single;
        RenderItemHandle const single_parent = prepare(single);
        std::vector<RenderItemHandle> expected { { 77, 7 } };
        for (ElementId word : words) {
            RenderItemHandle const handle = single.new_item(kind_text, word, edge_set, edge_set, edge_set);
            single.item(handle).ref_count = 1;
            single.item(handle).parent = single_parent;
            single.item(handle).no_layout_cache = c.no_layout_cache;
            expected.push_back(handle);
        }
        ASSERT_EQ(made, expected);
        ASSERT_EQ(run.items.size(), single.items.size());
        EXPECT_EQ(run.free_items, single.free_items);
        TextItemShape const shape { edge_set, edge_set, edge_set, run_parent, c.no_layout_cache };
        for (std::size_t k = 1; k < made.size(); ++k) {
            bool const fresh = made[k].index >= c.made_before;
            expect_text_item(run.item(made[k]), single.item(expected[k]), fresh ? &shape : nullptr);
        }
    }
}

// Runs one after another, of lengths that cross the arena's growth steps (its room doubles
// with each), make the items `new_item` makes one by one, and leave the items made before
// them as they were; every third run has edges of 0, which the slots of the grown room hold.
TEST(RenderItemArena, TextItemsOfRunsAcrossTheArenasGrowthAreTheItemsMadeOneByOne)
{
    std::size_t const lengths[] = { 1, 2, 1, 4, 8, 3, 16, 1, 17, 33, 2, 64, 1, 130 };
    RenderItemArena run;
    RenderItemArena single;
    RenderItemHandle const run_root = make(run, kind_block_container, 1);
    RenderItemHandle const single_root = make(single, kind_block_container, 1);
    std::vector<RenderItemHandle> made;
    std::vector<TextItemShape> shapes;
    std::vector<std::size_t> capacities;
    ElementId next = 10;
    for (std::size_t r = 0; r < std::size(lengths); ++r) {
        float const set = r % 3 == 0 ? 0.0f : 1.0f;
        float const edge = set * static_cast<float>(r);
        TextItemShape const shape { { edge, set, 2 * set, 3 * set }, { 4 * set, edge, 5 * set, 6 * set },
            { 7 * set, 8 * set, edge, 9 * set }, run_root, static_cast<std::uint8_t>(r % 2) };
        std::vector<ElementId> words;
        for (std::size_t i = 0; i < lengths[r]; ++i) {
            words.push_back(next++);
        }
        run.new_text_items(words, shape.margins, shape.paddings, shape.borders, run_root, made, shape.no_layout_cache);
        for (ElementId word : words) {
            RenderItemHandle const handle
                = single.new_item(kind_text, word, shape.margins, shape.paddings, shape.borders);
            single.item(handle).ref_count = 1;
            single.item(handle).parent = single_root;
            single.item(handle).no_layout_cache = shape.no_layout_cache;
            shapes.push_back(shape);
        }
        if (capacities.empty() || capacities.back() != run.items.capacity()) {
            capacities.push_back(run.items.capacity());
        }
    }
    // The runs grew the array several times.
    EXPECT_GE(capacities.size(), 6u);
    ASSERT_EQ(made.size(), shapes.size());
    ASSERT_EQ(run.items.size(), single.items.size());
    for (std::size_t k = 0; k < made.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(made[k], (RenderItemHandle { static_cast<std::uint32_t>(k + 1), 0 }));
        expect_text_item(run.item(made[k]), single.item(made[k]), &shapes[k]);
    }
    EXPECT_TRUE(run.owners_noted_for_testing());
}

TEST(RenderItemArena, KindPayloads)
{
    RenderItemArena arena;
    EXPECT_TRUE(arena.item(make(arena, kind_inline_context)).inline_content.has_value());
    EXPECT_TRUE(arena.item(make(arena, kind_text)).text_run.has_value());
    EXPECT_EQ(arena.item(make(arena, kind_text)).text_run->visible_bytes(), TextRun::all_bytes);
    EXPECT_FALSE(arena.item(make(arena, kind_block)).inline_content.has_value());
}

// Items made one by one of every kind, into new slots (with room, and growing the array as a
// push into a full one grows it) and into freed slots (last freed first): each holds the
// payload of its kind and no other, its list takes blocks of the arena, its slot is noted
// as one that may own something, and a freed slot's item keeps the slot's generation.
TEST(RenderItemArena, NewItemsOfEachKindOnEachRoad)
{
    std::uint8_t const kinds[] = { kind_block, kind_block_container, kind_inline_context, kind_inline, kind_text,
        kind_replaced, kind_table, kind_table_group, kind_table_row, kind_flex, kind_grid };
    enum class Road { fresh_in_room, fresh_growing, freed };
    for (Road const road : { Road::fresh_in_room, Road::fresh_growing, Road::freed }) {
        for (std::uint8_t const kind : kinds) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(road) << " kind " << int { kind });
            RenderItemArena arena;
            std::vector<ElementId> released;
            std::vector<RenderItemHandle> before;
            for (std::size_t i = 0; i < 5; ++i) {
                before.push_back(arena.new_item(kind_text, 1, { 1, 2, 3, 4 }, {}, {}));
            }
            // The made items as words, the room past them at 0 as the arena keeps it.
            arena.word_slots.assign(arena.items.capacity() + 8, 0);
            std::fill_n(arena.word_slots.begin(), arena.items.size(), std::uint8_t { 1 });
            std::uint32_t freed_slot = 0;
            std::uint32_t freed_generation = 0;
            if (road == Road::freed) {
                arena.release_item(before[1], released);
                arena.release_item(before[3], released);
                freed_slot = before[3].index;
                freed_generation = arena.items[freed_slot].generation;
            }
            if (road == Road::fresh_growing) {
                arena.items.shrink_to_fit();
            } else {
                arena.items.reserve(arena.items.size() + 4);
            }
            std::size_t const size_before = arena.items.size();
            std::size_t const capacity_before = arena.items.capacity();
            Edges const& margins = arena.item(before[4]).margins;
            Edges const expected_margins = margins;
            RenderItemHandle const made = arena.new_item(kind, 9, margins, { 5, 6, 7, 8 }, { 1, 1, 1, 1 });
            if (road == Road::freed) {
                EXPECT_EQ(made, (RenderItemHandle { freed_slot, freed_generation }));
                EXPECT_EQ(arena.items.size(), size_before);
            } else {
                EXPECT_EQ(made, (RenderItemHandle { static_cast<std::uint32_t>(size_before), 0 }));
                EXPECT_EQ(arena.items.capacity(),
                    road == Road::fresh_growing ? size_before + std::max<std::size_t>(size_before, 1)
                                                : capacity_before);
            }
            ASSERT_TRUE(arena.is_live(made));
            RenderItem& item = arena.item(made);
            EXPECT_EQ(item.kind, kind);
            EXPECT_EQ(item.element, 9u);
            EXPECT_EQ(item.margins, expected_margins);
            EXPECT_EQ(item.paddings, (Edges { 5, 6, 7, 8 }));
            EXPECT_EQ(item.ref_count, 0u);
            EXPECT_EQ(item.inline_content.has_value(), kind == kind_inline_context);
            EXPECT_EQ(item.text_run.has_value(), kind == kind_text);
            EXPECT_EQ(item.flex_lines() != nullptr, kind == kind_flex);
            EXPECT_EQ(arena.word_slots[made.index], 0);
            EXPECT_EQ(item.children.arena(), &arena.lists);
            EXPECT_TRUE(item.children.empty());
            item.children.push_back(before[0]);
            EXPECT_TRUE(item.children.uses_arena());
            item.children.clear();
        }
    }
}

TEST(TextRun, PartsReadEmptyUntilMade)
{
    TextRun run;
    EXPECT_TRUE(run.pieces().empty());
    EXPECT_FALSE(run.has_pieces());
    EXPECT_EQ(run.text(), "");
    run.edit_parts().text = "word";
    EXPECT_EQ(run.text(), "word");
    EXPECT_FALSE(run.has_pieces());
    run.edit_pieces().push_back({ 3, 1 });
    EXPECT_TRUE(run.has_pieces());
    EXPECT_EQ(run.pieces(), (std::vector<RenderItemHandle> { { 3, 1 } }));
    TextRun const copy = run;
    EXPECT_EQ(copy.text(), "word");
    EXPECT_EQ(copy.pieces().size(), 1u);
}

// A text run's slot is one pointer, null while empty, and a run without parts of its own
// shares the plain parts: through every step of a sequence the slot and a second one read
// as `std::optional<TextRun>`s do after the same steps, a copy owns parts of its own, and a
// run made again in a slot that held parts starts without them (the sanitizer build checks
// they are freed, once).
TEST(TextRunSlot, ReadsAsAnOptionalRunThroughEmplaceResetCopiesAndMoves)
{
    enum Step { emplace_run, reset_run, give_parts, change_run, move_out, move_in, copy_out, copy_in, change_kept };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    };
    Case const cases[] = {
        { "empty", {} },
        { "made", { emplace_run } },
        { "made again over parts", { emplace_run, give_parts, change_run, emplace_run } },
        { "emptied with parts", { emplace_run, give_parts, reset_run } },
        { "emptied then made", { emplace_run, give_parts, reset_run, emplace_run, change_run } },
        { "moved away", { emplace_run, give_parts, move_out } },
        { "moved back", { emplace_run, give_parts, change_run, move_out, move_in } },
        { "empty moved back", { move_out, move_in } },
        { "copied away and changed", { emplace_run, give_parts, copy_out, change_kept, change_run } },
        { "copied back over parts", { emplace_run, give_parts, copy_out, change_kept, copy_in } },
        { "plain copied", { emplace_run, copy_out, change_kept, copy_in, reset_run } },
        { "empty copied over parts", { emplace_run, copy_out, change_kept, reset_run, copy_out } },
        { "changed after a move", { emplace_run, give_parts, move_out, change_run, give_parts } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TextRunSlot slot;
        std::optional<TextRun> expected;
        TextRunSlot slot_kept;
        std::optional<TextRun> expected_kept;
        for (Step step : c.steps) {
            switch (step) {
            case emplace_run:
                slot.emplace();
                expected.emplace();
                break;
            case reset_run:
                slot.reset();
                expected.reset();
                break;
            case give_parts:
                slot->edit_parts().text = "pie";
                slot->edit_pieces().push_back({ 4, 2 });
                expected->edit_parts().text = "pie";
                expected->edit_pieces().push_back({ 4, 2 });
                break;
            case change_run:
                slot->set_visible_bytes(2);
                slot->set_has_own_text();
                expected->set_visible_bytes(2);
                expected->set_has_own_text();
                break;
            case move_out:
                slot_kept = std::move(slot);
                expected_kept = std::move(expected);
                break;
            case move_in:
                slot = std::move(slot_kept);
                expected = std::move(expected_kept);
                break;
            case copy_out:
                slot_kept = slot;
                expected_kept = expected;
                break;
            case copy_in:
                slot = slot_kept;
                expected = expected_kept;
                break;
            case change_kept:
                if (expected_kept) {
                    slot_kept->edit_parts().text = "kept";
                    slot_kept->set_visible_bytes(1);
                    expected_kept->edit_parts().text = "kept";
                    expected_kept->set_visible_bytes(1);
                }
                break;
            }
            for (auto [held, wanted] : { std::pair { &slot, &expected }, std::pair { &slot_kept, &expected_kept } }) {
                ASSERT_EQ(held->has_value(), wanted->has_value());
                ASSERT_EQ(static_cast<bool>(*held), wanted->has_value());
                ASSERT_EQ(held->owns_parts(), *wanted && (*wanted)->owns_parts());
                if (*wanted) {
                    EXPECT_EQ((*held)->visible_bytes(), (**wanted).visible_bytes());
                    EXPECT_EQ((*held)->has_own_text(), (**wanted).has_own_text());
                    EXPECT_EQ((*held)->text(), (**wanted).text());
                    EXPECT_EQ((*held)->pieces(), (**wanted).pieces());
                }
            }
            if (slot.owns_parts() && slot_kept.owns_parts()) {
                EXPECT_NE(&slot->text(), &slot_kept->text());
            }
        }
    }
}

// An item's parent link is a handle whose index marks none: through every step of a
// sequence it reads, converts and compares as `std::optional<RenderItemHandle>` does, for
// handles of every index the arena hands out, the largest among them.
TEST(ParentLink, ReadsAsAnOptionalHandle)
{
    enum Step { set_first, set_last, set_none, set_optional, set_empty_optional, emplace_first, reset_link };
    RenderItemHandle const first { 0, 0 };
    RenderItemHandle const last { ParentLink::none_index - 1, 7 };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    };
    Case const cases[] = {
        { "none", {} },
        { "first", { set_first } },
        { "largest index", { set_last } },
        { "emptied", { set_last, set_none } },
        { "reset", { set_first, reset_link } },
        { "from optionals", { set_optional, set_empty_optional, set_optional } },
        { "emplaced over another", { set_last, emplace_first } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ParentLink link;
        std::optional<RenderItemHandle> expected;
        for (Step step : c.steps) {
            switch (step) {
            case set_first:
                link = first;
                expected = first;
                break;
            case set_last:
                link = last;
                expected = last;
                break;
            case set_none:
                link = std::nullopt;
                expected = std::nullopt;
                break;
            case set_optional:
                link = std::optional<RenderItemHandle>(last);
                expected = last;
                break;
            case set_empty_optional:
                link = std::optional<RenderItemHandle>();
                expected.reset();
                break;
            case emplace_first:
                link.emplace(first);
                expected.emplace(first);
                break;
            case reset_link:
                link.reset();
                expected.reset();
                break;
            }
            ASSERT_EQ(link.has_value(), expected.has_value());
            ASSERT_EQ(static_cast<bool>(link), expected.has_value());
            EXPECT_EQ(static_cast<std::optional<RenderItemHandle>>(link), expected);
            EXPECT_TRUE(link == expected);
            EXPECT_EQ(link == first, expected == first);
            EXPECT_EQ(link == last, expected == last);
            EXPECT_TRUE(link == ParentLink(expected));
            if (expected) {
                EXPECT_EQ(*link, *expected);
                EXPECT_EQ(link->index, expected->index);
                EXPECT_EQ(link.value(), *expected);
            }
        }
    }
}

// The arena skips destroying an item only while no member holds memory: each member that
// can hold some, set alone, is seen.
TEST(RenderItem, EachMemberHoldingMemoryIsSeen)
{
    struct Case {
        char const* name;
        void (*set)(RenderItem&);
    };
    Case const cases[] = {
        { "children", [](RenderItem& item) { item.children.reserve(1); } },
        { "fragments", [](RenderItem& item) { item.edit_owners().fragments.push_back({}); } },
        { "table", [](RenderItem& item) { item.edit_owners().table.emplace(); } },
        { "text parts", [](RenderItem& item) { item.text_run.emplace().edit_parts(); } },
        { "inline content", [](RenderItem& item) { item.inline_content.emplace(); } },
        { "flex lines", [](RenderItem& item) { item.edit_owners().flex_lines.emplace(); } },
        { "scroll", [](RenderItem& item) { item.edit_owners().scroll.emplace(); } },
        { "positioned", [](RenderItem& item) { item.edit_positioned_children(); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItem item;
        item.text_run.emplace();
        EXPECT_TRUE(item.holds_nothing_out_of_line());
        c.set(item);
        EXPECT_FALSE(item.holds_nothing_out_of_line());
        RenderItem const moved = std::move(item);
        EXPECT_FALSE(moved.holds_nothing_out_of_line());
        EXPECT_TRUE(item.holds_nothing_out_of_line());
    }
}

// Layout caches are the arena's: an item holding one holds nothing out of line, moves keep
// it through the slot array's growth, a slot made again (by either maker) starts without
// one, and a state given back is given again first, fresh.
TEST(RenderItemArena, LayoutCachesComeFromThePoolFreshAndGoBackWithTheirSlot)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    // Enough items and caches for several blocks of the pool and several moves of the slots.
    constexpr std::uint32_t count = 3000;
    std::vector<RenderItemHandle> handles;
    std::vector<LayoutCacheState const*> states;
    for (std::uint32_t k = 0; k < count; ++k) {
        handles.push_back(make(arena, kind_block, k));
        LayoutCacheState& state = arena.cache_state(arena.item(handles.back()));
        EXPECT_EQ(state.constraint_independent, -1);
        state.layout_epoch = k + 1;
        states.push_back(&state);
        state.extent_generation = 3;
        EXPECT_TRUE(arena.item(handles.back()).holds_nothing_out_of_line());
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        RenderItem const& record = arena.item(handles[k]);
        ASSERT_TRUE(record.cache);
        EXPECT_EQ(&*record.cache, states[k]);
        EXPECT_EQ(record.cache->layout_epoch, k + 1);
        EXPECT_EQ(&arena.cache_state(arena.item(handles[k])), states[k]);
    }
    std::sort(states.begin(), states.end());
    EXPECT_EQ(std::adjacent_find(states.begin(), states.end()), states.end());

    struct Case {
        char const* name;
        RenderItemHandle (*make_again)(RenderItemArena&);
    };
    Case const cases[] = {
        { "new_item", [](RenderItemArena& a) { return make(a, kind_block, 1); } },
        { "new_text_items",
            [](RenderItemArena& a) {
                std::vector<RenderItemHandle> made;
                a.new_text_items(std::vector<ElementId> { 1 }, {}, {}, {}, { 0, 0 }, made);
                return made.front();
            } },
    };
    std::uint32_t next = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItemHandle const freed = handles[next++];
        LayoutCacheState* const held = &*arena.item(freed).cache;
        held->constraint_independent = 1;
        held->float_free = 1;
        held->children_right = 5;
        held->extent_generation = 4;
        held->extent_layout = 4;
        arena.release_item(freed, released);
        RenderItemHandle const again = c.make_again(arena);
        EXPECT_EQ(again.index, freed.index);
        EXPECT_FALSE(arena.item(again).cache);
        RenderItemHandle const other = handles[next++];
        arena.release_item(other, released);
        RenderItemHandle const fresh = make(arena, kind_block, 2);
        EXPECT_EQ(fresh.index, other.index);
        EXPECT_FALSE(arena.item(fresh).cache);
        // The state given back last is given first; the one of `other` went back after.
        LayoutCacheState& given = arena.cache_state(arena.item(fresh));
        EXPECT_NE(&given, held);
        LayoutCacheState& next_given = arena.cache_state(arena.item(again));
        EXPECT_EQ(&next_given, held);
        for (LayoutCacheState const* state : { &given, &next_given }) {
            EXPECT_EQ(state->constraint_independent, -1);
            EXPECT_EQ(state->float_free, 0);
            EXPECT_EQ(state->layout_epoch, 0u);
            EXPECT_EQ(state->children_right, 0);
            EXPECT_EQ(state->extent_generation, 0);
            EXPECT_EQ(state->extent_layout, 0);
            EXPECT_EQ(state->layout_cache.valid, 0);
        }
        EXPECT_EQ(arena.item(fresh).extent_generation(), 0);
        EXPECT_EQ(arena.item(fresh).extent_layout(), 0);
    }
}

// Makes holders of pieces and positioned entries in an arena, frees some, keeps others,
// and drops the arena (`reset` first when `reset_first`).
void drop_holders_and_arena(bool reset_first)
{
    auto arena = std::make_unique<RenderItemArena>();
    std::vector<ElementId> released;
    RenderItemHandle const block = make(*arena, kind_block_container, 1);
    RenderItemHandle const run = make(*arena, kind_text, 2);
    RenderItemHandle const piece = make(*arena, kind_text, 3);
    RenderItemHandle const positioned = make(*arena, kind_block, 4);
    arena->append_child(block, run);
    arena->add_reference(piece);
    arena->item(run).text_run->edit_pieces().push_back(piece);
    arena->item(piece).text_run->edit_parts().text = "pie";
    arena->item(piece).text_run->set_has_own_text();
    arena->add_reference(positioned);
    arena->item(block).edit_positioned_children().push_back(positioned);
    arena->release_item(block, released);
    EXPECT_FALSE(arena->is_live(run));
    EXPECT_FALSE(arena->is_live(piece));
    EXPECT_FALSE(arena->is_live(positioned));
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<ElementId> { 1, 2, 3, 4 }));

    // Kept items with parts, words beside them, and the array grown past its room, so that
    // moved-from slots are dropped too.
    RenderItemHandle const kept = make(*arena, kind_text, 5);
    arena->item(kept).text_run->edit_parts().text = std::string(64, 'x');
    arena->item(kept).edit_positioned_children().push_back(kept);
    for (int i = 0; i < 1000; ++i) {
        make(*arena, i % 3 == 0 ? kind_inline_context : kind_text, 6);
    }
    EXPECT_EQ(arena->item(kept).text_run->text(), std::string(64, 'x'));
    if (reset_first) {
        arena->reset();
        EXPECT_TRUE(arena->items.empty());
        EXPECT_FALSE(arena->is_live(kept));
        // Left as a new arena, it makes and drops items again.
        RenderItemHandle const again = make(*arena, kind_text, 7);
        arena->item(again).text_run->edit_parts().text = std::string(64, 'y');
        EXPECT_EQ(arena->items.size(), 1u);
        EXPECT_EQ(arena->item(again).text_run->text(), std::string(64, 'y'));
    }
    arena.reset();
}

// Pieces and positioned entries hold one reference each, out of line; freeing their holder
// releases them, and an arena dropped with items that hold such parts frees them, whether
// by its destructor or by a `reset` ahead of it (the sanitizer build checks that nothing
// leaks and nothing is freed twice).
TEST(RenderItemArena, FreedHoldersReleaseTheirPiecesAndPositionedEntries)
{
    for (bool const reset_first : { false, true }) {
        SCOPED_TRACE(reset_first ? "reset first" : "destructor alone");
        drop_holders_and_arena(reset_first);
    }
}

// The table, flex and positioned owners share one block out of the item: freeing their
// holder releases every entry they hold, in the order that decides which slots are reused
// first, and the holder's slot made again owns none of them.
TEST(RenderItemArena, FreedHolderReleasesWhatItsOwnersBlockHolds)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const holder = make(arena, kind_flex, 1);
    RenderItemHandle const positioned = make(arena, kind_block, 2);
    RenderItemHandle const flexed = make(arena, kind_block, 3);
    RenderItemHandle const cell = make(arena, kind_block, 4);
    RenderItemHandle const row = make(arena, kind_table_row, 5);
    RenderItemHandle const caption = make(arena, kind_block, 6);
    for (RenderItemHandle held : { positioned, flexed, cell, row, caption }) {
        arena.add_reference(held);
    }
    RenderItem& record = arena.item(holder);
    ASSERT_TRUE(record.flex_lines());
    EXPECT_TRUE(record.flex_lines()->empty());
    EXPECT_FALSE(record.table_state() || record.scroll_state() || record.positioned_list());
    record.edit_positioned_children().push_back(positioned);
    record.edit_owners().flex_lines->emplace_back().items.push_back({ flexed });
    auto grid = std::make_unique<TableGrid>();
    grid->cells.push_back({ TableCell { cell, 1, 1, 0, 0, {}, 1 }, TableCell {} });
    grid->rows.push_back({});
    grid->rows.back().item = row;
    grid->captions.push_back(caption);
    record.edit_owners().table.emplace().grid = std::move(grid);
    record.edit_owners().scroll.emplace().offset_y = 5;
    EXPECT_EQ(record.positioned_children(), std::vector<RenderItemHandle> { positioned });
    EXPECT_EQ(record.scroll_state()->offset_y, 5);
    EXPECT_FALSE(record.holds_nothing_out_of_line());

    arena.release_item(holder, released);
    for (RenderItemHandle held : { holder, positioned, flexed, cell, row, caption }) {
        EXPECT_FALSE(arena.is_live(held));
    }
    EXPECT_EQ(released, (std::vector<ElementId> { 1, 6, 5, 4, 3, 2 }));
    // Last freed, first reused: the holder's slot comes sixth.
    RenderItemHandle again {};
    for (RenderItemHandle freed : { positioned, flexed, cell, row, caption, holder }) {
        again = make(arena, kind_block, 7);
        EXPECT_EQ(again.index, freed.index);
    }
    EXPECT_FALSE(arena.item(again).rare);
    EXPECT_TRUE(arena.item(again).positioned_children().empty());
}

// New slots are default-initialised: over storage that held other bytes, every field reads
// as in a value-initialised item, but for what the arena sets.
TEST(RenderItemArena, NewSlotsReadAsValueInitialisedItems)
{
    RenderItemArena arena;
    arena.items.reserve(4);
    std::memset(static_cast<void*>(arena.items.data()), 0xab, arena.items.capacity() * sizeof(RenderItem));
    std::vector<RenderItemHandle> made;
    arena.new_text_items(std::vector<ElementId> { 5 }, { 1, 2, 3, 4 }, {}, {}, { 9, 0 }, made);
    made.push_back(arena.new_item(kind_block, 6, {}, { 5, 6, 7, 8 }, {}));
    made.push_back(arena.new_item(kind_inline_context, 7, {}, {}, {}));
    RenderItem const initial {};
    auto const expect_fresh = [&](RenderItemHandle handle, std::uint32_t generation) {
        SCOPED_TRACE(handle.index);
        RenderItem const& item = arena.item(handle);
        EXPECT_TRUE(item.children.empty() && item.fragments().empty() && !item.cache && !item.rare);
        EXPECT_TRUE(!item.flex_lines() && !item.scroll_state() && !item.positioned_list());
        EXPECT_EQ(item.text_run.has_value(), item.kind == kind_text);
        if (item.text_run) {
            EXPECT_TRUE(!item.text_run->owns_parts() && item.text_run->has_own_text() == 0);
            EXPECT_EQ(item.text_run->visible_bytes(), TextRun::all_bytes);
        }
        EXPECT_EQ(item.inline_content.has_value(), item.kind == kind_inline_context);
        EXPECT_EQ(item.needs_layout, initial.needs_layout);
        EXPECT_EQ(item.queued_for_relayout, initial.queued_for_relayout);
        EXPECT_EQ(item.no_layout_cache, initial.no_layout_cache);
        EXPECT_EQ(item.relayout_root, initial.relayout_root);
        EXPECT_EQ(item.marked_clean, initial.marked_clean);
        EXPECT_EQ(item.content_x, 0);
        EXPECT_EQ(item.content_y, 0);
        EXPECT_EQ(item.content_width, 0);
        EXPECT_EQ(item.content_height, 0);
        EXPECT_EQ(item.parent, item.kind == kind_text ? std::optional<RenderItemHandle>({ 9, 0 }) : std::nullopt);
        EXPECT_EQ(item.valign_shift(), 0);
        EXPECT_EQ(item.ref_count, item.kind == kind_text ? 1u : 0u);
        EXPECT_EQ(item.generation, generation);
        EXPECT_EQ(item.skip, 0);
        EXPECT_EQ(item.live, 1);
        EXPECT_EQ(item.collapsed_borders(), 0);
        EXPECT_EQ(item.positioned_below, 0);
        EXPECT_EQ(item.scroll_below, 0);
        EXPECT_EQ(item.extent_generation(), 0);
        EXPECT_EQ(item.extent_layout(), 0);
    };
    for (RenderItemHandle handle : made) {
        expect_fresh(handle, 0);
    }
    EXPECT_EQ(arena.item(made[0]).margins, (Edges { 1, 2, 3, 4 }));
    EXPECT_EQ(arena.item(made[1]).paddings, (Edges { 5, 6, 7, 8 }));
    EXPECT_EQ(arena.item(made[2]).borders, (Edges {}));

    // A reused slot reads the same, whatever its last item had changed.
    std::vector<ElementId> released;
    for (RenderItemHandle handle : { made[1], made[2] }) {
        RenderItem& item = arena.item(handle);
        item.skip = 1;
        item.needs_layout = 0;
        item.no_layout_cache = 0;
        item.marked_clean = 2;
        item.positioned_below = 1;
        item.content_x = 3;
        item.content_height = 4;
        item.parent = RenderItemHandle { 9, 0 };
        arena.release_item(handle, released);
    }
    RenderItemHandle const block = arena.new_item(kind_block, 8, { 4, 3, 2, 1 }, {}, { 1, 1, 1, 1 });
    RenderItemHandle const context = arena.new_item(kind_inline_context, 9, {}, {}, {});
    EXPECT_EQ(block.index, made[2].index);
    EXPECT_EQ(context.index, made[1].index);
    expect_fresh(block, 1);
    expect_fresh(context, 1);
    EXPECT_EQ(arena.item(block).element, 8u);
    EXPECT_EQ(arena.item(block).margins, (Edges { 4, 3, 2, 1 }));
    EXPECT_EQ(arena.item(block).paddings, (Edges {}));
    EXPECT_EQ(arena.item(block).borders, (Edges { 1, 1, 1, 1 }));
}

TEST(RenderItemArena, TwiceHeldItemSurvivesTheFirstRelease)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const parent = make(arena);
    RenderItemHandle const child = make(arena);
    arena.append_child(parent, child);
    arena.add_reference(child);
    arena.add_reference(parent);
    arena.release_item(parent, released);
    EXPECT_TRUE(arena.is_live(child));
    EXPECT_FALSE(arena.is_live(parent));
    arena.release_item(child, released);
    EXPECT_FALSE(arena.is_live(child));
}

TEST(RenderItemArena, ReferenceCountSaturates)
{
    RenderItemArena arena;
    RenderItemHandle const handle = make(arena);
    arena.item(handle).ref_count = UINT32_MAX;
    arena.add_reference(handle);
    EXPECT_EQ(arena.item(handle).ref_count, UINT32_MAX);
}

TEST(RenderItemArena, ReleaseFreesTheLastChildSubtreeFirstWithoutRecursion)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const root = make(arena, kind_block, 0);
    RenderItemHandle const a = make(arena, kind_block, 1);
    RenderItemHandle const b = make(arena, kind_block, 2);
    RenderItemHandle const b_child = make(arena, kind_block, 3);
    arena.append_child(root, a);
    arena.append_child(root, b);
    arena.append_child(b, b_child);
    arena.release_item(root, released);
    EXPECT_EQ(released, (std::vector<ElementId> { 0, 2, 3, 1 }));

    // A chain of a million nested items.
    RenderItemHandle const top = make(arena);
    RenderItemHandle last = top;
    for (int i = 0; i < 1000000; ++i) {
        RenderItemHandle const next = make(arena);
        arena.append_child(last, next);
        last = next;
    }
    released.clear();
    arena.release_item(top, released);
    EXPECT_EQ(released.size(), 1000001u);
    EXPECT_FALSE(arena.is_live(last));
}

TEST(RenderItemArena, ChildListOperations)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const parent = make(arena);
    RenderItemHandle const a = make(arena, kind_block, 1);
    RenderItemHandle const b = make(arena, kind_block, 2);
    RenderItemHandle const c = make(arena, kind_block, 3);
    arena.append_child(parent, a);
    arena.append_child(parent, b);
    EXPECT_EQ(arena.parent_item(b), parent);
    arena.replace_child(parent, 1, c, released);
    EXPECT_FALSE(arena.is_live(b));
    EXPECT_EQ(arena.item(parent).children, (std::vector<RenderItemHandle> { a, c }));
    auto taken = arena.drain_children(parent, 0, 1);
    EXPECT_EQ(taken, std::vector<RenderItemHandle> { a });
    EXPECT_EQ(arena.item(parent).children, std::vector<RenderItemHandle> { c });
    EXPECT_DEATH(arena.drain_children(parent, 0, 2), "");
    arena.set_children(parent, { a }, released);
    EXPECT_FALSE(arena.is_live(c));
    EXPECT_EQ(arena.item(a).ref_count, 2u);

    std::vector<ElementId> none;
    RenderItemHandle const orphan = make(arena);
    arena.item(orphan).parent = b;
    EXPECT_FALSE(arena.parent_item(orphan).has_value());
    EXPECT_TRUE(arena.has_no_live_parent(orphan));
}

// The items `new_item` makes keep their lists and inline content in the arena's blocks,
// which freed items give back and the next items take again: an arena whose items are made
// and freed over and over does not grow, and what it drops at its end (items still holding
// blocks, among them an item's list moved in from the heap) is neither leaked nor freed
// twice (the sanitizer build checks both).
TEST(RenderItemArena, ItemsTakeTheirListsAndInlineContentFromTheArenaAndGiveThemBack)
{
    RenderItemArena arena;
    std::vector<ElementId> released;
    RenderItemHandle const root = make(arena, kind_inline_context);
    EXPECT_TRUE(arena.item(root).inline_content.in_arena());
    EXPECT_EQ(arena.item(root).children.arena(), &arena.lists);
    EXPECT_EQ(arena.edit_fragments(arena.item(root)).arena(), &arena.lists);
    std::vector<RenderItemHandle> words;
    ElementId const word_elements[] = { 7, 8 };
    arena.new_text_items(word_elements, {}, {}, {}, root, words);
    // Words, most of a page's items, keep lists of no arena that hold nothing.
    EXPECT_EQ(arena.item(words[0]).children.arena(), nullptr);
    EXPECT_TRUE(arena.item(words[0]).holds_nothing_out_of_line());
    std::size_t reserved = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        RenderItemHandle const box = make(arena, kind_inline_context, 1);
        RenderItemHandle const inline_box = make(arena, kind_inline, 2);
        arena.append_child(root, box);
        arena.append_child(box, inline_box);
        for (std::uint32_t k = 0; k < 40; ++k) {
            arena.edit_fragments(arena.item(inline_box)).push_back({ float(k), 0, 1, 1 });
            arena.append_child(box, make(arena, kind_block, 3));
        }
        arena.item(box).inline_content->lines.resize(3);
        EXPECT_TRUE(arena.item(box).inline_content.in_arena());
        EXPECT_EQ(arena.item(box).children.size(), 41u);
        EXPECT_EQ(arena.inline_contents.live(), 2u);
        arena.set_children(root, {}, released);
        EXPECT_FALSE(arena.is_live(box));
        EXPECT_EQ(arena.inline_contents.live(), 1u);
        if (round == 1) {
            reserved = arena.lists.reserved_bytes();
        }
    }
    EXPECT_EQ(arena.lists.reserved_bytes(), reserved);
    // Left to the arena's end: a list of the arena, one moved in from the heap (copied into
    // the arena), inline content, and a list of no arena grown on the heap.
    RenderItemHandle const last = make(arena, kind_inline_context, 4);
    arena.append_child(root, last);
    arena.item(last).children = ChildList(std::vector<RenderItemHandle> { words[0], words[1] });
    EXPECT_EQ(arena.item(last).children.arena(), &arena.lists);
    arena.note_owner(words[1]);
    arena.item(words[1]).children.push_back(words[0]);
    EXPECT_TRUE(arena.item(words[1]).children.holds_heap_block());
    EXPECT_TRUE(arena.owners_noted_for_testing());
}

// The release destroys only the slots that may own memory out of line: words hold nothing
// until they are noted, slots reused between words and boxes keep what they may own, and
// slots made otherwise count as owners. Each step keeps the slow road's answer (every
// slot read); the sanitizer build checks that the release frees everything.
TEST(RenderItemArena, ReleaseReadsOnlyTheSlotsThatMayOwnMemory)
{
    struct Case {
        char const* name;
        void (*give)(RenderItemArena& arena, RenderItemHandle word);
    };
    Case const cases[] = {
        { "pieces",
            [](RenderItemArena& arena, RenderItemHandle word) {
                RenderItemHandle const piece = make(arena, kind_text);
                arena.add_reference(piece);
                arena.item(word).text_run->edit_parts().text = std::string(40, 'p');
                arena.item(word).text_run->edit_pieces().push_back(piece);
            } },
        { "fragments",
            [](RenderItemArena& arena, RenderItemHandle word) {
                arena.edit_fragments(arena.item(word)).push_back({ 1, 2, 3, 4 });
            } },
        { "children on the heap",
            [](RenderItemArena& arena, RenderItemHandle word) { arena.item(word).children.push_back(word); } },
        { "owners block",
            [](RenderItemArena& arena, RenderItemHandle word) { arena.item(word).edit_owners().scroll.emplace(); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItemArena arena;
        std::vector<ElementId> released;
        RenderItemHandle const root = make(arena, kind_inline_context);
        arena.add_reference(root);
        for (int round = 0; round < 50; ++round) {
            std::vector<RenderItemHandle> words;
            // Stretches of 1 to 20 words, each kind of store of their bytes.
            std::vector<ElementId> const elements(7 + round % 14 - round % 3 * 3, 1);
            std::size_t const end_before = arena.items.size();
            arena.new_text_items(elements, {}, {}, {}, root, words);
            EXPECT_TRUE(arena.owners_noted_for_testing());
            // A fresh word's byte is 1, and the bytes of the room past the last are not.
            for (RenderItemHandle made : words) {
                if (made.index >= end_before) {
                    EXPECT_EQ(arena.word_slots.at(made.index), 1);
                }
            }
            for (std::size_t k = arena.items.size(); k < arena.word_slots.size(); ++k) {
                ASSERT_EQ(arena.word_slots[k], 0) << k;
            }
            // Given before it is noted, a word in a slot no owner had is what the release
            // would miss.
            RenderItemHandle const word = words[round % words.size()];
            bool const slot_noted = word.index >= arena.word_slots.size() || arena.word_slots[word.index] == 0;
            c.give(arena, word);
            EXPECT_EQ(arena.owners_noted_for_testing(), slot_noted);
            arena.note_owner(word);
            RenderItemHandle const box = make(arena, round % 2 == 0 ? kind_inline_context : kind_inline);
            arena.edit_fragments(arena.item(box)).push_back({ 0, 0, 1, 1 });
            EXPECT_TRUE(arena.owners_noted_for_testing());
            // Every other round frees all but the root, so that words and boxes take each
            // other's slots; the others keep theirs to the arena's end.
            if (round % 2 == 0) {
                for (RenderItemHandle word : words) {
                    arena.release_item(word, released);
                }
                arena.free_if_unreferenced(box, released);
            }
        }
        // A slot made beside the arena's own making counts as an owner.
        arena.items.emplace_back().rare.emplace();
        EXPECT_TRUE(arena.owners_noted_for_testing());
        EXPECT_GT(arena.items.size(), 200u);
    }
}

// The release visits the slots whose byte is not 1 and every slot past the bytes, in
// order, whatever the groups of eight bytes it reads them in hold: owners at either end of
// a group, alone or packed, a short tail, bytes fewer or more than the slots.
TEST(RenderItemArena, ReleaseVisitsExactlyTheSlotsNotMarkedAsWords)
{
    struct Case {
        char const* name;
        std::size_t slots;
        // The bytes, '1' for a word and '0' for a slot that may own.
        std::string_view marks;
    };
    Case const cases[] = {
        { "no slots", 0, "" },
        { "no bytes", 5, "" },
        { "all words", 24, "111111111111111111111111" },
        { "all owners", 19, "0000000000000000000" },
        { "group ends", 24, "011111101111111011111110" },
        { "one per group", 32, "11101111111111101111111111111110" },
        { "packed in a group", 16, "1111111100110011" },
        { "short tail", 13, "1111111111010" },
        { "fewer bytes than slots", 20, "111111110111" },
        { "more bytes than slots", 9, "1111111011111111111111111" },
        { "a long run", 70, "1111111111111111111111111111111111111111111111111111111111111111111110" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItemArena arena;
        for (std::size_t k = 0; k < c.slots; ++k) {
            arena.items.emplace_back();
        }
        for (char mark : c.marks) {
            arena.word_slots.push_back(mark == '1' ? 1 : 0);
        }
        std::vector<std::uint32_t> expected;
        for (std::size_t k = 0; k < c.slots; ++k) {
            if (k >= c.marks.size() || c.marks[k] != '1') {
                expected.push_back(static_cast<std::uint32_t>(k));
            }
        }
        EXPECT_EQ(arena.owner_slots_for_testing(), expected);
    }
    // Arenas of fewer and more owners than the release fetches ahead, between runs of
    // words: each owner holds inline content of the arena, which must all be given back
    // before the arena's blocks go (checked), and a block of rare owners on the heap (the
    // sanitizer build checks that none leaks).
    for (std::size_t owners : { 0, 1, 7, 8, 9, 15, 16, 17, 33 }) {
        SCOPED_TRACE(owners);
        RenderItemArena arena;
        for (std::size_t k = 0; k < owners; ++k) {
            std::vector<RenderItemHandle> words;
            arena.new_text_items(std::vector<ElementId>(k % 11, 1), {}, {}, {}, {}, words);
            RenderItemHandle const box = make(arena, kind_inline_context);
            arena.item(box).edit_owners().scroll.emplace();
        }
        EXPECT_EQ(arena.owner_slots_for_testing().size(), owners);
    }
}

// The array's room is aligned to a cache line, and a large room is zero past the array's
// end: as allocated when the array grows into one, and after items are made and freed
// (which keeps their slots). The making of a stretch's words leaves those bytes as they are.
TEST(RenderItemArena, LargeRoomPastTheEndIsZeroAndEveryRoomLineAligned)
{
    constexpr std::size_t large = cleared_room_bytes / sizeof(RenderItem);
    RenderItemArena arena;
    std::vector<RenderItemHandle> words;
    std::vector<ElementId> released;
    auto const expect_room = [&](char const* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena.items.data()) % 64, 0u);
        if (arena.items.capacity() < large) {
            return;
        }
        // The slots just past the end, and a byte of every page after them.
        auto const* const bytes = reinterpret_cast<std::byte const*>(arena.items.data());
        std::size_t const from = arena.items.size() * sizeof(RenderItem);
        std::size_t const end = arena.items.capacity() * sizeof(RenderItem);
        std::size_t nonzero = 0;
        for (std::size_t b = from; b < end; b += b < from + 64 * sizeof(RenderItem) ? 1 : 4093) {
            nonzero += bytes[b] != std::byte { 0 } ? 1 : 0;
        }
        EXPECT_EQ(nonzero, 0u);
    };
    arena.items.reserve(3);
    expect_room("small");
    RenderItemHandle const root = arena.new_item(kind_block, 1, { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 });
    for (ElementId element = 2; element < 6; ++element) {
        arena.append_child(root, arena.new_item(kind_inline, element, { 1, 1, 1, 1 }, {}, {}));
    }
    expect_room("grown by items");
    arena.items.reserve(large);
    expect_room("large");
    arena.new_text_items(std::vector<ElementId>(9, 7), { 1, 2, 3, 4 }, {}, {}, root, words);
    expect_room("words with edges");
    arena.release_item(arena.item(root).children[1], released);
    arena.new_text_items(std::vector<ElementId>(50, 8), {}, {}, {}, root, words);
    expect_room("words without edges after a freed slot");
    arena.items.shrink_to_fit();
    expect_room("refitted");
    EXPECT_TRUE(arena.owners_noted_for_testing());
}

TEST(RectIntersects, Table)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        BoxRect rect;
        std::optional<BoxRect> clip;
        bool strict;
        bool expected;
    };
    Case const cases[] = {
        { { 0, 0, 10, 10 }, std::nullopt, true, true },
        { { 0, 0, 10, 10 }, BoxRect { 10, 0, 10, 10 }, false, true },
        { { 0, 0, 10, 10 }, BoxRect { 10, 0, 10, 10 }, true, false },
        { { 0, 0, 10, 10 }, BoxRect { 10.00005f, 0, 10, 10 }, false, true },
        { { 0, 0, 10, 10 }, BoxRect { 5, 5, 10, 10 }, true, true },
        { { 0, 0, 10, 10 }, BoxRect { 11, 0, 10, 10 }, false, false },
        { { nan, 0, 10, 10 }, BoxRect { 0, 0, 10, 10 }, false, false },
    };
    for (Case const& c : cases) {
        EXPECT_EQ(rect_intersects(c.rect, c.clip, c.strict), c.expected) << c.rect.x << " " << c.strict;
    }
}

}
}
