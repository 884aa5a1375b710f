#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/token_arena.h"

namespace brindle::css {
namespace {

std::string dump(CssTokenList const& tokens)
{
    std::string out;
    for (auto const& t : tokens) {
        out += std::to_string(t.kind);
        if (t.has_children()) {
            out += '{' + dump(t.children) + '}';
        }
        out += ' ';
    }
    return out;
}

CssTokenList values_of(std::string_view text)
{
    auto tokens = CssTokenizer(preprocess_css_text(text)).run();
    consume_component_values(tokens);
    return tokens;
}

TEST(TokenArena, gives_the_last_block_cut_back_to_its_region_and_others_to_their_size)
{
    TokenArenaScope scope;
    auto* arena = current_token_arena();
    auto* first = arena->allocate(64);
    auto* last = arena->allocate_at_end(128, 0);
    // The last block cut goes back to the region's end: the next block is cut where it lay.
    arena->deallocate(last, 128, 0);
    EXPECT_EQ(arena->allocate_at_end(128, 0), last);
    // Any other block waits for the next block of its size.
    arena->deallocate(first, 64);
    EXPECT_EQ(arena->allocate(64), first);
    // The same for a region other than 0.
    auto* in_region = arena->allocate_at_end(48, 2);
    arena->deallocate(in_region, 48, 2);
    EXPECT_EQ(arena->allocate_at_end(48, 2), in_region);
}

TEST(TokenArena, lists_built_in_a_scope_outlive_it_and_come_out_as_without_one)
{
    // Nested functions and blocks, and a list long enough to leave the arena for the heap.
    std::string long_list = "f(";
    for (int i = 0; i < 200; ++i) {
        long_list += "a, ";
    }
    long_list += ")";
    std::string_view const cases[] = { "a(b[c]{d}) e", "rgba(1, 2, 3) calc(1px + (2 * 3))", long_list };
    for (auto text : cases) {
        SCOPED_TRACE(text);
        auto expected = dump(values_of(text));
        std::optional<CssTokenList> kept;
        CssTokenList copied;
        {
            TokenArenaScope scope;
            ASSERT_NE(current_token_arena(), nullptr);
            kept = values_of(text);
            // A copy made during the parse draws from its arena as well; growing an arena
            // list after a free reuses blocks.
            copied = *kept;
            EXPECT_EQ(copied.arena(), current_token_arena());
            auto scratch = values_of(text);
        }
        EXPECT_EQ(current_token_arena(), nullptr);
        EXPECT_EQ(dump(*kept), expected);
        EXPECT_EQ(dump(copied), expected);
        // Lists moved around after the parse keep their storage and their arena.
        auto moved = std::move(*kept);
        // The list moved from is empty and grows on the heap.
        kept->push_back(CssToken {});
        EXPECT_EQ(kept->arena(), nullptr);
        kept.reset();
        moved.push_back(CssToken {});
        EXPECT_EQ(dump(moved), expected + "0 ");
    }
}

TEST(TokenArena, keeps_the_chunks_of_ended_arenas_for_later_ones)
{
    TokenArena::release_cached_chunks();
    EXPECT_EQ(TokenArena::cached_chunks(), 0u);
    // Lists that take all but a few bytes of the largest arena block: sixteen to a
    // 64 KiB chunk.
    auto fill = [](std::size_t lists) {
        std::vector<CssTokenList> kept;
        for (std::size_t i = 0; i < lists; ++i) {
            kept.push_back(new_css_token_list());
            kept.back().reserve((TokenArena::max_block - 16) / sizeof(CssToken));
            kept.back().emplace_back().kind = kind_ident;
        }
        return kept;
    };
    {
        TokenArenaScope scope;
        auto kept = fill(16 * 10);
    }
    auto cached = TokenArena::cached_chunks();
    EXPECT_GE(cached, 10u);
    EXPECT_LE(cached, 11u);
    {
        // A later parse takes them back before it asks for new ones.
        TokenArenaScope scope;
        auto kept = fill(16 * 4);
        EXPECT_LE(TokenArena::cached_chunks(), cached - 4);
    }
    EXPECT_EQ(TokenArena::cached_chunks(), cached);
    {
        // No more than 8 MiB are kept.
        TokenArenaScope scope;
        auto kept = fill(16 * 200);
    }
    EXPECT_EQ(TokenArena::cached_chunks(), 128u);
    TokenArena::release_cached_chunks();
    EXPECT_EQ(TokenArena::cached_chunks(), 0u);
}

// Appending one of a list's own tokens while the list is full must copy or move that token
// before the tokens move to larger storage, in an arena and on the heap.
TEST(TokenArena, lists_grow_from_their_own_tokens)
{
    for (bool in_scope : { false, true }) {
        SCOPED_TRACE(in_scope);
        std::optional<TokenArenaScope> scope;
        if (in_scope) {
            scope.emplace();
        }
        auto list = values_of("f(x) a-long-identifier-past-the-inline-capacity b");
        ASSERT_EQ(list.size(), 5u);
        while (list.size() < list.capacity()) {
            list.push_back(CssToken {});
        }
        list.push_back(list[0]);
        list.push_back(std::move(list[2]));
        EXPECT_EQ(list[list.size() - 2].kind, kind_function);
        EXPECT_EQ(list[list.size() - 2].children.size(), 1u);
        EXPECT_EQ(list.back().text, "a-long-identifier-past-the-inline-capacity");
        EXPECT_EQ(dump(list).substr(0, dump(values_of("f(x)")).size()), dump(values_of("f(x)")));
    }
}

// Lists filled at the same time from different regions (a value and the arguments of its
// functions) grow where they lie and give unused room back however they interleave; regions
// that run out of room take more, and no list overlaps another.
TEST(TokenArena, lists_of_different_regions_grow_and_shrink_in_place)
{
    TokenArenaScope scope;
    auto tagged = [](std::size_t kind) {
        CssToken token;
        token.kind = static_cast<std::int32_t>(kind);
        return token;
    };
    // Every region has taken its first room.
    std::vector<CssTokenList> primers(TokenArena::regions);
    for (std::size_t region = 0; region < TokenArena::regions; ++region) {
        primers[region].reserve_in_region(1, region);
    }
    struct Round {
        std::size_t lists;
        std::size_t tokens;
        bool in_place;
    };
    // A few lists, that fit the room their regions hold; then enough to need new room on
    // the way, where a list may have to move once.
    for (auto round : { Round { 3, 20, true }, Round { 3 * 400, 30, false } }) {
        SCOPED_TRACE(round.lists);
        std::vector<CssTokenList> lists(round.lists);
        for (std::size_t i = 0; i < round.lists; i += 3) {
            // Three lists of three regions filled token by token, side by side.
            CssToken const* first_storage[3];
            for (std::size_t j = 0; j < 3; ++j) {
                lists[i + j].reserve_in_region(4, j + 1);
                first_storage[j] = lists[i + j].data();
            }
            for (std::size_t t = 0; t < round.tokens; ++t) {
                for (std::size_t j = 0; j < 3; ++j) {
                    lists[i + j].push_back(tagged(i + j));
                }
            }
            for (std::size_t j = 0; j < 3; ++j) {
                auto& list = lists[i + j];
                list.trim_in_place();
                if (round.in_place) {
                    EXPECT_EQ(list.data(), first_storage[j]);
                    EXPECT_EQ(list.capacity(), list.size());
                }
            }
        }
        for (std::size_t i = 0; i < round.lists; ++i) {
            ASSERT_EQ(lists[i].size(), round.tokens);
            for (auto const& token : lists[i]) {
                ASSERT_EQ(token.kind, static_cast<std::int32_t>(i));
            }
        }
    }
}

// Records of every size come back 8-byte aligned, apart from each other, and stay
// readable until the last reference to their arena goes; those beyond a block come from
// the heap and go with the arena (ASan and LeakSanitizer check both).
TEST(TokenArena, cuts_records_of_any_size_that_live_as_long_as_the_arena)
{
    std::size_t const sizes[] = { 0, 1, 7, 8, 9, 24, 80, 96, TokenArena::max_block - 1, TokenArena::max_block,
        TokenArena::max_block + 1, 5 * TokenArena::max_block, 3 * 16 * 1024 };
    TokenArenaReference kept;
    std::vector<std::pair<unsigned char*, std::size_t>> records;
    {
        TokenArenaScope scope;
        kept = TokenArenaReference(current_kept_arena());
        for (int round = 0; round < 40; ++round) {
            for (auto size : sizes) {
                auto* record = static_cast<unsigned char*>(kept->allocate_record(size));
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(record) % 8, 0u);
                for (std::size_t i = 0; i < size; ++i) {
                    record[i] = static_cast<unsigned char>(size + i);
                }
                records.emplace_back(record, size);
            }
        }
    }
    // The scope is gone; a copy of the reference is enough.
    auto copy = kept;
    kept = TokenArenaReference();
    for (auto const& [record, size] : records) {
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_EQ(record[i], static_cast<unsigned char>(size + i));
        }
    }
    // Outside a scope a reference of its own is a fresh arena.
    auto fresh = TokenArenaReference::kept_or_fresh();
    ASSERT_NE(fresh.get(), nullptr);
    EXPECT_NE(fresh.get(), copy.get());
    *static_cast<char*>(fresh->allocate_record(3)) = 'x';
}

