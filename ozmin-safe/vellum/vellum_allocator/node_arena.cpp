#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"

#include <bit>
#include <mutex>
#include <utility>

#include "base/check.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/vellum/vellum_allocator/stop_texts.h"
#include "platform/memory.h"

namespace vellum {

namespace {

constexpr std::size_t first_chunk_size = 16 * 1024;
constexpr std::size_t largest_chunk_size = 4 * 1024 * 1024;
// Below this a chunk holds at most one aligned 2 MiB stretch, too little to be worth the advice.
constexpr std::size_t huge_page_advice_minimum = 4 * 1024 * 1024;

// Chunk sizes double, so cached chunks are kept by their power of two: a bin per size from
// the smallest cached one up to the largest the arena makes. Odd sizes (a record larger than
// the chunk it would have gone to) are not kept.
constexpr int smallest_cached_shift = std::countr_zero(NodeArena::cached_chunk_minimum);
constexpr int cache_bin_count = std::countr_zero(largest_chunk_size) - smallest_cached_shift + 1;
static_assert(std::has_single_bit(NodeArena::cached_chunk_minimum) && cache_bin_count > 0);

int cache_bin(std::size_t size)
{
    if (size < NodeArena::cached_chunk_minimum || size > largest_chunk_size || !std::has_single_bit(size)) {
        return -1;
    }
    return std::countr_zero(size) - smallest_cached_shift;
}

// A cached chunk starts with its link; the rest of its bytes are unused.
struct CachedChunk {
    CachedChunk* next;
};

struct ChunkCache {
    std::mutex lock;
    CachedChunk* bins[cache_bin_count] {};
    std::size_t bytes { 0 };
};
// Constant-initialised and never destroyed with chunks still in use at exit in mind.
constinit ChunkCache s_chunk_cache;

// A cached chunk of exactly `size` bytes, its charge moved to the current slot; null when the
// cache has none.
void* take_cached_chunk(std::size_t size)
{
    int const bin = cache_bin(size);
    if (bin < 0) {
        return nullptr;
    }
    CachedChunk* chunk = nullptr;
    {
        std::lock_guard guard(s_chunk_cache.lock);
        chunk = s_chunk_cache.bins[bin];
        if (!chunk) {
            return nullptr;
        }
        s_chunk_cache.bins[bin] = chunk->next;
        s_chunk_cache.bytes -= size;
    }
    ozmin::meter::metered_move_charge(chunk, 16, ozmin::meter::current_meter_slot());
    return chunk;
}

// Keeps the chunk of `size` bytes for a later arena when it is of a cached size and the cache
// has room; answers false otherwise (the caller frees it).
bool cache_chunk(void* block, std::size_t size)
{
    int const bin = cache_bin(size);
    if (bin < 0) {
        return false;
    }
    auto* chunk = static_cast<CachedChunk*>(block);
    {
        std::lock_guard guard(s_chunk_cache.lock);
        if (s_chunk_cache.bytes + size > NodeArena::chunk_cache_capacity) {
            return false;
        }
        chunk->next = s_chunk_cache.bins[bin];
        s_chunk_cache.bins[bin] = chunk;
        s_chunk_cache.bytes += size;
    }
    // The cache belongs to no engine: its chunks count on the shared slot.
    ozmin::meter::metered_move_charge(chunk, 16, 0);
#if defined(VELLUM_ARENA_POISONING)
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(chunk) + sizeof(CachedChunk), size - sizeof(CachedChunk));
#endif
    return true;
}

}

std::size_t NodeArena::cached_chunk_bytes()
{
    std::lock_guard guard(s_chunk_cache.lock);
    return s_chunk_cache.bytes;
}

void NodeArena::release_cached_chunks()
{
    CachedChunk* bins[cache_bin_count] {};
    {
        std::lock_guard guard(s_chunk_cache.lock);
        for (int bin = 0; bin < cache_bin_count; ++bin) {
            bins[bin] = std::exchange(s_chunk_cache.bins[bin], nullptr);
        }
        s_chunk_cache.bytes = 0;
    }
    for (int bin = 0; bin < cache_bin_count; ++bin) {
        std::size_t const size = cached_chunk_minimum << bin;
        while (bins[bin]) {
            auto* chunk = bins[bin];
            bins[bin] = chunk->next;
#if defined(VELLUM_ARENA_POISONING)
            ASAN_UNPOISON_MEMORY_REGION(chunk, size);
#endif
            ozmin::meter::metered_free(chunk, size, 16);
        }
    }
}

