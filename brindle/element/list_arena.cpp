#include "brindle/element/list_arena.h"

#include <algorithm>

namespace brindle::element {

ListHeader* ListArena::cut(std::size_t size_class)
{
    std::size_t const bytes = class_bytes(size_class);
    BASE_CHECK(size_class < m_free.size());
    if (bytes > last_chunk_bytes / 4) {
        // A block of its own; it stays with the arena and is taken again by its class.
        m_chunks.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(bytes / sizeof(std::max_align_t)));
        m_reserved += bytes;
        return reinterpret_cast<ListHeader*>(m_chunks.back().get());
    }
    if (static_cast<std::size_t>(m_end - m_next) < bytes) {
        // What is left of the chunk (a multiple of 16 bytes, as every block is) goes to the
        // free lists in blocks of the fine classes.
        while (m_end - m_next >= static_cast<std::ptrdiff_t>(smallest_bytes)) {
            std::size_t const piece = std::min(static_cast<std::size_t>(m_end - m_next), last_fine_bytes);
            auto* const block = reinterpret_cast<ListHeader*>(m_next);
            m_next += piece;
            BRINDLE_LIST_ARENA_UNPOISON(block, piece);
            give_back(block, piece);
        }
        // Chunks double, and hold at least four blocks of the class asked for.
        m_chunk_bytes = std::max(m_chunk_bytes == 0 ? first_chunk_bytes : std::min(m_chunk_bytes * 2, last_chunk_bytes),
            std::min(bytes * 4, last_chunk_bytes));
        m_chunks.push_back(
            std::make_unique_for_overwrite<std::max_align_t[]>(m_chunk_bytes / sizeof(std::max_align_t)));
        m_reserved += m_chunk_bytes;
        m_next = reinterpret_cast<std::byte*>(m_chunks.back().get());
        m_end = m_next + m_chunk_bytes;
        // Unused room reads as freed memory until it is cut.
        BRINDLE_LIST_ARENA_POISON(m_next, m_chunk_bytes);
    }
    auto* const block = reinterpret_cast<ListHeader*>(m_next);
    m_next += bytes;
    BRINDLE_LIST_ARENA_UNPOISON(block, bytes);
    return block;
}

}
