#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// The result word of a cache slot: the low 13 bits are an offset in the holder's values.
inline constexpr uint16_t lookup_result_absent = 0x2000;
inline constexpr uint16_t lookup_result_on_holder = 0x8000;
inline constexpr uint32_t lookup_max_offset = 8191;
// The most records one key's chain grows to (four receiver shapes each).
inline constexpr uint32_t lookup_chain_record_limit = 16;

// A property lookup cache: one chain of records per property key, shared by every lookup of
// that key, remembering per receiver shape word where the key is found.
struct PropertyLookupCache {
    // What a chain says for a shape word.
    struct Hit {
        enum class Code : uint8_t { Miss, Own, OnHolder, Absent };
        Code code { Code::Miss };
        uint32_t offset { 0 };
        Value holder;
        uint8_t values_class { 0 };
    };
    // The key's chain, created empty on first use.
    static uint32_t get_or_create(Heap& heap, PropertyKey key) { return lookup_cache_insert(heap, key); }
    // Walks the chain from `cache` for `shape_word`; a number past the records is a miss.
    static Hit lookup(Heap& heap, uint32_t cache, uint32_t shape_word);
    // The ordinary record that holds the properties of a holder of another kind (its backing
    // object), or none while it has none: the object layer's kind dispatch.
    using HolderRecord = std::optional<uint32_t> (*)(Heap& heap, Value holder);
    // PropertyLookupCache::find: the value of the key for an ordinary object by its shape,
    // undefined when the cache says absent, none when the cache cannot answer. A hit on a
    // holder that is not an ordinary object reads the record `holder_record` names for it;
    // without one, such a hit is none.
    static std::optional<Value> find(Heap& heap, uint32_t object, uint32_t cache, HolderRecord holder_record = nullptr);

    static void insert_own(Heap& heap, uint32_t cache, uint32_t shape_word, uint32_t offset);
    static void insert_prototype(Heap& heap, uint32_t cache, uint32_t shape_word, uint32_t offset, Value holder);
    static void insert_absent(Heap& heap, uint32_t cache, uint32_t shape_word);
    // A key was appended to the private shape `shape_word` at `offset`: the shape's own
    // entry is written, and every entry of the key's chain that another shape resolved on a
    // prototype or as absent is cleared (the new key may now shadow it).
    static void update_on_define(Heap& heap, uint32_t shape_word, PropertyKey key, uint32_t offset);

    // Arms the pending fill for a lookup that missed.
    static void arm_fill(Heap& heap, Value receiver, PropertyKey key, uint32_t cache, uint32_t shape_word);
    // Whether a fill is armed for `key` (same 8 bytes).
    static bool fill_armed_for(Heap const& heap, PropertyKey key);
    static void disarm_fill(Heap& heap) { heap.lookup_cache_keys.pending = {}; }
};

// Whether the shape is private: changed in place by its one object (keys class not empty,
// no parent).
bool shape_is_private(Heap& heap, uint32_t shape_word);

// OrdinaryObject::make_shape_private: moves the object onto a private shape of its own with
// the same keys and prototype; its values stay where they are.
Reserved<Unit> make_shape_private(Heap& heap, OrdinaryObjectIndex object);

// The value slot `offset` of an ordinary record read for a cached hit: a data value, the
// getter to call (`is_getter`), undefined for an accessor without getter; none past the
// record's keys.
struct SlotRead {
    Value value;
    bool is_getter { false };
    bool is_accessor { false };
};
std::optional<SlotRead> ordinary_read_slot(Heap& heap, OrdinaryObjectIndex object, uint32_t offset);

// OPTIMIZATION: the warm read of an accessor property of an ordinary object without the walk:
// when one of the four slots of the first record of the key's chain `cache` names the
// object's shape word with an own or ordinary-holder result, and the property there is an
// accessor, its read (the getter, or undefined without one); none otherwise. The entry is as
// true as the data hits of `cached_read` are; the descriptor is read as it is now.
std::optional<SlotRead> cached_accessor_read(Heap& heap, OrdinaryObjectIndex object, uint32_t cache);

