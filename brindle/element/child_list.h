#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLE_CHILD_LIST_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLE_CHILD_LIST_POISONING 1
#endif
#endif
#if defined(BRINDLE_CHILD_LIST_POISONING)
#include <sanitizer/asan_interface.h>
#define BRINDLE_CHILD_LIST_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define BRINDLE_CHILD_LIST_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define BRINDLE_CHILD_LIST_POISON(address, size) ((void)(address), (void)(size))
#define BRINDLE_CHILD_LIST_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace brindle::element {

// An index into a document's element list (as `element_record.h` names it).
using ElementId = std::uint32_t;

class ChildListArena;

// What sits in front of the ids of a `ChildList` block: the arena the block came from (null
// for a block of the heap), the count and the room. 16 bytes, so that the ids keep the
// block's alignment.
struct ChildBlock {
    ChildListArena* arena;
    std::uint32_t size;
    std::uint32_t capacity;
};
static_assert(sizeof(ChildBlock) == 16);

// The blocks of the child lists of one document's records: power-of-two classes cut from
// chunks that all go with the arena. A block given back is taken again first by the next
// block of its class, so that a document whose lists are remade over and over (patches,
// scripts) does not grow. A block too large for a chunk is a heap block of its own, which its
// list frees. Belongs to one thread; not movable, as every block names it.
// OPTIMIZATION: a page has a child list per element; taking a block costs a few
// instructions in place of a `malloc`, and the document's release frees chunks, not lists.
class ChildListArena {
public:
    ChildListArena() = default;
    ChildListArena(ChildListArena const&) = delete;
    ChildListArena& operator=(ChildListArena const&) = delete;

    // The header of the arena's empty lists: no room, no ids. A list that holds it takes its
    // first block from this arena.
    ChildBlock* empty_header() { return &m_empty; }

    // Whether a block of `room` ids is cut from the chunks (else it is a heap block).
    static bool cut_from_chunks(std::size_t room) { return room <= largest_cut_room; }
    // The room a block asked for `room` ids gets: its class filled.
    static std::size_t granted_room(std::size_t room)
    {
        return cut_from_chunks(room) ? class_room(class_of(room)) : room;
    }
    // A block of the class of `room` (at most `largest_cut_room`); its header is not set.
    ChildBlock* allocate(std::size_t room)
    {
        std::size_t const size_class = class_of(room);
        void* const free = m_free[size_class];
        if (free != nullptr) {
            BRINDLE_CHILD_LIST_UNPOISON(free, class_bytes(size_class));
            m_free[size_class] = *static_cast<void**>(free);
            return static_cast<ChildBlock*>(free);
        }
        std::size_t const bytes = class_bytes(size_class);
        if (bytes <= static_cast<std::size_t>(m_end - m_next)) {
            auto* const block = reinterpret_cast<ChildBlock*>(m_next);
            m_next += bytes;
            BRINDLE_CHILD_LIST_UNPOISON(block, bytes);
            return block;
        }
        return cut(size_class);
    }
    // Takes back a block of `allocate` whose room is `room`; its ids are dead.
    void give_back(ChildBlock* block, std::size_t room)
    {
        std::size_t const size_class = class_of(room);
        *reinterpret_cast<void**>(block) = m_free[size_class];
        m_free[size_class] = block;
        BRINDLE_CHILD_LIST_POISON(block, class_bytes(size_class));
    }
    // The bytes taken for chunks so far, for tests.
    std::size_t reserved_bytes() const { return m_reserved; }

private:
    // Classes of 32 bytes (4 ids) doubling to 8 KiB (2044 ids); chunks of 4 KiB doubling to
    // 64 KiB, the first small for the many small documents.
    static constexpr std::size_t smallest_bytes = 32;
    static constexpr std::size_t classes = 9;
    static constexpr std::size_t largest_cut_room = ((smallest_bytes << (classes - 1)) - sizeof(ChildBlock)) / 4;
    static constexpr std::size_t first_chunk_bytes = 4096;
    static constexpr std::size_t last_chunk_bytes = 65536;

