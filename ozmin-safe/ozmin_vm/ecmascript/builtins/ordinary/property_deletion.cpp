// [[Delete]]: OrdinaryDelete on shapes and property storage, and the [[Delete]] of every
// object kind without proxy traps.

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_deletion.h"

#include <algorithm>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_dispatch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace {

// A scan of every lookup-cache record costs one step per this many records, so that a script
// that repeats a deletion or a prototype change cannot make one step arbitrarily long.
constexpr uint64_t cache_records_per_step = 64;

// Takes the steps of a scan without failing: when they exhaust the budget, the next step
// runs the limit check.
void take_scan_steps(Agent& agent, uint64_t records)
{
    uint64_t cost = records / cache_records_per_step;
    agent.step_budget = cost >= agent.step_budget ? 1 : agent.step_budget - uint32_t(cost);
}

std::optional<uint32_t> find_slot(Heap& heap, OrdinaryObjectIndex object, PropertyKey key)
{
    auto const& shape = heap.shapes.shape(heap.objects[object].shape_word);
    return property_key_vector_find(heap, shape.keys, shape.len, key);
}

// The key removal of `ordinary_delete` for a shared shape with more than one key: the shape reached from the ancestor
// that holds the keys before `position` by adding the later keys in order, through existing transitions as far as they
// go and new shapes sharing one keys array after that.
uint32_t shape_without_key(Heap& heap, uint32_t shape_word, uint32_t position)
{
    ObjectShapeRecord const old_shape = heap.shapes.shape(shape_word);
    uint32_t ancestor = shape_ancestor_with_key_count(heap, shape_word, position);
    if (ancestor == 0) {
        engine_stop(texts::unreachable);
    }
    auto old_keys = heap.element_arrays.property_key_vector_get(old_shape.keys, old_shape.len);
    std::vector<PropertyKey> later(old_keys.begin() + position + 1, old_keys.end());
    size_t next = 0;
    for (; next < later.size(); ++next) {
        uint32_t child = heap.shapes.shape_transition_lookup(ancestor, later[next]);
        if (child == 0) {
            break;
        }
        ancestor = child;
    }
    if (next == later.size()) {
        return ancestor;
    }
    auto copied = heap.element_arrays.property_key_vector_copy_without(old_shape.keys, old_shape.len, position);
    if (!copied.has_value()) {
        engine_stop(texts::should_perform_gc);
    }
    KeyVector keys = copied.value();
    for (; next < later.size(); ++next) {
        uint32_t len = heap.shapes.shape(ancestor).len + 1;
        ObjectShapeRecord child_record { old_shape.prototype, len, keys, class_for_length(len) };
        uint32_t child = heap.shapes.shape_push(child_record, ancestor, heap.alloc_counter);
        heap.shapes.shape_add_transition(ancestor, later[next], child);
        ancestor = child;
    }
    return ancestor;
}

// The key removal of `ordinary_delete` for a private shape: the keys above `position` move down one place in place.
void remove_key_in_place(Heap& heap, uint32_t shape_word, uint32_t position)
{
    ObjectShapeRecord& shape = heap.shapes.shape(shape_word);
    uint32_t n = shape.len;
    heap.shapes.key_index_cache.erase((uint64_t(uint8_t(shape.keys.cls)) << 32) | (shape.keys.index - 1));
    auto places = heap.element_arrays.property_key_vector_get_any_mut(shape.keys);
    if (places.size() < n) {
        engine_stop(texts::no_key_vector);
    }
    std::copy(places.begin() + position + 1, places.begin() + n, places.begin() + position);
    places[n - 1] = PropertyKey::filler();
    shape.len = n - 1;
    shape.values_class = class_for_length(n - 1);
    heap.note_private_shape_change();
}

// The value removal of `ordinary_delete`: the values and their descriptors without slot `position`.
void remove_value(Heap& heap, OrdinaryObjectIndex object, uint32_t old_len, CapacityClass old_class,
    CapacityClass new_class, uint32_t position)
{
    uint32_t values_index = heap.objects[object].values;
    // The values move or shift: no remembered holder place holds.
    heap.raise_holder_epoch();
    if (new_class != old_class) {
        auto moved = heap.element_arrays.elements_vector_realloc_without(
            old_class, values_index, new_class, old_len, position);
        if (!moved.has_value()) {
            engine_stop(texts::should_perform_gc);
        }
        heap.objects[object].values = moved.value();
        return;
    }
    ElementsVector values { old_len, values_index, old_class, true };
    auto write = heap.element_arrays.elements_storage_locate(values);
    bool moved = position + 1 < old_len;
    std::copy(write.entries.begin() + position + 1, write.entries.begin() + old_len, write.entries.begin() + position);
    write.entries[old_len - 1] = Value();
    if (write.descriptors == nullptr) {
        return;
    }
    write.descriptors->remove(position);
    if (write.descriptors->size() == 0) {
        heap.element_arrays.elements(old_class).detach_descriptors(values_index);
        return;
    }
    if (moved) {
        for (auto const& [offset, descriptor] : write.descriptors->extract_above(position)) {
            write.descriptors->insert(offset - 1, descriptor);
        }
    }
}

