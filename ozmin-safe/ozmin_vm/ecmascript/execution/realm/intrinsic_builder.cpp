/*
 * Writes a realm's intrinsic objects and functions straight into heap records. The function
 * builder fills a function record first and then, when the function needs own properties, runs an
 * object builder for its backing object and links the two. The object builder is used in a fixed
 * order: constructor, add for each property, then finish once, which stores keys, shape and values
 * together. Handles that must survive an allocation are held in the agent's scoped roots, and heap
 * records are looked up again after allocations.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsic_builder.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm_texts.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

OrdinaryObjectBuilder::OrdinaryObjectBuilder(Agent& agent, uint32_t slot, Value prototype)
    : m_agent(agent)
    , m_slot(slot)
    , m_values(agent.scoped_roots)
    , m_keys(agent.scoped_roots)
{
    ObjectRecord const& blank = agent.heap.objects[OrdinaryObjectIndex::from_u32(slot)];
    // A shape word of 1 together with a values word of 1 marks a reserved record that nobody has
    // written; anything else stops the engine before an intrinsic is overwritten.
    engine_check(blank.shape_word == 1 && blank.values == 1, texts::intrinsic_slot_written);
    // The prototype takes position 0, so the value, getter and setter of entry i sit at 1 + 3i, 2
    // + 3i and 3 + 3i; for entry 2 that is 7, 8 and 9.
    m_values.push_back(prototype);
}

// Pushes value, getter and setter even where the kind of property leaves some empty, because
// finish finds them by position.
void OrdinaryObjectBuilder::add(BuilderEntry const& entry)
{
    m_keys.push_back(entry.key);
    m_values.push_back(entry.value);
    m_values.push_back(entry.getter);
    m_values.push_back(entry.setter);
    m_descriptors.push_back(entry.descriptor);
}

void OrdinaryObjectBuilder::reserve(size_t count)
{
    m_keys.reserve(m_keys.size() + count);
    m_values.reserve(m_values.size() + 3 * count);
    m_descriptors.reserve(m_descriptors.size() + count);
}

// Stores the keys, then a shape naming them, then the values, and writes the object record last.
// Any failure on the way stops the engine, so no half-written object is left in use.
void OrdinaryObjectBuilder::finish(bool extensible)
{
    Heap& heap = m_agent.heap;
    size_t count = m_keys.size();
    // Every intrinsic has at least one property.
    engine_check(count > 0, texts::intrinsic_without_properties);
    if (count > UINT32_MAX) {
        engine_stop(texts::unreasonable_object_size);
    }
    // No key twice: keys are equal exactly when their words are (heap strings are interned).
    std::vector<std::pair<uint64_t, uint32_t>> words;
    words.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The position travels with the key's bits, so that after sorting the failure text can
        // still name the repeated key.
        words.emplace_back(m_keys.get(i).bits(), i);
    }
    std::sort(words.begin(), words.end());
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].first == words[i - 1].first) {
            engine_stop(base::fill_text(texts::duplicate_key, property_key_display(heap, m_keys.get(words[i].second))));
        }
    }
    // One capacity class, chosen from the property count, serves the keys, the shape and the
    // values.
    CapacityClass cls = class_for_length(count);
    auto stored_keys = heap.element_arrays.property_key_vector_push(cls, m_keys.elements());
    engine_check(stored_keys.has_value(), texts::intrinsic_property_failed);
    // A shape of its own: no parent, no transitions, and a keys class that is never empty, so
    // that it is never taken for its prototype's root shape.
    ObjectShapeRecord own { m_values.get(0), uint32_t(count), KeyVector { cls, stored_keys.value() }, cls };
    uint32_t shape = heap.shapes.shape_push(own, 0, heap.alloc_counter);
    // The values in key order; an accessor's place stays empty and its functions go to the
    // descriptors.
    std::vector<Value> values(count);
    std::optional<DescriptorMap> descriptors;
    // Counts the properties that need a descriptor, to size the map once.
    size_t const described
        = count - size_t(std::count(m_descriptors.begin(), m_descriptors.end(), ElementDescriptor::none));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t code = m_descriptors[i];
        Value value = m_values.get(1 + 3 * size_t(i));
        if (code == ElementDescriptor::none) {
            values[i] = value;
            continue;
        }
        // A data property with restricted attributes keeps its value here and also gets a
        // descriptor for its code; an accessor's value place is left empty.
        values[i] = code >= ElementDescriptor::accessor_without_functions ? Value() : value;
        if (!descriptors) {
            descriptors.emplace();
            descriptors->reserve(described);
        }
        descriptors->insert(
            i, ElementDescriptor { code, m_values.get(2 + 3 * size_t(i)), m_values.get(3 + 3 * size_t(i)) });
    }
    auto stored_values = heap.element_arrays.allocate(cls, values, std::move(descriptors));
    engine_check(stored_values.has_value(), texts::intrinsic_backing_failed);
    auto object = OrdinaryObjectIndex::from_u32(m_slot);
    ObjectRecord& record = heap.objects[object];
    // Checked again because the allocations above ran since the constructor looked at the record.
    engine_check(record.shape_word == 1 && record.values == 1, texts::intrinsic_slot_written);
    // The flag bit in the shape word marks a non-extensible object; an extensible one stores the
    // bare shape index.
    heap.set_unreached_shape_word(object, shape | (extensible ? 0 : shape_word_flag));
    record.values = stored_values.value();
}

// Ignores both arguments: a function whose builder got no id is never given one by its behaviour.
uint8_t builtin_behaviour_fast_id(RegularBehaviour, bool) { return BuiltinFunctionHeapData::no_fast_id; }

// Fills the function record first and its backing object second. The record has its behaviour and
// name before the backing object's properties are made, and backing_object is set after finish,
// once that object is complete.
Value BuiltinFunctionBuilder::build(Agent& agent) const
{
    Heap& heap = agent.heap;
    // The builder's handles, across the allocations below.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_name(agent.scoped_roots, name);
    Rooted<RealmIndex> rooted_realm(agent.scoped_roots, realm);
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
    uint32_t function = slot;
    // Index 0 means that no slot was reserved, so a record is appended and its size charged to the
    // heap.
    if (function == 0) {
        function = heap.builtin_functions.push(BuiltinFunctionHeapData {}).value();
        heap.charge(charges::builtin_function);
    }
    {
        // The reference lives in this block alone, since later steps allocate and may grow the
        // record storage.
        auto& record = heap.builtin_functions[BuiltinFunctionIndex::from_u32(function)];
        record.behaviour = behaviour;
        if (constructor_behaviour != nullptr) {
            record.set_constructor_behaviour(constructor_behaviour);
        }
        record.name = rooted_name.get();
        record.length = length;
        record.realm = rooted_realm.get();
        record.fast_id = fast_id.value_or(builtin_behaviour_fast_id(behaviour, constructor_behaviour != nullptr));
    }
    // A function with neither flag nor properties gets no backing object and keeps its length and
    // name in the record alone.
    if (with_backing_object || add_properties) {
        uint32_t backing = backing_slot;
        if (backing == 0) {
            backing = heap.create_empty_object_record().value();
            heap.charge(8);
        }
        OrdinaryObjectBuilder builder(agent, backing, rooted_prototype.get());
        // The two extra places are for "length" and "name", which come before the added
        // properties.
        builder.reserve(2 + added_property_count);
        // A non-extensible function (%ThrowTypeError%) is frozen: ECMA-262 makes its "length"
        // and "name" non-configurable too.
        uint8_t const own_code = extensible ? builder_codes::fixed : builder_codes::constant;
        builder.add({ well_known_keys::length, own_code, Value::integer(length), {}, {} });
        // Read from the record after the allocation above.
        Value name_value = heap.builtin_functions[BuiltinFunctionIndex::from_u32(function)].name;
        // The record marks a nameless function with an empty value; its "name" property must still
        // be a string, hence the empty string.
        builder.add(
            { well_known_keys::name, own_code, name_value.is_empty() ? Value::empty_string() : name_value, {}, {} });
        if (add_properties) {
            add_properties(builder);
        }
        builder.finish(extensible);
        // Looked up anew, because add_properties may have made further functions in the same
        // storage.
        heap.builtin_functions[BuiltinFunctionIndex::from_u32(function)].backing_object
            = OrdinaryObjectIndex::from_u32(backing);
    }
    return Value::heap(ValueTag::BuiltinFunction, function);
}

}
