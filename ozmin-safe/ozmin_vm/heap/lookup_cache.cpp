/*
 * Remembers, for a property key, where objects of a given shape word find it: at an own offset, at
 * an offset on a holder, or nowhere. Each key has a chain of four-slot records linked by 1-based
 * numbers, with 0 ending the chain, and the holders sit in a second vector at the same positions.
 * Inserts fill the chain and `lookup` walks it, while the accessor and store shortcuts consult
 * only its first record. An entry gives a place, not a value, so readers fetch the current slot
 * through the object or holder. A define goes through `update_on_define`, which rewrites or clears
 * the entries it may have made stale.
 */
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"

#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// The reference points into the records vector and is good only until a record is appended.
PropertyLookupCacheRecord& record_at(Heap& heap, uint32_t cache)
{
    auto& records = heap.lookup_cache_keys.records;
    if (cache == 0 || cache > records.size()) {
        engine_stop(texts::unwrap_none); // Inserts and updates name chains that exist.
    }
    return records[cache - 1];
}

// Takes the first free slot of the chain from `cache`, appending a record when all are taken
// and the chain is shorter than `lookup_chain_record_limit`; a longer chain takes no more
// entries. A key read at thousands of shapes (one object growing key by key, read at each
// step) would otherwise make every later lookup of the key walk thousands of records.
void insert(Heap& heap, uint32_t cache, uint32_t shape_word, uint16_t result, uint8_t values_class, Value holder)
{
    auto& keys = heap.lookup_cache_keys;
    uint32_t number = cache;
    uint32_t walked = 0;
    for (;;) {
        ++walked;
        PropertyLookupCacheRecord& record = record_at(heap, number);
        for (size_t slot = 0; slot < 4; ++slot) {
            // Shape word 0 marks a free slot. `update_on_define` can free slots in the middle of a
            // chain, so the search starts at the first record instead of going straight to the
            // tail.
            if (record.shapes[slot] == 0) {
                record.shapes[slot] = shape_word;
                record.results[slot] = result;
                record.classes[slot] = values_class;
                keys.holders[number - 1].holders[slot] = holder;
                // `holder_place` is reset whenever the record's slots change, so it cannot
                // describe an entry that was there before.
                keys.holders[number - 1].holder_place = {};
                return;
            }
        }
        if (record.next == 0) {
            break;
        }
        number = record.next;
    }
    // At the limit the entry is dropped: lookups of this shape keep missing, but the chain stops
    // growing.
    if (walked >= lookup_chain_record_limit) {
        return;
    }
    // Links are 32-bit record numbers, so the count after the append must still fit in one.
    if (keys.records.size() >= UINT32_MAX) {
        engine_stop(texts::heap_references_overflowed);
    }
    PropertyLookupCacheRecord added;
    added.shapes[0] = shape_word;
    added.results[0] = result;
    added.classes[0] = values_class;
    PropertyLookupCacheHolders holders;
    holders.holders[0] = holder;
    keys.records.push_back(added);
    // Both vectors grow together; a holder is found by its record's position alone.
    keys.holders.push_back(holders);
    // The tail is looked up again because the append may have moved the records. The new size is
    // the added record's 1-based number: with 7 records before, `next` becomes 8.
    record_at(heap, number).next = uint32_t(keys.records.size());
}

}

// A shape counts as private when its key class is not Empty and it has no parent transition. The
// flag bit is stripped first because it is not part of the shape index.
bool shape_is_private(Heap& heap, uint32_t shape_word)
{
    uint32_t index = shape_word & ~shape_word_flag;
    return heap.shapes.shape(index).keys.cls != CapacityClass::Empty && heap.shapes.transitions(index).parent == 0;
}

