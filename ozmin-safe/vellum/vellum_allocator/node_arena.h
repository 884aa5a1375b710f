#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace vellum {

// A bump allocator for syntax-tree records: chunks from the metered heap, released all at
// once when the arena goes. Records must be trivially destructible. One parse, one thread.
class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;
    NodeArena(NodeArena&& other) noexcept;
    NodeArena& operator=(NodeArena&& other) noexcept;

    // `size` bytes aligned to `alignment` (at most 16).
    void* allocate(std::size_t size, std::size_t alignment)
    {
        auto current = (m_cursor + (alignment - 1)) & ~(std::uintptr_t(alignment) - 1);
        if (current + size > m_limit || m_cursor == 0) [[unlikely]] {
            return allocate_slow(size, alignment);
        }
        m_cursor = current + size;
        return reinterpret_cast<void*>(current);
    }

    template<typename T, typename... Args> T* make(Args&&... args)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (allocate(sizeof(T), alignof(T))) T(static_cast<Args&&>(args)...);
    }
    template<typename T> T* make_array(std::size_t count)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    }

    // Bytes taken from the heap for chunks.
    std::size_t bytes_reserved() const { return m_bytes_reserved; }
    // Bytes handed out to records (alignment padding included).
    std::size_t bytes_used() const;

private:
    struct Chunk {
        Chunk* previous;
        std::size_t size;
    };
    void* allocate_slow(std::size_t size, std::size_t alignment);
    void release();

    Chunk* m_chunk { nullptr };
    std::uintptr_t m_cursor { 0 };
    std::uintptr_t m_limit { 0 };
    std::size_t m_bytes_reserved { 0 };
    std::size_t m_bytes_used_in_full_chunks { 0 };
};

}
