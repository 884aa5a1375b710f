#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "brindle/element/element_record.h"

namespace brindle::document {

// The word and space records that the page build made fresh (`append_text_children`), one
// bit an id, for the passes of `Document::from_html` that visit every child or every record
// and only skip those (rule offering, presentational hints, pending declarations): with the
// marks they pass a run of a text's records without reading one of them.
// While held, every marked record is a word or space without element fields. That holds
// because the marks are set only as such records are made, no id is given out again while
// they are held (a build takes no released id, and records are released only by the render
// tree), nothing before styles are computed makes fields for a text record, and
// `from_html` lets them go before its styles are computed.
// Belongs to its document's thread.
class FreshTextMarks {
public:
    // Starts marking, with room for ids below `bound`.
    void start(std::size_t bound)
    {
        m_bits.clear();
        m_bits.reserve(bound / 64 + 1);
        m_marking = 1;
    }
    // No more records are marked; those marked stay so.
    void stop_marking() { m_marking = 0; }
    // Lets every mark go, with its memory: the passes that read them are over.
    void clear()
    {
        m_bits = {};
        m_marking = 0;
    }
    bool marking() const { return m_marking != 0; }
    bool empty() const { return m_bits.empty(); }

    // Marks `first` and the `count - 1` ids after it.
    void mark_run(element::ElementId first, std::size_t count)
    {
        if (count == 0) {
            return;
        }
        std::size_t const end = std::size_t(first) + count;
        if (m_bits.size() < (end + 63) / 64) {
            m_bits.resize((end + 63) / 64, 0);
        }
        std::size_t word = first / 64;
        std::size_t const last_word = (end - 1) / 64;
        std::uint64_t const head = ~std::uint64_t(0) << (first % 64);
        std::uint64_t const tail = ~std::uint64_t(0) >> (63 - (end - 1) % 64);
        if (word == last_word) {
            m_bits[word] |= head & tail;
            return;
        }
        m_bits[word] |= head;
        while (++word < last_word) {
            m_bits[word] = ~std::uint64_t(0);
        }
        m_bits[last_word] |= tail;
    }

    bool marked(element::ElementId id) const
    {
        std::size_t const word = id / 64;
        return word < m_bits.size() && ((m_bits[word] >> (id % 64)) & 1) != 0;
    }

    // The first id from `id` on that is not marked (`id` itself when it is not).
    std::size_t next_unmarked(std::size_t id) const
    {
        std::size_t word = id / 64;
        if (word >= m_bits.size()) {
            return id;
        }
        std::uint64_t open = ~m_bits[word] & (~std::uint64_t(0) << (id % 64));
        while (open == 0) {
            if (++word == m_bits.size()) {
                return word * 64;
            }
            open = ~m_bits[word];
        }
        return word * 64 + std::size_t(std::countr_zero(open));
    }

    // The first index from `i` on (at most `children.size()`) whose child is not marked.
    // OPTIMIZATION: a text's records are listed as consecutive ids, so a stretch of them is
    // passed by comparing ids with their successors, without testing each one's mark.
    std::size_t skip_children(std::span<element::ElementId const> children, std::size_t i) const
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

private:
    // How many of the `limit` (at least 1) ids from `ids` on are `first` and its successors,
    // `ids[0]` being `first`; `first + limit` is at most 2^32.
    // OPTIMIZATION: four ids a step, as one 16-byte compare: a text's run is mostly long.
    static std::size_t consecutive_prefix(element::ElementId const* ids, std::size_t first, std::size_t limit)
    {
        using Lanes = std::uint32_t __attribute__((vector_size(16)));
        auto const base = static_cast<std::uint32_t>(first);
        Lanes expected = { base, base + 1, base + 2, base + 3 };
        Lanes const step = { 4, 4, 4, 4 };
        std::size_t k = 0;
        for (; k + 4 <= limit; k += 4) {
            Lanes got;
            std::memcpy(&got, ids + k, sizeof got);
            Lanes const differ = got ^ expected;
            std::uint64_t halves[2];
            std::memcpy(halves, &differ, sizeof halves);
            if ((halves[0] | halves[1]) != 0) {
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

    std::vector<std::uint64_t> m_bits;
    std::uint8_t m_marking { 0 };
};

}
