#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace brindle::tamsin {

// Memory for the child lists and texts of one node array, handed out in order from
// large blocks and given back all at once when the array goes. The nodes still own
// their contents; the arena only backs them, so that one parse costs a few block
// allocations instead of one per text and list.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;

    // `bytes` of memory aligned to `alignment` (a power of two, at most that of
    // `std::max_align_t`), valid until the arena is destroyed.
    void* allocate(std::size_t bytes, std::size_t alignment)
    {
        // The next byte rounded up to `alignment` never passes `m_end`: a block ends on
        // a multiple of `std::max_align_t`'s alignment (and both are null before the first).
        auto at = (reinterpret_cast<std::uintptr_t>(m_next) + (alignment - 1)) & ~(alignment - 1);
        if (bytes <= reinterpret_cast<std::uintptr_t>(m_end) - at) [[likely]] {
            auto* result = m_next + (at - reinterpret_cast<std::uintptr_t>(m_next));
            m_next = result + bytes;
            return result;
        }
        return allocate_in_new_block(bytes);
    }

    // The bytes of all blocks, for tests.
    std::size_t reserved_bytes() const { return m_reserved; }

    // Set by a node array's release when none of its nodes holds memory of its own (see
    // `NodeArray`): the nodes then go without their destructors.
    bool nodes_go_untouched() const { return m_nodes_go_untouched; }
    void let_nodes_go_untouched() { m_nodes_go_untouched = true; }

private:
    void* allocate_in_new_block(std::size_t bytes);

    static constexpr std::size_t block_size = 64 * 1024;

    std::vector<std::unique_ptr<std::max_align_t[]>> m_blocks;
    std::byte* m_next { nullptr };
    std::byte* m_end { nullptr };
    std::size_t m_reserved { 0 };
    bool m_nodes_go_untouched { false };
};

namespace detail {
[[noreturn]] void arena_request_failed();
}

// An allocator that takes memory from a `NodeArena`, or from the heap when it has
// none. Memory from an arena is never given back one piece at a time.
template<typename T> class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    // A list moved into another array's node is copied into that array's memory.
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    ArenaAllocator() = default;
    explicit ArenaAllocator(NodeArena* arena)
        : m_arena(arena)
    {
    }
    template<typename U>
    ArenaAllocator(ArenaAllocator<U> const& other) // Implicit on purpose: containers rebind allocators.
        : m_arena(other.arena())
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) [[unlikely]] {
            detail::arena_request_failed();
        }
        if (m_arena) {
            return static_cast<T*>(m_arena->allocate(count * sizeof(T), alignof(T)));
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, std::size_t count)
    {
        if (!m_arena) {
            std::allocator<T>().deallocate(pointer, count);
        }
    }

    // A copy lives on its own: it takes its memory from the heap.
    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }

    NodeArena* arena() const { return m_arena; }

    template<typename U> bool operator==(ArenaAllocator<U> const& other) const { return m_arena == other.arena(); }

private:
    NodeArena* m_arena { nullptr };
};

namespace detail {
// The node array's allocator: the heap's memory, and destruction that the array's release
// turns off (`NodeArena::let_nodes_go_untouched`) when no node holds memory of its own, so
// that the release never reads the nodes. Without an arena (a copied array) it always
// destroys.
template<typename T> class NodeAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    // The nodes keep the allocator that names their arena.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::true_type;

    NodeAllocator() = default;
    explicit NodeAllocator(NodeArena const* arena)
        : m_arena(arena)
    {
    }
    template<typename U>
    NodeAllocator(NodeAllocator<U> const& other) // Implicit on purpose: containers rebind allocators.
        : m_arena(other.arena())
    {
    }

    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* pointer, std::size_t count) { std::allocator<T>().deallocate(pointer, count); }
    // noexcept, so that a growing vector relocates its nodes as with the standard allocator.
    template<typename U> void destroy(U* pointer) noexcept
    {
        if (!m_arena || !m_arena->nodes_go_untouched()) {
            pointer->~U();
        }
    }
    NodeAllocator select_on_container_copy_construction() const { return NodeAllocator(); }

    NodeArena const* arena() const { return m_arena; }

    // All memory comes from the heap: any allocator frees any other's.
    template<typename U> bool operator==(NodeAllocator<U> const&) const { return true; }

private:
    NodeArena const* m_arena { nullptr };
};
}

}