NodeArena::~NodeArena() { release(); }

NodeArena::NodeArena(NodeArena&& other) noexcept
    : m_chunk(std::exchange(other.m_chunk, nullptr))
    , m_cursor(std::exchange(other.m_cursor, 0))
    , m_limit(std::exchange(other.m_limit, 0))
    , m_bytes_reserved(std::exchange(other.m_bytes_reserved, 0))
    , m_bytes_used_in_full_chunks(std::exchange(other.m_bytes_used_in_full_chunks, 0))
{
}

NodeArena& NodeArena::operator=(NodeArena&& other) noexcept
{
    if (this != &other) {
        release();
        m_chunk = std::exchange(other.m_chunk, nullptr);
        m_cursor = std::exchange(other.m_cursor, 0);
        m_limit = std::exchange(other.m_limit, 0);
        m_bytes_reserved = std::exchange(other.m_bytes_reserved, 0);
        m_bytes_used_in_full_chunks = std::exchange(other.m_bytes_used_in_full_chunks, 0);
    }
    return *this;
}

void NodeArena::release()
{
    while (m_chunk) {
#if defined(VELLUM_ARENA_POISONING)
        ASAN_UNPOISON_MEMORY_REGION(m_chunk, m_chunk->size);
#endif
        auto* previous = m_chunk->previous;
        std::size_t const size = m_chunk->size;
        if (!cache_chunk(m_chunk, size)) {
            ozmin::meter::metered_free(m_chunk, size, 16);
        }
        m_chunk = previous;
    }
    m_cursor = m_limit = 0;
    m_bytes_reserved = 0;
    m_bytes_used_in_full_chunks = 0;
}

std::size_t NodeArena::bytes_used() const
{
    if (!m_chunk) {
        return 0;
    }
    return m_bytes_used_in_full_chunks + (m_cursor - reinterpret_cast<std::uintptr_t>(m_chunk) - sizeof(Chunk));
}

void* NodeArena::allocate_slow(std::size_t size, std::size_t alignment, std::size_t usable)
{
    BASE_CHECK(alignment <= 16);
    if (m_chunk) {
        m_bytes_used_in_full_chunks += m_cursor - reinterpret_cast<std::uintptr_t>(m_chunk) - sizeof(Chunk);
    }
    // Chunks double up to a cap, so a big tree costs few heap calls and a small one little memory.
    std::size_t chunk_size = m_chunk ? std::min(m_chunk->size * 2, largest_chunk_size) : first_chunk_size;
    std::size_t const needed = sizeof(Chunk) + 16 + size;
    BASE_CHECK(size < ozmin::meter::max_block_size / 2);
    if (chunk_size < needed) {
        chunk_size = needed;
    }
    auto* chunk = static_cast<Chunk*>(take_cached_chunk(chunk_size));
    if (!chunk) {
        chunk = static_cast<Chunk*>(ozmin::meter::metered_alloc(chunk_size, 16));
        if (!chunk) {
            base::check_failed(allocation_failed_text);
        }
        // A big tree fills its chunks front to back, so a large one is worth backing with huge
        // pages: a fresh chunk then faults in a few 2 MiB steps instead of one fault per 4 KiB
        // page, which otherwise costs about a quarter of a cold parse. The charge and the block
        // are unchanged, and declined advice leaves ordinary pages.
        if (chunk_size >= huge_page_advice_minimum) {
            (void)platform::advise_huge_pages(chunk, chunk_size);
        }
    }
#if defined(VELLUM_ARENA_POISONING)
    ASAN_UNPOISON_MEMORY_REGION(chunk, sizeof(Chunk));
#endif
    chunk->previous = m_chunk;
    chunk->size = chunk_size;
    m_chunk = chunk;
    m_bytes_reserved += chunk_size;
    m_cursor = reinterpret_cast<std::uintptr_t>(chunk) + sizeof(Chunk);
    m_limit = reinterpret_cast<std::uintptr_t>(chunk) + chunk_size;
#if defined(VELLUM_ARENA_POISONING)
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(m_cursor), m_limit - m_cursor);
#endif
    auto current = (m_cursor + (alignment - 1)) & ~(std::uintptr_t(alignment) - 1);
    m_cursor = current + size;
#if defined(VELLUM_ARENA_POISONING)
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(current), usable);
#endif
    (void)usable;
    return reinterpret_cast<void*>(current);
}

}
