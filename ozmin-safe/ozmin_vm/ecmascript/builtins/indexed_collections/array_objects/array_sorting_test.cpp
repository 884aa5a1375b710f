/*
 * Tests the merge sort and the relative index helper directly, without running any script. The
 * sort receives a vector of positions and a callback saying whether one position must go after
 * another, so the tests can count calls, give false answers or fail at a chosen call. They check
 * stability, a limit on the number of comparisons, that no position is lost or repeated, and that
 * errors pass through unchanged.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/sorting.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"

namespace ozmin::vm {

namespace {

// Carries the number of the failing call, so a test can tell that the error it gets back is the
// one it raised.
struct Failure {
    uint64_t at;
};
using Answer = base::Result<bool, Failure>;

std::vector<uint32_t> identity(size_t n)
{
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

// The comparison count bound of the merge sort: insertion runs of 16 (at most 120 each) and
// one comparison per item and merge pass.
uint64_t comparison_bound(size_t n)
{
    uint64_t passes = 0;
    // With runs of 16 and n = 1000, the widths 16, 32, 64, 128, 256 and 512 make 6 passes, so the
    // bound is 8000 + 6000 = 14000. The factor 8 covers 120 comparisons per 16 items, which is 7.5
    // each.
    for (size_t width = sorting::run_width; width < n; width *= 2) {
        ++passes;
    }
    return uint64_t(n) * 8 + uint64_t(n) * passes;
}

TEST(ArraySorting, orders_stably_with_ties_kept_in_input_order)
{
    // The sizes sit on both sides of the run width, and seeding with n makes each case repeatable.
    for (size_t n : { 0u, 1u, 2u, 15u, 16u, 17u, 40u, 1000u, 4099u }) {
        SCOPED_TRACE(n);
        std::vector<int> keys(n);
        std::mt19937 random { uint32_t(n) };
        for (auto& key : keys) {
            // Only seven distinct keys, so the larger sizes are full of ties.
            key = int(random() % 7);
        }
        auto order = identity(n);
        auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) { return Answer(keys[a] > keys[b]); });
        ASSERT_TRUE(sorted.has_value());
        auto expected = identity(n);
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        // Compares positions, not keys: two equal keys that changed places would look sorted but
        // fail here.
        EXPECT_EQ(order, expected);
    }
}

// A comparison that lies (random, always true, always false, flipping) still ends within the
// bound with a permutation of the positions.
TEST(ArraySorting, a_lying_comparison_ends_in_bounded_calls_with_a_permutation)
{
    std::mt19937 random(7);
    struct Liar {
        char const* name;
        std::function<bool(uint32_t, uint32_t)> answer;
    };
    bool flip = false;
    Liar const liars[] = {
        { "random", [&](uint32_t, uint32_t) { return (random() & 1) != 0; } },
        { "always greater", [](uint32_t, uint32_t) { return true; } },
        { "never greater", [](uint32_t, uint32_t) { return false; } },
        { "flipping", [&](uint32_t, uint32_t) { return flip = !flip; } },
    };
    for (auto const& liar : liars) {
        // 17 and 65537 are each one above a power of two, which leaves a last run of a single
        // item.
        for (size_t n : { 17u, 1000u, 65537u }) {
            SCOPED_TRACE(std::string(liar.name) + " " + std::to_string(n));
            auto order = identity(n);
            uint64_t calls = 0;
            auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) {
                ++calls;
                return Answer(liar.answer(a, b));
            });
            ASSERT_TRUE(sorted.has_value());
            EXPECT_LE(calls, comparison_bound(n));
            auto seen = order;
            std::sort(seen.begin(), seen.end());
            // Sorting a copy back to 0..n-1 shows that each position occurs exactly once, whatever
            // order the lies produced.
            EXPECT_EQ(seen, identity(n));
        }
    }
}

// The first failing comparison ends the sort with its error, after no more calls.
TEST(ArraySorting, a_failing_comparison_ends_the_sort_at_once)
{
    for (uint64_t fail_at : { 1u, 3u, 200u, 5000u }) {
        auto order = identity(3000);
        uint64_t calls = 0;
        // Reversing the order takes more than 5000 comparisons.
        auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) -> Answer {
            if (++calls == fail_at) {
                return Failure { fail_at };
            }
            return Answer(a < b);
        });
        ASSERT_FALSE(sorted.has_value());
        EXPECT_EQ(sorted.error().at, fail_at);
        // An equal count shows that the callback was not called again after its failure.
        EXPECT_EQ(calls, fail_at);
    }
}

TEST(ArraySorting, relative_indexes_count_back_from_the_length_and_clamp)
{
    struct Case {
        int64_t r;
        uint64_t length;
        uint64_t index;
    };
    // Covers both clamps: 9 stops at the length 5, and -9 stops at 0. INT64_MIN has no positive
    // counterpart in int64_t, so it catches a calculation that negates the index first.
    Case const cases[] = {
        { 0, 5, 0 },
        { 3, 5, 3 },
        { 9, 5, 5 },
        { -1, 5, 4 },
        { -5, 5, 0 },
        { -9, 5, 0 },
        { INT64_MIN, 5, 0 },
        { INT64_MAX, 5, 5 },
        { -1, 0, 0 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(array_ops::relative_index(c.r, c.length), c.index) << c.r << " " << c.length;
    }
}

}

}
