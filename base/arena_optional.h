#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"

#if defined(__SANITIZE_ADDRESS__)
#define BASE_BLOCK_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BASE_BLOCK_ARENA_POISONING 1
#endif
#endif
#if defined(BASE_BLOCK_ARENA_POISONING)
#include <sanitizer/asan_interface.h>
#define BASE_BLOCK_ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define BASE_BLOCK_ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define BASE_BLOCK_ARENA_POISON(address, size) ((void)(address), (void)(size))
#define BASE_BLOCK_ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace base {

template<typename T> class BlockArena;

namespace detail {

// The room of one value and its owner: the arena whose block it is, or null for a value
// the heap holds alone. Every value of an `ArenaOptional` sits in one, so that its holder
// keeps a plain pointer to the value and reads where it came from only when it goes.
template<typename T> struct ArenaBlock {
    static_assert(sizeof(T) >= sizeof(void*), "a free block holds the next one's address");

    BlockArena<T>* owner;
    alignas(T) alignas(void*) std::byte storage[sizeof(T)];

    static ArenaBlock* of(T* value)
    {
        return reinterpret_cast<ArenaBlock*>(reinterpret_cast<std::byte*>(value) - offsetof(ArenaBlock, storage));
    }
};

}

// Room for values of one type, cut from chunks that go at once with the arena; a block
// given back is taken again by the next value. Belongs to one thread. Every block must be
// given back before the arena goes (checked): the values' holders die first.
// OPTIMIZATION: for the many values of one owner that die together with it, where an
// allocation and a free each cost more than the values' own set-up.
template<typename T> class BlockArena {
public:
    using Block = detail::ArenaBlock<T>;

    BlockArena() = default;
    // Chunks of `first_chunk_blocks` blocks at first, doubling up to `last_chunk_blocks`.
    BlockArena(std::size_t first_chunk_blocks, std::size_t last_chunk_blocks)
        : m_first_chunk_blocks(first_chunk_blocks)
        , m_last_chunk_blocks(last_chunk_blocks)
    {
    }
    BlockArena(BlockArena const&) = delete;
    BlockArena& operator=(BlockArena const&) = delete;
    ~BlockArena() { BASE_CHECK(m_live == 0); }

    // A block of this arena, its value not constructed.
    Block* allocate()
    {
        return take([this] {
            grow();
            return static_cast<Block*>(nullptr);
        });
    }
    // `allocate`, with the growing of the arena a call out of line.
    // OPTIMIZATION: for a caller whose road that takes a block, run once per value, is to
    // keep no register for the growing, which is seldom. In line, with the road of
    // `allocate` written out: what is left is a few loads and stores, and g++ kept
    // `allocate` a call of its own when reached from here.
    [[gnu::always_inline]] Block* allocate_growing_apart()
    {
        return take([this] { return allocate_grown(); });
    }
    // Takes back a block `allocate` gave, its value destroyed.
    void give_back(Block* block)
    {
        BASE_CHECK(block->owner == this && m_live > 0);
        --m_live;
        *reinterpret_cast<Block**>(block->storage) = m_free;
        BASE_BLOCK_ARENA_POISON(block->storage, sizeof(T));
        m_free = block;
    }
    // The values in the arena's blocks now.
    std::size_t live() const { return m_live; }

private:
    [[gnu::noinline, gnu::returns_nonnull]] Block* allocate_grown() { return allocate(); }
    // The last block given back, else the next one unused. When there is neither,
    // `when_full` gives the block, or null once it has made room for the next one.
    template<class WhenFull> [[gnu::always_inline]] Block* take(WhenFull when_full)
    {
        Block* block;
        if (m_free != nullptr) {
            block = m_free;
            BASE_BLOCK_ARENA_UNPOISON(block->storage, sizeof(T));
            m_free = *reinterpret_cast<Block**>(block->storage);
        } else {
            if (m_used == m_capacity) [[unlikely]] {
                if (Block* const given = when_full()) {
                    return given;
                }
            }
            block = &m_chunks.back()[m_used++];
            block->owner = this;
        }
        ++m_live;
        return block;
    }
    // Chunks double from a few blocks, so that a small document takes little room.
    void grow()
    {
        m_capacity = m_chunks.empty() ? m_first_chunk_blocks : std::min(m_capacity * 2, m_last_chunk_blocks);
        m_chunks.push_back(std::make_unique_for_overwrite<Block[]>(m_capacity));
        m_used = 0;
    }
    std::size_t m_first_chunk_blocks { 8 };
    std::size_t m_last_chunk_blocks { 128 };

    std::vector<std::unique_ptr<Block[]>> m_chunks;
    std::size_t m_used { 0 };
    std::size_t m_capacity { 0 };
    std::size_t m_live { 0 };
    Block* m_free { nullptr };
};