// Gives the object a shape of its own with copied keys, so later changes to that shape do not
// reach other objects. An already private shape is kept, which makes repeated calls cheap.
Reserved<Unit> make_shape_private(Heap& heap, OrdinaryObjectIndex object)
{
    OZMIN_VM_ALLOCATION_POINT();
    uint32_t word = heap.objects[object].shape_word;
    if (shape_is_private(heap, word)) {
        return Unit {};
    }
    // A copy of the keys.
    ObjectShapeRecord shape = heap.shapes.shape(word & ~shape_word_flag);
    // A shape without keys gets EmptyIntrinsic, not Empty: `shape_is_private` rejects Empty, so
    // the object would be given another new shape on every call. For the same reason the
    // reallocation is skipped at length 0, where it would answer Empty.
    KeyVector keys { CapacityClass::EmptyIntrinsic, 1 };
    if (shape.len != 0) {
        auto copied = heap.element_arrays.property_key_vector_realloc(shape.len, shape.keys, shape.len);
        if (!copied.has_value()) {
            return copied.error();
        }
        keys = copied.value();
    }
    // A shape outside every transition table; the values do not move.
    ObjectShapeRecord own { shape.prototype, shape.len, keys, class_for_length(shape.len) };
    uint32_t index = heap.shapes.shape_push(own, 0, heap.alloc_counter);
    // The object keeps its flag bit but has a new index, so cache entries filed under the shared
    // shape word no longer match it.
    heap.set_shape_word(object, index | (word & shape_word_flag));
    return Unit {};
}

// Reads one slot without calling anything. A non-empty value is a data property; an empty slot
// must have an accessor descriptor, or the engine stops. A getter is handed back as the function
// itself, and an accessor with only a setter reads as undefined. An offset past the values answers
// nothing, so a stale place becomes a miss.
std::optional<SlotRead> ordinary_read_slot(Heap& heap, OrdinaryObjectIndex object, uint32_t offset)
{
    ElementsVector values = ordinary_object_values(heap, object);
    if (offset >= values.len) {
        return std::nullopt;
    }
    auto read = heap.element_arrays.elements_vector_get_with_descriptors(values);
    Value value = read.entries[offset];
    if (!value.is_empty()) {
        return SlotRead { value, false, false };
    }
    ElementDescriptor const* descriptor = read.descriptors != nullptr ? read.descriptors->find(offset) : nullptr;
    engine_check(descriptor != nullptr && descriptor->is_accessor(), texts::unwrap_none);
    if (descriptor->has_getter()) {
        return SlotRead { descriptor->first, true, true };
    }
    return SlotRead { Value::undefined(), false, true };
}

namespace {

// The place that a slot of the first record of the key's chain `cache` names for the object's
// shape word: an offset on the object itself or on an ordinary holder; none for an absent
// answer, a holder of another kind or a shape the record does not name.
struct NamedPlace {
    OrdinaryObjectIndex holder;
    uint32_t offset { 0 };
};
// Only the first record is consulted, which keeps this a fixed four comparisons. An entry further
// down the chain is not found here although `lookup` would find it, so no answer means unknown,
// not absent.
std::optional<NamedPlace> first_record_place(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    auto const& keys = heap.lookup_cache_keys;
    if (cache - 1 >= keys.records.size()) { // Chain 0 wraps and is refused as well.
        return std::nullopt;
    }
    PropertyLookupCacheRecord const& entry = keys.records[cache - 1];
    uint32_t const shape_word = heap.objects[object].shape_word;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        if (entry.shapes[slot] != shape_word) {
            continue;
        }
        uint16_t const result = entry.results[slot];
        // The absent flag is tested first, since such an entry carries no offset or holder to use.
        if ((result & lookup_result_absent) != 0) {
            return std::nullopt;
        }
        OrdinaryObjectIndex holder = object;
        if ((result & lookup_result_on_holder) != 0) {
            Value const named = keys.holders[cache - 1].holders[slot];
            if (named.tag() != ValueTag::Object) {
                return std::nullopt;
            }
            holder = OrdinaryObjectIndex::from_u32(named.index());
        }
        // The mask drops the flag bits that share the 16-bit result with the offset.
        return NamedPlace { holder, uint32_t(result & lookup_max_offset) };
    }
    return std::nullopt;
}

}

