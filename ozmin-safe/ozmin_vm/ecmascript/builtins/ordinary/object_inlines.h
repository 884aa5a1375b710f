#pragma once

#include <array>
#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/kinds.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

// The hot paths of `Object` that read the heap inline in their caller. Only the callers on a
// hot path include this header: it brings the agent and the heap along.
namespace ozmin::vm {

// OPTIMIZATION: the warm own hit of an ordinary object of a shared shape is the own-place
// memo's shape check and one load, without a call, and a warm prototype hit or absent key
// the holder-place memo's; everything else is `try_get`.
inline TryGetResult Object::try_get_inline(Agent& agent, PropertyKey key, uint32_t lookup_cache) const
{
    if (kind() == ValueTag::Object) {
        auto const object = OrdinaryObjectIndex::from_u32(index());
        if (Value const* place = cached_own_place_by_memo(agent.heap, object, lookup_cache)) [[likely]] {
            return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
        }
        if (Value const* place = cached_holder_place_by_memo(agent.heap, object, lookup_cache)) {
            if (place == &memo_absent_place) {
                return { TryGetResult::Code::Unset, Value() };
            }
            return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
        }
    }
    return try_get(agent, key, lookup_cache);
}

// OPTIMIZATION: the warm [[Set]] of an own writable data property of an ordinary object of a
// shared shape, on itself as the receiver, is the own-place memo's shape check, the check
// that the values carry no descriptor, and one store; everything else is `try_set`.
inline TrySetResult Object::try_set_inline(
    Agent& agent, PropertyKey key, Value value, Value receiver, uint32_t lookup_cache) const
{
    if (kind() == ValueTag::Object && receiver == m_value) {
        if (Value* place = cached_own_write_place_by_memo(
                agent.heap, OrdinaryObjectIndex::from_u32(index()), lookup_cache)) [[likely]] {
            *place = value;
            return { TrySetResult::Code::Done, Value() };
        }
    }
    return try_set(agent, key, value, receiver, lookup_cache);
}

// What is known of a named read's key, for the receivers that own some keys by their kind
// alone (bit flags; 0 knows nothing).
enum NamedKeyFacts : uint8_t {
    // Neither an integer key nor "length": no key an Array or a String owns without a backing
    // object.
    key_not_index = 1,
    // Not a canonical numeric string (ECMA-262 CanonicalNumericIndexString), so no integer key
    // either: no key a typed array owns without a backing object.
    key_not_numeric = 2,
};

// The facts of a key that its first byte shows: a symbol is neither; a string that starts with
// none of a digit, '-', 'I' (Infinity) and 'N' (NaN) is no canonical numeric string. A text
// that only may be numeric is left to `typed_array_numeric_key`.
inline uint8_t named_key_facts_at_a_glance(Value key_text)
{
    if (key_text.tag() == ValueTag::Symbol) {
        return key_not_index | key_not_numeric;
    }
    if (!key_text.is_small_string()) {
        return 0;
    }
    // An empty small string is all 0xFF bytes; 0xFF starts no numeric text either.
    auto const first = uint8_t(key_text.bits() >> 8);
    if ((first >= '0' && first <= '9') || first == '-' || first == 'I' || first == 'N') {
        return 0;
    }
    uint8_t const not_length
        = PropertyKey::from_string_value(key_text) == well_known_keys::length ? uint8_t(0) : uint8_t(key_not_index);
    return key_not_numeric | not_length;
}

// The facts of a key constant of the interpreter's loops: `named_key_facts_at_a_glance`, and
// the same first-byte test on the text of a heap string ("copyWithin", "findIndex" ...) that is
// no slice of another text. Only "length" among the texts is an index key to an Array.
inline uint8_t named_key_facts_of_constant(Heap& heap, Value key_text)
{
    if (key_text.tag() != ValueTag::String) {
        return named_key_facts_at_a_glance(key_text);
    }
    StringRecord const& record = heap.strings[HeapStringIndex::from_u32(key_text.index())];
    if (record.text_slice() != nullptr) {
        return 0;
    }
    std::string_view const text = record.text();
    if (text.empty()) {
        return 0;
    }
    auto const first = uint8_t(text[0]);
    if ((first >= '0' && first <= '9') || first == '-' || first == 'I' || first == 'N') {
        return 0;
    }
    return text == "length" ? uint8_t(key_not_numeric) : uint8_t(key_not_numeric | key_not_index);
}

// The facts of `key` in full: `named_key_facts_at_a_glance`, then the numeric-text test for a
// text it leaves open. A private name knows nothing.
inline uint8_t named_key_facts(Heap& heap, PropertyKey key)
{
    if (key.is_integer() || key.tag() == PropertyKey::private_name_tag) {
        return 0;
    }
    uint8_t const glance = named_key_facts_at_a_glance(key.as_value());
    if (glance != 0) {
        return glance;
    }
    uint8_t const not_length = key == well_known_keys::length ? uint8_t(0) : uint8_t(key_not_index);
    return typed_array_numeric_key(heap, key).has_value() ? not_length : uint8_t(not_length | key_not_numeric);
}

// The offset in the realm's run of intrinsic ordinary objects of the default prototype of the
// kinds whose records take it by tag (ECMA-262's %Map.prototype%, %Int32Array.prototype%
// ...), by tag; 0xFF for every other tag.
inline constexpr std::array<uint8_t, 256> ordinary_default_prototype_offsets = [] {
    std::array<uint8_t, 256> offsets {};
    for (uint32_t tag = 0; tag < 256; ++tag) {
        offsets[tag] = 0xFF;
        if (auto kind = default_prototype_kind(ValueTag(tag))) {
            IntrinsicPrototypeSlot const slot = intrinsic_prototype_slot(*kind);
            if (slot.run == IntrinsicPrototypeSlot::Run::Object && slot.offset < 0xFF) {
                offsets[tag] = uint8_t(slot.offset);
            }
        }
    }
    return offsets;
}();

// OPTIMIZATION: the ordinary record whose lookup caches answer a named read of `base` by a
// key with the facts `key_facts`, found without a call: the object itself for an ordinary
// object; for a receiver whose kind shows cheaply that it owns no property of the key, the
// record that holds the properties of its prototype, which then answers the read (ECMA-262
// OrdinaryGet steps 2 and 3). Those receivers are an Array (`key_not_index`), a String or a
// Number (`key_not_index`), a typed array (both) and the kinds whose every own
// property lives in a backing object (Map, Set, DataView, Date, Promise, the iterators ...),
// each while it has no backing object, whose prototype is then the running realm's default
// one of its kind, as `Object::try_get_prototype_of` says. None for any other receiver.
// `key_facts` is asked only for the receivers whose answer depends on the key: a callable
// that gives the facts, so that a read of another receiver does not work them out.
template<typename KeyFacts>
[[gnu::always_inline]] inline OrdinaryObjectIndex named_read_record_by(Agent& agent, Value base, KeyFacts key_facts)
{
    ValueTag const tag = base.tag();
    if (tag == ValueTag::Object) {
        return OrdinaryObjectIndex::from_u32(base.index());
    }
    Heap& heap = agent.heap;
    // An Array, the commonest receiver of a method call, is tested ahead of the switch's jump.
    if (tag == ValueTag::Array) {
        if ((key_facts() & key_not_index) == 0
            || !heap.arrays.backing_object(ArrayIndex::from_u32(base.index())).is_none()) {
            return {};
        }
        // %Array.prototype% is an Array that keeps every key but its indices and "length" in
        // its backing object.
        RealmRecord const& realm = heap.realms[agent.running_realm_index()];
        static_assert(intrinsic_prototype_slot(ProtoIntrinsics::Array).offset == 0);
        return heap.arrays.backing_object(ArrayIndex::from_u32(realm.array_base));
    }
    OrdinaryObjectIndex backing;
    switch (tag) {
    case ValueTag::String:
    case ValueTag::SmallString:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
    case ValueTag::Number: {
        if ((key_facts() & key_not_index) == 0) {
            return {};
        }
        // %String.prototype% and %Number.prototype% are wrappers that keep every key but a
        // String's indices and "length" in their backing objects.
        RealmRecord const& realm = heap.realms[agent.running_realm_index()];
        IntrinsicPrototypeSlot const slot
            = intrinsic_prototype_slot(base.is_string() ? ProtoIntrinsics::String : ProtoIntrinsics::Number);
        return heap.primitive_objects[PrimitiveObjectIndex::from_u32(realm.primitive_object_base + slot.offset)]
            .backing_object;
    }
#define OZMIN_VM_NAMED_READ_TYPED_ARRAY_CASE(TagName, tag) case ValueTag::TagName:
        OZMIN_VM_TYPED_ARRAY_TAGS(OZMIN_VM_NAMED_READ_TYPED_ARRAY_CASE)
#undef OZMIN_VM_NAMED_READ_TYPED_ARRAY_CASE
        // "length" is an accessor of %TypedArray.prototype%, which the general read calls.
        if ((key_facts() & (key_not_index | key_not_numeric)) != (key_not_index | key_not_numeric)) {
            return {};
        }
        backing = heap.typed_arrays[TypedArrayIndex::from_u32(base.index())].backing_object;
        break;
#define OZMIN_VM_NAMED_READ_BACKING_ONLY_CASE(                                                                         \
    suffix, Kind, printed, TagName, tag, storage, member, Record, charge, backing_column, ...)                         \
    OZMIN_VM_BACKING_ONLY_##backing_column(                                                                            \
        OZMIN_VM_STORAGE_##storage(case ValueTag::TagName                                                              \
                                   : backing = heap.member[Kind##Index::from_u32(base.index())].backing_object;        \
                                   break;))
        OZMIN_VM_VALUE_KINDS(OZMIN_VM_NAMED_READ_BACKING_ONLY_CASE)
#undef OZMIN_VM_NAMED_READ_BACKING_ONLY_CASE
    default:
        return {};
    }
    uint8_t const offset = ordinary_default_prototype_offsets[uint8_t(tag)];
    if (!backing.is_none() || offset == 0xFF) {
        return {};
    }
    return OrdinaryObjectIndex::from_u32(heap.realms[agent.running_realm_index()].object_base + offset);
}

