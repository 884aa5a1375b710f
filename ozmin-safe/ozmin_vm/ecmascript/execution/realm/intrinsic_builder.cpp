#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsic_builder.h"

#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm_texts.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

OrdinaryObjectBuilder::OrdinaryObjectBuilder(Agent& agent, uint32_t slot, Value prototype)
    : m_agent(agent)
    , m_slot(slot)
{
    Heap& heap = agent.heap;
    auto object = OrdinaryObjectIndex::from_u32(slot);
    // The slot must still hold the blank record.
    ObjectRecord const& blank = heap.objects[object];
    engine_check(blank.shape_word == 1 && blank.values == 1, texts::intrinsic_slot_written);
    uint32_t shape = 1;
    if (!prototype.is_empty()) {
        shape = heap.shapes.root_shape_of(prototype);
        if (shape == 0) {
            ObjectShapeRecord root;
            root.prototype = prototype;
            shape = heap.shapes.shape_push(root, 0, heap.alloc_counter);
        }
    }
    heap.objects[object].shape_word = shape;
}

void OrdinaryObjectBuilder::add(BuilderEntry const& entry)
{
    Heap& heap = m_agent.heap;
    auto object = OrdinaryObjectIndex::from_u32(m_slot);
    if (ordinary_get_own_property(heap, object, entry.key)) {
        engine_stop(base::fill_text(texts::duplicate_key, property_key_display(heap, entry.key)));
    }
    std::optional<ElementDescriptor> descriptor;
    if (entry.descriptor != ElementDescriptor::none) {
        descriptor = ElementDescriptor { entry.descriptor, entry.getter, entry.setter };
    }
    // NOTE: the properties go in through the ordinary append, so the realm's objects share
    // shapes with script objects that gain the same keys in the same order.
    auto added = ordinary_object_append_property(heap, object, entry.key, entry.value, descriptor);
    engine_check(added.has_value(), texts::intrinsic_property_failed);
    ++m_count;
}

void OrdinaryObjectBuilder::finish(bool extensible)
{
    // Every intrinsic has at least one property.
    engine_check(m_count > 0, texts::intrinsic_without_properties);
    if (!extensible) {
        m_agent.heap.objects[OrdinaryObjectIndex::from_u32(m_slot)].shape_word |= shape_word_flag;
    }
}

uint8_t builtin_behaviour_fast_id(RegularBehaviour, bool) { return BuiltinFunctionHeapData::no_fast_id; }

Value BuiltinFunctionBuilder::build(Agent& agent) const
{
    Heap& heap = agent.heap;
    uint32_t function = slot;
    if (function == 0) {
        function = heap.builtin_functions.push(BuiltinFunctionHeapData {}).value();
        heap.charge(charges::builtin_function);
    }
    {
        auto& record = heap.builtin_functions[BuiltinFunctionIndex::from_u32(function)];
        record.behaviour = behaviour;
        if (constructor_behaviour != nullptr) {
            record.set_constructor_behaviour(constructor_behaviour);
        }
        record.name = name;
        record.length = length;
        record.realm = realm;
        record.fast_id = fast_id.value_or(builtin_behaviour_fast_id(behaviour, constructor_behaviour != nullptr));
    }
    if (with_backing_object || add_properties) {
        uint32_t backing = backing_slot;
        if (backing == 0) {
            backing = heap.create_empty_object_record().value();
            heap.charge(8);
        }
        OrdinaryObjectBuilder builder(agent, backing, prototype);
        builder.add({ well_known_keys::length, builder_codes::fixed, Value::integer(length), {}, {} });
        // Read from the record after the allocation above.
        Value name_value = heap.builtin_functions[BuiltinFunctionIndex::from_u32(function)].name;
        builder.add({ well_known_keys::name, builder_codes::fixed,
            name_value.is_empty() ? Value::empty_string() : name_value, {}, {} });
        if (add_properties) {
            add_properties(builder);
        }
        builder.finish(extensible);
        heap.builtin_functions[BuiltinFunctionIndex::from_u32(function)].backing_object
            = OrdinaryObjectIndex::from_u32(backing);
    }
    return Value::heap(ValueTag::BuiltinFunction, function);
}

}
