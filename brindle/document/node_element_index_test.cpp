#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/node_element_index.h"

namespace brindle::document {
namespace {

using element::ElementId;
using Reference = std::map<std::uint64_t, std::vector<ElementId>>;

// What the index holds, entry by entry in its own order, against the ordered map it stands
// for: the same entries, in ascending node order, each with the same ids; and `find` and
// `contains` agree for every node up to a few past the last.
void expect_same(NodeElementIndex const& index, Reference const& reference)
{
    Reference listed;
    std::uint64_t previous = 0;
    bool first = true;
    for (auto const& [node, ids] : index) {
        EXPECT_TRUE(first || node > previous) << node;
        first = false;
        previous = node;
        listed[node] = std::vector<ElementId>(ids.begin(), ids.end());
        std::vector<ElementId> by_index;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            by_index.push_back(ids[i]);
        }
        EXPECT_EQ(by_index, listed[node]) << node;
        EXPECT_EQ(ids.empty(), listed[node].empty()) << node;
    }
    EXPECT_EQ(listed, reference);
    EXPECT_EQ(index.size(), reference.size());
    EXPECT_EQ(index.empty(), reference.empty());
    std::uint64_t const last = reference.empty() ? 0 : reference.rbegin()->first;
    for (std::uint64_t node = 0; node <= last + 3; ++node) {
        auto const found = index.find(node);
        auto const expected = reference.find(node);
        ASSERT_EQ(found.has_value(), expected != reference.end()) << node;
        EXPECT_EQ(index.contains(node), found.has_value()) << node;
        if (found) {
            EXPECT_EQ(std::vector<ElementId>(found->begin(), found->end()), expected->second) << node;
            if (!found->empty()) {
                EXPECT_EQ(found->front(), expected->second.front()) << node;
            }
        }
    }
}

TEST(NodeElementIndex, holds_what_an_ordered_map_of_lists_holds)
{
    struct Case {
        char const* name;
        std::uint64_t node;
        std::vector<ElementId> ids;
    };
    // Runs, lists out of order, gaps, repeats, empty lists, ids at the top of the range, and
    // entries replaced by other kinds of list.
    Case const cases[] = {
        { "one element", 3, { 7 } },
        { "a text's run", 4, { 8, 9, 10, 11, 12, 13 } },
        { "an empty text", 6, {} },
        { "a node before the others", 0, { 1 } },
        { "ids out of order", 9, { 20, 19, 21 } },
        { "a gap in the ids", 10, { 30, 31, 33 } },
        { "a repeated id", 11, { 40, 40 } },
        { "ids at the top", 12, { UINT32_MAX - 1, UINT32_MAX } },
        { "a lone top id", 13, { UINT32_MAX } },
        { "a run becomes a list", 4, { 50, 52 } },
        { "a list becomes a run", 9, { 60, 61, 62, 63 } },
        { "a list becomes empty", 4, {} },
        { "a run becomes a list again", 3, { 5, 3 } },
        { "a far node", 5000, { 2, 1 } },
    };
    // Without room reserved, with room for some of the nodes and with room for all: a
    // node's first entry is written in line where its slot is made already.
    for (std::size_t const reserved : { 0, 8, 6000 }) {
        SCOPED_TRACE(reserved);
        NodeElementIndex index;
        index.reserve_nodes(reserved);
        Reference reference;
        expect_same(index, reference);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            index.assign(c.node, c.ids);
            reference[c.node] = c.ids;
            expect_same(index, reference);
        }
        // A run noted by its first id and count reads as the same list given whole.
        NodeElementIndex runs;
        runs.reserve_nodes(reserved);
        runs.assign_run(2, 100, 3);
        runs.assign_run(1, 0, 0);
        runs.assign_run(7, UINT32_MAX, 1);
        runs.assign_run(9, 5, 2);
        runs.assign_run(9, 6, 1);
        expect_same(runs, Reference { { 1, {} }, { 2, { 100, 101, 102 } }, { 7, { UINT32_MAX } }, { 9, { 6 } } });
    }
}

TEST(NodeElementIndex, a_list_replaced_again_and_again_keeps_the_pool_small)
{
    // A text patched in place many times, its new records never in a run, beside a few
    // lists that must survive every compaction of the pool.
    NodeElementIndex index;
    Reference reference;
    for (std::uint64_t node = 0; node < 40; node += 4) {
        std::vector<ElementId> ids { ElementId(node * 10 + 3), ElementId(node * 10 + 1) };
        index.assign(node, ids);
        reference[node] = ids;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::uint64_t const node = 1 + 4 * (random() % 10);
        std::vector<ElementId> ids(1 + random() % 12);
        for (ElementId& id : ids) {
            id = static_cast<ElementId>(random() % 100000);
        }
        // Now and then a run, which frees the node's share of the pool.
        if (round % 7 == 0) {
            for (std::size_t i = 1; i < ids.size(); ++i) {
                ids[i] = ids[0] + static_cast<ElementId>(i);
            }
        }
        index.assign(node, ids);
        reference[node] = ids;
        if (round % 500 == 0) {
            SCOPED_TRACE(round);
            expect_same(index, reference);
        }
    }
    expect_same(index, reference);
    // At most the lists named now, twice over, above the floor under which it is kept.
    std::size_t named = 0;
    for (auto const& [node, ids] : reference) {
        named += ids.size();
    }
    EXPECT_LE(index.pool_size_for_testing(), 2 * named + 1024 + 12);
}

}
}
