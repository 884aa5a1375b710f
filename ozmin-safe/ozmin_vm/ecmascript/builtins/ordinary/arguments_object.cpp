/*
 * Builds arguments objects in one pass: it finds or makes a shape for the argument count, fills
 * one value array and one descriptor map to match, and then attaches both to a fresh ordinary
 * object. Shape, values and descriptors agree only through slot order: the three fixed properties
 * take slots 0 to 2 and argument i takes slot 3 + i. Shapes for small counts are kept on the heap,
 * tied to the prototype they were built from.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/arguments_object.h"

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace {

// Counts 0 to 8 index the cache directly, so this must not exceed the size of
// `heap.arguments_shapes`.
constexpr uint32_t cached_argument_counts = 9;

// The descriptors of slots 0 to 2: "length" and Symbol.iterator writable, not enumerable and
// configurable; "callee" the not enumerable, not configurable accessor of %ThrowTypeError%.
constexpr uint8_t hidden = ElementDescriptor::not_enumerable;
constexpr uint8_t callee_accessor
    = ElementDescriptor::getter_and_setter | ElementDescriptor::not_enumerable | ElementDescriptor::not_configurable;

}

JsResult<Value> create_unmapped_arguments_object(
    Agent& agent, ArgumentsList arguments, ArgumentsIntrinsics const& intrinsics)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    uint32_t n = arguments.size();
    // 2.
    Value prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    // 3. The shape: from the cache, or built key by key from the prototype's root shape.
    OrdinaryObjectIndex object = ordinary_object_create_empty(agent, prototype);
    uint32_t shape = 0;
    // The prototype is compared because a shape belongs to one prototype. A call from a realm with
    // another %Object.prototype% misses and then overwrites the entry for that count.
    if (n < cached_argument_counts && heap.arguments_shapes[n].prototype == prototype) {
        shape = heap.arguments_shapes[n].shape;
    } else {
        shape = heap.objects[object].shape_word;
        // The order of the keys fixes the slots, so it must match `values` and `descriptors`
        // below. With two arguments the slots are length, callee, iterator, 0, 1.
        std::vector<PropertyKey> keys { well_known_keys::length, property_key_from_str(heap, "callee"),
            PropertyKey::symbol(well_known_symbol::iterator) };
        for (uint32_t i = 0; i < n; ++i) {
            keys.push_back(PropertyKey::integer(i));
        }
        for (PropertyKey key : keys) {
            auto child = shape_with_added_key(heap, shape, key);
            if (!child.has_value()) {
                return Thrown { alloc_error_message(agent, child.error()) };
            }
            shape = child.value();
        }
        if (n < cached_argument_counts) {
            heap.arguments_shapes[n] = { prototype, shape };
        }
    }
    // 4. and 6. The values and the descriptors of the first three slots.
    std::vector<Value> values { Value::integer(n), Value(), intrinsics.array_prototype_values };
    // Slot 1 was left empty above because "callee" is an accessor, whose functions live in its
    // descriptor. The arguments follow from slot 3.
    for (uint32_t i = 0; i < n; ++i) {
        values.push_back(arguments.get(i));
    }
    // Only the three fixed slots get an entry. The argument slots have none, which makes them
    // writable, enumerable and configurable.
    DescriptorMap descriptors;
    descriptors.insert(0, ElementDescriptor { hidden, Value(), Value() });
    descriptors.insert(
        1, ElementDescriptor { callee_accessor, intrinsics.throw_type_error, intrinsics.throw_type_error });
    descriptors.insert(2, ElementDescriptor { hidden, Value(), Value() });
    // The storage class comes from the shape, so the value array has the capacity that objects of
    // this shape are expected to have.
    CapacityClass cls = heap.shapes.shape(shape).values_class;
    auto storage = heap.element_arrays.allocate(cls, values, std::move(descriptors));
    if (!storage.has_value()) {
        engine_stop(texts::arguments_storage_failed);
    }
    // 5. and 7.
    heap.set_unreached_shape_word(object, shape);
    heap.objects[object].values = storage.value();
    // The index is still that of the ordinary object; only the tag marks it as an arguments
    // object.
    return Value::heap(ValueTag::Arguments, object.value());
}

}
