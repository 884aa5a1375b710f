#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/hint_list.h"

namespace brindle::element {
namespace {

PresentationalHint hint_of(std::string text, std::uint32_t property)
{
    PresentationalHint hint;
    hint.value = std::move(text);
    hint.property = property;
    return hint;
}

// The hints' texts and properties, in order.
std::vector<std::pair<std::string, std::uint32_t>> contents(HintList const& list)
{
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (PresentationalHint const& hint : list) {
        out.emplace_back(std::get<std::string>(hint.value), hint.property);
    }
    return out;
}

using Contents = std::vector<std::pair<std::string, std::uint32_t>>;

TEST(HintList, copies_share_until_one_changes_and_each_change_stays_its_own)
{
    // Each case starts from `original` holding two hints and `copy` made from it, then
    // changes one of them; the other must read as before. Long texts, so that a block shared
    // by mistake or freed early shows in the sanitizer builds too.
    std::string const long_a(40, 'a');
    std::string const long_b(40, 'b');
    struct Case {
        char const* name;
        void (*change)(HintList& original, HintList& copy);
        Contents original;
        Contents copy;
        bool shared_after;
    };
    Contents const both { { long_a, 1 }, { long_b, 2 } };
    Case const cases[] = {
        { "nothing changed", [](HintList&, HintList&) {}, both, both, true },
        { "copy added to", [](HintList&, HintList& copy) { copy.push_back(hint_of("block", 3)); }, both,
            { { long_a, 1 }, { long_b, 2 }, { "block", 3 } }, false },
        { "original added to", [](HintList& original, HintList&) { original.emplace_back().property = 4; },
            { { long_a, 1 }, { long_b, 2 }, { "", 4 } }, both, false },
        { "copy cleared", [](HintList&, HintList& copy) { copy.clear(); }, both, {}, false },
        { "original cleared", [](HintList& original, HintList&) { original.clear(); }, {}, both, false },
        { "copy assigned an empty list", [](HintList&, HintList& copy) { copy = HintList(); }, both, {}, false },
        { "copy assigned itself",
            [](HintList&, HintList& copy) {
                HintList& same = copy;
                copy = same;
            },
            both, both, true },
        // A list moved from is empty, as a vector moved from.
        { "original moved into the copy", [](HintList& original, HintList& copy) { copy = std::move(original); },
            Contents(), both, false },
        { "copy assigned a third list's copy, then that list changed",
            [](HintList&, HintList& copy) {
                HintList third;
                third.push_back(hint_of("inline", 5));
                copy = third;
                third.push_back(hint_of("none", 6));
            },
            both, { { "inline", 5 } }, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HintList original;
        original.push_back(hint_of(long_a, 1));
        original.push_back(hint_of(long_b, 2));
        HintList copy(original);
        ASSERT_TRUE(copy.shares_block_with(original));
        c.change(original, copy);
        EXPECT_EQ(contents(original), c.original);
        EXPECT_EQ(contents(copy), c.copy);
        EXPECT_EQ(original.size(), c.original.size());
        EXPECT_EQ(copy.empty(), c.copy.empty());
        EXPECT_EQ(copy.shares_block_with(original), c.shared_after);
    }
}

TEST(HintList, the_last_of_many_holders_frees_the_block_whichever_goes_last)
{
    // Holders made by copy construction, copy assignment and moves, let go of in every
    // order: the block lives while any holds it (the sanitizer build checks the frees).
    for (int last = 0; last < 4; ++last) {
        SCOPED_TRACE(last);
        std::vector<HintList> holders(4);
        holders[0].push_back(hint_of(std::string(64, 'x'), 7));
        holders[1] = holders[0];
        HintList moved(holders[1]);
        holders[2] = std::move(moved);
        holders[3] = HintList(holders[2]);
        for (int i = 0; i < 4; ++i) {
            if (i != last) {
                holders[std::size_t(i)].clear();
            }
        }
        HintList const& kept = holders[std::size_t(last)];
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(std::get<std::string>(kept[0].value), std::string(64, 'x'));
        EXPECT_EQ(kept[0].property, 7u);
    }
    // An empty list holds no block: its copies share nothing.
    HintList empty;
    HintList empty_copy(empty);
    EXPECT_FALSE(empty_copy.shares_block_with(empty));
    EXPECT_EQ(empty_copy.begin(), empty_copy.end());
}

}
}