// Both kinds of arena (a confined one counts without locked instructions) count the lists
// that hold them, not the copies, which take the heap; the arena and its chunks go with
// the last list, whether the creator's reference goes before the lists or after them.
TEST(TokenArena, counts_its_lists_and_ends_with_the_last_one)
{
    using List = std::vector<int, TokenAllocator<int>>;
    for (bool const confined : { false, true }) {
        for (bool const creator_last : { false, true }) {
            SCOPED_TRACE(std::to_string(confined) + std::to_string(creator_last));
            TokenArena::release_cached_chunks();
            TokenArena* arena = confined ? TokenArena::create_confined() : TokenArena::create();
            EXPECT_EQ(arena->confined(), confined);
            std::optional<List> first(std::in_place, 100, 1, TokenAllocator<int>(arena));
            std::optional<List> second(std::in_place, *first, TokenAllocator<int>(arena));
            List const copy(*first);
            EXPECT_EQ(copy.get_allocator().arena(), nullptr);
            std::optional<List> moved(std::in_place, std::move(*second));
            second.reset();
            EXPECT_EQ(arena->references(), 3);
            arena->close();
            if (!creator_last) {
                arena->release();
                EXPECT_EQ(arena->references(), 2);
            }
            first.reset();
            EXPECT_EQ((*moved)[99], 1);
            EXPECT_EQ(arena->references(), creator_last ? 2 : 1);
            EXPECT_EQ(TokenArena::cached_chunks(), 0u);
            moved.reset();
            if (creator_last) {
                EXPECT_EQ(arena->references(), 1);
                EXPECT_EQ(TokenArena::cached_chunks(), 0u);
                arena->release();
            }
            // Its chunk went back with the arena (ASan and LeakSanitizer check the rest).
            EXPECT_EQ(TokenArena::cached_chunks(), 1u);
            EXPECT_EQ(copy[99], 1);
        }
    }
    TokenArena::release_cached_chunks();
}

