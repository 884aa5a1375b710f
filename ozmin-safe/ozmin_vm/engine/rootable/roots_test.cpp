/*
 * Pins down how the scoped, global and collection root stores hand out, reuse and refuse slots.
 * The tests push a few values, take them back in a chosen order and check lengths, slot numbers or
 * byte counts along the way. Heap values are built from a tag and a bare index, with no record
 * created behind them, since only those two parts are compared. Refused accesses run through
 * stop_text, which yields the text of the stop, so a test can go on and inspect what the failed
 * call left behind.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped.h"
#include "ozmin-safe/ozmin_vm/heap/global_roots.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::stop_text;

// Symbols 13 and 14 sit on either side of the inline limit, so the pair catches an off-by-one in
// the inline conversion.
TEST(ScopedRoots, inline_values_never_touch_the_stack)
{
    ScopedRoots roots;
    Value inline_values[]
        = { Value::undefined(), Value::null(), Value::boolean(true), Value::small_string("abc"), Value::integer(-7),
              Value::small_f64_unchecked(0.5), Value::small_bigint(9), Value::heap(ValueTag::Symbol, 13) };
    for (Value v : inline_values) {
        RootedValue handle = roots.push_value(v);
        EXPECT_FALSE(handle.is_slot());
        EXPECT_EQ(roots.get_value(handle), v);
    }
    EXPECT_EQ(roots.length(), 0u);
    RootedValue symbol14 = roots.push_value(Value::heap(ValueTag::Symbol, 14));
    EXPECT_TRUE(symbol14.is_slot());
    EXPECT_EQ(roots.take_value(symbol14), Value::heap(ValueTag::Symbol, 14));
}

TEST(ScopedRoots, take_shrinks_past_taken_slots_only_from_the_top)
{
    ScopedRoots roots;
    RootedValue a = roots.push_value(Value::heap(ValueTag::String, 1));
    RootedValue b = roots.push_value(Value::heap(ValueTag::String, 2));
    RootedValue c = roots.push_value(Value::heap(ValueTag::String, 3));
    // Slot 1 is not the last of three, so take_slot clears it and leaves the length; removing it
    // would shift slot 2, which c still names.
    EXPECT_EQ(roots.take_value(b), Value::heap(ValueTag::String, 2));
    EXPECT_EQ(roots.length(), 3u); // A middle slot: cleared, not removed.
    // The number is still below the length, so the text is the one for unfitting content, not the
    // one for a slot past the end.
    EXPECT_EQ(stop_text([&] { roots.get_value(b); }), "Attempted to convert mismatched Scoped");
    EXPECT_EQ(stop_text([&] { roots.take_value(b); }), "Attempted to convert mismatched Scoped");
    // Slot 2 is the last one: the trim goes from 3 to 2, meets the cleared slot 1, and ends at 1
    // because slot 0 still holds a.
    roots.take_value(c);
    EXPECT_EQ(roots.length(), 1u); // Past the taken middle slot too.
    EXPECT_EQ(stop_text([&] { roots.take_value(c); }), "Attempted to access dropped Scoped");
    roots.take_value(a);
    EXPECT_EQ(roots.length(), 0u);
}

TEST(ScopedRoots, replace_reuses_the_slot)
{
    ScopedRoots roots;
    RootedValue handle = roots.push_value(Value::small_string("x"));
    // An inline handle has no slot to reuse, so this first replacement appends one, and the
    // returned handle has to be kept.
    handle = roots.replace_primitive(handle, Value::heap(ValueTag::String, 4));
    EXPECT_TRUE(handle.is_slot());
    EXPECT_EQ(roots.length(), 1u);
    RootedValue again = roots.replace_primitive(handle, Value::heap(ValueTag::String, 5));
    EXPECT_EQ(again, handle);
    EXPECT_EQ(roots.get_value(again), Value::heap(ValueTag::String, 5));
    RootedValue small = roots.replace_primitive(again, Value::small_string("y"));
    EXPECT_FALSE(small.is_slot());
    EXPECT_EQ(roots.length(), 0u);
    {
        RootScope scope(roots);
        RootedValue scoped = roots.push_value(Value::heap(ValueTag::Object, 9));
        // The handle is copied out of the scope that owns its slot; on exit the stack is cut back
        // to 0 and slot 0 no longer exists.
        handle = scoped;
    }
    EXPECT_EQ(stop_text([&] { roots.get_value(handle); }), "Attempted to access dropped Scoped");
    // A typed root is matched on its exact tag, so an Executable slot can't be taken as a Promise.
    uint32_t slot = roots.push_heap_root(uint8_t(RootKind::Executable), 3);
    EXPECT_EQ(stop_text([&] { roots.take_typed(slot, uint8_t(ValueTag::Promise)); }),
        "Attempted to convert mismatched Scoped");
}

TEST(ScopedRoots, numerics_take_back_only_numbers_and_big_integers)
{
    ScopedRoots roots;
    EXPECT_EQ(roots.take_numeric(roots.push_number(Value::integer(4))), Value::integer(4));
    RootedValue heap_number = roots.push_number(Value::heap(ValueTag::Number, 3));
    EXPECT_EQ(roots.take_numeric(heap_number), Value::heap(ValueTag::Number, 3));
    RootedValue string = roots.push_value(Value::heap(ValueTag::String, 3));
    EXPECT_EQ(stop_text([&] { roots.take_numeric(string); }), "Attempted to convert mismatched Scoped");
    EXPECT_EQ(roots.length(), 0u); // The slot was cleared before the kind was checked.
}

TEST(ScopedRoots, property_keys_keep_private_names_inline)
{
    ScopedRoots roots;
    PropertyKey inline_keys[] = { PropertyKey::integer(-3), PropertyKey::from_string_value(Value::small_string("abc")),
        PropertyKey::symbol(13), PropertyKey::private_name(0x12345678) };
    for (PropertyKey key : inline_keys) {
        RootedValue handle = roots.push_property_key(key);
        EXPECT_FALSE(handle.is_slot());
        EXPECT_EQ(roots.get_property_key(handle), key);
        EXPECT_EQ(roots.take_property_key(handle), key);
    }
    EXPECT_EQ(roots.length(), 0u);
    PropertyKey heap_key = PropertyKey::from_string_value(Value::heap(ValueTag::String, 9));
    RootedValue handle = roots.push_property_key(heap_key);
    EXPECT_TRUE(handle.is_slot());
    EXPECT_EQ(roots.take_property_key(handle), heap_key);
    // A heap number is a valid root but no property key: key_of_slot admits only the String and
    // Symbol tags.
    RootedValue number = roots.push_value(Value::heap(ValueTag::Number, 2));
    EXPECT_EQ(stop_text([&] { roots.get_property_key(number); }), "Attempted to convert mismatched Scoped");
}

TEST(ScopedRoots, stack_bytes_follow_capacity)
{
    Agent agent;
    // Sixteen pushes grow the stack through capacities 4, 8 and 16 and fill it exactly; one more
    // would double it and change the byte figure.
    for (int i = 0; i < 16; ++i) {
        agent.scoped_roots.push_value(Value::heap(ValueTag::String, 1));
    }
    for (int i = 0; i < 3; ++i) {
        agent.scoped_collections.push_values({});
    }
    ASSERT_EQ(agent.scoped_roots.capacity(), 16u);
    ASSERT_EQ(agent.scoped_collections.capacity(), 4u);
    EXPECT_EQ(agent.root_stack_bytes(), 288u);
    // Taking entries back does not change the figure; only reallocation does.
    agent.scoped_roots.truncate(0);
    // Position 2 is the top entry, so this really shortens the stack while its capacity stays 4.
    agent.scoped_collections.release_values(2);
    EXPECT_EQ(agent.root_stack_bytes(), 288u);
}

TEST(GlobalRoots, reuse_freed_slots_and_refuse_a_second_take)
{
    GlobalRoots roots;
    uint32_t first = roots.create(uint8_t(ValueTag::Promise), 7);
    uint32_t second = roots.create(uint8_t(ValueTag::Promise), 8);
    EXPECT_EQ(roots.take_typed(first, uint8_t(ValueTag::Promise)), 7u);
    // The number freed by the take above is handed out again, here for another kind of root.
    EXPECT_EQ(roots.create(uint8_t(ValueTag::Object), 9), first);
    // A stale free-list entry (its slot is in use again) is dropped, not reused.
    EXPECT_EQ(roots.take_typed(second, uint8_t(ValueTag::Promise)), 8u);
    RootedValue value = roots.create_value(Value::heap(ValueTag::String, 3));
    EXPECT_EQ(value.slot(), second);
    EXPECT_EQ(roots.take_value(value), Value::heap(ValueTag::String, 3));
    EXPECT_EQ(stop_text([&] { roots.take_value(value); }), "Invalid Global returned different type than expected");
    uint32_t wrong = roots.create(uint8_t(ValueTag::Object), 2);
    EXPECT_EQ(stop_text([&] { roots.take_typed(wrong, uint8_t(ValueTag::Promise)); }),
        "Invalid Global returned different type than expected");
    EXPECT_EQ(roots.slot_for_testing(wrong).tag, 0); // Cleared before the kind was checked.
    EXPECT_FALSE(roots.create_value(Value::undefined()).is_slot());
    EXPECT_EQ(stop_text([&] { roots.take_typed(1000, uint8_t(ValueTag::Promise)); }),
        "called `Option::unwrap()` on a `None` value");
}

}

namespace ozmin::vm {

TEST(ScopedCollections, take_out_of_order_leaves_a_hole_until_the_top_goes)
{
    ScopedCollections collections;
    uint32_t first = collections.push_keys({ PropertyKey::integer(1) });
    uint32_t second = collections.push_values({ Value::integer(2) });
    uint32_t third = collections.push_keys({});
    // Position 1 becomes a hole because position 2 is above it; taking 2 then drops both, and only
    // the keys at 0 remain.
    EXPECT_EQ(collections.release_values(second).size(), 1u);
    EXPECT_EQ(collections.length(), 3u);
    collections.take_keys(third);
    EXPECT_EQ(collections.length(), 1u);
    // An iterator ends at the length it saw.
    auto iterator = collections.key_iter(first);
    collections.key_push(first, PropertyKey::integer(5));
    EXPECT_EQ(collections.key_collect(iterator), std::vector<PropertyKey> { PropertyKey::integer(1) });
    EXPECT_EQ(collections.key_len(first), 2u);
    // This iterator spans two keys but holds just a position number, so collecting after the take
    // finds the collection gone and stops instead of returning an empty list.
    auto later = collections.key_iter(first);
    collections.take_keys(first);
    EXPECT_EQ(collections.length(), 0u);
    EXPECT_EQ(testing::stop_text([&] { collections.key_collect(later); }),
        "ScopedPropertyKey read after its collection was dropped");
    EXPECT_EQ(testing::stop_text([&] { collections.key_len(0); }), "internal error: entered unreachable code");
}

}
