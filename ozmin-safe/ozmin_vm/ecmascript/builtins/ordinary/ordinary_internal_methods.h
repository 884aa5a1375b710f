#pragma once

#include <optional>
#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"

namespace ozmin::vm {

// A property descriptor whose value, getter and setter wait in scoped roots while script
// may run (absent fields stay absent); the three flags are kept as they are.
struct ScopedPropertyDescriptor {
    std::optional<RootedValue> value;
    std::optional<RootedValue> get;
    std::optional<RootedValue> set;
    uint8_t writable { PropertyDescriptor::absent };
    uint8_t enumerable { PropertyDescriptor::absent };
    uint8_t configurable { PropertyDescriptor::absent };
};
ScopedPropertyDescriptor root_property_descriptor(Agent& agent, PropertyDescriptor const& descriptor);
// unroot_property_descriptor: takes the roots back (the getter and setter must still be
// undefined or functions) and gives the descriptor.
PropertyDescriptor unroot_property_descriptor(Agent& agent, ScopedPropertyDescriptor const& scoped);

// ordinary_object_create_empty: an ordinary object with no properties whose shape is the
// root shape of `prototype` (empty for null). While code runs (a realm is running), a
// prototype that gets its root shape here first moves onto a private shape, so that keys
// added to it later reach the lookup caches.
OrdinaryObjectIndex ordinary_object_create_empty(Agent& agent, Value prototype);

// OrdinaryObject::define_new_data_property_cached: appends a new writable, enumerable and
// configurable data property `key` (which the object must not have) to an ordinary record,
// and records the new slot as an own entry of the key's lookup cache `cache` (0: none) for
// the new shape unless that shape is private or already in the chain. False when the
// record is not extensible; an allocation failure is returned with nothing changed.
Reserved<bool> define_new_data_property_cached(
    Agent& agent, OrdinaryObjectIndex object, PropertyKey key, Value value, uint32_t cache);

// OrdinaryObject::try_copy_data_properties_by_shape: ECMA-262 CopyDataProperties from `source`
// into `target` without a key-by-key walk, when the answer is the same: the target is an
// empty extensible ordinary object with the source's prototype, and the source's shape is
// shared and holds only string and integer keys of plain data properties (writable,
// enumerable, configurable). The target then takes the source's shape and a copy of its
// values. False changes nothing: the caller runs the general algorithm.
bool try_copy_data_properties_by_shape(Heap& heap, OrdinaryObjectIndex target, OrdinaryObjectIndex source);

// One private element to add to an object: a field with its initial value, or a method, a
// getter, a setter or both (`first`: the method, the getter or the only accessor; `second`:
// the setter of a pair).
struct PrivateElement {
    enum class Kind : uint8_t { Field = 0, Getter = 1, Setter = 2, GetterAndSetter = 3, Method = 4 };
    Kind kind { Kind::Field };
    PropertyKey name { PropertyKey::vacant() };
    Value first;
    Value second;
};

// OrdinaryObject::add_private_elements: adds the elements, in order, to the object's
// ordinary record (an exotic object's backing object, made when it has none), keyed by their
// private names and appended after its keys: a field as a writable data property, a method
// as a read-only one, accessors with their functions (not enumerable; configurable, so that
// a static accessor's second half can join its first). The caller has checked that none is
// there yet and that the object is no proxy or module namespace. The elements' values stay
// rooted while the storage grows; an allocation failure is the thrown RangeError.
JsResult<void> add_private_elements(Agent& agent, Value object, std::span<PrivateElement const> elements);

// ECMA-262 ValidateAndApplyPropertyDescriptor ( O, P, extensible, Desc, current ): with
// `object` none only validates; otherwise writes into that ordinary record. An allocation
// failure while writing is the thrown allocation error.
JsResult<bool> validate_and_apply_property_descriptor(Agent& agent, std::optional<OrdinaryObjectIndex> object,
    PropertyKey key, bool extensible, PropertyDescriptor const& descriptor,
    std::optional<PropertyDescriptor> const& current);

// ECMA-262 IsCompatiblePropertyDescriptor ( Extensible, Desc, Current ).
bool is_compatible_property_descriptor(Agent& agent, bool extensible, PropertyDescriptor const& descriptor,
    std::optional<PropertyDescriptor> const& current);

// ECMA-262 OrdinaryDefineOwnProperty ( O, P, Desc ) on the ordinary record that holds the
// object's properties (the object itself, or an exotic object's backing object).
JsResult<bool> ordinary_define_own_property(
    Agent& agent, OrdinaryObjectIndex record, PropertyKey key, PropertyDescriptor const& descriptor);

}