// The cache upkeep of `ordinary_delete` for a private shape: entries that read a slot at or above `position` of this
// shape, as receiver or as holder, are emptied; lower slots stay valid.
void clear_moved_slots(Agent& agent, uint32_t shape_word, Object holder, uint32_t position)
{
    Heap& heap = agent.heap;
    auto& keys = heap.lookup_cache_keys;
    heap.raise_key_epoch();
    heap.raise_holder_epoch();
    if (position > lookup_max_offset) {
        return;
    }
    take_scan_steps(agent, keys.records.size());
    size_t count = std::min(keys.records.size(), keys.holders.size());
    for (size_t number = 0; number < count; ++number) {
        PropertyLookupCacheRecord& record = keys.records[number];
        keys.holders[number].holder_place = {};
        for (size_t slot = 0; slot < 4; ++slot) {
            uint16_t result = record.results[slot];
            if (record.shapes[slot] == 0 || (result & lookup_result_absent) != 0) {
                continue;
            }
            uint32_t offset = result & lookup_max_offset;
            Value& entry_holder = keys.holders[number].holders[slot];
            bool names_holder = (result & lookup_result_on_holder) != 0 && entry_holder == holder.value();
            if (offset >= position && (record.shapes[slot] == shape_word || names_holder)) {
                record.shapes[slot] = 0;
                record.results[slot] = 0;
                entry_holder = Value();
            }
        }
    }
}

bool is_array_index_key(PropertyKey key)
{
    return key.is_integer() && key.integer_value() >= 0 && key.integer_value() <= 4294967294;
}

// The backing object's answer, or true when the kind has stored nothing yet.
bool delete_from_backing(Agent& agent, Object object, PropertyKey key)
{
    OrdinaryObjectIndex backing = backing_object_of(agent.heap, object);
    return backing.is_none() || ordinary_delete(agent, object, backing, key);
}

// The function kinds: "length" and "name" live in the record until the backing object
// exists, so deleting either makes it first.
bool function_delete(Agent& agent, Object function, PropertyKey key)
{
    OrdinaryObjectIndex backing = backing_object_of(agent.heap, function);
    if (backing.is_none()) {
        if (key != well_known_keys::length && key != well_known_keys::name) {
            return true;
        }
        backing = create_backing_object(agent, function);
    }
    return ordinary_delete(agent, function, backing, key);
}

// An Array: "length" and its elements live in the record; other keys in the backing object.
bool array_delete(Agent& agent, Object array, PropertyKey key)
{
    Heap& heap = agent.heap;
    if (key == well_known_keys::length) {
        return false;
    }
    if (!is_array_index_key(key)) {
        return delete_from_backing(agent, array, key);
    }
    ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(array.index()));
    uint64_t index = uint64_t(key.integer_value());
    if (index >= elements.len) {
        return true;
    }
    auto write = heap.element_arrays.elements_storage_locate(elements);
    if (write.descriptors != nullptr) {
        if (ElementDescriptor const* descriptor = write.descriptors->find(uint32_t(index))) {
            if ((descriptor->kind & ElementDescriptor::not_configurable) != 0) {
                return false;
            }
            write.descriptors->remove(uint32_t(index));
            if (write.descriptors->size() == 0) {
                heap.element_arrays.elements(elements.cls).detach_descriptors(elements.index);
            }
        }
    }
    if (index < write.entries.size()) {
        write.entries[index] = Value();
    }
    return true;
}

// An Error without backing object: "message" and "cause" live in the record.
bool error_delete(Agent& agent, Object error, PropertyKey key)
{
    Heap& heap = agent.heap;
    auto& record = heap.errors[ErrorIndex::from_u32(error.index())];
    if (!record.backing_object.is_none()) {
        return ordinary_delete(agent, error, record.backing_object, key);
    }
    if (key == well_known_keys::message) {
        record.message = Value();
    } else if (key == well_known_keys::cause) {
        record.cause = Value();
    }
    return true;
}

// A String wrapper's indexes and "length" are the string's and never configurable.
bool primitive_object_delete(Agent& agent, Object wrapper, PropertyKey key)
{
    Heap& heap = agent.heap;
    Value primitive = heap.primitive_objects[PrimitiveObjectIndex::from_u32(wrapper.index())].value;
    if (primitive.is_string()) {
        if (key == well_known_keys::length) {
            return false;
        }
        if (key.is_integer() && key.integer_value() >= 0
            && uint64_t(key.integer_value()) < string_utf16_length(heap, primitive)) {
            return false;
        }
    }
    return delete_from_backing(agent, wrapper, key);
}

