/*
 * Builds the pair of frozen arrays that a tagged template hands to its tag, and normalises line
 * ends in raw text. Freezing takes two steps: frozen_array gives the elements read-only
 * descriptors, and prevent_extensions then sets a flag on the backing object. The raw array is
 * finished first, because the cooked array has to take it as a property before being closed
 * itself. The prototype and both arrays are held in roots while later allocations run.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/template_objects.h"

#include <string>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/descriptor_map.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm::bytecode {

namespace {

// Enumerable, not writable, not configurable: the attributes of a frozen array's elements.
constexpr uint8_t frozen_element = ElementDescriptor::not_writable | ElementDescriptor::not_configurable;
constexpr uint8_t hidden_constant
    = ElementDescriptor::not_writable | ElementDescriptor::not_enumerable | ElementDescriptor::not_configurable;

// A frozen Array of `values` with a backing object over `prototype`.
Value frozen_array(Heap& heap, std::span<Value const> values, Rooted<Value> const& prototype)
{
    // Checked before the narrowing cast, since a larger size would be truncated and the recorded
    // length would no longer match the values.
    BASE_CHECK(values.size() < UINT32_MAX);
    uint32_t const n = uint32_t(values.size());
    CapacityClass const cls = class_for_length(n);
    DescriptorMap descriptors;
    for (uint32_t i = 0; i < n; ++i) {
        // Each index needs its own entry: three parts give descriptors for 0, 1 and 2, while an
        // empty span gives none.
        descriptors.insert(i, ElementDescriptor { frozen_element, Value(), Value() });
    }
    auto storage = heap.element_arrays.allocate(cls, values, std::move(descriptors));
    BASE_CHECK(storage.has_value());
    ArrayHeapData record;
    // Elements live in separate storage; the backing object carries the prototype, the named
    // properties and the extensibility flag.
    record.backing_object = ordinary_object_create_empty(heap, prototype.get());
    record.elements = ElementsVector { n, storage.value(), cls, false };
    ArrayIndex const array = heap.arrays.push(record);
    heap.charge(charges::array);
    return Value::heap(ValueTag::Array, array.value());
}

// The array's backing object, made not extensible.
void prevent_extensions(Heap& heap, Value array)
{
    OrdinaryObjectIndex const backing = heap.arrays.backing_object(ArrayIndex::from_u32(array.index()));
    // The flag is OR-ed in so that the other bits of the shape word stay as they were.
    heap.set_unreached_shape_word(backing, heap.objects[backing].shape_word | shape_word_flag);
}

}

Value create_template_object(Agent& agent, std::span<Value const> cooked, std::span<Value const> raw)
{
    Heap& heap = agent.heap;
    RootScope scope(agent.scoped_roots);
    // A compilation outside any realm (a listing) makes the arrays without a prototype.
    Rooted<Value> prototype(agent.scoped_roots,
        agent.execution_context_stack.empty()
            ? Value()
            : intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Array));
    // Rooted because the cooked array and the property key are made before any other object refers
    // to this one.
    Rooted<Value> raw_array(agent.scoped_roots, frozen_array(heap, raw, prototype));
    prevent_extensions(heap, raw_array.get());
    Rooted<Value> cooked_array(agent.scoped_roots, frozen_array(heap, cooked, prototype));
    OrdinaryObjectIndex const backing = heap.arrays.backing_object(ArrayIndex::from_u32(cooked_array.get().index()));
    // This has to come before prevent_extensions on the cooked array, because a non-extensible
    // object takes no new properties.
    auto appended = ordinary_object_append_property(heap, backing, property_key_from_str(heap, "raw"), raw_array.get(),
        ElementDescriptor { hidden_constant, Value(), Value() });
    BASE_CHECK(appended.has_value());
    prevent_extensions(heap, cooked_array.get());
    return cooked_array.get();
}

std::string template_raw_text(std::string_view source)
{
    std::string raw;
    raw.reserve(source.size());
    // Escape sequences are copied as written, so a backslash followed by n stays two characters.
    // The input a CR LF b CR c becomes a LF b LF c, and CR CR LF becomes two LFs, because a CR
    // swallows only an LF directly after it.
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            raw.push_back('\n');
            if (i + 1 < source.size() && source[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        raw.push_back(source[i]);
    }
    return raw;
}

}
