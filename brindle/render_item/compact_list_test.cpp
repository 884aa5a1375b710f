#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/child_list.h"
#include "brindle/render_item/compact_list.h"
#include "brindle/render_item/render_item.h"

namespace brindle::render_item {
namespace {

using List = CompactList<RenderItemHandle>;
using Model = std::vector<RenderItemHandle>;

// The values of the lists under test: render-item handles, and the element tree's ids.
template<typename T> T value_of(std::uint32_t n, std::uint32_t k);
template<> RenderItemHandle value_of<RenderItemHandle>(std::uint32_t n, std::uint32_t k) { return { n, k }; }
template<> element::ElementId value_of<element::ElementId>(std::uint32_t n, std::uint32_t k) { return n * 8 + k; }

template<typename T> void expect_same(CompactList<T> const& list, std::vector<T> const& model)
{
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.empty(), model.empty());
    EXPECT_GE(list.capacity(), list.size());
    for (std::size_t k = 0; k < model.size(); ++k) {
        ASSERT_EQ(list[k], model[k]) << "at " << k;
    }
    EXPECT_TRUE(list == model);
    EXPECT_EQ(list.to_vector(), model);
    std::span<T const> const seen = list;
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), model.begin(), model.end()));
    if (!model.empty()) {
        EXPECT_EQ(list.front(), model.front());
        EXPECT_EQ(list.back(), model.back());
        EXPECT_EQ(*list.rbegin(), model.back());
    }
}

// Where the list under test takes its blocks.
enum class Blocks { Heap, Arena };

struct OperationCase {
    char const* name;
    bool ids;
    Blocks blocks;
    std::uint32_t seed;
    int steps;
    // The size above which the list is made shorter.
    std::size_t longest;
    // Whether every few hundred steps the list grows past a chunk's quarter, then back.
    bool grows_past_chunks;
};