// Lists sharing their storage: every change through one holder leaves the others as they
// were, and gives the changed one what the same change gives a list of its own; holders
// dropped in any order free the storage once (ASan and LeakSanitizer check that).
TEST(CssTokenList, holders_of_shared_storage_change_apart)
{
    // A function with arguments, a block, a text too long to be kept inline.
    std::string_view const text = "f(x, y) [a] a-long-identifier-past-the-inline-capacity 1px";
    struct Change {
        char const* name;
        void (*apply)(CssTokenList&);
    };
    static Change const changes[] = {
        { "push_back", [](CssTokenList& l) { l.push_back(l[0]); } },
        { "emplace_back", [](CssTokenList& l) { l.emplace_back().kind = kind_ident; } },
        { "pop_back", [](CssTokenList& l) { l.pop_back(); } },
        { "clear", [](CssTokenList& l) { l.clear(); } },
        { "clear then push_back",
            [](CssTokenList& l) {
                l.clear();
                l.emplace_back().kind = kind_number;
            } },
        { "resize down", [](CssTokenList& l) { l.resize(2); } },
        { "resize up", [](CssTokenList& l) { l.resize(9); } },
        { "erase", [](CssTokenList& l) { l.erase(l.begin() + 1, l.begin() + 3); } },
        { "insert",
            [](CssTokenList& l) {
                CssToken hash;
                hash.kind = kind_hash;
                l.insert(l.begin() + 1, hash);
            } },
        { "index", [](CssTokenList& l) { l[2].kind = kind_string; } },
        { "at", [](CssTokenList& l) { l.at(0).children.clear(); } },
        { "front", [](CssTokenList& l) { l.front().text = "g"; } },
        { "back", [](CssTokenList& l) { l.back().number = 2; } },
        { "begin", [](CssTokenList& l) { l.begin()->kind = kind_ident; } },
        { "end", [](CssTokenList& l) { (l.end() - 1)->kind = kind_ident; } },
        { "data", [](CssTokenList& l) { l.data()[1].children.emplace_back().kind = kind_ident; } },
        { "range for",
            [](CssTokenList& l) {
                for (auto& token : l) {
                    token.number += 1;
                }
            } },
        { "reserve",
            [](CssTokenList& l) {
                l.reserve(64);
                l.emplace_back().kind = kind_ident;
            } },
        { "assign",
            [](CssTokenList& l) {
                auto other = values_of("z");
                l.assign(other.begin(), other.end());
            } },
        { "copy assigned", [](CssTokenList& l) { l = values_of("q r"); } },
        { "trim", [](CssTokenList& l) { l.trim_in_place(); } },
        { "share again",
            [](CssTokenList& l) {
                l.share_storage();
                l[0].kind = kind_ident;
            } },
    };
    for (bool in_scope : { false, true }) {
        std::optional<TokenArenaScope> scope;
        if (in_scope) {
            scope.emplace();
        }
        for (auto const& change : changes) {
            // Which holder changes (the first, a copy, a copy of a copy), and which of the
            // others goes first.
            for (int changed = 0; changed < 3; ++changed) {
                for (bool drop_first_early : { false, true }) {
                    SCOPED_TRACE(testing::Message() << change.name << " in_scope " << in_scope << " changed " << changed
                                                    << " drop " << drop_first_early);
                    auto expected_changed = values_of(text);
                    change.apply(expected_changed);
                    auto const unchanged = dump(values_of(text));
                    std::optional<CssTokenList> holders[3];
                    holders[0] = values_of(text);
                    holders[0]->reserve(12);
                    holders[0]->share_storage();
                    EXPECT_TRUE(holders[0]->shares_storage());
                    EXPECT_EQ(holders[0]->capacity(), holders[0]->size());
                    holders[1] = *holders[0];
                    holders[2] = *holders[1];
                    // Copies hold the same tokens, not copies of them.
                    EXPECT_EQ(std::as_const(*holders[2]).data(), std::as_const(*holders[0]).data());
                    if (drop_first_early && changed != 0) {
                        holders[0].reset();
                    }
                    change.apply(*holders[changed]);
                    EXPECT_EQ(dump(*holders[changed]), dump(expected_changed));
                    if (!holders[changed]->empty()) {
                        EXPECT_EQ((*holders[changed])[0].text, expected_changed[0].text);
                    }
                    for (int other = 0; other < 3; ++other) {
                        if (other != changed && holders[other]) {
                            EXPECT_EQ(dump(*holders[other]), unchanged);
                            EXPECT_EQ(std::as_const(*holders[other]).back().number, 1);
                        }
                    }
                    // A copy of a changed list is a copy of its own.
                    auto copy = *holders[changed];
                    EXPECT_EQ(dump(copy), dump(expected_changed));
                }
            }
        }
    }
}

TEST(TokenArena, nested_scopes_restore_the_outer_arena)
{
    TokenArenaScope outer;
    auto* outer_arena = current_token_arena();
    CssTokenList inner_list;
    {
        TokenArenaScope inner;
        EXPECT_NE(current_token_arena(), outer_arena);
        inner_list = values_of("f(x)");
        EXPECT_NE(inner_list.front().children.arena(), outer_arena);
    }
    EXPECT_EQ(current_token_arena(), outer_arena);
    auto outer_list = values_of("g(y)");
    EXPECT_EQ(outer_list.front().children.arena(), outer_arena);
    // Swapping lists of two arenas swaps their allocators with them.
    std::swap(inner_list, outer_list);
    EXPECT_EQ(dump(inner_list), dump(values_of("g(y)")));
    EXPECT_EQ(dump(outer_list), dump(values_of("f(x)")));
}

}
}
