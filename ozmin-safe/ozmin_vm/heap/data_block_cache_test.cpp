#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/data_block_cache.h"

namespace ozmin::vm {

namespace {

using Cache = DataBlockCache;

DataBlock block_of(uint64_t size) { return allocate_data_block(size); }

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
            auto block = allocate_data_block(test.size);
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

// The cache against a plain map of lists over a long run of takes, offers, holds, trims and
// clears among many sizes, so that sizes come and go while the memo of the last list is set
// (each new size may move every list): every take gives the block the model gives, and the
// kept bytes and sizes agree after every step.
TEST(DataBlockCache, agrees_with_a_map_of_lists_as_sizes_come_and_go)
{
    std::vector<uint64_t> sizes
        = { 100, Cache::smallest_kept - 1, Cache::largest_small, Cache::largest_small + 4096, Cache::largest_kept + 1 };
    for (uint64_t k = 1; k <= 24; ++k) {
        sizes.push_back(4096 * k);
    }
    Cache cache;
    std::map<uint64_t, std::vector<uint8_t*>> small;
    uint64_t small_bytes = 0;
    uint8_t* large = nullptr;
    uint64_t large_size = 0;
    uint64_t state = 12345;
    auto const next = [&](uint64_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (state >> 33) % n;
    };
    for (int step = 0; step < 20000; ++step) {
        // Mostly few sizes at a time, so that lists grow and empty, sometimes any.
        uint64_t const size = sizes[next(4) == 0 ? next(sizes.size()) : 5 + next(3)];
        uint64_t const op = next(100);
        SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(op) + ", size " + std::to_string(size));
        if (op < 45) {
            DataBlock block = allocate_data_block(size);
            uint8_t* const place = block.get();
            cache.offer(std::move(block), size);
            if (size >= Cache::smallest_kept && size <= Cache::largest_kept) {
                if (size > Cache::largest_small) {
                    large = place;
                    large_size = size;
                } else if (size <= Cache::small_budget - small_bytes) {
                    small[size].push_back(place);
                    small_bytes += size;
                }
            }
        } else if (op < 93) {
            uint8_t* expected = nullptr;
            if (size >= Cache::smallest_kept && size <= Cache::largest_small && small.contains(size)) {
                expected = small[size].back();
                small[size].pop_back();
                if (small[size].empty()) {
                    small.erase(size);
                }
                small_bytes -= size;
            } else if (size > Cache::largest_small && large != nullptr && large_size == size) {
                expected = large;
                large = nullptr;
                large_size = 0;
            }
            ASSERT_EQ(cache.take(size).get(), expected);
        } else if (op < 96) {
            // Trims whose outcome does not hang on the map's order: all, none, the large block.
            uint64_t const room = std::vector<uint64_t> { 0, cache.bytes(), small_bytes }[next(3)];
            cache.trim_to(room);
            if (small_bytes + large_size > room) {
                large = nullptr;
                large_size = 0;
            }
            if (small_bytes > room) {
                small.clear();
                small_bytes = 0;
            }
        } else if (op < 97) {
            cache.clear();
            small.clear();
            small_bytes = 0;
            large = nullptr;
            large_size = 0;
        }
        ASSERT_EQ(cache.bytes(), small_bytes + large_size);
        for (uint64_t asked : sizes) {
            bool const held
                = asked > Cache::largest_small ? large != nullptr && large_size == asked : small.contains(asked);
            ASSERT_EQ(cache.holds(asked), held) << asked;
        }
    }
}

}
