#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/token_arena.h"
#include "brindle/element/matched_rules.h"

namespace brindle::element {
namespace {

// Entries told apart by a made-up rule address and the applied flag.
MatchedRule entry(std::uintptr_t n)
{
    return MatchedRule { reinterpret_cast<css::Selector const*>(n * 16), static_cast<std::uint8_t>(n & 1) };
}

std::vector<std::uintptr_t> contents(MatchedRules const& list)
{
    std::vector<std::uintptr_t> out;
    for (MatchedRule const& at : list) {
        out.push_back(reinterpret_cast<std::uintptr_t>(at.rule) / 16);
        EXPECT_EQ(at.applied, out.back() & 1);
    }
    return out;
}

MatchedRules filled(std::size_t count)
{
    MatchedRules list;
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(entry(i + 1));
    }
    return list;
}

std::vector<std::uintptr_t> expected(std::size_t count)
{
    std::vector<std::uintptr_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(i + 1);
    }
    return out;
}

// The sizes around the room held in place (two) and a block past it.
constexpr std::size_t sizes[] = { 0, 1, 2, 3, 5, 40 };

TEST(MatchedRules, copies_and_moves_keep_the_entries_in_place_or_in_a_block)
{
    for (std::size_t from : sizes) {
        for (std::size_t into : sizes) {
            SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(into));
            MatchedRules const source = filled(from);
            MatchedRules copied(source);
            EXPECT_EQ(contents(copied), expected(from));
            MatchedRules assigned = filled(into);
            assigned = source;
            EXPECT_EQ(contents(assigned), expected(from));
            EXPECT_EQ(contents(source), expected(from));

            MatchedRules moved_from = filled(from);
            MatchedRules moved(std::move(moved_from));
            EXPECT_EQ(contents(moved), expected(from));
            EXPECT_TRUE(moved_from.empty());
            // A list moved from takes entries again.
            moved_from.push_back(entry(7));
            EXPECT_EQ(contents(moved_from), std::vector<std::uintptr_t> { 7 });

            MatchedRules move_assigned = filled(into);
            MatchedRules other = filled(from);
            move_assigned = std::move(other);
            EXPECT_EQ(contents(move_assigned), expected(from));
            EXPECT_TRUE(other.empty());

            MatchedRules left = filled(from);
            MatchedRules right = filled(into);
            std::swap(left, right);
            EXPECT_EQ(contents(left), expected(into));
            EXPECT_EQ(contents(right), expected(from));

            MatchedRules self = filled(from);
            MatchedRules& alias = self;
            self = alias;
            EXPECT_EQ(contents(self), expected(from));
        }
    }
}

TEST(MatchedRules, growing_keeps_every_entry_as_a_vector_would)
{
    for (std::size_t start : sizes) {
        for (std::size_t added : sizes) {
            SCOPED_TRACE(std::to_string(start) + " grown by " + std::to_string(added));
            MatchedRules list = filled(start);
            std::vector<std::uintptr_t> model = expected(start);
            list.reserve(start + added);
            EXPECT_GE(list.capacity(), start + added);
            MatchedRule* out = list.grow_by(added);
            EXPECT_EQ(out, list.data() + start);
            for (std::size_t i = 0; i < added; ++i) {
                out[i] = entry(100 + i);
                model.push_back(100 + i);
            }
            // Past the room, as the master sheet's entries do when the author sheet adds.
            list.push_back(entry(9));
            model.push_back(9);
            EXPECT_EQ(contents(list), model);
            EXPECT_EQ(list.size(), model.size());
            list.clear();
            EXPECT_TRUE(list.empty());
            list.push_back(entry(3));
            EXPECT_EQ(contents(list), std::vector<std::uintptr_t> { 3 });
        }
    }
}

// What a change does to a list, and to the model of its entries.
struct Change {
    char const* name;
    std::function<void(MatchedRules&)> on_list;
    std::function<void(std::vector<std::uintptr_t>&)> on_model;
};

