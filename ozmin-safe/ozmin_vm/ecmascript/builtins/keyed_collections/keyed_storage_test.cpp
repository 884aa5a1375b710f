#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_storage.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

namespace ozmin::vm {
namespace {

// A heap string outside the string table, as a script's source text is: another record for a
// text that may be interned too, its hash not worked out yet.
Value uncached_string(Heap& heap, std::string_view text)
{
    auto index = heap.strings.push(StringRecord::copy_of(text, hash_unset));
    return Value::heap(ValueTag::String, index.value());
}

std::string entry_text(int i) { return "entry text number " + std::to_string(i); }

// The collections hash their commonest keys without the call: every form must hash as its
// `value_sip_hash`, those that take the call as well (a heap string whose hash is still to be
// worked out, the one tag without an index, the kinds past Date).
TEST(KeyedStorage, a_key_hashes_as_its_value_sip_hash_in_every_form)
{
    Agent agent;
    Heap& heap = agent.heap;
    mpz_t big;
    mpz_init_set_ui(big, 1);
    mpz_mul_2exp(big, big, 80);
    struct Case {
        std::string name;
        Value key;
    };
    std::vector<Case> cases = {
        { "integer 0", Value::integer(0) },
        { "integer -1", Value::integer(-1) },
        { "largest safe integer", Value::integer(max_safe_integer) },
        { "smallest safe integer", Value::integer(-max_safe_integer) },
        { "empty small string", Value::empty_string() },
        { "one-byte small string", Value::small_string("a") },
        { "six-byte small string", Value::small_string("abcdef") },
        { "seven-byte small string", Value::small_string("abcdefg") },
        { "small string of two-byte characters", Value::small_string("\xC3\xA9\xC3\xA9z") },
        { "interned heap string", heap.string_from_str("an interned text") },
        { "heap string of multi-byte text", heap.string_from_str("\xE2\x82\xAC and more text") },
        { "heap number", number_from_f64(heap, 0.5) },
        { "NaN", number_from_f64(heap, std::nan("")) },
        { "small float", number_from_f64(heap, 1.5) },
        { "small big integer", Value::small_bigint(-5) },
        { "heap big integer", heap.create_bigint(big) },
        { "undefined", Value::undefined() },
        { "null", Value::null() },
        { "true", Value::boolean(true) },
        { "false", Value::boolean(false) },
        { "symbol", Value::heap(ValueTag::Symbol, 3) },
    };
    mpz_clear(big);
    uint8_t const object_tags[] = { 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 27, 29, 33, 36, 41, 52, 72, 127 };
    for (uint8_t tag : object_tags) {
        for (uint32_t index : { 1u, 0x80u, 0xFFFFFFFFu }) {
            cases.push_back({ "tag " + std::to_string(tag) + " index " + std::to_string(index),
                Value::heap(ValueTag(tag), index) });
        }
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyed_collection_key_hash_for_testing(agent, c.key), value_sip_hash(agent, c.key));
    }

    // A heap string hashed before and after its hash is worked out, and its interned twin.
    Value uncached = uncached_string(heap, "a text outside the table");
    uint64_t first = keyed_collection_key_hash_for_testing(agent, uncached);
    EXPECT_NE(heap.string_record(uncached).hash(), hash_unset);
    EXPECT_EQ(keyed_collection_key_hash_for_testing(agent, uncached), first);
    EXPECT_EQ(value_sip_hash(agent, uncached), first);
    EXPECT_EQ(keyed_collection_key_hash_for_testing(agent, heap.string_from_str("a text outside the table")), first);
}

// Equal texts in other records are one key, and texts that are not there are told apart
// however many share an index slot's tag byte with a present key (thousands of misses meet
// dozens of such slots). The lookups run in insertion order, backwards, over every third
// entry, across holes, after a compaction renumbered the entries and after a clear, so that
// the fetch of the entry after a found one is both made and skipped, at the last entry too.
TEST(KeyedStorage, lookups_agree_with_a_model_for_strings_of_other_records_and_any_order)
{
    Agent agent;
    Heap& heap = agent.heap;
    constexpr int count = 3000;
    MapIndex map = heap.maps.push(MapHeapData {});
    SetIndex set = heap.sets.push(SetHeapData {});
    std::vector<int> model(count * 2, -1); // The value of each text's key, -1 when absent.
    for (int i = 0; i < count; ++i) {
        Value key = heap.string_from_str(entry_text(i));
        ASSERT_FALSE(map_set(agent, map, key, Value::integer(i)).is_error());
        ASSERT_FALSE(set_add(agent, set, key).is_error());
        model[size_t(i)] = i;
    }
    auto check = [&](char const* pass, std::vector<int> const& order) {
        SCOPED_TRACE(pass);
        for (int i : order) {
            // Half of the probes through the interned record, half through a record of its own.
            Value key = i % 2 == 0 ? heap.string_from_str(entry_text(i)) : uncached_string(heap, entry_text(i));
            int expected = model[size_t(i)];
            Value found = map_get(agent, map, key);
            ASSERT_EQ(found.is_undefined() ? -1 : found.inline_integer(), expected) << i;
            ASSERT_EQ(map_has(agent, map, key), expected >= 0) << i;
            ASSERT_EQ(set_has(agent, set, key), expected >= 0) << i;
        }
    };
    std::vector<int> in_order, backwards, every_third, with_absent;
    for (int i = 0; i < count; ++i) {
        in_order.push_back(i);
        backwards.push_back(count - 1 - i);
        if (i % 3 == 0) {
            every_third.push_back(i);
        }
    }
    for (int i = 0; i < count * 2; ++i) {
        with_absent.push_back(i % 2 == 0 ? i / 2 : count + i / 2);
    }
    check("in insertion order", in_order);
    check("backwards", backwards);
    check("every third", every_third);
    check("present and absent in turn", with_absent);

    // Holes: every other entry deleted, then a few added again at the end.
    for (int i = 0; i < count; i += 2) {
        Value key = heap.string_from_str(entry_text(i));
        ASSERT_TRUE(map_delete(agent, map, key));
        ASSERT_TRUE(set_delete(agent, set, key));
        model[size_t(i)] = -1;
    }
    check("across holes", in_order);
    // More holes than live entries: the columns are packed and the entries renumbered.
    for (int i = 1; i < count - 10; i += 2) {
        Value key = heap.string_from_str(entry_text(i));
        ASSERT_TRUE(map_delete(agent, map, key));
        ASSERT_TRUE(set_delete(agent, set, key));
        model[size_t(i)] = -1;
    }
    for (int i = 0; i < 40; i += 4) {
        Value key = heap.string_from_str(entry_text(i));
        ASSERT_FALSE(map_set(agent, map, key, Value::integer(i)).is_error());
        ASSERT_FALSE(set_add(agent, set, key).is_error());
        model[size_t(i)] = i;
    }
    EXPECT_EQ(map_size(agent, map), 15u);
    check("after the compaction", in_order);
    check("after the compaction, backwards", backwards);

    // A clear leaves the last found entry's number past the new columns' end.
    map_clear(agent, map);
    set_clear(agent, set);
    std::fill(model.begin(), model.end(), -1);
    for (int i = 0; i < 3; ++i) {
        Value key = heap.string_from_str(entry_text(i));
        ASSERT_FALSE(map_set(agent, map, key, Value::integer(i)).is_error());
        ASSERT_FALSE(set_add(agent, set, key).is_error());
        model[size_t(i)] = i;
    }
    check("after a clear", in_order);
}

}
}