// A list run through every operation beside a vector, across several growths, with values
// taken from its own storage (which growing and shifting move) as well as from outside: both
// must hold the same values after every step. A list of an arena also stays one of that arena
// through every step, whatever its values came from (copies, moves from the heap or from
// another arena), and the arena reuses what it is given back: it stops growing.
template<typename T> void run_every_operation(OperationCase const& c)
{
    using TestList = CompactList<T>;
    using TestModel = std::vector<T>;
    std::uint32_t seed = c.seed;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7fff) % bound;
    };
    ListArena arena;
    ListArena other_arena;
    TestList list;
    if (c.blocks == Blocks::Arena) {
        list.use_arena(arena);
    }
    TestModel model;
    EXPECT_EQ(list.data(), c.blocks == Blocks::Heap ? nullptr : list.data());
    EXPECT_FALSE(list.holds_block());
    std::uint32_t made = 0;
    std::size_t reserved_at_half = 0;
    for (int step = 0; step < c.steps; ++step) {
        if (step == c.steps / 2) {
            reserved_at_half = arena.reserved_bytes();
        }
        std::uint32_t const operation = next(19);
        std::string const name = "step " + std::to_string(step) + " operation " + std::to_string(operation);
        SCOPED_TRACE(name);
        ++made;
        T const fresh = value_of<T>(made, made % 7);
        std::size_t const size = model.size();
        std::size_t const at = next(static_cast<std::uint32_t>(size + 1));
        std::size_t const span = next(static_cast<std::uint32_t>(size - at + 1));
        std::uint32_t const chosen = c.grows_past_chunks && step % 500 == 250 ? 19
            : size > c.longest && operation < 5                               ? 8
                                                                              : operation;
        switch (chosen) {
        case 0:
        case 1:
            list.push_back(fresh);
            model.push_back(fresh);
            break;
        case 2:
            if (size > 0) {
                // An own value, while the push may grow the block.
                T const own = model[at % size];
                list.push_back(list[at % size]);
                model.push_back(own);
            }
            break;
        case 3:
            list.insert(list.begin() + at, fresh);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), fresh);
            break;
        case 4: {
            TestModel const outside = { fresh, value_of<T>(made, 1), value_of<T>(made, 2) };
            std::size_t const count = next(4);
            list.insert(list.begin() + at, outside.begin(), outside.begin() + static_cast<std::ptrdiff_t>(count));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), outside.begin(),
                outside.begin() + static_cast<std::ptrdiff_t>(count));
            break;
        }
        case 5: {
            // Own values, inserted inside or beside themselves.
            std::size_t const from = next(static_cast<std::uint32_t>(size + 1));
            std::size_t const count = next(static_cast<std::uint32_t>(size - from + 1));
            TestModel const copied(model.begin() + static_cast<std::ptrdiff_t>(from),
                model.begin() + static_cast<std::ptrdiff_t>(from + count));
            list.insert(list.begin() + at, list.begin() + from, list.begin() + from + count);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), copied.begin(), copied.end());
            break;
        }
        case 6:
            if (at < size) {
                list.erase(list.begin() + at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 7:
            list.erase(list.begin() + at, list.begin() + at + span);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                model.begin() + static_cast<std::ptrdiff_t>(at + span));
            break;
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
            std::size_t const count = next(static_cast<std::uint32_t>(c.longest + 30));
            list.reserve(count);
            EXPECT_GE(list.capacity(), count);
            break;
        }
        case 10: {
            std::size_t const count = next(static_cast<std::uint32_t>(c.longest / 2 + 10));
            list.resize(count);
            model.resize(count);
            // Then grown by none, one or two values written after, as a text's ids are.
            std::size_t const more = static_cast<std::size_t>(step % 3);
            T* const added = list.extend_unwritten(more);
            for (std::size_t k = 0; k < more; ++k) {
                added[k] = value_of<T>(made, static_cast<std::uint32_t>(k));
                model.push_back(value_of<T>(made, static_cast<std::uint32_t>(k)));
            }
            break;
        }
        case 11: {
            TestModel const values(next(30), fresh);
            std::uint32_t const how = next(4);
            if (how == 0) {
                list = values;
                model = values;
            } else if (how == 1) {
                list.assign(values.begin(), values.end());
                model = values;
            } else if (how == 2) {
                // Own values, a part of the list or all of it.
                TestModel const kept(model.begin() + static_cast<std::ptrdiff_t>(at), model.end());
                list.assign(list.begin() + at, list.end());
                model = kept;
            } else {
                list = { fresh, value_of<T>(made, 3) };
                model = { fresh, value_of<T>(made, 3) };
            }
            break;
        }
        case 12: {
            // A copy is a list of no arena with a block of its own.
            TestList copy = list;
            expect_same(copy, model);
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
            T const* const block = list.data();
            TestList moved = std::move(list);
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(list.data(), nullptr);
            EXPECT_FALSE(list.uses_arena());
            if (c.blocks == Blocks::Arena) {
                list.use_arena(arena);
            }
            list = std::move(moved);
            EXPECT_TRUE(moved.empty());
            EXPECT_FALSE(moved.holds_block());
            if (!model.empty()) {
                EXPECT_EQ(list.data(), block);
            }
            break;
        }
        case 14: {
            TestList other { fresh, value_of<T>(made, 4) };
            list.swap(other);
            expect_same(other, model);
            list.swap(other);
            break;
        }
        case 15: {
            // Taken out and back: the list stays one of its arena, its block is passed on
            // and back unchanged.
            T const* const block = list.data();
            TestList taken = list.take();
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(list.arena(), c.blocks == Blocks::Arena ? &arena : nullptr);
            expect_same(taken, model);
            list = std::move(taken);
            EXPECT_TRUE(taken.empty());
            if (!model.empty()) {
                EXPECT_EQ(list.data(), block);
            }
            break;
        }
        case 16: {
            // Values of another arena, moved in: a list of an arena copies them into its own,
            // a list of none onto the heap; the other list's block goes back to its arena.
            TestList foreign;
            foreign.use_arena(other_arena);
            TestModel const values(next(40), fresh);
            foreign = values;
            list = std::move(foreign);
            EXPECT_TRUE(foreign.empty());
            model = values;
            break;
        }
        case 17: {
            // Values of the heap, moved in.
            TestModel const values(next(30), fresh);
            TestList plain = values;
            EXPECT_FALSE(plain.uses_arena());
            list = std::move(plain);
            model = values;
            break;
        }
        case 18: {
            // An empty list moved in gives the block back.
            list = TestList {};
            model.clear();
            EXPECT_FALSE(list.holds_block());
            break;
        }
        case 19: {
            // Past a chunk's quarter (a block of its own, kept by the arena), then back into
            // the classes of the chunks.
            for (std::uint32_t k = 0; k < 5000; ++k) {
                list.push_back(value_of<T>(made + k, 5));
                model.push_back(value_of<T>(made + k, 5));
            }
            made += 5000;
            expect_same(list, model);
            TestModel const kept(model.begin(), model.begin() + 10);
            // Assigned, the list keeps its room, as a vector does.
            std::size_t const room = list.capacity();
            list = kept;
            model = kept;
            EXPECT_EQ(list.capacity(), room);
            break;
        }
        default: {
            TestList const copy(model);
            EXPECT_TRUE(copy == list);
            TestList changed = copy;
            if (!model.empty()) {
                changed[at % size] = fresh;
                EXPECT_FALSE(changed == list);
            }
            break;
        }
        }
        expect_same(list, model);
        if (c.blocks == Blocks::Arena) {
            ASSERT_EQ(list.arena(), &arena);
            EXPECT_EQ(list.holds_heap_block(), false);
        } else {
            ASSERT_EQ(list.arena(), nullptr);
        }
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
            return;
        }
    }
    if (c.blocks == Blocks::Heap) {
        EXPECT_EQ(arena.reserved_bytes(), 0u);
        return;
    }
    EXPECT_GT(reserved_at_half, 0u);
    if (c.grows_past_chunks) {
        // Blocks given back are taken again, large ones too: the second half takes no new
        // chunk.
        EXPECT_EQ(arena.reserved_bytes(), reserved_at_half);
    } else {
        // Every growth gave its old block back: the list and the copies it passed through
        // took a few chunks, not a block per step.
        EXPECT_LE(arena.reserved_bytes(), std::size_t { 28672 });
    }
}

