#include "brindle/css/token_arena.h"

namespace brindle::css {

namespace {

thread_local TokenArena* t_current_arena = nullptr;

}

TokenArena::~TokenArena()
{
    for (auto& chunk : m_chunks) {
        BRINDLE_CSS_ARENA_UNPOISON(chunk.get(), chunk_size);
    }
}

void TokenArena::new_chunk()
{
    // The tail of the old chunk is given up: blocks never straddle chunks.
    auto chunk = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
    // Under ASan the chunk is unreadable until blocks are cut from it.
    BRINDLE_CSS_ARENA_POISON(chunk.get(), chunk_size);
    m_next = reinterpret_cast<char*>(chunk.get());
    m_end = m_next + chunk_size;
    m_chunks.push_back(std::move(chunk));
}

TokenArena* current_token_arena() { return t_current_arena; }

TokenArenaScope::TokenArenaScope()
    : m_arena(TokenArena::create())
    , m_outer(t_current_arena)
{
    t_current_arena = m_arena;
}

TokenArenaScope::~TokenArenaScope()
{
    t_current_arena = m_outer;
    m_arena->close();
    m_arena->release();
}

}