    static std::size_t class_of(std::size_t room)
    {
        std::size_t const bytes = sizeof(ChildBlock) + room * sizeof(ElementId);
        return bytes <= smallest_bytes ? 0 : static_cast<std::size_t>(std::bit_width(bytes - 1)) - 5;
    }
    static std::size_t class_bytes(std::size_t size_class) { return smallest_bytes << size_class; }
    // The ids a block of the class holds: it fills the class, whose room makes the class again.
    static std::size_t class_room(std::size_t size_class)
    {
        return (class_bytes(size_class) - sizeof(ChildBlock)) / sizeof(ElementId);
    }
    // A block of a new chunk.
    ChildBlock* cut(std::size_t size_class);

    ChildBlock m_empty { this, 0, 0 };
    std::array<void*, classes> m_free {};
    std::vector<std::unique_ptr<std::max_align_t[]>> m_chunks;
    std::byte* m_next { nullptr };
    std::byte* m_end { nullptr };
    std::size_t m_chunk_bytes { 0 };
    std::size_t m_reserved { 0 };
};

// A record's children: a growable list of ids in the size of one pointer, the count and the
// room living in front of the ids in the one block the list holds. The operations are those
// of `std::vector` that the element tree uses, with the same meaning; an empty list of no
// arena that never held an id holds no block (`data()` is null).
// OPTIMIZATION: a page has a record per word, which never has children: 8 bytes instead of
// 24, and an element's list comes from its document's arena (`use_arena`).
//
// A list of an arena takes its blocks from the arena and gives them back to it, as with an
// allocator that does not propagate. Copies are made on the heap, so that a copy is sound
// wherever it goes. A move assignment passes a block on only to a list of the block's own
// arena (or a heap block to a list of none) and copies the ids otherwise, so that no list is
// given a block of an arena it does not belong to. Only a move construction passes any block
// on, to a new list that must die before the block's arena (a record moved within its
// document's list of records, or a temporary); the list moved from belongs to no arena after.
class ChildList {
public:
    using value_type = ElementId;
    using size_type = std::size_t;
    using iterator = ElementId*;
    using const_iterator = ElementId const*;

