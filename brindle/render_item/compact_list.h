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

namespace brindle::render_item {

// A growable list of trivially copyable values in the size of one pointer: the count and
// the room live in front of the values, in the one block the list holds. The operations
// are those of `std::vector` that render items use, with the same meaning; an empty list
// that never held a value holds no block (`data()` is null).
// OPTIMIZATION: a page has a render item per word, and every item has a list of children
// and one of fragments, which a word leaves empty: 8 bytes each instead of 24.
template<typename T> class CompactList {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);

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
            release();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }
    CompactList& operator=(std::vector<T> const& values)
    {
        assign(values.data(), values.data() + values.size());
        return *this;
    }
    ~CompactList() { release(); }

    std::size_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    // True while the list holds a block: `data()` is then not null.
    bool holds_block() const { return m_block != nullptr; }
    std::size_t capacity() const { return m_block ? m_block->capacity : 0; }
    T* data() { return m_block ? values() : nullptr; }
    T const* data() const { return m_block ? values() : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    T const* begin() const { return data(); }
    T const* end() const { return data() + size(); }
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

    bool operator==(CompactList const& other) const
    {
        return size() == other.size() && (empty() || std::memcmp(data(), other.data(), size() * sizeof(T)) == 0);
    }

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
    // [first, last) must not be the list's own values.
    template<std::contiguous_iterator Iterator> void assign(Iterator first, Iterator last)
    {
        auto const count = static_cast<std::size_t>(last - first);
        if (count == 0) {
            clear();
            return;
        }
        if (count > capacity()) {
            release();
            reallocate(count);
        }
        copy_values(values(), std::to_address(first), count);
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
        if (m_block && std::less_equal<> {}(values(), from) && std::less<> {}(from, values() + capacity())) {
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
        std::memmove(values() + at, values() + at + count, (before - at - count) * sizeof(T));
        m_block->size = static_cast<std::uint32_t>(before - count);
        return values() + at;
    }
    void swap(CompactList& other) noexcept
    {
        Header* const held = m_block;
        m_block = other.m_block;
        other.m_block = held;
    }

private:
    // Ahead of the values; 8 bytes, so that the values after it keep their alignment.
    struct Header {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(sizeof(Header) == 8);

    T* values() { return reinterpret_cast<T*>(m_block + 1); }
    T const* values() const { return reinterpret_cast<T const*>(m_block + 1); }

    // Room for at least `count`, grown as `std::vector` grows: the larger of twice the
    // size and the count.
    void grow_to(std::size_t count)
    {
        std::size_t const doubled = 2 * size();
        reallocate(count > doubled ? count : doubled);
    }
    // Frees the block; the list holds none after.
    // OPTIMIZATION: most lists never held one; `free` of none is a call all the same.
    void release()
    {
        if (m_block) {
            std::free(m_block);
            m_block = nullptr;
        }
    }
    // A block of room for `room` values, holding the values held.
    // NOTE: a new block and a copy, as `std::vector` grows: `realloc` costs more here, as the
    // block after a list's own is seldom free.
    void reallocate(std::size_t room)
    {
        BASE_CHECK(room <= UINT32_MAX);
        auto* const block = static_cast<Header*>(std::malloc(sizeof(Header) + room * sizeof(T)));
        BASE_CHECK(block != nullptr);
        block->size = 0;
        if (m_block) {
            block->size = m_block->size;
            std::memcpy(
                static_cast<void*>(block + 1), static_cast<void const*>(m_block + 1), m_block->size * sizeof(T));
            std::free(m_block);
        }
        block->capacity = static_cast<std::uint32_t>(room);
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

    Header* m_block { nullptr };
};

}