// `HeapOptional` whose value may sit in a `BlockArena` (`emplace_in`): the size of one
// pointer, empty, heap-held or arena-held. Copies are deep and go to the heap; a move
// passes the value on where it is, so a value of an arena must stay with holders that
// die before the arena. Emptied, an arena-held value gives its block back.
template<typename T> class ArenaOptional {
public:
    ArenaOptional() = default;
    // Implicit on purpose: as `std::optional`, an empty one may be written `std::nullopt`.
    ArenaOptional(std::nullopt_t) { }
    ArenaOptional(ArenaOptional const& other)
        : m_value(other.m_value ? on_heap(*other.m_value) : nullptr)
    {
    }
    ArenaOptional(ArenaOptional&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }
    ArenaOptional& operator=(ArenaOptional const& other)
    {
        if (this != &other) {
            if (!other.m_value) {
                reset();
            } else if (m_value) {
                *m_value = *other.m_value;
            } else {
                m_value = on_heap(*other.m_value);
            }
        }
        return *this;
    }
    ArenaOptional& operator=(ArenaOptional&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_value = std::exchange(other.m_value, nullptr);
        }
        return *this;
    }
    ArenaOptional& operator=(std::nullopt_t)
    {
        reset();
        return *this;
    }
    // Stores `value`, in place when one is held already (in its arena's block), else on the
    // heap.
    template<typename U = T>
    requires(
        !std::same_as<std::remove_cvref_t<U>,
            ArenaOptional> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::assignable_from<T&, U> && std::constructible_from<T, U>)
        ArenaOptional&
        operator=(U&& value)
    {
        if (m_value) {
            *m_value = std::forward<U>(value);
        } else {
            m_value = on_heap(std::forward<U>(value));
        }
        return *this;
    }
    ~ArenaOptional() { reset(); }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return m_value != nullptr; }
    bool operator==(std::nullopt_t) const { return m_value == nullptr; }
    // Whether the value sits in an arena's block.
    bool in_arena() const { return m_value && Block::of(m_value)->owner != nullptr; }

    // The held value; an empty one is a broken invariant, as for `value()`.
    T& operator*() { return checked(); }
    T const& operator*() const { return checked(); }
    T* operator->() { return &checked(); }
    T const* operator->() const { return &checked(); }
    T& value() { return checked(); }
    T const& value() const { return checked(); }
    // Moves the held value out; the holder stays set, as `std::optional`'s does.
    template<typename U> T value_or(U&& fallback) &&
    {
        return m_value ? std::move(*m_value) : static_cast<T>(std::forward<U>(fallback));
    }

    // A new value on the heap.
    template<typename... Arguments> T& emplace(Arguments&&... arguments)
    {
        reset();
        m_value = on_heap(std::forward<Arguments>(arguments)...);
        return *m_value;
    }
    // A new value in a block of `arena`, which must outlive this holder and whoever takes
    // the value over by a move.
    template<typename... Arguments> T& emplace_in(BlockArena<T>& arena, Arguments&&... arguments)
    {
        reset();
        m_value = ::new (arena.allocate()->storage) T(std::forward<Arguments>(arguments)...);
        return *m_value;
    }
    // `emplace_in` of a default-initialised value: members without an initialiser are left
    // unwritten rather than cleared first.
    // OPTIMIZATION: for a large value whose members all have initialisers, where clearing
    // its bytes before they run writes each of them twice.
    T& emplace_default_in(BlockArena<T>& arena)
    {
        reset();
        m_value = ::new (arena.allocate()->storage) T;
        return *m_value;
    }
    // `emplace_default_in` of a holder known to be empty.
    // OPTIMIZATION: for callers that emptied it just before: no second test, and none of
    // the destruction road that comes with it. In line: with the arena's growing out of
    // line, taking a block is a few loads and stores, fewer than a call costs its caller.
    [[gnu::always_inline]] T& emplace_default_in_empty(BlockArena<T>& arena)
    {
#ifndef NDEBUG
        BASE_CHECK(m_value == nullptr);
#endif
        m_value = ::new (arena.allocate_growing_apart()->storage) T;
        return *m_value;
    }
    void reset()
    {
        if (m_value != nullptr) {
            end_value();
        }
    }

private:
    using Block = detail::ArenaBlock<T>;

    // `reset` of a holder that holds a value.
    // NOTE: apart from the test, so that the holders that mostly hold none (an `emplace`
    // into an empty one) keep only the test in line whatever the size of `T`'s destructor.
    void end_value()
    {
        Block* const block = Block::of(m_value);
        ask_for_block_ahead(block);
        m_value->~T();
        m_value = nullptr;
        if (block->owner != nullptr) {
            block->owner->give_back(block);
        } else {
            delete block;
        }
    }
    // Prefetches every line of the block two past `block`: by address only, as it may lie
    // past its chunk (or `block` be of the heap), where a prefetch reads nothing.
    // OPTIMIZATION: the owners of many values end them in about the order their blocks were
    // cut, long after they left the cache (a document's release ends its element fields in
    // record order, its render items' inline contents in slot order), and each end reads
    // most lines of its block; a read behind a branch on a missed line waited a second time.
    // Asked for by address alone, not behind a test of the arena (whose address is in the
    // block's own cold line), the lines of the value ended two later are in when its turn
    // comes. Where values end in no such order the hint costs a few instructions: one per
    // line the block may touch, unrolled (a line asked for twice costs one instruction, a
    // loop over the lines several).
    static void ask_for_block_ahead(Block const* block)
    {
        constexpr std::size_t line = 64;
        auto const* const start
            = reinterpret_cast<char const*>(reinterpret_cast<std::uintptr_t>(block) + 2 * sizeof(Block));
        [&]<std::size_t... at>(std::index_sequence<at...>) { (__builtin_prefetch(start + at * line), ...); }
        (std::make_index_sequence<sizeof(Block) / line>());
        __builtin_prefetch(start + sizeof(Block) - 1);
    }

    template<typename... Arguments> static T* on_heap(Arguments&&... arguments)
    {
        auto block = std::make_unique_for_overwrite<Block>();
        block->owner = nullptr;
        T* const value = ::new (block->storage) T(std::forward<Arguments>(arguments)...);
        block.release();
        return value;
    }
    T& checked() const
    {
        BASE_CHECK(m_value != nullptr);
        return *m_value;
    }

    T* m_value { nullptr };
};

}