    ChildList() = default;
    ChildList(std::initializer_list<ElementId> ids) { assign(ids.begin(), ids.end()); }
    ChildList(ChildList const& other) { assign(other.begin(), other.end()); }
    ChildList(ChildList&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
    {
    }
    ChildList& operator=(ChildList const& other)
    {
        if (this != &other) {
            assign(other.begin(), other.end());
        }
        return *this;
    }
    ChildList& operator=(ChildList&& other) noexcept
    {
        if (this != &other) {
            take_over(other);
        }
        return *this;
    }
    ChildList& operator=(std::vector<ElementId> const& ids)
    {
        assign(ids.begin(), ids.end());
        return *this;
    }
    ChildList& operator=(std::initializer_list<ElementId> ids)
    {
        assign(ids.begin(), ids.end());
        return *this;
    }
    ~ChildList() { release(); }

    // Makes a list of no arena that holds no block one of `arena`'s; a list that holds a
    // block or belongs to an arena stays as it is.
    void use_arena(ChildListArena& arena)
    {
        if (m_block == nullptr) {
            m_block = arena.empty_header();
        }
    }
    // The ids, moved out into a list that holds this one's block; this one stays an empty
    // list of its arena (as a moved-from list would not).
    ChildList take()
    {
        ChildList taken;
        taken.m_block = m_block;
        m_block = empty_header();
        return taken;
    }
    // The arena of the list, or null.
    ChildListArena* arena() const { return m_block ? m_block->arena : nullptr; }
    // True while the list holds a block of the heap.
    bool holds_heap_block() const
    {
        return m_block && m_block->capacity != 0
            && (m_block->arena == nullptr || !ChildListArena::cut_from_chunks(m_block->capacity));
    }

    std::size_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return m_block ? m_block->capacity : 0; }
    ElementId* data() { return m_block ? ids() : nullptr; }
    ElementId const* data() const { return m_block ? ids() : nullptr; }
    ElementId* begin() { return data(); }
    ElementId* end() { return data() + size(); }
    ElementId const* begin() const { return data(); }
    ElementId const* end() const { return data() + size(); }
    ElementId const* cbegin() const { return begin(); }
    ElementId const* cend() const { return end(); }
    std::reverse_iterator<ElementId*> rbegin() { return std::reverse_iterator<ElementId*>(end()); }
    std::reverse_iterator<ElementId*> rend() { return std::reverse_iterator<ElementId*>(begin()); }
    std::reverse_iterator<ElementId const*> rbegin() const { return std::reverse_iterator<ElementId const*>(end()); }
    std::reverse_iterator<ElementId const*> rend() const { return std::reverse_iterator<ElementId const*>(begin()); }
    // The id at `position`; one past the end stops with "a position in the list".
    ElementId at(std::size_t position) const
    {
        if (position >= size()) [[unlikely]] {
            base::check_failed("a position in the list");
        }
        return ids()[position];
    }
    ElementId& operator[](std::size_t position) { return ids()[position]; }
    ElementId const& operator[](std::size_t position) const { return ids()[position]; }
    ElementId& front() { return ids()[0]; }
    ElementId const& front() const { return ids()[0]; }
    ElementId& back() { return ids()[m_block->size - 1]; }
    ElementId const& back() const { return ids()[m_block->size - 1]; }
    // Implicit on purpose: readers that take a span of ids take a list as a vector.
    operator std::span<ElementId const>() const { return { data(), size() }; }
    // A vector of the ids, for callers that keep a copy.
    std::vector<ElementId> to_vector() const { return std::vector<ElementId>(begin(), end()); }

    bool operator==(ChildList const& other) const { return same_ids(other.data(), other.size()); }
    bool operator==(std::vector<ElementId> const& other) const { return same_ids(other.data(), other.size()); }

    void push_back(ElementId id)
    {
        std::size_t const count = size();
        if (count == capacity()) {
            grow_to(count + 1);
        }
        ids()[count] = id;
        m_block->size = static_cast<std::uint32_t>(count + 1);
    }
    ElementId& emplace_back(ElementId id)
    {
        push_back(id);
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
            reallocate(count);
        }
    }
    // New ids are 0.
    void resize(std::size_t count)
    {
        std::size_t const before = size();
        if (count > capacity()) {
            grow_to(count);
        }
        if (count > before) {
            std::memset(ids() + before, 0, (count - before) * sizeof(ElementId));
        }
        if (m_block) {
            m_block->size = static_cast<std::uint32_t>(count);
        }
    }
    // [first, last) may be the list's own ids.
    template<std::contiguous_iterator Iterator> void assign(Iterator first, Iterator last)
    {
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            clear();
            return;
        }
        ElementId const* const from = std::to_address(first);
        if (count > capacity()) {
            if (is_own(from)) {
                std::vector<ElementId> const kept(from, from + count);
                assign(kept.begin(), kept.end());
                return;
            }
            release();
            reallocate(count);
        }
        std::memmove(ids(), from, count * sizeof(ElementId));
        m_block->size = static_cast<std::uint32_t>(count);
    }
    ElementId* insert(ElementId const* position, ElementId id) { return insert(position, &id, &id + 1); }
    // Inserts [first, last) before `position`; the range may be the list's own.
    template<std::contiguous_iterator Iterator>
    ElementId* insert(ElementId const* position, Iterator first, Iterator last)
    {
        auto const at = static_cast<std::size_t>(position - data());
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            return data() + at;
        }
        ElementId const* const from = std::to_address(first);
        if (is_own(from)) {
            // The list's own ids, which growing and shifting move: inserted from a copy.
            std::vector<ElementId> const added(from, from + count);
            return insert(position, added.data(), added.data() + count);
        }
        std::size_t const before = size();
        if (before + count > capacity()) {
            grow_to(before + count);
        }
        if (at < before) {
            std::memmove(ids() + at + count, ids() + at, (before - at) * sizeof(ElementId));
        }
        std::memcpy(ids() + at, from, count * sizeof(ElementId));
        m_block->size = static_cast<std::uint32_t>(before + count);
        return ids() + at;
    }
    ElementId* erase(ElementId const* position) { return erase(position, position + 1); }
    ElementId* erase(ElementId const* first, ElementId const* last)
    {
        auto const at = static_cast<std::size_t>(first - data());
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            return data() + at;
        }
        std::size_t const before = size();
        std::memmove(ids() + at, ids() + at + count, (before - at - count) * sizeof(ElementId));
        m_block->size = static_cast<std::uint32_t>(before - count);
        return ids() + at;
    }
    // Swaps the ids and the blocks with the arenas they came from.
    void swap(ChildList& other) noexcept { std::swap(m_block, other.m_block); }

