#pragma once

#include <optional>
#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// An ordinary object with no properties whose shape is the root shape of `prototype`
// (empty for a null prototype); the root shape is made on first use.
OrdinaryObjectIndex ordinary_object_create_empty(Heap& heap, Value prototype);
// The view of an object's property values: its shape's key count and values class.
ElementsVector ordinary_object_values(Heap& heap, OrdinaryObjectIndex object);
// Adds a property at the end of the object's storage: the shape gains the key, the values
// grow to the shape's class, and a non-default descriptor is recorded.
Reserved<Unit> ordinary_object_append_property(
    Heap& heap, OrdinaryObjectIndex object, PropertyKey key, Value value, std::optional<ElementDescriptor> descriptor);
// Gives an object without properties the plain data properties `keys` (distinct) with
// `values`, in that order, at once: the shape follows the transitions key by key and the
// values are stored once in the final shape's class.
Reserved<Unit> ordinary_object_define_fresh_data_properties(
    Heap& heap, OrdinaryObjectIndex object, std::span<PropertyKey const> keys, std::span<Value const> values);
// The same with the shape those keys lead to already known (`shape_word`, a shape that
// adding them to the object's root shape reached).
Reserved<Unit> ordinary_object_store_fresh_data_properties(
    Heap& heap, OrdinaryObjectIndex object, uint32_t shape_word, std::span<Value const> values);
// The same on a shape of the object's own (private, outside every transition table) made at
// once with all the keys: one key vector and one values vector, no shape per key. For at most
// `max_fresh_private_keys` keys (a class the store pushes whole); the object is unchanged when
// an allocation is refused.
inline constexpr uint32_t max_fresh_private_keys = class_capacity_table[uint8_t(CapacityClass::E16)];
Reserved<Unit> ordinary_object_define_fresh_private_data_properties(
    Heap& heap, OrdinaryObjectIndex object, std::span<PropertyKey const> keys, std::span<Value const> values);
// The same with data descriptor kinds (`ElementDescriptor` kinds 0 to 7, 0 for a plain
// property), one per key: the values and their descriptors are stored at once.
Reserved<Unit> ordinary_object_define_fresh_properties(Heap& heap, OrdinaryObjectIndex object,
    std::span<PropertyKey const> keys, std::span<Value const> values, std::span<uint8_t const> kinds);
// OrdinaryGetOwnProperty read from the shape and the property storage.
std::optional<PropertyDescriptor> ordinary_get_own_property(Heap& heap, OrdinaryObjectIndex object, PropertyKey key);
// The property descriptor that an element descriptor (or none) and the stored value mean.
PropertyDescriptor element_descriptor_to_property(Value value, ElementDescriptor const* descriptor);
// The element descriptor kind of a property descriptor's attributes.
ElementDescriptor element_descriptor_from_property(PropertyDescriptor const& descriptor);
// PropertyStorage::set_descriptor: writes a complete descriptor for `key`, appending the
// property when the key is new; absent flags count as false.
Reserved<Unit> ordinary_set_descriptor(
    Heap& heap, OrdinaryObjectIndex object, PropertyKey key, PropertyDescriptor const& descriptor);
// Whether the object's shape word leaves it extensible (bit 31 clear).
bool ordinary_is_extensible(Heap& heap, OrdinaryObjectIndex object);

}