// The getter or the setter of the accessor that a slot of the first record of the key's
// chain `cache` names for the object's shape word (on the object itself or on an ordinary
// holder), answered by the heap's one-entry cache of that half when its stamps, holder and
// offset match, else read from the descriptor and kept there; empty when the slot names no
// accessor with such a function.
enum class AccessorHalf : uint8_t { Getter, Setter };
Value cached_accessor_function(Heap& heap, OrdinaryObjectIndex object, uint32_t cache, AccessorHalf half);

// The same for script functions only, for inline accessor calls: the function's index, or
// none when the accessor's function is of another kind.
ECMAScriptFunctionIndex cached_getter_function(Heap& heap, OrdinaryObjectIndex object, uint32_t cache);
ECMAScriptFunctionIndex cached_setter_function(Heap& heap, OrdinaryObjectIndex object, uint32_t cache);

// OPTIMIZATION: the warm store into an own writable data property of an ordinary object
// whose values vector carries descriptors (a non-enumerable or non-configurable neighbour, a
// global object's var bindings): when a slot of the first record of the key's chain `cache`
// names the object's shape word with an own offset and the property there is a writable data
// property, `value` is written there and the answer is true; otherwise nothing is written.
bool cached_own_store_checked(Heap& heap, OrdinaryObjectIndex object, uint32_t cache, Value value);

// What the place of a cached own value is wanted for: a write also needs the property to be
// writable, which a values vector without descriptors guarantees.
enum class OwnPlaceUse : uint8_t { Read, Write };

// The place of value slot `offset` of an ordinary record whose values vector is of
// `values_class`, or null when the vector does not hold it (for `Write`: also when the vector
// carries descriptors, which a plain write would have to check).
inline Value* ordinary_values_place(
    Heap& heap, ObjectRecord const& record, CapacityClass values_class, uint32_t offset, OwnPlaceUse use)
{
    if (uint8_t(values_class) < uint8_t(CapacityClass::E1)) {
        return nullptr;
    }
    ElementStore& store = heap.element_arrays.elements(values_class);
    uint32_t vector = record.values - 1;
    if (use == OwnPlaceUse::Write) {
        uint64_t word = vector / 64;
        if (word < store.flag_words.size() && ((store.flag_words[word][0] >> (vector % 64)) & 1) != 0) {
            return nullptr;
        }
    }
    Value* place;
    if (store.boxed) {
        if (vector >= store.buffers.size() || offset >= store.buffers[vector].size()) {
            return nullptr;
        }
        place = &store.buffers[vector][offset];
    } else {
        uint64_t at = uint64_t(vector) * store.n + offset;
        if (offset >= store.n || at >= store.flat.size()) {
            return nullptr;
        }
        place = &store.flat[at];
    }
    // An empty place is an accessor's.
    return place->is_empty() ? nullptr : place;
}

// Remembers in `memo` the place of value slot `offset` for objects of the shared shape
// `shape_word` whose values are in the flat class `values_class` (nothing for a boxed class).
inline void remember_own_place(
    Heap& heap, OwnPlaceMemo& memo, uint32_t shape_word, CapacityClass values_class, uint32_t offset)
{
    ElementStore& store = heap.element_arrays.elements(values_class);
    if (store.boxed || offset >= store.n) {
        return;
    }
    // Every flat class holds a power of two of places a vector.
    memo.shift = uint32_t(std::countr_zero(store.n));
    memo.base = store.flat.data() + offset;
    memo.limit = uint32_t(store.flat.size() >> memo.shift);
    memo.shape_word = shape_word;
    memo.values_class = values_class;
    memo.epoch = heap.element_arrays.place_epoch();
}

