#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

using Code = PropertyLookupCache::Hit::Code;

class LookupCaches : public ::testing::Test {
protected:
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    uint32_t shape_of(Value object)
    {
        return agent.heap.objects[OrdinaryObjectIndex::from_u32(object.index())].shape_word;
    }
    Code cached(uint32_t cache, Value object)
    {
        return PropertyLookupCache::lookup(agent.heap, cache, shape_of(object)).code;
    }
    TryGetResult get(Value object, PropertyKey k, uint32_t cache)
    {
        return Object::try_from(object)->try_get(agent, k, cache);
    }

    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(LookupCaches, absent_keys_are_cached_until_a_prototype_gains_them)
{
    // proto (null prototype) goes private when obj is made on it.
    Value proto = realm.new_object(Value());
    Value obj = realm.new_object(proto);
    EXPECT_TRUE(shape_is_private(agent.heap, shape_of(proto)));
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("x"));

    EXPECT_EQ(get(obj, key("x"), cache).code, TryGetResult::Code::Unset);
    EXPECT_EQ(cached(cache, obj), Code::Absent);
    EXPECT_EQ(get(obj, key("x"), cache).code, TryGetResult::Code::Unset); // Answered by the cache.

    realm.define(proto, "x", Value::integer(5));
    EXPECT_EQ(cached(cache, obj), Code::Miss);
    TryGetResult read = get(obj, key("x"), cache);
    EXPECT_EQ(read.code, TryGetResult::Code::Value);
    EXPECT_EQ(read.payload, Value::integer(5));
    auto hit = PropertyLookupCache::lookup(agent.heap, cache, shape_of(obj));
    EXPECT_EQ(hit.code, Code::OnHolder);
    EXPECT_EQ(hit.holder, proto);
    EXPECT_FALSE(agent.heap.lookup_cache_keys.pending.receiver.raw_tag() != 0);
}

TEST_F(LookupCaches, a_key_added_to_an_intermediate_prototype_redirects_the_entry)
{
    Value top = realm.new_object(Value());
    Value middle = realm.new_object(top);
    Value obj = realm.new_object(middle);
    realm.define(top, "x", Value::integer(1));
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("x"));
    EXPECT_EQ(get(obj, key("x"), cache).payload, Value::integer(1));
    EXPECT_EQ(PropertyLookupCache::lookup(agent.heap, cache, shape_of(obj)).holder, top);

    realm.define(middle, "x", Value::integer(2));
    EXPECT_EQ(get(obj, key("x"), cache).payload, Value::integer(2));
    EXPECT_EQ(PropertyLookupCache::lookup(agent.heap, cache, shape_of(obj)).holder, middle);
    // [[HasProperty]] reads the same entries.
    auto has = Object::try_from(obj)->try_has_property(agent, key("x"), cache);
    ASSERT_TRUE(has.has_value() && has.value().has_value());
    EXPECT_TRUE(*has.value());
}

TEST_F(LookupCaches, own_entries_read_the_live_value_and_separate_extensibility)
{
    Value a = realm.new_object();
    Value b = realm.new_object();
    realm.define(a, "x", Value::integer(1));
    realm.define(b, "x", Value::integer(2));
    ASSERT_EQ(shape_of(a), shape_of(b));
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("x"));
    EXPECT_EQ(get(a, key("x"), cache).payload, Value::integer(1));
    EXPECT_EQ(cached(cache, a), Code::Own);
    EXPECT_EQ(get(b, key("x"), cache).payload, Value::integer(2)); // A hit, read on b.

    // The same keys on a non-extensible object take another slot.
    agent.heap.objects[OrdinaryObjectIndex::from_u32(b.index())].shape_word |= shape_word_flag;
    EXPECT_EQ(cached(cache, b), Code::Miss);
    EXPECT_EQ(get(b, key("x"), cache).payload, Value::integer(2));
    auto const& record = agent.heap.lookup_cache_keys.records[cache - 1];
    EXPECT_EQ(record.shapes[0], shape_of(a));
    EXPECT_EQ(record.shapes[1], shape_of(b));
}

TEST_F(LookupCaches, a_fifth_shape_appends_a_record_to_the_chain)
{
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("x"));
    size_t records = agent.heap.lookup_cache_keys.records.size();
    char const* others[] = { "a", "b", "c", "d", "e" };
    for (char const* other : others) {
        Value object = realm.new_object();
        realm.define(object, other, Value::integer(0));
        realm.define(object, "x", Value::integer(1));
        EXPECT_EQ(get(object, key("x"), cache).payload, Value::integer(1));
        EXPECT_EQ(cached(cache, object), Code::Own);
    }
    EXPECT_EQ(agent.heap.lookup_cache_keys.records.size(), records + 1);
    EXPECT_EQ(agent.heap.lookup_cache_keys.records[cache - 1].next, records + 1);
}

