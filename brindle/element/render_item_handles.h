#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/check.h"

namespace brindle::element {

// A render item's slot and the slot's generation.
struct RenderItemHandle {
    std::uint32_t index { 0 };
    std::uint32_t generation { 0 };

    bool operator==(RenderItemHandle const&) const = default;
};

// The render items of one element record, in the order they were registered: one handle
// kept inline, more in a block of the heap. The operations are those of `std::vector` that
// the uses need, with the same meaning: a cleared list keeps its block as a vector keeps its
// room, and a copy holds a block only for more than one handle.
// OPTIMIZATION: nearly every record of a page holds one item, registered by the hundred
// thousand in a render tree's build. A list that is empty and holds no block has its count
// and room at 0 in one 8-byte word, so that the build finds such a list in one test and
// fills it in two stores (`is_empty_inline`, `set_only`); the other roads are out of line.
class RenderItemHandles {
public:
    RenderItemHandles() = default;
    RenderItemHandles(RenderItemHandles const& other)
    {
        // OPTIMIZATION: a list without a block (nearly every record's) is copied as bytes.
        if (!other.holds_block()) [[likely]] {
            std::memcpy(static_cast<void*>(&m_values), static_cast<void const*>(&other.m_values), sizeof(m_values));
            m_count.size = other.m_count.size;
            return;
        }
        assign(other.data(), other.size());
    }
    RenderItemHandles(RenderItemHandles&& other) noexcept
        : m_count(other.m_count)
    {
        take_values_of(other);
    }
    RenderItemHandles& operator=(RenderItemHandles const& other)
    {
        if (this != &other) {
            assign(other.data(), other.size());
        }
        return *this;
    }
    RenderItemHandles& operator=(RenderItemHandles&& other) noexcept
    {
        if (this != &other) {
            free_block();
            m_count = other.m_count;
            take_values_of(other);
        }
        return *this;
    }
    ~RenderItemHandles() { free_block(); }

    std::size_t size() const { return m_count.size; }
    bool empty() const { return m_count.size == 0; }
    // One for the inline handle, else the block's room.
    std::size_t capacity() const { return m_count.room == 0 ? 1 : m_count.room; }
    // True while the list holds a block of the heap, which destroying it frees.
    // OPTIMIZATION: the room under a mask of the bits it may hold (below `max_room`): g++
    // tests that in one instruction, the room itself by a load and a test (the release's
    // walk asks this of every record).
    bool holds_block() const { return (m_count.room & max_room) != 0; }
    // True for an empty list that holds no block: one test of the count and room together.
    bool is_empty_inline() const { return std::bit_cast<std::uint64_t>(m_count) == 0; }
    // Holds `handle` alone from now on; the list must be empty and hold no block
    // (`is_empty_inline`).
    void set_only(RenderItemHandle handle)
    {
        ::new (static_cast<void*>(&m_values.one)) RenderItemHandle(handle);
        m_count.size = 1;
    }

    RenderItemHandle* data() { return holds_block() ? m_values.block : &m_values.one; }
    RenderItemHandle const* data() const { return holds_block() ? m_values.block : &m_values.one; }
    RenderItemHandle* begin() { return data(); }
    RenderItemHandle* end() { return data() + m_count.size; }
    RenderItemHandle const* begin() const { return data(); }
    RenderItemHandle const* end() const { return data() + m_count.size; }
    RenderItemHandle& operator[](std::size_t position) { return data()[position]; }
    RenderItemHandle const& operator[](std::size_t position) const { return data()[position]; }
    // The handle at `position`; one past the end stops with "a position in the list".
    RenderItemHandle const& at(std::size_t position) const
    {
        if (position >= m_count.size) [[unlikely]] {
            base::check_failed("a position in the list");
        }
        return data()[position];
    }
    RenderItemHandle& front() { return data()[0]; }
    RenderItemHandle const& front() const { return data()[0]; }
    RenderItemHandle& back() { return data()[m_count.size - 1]; }
    RenderItemHandle const& back() const { return data()[m_count.size - 1]; }

    bool operator==(RenderItemHandles const& other) const;

    // Taken by value: `handle` may be one of the list's own, which growing moves.
    void push_back(RenderItemHandle handle)
    {
        if (is_empty_inline()) [[likely]] {
            set_only(handle);
            return;
        }
        push_another(handle);
    }
    void pop_back() { --m_count.size; }
    // Keeps the block, as `std::vector::clear` keeps its room.
    void clear() { m_count.size = 0; }
    void reserve(std::size_t count)
    {
        if (count > capacity()) {
            grow_to(count);
        }
    }
    // Removes [first, last), which must lie in the list; where the handle after them now
    // stands.
    RenderItemHandle* erase(RenderItemHandle const* first, RenderItemHandle const* last);

private:
    // `other`'s handle or block, `other` left empty without a block; the count is the
    // caller's to take.
    void take_values_of(RenderItemHandles& other)
    {
        // The bytes as they are: the inline handle of an empty list was never written.
        std::memcpy(static_cast<void*>(&m_values), static_cast<void const*>(&other.m_values), sizeof(m_values));
        other.m_count = {};
    }
    // `push_back` onto a list that holds a handle or a block.
    [[gnu::noinline]] void push_another(RenderItemHandle handle);
    // Room for at least `count` handles in a block, grown as a vector grows: the larger of
    // twice the room and the count.
    [[gnu::noinline]] void grow_to(std::size_t count);
    // Holds the `count` handles from `values` (none of them the list's own).
    void assign(RenderItemHandle const* values, std::size_t count);
    void free_block()
    {
        if (holds_block()) [[unlikely]] {
            free_block_now();
        }
    }
    void free_block_now();

    // The largest room of a block, a mask of low bits (see `holds_block`).
    static constexpr std::uint32_t max_room = 0x7FFF'FFFF;
    // In one 8-byte word, for `is_empty_inline`.
    struct Count {
        std::uint32_t size { 0 };
        // The block's room; 0 while the list holds no block.
        std::uint32_t room { 0 };
    };
    // The handle while the list holds no block (written when the first is set), else the
    // block of `m_count.room` handles.
    // OPTIMIZATION: left unwritten by a new list: a page makes a quarter of a million.
    union Values {
        Values() { }
        RenderItemHandle one;
        RenderItemHandle* block;
        // Unused: 24 bytes in all, so that a record's members after its list stay where
        // they were. Not bytes: a member of a character type would let g++ take every
        // store as one that may change a record, which slowed the walks that read records
        // while writing tables.
        std::uint64_t unused[2];
    };
    Count m_count;
    Values m_values;
};
static_assert(sizeof(RenderItemHandles) == 24);

}