// The own hit of `cached_own_data_place` when the chain's first slot does not come from the
// memo: the first slot read as it says, the memo taken for a shared shape on the way.
inline Value* cached_own_data_place_by_slot(Heap& heap, OrdinaryObjectIndex object, uint32_t cache, OwnPlaceUse use)
{
    auto& records = heap.lookup_cache_keys.records;
    if (cache - 1 >= records.size()) {
        return nullptr;
    }
    ObjectRecord const& record = heap.objects[object];
    PropertyLookupCacheRecord& entry = records[cache - 1];
    uint16_t result = entry.results[0];
    if (entry.shapes[0] != record.shape_word || (result & (lookup_result_absent | lookup_result_on_holder)) != 0) {
        return nullptr;
    }
    uint32_t offset = result & lookup_max_offset;
    // A shared shape never changes, so the class the entry keeps for it and the offset found
    // in it hold; a private shape (class 0 in the entry) is read for both.
    auto values_class = CapacityClass(entry.classes[0]);
    bool const shared = values_class != CapacityClass::Empty;
    if (!shared) {
        ObjectShapeRecord const& shape = heap.shapes.shape(record.shape_word);
        if (offset >= shape.len) {
            return nullptr;
        }
        values_class = shape.values_class;
    }
    Value* place = ordinary_values_place(heap, record, values_class, offset, use);
    if (place != nullptr) {
        if (shared) {
            // The own-place memo serves reads and writes alike.
            remember_own_place(heap, entry.own_place, record.shape_word, values_class, offset);
        } else if (use == OwnPlaceUse::Read) {
            // A private shape is one object's: its place is fixed while its values stay put,
            // as a holder's is.
            heap.lookup_cache_keys.holders[cache - 1].holder_place
                = { place, heap.element_arrays.place_epoch(), heap.lookup_cache_keys.holder_epoch, record.shape_word };
        }
    }
    return place;
}

// The own-place memo of the key's chain `cache` when it answers for `object` (the same
// shape, the object's values vector within its limit, the current place epoch), with that
// vector in `vector`; null otherwise.
[[gnu::always_inline]] inline OwnPlaceMemo const* answering_own_place_memo(
    Heap& heap, OrdinaryObjectIndex object, uint32_t cache, uint32_t& vector)
{
    auto& records = heap.lookup_cache_keys.records;
    if (cache - 1 >= records.size()) { // Chain 0 wraps and is refused as well.
        return nullptr;
    }
    ObjectRecord const& record = heap.objects[object];
    OwnPlaceMemo const& memo = records[cache - 1].own_place;
    vector = record.values - 1;
    if (memo.shape_word != record.shape_word || vector >= memo.limit
        || memo.epoch != heap.element_arrays.place_epoch()) {
        return nullptr;
    }
    return &memo;
}

// OPTIMIZATION: the own read of an ordinary object of a shared shape answered by the
// own-place memo of the key's chain `cache`: the shape check and one load. Null when the
// memo does not answer (another shape, a stale epoch, a vector made after it) or the place
// is an accessor's; `cached_own_data_place` answers then.
inline Value* cached_own_place_by_memo(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    uint32_t vector = 0;
    OwnPlaceMemo const* const memo = answering_own_place_memo(heap, object, cache, vector);
    if (memo == nullptr) {
        return nullptr;
    }
    Value* place = memo->base + (uint64_t(vector) << memo->shift);
    // An empty place is an accessor's.
    return place->is_empty() ? nullptr : place;
}

// OPTIMIZATION: the own write of an ordinary object of a shared shape answered by the
// own-place memo of the key's chain `cache`: the memo's checks, then the check that the
// object's values vector carries no descriptor (which may make the property read-only). Null
// when either fails or the place is an accessor's; `cached_own_data_place_by_slot` answers
// then.
inline Value* cached_own_write_place_by_memo(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    uint32_t vector = 0;
    OwnPlaceMemo const* const memo = answering_own_place_memo(heap, object, cache, vector);
    if (memo == nullptr) {
        return nullptr;
    }
    ElementStore const& store = heap.element_arrays.elements(memo->values_class);
    uint64_t const word = vector / 64;
    if (word < store.flag_words.size() && ((store.flag_words[word][0] >> (vector % 64)) & 1) != 0) {
        return nullptr;
    }
    Value* place = memo->base + (uint64_t(vector) << memo->shift);
    return place->is_empty() ? nullptr : place;
}

