#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/data_block_cache.h"

namespace ozmin::vm {

namespace {

using Cache = DataBlockCache;

std::unique_ptr<uint8_t[]> block_of(uint64_t size) { return std::make_unique<uint8_t[]>(size); }

}

TEST(DataBlockCache, gives_back_only_blocks_of_the_exact_size_the_last_kept_first)
{
    Cache cache;
    auto first = block_of(65536);
    auto second = block_of(65536);
    uint8_t* first_place = first.get();
    uint8_t* second_place = second.get();
    cache.offer(std::move(first), 65536);
    cache.offer(std::move(second), 65536);
    cache.offer(block_of(8192), 8192);
    EXPECT_EQ(cache.bytes(), 2 * 65536 + 8192);
    EXPECT_EQ(cache.take(65535), nullptr);
    EXPECT_EQ(cache.take(65537), nullptr);
    EXPECT_EQ(cache.take(65536).get(), second_place);
    EXPECT_TRUE(cache.holds(65536));
    EXPECT_EQ(cache.take(65536).get(), first_place);
    EXPECT_FALSE(cache.holds(65536));
    EXPECT_EQ(cache.take(65536), nullptr);
    EXPECT_EQ(cache.bytes(), 8192u);
}

TEST(DataBlockCache, asks_early_collections_less_often_while_they_keep_nothing)
{
    constexpr uint64_t floor = Cache::small_budget;
    Cache cache;
    EXPECT_TRUE(cache.wants_early_collection(65536, floor));
    EXPECT_FALSE(cache.wants_early_collection(65536, floor - 1));
    EXPECT_FALSE(cache.wants_early_collection(Cache::smallest_kept - 1, floor));
    EXPECT_FALSE(cache.wants_early_collection(Cache::largest_kept + 1, floor));
    cache.offer(block_of(65536), 65536);
    EXPECT_FALSE(cache.wants_early_collection(65536, floor)); // It still holds one.
    EXPECT_TRUE(cache.wants_early_collection(8192, floor));
    // An early collection that kept a block leaves the floor; each that kept none doubles it,
    // up to the usual floor of 64 MiB; a collection that keeps a block puts it back.
    cache.note_early_collection_asked();
    cache.note_collection(0);
    EXPECT_TRUE(cache.wants_early_collection(8192, floor));
    for (uint64_t doubled : { 2 * floor, 4 * floor, 8 * floor, 8 * floor }) {
        cache.note_early_collection_asked();
        cache.note_collection(0);
        EXPECT_FALSE(cache.wants_early_collection(8192, doubled - 1)) << doubled;
        EXPECT_TRUE(cache.wants_early_collection(8192, doubled)) << doubled;
    }
    cache.note_collection(0); // Not asked early: the floor stays.
    EXPECT_FALSE(cache.wants_early_collection(8192, 8 * floor - 1));
    cache.offer(block_of(4096), 4096);
    cache.note_collection(0);
    EXPECT_TRUE(cache.wants_early_collection(8192, floor));
    // A bigger heap asks later, and not before the largest block's size.
    cache.note_collection(100000);
    EXPECT_FALSE(cache.wants_early_collection(8192, 100000 * 256 - 1));
    EXPECT_TRUE(cache.wants_early_collection(8192, 100000 * 256));
    cache.note_collection(uint64_t(1) << 40);
    EXPECT_FALSE(cache.wants_early_collection(8192, Cache::largest_kept - 1));
    EXPECT_TRUE(cache.wants_early_collection(8192, Cache::largest_kept));
}

TEST(DataBlockCache, keeps_within_its_room)
{
    struct Case {
        uint64_t size;
        uint64_t offers;
        uint64_t kept_bytes;
    };
    Case const cases[] = {
        { Cache::smallest_kept - 1, 4, 0 },
        { Cache::smallest_kept, 4, 4 * Cache::smallest_kept },
        // The small blocks share one budget; the offers past it are freed.
        { Cache::largest_small, Cache::small_budget / Cache::largest_small + 3, Cache::small_budget },
        // One large block at a time: the last offered replaces the one before.
        { Cache::largest_small + 1, 3, Cache::largest_small + 1 },
        { Cache::largest_kept, 2, Cache::largest_kept },
        { Cache::largest_kept + 1, 1, 0 },
    };
    for (Case const& test : cases) {
        Cache cache;
        std::vector<uint8_t*> places;
        for (uint64_t k = 0; k < test.offers; ++k) {
            auto block = std::unique_ptr<uint8_t[]>(new uint8_t[test.size]);
            places.push_back(block.get());
            cache.offer(std::move(block), test.size);
        }
        EXPECT_EQ(cache.bytes(), test.kept_bytes) << test.size;
        if (test.size > Cache::largest_small && test.kept_bytes > 0) {
            EXPECT_EQ(cache.take(test.size).get(), places.back()) << test.size;
        }
        cache.clear();
        EXPECT_EQ(cache.bytes(), 0u) << test.size;
        EXPECT_EQ(cache.take(test.size), nullptr) << test.size;
    }
}

TEST(DataBlockCache, trims_the_large_block_first)
{
    Cache cache;
    cache.offer(block_of(Cache::largest_small + 4096), Cache::largest_small + 4096);
    for (int k = 0; k < 4; ++k) {
        cache.offer(block_of(65536), 65536);
    }
    cache.trim_to(4 * 65536);
    EXPECT_EQ(cache.bytes(), 4 * 65536u);
    EXPECT_FALSE(cache.holds(Cache::largest_small + 4096));
    cache.trim_to(65536 + 1);
    EXPECT_EQ(cache.bytes(), 65536u);
    cache.trim_to(0);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_FALSE(cache.holds(65536));
}

}
