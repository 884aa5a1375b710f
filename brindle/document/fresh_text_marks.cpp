#include "brindle/document/fresh_text_marks.h"

#include <algorithm>
#include <cstring>

namespace brindle::document {

namespace {

using Lanes = std::uint32_t __attribute__((vector_size(16)));

// Whether some lane of `differ` is not 0.
bool any_lane(Lanes differ)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &differ, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The four ids from `ids` on, as lanes.
Lanes load_lanes(element::ElementId const* ids)
{
    Lanes got;
    std::memcpy(&got, ids, sizeof got);
    return got;
}

// How many of the `limit` (at least 1) ids from `ids` on are `first` and its successors,
// `ids[0]` being `first`; `first + limit` is at most 2^32.
// OPTIMIZATION: sixteen ids a step while they last, with one test of all four lanes' worth,
// as the runs of a page's texts are long; then four a step, then one.
std::size_t consecutive_prefix(element::ElementId const* ids, std::size_t first, std::size_t limit)
{
    auto const base = static_cast<std::uint32_t>(first);
    Lanes expected = { base, base + 1, base + 2, base + 3 };
    Lanes const step = { 4, 4, 4, 4 };
    std::size_t k = 0;
    for (; k + 16 <= limit; k += 16) {
        Lanes const differ = (load_lanes(ids + k) ^ expected) | (load_lanes(ids + k + 4) ^ (expected + step))
            | (load_lanes(ids + k + 8) ^ (expected + 2 * step)) | (load_lanes(ids + k + 12) ^ (expected + 3 * step));
        if (any_lane(differ)) {
            break;
        }
        expected += 4 * step;
    }
    for (; k + 4 <= limit; k += 4) {
        if (any_lane(load_lanes(ids + k) ^ expected)) {
            break;
        }
        expected += step;
    }
    k = k == 0 ? 1 : k;
    while (k < limit && ids[k] == first + k) {
        ++k;
    }
    return k;
}

}

void FreshTextMarks::unmark_long_run(element::ElementId first, std::size_t count)
{
    std::size_t const end = std::min(std::size_t(first) + count, m_bits.size() * 64);
    if (std::size_t(first) >= end) {
        return;
    }
    std::size_t word = first / 64;
    std::size_t const last_word = (end - 1) / 64;
    std::uint64_t const head = ~std::uint64_t(0) << (first % 64);
    std::uint64_t const tail = ~std::uint64_t(0) >> (63 - (end - 1) % 64);
    if (word == last_word) {
        m_bits[word] &= ~(head & tail);
        return;
    }
    m_bits[word] &= ~head;
    while (++word < last_word) {
        m_bits[word] = 0;
    }
    m_bits[last_word] &= ~tail;
}

std::size_t FreshTextMarks::skip_marked_run(std::span<element::ElementId const> children, std::size_t i) const
{
    std::size_t const size = children.size();
    while (i < size && marked(children[i])) {
        std::size_t const first = children[i];
        std::size_t const run = next_unmarked(first) - first;
        std::size_t const limit = run < size - i ? run : size - i;
        i += consecutive_prefix(children.data() + i, first, limit);
    }
    return i;
}

}