// The place of the data value at `offset` on the holder a cache record keeps, or null when
// the holder is not an ordinary object or does not hold a data value there.
inline Value const* cached_holder_place(Heap& heap, Value holder, uint32_t offset)
{
    if (holder.tag() != ValueTag::Object) {
        return nullptr;
    }
    ObjectRecord const& holder_record = heap.objects[OrdinaryObjectIndex::from_u32(holder.index())];
    ObjectShapeRecord const& shape = heap.shapes.shape(holder_record.shape_word);
    if (offset >= shape.len) {
        return nullptr;
    }
    return ordinary_values_place(heap, holder_record, shape.values_class, offset, OwnPlaceUse::Read);
}

// What the warm read of an ordinary object found in the first record of a key's chain.
struct CachedRead {
    enum class Code : uint8_t { None, Value, Absent };
    Code code { Code::None };
    Value const* place { nullptr };
};

// The place a holder-place memo names for a key absent along the whole chain: never a
// value's place, only compared by its address.
inline Value const memo_absent_place = Value::undefined();

// OPTIMIZATION: the warm prototype hit or absent key of an ordinary object: when the first
// slot of the key's chain `cache` names the object's shape word, a data value on an ordinary
// holder or an absent answer; anything else (an own result included) answers None, and the
// other cached reads answer. Holder entries stay true as `cached_read` says.
inline CachedRead cached_first_slot_beyond_own(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    auto const& keys = heap.lookup_cache_keys;
    if (cache - 1 >= keys.records.size()) { // Chain 0 wraps and is refused as well.
        return {};
    }
    PropertyLookupCacheRecord const& entry = keys.records[cache - 1];
    uint16_t const result = entry.results[0];
    if (entry.shapes[0] != heap.objects[object].shape_word) {
        return {};
    }
    PropertyLookupCacheHolders& holders = heap.lookup_cache_keys.holders[cache - 1];
    if ((result & lookup_result_absent) != 0) {
        holders.holder_place
            = { &memo_absent_place, heap.element_arrays.place_epoch(), keys.holder_epoch, entry.shapes[0] };
        return { CachedRead::Code::Absent, nullptr };
    }
    if ((result & lookup_result_on_holder) == 0) {
        return {};
    }
    Value const* place = cached_holder_place(heap, holders.holders[0], result & lookup_max_offset);
    if (place == nullptr) {
        return {};
    }
    holders.holder_place = { place, heap.element_arrays.place_epoch(), keys.holder_epoch, entry.shapes[0] };
    return { CachedRead::Code::Value, place };
}

// OPTIMIZATION: the prototype hit of an ordinary object answered by the holder-place memo of
// the key's chain `cache`: the shape check and one load (`&memo_absent_place` for a key
// absent along the chain). Null when the memo does not answer or the place is an accessor's;
// `cached_first_slot_beyond_own` answers then.
inline Value const* cached_holder_place_by_memo(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    auto const& keys = heap.lookup_cache_keys;
    if (cache - 1 >= keys.holders.size()) { // Chain 0 wraps and is refused as well.
        return nullptr;
    }
    HolderPlaceMemo const& memo = keys.holders[cache - 1].holder_place;
    if (memo.shape_word != heap.objects[object].shape_word || memo.epoch != heap.element_arrays.place_epoch()
        || memo.holder_epoch != keys.holder_epoch) {
        return nullptr;
    }
    return memo.place->is_empty() ? nullptr : memo.place;
}

