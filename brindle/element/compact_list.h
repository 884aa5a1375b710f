#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "base/check.h"
#include "brindle/element/list_arena.h"

namespace brindle::element {

// A growable list of trivially copyable values in the size of one pointer: the count and
// the room live in front of the values, in the one block the list holds. The operations
// are those of `std::vector` that the element tree and render items use, with the same
// meaning; an empty list of no arena that never held a value holds no block (`data()` is
// null).
// OPTIMIZATION: a page has a record and a render item per word, and every record has a list
// of children, every item one of children and one of fragments, which a word leaves empty:
// 8 bytes each instead of 24.
//
// A list may belong to a `ListArena` (`use_arena`): it then takes its blocks from the
// arena and gives them back to it, as with an allocator that does not propagate. Copies
// are made on the heap, so that a copy is sound wherever it goes. A move assignment passes
// a block on only to a list of the block's own arena (or a heap block to a list of none)
// and copies the values otherwise, so that no list is given a block of an arena it does
// not belong to. Only a move construction passes any block on, to a new list that must
// die before the block's arena (a temporary of the arena's owner); the list moved from
// belongs to no arena after, and `take` keeps it in its arena. An arena's owner either
// drops its lists with `abandon_arena_block` when the arena goes with them (render items)
// or lets each list give its block back as it is destroyed (child lists).
template<typename T> class CompactList {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
    // A block's class is found again from its room (see `block_bytes`): a value of at most
    // 16 bytes fills its class, a larger one is given the room it asked for alone.
    static constexpr bool fills_class = sizeof(T) <= 16;
    // The most values whose first block `reserve` takes in line: a block of the arena's
    // classes that step by 16 bytes, whose class is found in a few instructions.
    static constexpr std::size_t in_line_room = (ListArena::last_fine_bytes - sizeof(ListHeader)) / sizeof(T);

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = T const*;

    CompactList() = default;
    CompactList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    // Implicit on purpose: a list is set from a vector's values as a vector is from another.
    CompactList(std::vector<T> const& values) { assign(values.data(), values.data() + values.size()); }
    CompactList(T const* first, T const* last) { assign(first, last); }
    CompactList(CompactList const& other) { assign(other.begin(), other.end()); }
    CompactList(CompactList&& other) noexcept
        : m_block(other.m_block)
    {
        other.m_block = nullptr;
    }
    CompactList& operator=(CompactList const& other)
    {
        if (this != &other) {
            assign(other.begin(), other.end());
        }
        return *this;
    }
    CompactList& operator=(CompactList&& other) noexcept
    {
        if (this != &other) {
            take_over(other);
        }
        return *this;
    }
    CompactList& operator=(std::vector<T> const& values)
    {
        assign(values.data(), values.data() + values.size());
        return *this;
    }
    CompactList& operator=(std::initializer_list<T> values)
    {
        assign(values.begin(), values.end());
        return *this;
    }
    ~CompactList() { release(); }

    std::size_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    // True while the list holds a block of its own.
    bool holds_block() const { return m_block && m_block->capacity != 0; }
    // True while the list holds a block of the heap, which destroying it frees. A list that
    // never held a value reads nothing but itself.
    bool holds_heap_block() const { return m_block && m_block->arena == nullptr; }
    // True while the list belongs to an arena.
    bool uses_arena() const { return m_block && m_block->arena != nullptr; }
    // The arena of the list, or null.
    ListArena* arena() const { return m_block ? m_block->arena : nullptr; }
    // Makes a list of no arena that holds no block one of `arena`'s; a list that holds a
    // block or belongs to an arena stays as it is.
    void use_arena(ListArena& arena)
    {
        if (m_block == nullptr) {
            m_block = arena.empty_header();
        }
    }
    // Forgets the block of a list of an arena, leaving an empty list of none: for the
    // arena's owner when the arena goes with the list, which frees the block.
    void abandon_arena_block()
    {
        if (uses_arena()) {
            m_block = nullptr;
        }
    }
    // The values, moved out into a list that holds this one's block; this one stays an
    // empty list of its arena.
    CompactList take()
    {
        CompactList taken;
        taken.m_block = m_block;
        m_block = empty_header();
        return taken;
    }
    std::size_t capacity() const { return m_block ? m_block->capacity : 0; }
    T* data() { return m_block ? values() : nullptr; }
    T const* data() const { return m_block ? values() : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    T const* begin() const { return data(); }
    T const* end() const { return data() + size(); }
    T const* cbegin() const { return begin(); }
    T const* cend() const { return end(); }
    std::reverse_iterator<T*> rbegin() { return std::reverse_iterator<T*>(end()); }
    std::reverse_iterator<T*> rend() { return std::reverse_iterator<T*>(begin()); }
    std::reverse_iterator<T const*> rbegin() const { return std::reverse_iterator<T const*>(end()); }
    std::reverse_iterator<T const*> rend() const { return std::reverse_iterator<T const*>(begin()); }
    // The value at `position`; one past the end stops with "a position in the list".
    T const& at(std::size_t position) const
    {
        if (position >= size()) [[unlikely]] {
            base::check_failed("a position in the list");
        }
        return values()[position];
    }
    T& operator[](std::size_t position) { return values()[position]; }
    T const& operator[](std::size_t position) const { return values()[position]; }
    T& front() { return values()[0]; }
    T const& front() const { return values()[0]; }
    T& back() { return values()[m_block->size - 1]; }
    T const& back() const { return values()[m_block->size - 1]; }
    // Implicit on purpose: readers that take a span of values take a list as a vector.
    operator std::span<T const>() const { return { data(), size() }; }
    // A vector of the values, for callers that keep a copy.
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    bool operator==(CompactList const& other) const { return same_values(other.data(), other.size()); }
    bool operator==(std::vector<T> const& other) const { return same_values(other.data(), other.size()); }

    void push_back(T const& value)
    {
        // A copy: `value` may be one of the list's own, which growing moves.
        T const kept = value;
        std::size_t const count = size();
        if (count == capacity()) {
            grow_to(count + 1);
        }
        values()[count] = kept;
        m_block->size = static_cast<std::uint32_t>(count + 1);
    }
    // A value-initialised value at the end.
    T& emplace_back()
    {
        std::size_t const count = size();
        if (count == capacity()) {
            grow_to(count + 1);
        }
        T* const added = ::new (static_cast<void*>(values() + count)) T {};
        m_block->size = static_cast<std::uint32_t>(count + 1);
        return *added;
    }
    // `emplace_back()` of a list that holds a header: one of an arena, or one that holds a
    // block. OPTIMIZATION: a line's items are added one by one, to a list `new_line` made one
    // of the document's arena; the list of none that holds nothing is not tested for.
    T& emplace_back_held()
    {
#ifndef NDEBUG
        BASE_CHECK(m_block != nullptr);
#endif
        std::size_t const count = m_block->size;
        if (count == m_block->capacity) [[unlikely]] {
            grow_to(count + 1);
        }
        T* const added = ::new (static_cast<void*>(values() + count)) T {};
        m_block->size = static_cast<std::uint32_t>(count + 1);
        return *added;
    }
    T& emplace_back(T const& value)
    {
        push_back(value);
        return back();
    }
    void pop_back() { --m_block->size; }
    // Keeps the block, as `std::vector::clear` keeps its room.
    void clear()
    {
        if (m_block) {
            m_block->size = 0;
        }
    }
    void reserve(std::size_t count)
    {
        if (count > capacity()) {
            // OPTIMIZATION: a page's builds give each element's list of children, and each
            // item's, its first block once they know about how many children it takes: a
            // block per element, for which the general road's call, tests and copy cost
            // several times the arena's own taking. An arena list of no room holds the
            // arena's empty header, which has no block to give back.
            // A block of a new chunk is left to the general road too, so that its call is the
            // last thing done and no register is saved for it.
            if (ListHeader* const held = m_block; held != nullptr && held->capacity == 0 && held->arena != nullptr
                && count <= in_line_room && take_first_block(held->arena, count)) [[likely]] {
                return;
            }
            reallocate(count);
        }
    }
    // New values are value-initialised.
    void resize(std::size_t count)
    {
        std::size_t const before = size();
        if (count > capacity()) {
            grow_to(count);
        }
        if (count > before) {
            std::uninitialized_value_construct(values() + before, values() + count);
        }
        if (m_block) {
            m_block->size = static_cast<std::uint32_t>(count);
        }
    }
    // `count` more values at the end, left for the caller to write before any is read: the
    // first of them (null when the list stays one of no arena that holds nothing).
    // OPTIMIZATION: a run of ids written once (a text's records), where `resize` writes each
    // value twice.
    T* extend_unwritten(std::size_t count)
    {
        std::size_t const before = size();
        if (before + count > capacity()) {
            grow_to(before + count);
        }
        if (m_block == nullptr) {
            return nullptr;
        }
        m_block->size = static_cast<std::uint32_t>(before + count);
        return values() + before;
    }
    // [first, last) may be the list's own values.
    template<std::contiguous_iterator Iterator> void assign(Iterator first, Iterator last)
    {
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            clear();
            return;
        }
        T const* const from = std::to_address(first);
        if (is_own(from)) [[unlikely]] {
            // Releasing or overwriting the block would lose them: assigned from a copy.
            std::vector<T> const kept(from, from + count);
            assign(kept.data(), kept.data() + count);
            return;
        }
        if (count > capacity()) {
            release();
            reallocate(count);
        }
        copy_values(values(), from, count);
        m_block->size = static_cast<std::uint32_t>(count);
    }
    T* insert(T const* position, T const& value) { return insert(position, &value, &value + 1); }
    // Inserts [first, last) before `position`; the range may be the list's own.
    template<std::contiguous_iterator Iterator> T* insert(T const* position, Iterator first, Iterator last)
    {
        auto const at = static_cast<std::size_t>(position - data());
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            return data() + at;
        }
        T const* const from = std::to_address(first);
        std::size_t const before = size();
        if (is_own(from)) {
            // The list's own values, which growing and shifting move: inserted from a copy.
            std::vector<T> const added(from, from + count);
            return insert(position, added.data(), added.data() + count);
        }
        if (before + count > capacity()) {
            grow_to(before + count);
        }
        if (at < before) {
            std::memmove(values() + at + count, values() + at, (before - at) * sizeof(T));
        }
        copy_values(values() + at, from, count);
        m_block->size = static_cast<std::uint32_t>(before + count);
        return values() + at;
    }
    T* erase(T const* position) { return erase(position, position + 1); }
    T* erase(T const* first, T const* last)
    {
        auto const at = static_cast<std::size_t>(first - data());
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            return data() + at;
        }
        std::size_t const before = size();
        // OPTIMIZATION: most erases are of the last values (a line's trailing spaces), with
        // nothing after them to move: no call, as `std::vector` makes none.
        if (at + count != before) {
            std::memmove(values() + at, values() + at + count, (before - at - count) * sizeof(T));
        }
        m_block->size = static_cast<std::uint32_t>(before - count);
        return values() + at;
    }
    // Swaps the values and the blocks with the arenas they came from.
    void swap(CompactList& other) noexcept
    {
        ListHeader* const held = m_block;
        m_block = other.m_block;
        other.m_block = held;
    }

