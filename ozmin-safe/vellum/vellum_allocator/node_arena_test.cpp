/*
 * Exercises the chunk cache that node arenas share through static functions: what a destroyed
 * arena leaves there, how a later arena takes it back, which meter slot pays for it and how large
 * it may grow. The cache outlives the arenas, so each test empties it on entry, as leftovers would
 * shift the byte counts, and again before it ends.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"

namespace vellum {
namespace {

// Fills an arena with `bytes` of 64-byte records, each written through, so that a chunk
// handed out twice would show as a changed record.
void fill(NodeArena& arena, std::size_t bytes)
{
    // A size that is no multiple of 64 is rounded up to whole records: 100 writes two records, 128
    // bytes.
    for (std::size_t done = 0; done < bytes; done += 64) {
        std::memset(arena.allocate(64, 16), 0x5A, 64);
    }
}

TEST(NodeArenaChunkCache, large_chunks_outlive_their_arena_and_serve_the_next_one)
{
    NodeArena::release_cached_chunks();
    ASSERT_EQ(NodeArena::cached_chunk_bytes(), 0u);
    {
        NodeArena small;
        fill(small, 64 * 1024);
    }
    // Chunks below the cached size go straight back to the heap.
    EXPECT_EQ(NodeArena::cached_chunk_bytes(), 0u);

    std::size_t reserved = 0;
    {
        NodeArena big;
        fill(big, 6 * 1024 * 1024);
        // Read while the arena is alive; it later bounds the cache from above and is the
        // reservation expected of the second arena.
        reserved = big.bytes_reserved();
    }
    std::size_t const cached = NodeArena::cached_chunk_bytes();
    EXPECT_GT(cached, 4u * 1024 * 1024);
    EXPECT_LE(cached, reserved);
    {
        NodeArena again;
        fill(again, 6 * 1024 * 1024);
        // The same sizes again: every cached chunk is taken back.
        EXPECT_EQ(NodeArena::cached_chunk_bytes(), 0u);
        EXPECT_EQ(again.bytes_reserved(), reserved);
    }
    // Destroying the second arena puts the same number of bytes back, so reuse neither loses nor
    // adds chunks.
    EXPECT_EQ(NodeArena::cached_chunk_bytes(), cached);
    NodeArena::release_cached_chunks();
    EXPECT_EQ(NodeArena::cached_chunk_bytes(), 0u);
}

TEST(NodeArenaChunkCache, a_cached_chunk_is_charged_to_the_slot_that_uses_it)
{
    NodeArena::release_cached_chunks();
    std::uint64_t const first = ozmin::meter::claim_meter_slot();
    std::uint64_t const second = ozmin::meter::claim_meter_slot();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // The checks compare with these baselines and so do not rely on a claimed slot starting at
    // zero.
    auto const before_first = ozmin::meter::meter_counter(first);
    auto const before_second = ozmin::meter::meter_counter(second);
    {
        // Declared before the arena and so destroyed after it: the slot is still current while the
        // arena's destructor gives its chunks back.
        ozmin::meter::CurrentSlotScope scope(first);
        NodeArena arena;
        fill(arena, 2 * 1024 * 1024);
        EXPECT_GE(ozmin::meter::meter_counter(first) - before_first, 2 * 1024 * 1024);
    }
    // Back in the cache, the chunks count on no engine.
    EXPECT_GT(NodeArena::cached_chunk_bytes(), 0u);
    EXPECT_EQ(ozmin::meter::meter_counter(first), before_first);
    {
        ozmin::meter::CurrentSlotScope scope(second);
        NodeArena arena;
        fill(arena, 2 * 1024 * 1024);
        // With the cache empty, the charge checked next includes the chunks that the first slot
        // had paid for.
        EXPECT_EQ(NodeArena::cached_chunk_bytes(), 0u);
        EXPECT_GE(ozmin::meter::meter_counter(second) - before_second, 2 * 1024 * 1024);
        EXPECT_EQ(ozmin::meter::meter_counter(first), before_first);
    }
    EXPECT_EQ(ozmin::meter::meter_counter(second), before_second);
    NodeArena::release_cached_chunks();
    ozmin::meter::release_meter_slot(first);
    ozmin::meter::release_meter_slot(second);
}

TEST(NodeArenaChunkCache, holds_no_more_than_its_capacity)
{
    NodeArena::release_cached_chunks();
    {
        NodeArena huge;
        fill(huge, NodeArena::chunk_cache_capacity + 16 * 1024 * 1024);
    }
    EXPECT_LE(NodeArena::cached_chunk_bytes(), NodeArena::chunk_cache_capacity);
    // The upper bound alone would also pass for a cache that kept nothing, so it must also end
    // less than 4 MiB short of its limit.
    EXPECT_GT(NodeArena::cached_chunk_bytes(), NodeArena::chunk_cache_capacity - 4 * 1024 * 1024);
    NodeArena::release_cached_chunks();
}

}
}
