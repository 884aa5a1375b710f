#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

}
}
