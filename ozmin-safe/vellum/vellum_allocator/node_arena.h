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
//
// Large chunks (`cached_chunk_minimum` bytes and more, the ones the heap maps fresh from the
// kernel) go to a process-wide chunk cache when the arena goes, up to `chunk_cache_capacity`
// bytes, and the next arena takes them from there: a parse after an earlier one then writes
// pages that are already resident instead of faulting in a fresh page for every 4 KiB of
// tree. A cached chunk is charged to meter slot 0 and moves its charge to the slot current
// on the thread that takes it. The cache is shared by all threads behind one lock.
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

    // Bytes of chunks held (from the heap or from the chunk cache).
    std::size_t bytes_reserved() const { return m_bytes_reserved; }
    // Bytes handed out to records (alignment padding included).
    std::size_t bytes_used() const;

    static constexpr std::size_t cached_chunk_minimum = 256 * 1024;
    static constexpr std::size_t chunk_cache_capacity = 64 * 1024 * 1024;
    // Bytes of chunks the cache holds now.
    static std::size_t cached_chunk_bytes();
    // Gives every cached chunk back to the heap (for memory pressure, or an embedder that
    // parses nothing more).
    static void release_cached_chunks();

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
