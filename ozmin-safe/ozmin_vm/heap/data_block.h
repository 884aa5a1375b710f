#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ozmin::vm {

// Frees a block made by `allocate_data_block`.
struct FreeDataBlock {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// An ArrayBuffer's data block.
using DataBlock = std::unique_ptr<uint8_t[], FreeDataBlock>;

// The blocks that `allocate_data_block` aligns to a 64-byte line: from 4 KiB to 1 MiB.
inline constexpr uint64_t aligned_data_block_floor = 4096;
inline constexpr uint64_t aligned_data_block_ceiling = uint64_t(1) << 20;

// A block of at least `size` bytes with unspecified contents, or null when the allocator refuses
// it. Never null for size 0 (so that an empty buffer is not a detached one) but on refusal.
// NOTE: blocks of the aligned sizes start on a 64-byte line: the processor's string copy
// (`rep movsb`, which `memcpy` takes at these sizes) fills a line-aligned destination about
// twice as fast as any other, hot or cold. Smaller blocks keep the allocator's fast path, and
// larger ones, which the copy's speed limits no more than memory's, its own pages; all are
// freed alike.
inline DataBlock allocate_data_block(uint64_t size)
{
    if (size < aligned_data_block_floor || size > aligned_data_block_ceiling) {
        return DataBlock(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    }
    // `aligned_alloc` wants a multiple of the alignment.
    return DataBlock(static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) & ~uint64_t(63))));
}

// A zeroed block of `size` bytes, for tests that build buffer records by hand; null when the
// allocator refuses it.
inline DataBlock zeroed_data_block_for_testing(uint64_t size)
{
    DataBlock block = allocate_data_block(size);
    if (block != nullptr) {
        std::memset(block.get(), 0, size);
    }
    return block;
}

}
