#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/child_list.h"

namespace brindle::element {
namespace {

using Model = std::vector<ElementId>;

void expect_same(ChildList const& list, Model const& model)
{
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.empty(), model.empty());
    EXPECT_GE(list.capacity(), list.size());
    EXPECT_TRUE(list == model);
    EXPECT_EQ(list.to_vector(), model);
    std::span<ElementId const> const seen = list;
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), model.begin(), model.end()));
    if (!model.empty()) {
        EXPECT_EQ(list.front(), model.front());
        EXPECT_EQ(list.back(), model.back());
        EXPECT_EQ(*list.rbegin(), model.back());
    }
}

// Where the list under test takes its blocks.
enum class Blocks { Heap, Arena };

// A list run through every operation beside a vector, from sizes 0 to a few thousand (so that
// blocks of every class and heap blocks too large for a chunk are taken and given back), with
// ids taken from its own storage (which growing and shifting move) as well as from outside:
// both must hold the same ids after every step. A list of an arena stays one of that arena
// through every step, whatever its ids came from (copies, moves from the heap or from another
// arena), and the arena reuses what it is given back: it stops growing.
void run_every_operation(Blocks blocks)
{
    std::uint32_t seed = 29;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7fff) % bound;
    };
    ChildListArena arena;
    ChildListArena other_arena;
    ChildList list;
    if (blocks == Blocks::Arena) {
        list.use_arena(arena);
    }
    Model model;
    ElementId made = 0;
    std::size_t reserved_at_half = 0;
    constexpr int steps = 8000;
    for (int step = 0; step < steps; ++step) {
        if (step == steps / 2) {
            reserved_at_half = arena.reserved_bytes();
        }
        std::uint32_t const operation = next(18);
        SCOPED_TRACE("step " + std::to_string(step) + " operation " + std::to_string(operation));
        ElementId const fresh = ++made;
        std::size_t const size = model.size();
        std::size_t const at = next(static_cast<std::uint32_t>(size + 1));
        std::size_t const span = next(static_cast<std::uint32_t>(size - at + 1));
        // Every few hundred steps a run of growth past the largest class, then back.
        std::uint32_t const chosen = step % 500 == 250 ? 17 : size > 90 && operation < 5 ? 8 : operation;
        switch (chosen) {
        case 0:
        case 1:
            list.push_back(fresh);
            model.push_back(fresh);
            break;
        case 2:
            if (size > 0) {
                // An own id, while the push may grow the block.
                list.push_back(list[at % size]);
                model.push_back(model[at % size]);
            }
            break;
        case 3:
            list.insert(list.begin() + at, fresh);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), fresh);
            break;
        case 4: {
            // Own ids, inserted inside or beside themselves.
            std::size_t const from = next(static_cast<std::uint32_t>(size + 1));
            std::size_t const count = next(static_cast<std::uint32_t>(size - from + 1));
            Model const copied(model.begin() + static_cast<std::ptrdiff_t>(from),
                model.begin() + static_cast<std::ptrdiff_t>(from + count));
            list.insert(list.begin() + at, list.begin() + from, list.begin() + from + count);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), copied.begin(), copied.end());
            break;
        }
        case 5:
            if (at < size) {
                list.erase(list.begin() + at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 6:
            list.erase(list.begin() + at, list.begin() + at + span);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                model.begin() + static_cast<std::ptrdiff_t>(at + span));
            break;
        case 7:
        case 8:
            if (next(4) == 0) {
                list.clear();
                model.clear();
            } else if (size > 0) {
                list.pop_back();
                model.pop_back();
            }
            break;
        case 9: {
            std::size_t const count = next(120);
            list.reserve(count);
            EXPECT_GE(list.capacity(), count);
            break;
        }
        case 10: {
            std::size_t const count = next(60);
            list.resize(count);
            model.resize(count);
            break;
        }
        case 11: {
            Model const values(next(30), fresh);
            if (next(2) == 0) {
                list = values;
            } else {
                list.assign(values.begin(), values.end());
            }
            model = values;
            break;
        }
        case 12: {
            // A copy is a list of no arena with a block of its own.
            ChildList copy = list;
            EXPECT_EQ(copy.arena(), nullptr);
            copy.push_back(fresh);
            expect_same(list, model);
            list = copy;
            model.push_back(fresh);
            break;
        }
        case 13: {
            // A moved-from list belongs to no arena; put back in its arena, it takes the
            // block back.
            ElementId const* const block = list.data();
            ChildList moved = std::move(list);
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(list.data(), nullptr);
            EXPECT_EQ(list.arena(), nullptr);
            if (blocks == Blocks::Arena) {
                list.use_arena(arena);
            }
            list = std::move(moved);
            EXPECT_TRUE(moved.empty());
            if (!model.empty()) {
                EXPECT_EQ(list.data(), block);
            }
            break;
        }
        case 14: {
            ChildList other { fresh, fresh + 1 };
            list.swap(other);
            expect_same(other, model);
            list.swap(other);
            break;
        }
        case 15: {
            // Ids of another arena, moved in: copied into the list's own blocks; the other
            // list's block goes back to its arena.
            ChildList other;
            other.use_arena(other_arena);
            Model const values(next(40), fresh);
            other = values;
            list = std::move(other);
            model = values;
            EXPECT_TRUE(other.empty());
            break;
        }
        case 16: {
            // Ids of the heap, moved in.
            ChildList other { fresh };
            list = std::move(other);
            model = { fresh };
            break;
        }
        case 17: {
            // Past the largest class (a heap block of the list's own, its arena kept), then
            // back into the arena's classes.
            for (ElementId k = 0; k < 5000; ++k) {
                list.push_back(fresh + k);
                model.push_back(fresh + k);
            }
            made += 5000;
            expect_same(list, model);
            if (blocks == Blocks::Arena) {
                EXPECT_TRUE(list.holds_heap_block());
                EXPECT_EQ(list.arena(), &arena);
            }
            Model const kept(model.begin(), model.begin() + 10);
            // Assigned, the list keeps its room, as a vector does.
            list = kept;
            model = kept;
            break;
        }
        default:
            break;
        }
        expect_same(list, model);
        if (blocks == Blocks::Arena) {
            ASSERT_EQ(list.arena(), &arena);
        } else if (blocks == Blocks::Heap) {
            ASSERT_EQ(list.arena(), nullptr);
        }
    }
    if (blocks == Blocks::Arena) {
        EXPECT_GT(reserved_at_half, 0u);
        // Blocks given back are taken again: the second half takes no new chunk.
        EXPECT_EQ(arena.reserved_bytes(), reserved_at_half);
    } else {
        EXPECT_EQ(arena.reserved_bytes(), 0u);
    }
}

