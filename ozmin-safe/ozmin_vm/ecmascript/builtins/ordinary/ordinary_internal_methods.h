#pragma once

#include <optional>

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
