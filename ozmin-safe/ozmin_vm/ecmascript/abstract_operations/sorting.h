#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The stable merge sort of the sort built-ins: runs of 16 sorted by straight insertion, then
// bottom-up merges of doubling width. It orders a permutation of positions and reads the
// items only through the comparison, so a comparison that runs script sees the items where
// their owner keeps them (rooted), and a comparison that lies (random, inconsistent) still
// ends after O(n log n) calls with a permutation.
namespace ozmin::vm::sorting {

inline constexpr size_t run_width = 16;

// `greater(a, b)` answers whether the item at position a sorts after the one at b, as a
// `base::Result<bool, E>`-like value (`has_value()`, `value()`, `error()`); its first failure
// ends the sort and is returned. `order` holds the positions to sort.
template<typename Order, typename Greater> auto merge_sort(Order& order, Greater&& greater) -> decltype(greater(0, 0))
{
    using Result = decltype(greater(0, 0));
    size_t n = order.size();
    if (n < 2) {
        return Result(false);
    }
    // Runs of 16 by straight insertion: the item steps left while its left neighbour is
    // greater.
    for (size_t start = 0; start < n; start += run_width) {
        size_t end = std::min(n, start + run_width);
        for (size_t p = start + 1; p < end; ++p) {
            for (size_t q = p; q > start; --q) {
                Result after = greater(order[q - 1], order[q]);
                if (!after.has_value()) {
                    return after;
                }
                if (!after.value()) {
                    break;
                }
                std::swap(order[q - 1], order[q]);
            }
        }
    }
    if (n <= run_width) {
        return Result(false);
    }
    Order scratch(order);
    Order* source = &order;
    Order* destination = &scratch;
    for (size_t width = run_width; width < n; width *= 2) {
        for (size_t i = 0; i < n; i += 2 * width) {
            size_t mid = std::min(n, i + width);
            size_t end = std::min(n, mid + width);
            size_t left = i;
            size_t right = mid;
            size_t out = i;
            // The right head goes first only when the left one is greater: ties keep their order.
            while (left < mid && right < end) {
                Result after = greater((*source)[left], (*source)[right]);
                if (!after.has_value()) {
                    return after;
                }
                (*destination)[out++] = after.value() ? (*source)[right++] : (*source)[left++];
            }
            while (left < mid) {
                (*destination)[out++] = (*source)[left++];
            }
            while (right < end) {
                (*destination)[out++] = (*source)[right++];
            }
        }
        std::swap(source, destination);
    }
    if (source != &order) {
        order = *source;
    }
    return Result(false);
}

}