TEST(ChildList, holds_what_a_vector_holds_through_every_operation_on_the_heap) { run_every_operation(Blocks::Heap); }

TEST(ChildList, holds_what_a_vector_holds_through_every_operation_in_an_arena) { run_every_operation(Blocks::Arena); }

// Lists of every class are taken from one arena, given back and taken again in every order,
// beside lists that still hold blocks when the arena goes (the sanitizer build sees the
// chunks freed, and nothing read after).
TEST(ChildList, arena_blocks_are_reused_by_their_class_and_freed_with_the_arena)
{
    ChildListArena arena;
    std::vector<ChildList> lists(64);
    for (int round = 0; round < 200; ++round) {
        for (std::size_t k = 0; k < lists.size(); ++k) {
            ChildList& list = lists[k];
            list.use_arena(arena);
            std::size_t const count = (k * 37 + static_cast<std::size_t>(round) * 11) % 700;
            list.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                list[i] = static_cast<ElementId>(i + k);
            }
            ASSERT_EQ(list.arena(), &arena);
            if (round % 3 == 0) {
                list = ChildList();
            }
        }
        for (std::size_t k = 0; k < lists.size(); ++k) {
            for (std::size_t i = 0; i < lists[k].size(); ++i) {
                ASSERT_EQ(lists[k][i], static_cast<ElementId>(i + k));
            }
        }
        if (round == 20) {
            EXPECT_LT(arena.reserved_bytes(), 1024u * 1024u);
        }
    }
    EXPECT_LT(arena.reserved_bytes(), 1024u * 1024u);
}

}
}