std::vector<Change> changes()
{
    return {
        { "push", [](MatchedRules& list) { list.push_back(entry(9)); },
            [](std::vector<std::uintptr_t>& model) { model.push_back(9); } },
        { "grow by three",
            [](MatchedRules& list) {
                MatchedRule* out = list.grow_by(3);
                for (std::uintptr_t i = 0; i < 3; ++i) {
                    out[i] = entry(200 + i);
                }
            },
            [](std::vector<std::uintptr_t>& model) {
                model.insert(model.end(), { 200, 201, 202 });
            } },
        { "reserve and push",
            [](MatchedRules& list) {
                list.reserve(list.size() + 1);
                list.push_back(entry(11));
            },
            [](std::vector<std::uintptr_t>& model) { model.push_back(11); } },
        { "reserve less", [](MatchedRules& list) { list.reserve(1); }, [](std::vector<std::uintptr_t>&) {} },
        { "write the first", [](MatchedRules& list) { list[0] = entry(21); },
            [](std::vector<std::uintptr_t>& model) { model[0] = 21; } },
        { "write the last through data", [](MatchedRules& list) { list.data()[list.size() - 1] = entry(23); },
            [](std::vector<std::uintptr_t>& model) { model.back() = 23; } },
        { "write through begin", [](MatchedRules& list) { *list.begin() = entry(25); },
            [](std::vector<std::uintptr_t>& model) { model[0] = 25; } },
        { "clear and push",
            [](MatchedRules& list) {
                list.clear();
                list.push_back(entry(27));
            },
            [](std::vector<std::uintptr_t>& model) { model = { 27 }; } },
        { "assign a plain list", [](MatchedRules& list) { list = filled(3); },
            [](std::vector<std::uintptr_t>& model) { model = expected(3); } },
        { "move a plain list in", [](MatchedRules& list) { list = MatchedRules(filled(5)); },
            [](std::vector<std::uintptr_t>& model) { model = expected(5); } },
    };
}

TEST(MatchedRules, a_shared_block_changes_for_no_holder_but_the_one_changed)
{
    for (std::size_t before : { 0, 1, 2, 3 }) {
        for (std::size_t added : { 1, 2, 5, 40 }) {
            for (Change const& change : changes()) {
                SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(added) + ", " + change.name);
                MatchedRules first = filled(before);
                std::vector<std::uintptr_t> model = expected(before);
                MatchedRules const appended = [&] {
                    MatchedRules list;
                    for (std::size_t i = 0; i < added; ++i) {
                        list.push_back(entry(100 + i));
                        model.push_back(100 + i);
                    }
                    return list;
                }();
                first.append_shared(appended.data(), appended.size());
                ASSERT_TRUE(first.is_shared());
                EXPECT_EQ(contents(first), model);
                EXPECT_EQ(first.capacity(), model.size());

                MatchedRules copied(first);
                MatchedRules assigned = filled(4);
                assigned = first;
                MatchedRules moved_from(first);
                MatchedRules moved(std::move(moved_from));
                EXPECT_TRUE(moved_from.empty());
                for (MatchedRules const* holder : { &copied, &assigned, &moved }) {
                    EXPECT_TRUE(holder->shares_block_with(first));
                    EXPECT_EQ(contents(*holder), model);
                }

                std::vector<std::uintptr_t> changed = model;
                change.on_model(changed);
                change.on_list(assigned);
                EXPECT_EQ(contents(assigned), changed);
                EXPECT_FALSE(assigned.shares_block_with(first));
                // Then again, the list's own now.
                change.on_list(assigned);
                change.on_model(changed);
                EXPECT_EQ(contents(assigned), changed);
                for (MatchedRules const* holder : { &first, &copied, &moved }) {
                    EXPECT_TRUE(holder->shares_block_with(first));
                    EXPECT_EQ(contents(*holder), model);
                }

                // The holders let go in turn; the last frees the block (as ASan checks).
                std::swap(first, copied);
                EXPECT_EQ(contents(first), model);
                first = MatchedRules();
                copied.clear();
                EXPECT_TRUE(copied.empty());
                copied.push_back(entry(5));
                EXPECT_EQ(contents(copied), std::vector<std::uintptr_t> { 5 });
                change.on_list(moved);
                std::vector<std::uintptr_t> last = model;
                change.on_model(last);
                EXPECT_EQ(contents(moved), last);
                EXPECT_FALSE(moved.is_shared());
            }
        }
    }
}