private:
    T* values() { return reinterpret_cast<T*>(m_block + 1); }
    T const* values() const { return reinterpret_cast<T const*>(m_block + 1); }
    bool same_values(T const* other, std::size_t count) const
    {
        return size() == count && (count == 0 || std::memcmp(data(), other, count * sizeof(T)) == 0);
    }
    // Whether `value` points into the room of the list's block.
    bool is_own(T const* value) const
    {
        return m_block && std::less_equal<> {}(values(), value) && std::less<> {}(value, values() + m_block->capacity);
    }
    // The header of an empty list of the list's arena, or null.
    ListHeader* empty_header() const { return uses_arena() ? m_block->arena->empty_header() : nullptr; }
    // The bytes of a block of `room` values with its header; for a block of an arena, the
    // room it was given makes the same class again (the room fills the class, and a value
    // is at most 16 bytes, the step of the classes, and at most half of the smallest; a larger
    // value's room is the one asked for, whose bytes make the class they were granted).
    static std::size_t block_bytes(std::size_t room) { return sizeof(ListHeader) + room * sizeof(T); }

    // The move assignment: `other`'s block when it is of this list's arena (or of the heap,
    // for a list of none), else a copy of its values into this list's blocks.
    [[gnu::noinline]] void take_over(CompactList& other)
    {
        if (arena() == other.arena()) {
            release();
            m_block = other.m_block;
            other.m_block = other.empty_header();
            return;
        }
        if (other.empty()) {
            release();
        } else {
            assign(other.begin(), other.end());
        }
        other.release();
    }

    // Room for at least `count`, grown as `std::vector` grows: the larger of twice the
    // size and the count.
    void grow_to(std::size_t count)
    {
        std::size_t const doubled = 2 * size();
        reallocate(count > doubled ? count : doubled);
    }
    // Frees the block; the list holds none after, and stays in its arena.
    // OPTIMIZATION: most lists never held one; `free` of none is a call all the same, and
    // an arena list with no room holds only its arena's empty header.
    void release()
    {
        if (m_block != nullptr && (m_block->capacity != 0 || m_block->arena == nullptr)) {
            release_block();
        }
    }
    // Out of line: lists are destroyed and emptied in many places, and most hold no block.
    [[gnu::noinline]] void release_block()
    {
        ListHeader* const held = m_block;
        if (held->arena == nullptr) {
            std::free(held);
            m_block = nullptr;
        } else if (held->capacity != 0) {
            ListArena* const arena = held->arena;
            arena->give_back(held, block_bytes(held->capacity));
            m_block = arena->empty_header();
        }
    }
    // `reallocate(room)` of an empty list of `arena` that holds no block, unless the block
    // would be cut from a new chunk: false then, and the list is as it was.
    [[gnu::always_inline]] bool take_first_block(ListArena* arena, std::size_t room)
    {
        std::size_t granted = 0;
        ListHeader* const block = arena->allocate_fine_held(block_bytes(room), granted);
        if (block == nullptr) [[unlikely]] {
            return false;
        }
        block->arena = arena;
        block->size = 0;
        block->capacity = static_cast<std::uint32_t>(fills_class ? (granted - sizeof(ListHeader)) / sizeof(T) : room);
        m_block = block;
        return true;
    }
    // A block of room for at least `room` values, holding the values held: from the list's
    // arena, or the heap.
    // NOTE: a new block and a copy, as `std::vector` grows: `realloc` costs more here, as the
    // block after a list's own is seldom free.
    [[gnu::noinline]] void reallocate(std::size_t room)
    {
        BASE_CHECK(room <= UINT32_MAX / 2);
        ListHeader* const held = m_block;
        ListArena* const arena = held ? held->arena : nullptr;
        ListHeader* block;
        if (arena != nullptr) {
            std::size_t const granted = ListArena::granted_bytes(block_bytes(room));
            block = arena->allocate(granted);
            if constexpr (fills_class) {
                room = (granted - sizeof(ListHeader)) / sizeof(T);
            }
        } else {
            block = static_cast<ListHeader*>(std::malloc(block_bytes(room)));
            BASE_CHECK(block != nullptr);
        }
        block->arena = arena;
        block->size = 0;
        block->capacity = static_cast<std::uint32_t>(room);
        if (held != nullptr && held->size != 0) {
            block->size = held->size;
            std::memcpy(static_cast<void*>(block + 1), static_cast<void const*>(held + 1), held->size * sizeof(T));
        }
        release();
        m_block = block;
    }
    // Copies `count` values that do not overlap.
    // OPTIMIZATION: one value, the most common count, is stored without a call.
    static void copy_values(T* to, T const* from, std::size_t count)
    {
        if (count == 1) {
            *to = *from;
        } else {
            std::memcpy(to, from, count * sizeof(T));
        }
    }

    // Null for an empty list of no arena.
    ListHeader* m_block { nullptr };
};

}
