/*
 * Checks the attribute map against std::map as a model: the same operations go to both, and their
 * contents, return values and look-ups must agree. One test drives a long pseudo-random sequence
 * of changes over a fixed pool of names and compares the two after every step; the others cover
 * copies, moves, equality and construction from a list. The comparison helper flattens both
 * containers to vectors of pairs, so order counts as well as content. A new mutating method needs
 * its own case in the random switch to be covered there.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/attribute_map.h"

namespace brindle::element {
namespace {

using Reference = std::map<std::string, std::string, std::less<>>;

std::vector<std::pair<std::string, std::string>> entries_of(AttributeMap const& map)
{
    return { map.begin(), map.end() };
}

// The model's pairs have const keys; building the vector converts them to the same pair type as
// the other overload gives, so the two results can be compared directly.
std::vector<std::pair<std::string, std::string>> entries_of(Reference const& map) { return { map.begin(), map.end() }; }

// Names whose byte order is not their order as signed chars or by length, with a NUL inside
// and the empty name.
// and the empty name; and names of fifteen and sixteen bytes, each side of the longest that
// `insert_or_assign_copy` copies in a step of fixed size.
std::vector<std::string> const names { "", "a", "A", "ab", "b", "class", "data-k", "id", "style", "z",
    std::string("a\0b", 3), std::string("a\0", 2), "\x7f", "\x80", "\xff", "\xc3\xa9", "aria-labelledby",
    "aria-describedby" };

// Looks up the whole pool, not just the names present, so misses and the insertion points of
// absent names are checked too. A failed ASSERT leaves this helper only; the calling test goes on.
void expect_same(AttributeMap const& map, Reference const& reference)
{
    ASSERT_EQ(entries_of(map), entries_of(reference));
    EXPECT_EQ(map.size(), reference.size());
    EXPECT_EQ(map.empty(), reference.empty());
    for (std::string const& name : names) {
        SCOPED_TRACE(name);
        auto const found = map.find(name);
        auto const expected = reference.find(name);
        // Stops here on a mismatch, since below a hit in one container is taken as leave to
        // dereference the iterator of the other.
        ASSERT_EQ(found == map.end(), expected == reference.end());
        if (found != map.end()) {
            EXPECT_EQ(found->first, expected->first);
            EXPECT_EQ(found->second, expected->second);
            EXPECT_EQ(map.at(name), expected->second);
        }
        EXPECT_EQ(map.contains(name), reference.contains(name));
        EXPECT_EQ(map.count(name), reference.count(name));
        // Positions are compared, as iterators of two container types cannot be; an absent name
        // must give the index where it would be inserted.
        EXPECT_EQ(map.lower_bound(name) - map.begin(),
            std::distance(reference.begin(), reference.lower_bound(std::string_view(name))));
    }
}

TEST(AttributeMap, every_change_gives_what_an_ordered_map_gives)
{
    // The fixed seed makes each run take the same steps, so the step number in a failure's trace
    // is enough to find it again.
    std::mt19937 random(7);
    auto pick_name = [&] { return names[random() % names.size()]; };
    AttributeMap map;
    Reference reference;
    std::size_t largest = 0;
    // Steps enough for maps both side of the size where a look-up stops testing each entry.
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        std::string const name = pick_name();
        // The letter changes with the step, so an overwrite by a later step rarely goes unnoticed:
        // step 0 writes a's, step 27 writes b's.
        std::string const value = std::string(random() % 3 == 0 ? 40 : 3, static_cast<char>('a' + step % 26));
        switch (random() % 10) {
        case 0: {
            auto const [at, added] = map.insert_or_assign(name, value);
            auto const [expected, expected_added] = reference.insert_or_assign(name, value);
            EXPECT_EQ(added, expected_added);
            EXPECT_EQ(at->first, expected->first);
            EXPECT_EQ(at->second, expected->second);
            break;
        }
        case 1: {
            // A key made on the spot, moved in, as the page build hands them over.
            auto const [at, added] = map.insert_or_assign(std::string(name), std::string(value));
            EXPECT_EQ(added, reference.insert_or_assign(name, value).second);
            EXPECT_EQ(at->second, reference.at(name));
            break;
        }
        case 2: {
            auto const [at, added] = map.try_emplace(name, value);
            auto const [expected, expected_added] = reference.try_emplace(name, value);
            EXPECT_EQ(added, expected_added);
            EXPECT_EQ(at->second, expected->second);
            break;
        }
        case 3:
            EXPECT_EQ(map.emplace(name, value).second, reference.emplace(name, value).second);
            break;
        case 4:
            EXPECT_EQ(map.insert({ name, value }).second, reference.insert({ name, value }).second);
            break;
        case 5:
            // A missing name starts from an empty value and a present one is extended, so repeated
            // hits also make values of other lengths.
            map[name] += value;
            reference[name] += value;
            break;
        case 6:
            EXPECT_EQ(map.erase(name), reference.erase(name));
            break;
        case 7:
            // An empty map has no entry to erase, and the remainder by its size would divide by
            // zero.
            if (!reference.empty()) {
                std::size_t const index = random() % reference.size();
                auto const next = map.erase(map.begin() + index);
                auto const expected = reference.erase(std::next(reference.begin(), static_cast<long>(index)));
                EXPECT_EQ(next - map.begin(), std::distance(reference.begin(), expected));
            }
            break;
        case 8: {
            // Values each side of fifteen bytes, some held in memory of their own though
            // short (a string cut after it grew), whose bytes past the end are another's.
            static constexpr std::size_t sizes[] = { 0, 1, 3, 14, 15, 16, 40 };
            // Cut to 3, the string typically still has its old letters after the terminator. The
            // fixed-size copy takes fifteen bytes, those letters included, so the stored value
            // matches the model only if it is then trimmed to 3.
            std::string copied(40, static_cast<char>('A' + step % 26));
            copied.resize(sizes[random() % std::size(sizes)]);
            if (random() % 2 == 0) {
                copied.shrink_to_fit();
            }
            auto const [at, added] = map.insert_or_assign_copy(name, copied);
            auto const [expected, expected_added] = reference.insert_or_assign(name, copied);
            EXPECT_EQ(added, expected_added);
            EXPECT_EQ(at->first, expected->first);
            EXPECT_EQ(at->second, expected->second);
            break;
        }
        default:
            if (random() % 8 == 0) {
                map.clear();
                reference.clear();
            }
            break;
        }
        expect_same(map, reference);
        largest = std::max(largest, map.size());
    }
    // Without a map of more than 8 entries, the ordered search in find would never have run and
    // the test would prove nothing about it.
    EXPECT_GT(largest, 8u);
}

TEST(AttributeMap, copies_moves_and_comparisons_keep_the_entries)
{
    // None, one (held inline) and several entries (held in a block).
    std::vector<Reference> const cases { {}, { { "class", "x" } },
        { { "style", std::string(50, 's') }, { "class", "x" }, { "id", "a" } } };
    for (Reference const& reference : cases) {
        SCOPED_TRACE(reference.size());
        AttributeMap map;
        for (auto const& [name, value] : reference) {
            map.insert_or_assign(name, value);
        }
        AttributeMap copy = map;
        expect_same(copy, reference);
        // Starts with a name that none of the cases has, so an assignment that merged instead of
        // replacing would show.
        AttributeMap assigned { { "title", "t" } };
        assigned = map;
        expect_same(assigned, reference);
        AttributeMap moved = std::move(copy);
        expect_same(moved, reference);
        AttributeMap move_assigned { { "title", "t" }, { "alt", "a" } };
        move_assigned = std::move(assigned);
        expect_same(move_assigned, reference);
        for (Reference const& other : cases) {
            AttributeMap other_map;
            for (auto const& [name, value] : other) {
                other_map.insert_or_assign(name, value);
            }
            EXPECT_EQ(map == other_map, reference == other);
        }
        // Grown past its inline room and back to one entry: moved out of its block.
        AttributeMap shrunk = map;
        // These names sort before and after those of every case, so entries are added and removed
        // at both ends and the original content must come back.
        shrunk.insert_or_assign("aaa", "1");
        shrunk.insert_or_assign("zzz", "2");
        shrunk.erase("aaa");
        shrunk.erase("zzz");
        AttributeMap taken = std::move(shrunk);
        expect_same(taken, reference);
        // Reading the moved-from map is intended: being empty afterwards is part of its contract.
        EXPECT_TRUE(shrunk.empty());
        AttributeMap taken_again { { "title", "t" } };
        taken_again = std::move(taken);
        expect_same(taken_again, reference);
        EXPECT_TRUE(taken.empty());
        Reference changed = reference;
        // Adds the entry in the empty case and turns x into y in the others, so both comparisons
        // below must give false.
        changed["class"] = "y";
        AttributeMap changed_map = map;
        changed_map["class"] = "y";
        EXPECT_EQ(map == changed_map, reference == changed);
    }
}

TEST(AttributeMap, a_list_of_entries_keeps_the_first_of_equal_names_in_name_order)
{
    // Unsorted on purpose: the result runs "", class, title, with title keeping 1 because the
    // later 3 is ignored.
    AttributeMap const map { { "title", "1" }, { "class", "2" }, { "title", "3" }, { "", "4" } };
    Reference const reference { { "title", "1" }, { "class", "2" }, { "title", "3" }, { "", "4" } };
    expect_same(map, reference);
}

}
}