private:
    ElementId* ids() { return reinterpret_cast<ElementId*>(m_block + 1); }
    ElementId const* ids() const { return reinterpret_cast<ElementId const*>(m_block + 1); }
    bool same_ids(ElementId const* other, std::size_t count) const
    {
        return size() == count && (count == 0 || std::memcmp(data(), other, count * sizeof(ElementId)) == 0);
    }
    // Whether `id` points into the room of the list's block.
    bool is_own(ElementId const* id) const
    {
        return m_block && std::less_equal<> {}(ids(), id) && std::less<> {}(id, ids() + m_block->capacity);
    }
    // The header of an empty list of the list's arena, or null.
    ChildBlock* empty_header() const
    {
        return m_block ? (m_block->arena ? m_block->arena->empty_header() : nullptr) : nullptr;
    }

    // The move assignment: `other`'s block when it is of this list's arena (or of the heap,
    // for a list of none), else a copy of its ids into this list's blocks.
    [[gnu::noinline]] void take_over(ChildList& other);
    // Room for at least `count`, grown as `std::vector` grows: the larger of twice the size
    // and the count.
    void grow_to(std::size_t count)
    {
        std::size_t const doubled = 2 * size();
        reallocate(count > doubled ? count : doubled);
    }
    // Frees the block; the list holds none after, and stays in its arena.
    void release()
    {
        // An empty list of an arena holds the arena's empty header, with no room.
        if (m_block != nullptr && m_block->capacity != 0) {
            release_block();
        }
    }
    // Out of line: lists are destroyed and emptied in many places, and most hold no block.
    [[gnu::noinline]] void release_block();
    // A block of room for at least `room` ids, holding the ids held: from the list's arena,
    // or the heap.
    [[gnu::noinline]] void reallocate(std::size_t room);

    // Null for an empty list of no arena.
    ChildBlock* m_block { nullptr };
};

// A record moved within its document's list of records (which grows) keeps its block.
static_assert(std::is_nothrow_move_constructible_v<ChildList>);

// `std::erase` and `std::erase_if` of a list: the count of ids removed.
inline std::size_t erase(ChildList& list, ElementId id)
{
    ElementId* const kept_end = std::remove(list.begin(), list.end(), id);
    auto const removed = static_cast<std::size_t>(list.end() - kept_end);
    list.erase(kept_end, list.end());
    return removed;
}
template<typename Predicate> std::size_t erase_if(ChildList& list, Predicate predicate)
{
    ElementId* const kept_end = std::remove_if(list.begin(), list.end(), predicate);
    auto const removed = static_cast<std::size_t>(list.end() - kept_end);
    list.erase(kept_end, list.end());
    return removed;
}

}
