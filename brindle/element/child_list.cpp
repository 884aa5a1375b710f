/*
 * Moves the blocks behind a ChildList between lists, an arena's chunks and the heap. When a list
 * needs room, reallocate takes a block from its arena, or from malloc if it has none or the size
 * is not cut from chunks. The block's header keeps its arena and capacity, and release_block picks
 * the way back from these two alone, so they must stay as reallocate wrote them.
 */
#include "brindle/element/child_list.h"

#include <algorithm>
#include <cstdlib>

namespace brindle::element {

ChildBlock* ChildListArena::cut(std::size_t size_class)
{
    std::size_t const bytes = class_bytes(size_class);
    BASE_CHECK(size_class < m_free.size());
    if (static_cast<std::size_t>(m_end - m_next) < bytes) {
        // What is left of the chunk (a multiple of 32 bytes, as every block is) goes to the
        // free lists in the largest blocks it holds.
        while (m_end - m_next >= static_cast<std::ptrdiff_t>(smallest_bytes)) {
            std::size_t piece_class = 0;
            while (
                piece_class + 1 < classes && class_bytes(piece_class + 1) <= static_cast<std::size_t>(m_end - m_next)) {
                ++piece_class;
            }
            auto* const block = reinterpret_cast<ChildBlock*>(m_next);
            m_next += class_bytes(piece_class);
            // The tail has been poisoned since its chunk was made, so each piece is unpoisoned
            // before it is handed on.
            BRINDLE_CHILD_LIST_UNPOISON(block, class_bytes(piece_class));
            give_back(block, class_room(piece_class));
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
        BRINDLE_CHILD_LIST_POISON(m_next, m_chunk_bytes);
    }
    auto* const block = reinterpret_cast<ChildBlock*>(m_next);
    m_next += bytes;
    BRINDLE_CHILD_LIST_UNPOISON(block, bytes);
    return block;
}

void ChildList::take_over(ChildList& other)
{
    // Two lists of one arena, or two of none, pass the block by pointer; the other list then gets
    // an empty header, so the block keeps a single owner.
    if (arena() == other.arena()) {
        release();
        m_block = other.m_block;
        other.m_block = other.empty_header();
        return;
    }
    if (other.empty()) {
        clear();
    } else {
        // A block must return to the arena it was cut from, so across arenas the ids are copied
        // instead.
        assign(other.begin(), other.end());
    }
    other.release();
}

void ChildList::release_block()
{
    ChildBlock* const held = m_block;
    ChildListArena* const arena = held->arena;
    if (arena != nullptr && ChildListArena::cut_from_chunks(held->capacity)) {
        arena->give_back(held, held->capacity);
        m_block = arena->empty_header();
        return;
    }
    std::free(held);
    m_block = arena != nullptr ? arena->empty_header() : nullptr;
}

void ChildList::reallocate(std::size_t room)
{
    BASE_CHECK(room <= UINT32_MAX / 2);
    ChildBlock* const held = m_block;
    ChildListArena* const arena = held ? held->arena : nullptr;
    ChildBlock* block;
    if (arena != nullptr && ChildListArena::cut_from_chunks(room)) {
        room = ChildListArena::granted_room(room);
        block = arena->allocate(room);
    } else {
        block = static_cast<ChildBlock*>(std::malloc(sizeof(ChildBlock) + room * sizeof(ElementId)));
        BASE_CHECK(block != nullptr);
    }
    // Set on heap blocks too: a list that outgrew the classes still finds its arena here.
    block->arena = arena;
    block->size = 0;
    block->capacity = static_cast<std::uint32_t>(room);
    if (held != nullptr && held->size != 0) {
        block->size = held->size;
        std::memcpy(static_cast<void*>(block + 1), static_cast<void const*>(held + 1), held->size * sizeof(ElementId));
    }
    // The old block may go only now, after its ids were copied out.
    release();
    m_block = block;
}

}
