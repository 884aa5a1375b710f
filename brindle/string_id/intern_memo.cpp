/*
 * Slow path of the memo: asks the table for a text the memo lacks, stores the answer in the free
 * slot where the search ended, and doubles the slots once more than half are used.
 */
#include "brindle/string_id/intern_memo.h"

#include <utility>

namespace brindle::string_id {

std::uint32_t InternMemo::intern_and_keep(
    std::string_view text, std::uint64_t head, std::uint64_t tail, std::size_t slot)
{
    std::uint32_t const id = m_table.intern(text);
    if (m_kept == max_kept) {
        return id;
    }
    m_entries[slot] = Entry { head, tail, id, static_cast<std::uint32_t>(text.size()) };
    ++m_kept;
    // The 129th entry (258 > 256) doubles 256 slots to 512, and `slot` is stale from then on. With
    // `max_kept` entries the growth ends at 4096 slots.
    if (2 * m_kept > m_entries.size()) {
        // Each entry again at its place in a table twice the size, found as `intern` finds it.
        std::vector<Entry> old(2 * m_entries.size());
        std::swap(old, m_entries);
        std::size_t const mask = m_entries.size() - 1;
        for (Entry const& entry : old) {
            if (entry.size == 0) {
                continue;
            }
            std::size_t at = first_slot(entry.head, entry.tail, entry.size) & mask;
            while (m_entries[at].size != 0) {
                at = (at + 1) & mask;
            }
            m_entries[at] = entry;
        }
    }
    return id;
}

}