TEST(CompactList, holds_what_a_vector_holds_through_every_operation)
{
    OperationCase const cases[] = {
        { "handles on the heap", false, Blocks::Heap, 17, 6000, 70, false },
        { "handles in an arena", false, Blocks::Arena, 17, 6000, 70, false },
        { "ids on the heap", true, Blocks::Heap, 29, 8000, 90, true },
        { "ids in an arena", true, Blocks::Arena, 29, 8000, 90, true },
    };
    for (OperationCase const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ids) {
            run_every_operation<element::ElementId>(c);
        } else {
            run_every_operation<RenderItemHandle>(c);
        }
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

// Child lists of every size are taken from one arena, given back and taken again in every
// order, beside lists that still hold blocks when the arena goes (the sanitizer build sees
// the chunks freed, and nothing read after).
TEST(ListArena, child_list_blocks_are_reused_by_their_class_and_freed_with_the_arena)
{
    using element::ChildList;
    using element::ElementId;
    ListArena arena;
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

// A block given back is the next block of its class, and its class is found again from the
// room it gave: a list that grows and is emptied over and over takes no new memory.
TEST(ListArena, takes_given_back_blocks_again_by_their_class)
{
    ListArena arena;
    List first;
    first.use_arena(arena);
    first.resize(5);
    RenderItemHandle const* const five = first.data();
    // Room for five handles and the header is 56 bytes: the class of 64 holds six.
    EXPECT_EQ(first.capacity(), 6u);
    first.resize(7);
    RenderItemHandle const* const seven = first.data();
    EXPECT_NE(seven, five);
    List second;
    second.use_arena(arena);
    second.push_back({ 1, 1 });
    second.reserve(6);
    // The block the first list left when it grew.
    EXPECT_EQ(second.data(), five);
    // Rounds of lists that grow through every class up to 4096 bytes and go, and of one
    // that is emptied and refilled: after the first, all they take comes back.
    std::size_t settled = 0;
    for (int round = 0; round < 1000; ++round) {
        List made;
        made.use_arena(arena);
        for (std::uint32_t k = 0; k < 300; ++k) {
            made.push_back({ k, 0 });
        }
        first = List {};
        first.resize(static_cast<std::size_t>(round % 50));
        List sized;
        sized.use_arena(arena);
        sized.resize(static_cast<std::size_t>(round % 300));
        if (round == 299) {
            settled = arena.reserved_bytes();
        }
    }
    // Each class the lists went through keeps a block or two for the next round (above 512
    // bytes, eight classes a doubling).
    EXPECT_LE(settled, std::size_t { 73728 });
    EXPECT_EQ(arena.reserved_bytes(), settled);
}

// A list larger than a chunk's quarter takes a block of its own, which goes with the arena
// as well, and is taken again.
TEST(ListArena, keeps_large_blocks_for_their_class)
{
    ListArena arena;
    std::size_t reserved = 0;
    for (int round = 0; round < 3; ++round) {
        List large;
        large.use_arena(arena);
        large.resize(5000);
        large[4999] = { 4999, 1 };
        EXPECT_EQ(large.capacity(), (65536u - 16u) / 8u);
        if (round == 0) {
            reserved = arena.reserved_bytes();
        }
        EXPECT_EQ(arena.reserved_bytes(), reserved);
    }
}

// The classes a block is granted: the smallest that holds it, found again from the bytes it
// grants. Above 512 bytes they step by an eighth of the power of two below up to 16 KiB (a
// line's items waste at most that), and double above.
TEST(ListArena, grants_the_smallest_class_that_holds_a_block)
{
    struct Case {
        std::size_t bytes;
        std::size_t granted;
    };
    Case const cases[] = {
        { 16, 32 },
        { 33, 48 },
        { 512, 512 },
        { 513, 576 },
        { 736, 768 },
        { 1024, 1024 },
        { 1025, 1152 },
        { 8193, 9216 },
        { 16383, 16384 },
        { 16384, 16384 },
        { 16385, 32768 },
        { 65537, 131072 },
        { std::size_t { 1 } << 40, std::size_t { 1 } << 40 },
    };
    for (Case const& c : cases) {
        EXPECT_EQ(ListArena::granted_bytes(c.bytes), c.granted) << c.bytes;
    }
    std::size_t before = 0;
    for (std::size_t bytes = 16; bytes <= 70000; ++bytes) {
        std::size_t const granted = ListArena::granted_bytes(bytes);
        ASSERT_GE(granted, bytes) << bytes;
        ASSERT_GE(granted, before) << bytes;
        ASSERT_EQ(ListArena::granted_bytes(granted), granted) << bytes;
        // The class below holds less.
        ASSERT_TRUE(granted == before || before < bytes) << bytes;
        if (bytes > 512 && bytes <= 16384) {
            ASSERT_LE(granted - bytes, std::bit_floor(bytes - 1) / 8) << bytes;
        }
        before = granted;
    }
}

// The owner of an arena drops its lists with it: a list that forgets its block reads as an
// empty list of no arena, and the arena frees the block (a sanitizer build sees a leak or a
// read of freed memory).
TEST(ListArena, an_abandoned_block_goes_with_the_arena)
{
    auto arena = std::make_unique<ListArena>();
    List list;
    list.use_arena(*arena);
    list.resize(100);
    List plain = Model { { 1, 1 } };
    plain.abandon_arena_block();
    EXPECT_TRUE(plain.holds_heap_block());
    list.abandon_arena_block();
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list.uses_arena());
    EXPECT_EQ(list.data(), nullptr);
    arena.reset();
    list.push_back({ 2, 2 });
    EXPECT_TRUE(list.holds_heap_block());
}

// Values wider than a class step (a line's items) are given the room they ask for, and the
// room they give back makes their class again: lists of an arena and of the heap hold what a
// vector holds through growth, inserts, erases and resizes, and a line list remade over and
// over (a document laid out again) takes no new memory from its arena.
TEST(CompactList, wide_values_hold_what_a_vector_holds_and_reuse_their_blocks)
{
    static_assert(sizeof(LineBoxItem) > 16);
    using Wide = CompactList<LineBoxItem>;
    auto same = [](Wide const& list, std::vector<LineBoxItem> const& model) {
        ASSERT_EQ(list.size(), model.size());
        EXPECT_GE(list.capacity(), list.size());
        // Field by field: the values' padding is not theirs to compare.
        for (std::size_t at = 0; at < model.size(); ++at) {
            LineBoxItem const& held = list.data()[at];
            LineBoxItem const& wanted = model[at];
            ASSERT_TRUE(held.x == wanted.x && held.y == wanted.y && held.width == wanted.width
                && held.height == wanted.height && held.item.index == wanted.item.index
                && held.item.generation == wanted.item.generation && held.min_width == wanted.min_width
                && held.extent_top == wanted.extent_top && held.extent_bottom == wanted.extent_bottom
                && held.kind == wanted.kind && held.measured_text == wanted.measured_text
                && held.traits == wanted.traits)
                << "at " << at;
        }
    };
    auto value = [](std::uint32_t n) {
        LineBoxItem item;
        item.x = static_cast<float>(n);
        item.width = static_cast<float>(n % 13);
        item.item = RenderItemHandle { n, n % 5 };
        item.kind = static_cast<std::uint8_t>(n % 4);
        return item;
    };
    ListArena arena;
    std::size_t reserved_after_first = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::uint32_t seed = 5;
        auto next = [&seed](std::uint32_t bound) {
            seed = seed * 1103515245u + 12345u;
            return ((seed >> 16) & 0x7fff) % bound;
        };
        Wide on_arena;
        on_arena.use_arena(arena);
        Wide on_heap;
        std::vector<LineBoxItem> model;
        for (std::uint32_t step = 0; step < 600; ++step) {
            std::size_t const at = next(static_cast<std::uint32_t>(model.size() + 1));
            switch (model.size() > 90 ? 4 : next(6)) {
            case 0:
            case 1:
                on_arena.push_back(value(step));
                on_heap.push_back(value(step));
                model.push_back(value(step));
                break;
            case 2:
                // The road for a list that holds a header, as a line's does.
                on_arena.emplace_back_held();
                if (on_heap.holds_heap_block()) {
                    on_heap.emplace_back_held();
                } else {
                    on_heap.emplace_back();
                }
                model.emplace_back();
                break;
            case 3:
                on_arena.insert(on_arena.begin() + at, value(step));
                on_heap.insert(on_heap.begin() + at, value(step));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value(step));
                break;
            case 4:
                on_arena.resize(at / 2);
                on_heap.resize(at / 2);
                model.resize(at / 2);
                break;
            default:
                // One value, or every value from `at` on (nothing after them to move).
                if (at < model.size() && step % 2 == 0) {
                    on_arena.erase(on_arena.begin() + at);
                    on_heap.erase(on_heap.begin() + at);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                } else if (at < model.size()) {
                    on_arena.erase(on_arena.begin() + at, on_arena.end());
                    on_heap.erase(on_heap.begin() + at, on_heap.end());
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at), model.end());
                }
                break;
            }
            same(on_arena, model);
            same(on_heap, model);
            ASSERT_EQ(on_arena.arena(), &arena);
            ASSERT_TRUE(on_heap.holds_heap_block() || on_heap.empty());
        }
        Wide const taken = on_arena.take();
        same(taken, model);
        if (round == 0) {
            reserved_after_first = arena.reserved_bytes();
        }
        EXPECT_EQ(arena.reserved_bytes(), reserved_after_first);
    }
}