// A typed array: every canonical numeric key is the elements', deletable exactly when it
// names no element.
bool typed_array_delete(Agent& agent, Object typed_array, PropertyKey key)
{
    if (key.tag() != PropertyKey::private_name_tag) {
        PropertyKey numeric = key;
        canonical_numeric_index_string(agent.heap, numeric);
        if (numeric.is_integer()) {
            int64_t index = numeric.integer_value();
            int64_t length
                = typed_array_length(agent, typed_array.kind(), TypedArrayIndex::from_u32(typed_array.index()))
                      .inline_integer();
            return index < 0 || index >= length;
        }
    }
    return delete_from_backing(agent, typed_array, key);
}

}

uint32_t shape_ancestor_with_key_count(Heap& heap, uint32_t shape_word, uint32_t count)
{
    uint32_t index = shape_word & ~shape_word_flag;
    while (index != 0) {
        uint32_t len = heap.shapes.shape(index).len;
        if (len == count) {
            return index;
        }
        if (len < count) {
            return 0;
        }
        index = heap.shapes.transitions(index).parent;
    }
    return 0;
}

// ECMA-262 OrdinaryDelete ( O, P )
bool ordinary_delete(Agent& agent, Object object, OrdinaryObjectIndex backing, PropertyKey key)
{
    // The new shapes, keys and values are made as one allocation.
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    // 1.
    auto current = ordinary_get_own_property(heap, backing, key);
    if (!current) {
        return true;
    }
    if (current->configurable != 1) {
        return false;
    }
    // 2. Caches that remember attributes compare this epoch.
    heap.raise_binding_cache_epoch();
    // 3.
    uint32_t word = heap.objects[backing].shape_word;
    ObjectShapeRecord const shape = heap.shapes.shape(word);
    uint32_t n = shape.len;
    auto found = find_slot(heap, backing, key);
    if (!found) {
        engine_stop(texts::unreachable); // Step 1 found the key.
    }
    uint32_t position = *found;
    CapacityClass old_values_class = shape.values_class;
    // 4.
    uint32_t new_word = word;
    bool in_place = shape_is_private(heap, word);
    if (in_place) {
        remove_key_in_place(heap, word, position);
    } else {
        uint32_t index;
        if (n == 1) {
            index = shape.prototype.is_empty() ? 1 : heap.shapes.root_shape_of(shape.prototype);
            if (index == 0) {
                index = shape_ancestor_with_key_count(heap, word, 0);
            }
        } else {
            index = shape_without_key(heap, word, position);
        }
        if (index == 0 || (index & shape_word_flag) != 0) {
            engine_stop(texts::shape_index_non_zero_u31);
        }
        new_word = index | (word & shape_word_flag);
    }
    // 5.
    CapacityClass new_values_class = heap.shapes.shape(new_word).values_class;
    remove_value(heap, backing, n, old_values_class, new_values_class, position);
    // 6.
    if (in_place) {
        clear_moved_slots(agent, word, object, position);
    } else {
        heap.set_shape_word(backing, new_word);
    }
    // 7.
    return true;
}

std::optional<bool> Object::try_delete(Agent& agent, PropertyKey key) const
{
    Object object = *this;
    switch (kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        return ordinary_delete(agent, object, OrdinaryObjectIndex::from_u32(index()), key);
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
        return function_delete(agent, object, key);
    case ValueTag::PrimitiveObject:
        return primitive_object_delete(agent, object, key);
    case ValueTag::Array:
        return array_delete(agent, object, key);
    case ValueTag::Error:
        return error_delete(agent, object, key);
    case ValueTag::RegExp:
        // "lastIndex" is never configurable; the record holds it until the backing object exists.
        if (backing_object_of(agent.heap, object).is_none()) {
            return key != property_key_from_str(agent.heap, "lastIndex");
        }
        return delete_from_backing(agent, object, key);
        OZMIN_BACKING_ONLY_KINDS
        return delete_from_backing(agent, object, key);
    case ValueTag::Proxy:
        return std::nullopt;
    case ValueTag::Module:
        return module_namespace_delete(agent.heap, ModuleIndex::from_u32(index()), key);
    default:
        if (is_typed_array_tag(kind())) {
            return typed_array_delete(agent, object, key);
        }
        kind_never_made();
    }
}

JsResult<bool> Object::internal_delete(Agent& agent, PropertyKey key) const
{
    if (kind() == ValueTag::Proxy) {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_delete(agent, ProxyIndex::from_u32(index()), key);
    }
    auto answer = try_delete(agent, key);
    if (!answer.has_value()) {
        engine_stop(texts::unreachable); // Only a proxy needs the trap-running form.
    }
    return *answer;
}

}