// Answers only for accessors; a data property gives nothing, just like a cache miss, and is left
// to the caller's other paths.
std::optional<SlotRead> cached_accessor_read(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    auto place = first_record_place(heap, object, cache);
    if (!place) {
        return std::nullopt;
    }
    auto read = ordinary_read_slot(heap, place->holder, place->offset);
    if (!read || !read->is_accessor) {
        return std::nullopt;
    }
    return read;
}

// Finds the getter or setter function behind a cached place. An empty Value covers every other
// outcome: no cached place, a data property, a missing half or a half that is not a function.
Value cached_accessor_function(Heap& heap, OrdinaryObjectIndex object, uint32_t cache, AccessorHalf half)
{
    auto place = first_record_place(heap, object, cache);
    if (!place) {
        return Value();
    }
    auto& keys = heap.lookup_cache_keys;
    // One remembered function per half, shared by the whole heap, so alternating between two
    // accessors replaces it each time.
    auto& one = half == AccessorHalf::Getter ? keys.getter : keys.setter;
    // Holder and offset identify the place; the collection count and the epoch make the remembered
    // function lapse after a collection or an epoch change, when the handles or descriptor may no
    // longer be the same.
    if (one.holder == place->holder.value() && one.offset == place->offset
        && one.collection_count == heap.collection_count && one.descriptor_epoch == heap.binding_cache_epoch) {
        return one.function;
    }
    ElementsVector values = ordinary_object_values(heap, place->holder);
    if (place->offset >= values.len) {
        return Value();
    }
    // A data property's slot holds its value: its descriptor is not looked up.
    if (ordinary_values_place(heap, heap.objects[place->holder], values.cls, place->offset, OwnPlaceUse::Read)
        != nullptr) {
        return Value();
    }
    auto read = heap.element_arrays.elements_vector_get_with_descriptors(values);
    if (!read.entries[place->offset].is_empty() || read.descriptors == nullptr) {
        return Value(); // A data property.
    }
    ElementDescriptor const* descriptor = read.descriptors->find(place->offset);
    if (descriptor == nullptr || !descriptor->is_accessor()) {
        return Value();
    }
    Value function;
    // `first` holds the getter when there is one and otherwise the lone setter; `second` holds the
    // setter only when both exist. Reading `second` for a setter-only accessor would miss its
    // function.
    if (half == AccessorHalf::Getter) {
        function = descriptor->has_getter() ? descriptor->first : Value();
    } else if (descriptor->is_setter_only()) {
        function = descriptor->first;
    } else if (descriptor->has_getter_and_setter()) {
        function = descriptor->second;
    }
    if (!function.is_function()) {
        return Value();
    }
    // Only a found function is remembered; failures above return before this point and are worked
    // out again next time.
    one = { place->holder.value(), place->offset, heap.collection_count, heap.binding_cache_epoch, function };
    return function;
}

// Stores through the cache only when the place is on the object itself. A place on a holder is
// refused, since writing there would change the prototype instead of the receiver. False means
// nothing was stored here and the caller must take the full path.
bool cached_own_store_checked(Heap& heap, OrdinaryObjectIndex object, uint32_t cache, Value value)
{
    auto place = first_record_place(heap, object, cache);
    if (!place || place->holder != object) {
        return false;
    }
    // The in-place write refuses an accessor's empty slot and a read-only descriptor.
    return heap.element_arrays.elements_vector_try_write_in_place(
        ordinary_object_values(heap, object), place->offset, value);
}

namespace {

// Functions of other kinds, and the empty Value, become the none handle, so callers need a single
// `is_none` test.
ECMAScriptFunctionIndex script_function_of(Value function)
{
    return function.tag() == ValueTag::ECMAScriptFunction ? ECMAScriptFunctionIndex::from_u32(function.index())
                                                          : ECMAScriptFunctionIndex();
}

}

