#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/property_key_sets.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped_collections.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {
namespace {

using testing::stop_text;

// Keys of every form: integer, inline string, heap string, symbol, private name. Two keys
// are the same exactly when their kind and payload are.
std::vector<PropertyKey> keys_of_every_form()
{
    return { PropertyKey::integer(0), PropertyKey::integer(-1), PropertyKey::integer(1ll << 40),
        PropertyKey::from_string_value(Value::small_string("a")),
        PropertyKey::from_string_value(Value::small_string("ab")),
        PropertyKey::from_string_value(Value::heap(ValueTag::String, 7)), PropertyKey::symbol(7),
        PropertyKey::private_name(7), PropertyKey::symbol(8) };
}

TEST(PropertyKeyHashSet, answers_by_kind_and_payload)
{
    std::vector<PropertyKey> const keys = keys_of_every_form();
    PropertyKeyHashSet set = PropertyKeyHashSet::from_keys({ keys.data(), 5 });
    EXPECT_EQ(set.size(), 5u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(set.contains(keys[i]), i < 5) << i;
    }
    // insert: true when present, else added.
    EXPECT_TRUE(set.insert(keys[0]));
    EXPECT_FALSE(set.insert(keys[6]));
    EXPECT_TRUE(set.contains(keys[6]));
    EXPECT_FALSE(set.contains(keys[7])); // The private name of the same number is another key.
    set.remove(keys[6]);
    set.remove(keys[6]); // Absent: nothing.
    EXPECT_FALSE(set.contains(keys[6]));
    EXPECT_EQ(set.size(), 5u);
    // Many keys, with removals in between: the table grows and reuses its room.
    PropertyKeyHashSet large;
    for (int64_t i = 0; i < 10000; ++i) {
        EXPECT_FALSE(large.insert(PropertyKey::integer(i)));
        if (i % 3 == 0) {
            large.remove(PropertyKey::integer(i));
        }
    }
    for (int64_t i = 0; i < 10000; ++i) {
        ASSERT_EQ(large.contains(PropertyKey::integer(i)), i % 3 != 0) << i;
    }
}

TEST(ScopedPropertyKeySet, inserts_once_and_is_taken_in_any_order)
{
    ScopedCollections collections;
    std::vector<PropertyKey> const keys = keys_of_every_form();
    ScopedPropertyKeySet first = scoped_collection_push_key_set(collections, PropertyKeySet());
    ScopedPropertyKeySet second = scoped_collection_push_key_set(collections, PropertyKeySet());
    for (PropertyKey key : keys) {
        first.insert(collections, key);
        first.insert(collections, key);
    }
    second.insert(collections, keys[2]);
    for (PropertyKey key : keys) {
        EXPECT_TRUE(first.contains(collections, key));
        EXPECT_EQ(second.contains(collections, key), key == keys[2]);
    }
    // Taken first, then second: both entries empty and the stack shortened past both.
    EXPECT_EQ(first.take(collections).size(), keys.size());
    EXPECT_EQ(collections.length(), 2u);
    EXPECT_EQ(second.take(collections).size(), 1u);
    EXPECT_EQ(collections.length(), 0u);
    // A set taken, or an entry of another kind, is a broken invariant.
    EXPECT_EQ(
        stop_text([&] { (void)first.contains(collections, keys[0]); }), "internal error: entered unreachable code");
    uint32_t vector = collections.push_keys({ keys[0] });
    EXPECT_EQ(stop_text([&] { ScopedPropertyKeySet(vector).insert(collections, keys[0]); }),
        "internal error: entered unreachable code");
    EXPECT_EQ(stop_text([&] { (void)ScopedPropertyKeySet(vector).take(collections); }),
        "internal error: entered unreachable code");
    // ScopedPropertyKey::get: a key vector read past its end or after it went.
    uint32_t keyed = collections.push_keys({ keys[3], keys[4] });
    EXPECT_EQ(collections.key_get(keyed, 1), keys[4]);
    EXPECT_EQ(stop_text([&] { (void)collections.key_get(keyed, 2); }),
        "ScopedPropertyKey read after its collection was dropped");
    (void)collections.take_keys(keyed);
    EXPECT_EQ(stop_text([&] { (void)collections.key_get(keyed, 0); }),
        "ScopedPropertyKey read after its collection was dropped");
}

// The set's keys are roots: a moving collection keeps the symbols they name and renumbers
// the keys in place, and the set still answers for the new numbers (its index is rebuilt).
TEST(ScopedPropertyKeySet, keys_survive_a_moving_collection)
{
    Agent agent; // A bare agent: every record it holds is one the collector knows.
    Heap& heap = agent.heap;
    std::vector<uint32_t> dropped;
    for (int i = 0; i < 40; ++i) {
        dropped.push_back(heap.create_symbol(Value::undefined()).value());
    }
    std::vector<RootedValue> witnesses;
    PropertyKeySet contents;
    for (int i = 0; i < 40; ++i) {
        uint32_t const kept = heap.create_symbol(Value::small_string("k")).value();
        contents.insert(PropertyKey::symbol(kept));
        witnesses.push_back(agent.scoped_roots.push_value(Value::heap(ValueTag::Symbol, kept)));
    }
    ScopedPropertyKeySet set = scoped_collection_push_key_set(agent.scoped_collections, std::move(contents));
    std::vector<uint32_t> before;
    for (RootedValue witness : witnesses) {
        before.push_back(agent.scoped_roots.get_value(witness).index());
    }
    agent.gc();
    size_t moved = 0;
    for (size_t i = 0; i < witnesses.size(); ++i) {
        uint32_t const now = agent.scoped_roots.get_value(witnesses[i]).index();
        moved += now != before[i] ? 1 : 0;
        EXPECT_TRUE(set.contains(agent.scoped_collections, PropertyKey::symbol(now))) << i;
    }
    ASSERT_GT(moved, 0u) << "the collection moved no symbol: the test shows nothing";
    // The old numbers above every kept symbol name nothing the set holds.
    EXPECT_FALSE(set.contains(agent.scoped_collections, PropertyKey::symbol(before.back())));
    // The set keeps its symbols alive through a second collection with no other root.
    for (size_t i = witnesses.size(); i > 0; --i) {
        (void)agent.scoped_roots.take_value(witnesses[i - 1]);
    }
    agent.gc();
    EXPECT_EQ(set.take(agent.scoped_collections).size(), 40u);
    EXPECT_GE(heap.symbols.size(), 40u);
}

}
}
