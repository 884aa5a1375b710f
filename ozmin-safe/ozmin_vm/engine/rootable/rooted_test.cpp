/*
 * Drives the rooting holders against a bare `ScopedRoots`, with no heap and no collector. The slot
 * tests compare the stack's length while a holder lives with its length after the holder's block
 * closes, and read the held value back in between. The vector test stands in for a collection: a
 * visitor rewrites elements through the root list, and later reads must show the new numbers.
 * Handle numbers here are made up, since no record is looked up through them.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

TEST(Rooted, values_take_a_slot_only_when_they_have_no_inline_form_and_give_it_back)
{
    // `slots` is the whole stack length expected while one holder lives, which works because the
    // stack is empty at the start of each case.
    struct Case {
        Value value;
        size_t slots;
    };
    Case const cases[] = {
        { Value(), 0 },
        { Value::undefined(), 0 },
        { Value::integer(-5), 0 },
        { Value::small_string("abc"), 0 },
        { Value::heap(ValueTag::Symbol, 3), 0 }, // A well-known symbol.
        { Value::heap(ValueTag::String, 300), 1 },
        { Value::heap(ValueTag::Object, 7), 1 },
        { Value::heap(ValueTag::Proxy, 2), 1 },
    };
    ScopedRoots roots;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.bits());
        {
            // The inner block ends the holder's life before the last check. A slot left behind
            // would also put the next case's length off by one.
            Rooted<Value> rooted(roots, c.value);
            EXPECT_EQ(roots.length(), c.slots);
            EXPECT_EQ(rooted.get(), c.value);
        }
        EXPECT_EQ(roots.length(), 0u);
    }
}

TEST(Rooted, set_reuses_the_slot_and_nesting_gives_slots_back_last_first)
{
    // Declared before the holders because they keep a reference to it and use it in their
    // destructors, which run in reverse order of declaration.
    ScopedRoots roots;
    RootScope scope(roots);
    Rooted<Value> outer(roots, Value::heap(ValueTag::Object, 1));
    {
        Rooted<Value> inner(roots, Value::heap(ValueTag::Object, 2));
        // One heap value replaces another, so the slot is rewritten and the length stays 2: one
        // slot for `outer`, one for `inner`.
        inner.set(Value::heap(ValueTag::String, 400));
        EXPECT_EQ(roots.length(), 2u);
        EXPECT_EQ(inner.get(), Value::heap(ValueTag::String, 400));
        inner.set(Value::integer(3)); // An inline value gives the slot back at once.
        EXPECT_EQ(roots.length(), 1u);
        EXPECT_EQ(inner.get(), Value::integer(3));
        inner.set(Value::heap(ValueTag::Object, 3));
        // The empty value takes its own branch in `set`: the slot is given back and the handle
        // becomes the inline empty one. The destructor then has no slot to return, so `outer`
        // keeps its own after the block.
        inner.set(Value());
        EXPECT_EQ(roots.length(), 1u);
        EXPECT_TRUE(inner.get().is_empty());
    }
    EXPECT_EQ(roots.length(), 1u);
    EXPECT_EQ(outer.get(), Value::heap(ValueTag::Object, 1));
}

TEST(Rooted, typed_handles_and_keys_keep_their_kind)
{
    ScopedRoots roots;
    {
        Rooted<OrdinaryObjectIndex> none(roots, OrdinaryObjectIndex());
        EXPECT_EQ(roots.length(), 0u);
        EXPECT_TRUE(none.get().is_none());
        Rooted<OrdinaryObjectIndex> object(roots, OrdinaryObjectIndex::from_u32(9));
        Rooted<BaseIndex<kinds::Realm>> realm(roots, BaseIndex<kinds::Realm>::from_u32(2));
        // Slot numbers 0 and 1 hold only because the none handle above took no slot. The object
        // handle is stored under the tag that object values use, the realm under a tag of
        // `RootKind`.
        EXPECT_EQ(roots.slot_for_testing(0).tag, uint8_t(ValueTag::Object));
        EXPECT_EQ(roots.slot_for_testing(1).tag, uint8_t(RootKind::Realm));
        EXPECT_EQ(object.get(), OrdinaryObjectIndex::from_u32(9));
        EXPECT_EQ(realm.get(), BaseIndex<kinds::Realm>::from_u32(2));

        PropertyKey heap_key = PropertyKey::from_string_value(Value::heap(ValueTag::String, 280));
        Rooted<PropertyKey> key(roots, heap_key);
        Rooted<PropertyKey> private_name(roots, PropertyKey::private_name(4));
        // The object and the realm account for two of the three slots, so the two keys add just
        // one between them, yet both read back unchanged.
        EXPECT_EQ(roots.length(), 3u);
        EXPECT_EQ(key.get(), heap_key);
        EXPECT_EQ(private_name.get(), PropertyKey::private_name(4));
    }
    EXPECT_EQ(roots.length(), 0u);
}

// Every kind of the list that a root slot names takes its own root tag, from the root range,
// and reads back as a handle, never as a value.
TEST(Rooted, every_listed_root_kind_roots_under_its_own_tag)
{
    ScopedRoots roots;
    // A set drops duplicates, so two kinds sharing a tag would leave fewer than the 13 entries
    // expected at the end.
    std::set<uint8_t> tags;
// Expands to one block per listed kind. The holder dies with its block, so slot 0 is free again
// for the next kind.
#define OZMIN_VM_ROOT_KIND_CASE(suffix, Kind, printed, TagName, root_tag, ...)                                         \
    {                                                                                                                  \
        SCOPED_TRACE(#Kind);                                                                                           \
        Rooted<Kind##Index> rooted(roots, Kind##Index::from_u32(7));                                                   \
        RootSlot slot = roots.slot_for_testing(0);                                                                     \
        EXPECT_EQ(slot.tag, root_tag);                                                                                 \
        EXPECT_TRUE(is_root_kind(slot.tag));                                                                           \
        EXPECT_FALSE(root_slot_to_value(slot).has_value());                                                            \
        EXPECT_EQ(rooted.get(), Kind##Index::from_u32(7));                                                             \
        tags.insert(slot.tag);                                                                                         \
    }
    OZMIN_VM_ROOT_KINDS(OZMIN_VM_ROOT_KIND_CASE)
#undef OZMIN_VM_ROOT_KIND_CASE
    EXPECT_EQ(roots.length(), 0u);
    // The tags the collector's root marking fixes for the kinds that have handles.
    EXPECT_EQ(tags, (std::set<uint8_t> { 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140 }));
}

namespace {
// Adds 100 to every index it is given and notes what it saw.
struct Renumber final : RootedElementVisitor {
    void visit(Value& value) override
    {
        seen.push_back("value");
        value = Value::heap(value.tag(), value.index() + 100);
    }
    // The number is taken from the upper 32 bits of the key, and the result is a symbol whatever
    // kind came in, so this visitor suits symbol keys only: 20 becomes 120.
    void visit(PropertyKey& key) override
    {
        seen.push_back("key");
        key = PropertyKey::symbol(uint32_t(key.bits() >> 32) + 100);
    }
    // `index` is a copy of the handle's number; the vector builds a new handle from what is left
    // in it, so realm 2 becomes 102.
    void visit_handle(uint8_t root_tag, uint32_t& index) override
    {
        seen.push_back("handle " + std::to_string(root_tag));
        index += 100;
    }
    std::vector<std::string> seen;
};
}

// The collector reaches every element of every live rooted vector through the root list and
// renumbers it in place; a vector leaves the list when it goes.
TEST(RootedVector, the_collector_visits_and_rewrites_every_element_of_every_live_vector)
{
    ScopedRoots roots;
    RootedVector<Value> values(roots);
    values.push_back(Value::heap(ValueTag::Object, 1));
    values.push_back(Value::heap(ValueTag::String, 300));
    Renumber renumber;
    {
        // `keys` and `realms` live in this block so that their destructors unlink them while
        // `values` stays linked for the final count.
        RootedVector<PropertyKey> keys(roots);
        keys.push_back(PropertyKey::symbol(20));
        RootedVector<RealmIndex> realms(roots);
        realms.push_back(RealmIndex::from_u32(2));
        size_t live = 0;
        roots.for_each_rooted_vector([&](RootedVectorBase& vector) {
            ++live;
            vector.visit_elements(renumber);
        });
        EXPECT_EQ(live, 3u);
        EXPECT_EQ(keys.get(0), PropertyKey::symbol(120));
        EXPECT_EQ(realms.get(0), RealmIndex::from_u32(102));
    }
    // The list is walked from the newest vector to the oldest: realms, keys, then values, whose
    // two elements give two entries.
    EXPECT_EQ(renumber.seen, (std::vector<std::string> { "handle 132", "key", "value", "value" }));
    EXPECT_EQ(values.get(0), Value::heap(ValueTag::Object, 101));
    EXPECT_EQ(values.elements()[1], Value::heap(ValueTag::String, 400));
    size_t live = 0;
    roots.for_each_rooted_vector([&](RootedVectorBase&) { ++live; });
    EXPECT_EQ(live, 1u);
    EXPECT_EQ(roots.length(), 0u); // No slots of the scoped-root stack are taken.
}

TEST(RootedDescriptor, roots_only_the_present_value_fields_and_reads_them_back)
{
    struct Case {
        char const* name;
        PropertyDescriptor descriptor;
        size_t slots;
    };
    // An empty `Value()` marks an absent field. The accessor's `undefined` setter is present but
    // inline, so only its getter takes a slot; two heap functions take two.
    Case const cases[] = {
        { "generic", PropertyDescriptor { Value(), Value(), Value(), 2, 1, 0 }, 0 },
        { "data", PropertyDescriptor::data(Value::heap(ValueTag::Object, 5), true, false, true), 1 },
        { "inline data", PropertyDescriptor::data(Value::integer(5), false, false, false), 0 },
        { "accessor", PropertyDescriptor { Value(), Value::heap(ValueTag::BuiltinFunction, 3), Value::undefined() },
            1 },
        { "both functions",
            PropertyDescriptor {
                Value(), Value::heap(ValueTag::BuiltinFunction, 3), Value::heap(ValueTag::BoundFunction, 4), 2, 0, 1 },
            2 },
    };
    ScopedRoots roots;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RootedDescriptor rooted(roots, c.descriptor);
            EXPECT_EQ(roots.length(), c.slots);
            // `get()` starts from the kept flags and fills in only the fields that were rooted, so
            // absent fields must come back empty.
            EXPECT_EQ(rooted.get(), c.descriptor);
        }
        EXPECT_EQ(roots.length(), 0u);
    }
}

}
