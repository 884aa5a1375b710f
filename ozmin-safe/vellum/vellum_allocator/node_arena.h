#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define VELLUM_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUM_ARENA_POISONING 1
#endif
#endif
#if defined(VELLUM_ARENA_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace vellum {

// A bump allocator for syntax-tree records: chunks from the metered heap, released all at
// once when the arena goes. Records must be trivially destructible. One parse, one thread.
class NodeArena {
public:
#if defined(VELLUM_ARENA_POISONING)
    // Under the address sanitizer a poisoned gap follows every record, so that reading a field
    // that a record's kind does not have is caught even between two records.
    static constexpr std::size_t record_gap = 16;
#else
    static constexpr std::size_t record_gap = 0;
#endif

    NodeArena() = default;
    ~NodeArena();
    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;
    NodeArena(NodeArena&& other) noexcept;
    NodeArena& operator=(NodeArena&& other) noexcept;

    // `size` bytes aligned to `alignment` (at most 16).
    void* allocate(std::size_t size, std::size_t alignment)
    {
        std::size_t const gap = record_gap;
        auto current = (m_cursor + (alignment - 1)) & ~(std::uintptr_t(alignment) - 1);
        if (current + size + gap > m_limit || m_cursor == 0) [[unlikely]] {
            return allocate_slow(size + gap, alignment, size);
        }
        m_cursor = current + size + gap;
#if defined(VELLUM_ARENA_POISONING)
        // Under the address sanitizer the unused rest of a chunk stays poisoned, so a read past
        // a record's own fields (records are sized by kind) is caught.
        ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(current), size);
#endif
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
    void* allocate_slow(std::size_t size, std::size_t alignment, std::size_t usable);
    void release();

    Chunk* m_chunk { nullptr };
    std::uintptr_t m_cursor { 0 };
    std::uintptr_t m_limit { 0 };
    std::size_t m_bytes_reserved { 0 };
    std::size_t m_bytes_used_in_full_chunks { 0 };
};

}