ECMAScriptFunctionIndex cached_getter_function(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    return script_function_of(cached_accessor_function(heap, object, cache, AccessorHalf::Getter));
}

ECMAScriptFunctionIndex cached_setter_function(Heap& heap, OrdinaryObjectIndex object, uint32_t cache)
{
    return script_function_of(cached_accessor_function(heap, object, cache, AccessorHalf::Setter));
}

// Walks the whole chain, passing over freed slots, and the first slot with the shape word decides.
// A number past the records ends the walk like 0 does.
PropertyLookupCache::Hit PropertyLookupCache::lookup(Heap& heap, uint32_t cache, uint32_t shape_word)
{
    auto& keys = heap.lookup_cache_keys;
    uint32_t number = cache;
    while (number != 0 && number <= keys.records.size()) {
        PropertyLookupCacheRecord const& record = keys.records[number - 1];
        for (size_t slot = 0; slot < 4; ++slot) {
            if (record.shapes[slot] != shape_word) {
                continue;
            }
            uint16_t result = record.results[slot];
            if ((result & lookup_result_absent) != 0) {
                Hit absent;
                absent.code = Hit::Code::Absent;
                return absent;
            }
            if ((result & lookup_result_on_holder) != 0) {
                Value holder = keys.holders[number - 1].holders[slot];
                // This returns at once rather than trying later records: the entry for this shape
                // has been found, but it names no usable holder.
                if (holder.raw_tag() < uint8_t(ValueTag::Object)) {
                    return {}; // The no-object marker counts as a miss.
                }
                return { Hit::Code::OnHolder, uint32_t(result & 0x1FFF), holder, 0 };
            }
            // The low 13 bits are the offset, so a result of 5 with no flags is own offset 5. The
            // values class goes along for the caller, with 0 when the insert recorded none.
            return { Hit::Code::Own, uint32_t(result & 0x1FFF), Value(), record.classes[slot] };
        }
        number = record.next;
    }
    return {};
}

// Answers a property's value from the cache alone. No answer means the caller must do the full
// lookup, while undefined for an Absent hit is a definite result. `holder_record` may be null;
// holders that are not ordinary objects then count as misses.
std::optional<Value> PropertyLookupCache::find(Heap& heap, uint32_t object, uint32_t cache, HolderRecord holder_record)
{
    if (object == 0 || object > heap.objects.size() || cache == 0 || cache > heap.lookup_cache_keys.records.size()) {
        return std::nullopt;
    }
    auto index = OrdinaryObjectIndex::from_u32(object);
    Hit hit = lookup(heap, cache, heap.objects[index].shape_word);
    OrdinaryObjectIndex holder = index;
    switch (hit.code) {
    case Hit::Code::Miss:
        return std::nullopt;
    case Hit::Code::Absent:
        return Value::undefined();
    case Hit::Code::Own:
        if (hit.values_class == uint8_t(CapacityClass::EmptyIntrinsic)) {
            return std::nullopt;
        }
        break;
    case Hit::Code::OnHolder:
        // An ordinary holder is used directly; other kinds have to be mapped to their backing
        // object before a slot can be read.
        if (hit.holder.tag() == ValueTag::Object) {
            holder = OrdinaryObjectIndex::from_u32(hit.holder.index());
            break;
        }
        // The fill recorded the offset in the holder's backing object's shape.
        if (auto record = holder_record != nullptr ? holder_record(heap, hit.holder) : std::nullopt) {
            holder = OrdinaryObjectIndex::from_u32(*record);
            break;
        }
        return std::nullopt;
    }
    // Through the holder's shape: only a plain value answers.
    auto read = ordinary_read_slot(heap, holder, hit.offset);
    // An accessor is refused because its value would need a getter call, which this function does
    // not make.
    if (!read || read->is_accessor) {
        return std::nullopt;
    }
    return read->value;
}