// The first block `reserve` gives an empty list of an arena (in line, up to the classes of 16-byte
// steps) is the one the general road gives for the same room: the same room, taken from the
// arena, and given back to the class it came from, so that the next list of that room takes it
// again. Checked for values that fill their class and for wider ones, at every class edge.
template<typename T> void expect_first_block_as_grown(std::size_t count)
{
    SCOPED_TRACE("count " + std::to_string(count) + ", values of " + std::to_string(sizeof(T)) + " bytes");
    ListArena reserved_arena;
    ListArena grown_arena;
    T const* block = nullptr;
    {
        CompactList<T> reserved;
        reserved.use_arena(reserved_arena);
        reserved.reserve(count);
        // `resize` of an empty list asks the general road for the room asked for.
        CompactList<T> grown;
        grown.use_arena(grown_arena);
        grown.resize(count);
        grown.clear();
        ASSERT_EQ(reserved.capacity(), grown.capacity());
        EXPECT_GE(reserved.capacity(), count);
        EXPECT_EQ(reserved.holds_block(), count != 0);
        EXPECT_EQ(reserved.arena(), &reserved_arena);
        EXPECT_EQ(reserved_arena.reserved_bytes(), grown_arena.reserved_bytes());
        // The room is the block's own: filled to it, the list keeps its block (a sanitizer
        // build sees a write past the block).
        block = reserved.data();
        std::vector<T> model;
        for (std::size_t k = 0; k < reserved.capacity(); ++k) {
            T value {};
            std::memset(static_cast<void*>(&value), static_cast<int>(k + 1), sizeof value);
            reserved.push_back(value);
            model.push_back(value);
        }
        if (count != 0) {
            EXPECT_EQ(reserved.data(), block);
        }
        ASSERT_EQ(reserved.size(), model.size());
        // Values with padding are compared by their room alone: a copy need not keep padding.
        if (std::has_unique_object_representations_v<T> && !model.empty()) {
            EXPECT_EQ(std::memcmp(reserved.data(), model.data(), model.size() * sizeof(T)), 0);
        }
    }
    if (count == 0) {
        return;
    }
    // Given back to its class: both roads take it again.
    CompactList<T> again;
    again.use_arena(reserved_arena);
    again.reserve(count);
    EXPECT_EQ(again.data(), block);
    again = CompactList<T> {};
    again.use_arena(reserved_arena);
    again.resize(count);
    EXPECT_EQ(again.data(), block);
}

