/*
 * Tests for property deletion, checked through the answer, the keys and values left, the shape
 * word and the lookup cache. A fixture owns one agent and realm, and its helpers build objects,
 * delete keys through `try_delete` and print what remains. Shared shapes are compared with objects
 * built without the key, while a private shape must keep its word and lose the cache entries for
 * moved slots. The later tests cover the step cost of cache scans, the fixed keys of exotic kinds,
 * their backing objects and the numeric keys of typed arrays.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_deletion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/prototype_and_extensibility.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

class PropertyDeletion : public ::testing::Test {
protected:
    // Makes the key by the same text conversion each time, so "3" and `PropertyKey::integer(3)`
    // are separate ways of asking and the tests choose one on purpose.
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    // `value` must hold an object, because the result of `try_from` is dereferenced unchecked.
    Object object(Value value) { return *Object::try_from(value); }
    // Takes the value's own index as the index of an ordinary record, which holds for ordinary
    // objects only. An array or a date needs `get_or_create_backing_object` instead.
    OrdinaryObjectIndex record(Value value) { return OrdinaryObjectIndex::from_u32(value.index()); }
    // The whole word is returned, flag bit included, so two equal results mean the same shape and
    // the same flag.
    uint32_t shape_of(Value value) { return agent.heap.objects[record(value)].shape_word; }
    // An ordinary object with the plain data properties `names`, valued 1, 2, 3, ...
    Value with_keys(std::initializer_list<std::string_view> names, Value prototype = Value())
    {
        Value made = prototype.is_empty() ? realm.new_object() : realm.new_object(prototype);
        int value = 1;
        for (auto name : names) {
            realm.define(made, key(name), Value::integer(value++));
        }
        return made;
    }
    // Dereferences the answer of `try_delete`, so it cannot be used on a proxy, for which that
    // call gives no value.
    bool remove(Value value, PropertyKey k) { return *object(value).try_delete(agent, k); }
    // The own keys with their values, as "k=v" joined by spaces.
    std::string contents(Value value)
    {
        std::string text;
        // Keys come in the order the object reports them, so a comparison with the text also
        // checks the key order.
        auto keys = object(value).try_own_property_keys(agent);
        for (PropertyKey k : *keys) {
            auto own = object(value).try_get_own_property(agent, k);
            text += text.empty() ? "" : " ";
            text += testing::text_of(agent.heap, property_key_to_value(agent.heap, k));
            // A value is printed only when it is an integer. Other properties show as the bare
            // key, which is why an error with a string message reads "message".
            if (own.descriptor.has_value() && own.descriptor.value.is_integer()) {
                text += "=" + std::to_string(own.descriptor.value.inline_integer());
            }
        }
        return text;
    }

    // Must be declared before `realm`, which is constructed from it and is destroyed first.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(PropertyDeletion, shared_shapes_converge_with_objects_built_without_the_key)
{
    // `left` keeps the values given while building, so a value that went with the wrong key shows
    // up: x, y, z without x must read "y=2 z=3", not "y=1 z=2".
    struct Case {
        char const* name;
        std::initializer_list<std::string_view> built;
        std::string_view removed;
        std::initializer_list<std::string_view> same_as;
        char const* left;
    };
    Case const cases[] = {
        { "the only key", { "x" }, "x", {}, "" },
        { "the first key", { "x", "y", "z" }, "x", { "y", "z" }, "y=2 z=3" },
        { "a middle key", { "x", "y", "z" }, "y", { "x", "z" }, "x=1 z=3" },
        { "the last key", { "x", "y", "z" }, "z", { "x", "y" }, "x=1 y=2" },
        { "a key never added this way", { "a", "b", "c", "d" }, "b", { "a", "c", "d" }, "a=1 c=3 d=4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value built = with_keys(c.built);
        EXPECT_TRUE(remove(built, key(c.removed)));
        EXPECT_EQ(contents(built), c.left);
        // The comparison object is built after the deletion, so equal words mean that its ordinary
        // key additions lead to the very shape the deletion chose.
        EXPECT_EQ(shape_of(built), shape_of(with_keys(c.same_as)));
        // Adding the key back reaches a shape an object built that way has.
        realm.define(built, key(c.removed), Value::integer(9));
        // The key returns at the end, not at its old place: x, y, z without y and with y again has
        // the order x, z, y. The values differ between the two objects, which must not affect the
        // shape.
        std::vector<std::string_view> order(c.same_as);
        order.push_back(c.removed);
        Value rebuilt = realm.new_object();
        for (auto name : order) {
            realm.define(rebuilt, key(name), Value::integer(0));
        }
        EXPECT_EQ(shape_of(built), shape_of(rebuilt));
    }
}

TEST_F(PropertyDeletion, attributes_move_down_with_their_values)
{
    // Slots are x 0, y 1, z 2 and w 3. Only z and w have attributes that differ from the default,
    // each a different one, so a mix-up between them is seen.
    Value built = with_keys({ "x", "y" });
    realm.define(
        built, key("z"), Value::integer(3), ElementDescriptor { ElementDescriptor::not_enumerable, Value(), Value() });
    realm.define(
        built, key("w"), Value::integer(4), ElementDescriptor { ElementDescriptor::not_writable, Value(), Value() });
    // Removing slot 1 moves z to slot 1 and w to slot 2, and their descriptors have to move by the
    // same one slot.
    ASSERT_TRUE(remove(built, key("y")));
    auto z = object(built).try_get_own_property(agent, key("z")).descriptor;
    auto w = object(built).try_get_own_property(agent, key("w")).descriptor;
    EXPECT_EQ(z.value, Value::integer(3));
    EXPECT_EQ(z.enumerable, 0);
    EXPECT_EQ(z.writable, 1);
    EXPECT_EQ(w.value, Value::integer(4));
    EXPECT_EQ(w.writable, 0);
    EXPECT_EQ(w.enumerable, 1);
    // The only described slot going removes the descriptor table.
    ASSERT_TRUE(remove(built, key("z")));
    ASSERT_TRUE(remove(built, key("w")));
    auto read = agent.heap.element_arrays.elements_vector_get_with_descriptors(
        ordinary_object_values(agent.heap, record(built)));
    // Only the plain x is left, and a null table stands for default attributes throughout.
    EXPECT_EQ(read.descriptors, nullptr);
    EXPECT_EQ(contents(built), "x=1");
}

TEST_F(PropertyDeletion, non_configurable_and_missing_keys_change_nothing)
{
    Value built = with_keys({ "x" });
    realm.define(built, key("fixed"), Value::integer(2),
        ElementDescriptor { ElementDescriptor::not_configurable, Value(), Value() });
    uint32_t shape = shape_of(built);
    // Both epochs are read after the definitions, so that a difference below could come only from
    // the two deletions.
    uint64_t attribute_epoch = agent.heap.binding_cache_epoch;
    uint64_t key_epoch = agent.heap.lookup_cache_keys.key_epoch;
    EXPECT_FALSE(remove(built, key("fixed")));
    // A missing key answers true like a real deletion, but must not touch the shape or raise an
    // epoch, as no cached slot has changed.
    EXPECT_TRUE(remove(built, key("missing")));
    EXPECT_EQ(shape_of(built), shape);
    EXPECT_EQ(agent.heap.binding_cache_epoch, attribute_epoch);
    EXPECT_EQ(agent.heap.lookup_cache_keys.key_epoch, key_epoch);
    EXPECT_EQ(contents(built), "x=1 fixed=2");
}

TEST_F(PropertyDeletion, a_private_shape_changes_in_place_and_clears_the_moved_slots_only)
{
    Heap& heap = agent.heap;
    Value prototype = with_keys({ "a", "b", "c", "d" });
    // Done before the child is created and before the shape words are read, since a private shape
    // has its own word and the cache entries below are filed under it.
    ASSERT_TRUE(make_shape_private(heap, record(prototype)).has_value());
    Value child = realm.new_object(prototype);
    uint32_t word = shape_of(prototype);
    uint32_t child_word = shape_of(child);
    // Entries for the prototype as receiver and as holder, below and above the removed slot.
    uint32_t cache_a = PropertyLookupCache::get_or_create(heap, key("a"));
    uint32_t cache_c = PropertyLookupCache::get_or_create(heap, key("c"));
    uint32_t cache_q = PropertyLookupCache::get_or_create(heap, key("q"));
    // Own entries are filed under the prototype's word with the slot number: a is at 0 and c at 2,
    // on either side of b at 1.
    PropertyLookupCache::insert_own(heap, cache_a, word, 0);
    PropertyLookupCache::insert_own(heap, cache_c, word, 2);
    // Entries for the child carry the child's word but the prototype's slot, so they can be found
    // stale only by their holder.
    PropertyLookupCache::insert_prototype(heap, cache_a, child_word, 0, prototype);
    PropertyLookupCache::insert_prototype(heap, cache_c, child_word, 2, prototype);
    // An absent entry names no slot. Deleting another key cannot make q appear, so it has to
    // survive.
    PropertyLookupCache::insert_absent(heap, cache_q, child_word);
    uint64_t key_epoch = heap.lookup_cache_keys.key_epoch;

    ASSERT_TRUE(remove(prototype, key("b")));
    // The private shape is edited in place, so the word stays the same and cannot by itself tell
    // the cache that slots have moved.
    EXPECT_EQ(shape_of(prototype), word);
    EXPECT_EQ(heap.lookup_cache_keys.key_epoch, key_epoch + 1);
    EXPECT_EQ(contents(prototype), "a=1 c=3 d=4");
    using Code = PropertyLookupCache::Hit::Code;
    // Slot 0 lies below the removed slot 1 and did not move, so both entries for a stay valid.
    EXPECT_EQ(PropertyLookupCache::lookup(heap, cache_a, word).code, Code::Own);
    EXPECT_EQ(PropertyLookupCache::lookup(heap, cache_a, child_word).code, Code::OnHolder);
    // c moved from slot 2 to slot 1. An entry left here would read slot 2, which now holds the
    // value of d.
    EXPECT_EQ(PropertyLookupCache::lookup(heap, cache_c, word).code, Code::Miss);
    EXPECT_EQ(PropertyLookupCache::lookup(heap, cache_c, child_word).code, Code::Miss);
    EXPECT_EQ(PropertyLookupCache::lookup(heap, cache_q, child_word).code, Code::Absent);
    // The cached read of "c" through the child fills again at the new slot.
    EXPECT_EQ(object(child).try_get(agent, key("c"), cache_c).payload, Value::integer(3));
    EXPECT_EQ(object(child).try_get(agent, key("c"), cache_c).payload, Value::integer(3));
    // With b gone from slot 1, c is cached at 1 where it was at 2.
    EXPECT_EQ(PropertyLookupCache::lookup(heap, cache_c, child_word).offset, 1u);
}

// The scans of every lookup-cache record that a script can repeat without taking other steps
// (a deletion that moves the slots of a private shape, a prototype's change of prototype)
// take one step per 64 records, so repeating them meets the limit check.
TEST_F(PropertyDeletion, repeated_cache_scans_take_steps)
{
    Heap& heap = agent.heap;
    // Each name is distinct, so the loop makes 6400 records, and 6400 / 64 is the 100 steps
    // expected below.
    for (int i = 0; i < 64 * 100; ++i) {
        (void)PropertyLookupCache::get_or_create(heap, key("scanned_" + std::to_string(i)));
    }
    ASSERT_GE(heap.lookup_cache_keys.records.size(), 6400u);
    Value prototype = with_keys({ "a", "b", "c" });
    ASSERT_TRUE(make_shape_private(heap, record(prototype)).has_value());
    (void)realm.new_object(prototype);
    // Two rounds show that the cost is taken again on each repetition. Both removed keys, a and
    // then b, have c above them, so each deletion moves a slot.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        agent.step_budget = 2048;
        ASSERT_TRUE(remove(prototype, key(round == 0 ? "a" : "b")));
        // An upper bound, because other work may take steps too: from 2048 at most 1948 may
        // remain.
        EXPECT_LE(agent.step_budget, 2048u - 100);
        agent.step_budget = 2048;
        // A new object is needed in each round, since setting the prototype an object already has
        // returns early without a scan. The private shape keeps its word, so the second round
        // scans as well.
        ASSERT_TRUE(ordinary_set_prototype_of(agent, object(prototype), realm.new_object()));
        EXPECT_LE(agent.step_budget, 2048u - 100);
    }
}

TEST_F(PropertyDeletion, each_kind_keeps_its_fixed_keys)
{
    Heap& heap = agent.heap;
    // The objects are made once and shared by the rows below, so each row starts from what the
    // rows before it left.
    Value array = array_create_or_oom(agent, std::vector<Value> { Value::integer(5), Value::integer(6) });
    Value wrapper
        = Value::heap(ValueTag::PrimitiveObject, heap.create_primitive_object(Value::small_string("ab")).value());
    Value error = heap.create_error(ExceptionType::TypeError, Value::small_string("oops"));
    Value function = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value(); });
    Value regexp = Value::heap(ValueTag::RegExp, heap.regexps.push({}).value());
    Value date = Value::heap(ValueTag::Date, heap.dates.push({}).value());
    struct Case {
        char const* name;
        Value object;
        PropertyKey key;
        bool answer;
        char const* left;
    };
    // Row order matters. "array hole" repeats the deletion of index 0 after "array element"
    // emptied it, and the function's second row expects "length" to be gone already.
    Case const cases[] = {
        { "array length", array, well_known_keys::length, false, "0=5 1=6 length=2" },
        { "array index past the length", array, PropertyKey::integer(7), true, "0=5 1=6 length=2" },
        { "array element", array, PropertyKey::integer(0), true, "1=6 length=2" },
        { "array hole", array, PropertyKey::integer(0), true, "1=6 length=2" },
        { "string wrapper length", wrapper, well_known_keys::length, false, "0 1 length=2" },
        { "string wrapper index", wrapper, PropertyKey::integer(1), false, "0 1 length=2" },
        { "string wrapper index past the length", wrapper, PropertyKey::integer(2), true, "0 1 length=2" },
        { "error cause it does not have", error, well_known_keys::cause, true, "message" },
        { "error message", error, well_known_keys::message, true, "" },
        { "function length", function, well_known_keys::length, true, "name" },
        { "function key it does not have", function, key("other"), true, "name" },
        { "regexp lastIndex", regexp, key("lastIndex"), false, "lastIndex=0" },
        { "date key it does not have", date, key("x"), true, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remove(c.object, c.key), c.answer);
        EXPECT_EQ(contents(c.object), c.left);
    }
    // Deleting element 0 leaves a hole and does not shorten the array.
    EXPECT_EQ(heap.arrays.elements(ArrayIndex::from_u32(array.index())).len, 2u);
    // Deleting the message, and a cause that was never there, must not create a backing object for
    // the error.
    EXPECT_TRUE(heap.errors[ErrorIndex::from_u32(error.index())].backing_object.is_none());
    // The function does have a backing object by now, unlike the error, since its "length" was
    // deleted.
    EXPECT_FALSE(backing_object_of(heap, object(function)).is_none());
    // A proxy's answer belongs to its trap, which is script, so the non-running form gives no
    // value instead of true or false.
    EXPECT_FALSE(object(agent.heap.create_proxy(realm.new_object(), realm.new_object()))
                     .try_delete(agent, key("x"))
                     .has_value());
}

TEST_F(PropertyDeletion, exotic_objects_delete_from_their_backing_object)
{
    Heap& heap = agent.heap;
    Value array = array_create_or_oom(agent, std::vector<Value> { Value::integer(5) });
    Value date = Value::heap(ValueTag::Date, heap.dates.push({}).value());
    for (Value exotic : { array, date }) {
        SCOPED_TRACE(int(exotic.tag()));
        // The properties are appended straight to the backing record, so the deletions below are
        // the first operations to go through the exotic object itself.
        OrdinaryObjectIndex backing = get_or_create_backing_object(agent, object(exotic));
        ASSERT_TRUE(ordinary_object_append_property(heap, backing, key("x"), Value::integer(1), std::nullopt));
        ASSERT_TRUE(ordinary_object_append_property(heap, backing, key("y"), Value::integer(2),
            ElementDescriptor { ElementDescriptor::not_configurable, Value(), Value() }));
        EXPECT_TRUE(remove(exotic, key("x")));
        // The refusal for a non-configurable key has to come back through the exotic object
        // unchanged.
        EXPECT_FALSE(remove(exotic, key("y")));
        // Looked up through the exotic object, not the record, so the lookup and the deletion must
        // agree on the same backing object.
        EXPECT_FALSE(object(exotic).try_get_own_property(agent, key("x")).code == TryOwnProperty::Code::Found);
        EXPECT_TRUE(object(exotic).try_get_own_property(agent, key("y")).code == TryOwnProperty::Code::Found);
    }
}

TEST_F(PropertyDeletion, typed_arrays_answer_every_canonical_numeric_key_themselves)
{
    Heap& heap = agent.heap;
    ArrayBufferHeapData data;
    data.block = zeroed_data_block_for_testing(8);
    data.byte_length = 8;
    auto buffer = heap.array_buffers.push(std::move(data));
    // Four elements of two bytes fill the 8-byte buffer, so the valid indexes are 0 to 3.
    uint32_t view = heap.typed_arrays.push(TypedArrayRecord { buffer, OrdinaryObjectIndex(), 0, 4 }).value();
    Value typed = Value::heap(ValueTag::Uint16Array, view);
    // The backing object exists before any row runs, so numeric keys are answered with an ordinary
    // record present.
    OrdinaryObjectIndex backing = get_or_create_backing_object(agent, object(typed));
    ASSERT_TRUE(ordinary_object_append_property(heap, backing, key("x"), Value::integer(1), std::nullopt));
    struct Case {
        char const* name;
        PropertyKey key;
        bool answer;
    };
    // An index in range cannot be deleted, while any other canonical numeric key, such as 4, -1,
    // "1.5" or "-0", counts as missing and gives true. "01" is not canonical, because the number 1
    // prints as "1", so it is an ordinary key that happens to be missing.
    Case const cases[] = {
        { "in range", PropertyKey::integer(3), false },
        { "past the end", PropertyKey::integer(4), true },
        { "negative", PropertyKey::integer(-1), true },
        { "a fraction", key("1.5"), true },
        { "minus zero", key("-0"), true },
        { "not canonical", key("01"), true },
        { "a stored key", key("x"), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remove(typed, c.key), c.answer);
    }
    // A true answer alone would also fit a missing key, so this checks that x was really removed
    // from the backing object.
    EXPECT_FALSE(object(typed).try_get_own_property(agent, key("x")).code == TryOwnProperty::Code::Found);
}

}

}
