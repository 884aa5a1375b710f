#include "brindle/tamsin/node_arena.h"

#include "brindle/tamsin/failure_texts.h"

namespace brindle::tamsin {

namespace detail {

void arena_request_failed() { fatal(text_arena_request); }

}

void* NodeArena::allocate_in_new_block(std::size_t bytes)
{
    if (bytes == 0) {
        bytes = 1;
    }
    // A request of more than a quarter block gets a block of its own, so that the
    // rest of the current one is not wasted.
    constexpr std::size_t unit = sizeof(std::max_align_t);
    if (bytes > SIZE_MAX - unit) {
        detail::arena_request_failed();
    }
    auto units = (bytes + unit - 1) / unit;
    bool own_block = bytes > block_size / 4;
    if (!own_block) {
        units = block_size / unit;
    }
    m_blocks.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(units));
    auto* block = reinterpret_cast<std::byte*>(m_blocks.back().get());
    m_reserved += units * unit;
    if (own_block) {
        return block;
    }
    m_next = block + bytes;
    m_end = block + units * unit;
    return block;
}

}
