/*
 * Reads and writes the own properties of ordinary objects, which are split between a shape
 * (prototype, key list, length, values class) and a values vector with an optional side map of
 * element descriptors. A key's position in the shape is also its slot in the vector and its key in
 * the descriptor map, so the three must change in step. Adding a property therefore does the
 * refusable work first, growing storage and finding the new shape, and writes the object's record
 * afterwards. The fresh variants fill an object that has no properties in one go instead of slot
 * by slot. Reads turn the stored value and its compact descriptor back into a full property
 * descriptor.
 */
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

#include <algorithm>

#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"

namespace ozmin::vm {

// An empty `prototype` takes shape 1 directly. Any other prototype is looked up, and a result of 0
// means it has no root shape yet, so one is pushed. Objects made later with the same prototype
// then share that shape word.
OrdinaryObjectIndex ordinary_object_create_empty(Heap& heap, Value prototype)
{
    OZMIN_VM_ALLOCATION_POINT();
    uint32_t shape = 1;
    if (!prototype.is_empty()) {
        shape = root_shape_lookup(heap, prototype);
        if (shape == 0) {
            ObjectShapeRecord root;
            root.prototype = prototype;
            shape = heap.shapes.shape_push(root, 0, heap.alloc_counter);
        }
    }
    auto object = heap.create_empty_object_record();
    heap.set_unreached_shape_word(object, shape);
    heap.charge(8);
    return object;
}

// The length comes from the shape, not from the vector, so take this view before the object's
// shape word changes: afterwards it would count a slot that is not written yet. The last field is
// true while the object is extensible.
ElementsVector ordinary_object_values(Heap& heap, OrdinaryObjectIndex object)
{
    auto const& record = heap.objects[object];
    auto const& shape = heap.shapes.shape(record.shape_word);
    return { shape.len, record.values, shape.values_class, (record.shape_word & shape_word_flag) == 0 };
}

// Both the storage growth and the shape step can be refused, and each returns its error before the
// record's shape word or values index is written. The old view and old shape word are kept to tell
// afterwards whether the vector moved and whether the shape changed.
Reserved<Unit> ordinary_object_append_property(
    Heap& heap, OrdinaryObjectIndex object, PropertyKey key, Value value, std::optional<ElementDescriptor> descriptor)
{
    OZMIN_VM_ALLOCATION_POINT();
    ElementsVector values = ordinary_object_values(heap, object);
    ElementsVector const old_values = values;
    uint32_t old_word = heap.objects[object].shape_word;
    auto grown = heap.element_arrays.elements_vector_grow_or_move(values, values.len + 1);
    if (!grown.has_value()) {
        return grown.error();
    }
    auto child = shape_with_added_key(heap, old_word, key);
    if (!child.has_value()) {
        return child.error();
    }
    auto& record = heap.objects[object];
    if (values.index != old_values.index || values.cls != old_values.cls) {
        // The values moved to a vector of a larger class: no remembered holder place holds.
        heap.raise_holder_epoch();
    }
    // The shape word and the values index are updated together: the shape supplies the length and
    // class with which the index is read.
    heap.set_shape_word(object, child.value());
    record.values = values.index;
    // The local view still has the old length. With two properties, storage was grown for 3, `len`
    // now becomes 3 and the new value goes to slot 2.
    values.len += 1;
    auto write = heap.element_arrays.elements_storage_locate(values);
    // Kinds from 8 up are accessors. Their slot holds the empty value and the functions live in
    // the descriptor; ordinary_get_own_property checks this pairing.
    write.entries[values.len - 1] = descriptor && descriptor->kind >= 8 ? Value() : value;
    if (descriptor) {
        if (write.descriptors != nullptr) {
            // A vector has no descriptor map until one of its properties needs a non-default
            // descriptor, so the first such property attaches a new map.
            write.descriptors->insert(values.len - 1, *descriptor);
        } else {
            DescriptorMap map;
            map.insert(values.len - 1, *descriptor);
            heap.element_arrays.elements(values.cls).attach_descriptors(values.index, std::move(map));
        }
    }
    // A private shape grew in place: the lookup caches learn where the key now lives.
    if ((child.value() & ~shape_word_flag) == (old_word & ~shape_word_flag)) {
        PropertyLookupCache::update_on_define(heap, record.shape_word, key, values.len - 1);
    }
    return Unit {};
}

namespace {

// The shape an object without properties takes when the keys are added in order.
Reserved<uint32_t> fresh_shape_with_keys(Heap& heap, OrdinaryObjectIndex object, std::span<PropertyKey const> keys)
{
    uint32_t word = heap.objects[object].shape_word;
    engine_check(heap.shapes.shape(word).len == 0, texts::unreachable);
    // Only the local word advances; the object keeps its empty shape until the caller stores the
    // values. A refusal part way through the keys thus leaves the object as it was, and an empty
    // key list returns the starting word.
    for (PropertyKey key : keys) {
        auto child = shape_with_added_key(heap, word, key);
        if (!child.has_value()) {
            return child.error();
        }
        word = child.value();
    }
    return word;
}

}

Reserved<Unit> ordinary_object_define_fresh_data_properties(
    Heap& heap, OrdinaryObjectIndex object, std::span<PropertyKey const> keys, std::span<Value const> values)
{
    OZMIN_VM_ALLOCATION_POINT();
    engine_check(keys.size() == values.size(), texts::unreachable);
    auto shaped = fresh_shape_with_keys(heap, object, keys);
    if (!shaped.has_value()) {
        return shaped.error();
    }
    uint32_t const word = shaped.value();
    return ordinary_object_store_fresh_data_properties(heap, object, word, values);
}

// The shape's length must equal the number of values, since later reads take the slot count from
// the shape alone. The object itself must still have no properties, because its current vector is
// replaced, not merged.
Reserved<Unit> ordinary_object_store_fresh_data_properties(
    Heap& heap, OrdinaryObjectIndex object, uint32_t shape_word, std::span<Value const> values)
{
    OZMIN_VM_ALLOCATION_POINT();
    auto const& shape = heap.shapes.shape(shape_word);
    engine_check(
        shape.len == values.size() && heap.shapes.shape(heap.objects[object].shape_word).len == 0, texts::unreachable);
    // Allocated before the record is touched, so a refusal returns with the object still empty.
    auto stored = heap.element_arrays.allocate(shape.values_class, values, std::nullopt);
    if (!stored.has_value()) {
        return stored.error();
    }
    heap.set_shape_word(object, shape_word);
    heap.objects[object].values = stored.value();
    return Unit {};
}

Reserved<Unit> ordinary_object_define_fresh_private_data_properties(
    Heap& heap, OrdinaryObjectIndex object, std::span<PropertyKey const> keys, std::span<Value const> values)
{
    OZMIN_VM_ALLOCATION_POINT();
    engine_check(
        keys.size() == values.size() && !keys.empty() && keys.size() <= max_fresh_private_keys, texts::unreachable);
    // The word carries the extensibility flag beside the shape number. The flag is masked off for
    // the shape lookups and put back when the new shape is set.
    uint32_t const word = heap.objects[object].shape_word;
    engine_check(heap.shapes.shape(word & ~shape_word_flag).len == 0, texts::unreachable);
    auto const count = uint32_t(keys.size());
    CapacityClass const cls = class_for_length(count);
    // Keys and values use the same capacity class, the one that fits `count`. Both vectors are
    // made before anything on the object changes.
    auto pushed = heap.element_arrays.property_key_vector_push(cls, keys);
    if (!pushed.has_value()) {
        return pushed.error();
    }
    auto stored = heap.element_arrays.allocate(cls, values, std::nullopt);
    if (!stored.has_value()) {
        return stored.error();
    }
    // These keys do not pass through shape_with_added_key, so the heap-wide flag for integer keys
    // is raised here, once both allocations have succeeded.
    if (std::any_of(keys.begin(), keys.end(), [](PropertyKey key) { return key.is_integer(); })) {
        heap.integer_key_flag = 1;
    }
    // A new shape that no cache names yet: nothing to repair.
    Value const prototype = heap.shapes.shape(word & ~shape_word_flag).prototype;
    uint32_t const own = heap.shapes.shape_push(
        ObjectShapeRecord { prototype, count, KeyVector { cls, pushed.value() }, cls }, 0, heap.alloc_counter);
    heap.set_shape_word(object, own | (word & shape_word_flag));
    heap.objects[object].values = stored.value();
    return Unit {};
}

Reserved<Unit> ordinary_object_define_fresh_properties(Heap& heap, OrdinaryObjectIndex object,
    std::span<PropertyKey const> keys, std::span<Value const> values, std::span<uint8_t const> kinds)
{
    OZMIN_VM_ALLOCATION_POINT();
    engine_check(keys.size() == values.size() && keys.size() == kinds.size(), texts::unreachable);
    auto shaped = fresh_shape_with_keys(heap, object, keys);
    if (!shaped.has_value()) {
        return shaped.error();
    }
    uint32_t const word = shaped.value();
    std::optional<DescriptorMap> descriptors;
    for (size_t offset = 0; offset < kinds.size(); ++offset) {
        // Only data kinds are accepted: an accessor would need its functions and an empty slot,
        // and this function takes neither.
        engine_check(kinds[offset] < ElementDescriptor::accessor_without_functions, texts::unreachable);
        // Kind 0 gets no entry. Kinds {0, 5, 0} give a map with one entry, at slot 1, and all
        // zeros give no map at all.
        if (kinds[offset] != 0) {
            if (!descriptors) {
                descriptors.emplace();
            }
            descriptors->insert(uint32_t(offset), ElementDescriptor { kinds[offset], Value(), Value() });
        }
    }
    CapacityClass const cls = heap.shapes.shape(word).values_class;
    // OPTIMIZATION: objects made with the same attributes (every script function's own
    // properties, every prototype object's "constructor") read one shared kept map of their
    // class, copied out on their first descriptor write, instead of a side-table map each.
    bool const share = descriptors && heap.element_arrays.elements(cls).can_share_kept(*descriptors);
    // When the map is shared, `descriptors` is not moved from, because share_kept_descriptors
    // still reads it once the vector has an index.
    auto stored = heap.element_arrays.allocate(cls, values, share ? std::nullopt : std::move(descriptors));
    if (!stored.has_value()) {
        return stored.error();
    }
    if (share) {
        heap.element_arrays.elements(cls).share_kept_descriptors(stored.value(), *descriptors);
    }
    heap.set_shape_word(object, word);
    heap.objects[object].values = stored.value();
    return Unit {};
}

PropertyDescriptor element_descriptor_to_property(Value value, ElementDescriptor const* descriptor)
{
    if (descriptor == nullptr) {
        return PropertyDescriptor::data(value, true, true, true);
    }
    uint8_t kind = descriptor->kind;
    PropertyDescriptor result;
    result.enumerable = (kind & ElementDescriptor::not_enumerable) == 0;
    result.configurable = (kind & ElementDescriptor::not_configurable) == 0;
    // Writability may be read only after accessors are ruled out, because the bit worth 4 has
    // another meaning in their kinds: 12 is a getter alone. For data, kind 5 is 4 + 1: not
    // writable, not configurable, still enumerable.
    if (!descriptor->is_accessor()) {
        result.value = value;
        result.writable = (kind & ElementDescriptor::not_writable) == 0;
        return result;
    }
    // Both halves start as undefined so that a missing getter or setter reads as undefined. A lone
    // setter is kept in `first`; `second` is used only when both exist.
    result.get = Value::undefined();
    result.set = Value::undefined();
    if (descriptor->has_getter()) {
        result.get = descriptor->first;
    }
    if (descriptor->is_setter_only()) {
        result.set = descriptor->first;
    }
    if (descriptor->has_getter_and_setter()) {
        result.set = descriptor->second;
    }
    return result;
}

ElementDescriptor element_descriptor_from_property(PropertyDescriptor const& d)
{
    // Comparing with 1 makes an absent attribute count the same as false. A writable,
    // configurable, non-enumerable data property gives 0 + 2 + 0 = 2.
    uint8_t low = uint8_t((d.enumerable == 1 ? 0 : 2) | (d.configurable == 1 ? 0 : 1));
    if (!d.is_accessor_descriptor()) {
        return { uint8_t((d.writable == 1 ? 0 : 4) | low), Value(), Value() };
    }
    // A half that is not a function, such as undefined, counts as missing; with both missing the
    // kind is 8 plus the attribute bits.
    bool getter = d.get.is_function();
    bool setter = d.set.is_function();
    if (getter && setter) {
        return { uint8_t(20 | low), d.get, d.set };
    }
    if (getter) {
        return { uint8_t(12 | low), d.get, Value() };
    }
    if (setter) {
        return { uint8_t(16 | low), d.set, Value() };
    }
    return { uint8_t(8 | low), Value(), Value() };
}

std::optional<PropertyDescriptor> ordinary_get_own_property(Heap& heap, OrdinaryObjectIndex object, PropertyKey key)
{
    // Find the key among the shape's keys.
    auto const& record = heap.objects[object];
    auto const& shape = heap.shapes.shape(record.shape_word);
    if (shape.len == 0) {
        return std::nullopt;
    }
    auto slot = property_key_vector_find(heap, shape.keys, shape.len, key);
    if (!slot) {
        return std::nullopt;
    }
    // The value and its element descriptor.
    auto read = heap.element_arrays.elements_vector_get_with_descriptors(ordinary_object_values(heap, object));
    Value value = read.entries[*slot];
    ElementDescriptor const* descriptor = read.descriptors != nullptr ? read.descriptors->find(*slot) : nullptr;
    // An empty slot must have an accessor descriptor and a filled slot must not; a mismatch means
    // value and descriptor were written out of step.
    if (value.is_empty()) {
        engine_check(descriptor != nullptr && descriptor->kind >= 8, texts::unwrap_none);
    } else {
        engine_check(descriptor == nullptr || descriptor->kind < 8, texts::unwrap_none);
    }
    return element_descriptor_to_property(value, descriptor);
}

bool ordinary_is_extensible(Heap& heap, OrdinaryObjectIndex object)
{
    return (heap.objects[object].shape_word & shape_word_flag) == 0;
}

Reserved<Unit> ordinary_set_descriptor(
    Heap& heap, OrdinaryObjectIndex object, PropertyKey key, PropertyDescriptor const& descriptor)
{
    // The element descriptor kind; kind 0 (plain data) is never stored.
    ElementDescriptor element = element_descriptor_from_property(descriptor);
    bool is_accessor = element.is_accessor();
    // A data descriptor without a value stores undefined, since the empty value is reserved for
    // accessor slots.
    Value value = is_accessor ? Value() : (descriptor.has_value() ? descriptor.value : Value::undefined());
    auto const& shape = heap.shapes.shape(heap.objects[object].shape_word);
    auto position = shape.len == 0 ? std::nullopt : property_key_vector_find(heap, shape.keys, shape.len, key);
    // A new key is appended.
    if (!position) {
        return ordinary_object_append_property(
            heap, object, key, value, element.kind == 0 ? std::nullopt : std::optional(element));
    }
    // An existing key: the slot and the descriptor entry are rewritten.
    ElementsVector values = ordinary_object_values(heap, object);
    auto write = heap.element_arrays.elements_storage_locate(values);
    // The shape is untouched, so the property keeps its place in the key order. The old attributes
    // are not consulted here.
    write.entries[*position] = value;
    // Turning a property back into plain data must remove its old entry. A leftover kind 5 would
    // still read as non-writable, and a leftover accessor kind beside a real value would fail the
    // check on reading.
    if (element.kind == 0) {
        if (write.descriptors != nullptr) {
            write.descriptors->remove(*position);
        }
    } else if (write.descriptors != nullptr) {
        write.descriptors->insert(*position, element);
    } else {
        DescriptorMap map;
        map.insert(*position, element);
        heap.element_arrays.elements(values.cls).attach_descriptors(values.index, std::move(map));
    }
    // Caches that remember attributes compare the epoch.
    heap.raise_binding_cache_epoch();
    return Unit {};
}

}