// One object growing key by key and read at each step: the key's chain stops at its record
// limit, and the reads past it still answer through the walk.
TEST_F(LookupCaches, a_chain_stops_growing_at_its_record_limit)
{
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("length"));
    Value object = realm.new_object();
    realm.define(object, "length", Value::integer(7));
    for (int i = 0; i < 1000; ++i) {
        realm.define(object, PropertyKey::integer(i), Value::integer(i));
        ASSERT_EQ(get(object, key("length"), cache).payload, Value::integer(7)) << i;
    }
    uint32_t records = 0;
    for (uint32_t number = cache; number != 0; number = agent.heap.lookup_cache_keys.records[number - 1].next) {
        ++records;
    }
    EXPECT_EQ(records, lookup_chain_record_limit);
    EXPECT_EQ(cached(cache, object), Code::Miss);
    EXPECT_EQ(get(object, key("length"), cache).payload, Value::integer(7));
}

TEST_F(LookupCaches, what_is_never_cached)
{
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("missing"));
    Value far = realm.new_object();
    for (int i = 0; i <= 8192; ++i) {
        realm.define(far, PropertyKey::integer(i), Value::integer(i));
    }
    uint32_t far_cache = PropertyLookupCache::get_or_create(agent.heap, PropertyKey::integer(8192));
    EXPECT_EQ(get(far, PropertyKey::integer(8192), far_cache).payload, Value::integer(8192));
    EXPECT_EQ(cached(far_cache, far), Code::Miss);
    uint32_t near_cache = PropertyLookupCache::get_or_create(agent.heap, PropertyKey::integer(8191));
    EXPECT_EQ(get(far, PropertyKey::integer(8191), near_cache).payload, Value::integer(8191));
    EXPECT_EQ(cached(near_cache, far), Code::Own);

    // A chain through %Object.prototype%, whose shape was made while the realm was built and
    // is shared, may change without the cache hearing of it.
    Value plain = realm.new_object();
    EXPECT_EQ(get(plain, key("missing"), cache).code, TryGetResult::Code::Unset);
    EXPECT_EQ(cached(cache, plain), Code::Miss);

    // A function without backing object answers "length" from its record, uncached.
    Value function = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    uint32_t length_cache = PropertyLookupCache::get_or_create(agent.heap, key("length"));
    EXPECT_EQ(Object::try_from(function)->try_get(agent, key("length"), length_cache).payload, Value::integer(0));
    EXPECT_EQ(agent.heap.lookup_cache_keys.records[length_cache - 1].shapes[0], 0u);
}

TEST_F(LookupCaches, a_pending_fill_for_another_key_stays_armed)
{
    Value obj = realm.new_object(Value());
    realm.define(obj, "x", Value::integer(1));
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("y"));
    PropertyLookupCache::arm_fill(agent.heap, obj, key("y"), cache, shape_of(obj));
    EXPECT_EQ(get(obj, key("x"), 0).payload, Value::integer(1));
    EXPECT_TRUE(PropertyLookupCache::fill_armed_for(agent.heap, key("y")));
    // The key it waits for completes it, as absent at the end of the chain.
    EXPECT_EQ(get(obj, key("y"), 0).code, TryGetResult::Code::Unset);
    EXPECT_FALSE(PropertyLookupCache::fill_armed_for(agent.heap, key("y")));
    EXPECT_EQ(cached(cache, obj), Code::Absent);
}

TEST_F(LookupCaches, find_answers_plain_values_only)
{
    Value proto = realm.new_object(Value());
    Value obj = realm.new_object(proto);
    Value getter = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(3); });
    realm.define_getter(proto, "g", getter);
    realm.define(obj, "v", Value::integer(4));
    uint32_t g = PropertyLookupCache::get_or_create(agent.heap, key("g"));
    uint32_t v = PropertyLookupCache::get_or_create(agent.heap, key("v"));
    uint32_t none = PropertyLookupCache::get_or_create(agent.heap, key("none"));
    EXPECT_EQ(get(obj, key("g"), g).code, TryGetResult::Code::Get);
    EXPECT_EQ(get(obj, key("v"), v).code, TryGetResult::Code::Value);
    EXPECT_EQ(get(obj, key("none"), none).code, TryGetResult::Code::Unset);
    EXPECT_EQ(PropertyLookupCache::find(agent.heap, obj.index(), g), std::nullopt);
    EXPECT_EQ(PropertyLookupCache::find(agent.heap, obj.index(), v), Value::integer(4));
    EXPECT_EQ(PropertyLookupCache::find(agent.heap, obj.index(), none), Value::undefined());
    EXPECT_EQ(PropertyLookupCache::find(agent.heap, obj.index(), 999999), std::nullopt);
    // The getter is handed back by a cached [[Get]] as well.
    TryGetResult again = get(obj, key("g"), g);
    EXPECT_EQ(again.code, TryGetResult::Code::Get);
    EXPECT_EQ(again.payload, getter);
}

