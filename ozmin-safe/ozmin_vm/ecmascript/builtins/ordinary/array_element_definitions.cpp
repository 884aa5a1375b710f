/*
 * Defines one array element from a property descriptor. The current element is first read back as
 * a full property, the change is checked against it, and the merged result is written to the slot
 * and, when its attributes are not the default ones, to a side table. An index past the end takes
 * a separate path that grows the storage first. That path can ask for a collection, so the array
 * and the descriptor's values are rooted there and read again afterwards.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_element_definitions.h"

#include <algorithm>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// Growth by at most this many elements past the length skips the heap-limit question.
constexpr uint64_t free_growth = 4096;

// The element's current property: none for a hole without attributes.
std::optional<PropertyDescriptor> current_element(Heap& heap, ArrayIndex array, uint32_t index)
{
    // An index at or past the length has no slot, so this test must come before the read of
    // `entries`.
    ElementsVector elements = heap.arrays.elements(array);
    if (index >= elements.len) {
        return std::nullopt;
    }
    auto read = heap.element_arrays.elements_vector_get_with_descriptors(elements);
    Value value = read.entries[index];
    ElementDescriptor const* descriptor = read.descriptors != nullptr ? read.descriptors->find(index) : nullptr;
    // An empty slot alone does not prove a hole: an accessor element also keeps its slot empty,
    // and only its side-table entry shows that it exists.
    if (value.is_empty() && descriptor == nullptr) {
        return std::nullopt;
    }
    return element_descriptor_to_property(value, descriptor);
}

// The merged property, complete: `descriptor`'s fields over `current`'s (ECMA-262
// ValidateAndApplyPropertyDescriptor's writing steps), or the completed descriptor.
PropertyDescriptor merged(PropertyDescriptor descriptor, std::optional<PropertyDescriptor> const& current)
{
    if (!current) {
        complete_property_descriptor(descriptor);
        return descriptor;
    }
    // Starts from the current property, so each field the descriptor leaves out keeps its value.
    // Defining only enumerable: false on a writable element holding 5 gives 5, still writable, no
    // longer enumerable.
    PropertyDescriptor result = *current;
    bool current_accessor = current->is_accessor_descriptor();
    if (descriptor.is_accessor_descriptor() && !current_accessor) {
        // Changing from data to accessor drops the value and writable, and keeps enumerable and
        // configurable. Getter and setter start as undefined, so a descriptor with only a getter
        // ends with an undefined setter.
        result = PropertyDescriptor { Value(), Value::undefined(), Value::undefined(), PropertyDescriptor::absent,
            current->enumerable, current->configurable };
    } else if (descriptor.is_data_descriptor() && current_accessor) {
        // The reverse change drops both functions. The value starts as undefined and writable as
        // false unless the descriptor gives them.
        result = PropertyDescriptor { Value::undefined(), Value(), Value(), 0, current->enumerable,
            current->configurable };
    }
    if (descriptor.has_value()) {
        result.value = descriptor.value;
    }
    if (descriptor.has_get()) {
        result.get = descriptor.get;
    }
    if (descriptor.has_set()) {
        result.set = descriptor.set;
    }
    if (descriptor.writable != PropertyDescriptor::absent) {
        result.writable = descriptor.writable;
    }
    if (descriptor.enumerable != PropertyDescriptor::absent) {
        result.enumerable = descriptor.enumerable;
    }
    if (descriptor.configurable != PropertyDescriptor::absent) {
        result.configurable = descriptor.configurable;
    }
    return result;
}

// Writes the complete property into slot `index` (below the length) and its side table.
void store_element(Heap& heap, ArrayIndex array, uint32_t index, PropertyDescriptor const& property)
{
    // Looked up from the heap and not passed in, so a caller that has grown the array must store
    // the new elements record first.
    ElementsVector elements = heap.arrays.elements(array);
    ElementDescriptor code = element_descriptor_from_property(property);
    // Kind 0 means a data element with all attributes at their defaults, which needs no side-table
    // entry.
    bool plain = code.kind == 0;
    auto write = heap.element_arrays.elements_storage_locate(elements);
    // An accessor element keeps no value in its slot: readers take a value there as the element.
    write.entries[index] = property.is_accessor_descriptor() ? Value() : property.value;
    ElementStore& store = heap.element_arrays.elements(elements.cls);
    if (write.descriptors != nullptr) {
        if (plain) {
            write.descriptors->remove(index);
            // The table is detached with its last entry, so an array whose elements are all plain
            // again carries no empty table.
            if (write.descriptors->size() == 0) {
                store.detach_descriptors(elements.index);
            }
        } else {
            write.descriptors->insert(index, code);
        }
        return;
    }
    if (!plain) {
        // The first element with special attributes creates the table. A plain element in an array
        // without one needs nothing more.
        DescriptorMap map;
        map.insert(index, code);
        store.attach_descriptors(elements.index, std::move(map));
    }
}

}

JsResult<bool> array_define_element(
    Agent& agent, ArrayIndex array, uint32_t index, PropertyDescriptor const& descriptor)
{
    Heap& heap = agent.heap;
    std::optional<PropertyDescriptor> current = current_element(heap, array, index);
    OrdinaryObjectIndex backing = heap.arrays.backing_object(array);
    // An array without a backing object is extensible, as there is no object that could record
    // otherwise.
    bool extensible = backing.is_none() || ordinary_is_extensible(heap, backing);
    // Checked before anything is written or grown, so a refused definition leaves the array
    // unchanged.
    if (!is_compatible_property_descriptor(agent, extensible, descriptor, current)) {
        return false;
    }
    ElementsVector elements = heap.arrays.elements(array);
    if (!current && index >= elements.len) {
        // Adding this element would raise the length, which a non-writable length forbids.
        if (!elements.len_writable) {
            return false;
        }
        RootScope scope(agent.scoped_roots);
        Rooted<ArrayIndex> rooted_array(agent.scoped_roots, array);
        // The descriptor's values, rooted field by field (an absent one takes no slot).
        Rooted<Value> rooted_value(agent.scoped_roots, descriptor.value);
        Rooted<Value> rooted_get(agent.scoped_roots, descriptor.get);
        Rooted<Value> rooted_set(agent.scoped_roots, descriptor.set);
        // 64 bits keep the sums below from wrapping. The largest index, 2^32 - 2, gives 2^32 - 1,
        // which still fits the 32-bit length.
        uint64_t wanted = uint64_t(index) + 1;
        // With length 10, index 4105 wants 4106 slots and skips the check, while index 4106 wants
        // 4107 and asks for the bytes of 4097 new slots.
        if (wanted > uint64_t(elements.len) + free_growth) {
            OZMIN_TRY_VOID(check_heap_limit(agent, (wanted - elements.len) * sizeof(Value)));
        }
        // The check may have led to a collection, so the array index and its elements record are
        // taken again and not reused from above.
        array = rooted_array.get();
        elements = heap.arrays.elements(array);
        uint32_t old_length = elements.len;
        auto grown = heap.element_arrays.elements_vector_grow_or_move(elements, uint32_t(wanted));
        if (!grown.has_value()) {
            return Thrown { alloc_error_message(agent, grown.error()) };
        }
        array = rooted_array.get();
        // Only the local copy changes here, so that the lookup of the entries covers the new
        // length.
        elements.len = uint32_t(wanted);
        auto entries = heap.element_arrays.elements_storage_locate(elements).entries;
        // Slots from the old length on are cleared to holes, so leftover contents of the storage
        // cannot appear as elements. Going from length 2 to index 5 clears slots 2 to 5.
        std::fill(entries.begin() + old_length, entries.end(), Value());
        // Must come before store_element, which reads the record from the heap and would otherwise
        // see the old length and storage.
        heap.arrays.elements_for_change(array) = elements;
        // The other fields are copied from the descriptor; the three values come from their roots,
        // which stay current if a collection moved what they refer to.
        PropertyDescriptor added = descriptor;
        added.value = rooted_value.get();
        added.get = rooted_get.get();
        added.set = rooted_set.get();
        store_element(heap, array, index, merged(added, std::nullopt));
        return true;
    }
    // An empty descriptor changes nothing.
    bool empty = !descriptor.has_value() && !descriptor.has_get() && !descriptor.has_set()
        && descriptor.writable == PropertyDescriptor::absent && descriptor.enumerable == PropertyDescriptor::absent
        && descriptor.configurable == PropertyDescriptor::absent;
    if (!empty) {
        store_element(heap, array, index, merged(descriptor, current));
    }
    return true;
}

}
