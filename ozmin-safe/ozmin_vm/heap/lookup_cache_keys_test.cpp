#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache_keys.h"

namespace ozmin::vm {

TEST(LookupCacheKeys, give_each_key_one_cache)
{
    Heap heap;
    PropertyKey name = property_key_from_str(heap, "a long property name");
    EXPECT_EQ(property_key_table_lookup(heap, name), 0u);
    uint32_t first = lookup_cache_insert(heap, name);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(lookup_cache_insert(heap, name), first);
    EXPECT_EQ(property_key_table_lookup(heap, name), first);
    EXPECT_EQ(heap.lookup_cache_keys.records.size(), 1u);
    // Keys of different kinds with equal payloads are different keys.
    uint32_t integer = lookup_cache_insert(heap, PropertyKey::integer(5));
    uint32_t symbol = lookup_cache_insert(heap, PropertyKey::symbol(5));
    EXPECT_NE(integer, symbol);
    // Many keys: the table grows and every key keeps its cache, also past the recent pairs.
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 300; ++i) {
        numbers.push_back(lookup_cache_insert(heap, PropertyKey::integer(1000 + i)));
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(lookup_cache_insert(heap, PropertyKey::integer(1000 + i)), numbers[size_t(i)]) << i;
    }
    EXPECT_EQ(lookup_cache_insert(heap, name), first);
    EXPECT_EQ(heap.lookup_cache_keys.records.size(), 303u);
}

TEST(LookupCacheKeys, string_keys_hash_the_same_before_and_after_their_hash_is_cached)
{
    Heap heap;
    auto index = heap.strings.push(StringRecord::copy_of("not interned key", hash_unset));
    PropertyKey key = PropertyKey::from_string_value(Value::heap(ValueTag::String, index.value()));
    uint64_t first = property_key_hash(heap, key);
    EXPECT_NE(heap.strings[index].hash(), hash_unset);
    EXPECT_EQ(property_key_hash(heap, key), first);
}

}

namespace ozmin::vm {

TEST(LookupCacheKeys, a_third_key_of_one_recent_pair_evicts_the_older)
{
    Heap heap;
    // Integer keys whose recent-cache entries fall into the same pair.
    auto entry = [](int64_t n) { return uint32_t(((uint64_t(n) | (uint64_t(8) << 56)) * 0x9E3779B97F4A7C15) >> 58); };
    std::vector<int64_t> same_pair;
    for (int64_t n = 1; same_pair.size() < 3; ++n) {
        if (entry(n) >> 1 == entry(1) >> 1) {
            same_pair.push_back(n);
        }
    }
    uint32_t a = lookup_cache_insert(heap, PropertyKey::integer(same_pair[0]));
    uint32_t b = lookup_cache_insert(heap, PropertyKey::integer(same_pair[1]));
    auto cached = [&](int64_t n) {
        for (auto const& recent : heap.lookup_cache_keys.recent) {
            if (recent.key == PropertyKey::integer(n)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(cached(same_pair[0]));
    EXPECT_TRUE(cached(same_pair[1]));
    lookup_cache_insert(heap, PropertyKey::integer(same_pair[2]));
    EXPECT_TRUE(cached(same_pair[2]));
    EXPECT_EQ(cached(same_pair[0]) + cached(same_pair[1]), 1); // One of the two was evicted.
    // The evicted key is still found through the table, with its old number.
    EXPECT_EQ(lookup_cache_insert(heap, PropertyKey::integer(same_pair[0])), a);
    EXPECT_EQ(lookup_cache_insert(heap, PropertyKey::integer(same_pair[1])), b);
}

TEST(PropertyKeyHash, equal_heap_string_keys_hash_equal_with_or_without_a_cached_hash)
{
    Heap heap;
    // A heap string outside the table (like an imported script source) has no cached hash.
    auto index = heap.strings.push(StringRecord::copy_of("same text here", hash_unset));
    PropertyKey uncached = PropertyKey::from_string_value(Value::heap(ValueTag::String, index.value()));
    uint64_t first = property_key_hash(heap, uncached);
    EXPECT_EQ(property_key_hash(heap, uncached), first); // Now with its hash cached.
    PropertyKey interned = property_key_from_str(heap, "same text here");
    ASSERT_NE(interned, uncached);
    EXPECT_EQ(property_key_hash(heap, interned), first);
    EXPECT_NE(property_key_hash(heap, property_key_from_str(heap, "other text here")), first);
}

}
