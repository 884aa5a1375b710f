#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/ozmin_vm/heap/data_block.h"

namespace ozmin::vm {

// Data blocks of dead or detached ArrayBuffers kept for the next buffer of the same size, so
// that a script which makes and drops buffers in a loop writes into memory it already has
// instead of fresh pages (each a page fault and the kernel's zeroing). The blocks are nobody's
// bytes: they count nowhere as live or as external storage, and a taken block holds whatever
// its last buffer left in it, so the taker zeroes or overwrites it whole. The room is capped:
// blocks of `smallest_kept` to `largest_small` bytes up to `small_budget` bytes in all, plus
// one larger block of at most `largest_kept` bytes.
class DataBlockCache {
public:
    // Smaller blocks come from the allocator's own free lists at no cost worth saving.
    static constexpr uint64_t smallest_kept = 4096;
    static constexpr uint64_t largest_small = uint64_t(1) << 20;
    static constexpr uint64_t small_budget = uint64_t(8) << 20;
    static constexpr uint64_t largest_kept = uint64_t(64) << 20;

    DataBlockCache() = default;
    DataBlockCache(DataBlockCache const&) = delete;
    DataBlockCache& operator=(DataBlockCache const&) = delete;

    // A kept block of exactly `size` bytes, the one kept last first, or null. Its bytes are
    // unspecified.
    DataBlock take(uint64_t size);
    // Keeps `block`, which must hold exactly `size` bytes, when its size is kept and the room
    // allows; frees it otherwise. A larger block replaces the one kept before.
    void offer(DataBlock block, uint64_t size);
    // Whether a block of `size` bytes is kept.
    bool holds(uint64_t size) const;
    // Frees every kept block.
    void clear();
    // Frees kept blocks, the larger one first, until at most `bytes` bytes stay kept.
    void trim_to(uint64_t bytes);
    // The bytes of every kept block.
    uint64_t bytes() const { return m_small_bytes + m_large_size; }

    // Whether a collection asked now, before the usual floor of block bytes, would likely give
    // a block of `size` bytes back: none of that size is kept and `external_bytes` (the bytes
    // made since the last collection) reach the early floor. That floor is `small_budget` or
    // 256 bytes a record the last collection kept, whichever is more (a big heap's longer
    // collections come no more often than the faults they save), doubled for each early
    // collection in a row that kept no block (buffers that live long ask early a few times,
    // then at the usual floor), and back to its base once a collection keeps a block.
    bool wants_early_collection(uint64_t size, uint64_t external_bytes) const;
    // The caller asked for a collection because `wants_early_collection` said so.
    void note_early_collection_asked() { m_early_asked = true; }
    // A collection ended that kept `marked` records; the blocks it offered are in.
    void note_collection(uint64_t marked);

private:
    using Blocks = std::vector<DataBlock>;
    // The kept list of `size` bytes, or null when none is kept.
    Blocks* small_blocks(uint64_t size)
    {
        return m_last_blocks != nullptr && m_last_size == size ? m_last_blocks : find_small_blocks(size);
    }
    // The same by look-up, which sets the memo.
    Blocks* find_small_blocks(uint64_t size);
    // Forgets the memo of the last list (before `m_small` gains or loses a size, which may
    // move its lists).
    void forget_last() { m_last_blocks = nullptr; }

    absl::flat_hash_map<uint64_t, Blocks> m_small;
    // OPTIMIZATION: the list of the size asked last, while no size has come into `m_small` or
    // left it since (each may move the lists): a loop of buffers of one size takes and offers
    // without a look-up.
    Blocks* m_last_blocks { nullptr };
    uint64_t m_last_size { 0 };
    uint64_t m_small_bytes { 0 };
    DataBlock m_large;
    uint64_t m_large_size { 0 };
    // The blocks kept since the last collection, by the sweep, detach or resize.
    uint64_t m_kept_since_collection { 0 };
    uint64_t m_early_floor { small_budget };
    // The early floor is `m_early_floor << m_early_shift`.
    uint8_t m_early_shift { 0 };
    bool m_early_asked { false };
};

}