// Offsets above the limit are not cached, since their bits would run into the flags in the 16-bit
// result; such properties keep missing and take the full lookup.
void PropertyLookupCache::insert_own(Heap& heap, uint32_t cache, uint32_t shape_word, uint32_t offset)
{
    if (offset > lookup_max_offset) {
        return;
    }
    // A private shape's values class can change without a change of shape word.
    uint8_t values_class = 0;
    // Class 0 tells a reader that nothing is known about the values class. It is recorded for
    // private shapes and in place of EmptyIntrinsic, which `find` would treat as a miss.
    if (!shape_is_private(heap, shape_word)) {
        values_class = uint8_t(heap.shapes.shape(shape_word & ~shape_word_flag).values_class);
        if (values_class == uint8_t(CapacityClass::EmptyIntrinsic)) {
            values_class = 0;
        }
    }
    insert(heap, cache, shape_word, uint16_t(offset), values_class, Value());
}

// Files an offset in the holder's shape under the receiver's shape word. The values class stays 0
// because it would describe the receiver, not the holder.
void PropertyLookupCache::insert_prototype(
    Heap& heap, uint32_t cache, uint32_t shape_word, uint32_t offset, Value holder)
{
    if (offset > lookup_max_offset) {
        return;
    }
    insert(heap, cache, shape_word, uint16_t(offset | lookup_result_on_holder), 0, holder);
}

void PropertyLookupCache::insert_absent(Heap& heap, uint32_t cache, uint32_t shape_word)
{
    insert(heap, cache, shape_word, lookup_result_absent, 0, Value());
}

// Must follow a definition of `key`, with `offset` the key's place in the shape named by
// `shape_word`. The key epoch is raised even if the key has no chain.
void PropertyLookupCache::update_on_define(Heap& heap, uint32_t shape_word, PropertyKey key, uint32_t offset)
{
    heap.raise_key_epoch();
    uint32_t number = property_key_table_lookup(heap, key);
    auto& keys = heap.lookup_cache_keys;
    // DEVIATION: instead of working out which shapes' prototype chains hold the object and
    // rewriting their entries to it, every entry that another shape resolved on a holder or
    // as absent is cleared; the next lookups fill them again. The own entry of the changed
    // shape is written.
    while (number != 0 && number <= keys.records.size()) {
        PropertyLookupCacheRecord& record = keys.records[number - 1];
        // Dropped for every record of the chain, including those whose slots stay as they are.
        keys.holders[number - 1].holder_place = {};
        for (size_t slot = 0; slot < 4; ++slot) {
            if (record.shapes[slot] == 0) {
                continue;
            }
            uint16_t result = record.results[slot];
            bool resolved_elsewhere = (result & (lookup_result_absent | lookup_result_on_holder)) != 0;
            // The changed shape now owns the key, so its entry becomes an own one even if it was
            // absent or on a holder. If the offset is too large to encode, the entry is cleared by
            // the branch below instead of keeping its old answer.
            if (record.shapes[slot] == shape_word && offset <= lookup_max_offset) {
                record.results[slot] = uint16_t(offset);
                record.classes[slot] = 0;
                keys.holders[number - 1].holders[slot] = Value();
            } else if (resolved_elsewhere || record.shapes[slot] == shape_word) {
                // Own entries of other shapes survive, as a define elsewhere does not move them. A
                // zeroed shape word makes the slot free for the next insert.
                record.shapes[slot] = 0;
                record.results[slot] = 0;
                keys.holders[number - 1].holders[slot] = Value();
            }
        }
        number = record.next;
    }
}

// Holds a single pending fill; arming again replaces the earlier one.
void PropertyLookupCache::arm_fill(Heap& heap, Value receiver, PropertyKey key, uint32_t cache, uint32_t shape_word)
{
    heap.lookup_cache_keys.pending = { receiver, key, cache, shape_word };
}

// An empty receiver means no fill is armed, so a matching key alone is not enough.
bool PropertyLookupCache::fill_armed_for(Heap const& heap, PropertyKey key)
{
    auto const& pending = heap.lookup_cache_keys.pending;
    return !pending.receiver.is_empty() && pending.key == key;
}

}
