/*
 * Grows the storage behind the table's two parallel arrays: `reserve` asks for an exact size,
 * `grow` doubles, and both end in `reallocate`, which carries over the filled rows.
 */
#include "ozmin-safe/vellum/vellum_semantic/node_table.h"

#include <algorithm>
#include <cstring>

namespace vellum::semantic {

void NodeTable::reserve(std::uint32_t nodes)
{
    auto const wanted = std::uint64_t { m_size } + nodes;
    if (wanted > m_capacity) {
        reallocate(wanted);
    }
}

void NodeTable::grow() { reallocate(std::max<std::uint64_t>(16, 2 * std::uint64_t { m_capacity })); }

void NodeTable::reallocate(std::uint64_t capacity)
{
    // Ids are 32-bit with one value kept for "none": no table holds more rows than that.
    capacity = std::min<std::uint64_t>(capacity, 0xFFFFFFFFu);
    // After the clamp this holds only for a table already at 0xFFFFFFFF rows.
    if (capacity <= m_size) [[unlikely]] {
        base::check_failed(nonmax_overflow_text);
    }
    auto rows = std::make_unique_for_overwrite<Row[]>(capacity);
    auto ends = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
    // An empty table may still have null arrays, which `memcpy` must not be given.
    if (m_size != 0) {
        std::memcpy(rows.get(), m_rows.get(), std::size_t { m_size } * sizeof(Row));
        std::memcpy(ends.get(), m_subtree_ends.get(), std::size_t { m_size } * sizeof(std::uint32_t));
    }
    m_rows = std::move(rows);
    m_subtree_ends = std::move(ends);
    m_capacity = static_cast<std::uint32_t>(capacity);
}

}
