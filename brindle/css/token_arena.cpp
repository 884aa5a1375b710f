#include "brindle/css/token_arena.h"

#include <mutex>

namespace brindle::css {

namespace {

// Chunks of arenas that ended, kept for the next parses.
// OPTIMIZATION: a style sheet's memory is taken and given back in one piece per parse;
// handing it back to the system each time would make every parse touch fresh pages.
class ChunkCache {
public:
    static constexpr std::size_t max_chunks = 128;

    std::unique_ptr<std::byte[]> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_chunks.empty()) {
            return nullptr;
        }
        auto chunk = std::move(m_chunks.back());
        m_chunks.pop_back();
        return chunk;
    }
    // Keeps what fits and frees the rest.
    void give(std::vector<std::unique_ptr<std::byte[]>>& chunks)
    {
        std::lock_guard lock(m_mutex);
        while (!chunks.empty() && m_chunks.size() < max_chunks) {
            m_chunks.push_back(std::move(chunks.back()));
            chunks.pop_back();
        }
    }
    std::size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_chunks.size();
    }
    void clear(std::size_t chunk_size)
    {
        std::vector<std::unique_ptr<std::byte[]>> chunks;
        {
            std::lock_guard lock(m_mutex);
            chunks.swap(m_chunks);
        }
        for (auto& chunk : chunks) {
            BRINDLE_CSS_ARENA_UNPOISON(chunk.get(), chunk_size);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
};

ChunkCache& chunk_cache()
{
    // Never destroyed: arenas may end during the process's exit.
    static auto* cache = new ChunkCache();
    return *cache;
}

}

TokenArena::~TokenArena()
{
    // Cached chunks stay unreadable under ASan until an arena cuts blocks from them.
    for (auto& chunk : m_chunks) {
        BRINDLE_CSS_ARENA_POISON(chunk.get(), chunk_size);
    }
    chunk_cache().give(m_chunks);
    for (auto& chunk : m_chunks) {
        BRINDLE_CSS_ARENA_UNPOISON(chunk.get(), chunk_size);
    }
}

std::size_t TokenArena::cached_chunks() { return chunk_cache().size(); }

void TokenArena::release_cached_chunks() { chunk_cache().clear(chunk_size); }

void TokenArena::refill(std::size_t region)
{
    if (region == 0) {
        new_chunk();
        return;
    }
    // The tail of the old slab is given up, as that of a chunk is.
    static_assert(slab_size <= chunk_size);
    auto& main = m_regions[0];
    if (static_cast<std::size_t>(main.end - main.next) < slab_size) {
        new_chunk();
    }
    auto& cut = m_regions[region];
    cut.start = main.next;
    cut.next = main.next;
    cut.end = main.next + slab_size;
    main.next += slab_size;
}

void* TokenArena::allocate_record_slowly(std::size_t size)
{
    if (size > max_block) {
        m_large_records.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        return m_large_records.back().get();
    }
    // The tail of the old slab is given up, as that of a chunk is.
    auto& main = m_regions[0];
    if (static_cast<std::size_t>(main.end - main.next) < slab_size) {
        new_chunk();
    }
    m_records.start = main.next;
    m_records.next = main.next;
    m_records.end = main.next + slab_size;
    main.next += slab_size;
    auto* block = m_records.next;
    m_records.next += size;
    BRINDLE_CSS_ARENA_UNPOISON(block, size);
    return block;
}

void TokenArena::new_chunk()
{
    // The tail of the old chunk is given up: blocks never straddle chunks.
    auto chunk = chunk_cache().take();
    if (!chunk) {
        chunk = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
    }
    // Under ASan the chunk is unreadable until blocks are cut from it.
    BRINDLE_CSS_ARENA_POISON(chunk.get(), chunk_size);
    auto& main = m_regions[0];
    main.start = reinterpret_cast<char*>(chunk.get());
    main.next = main.start;
    main.end = main.next + chunk_size;
    m_chunks.push_back(std::move(chunk));
}

constinit thread_local TokenArena* thread_token_arena = nullptr;
constinit thread_local TokenArena* thread_kept_arena = nullptr;

TokenArenaScope::TokenArenaScope()
    : m_arena(TokenArena::create())
    , m_kept(TokenArena::create())
    , m_outer(thread_token_arena)
    , m_outer_kept(thread_kept_arena)
{
    thread_token_arena = m_arena;
    thread_kept_arena = m_kept;
}

TokenArenaScope::~TokenArenaScope()
{
    thread_token_arena = m_outer;
    thread_kept_arena = m_outer_kept;
    m_arena->close();
    m_arena->release();
    m_kept->close();
    m_kept->release();
}

}