// OPTIMIZATION: the warm own hit of an ordinary object without a call or a hash lookup. When
// the first slot of the key's chain `cache` names the object's shape word with an own
// offset and the value there is a data value (for `Write`: of a values vector without any
// descriptor), gives that value's place in the store; otherwise null, and the general
// lookup answers. The place lasts until the next allocation. A read or a write of an object of
// a shared shape is answered by the chain's own-place memo when it can.
// Always inline: its callers name the use, and each keeps only the memo checks of its own.
[[gnu::always_inline]] inline Value* cached_own_data_place(
    Heap& heap, OrdinaryObjectIndex object, uint32_t cache, OwnPlaceUse use)
{
    if (use == OwnPlaceUse::Read) {
        if (Value* place = cached_own_place_by_memo(heap, object, cache)) {
            return place;
        }
        // NOTE: for a read the holder-place memo answers too (an own place of a private shape
        // or a prototype's): the caller reads the value, which is the one [[Get]] finds.
        if (Value const* place = cached_holder_place_by_memo(heap, object, cache);
            place != nullptr && place != &memo_absent_place) {
            return const_cast<Value*>(place);
        }
    } else if (Value* place = cached_own_write_place_by_memo(heap, object, cache)) {
        return place;
    }
    return cached_own_data_place_by_slot(heap, object, cache, use);
}

// The answer of the two memos for a read of an ordinary object: an own or a holder's place,
// `&memo_absent_place`, or null when neither answers.
inline Value const* cached_place_by_memos(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    if (Value const* place = cached_own_place_by_memo(heap, object, cache)) {
        return place;
    }
    return cached_holder_place_by_memo(heap, object, cache);
}

// OPTIMIZATION: the warm read of an ordinary object without a call or a hash lookup: an own
// data value, a data value on an ordinary holder up the prototype chain, or an absent key,
// when one of the four slots of the chain's first record names the object's shape word.
// Anything else (a later record, an accessor, another holder kind) answers None and the
// general lookup answers. Holder entries stay true because the caches are repaired whenever
// a holder's private shape changes in place.
inline CachedRead cached_read(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    auto& keys = heap.lookup_cache_keys;
    if (cache - 1 >= keys.records.size()) { // Chain 0 wraps and is refused as well.
        return {};
    }
    ObjectRecord const& record = heap.objects[object];
    PropertyLookupCacheRecord& entry = keys.records[cache - 1];
    uint32_t slot = 0;
    if (entry.shapes[0] != record.shape_word) {
        // The first slot serves a key's most common receiver shape; the others are looked at after it.
        slot = entry.shapes[1] == record.shape_word ? 1
            : entry.shapes[2] == record.shape_word  ? 2
            : entry.shapes[3] == record.shape_word  ? 3
                                                    : 4;
        if (slot == 4) {
            return {};
        }
    }
    uint16_t result = entry.results[slot];
    uint32_t offset = result & lookup_max_offset;
    if ((result & lookup_result_absent) != 0) {
        if (slot == 0) {
            keys.holders[cache - 1].holder_place
                = { &memo_absent_place, heap.element_arrays.place_epoch(), keys.holder_epoch, record.shape_word };
        }
        return { CachedRead::Code::Absent, nullptr };
    }
    if ((result & lookup_result_on_holder) == 0) {
        auto values_class = CapacityClass(entry.classes[slot]);
        bool const shared = values_class != CapacityClass::Empty;
        if (!shared) {
            ObjectShapeRecord const& shape = heap.shapes.shape(record.shape_word);
            if (offset >= shape.len) {
                return {};
            }
            values_class = shape.values_class;
        }
        Value const* place = ordinary_values_place(heap, record, values_class, offset, OwnPlaceUse::Read);
        if (place == nullptr) {
            return {};
        }
        // The memos serve the first slot's shape, a key's most common one; a private shape is
        // one object's, whose place is fixed while its values stay put, as a holder's is.
        if (slot == 0) {
            if (shared) {
                remember_own_place(heap, entry.own_place, record.shape_word, values_class, offset);
            } else {
                keys.holders[cache - 1].holder_place
                    = { place, heap.element_arrays.place_epoch(), keys.holder_epoch, record.shape_word };
            }
        }
        return { CachedRead::Code::Value, place };
    }
    PropertyLookupCacheHolders& holders = keys.holders[cache - 1];
    Value const* place = cached_holder_place(heap, holders.holders[slot], offset);
    if (place == nullptr) {
        return {};
    }
    if (slot == 0) {
        holders.holder_place = { place, heap.element_arrays.place_epoch(), keys.holder_epoch, record.shape_word };
    }
    return { CachedRead::Code::Value, place };
}

}