// The same with the facts known.
[[gnu::always_inline]] inline OrdinaryObjectIndex named_read_record(Agent& agent, Value base, uint8_t key_facts)
{
    return named_read_record_by(agent, base, [key_facts] { return key_facts; });
}

// OPTIMIZATION: the warm named read of any receiver that `named_read_record` names a record
// for, answered by the own-place and holder-place memos of the key's chain `cache` on that
// record: a data value's place, or `&memo_absent_place` for a key absent along the whole
// chain. Null when the memos do not answer; the general read answers then.
[[gnu::always_inline]] inline Value const* cached_named_place_by_memos(
    Agent& agent, Value base, uint8_t key_facts, uint32_t cache)
{
    OrdinaryObjectIndex const record = named_read_record(agent, base, key_facts);
    if (record.is_none()) {
        return nullptr;
    }
    return cached_place_by_memos(agent.heap, record, cache);
}

// OPTIMIZATION: the named read of `base` through the lookup caches of the key's chain `cache`
// when `named_read_record` names a record for it: a remembered or first-slot place on that
// record inline, else the try layer on it; none when it names none. The answer is the one
// `Object::try_get` of `base` gives: a data value, an absent key, or the getter or proxy the
// general read then calls with `base` as the receiver.
inline std::optional<TryGetResult> try_get_named_cached(
    Agent& agent, Value base, PropertyKey key, uint8_t key_facts, uint32_t cache)
{
    OrdinaryObjectIndex const record = named_read_record(agent, base, key_facts);
    if (record.is_none()) {
        return std::nullopt;
    }
    if (Value const* place = cached_own_data_place(agent.heap, record, cache, OwnPlaceUse::Read)) {
        return TryGetResult { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
    }
    return Object::try_from(Value::heap(ValueTag::Object, record.value()))->try_get(agent, key, cache);
}

}