TEST(CompactList, first_block_reserved_is_the_one_the_general_road_gives)
{
    std::size_t const counts[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 30, 31, 32, 33, 61, 62, 63, 64, 65, 120,
        123, 124, 125, 126, 127, 128, 129, 300 };
    for (std::size_t const count : counts) {
        expect_first_block_as_grown<element::ElementId>(count);
        expect_first_block_as_grown<RenderItemHandle>(count);
        expect_first_block_as_grown<LineBoxItem>(count);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Many first blocks in one arena, as a build takes them: from the open chunk, past its end
// into new chunks, and from blocks given back. The in-line road and the general road
// (`resize` of an empty list) cut the same chunks at the same lists and lay the blocks out
// alike: each list takes the block at the same place of the same chunk.
template<typename T> void expect_first_blocks_laid_out_as_grown()
{
    SCOPED_TRACE("values of " + std::to_string(sizeof(T)) + " bytes");
    std::size_t const counts[] = { 1, 2, 3, 5, 8, 13, 1, 62, 0, 4, 31, 124, 7 };
    constexpr std::size_t list_count = 600;
    struct Road {
        ListArena arena;
        std::vector<CompactList<T>> lists { list_count };
        // The arena's chunks, in the order cut: where each starts and its bytes. A list
        // whose block made the arena cut one holds its first block.
        std::vector<std::pair<std::uintptr_t, std::size_t>> chunks;
        std::size_t reserved = 0;

        // The chunk of list `i`'s block and the block's bytes into it, as one value.
        std::size_t place_of(std::size_t i)
        {
            auto const block = reinterpret_cast<std::uintptr_t>(lists[i].data());
            if (arena.reserved_bytes() != reserved) {
                chunks.emplace_back(block, arena.reserved_bytes() - reserved);
                reserved = arena.reserved_bytes();
            }
            for (std::size_t c = 0; c < chunks.size(); ++c) {
                if (auto const [first, bytes] = chunks[c]; first <= block && block < first + bytes) {
                    return (c << 32) + (block - first);
                }
            }
            return SIZE_MAX;
        }
    };
    Road reserved;
    Road grown;
    for (std::size_t i = 0; i < list_count; ++i) {
        SCOPED_TRACE("list " + std::to_string(i));
        std::size_t const count = counts[i % std::size(counts)];
        reserved.lists[i].use_arena(reserved.arena);
        reserved.lists[i].reserve(count);
        grown.lists[i].use_arena(grown.arena);
        grown.lists[i].resize(count);
        grown.lists[i].clear();
        ASSERT_EQ(reserved.lists[i].capacity(), grown.lists[i].capacity());
        ASSERT_EQ(reserved.arena.reserved_bytes(), grown.arena.reserved_bytes());
        if (count != 0) {
            std::size_t const place = reserved.place_of(i);
            ASSERT_NE(place, SIZE_MAX);
            ASSERT_EQ(place, grown.place_of(i));
        }
        // Filled to its room: a sanitizer build sees a block that overlaps another.
        for (std::size_t k = 0; k < reserved.lists[i].capacity(); ++k) {
            T value {};
            std::memset(static_cast<void*>(&value), static_cast<int>(i), sizeof value);
            reserved.lists[i].push_back(value);
        }
        // Every fifth list gives a block back to its class, for a later one to take again.
        if (i % 5 == 4) {
            for (Road* road : { &reserved, &grown }) {
                road->lists[i - 2] = CompactList<T> {};
                road->lists[i - 2].use_arena(road->arena);
            }
        }
    }
}

TEST(CompactList, first_blocks_in_one_arena_are_laid_out_as_the_general_road_lays_them)
{
    expect_first_blocks_laid_out_as_grown<element::ElementId>();
    expect_first_blocks_laid_out_as_grown<RenderItemHandle>();
    expect_first_blocks_laid_out_as_grown<LineBoxItem>();
}

// The item's lists are what most items hold nothing in: an empty list holds no block.
TEST(CompactList, keeps_render_items_small)
{
    EXPECT_EQ(sizeof(ChildList), sizeof(void*));
    EXPECT_EQ(sizeof(element::ChildList), sizeof(void*));
    EXPECT_EQ(sizeof(CompactList<BoxRect>), sizeof(void*));
    List const empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.begin(), empty.end());
    List const none = Model {};
    EXPECT_EQ(none.data(), nullptr);
}

}
}