// A prototype hit on a holder that keeps its properties in a backing object (here built-in
// functions: %Function.prototype% and one given its backing object on demand) is read through
// that record by the object layer's cached read; the heap alone, without the kind reader,
// cannot answer it.
TEST_F(LookupCaches, prototype_hits_on_holders_of_other_kinds_read_their_backing_objects)
{
    Value made = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    (void)get_or_create_backing_object(agent, *Object::try_from(made));
    Value const holders[] = { realm.prototype(ProtoIntrinsics::Function), made };
    int32_t number = 0;
    for (Value prototype : holders) {
        SCOPED_TRACE(number);
        ASSERT_EQ(prototype.tag(), ValueTag::BuiltinFunction);
        std::string const name = "inherited" + std::to_string(number);
        realm.define(prototype, name, Value::integer(++number));
        // Entries on a holder stay sound only while it changes its shape in place.
        ASSERT_TRUE(make_shape_private(agent.heap, realm.holder(prototype)).has_value());
        Value obj = realm.new_object(prototype);
        uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key(name));
        EXPECT_EQ(get(obj, key(name), cache).payload, Value::integer(number));
        ASSERT_EQ(cached(cache, obj), Code::OnHolder);
        EXPECT_EQ(Object::try_from(obj)->get_cached(agent, key(name), cache), Value::integer(number));
        EXPECT_EQ(PropertyLookupCache::find(agent.heap, obj.index(), cache), std::nullopt);
        // A new value in the holder is what the next cached read answers.
        auto redefined = Object::try_from(prototype)->internal_define_own_property(
            agent, key(name), PropertyDescriptor::data(Value::integer(-number), true, true, true));
        ASSERT_TRUE(!redefined.is_error() && *redefined);
        EXPECT_EQ(Object::try_from(obj)->get_cached(agent, key(name), cache), Value::integer(-number));
    }
}