// A shared list assigned over any list (empty, its entries in place or in a block of its
// own, a list of another shared block, one of the same block, or the list itself) leaves it
// sharing that block, and every block let go of whole for its other holders.
TEST(MatchedRules, a_list_assigned_a_shared_list_shares_its_block_whatever_it_held)
{
    auto shared = [](std::size_t count, std::uintptr_t first) {
        MatchedRules entries;
        for (std::size_t i = 0; i < count; ++i) {
            entries.push_back(entry(first + i));
        }
        MatchedRules list;
        list.append_shared(entries.data(), entries.size());
        return list;
    };
    enum class Held { Nothing, InPlace, OwnBlock, OtherBlock, SameBlock, Itself };
    struct Case {
        char const* name;
        Held held;
    };
    Case const cases[] = {
        { "nothing", Held::Nothing },
        { "entries in place", Held::InPlace },
        { "a block of its own", Held::OwnBlock },
        { "another shared block", Held::OtherBlock },
        { "the same block", Held::SameBlock },
        { "itself", Held::Itself },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        MatchedRules const source = shared(3, 200);
        MatchedRules const other = shared(4, 300);
        MatchedRules list;
        switch (test.held) {
        case Held::Nothing:
            break;
        case Held::InPlace:
            list = filled(2);
            break;
        case Held::OwnBlock:
            list = filled(9);
            break;
        case Held::OtherBlock:
            list = other;
            break;
        case Held::SameBlock:
        case Held::Itself:
            list = source;
            break;
        }
        MatchedRules const& given = test.held == Held::Itself ? list : source;
        list = given;
        EXPECT_TRUE(list.shares_block_with(source));
        EXPECT_EQ(contents(list), contents(source));
        EXPECT_EQ(contents(source), (std::vector<std::uintptr_t> { 200, 201, 202 }));
        EXPECT_EQ(contents(other), (std::vector<std::uintptr_t> { 300, 301, 302, 303 }));
        // Its own from a change on, the others as they were (the sanitizer builds see any
        // block freed early or never).
        list.push_back(entry(7));
        EXPECT_FALSE(list.shares_block_with(source));
        EXPECT_EQ(contents(list), (std::vector<std::uintptr_t> { 200, 201, 202, 7 }));
        EXPECT_EQ(contents(source), (std::vector<std::uintptr_t> { 200, 201, 202 }));
    }
}

// Lists grown under an arena scope cut their blocks from the arena (each holding a reference
// to it; a block too large for it comes from the heap), a scope within names its own until
// it ends, and the lists outlive every other holder of the arena (a document that closed it
// and let go of it): read, changed and ended then, the last of them frees it (the sanitizer
// builds see an arena or block freed early or never).
TEST(MatchedRules, lists_grown_under_an_arena_scope_keep_the_arena_while_they_live)
{
    // 300 entries pass the largest block an arena cuts.
    for (std::size_t const size : { 3, 40, 300 }) {
        SCOPED_TRACE(size);
        bool const in_arena = size < 300;
        std::int64_t const blocks = in_arena ? 1 : 0;
        // The document's reference.
        css::TokenArena* const arena = css::TokenArena::create_confined();
        std::vector<MatchedRules> lists;
        {
            MatchedRules::ArenaScope scope(arena);
            lists.push_back(filled(size));
            EXPECT_EQ(arena->references(), 1 + blocks);
            MatchedRules shared;
            shared.append_shared(lists[0].data(), size);
            lists.push_back(shared);
            lists.push_back(std::move(shared));
            EXPECT_EQ(arena->references(), 1 + 2 * blocks);
            {
                MatchedRules::ArenaScope on_heap(nullptr);
                lists.push_back(filled(size));
            }
            lists.push_back(lists[0]);
            EXPECT_EQ(arena->references(), 1 + 3 * blocks);
        }
        arena->close();
        arena->release();
        for (MatchedRules const& list : lists) {
            EXPECT_EQ(contents(list), expected(size));
        }
        // Out of the scope a change takes a block of the heap.
        lists[1].push_back(entry(size + 1));
        std::vector<std::uintptr_t> grown = expected(size);
        grown.push_back(size + 1);
        EXPECT_EQ(contents(lists[1]), grown);
        EXPECT_EQ(contents(lists[2]), expected(size));
        if (in_arena) {
            EXPECT_EQ(arena->references(), 3);
        }
        lists[2].clear();
        lists[0] = MatchedRules();
        if (in_arena) {
            EXPECT_EQ(arena->references(), 1);
        }
        lists.clear();
    }
}

}
}
