#include "brindle/document/node_element_index.h"

#include <algorithm>
#include <limits>

#include "base/check.h"

namespace brindle::document {

namespace {

// A pool holding fewer ids than this is never compacted: a small document's pool stays as
// it is.
constexpr std::size_t compaction_floor = 1024;

}

void NodeElementIndex::assign(std::uint64_t node, std::span<ElementId const> ids)
{
    bool is_run = true;
    for (std::size_t i = 1; i < ids.size() && is_run; ++i) {
        is_run = ids[i] == ids[0] + i;
    }
    if (is_run) {
        assign_run(node, ids.empty() ? 0 : ids[0], ids.size());
        return;
    }
    Slot& slot = slot_to_write(node, ids.size());
    BASE_CHECK(m_pool.size() <= std::numeric_limits<std::uint32_t>::max() - ids.size());
    auto const start = static_cast<std::uint32_t>(m_pool.size());
    // `slot` stays valid: the pool is another list.
    m_pool.insert(m_pool.end(), ids.begin(), ids.end());
    slot.start = start;
    slot.tag = (static_cast<std::uint32_t>(ids.size()) + 1) | pooled_bit;
}

NodeElementIndex::Slot& NodeElementIndex::slot_to_write(std::uint64_t node, std::size_t count)
{
    // The count plus one leaves the pooled bit free.
    BASE_CHECK(count < pooled_bit - 1);
    // A node index is a place in its tree's node list.
    BASE_CHECK(node < std::numeric_limits<std::uint32_t>::max());
    // OPTIMIZATION: grown to the room reserved at once (`reserve_nodes`), not a slot a
    // node: a build writes the nodes in ascending order. Slots past the last entry are
    // empty, as if absent.
    if (node >= m_slots.size()) {
        m_slots.resize(std::max<std::size_t>(node + 1, m_slots.capacity()));
    }
    Slot& slot = m_slots[node];
    if (slot.tag == 0) {
        ++m_size;
    } else if (slot.tag & pooled_bit) {
        m_pool_garbage += (slot.tag & ~pooled_bit) - 1;
        slot.tag = 0;
        // A node whose list is replaced again and again (a text patched in place) must not
        // grow the pool without end: once most of it is unnamed, the named lists move to a
        // new one.
        if (m_pool_garbage >= compaction_floor && m_pool_garbage > m_pool.size() / 2) {
            compact_pool();
        }
        // Marked present again; the caller writes the rest.
        slot.tag = 1;
    }
    return slot;
}

void NodeElementIndex::compact_pool()
{
    std::vector<ElementId> pool;
    pool.reserve(m_pool.size() - m_pool_garbage);
    for (Slot& slot : m_slots) {
        if (slot.tag & pooled_bit) {
            std::uint32_t const count = (slot.tag & ~pooled_bit) - 1;
            auto const start = static_cast<std::uint32_t>(pool.size());
            pool.insert(pool.end(), m_pool.begin() + slot.start, m_pool.begin() + slot.start + count);
            slot.start = start;
        }
    }
    m_pool = std::move(pool);
    m_pool_garbage = 0;
}

}