// The one-entry getter and setter caches answer the accessor's function while the collection
// count and the descriptor epoch hold, for the holder and offset that the key's entry names;
// a redefinition, a collection or another holder makes them read the descriptor again.
TEST_F(LookupCaches, accessor_functions_come_from_the_one_entry_caches_while_their_stamps_hold)
{
    auto answering = [&](RegularBehaviour behaviour) { return realm.function(behaviour); };
    Value first_getter = answering([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(1); });
    Value second_getter = answering([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(2); });
    Value setter = answering([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    Value proto = realm.new_object(Value());
    Value obj = realm.new_object(proto);
    Value other = realm.new_object(proto);
    realm.define(other, "a", Value::integer(0)); // Another shape on the same prototype.
    auto define_accessor = [&](Value target, Value get, Value set) {
        PropertyDescriptor accessor;
        accessor.get = get;
        accessor.set = set;
        accessor.configurable = 1;
        ASSERT_TRUE(Object::try_from(target)->internal_define_own_property(agent, key("g"), accessor).value());
    };
    define_accessor(proto, first_getter, setter);
    realm.define(obj, "d", Value::integer(4));
    uint32_t g = PropertyLookupCache::get_or_create(agent.heap, key("g"));
    uint32_t d = PropertyLookupCache::get_or_create(agent.heap, key("d"));
    auto object = [](Value value) { return OrdinaryObjectIndex::from_u32(value.index()); };
    auto getter_of
        = [&](Value target) { return cached_accessor_function(agent.heap, object(target), g, AccessorHalf::Getter); };
    auto setter_of
        = [&](Value target) { return cached_accessor_function(agent.heap, object(target), g, AccessorHalf::Setter); };
    auto const& keys = agent.heap.lookup_cache_keys;

    EXPECT_TRUE(getter_of(obj).is_empty()); // No entry for the key yet.
    EXPECT_EQ(get(obj, key("g"), g).code, TryGetResult::Code::Get);
    EXPECT_EQ(get(other, key("g"), g).code, TryGetResult::Code::Get);
    EXPECT_EQ(getter_of(obj), first_getter);
    EXPECT_EQ(keys.getter.holder, proto.index());
    EXPECT_EQ(getter_of(other), first_getter); // Same holder and offset: the same entry.
    EXPECT_EQ(setter_of(obj), setter);
    EXPECT_TRUE(cached_getter_function(agent.heap, object(obj), g).is_none()); // Not a script function.
    EXPECT_EQ(get(obj, key("d"), d).code, TryGetResult::Code::Value);
    EXPECT_TRUE(cached_accessor_function(agent.heap, object(obj), d, AccessorHalf::Getter).is_empty());

    // A redefinition raises the descriptor epoch; the entry is read again.
    define_accessor(proto, second_getter, Value::undefined());
    EXPECT_EQ(get(obj, key("g"), g).payload, second_getter);
    EXPECT_EQ(getter_of(obj), second_getter);
    EXPECT_TRUE(setter_of(obj).is_empty()); // The accessor has no setter now.
    TrySetResult written = Object::try_from(obj)->try_set(agent, key("g"), Value::integer(1), obj, g);
    EXPECT_EQ(written.code, TrySetResult::Code::Refused);

    // A collection renumbers records: a stale stamp reads the descriptor again.
    agent.heap.collection_count += 1;
    EXPECT_EQ(getter_of(obj), second_getter);
    EXPECT_EQ(keys.getter.collection_count, agent.heap.collection_count);

    // The accessor deleted and a data property in its place: no function, the value is read.
    ASSERT_TRUE(Object::try_from(proto)->internal_delete(agent, key("g")).value());
    realm.define(proto, "g", Value::integer(9));
    TryGetResult read = get(obj, key("g"), g);
    EXPECT_EQ(read.code, TryGetResult::Code::Value);
    EXPECT_EQ(read.payload, Value::integer(9));
    EXPECT_TRUE(getter_of(obj).is_empty());
    EXPECT_EQ(
        Object::try_from(obj)->try_set(agent, key("g"), Value::integer(3), obj, g).code, TrySetResult::Code::Done);
}

TEST_F(LookupCaches, typed_array_lengths_skip_the_getter_once_the_cache_has_seen_it)
{
    Value prototype = realm.prototype(ProtoIntrinsics::Uint8Array);
    Value probe = realm.new_object(prototype); // The prototype goes private.
    Value getter = create_builtin_function(agent, typed_array_prototype_length, Value(), 0, RealmIndex::from_u32(1));
    realm.define_getter(prototype, "length", getter);
    uint32_t cache = PropertyLookupCache::get_or_create(agent.heap, key("length"));
    // Nothing learned yet: the interpreter must take the general path.
    ArrayBufferHeapData data;
    data.block = zeroed_data_block_for_testing(16);
    data.byte_length = 16;
    ArrayBufferIndex buffer = agent.heap.array_buffers.push(std::move(data));
    uint32_t view = agent.heap.typed_arrays
                        .push(TypedArrayRecord { buffer, OrdinaryObjectIndex(), 0, TypedArrayRecord::length_tracking })
                        .value();
    Object bytes = *Object::try_from(Value::heap(ValueTag::Uint8Array, view));
    EXPECT_EQ(bytes.get_cached(agent, key("length"), cache), std::nullopt);

    // A cached read through an object of the prototype's root shape finds the getter.
    EXPECT_EQ(get(probe, key("length"), cache).code, TryGetResult::Code::Get);
    EXPECT_EQ(bytes.get_cached(agent, key("length"), cache), Value::integer(16));
    EXPECT_TRUE(agent.heap.lookup_cache_keys.typed_array_length.filled);
    agent.heap.array_buffers[buffer].byte_length = 8;
    EXPECT_EQ(bytes.get_cached(agent, key("length"), cache), Value::integer(8));

    // Another kind has another prototype, which the cache knows nothing of.
    Object shorts = *Object::try_from(Value::heap(ValueTag::Uint16Array, view));
    EXPECT_EQ(shorts.get_cached(agent, key("length"), cache), std::nullopt);
    // Index keys belong to the typed array itself.
    EXPECT_EQ(bytes.get_cached(agent, PropertyKey::integer(0), cache), std::nullopt);

    // Any other getter is called the ordinary way.
    agent.heap.lookup_cache_keys.typed_array_length = {};
    Value other = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(1); });
    auto const& shape = agent.heap.shapes.shape(shape_of(prototype));
    auto slot = property_key_vector_find(agent.heap, shape.keys, shape.len, key("length"));
    ASSERT_TRUE(slot.has_value());
    ElementsVector values = ordinary_object_values(agent.heap, OrdinaryObjectIndex::from_u32(prototype.index()));
    agent.heap.element_arrays.elements_storage_locate(values).descriptors->insert(
        *slot, ElementDescriptor { 12, other, Value() });
    EXPECT_EQ(bytes.get_cached(agent, key("length"), cache), std::nullopt);
}

}

}
