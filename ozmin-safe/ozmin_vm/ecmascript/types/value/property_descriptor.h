#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// The engine's ECMAScript Property Descriptor. `value` is absent when empty; `get` and `set`
// are absent (empty), present and undefined, or a function value; the three flags are
// false (0), true (1) or absent (2).
struct PropertyDescriptor {
    static constexpr uint8_t absent = 2;

    Value value;
    Value get;
    Value set;
    uint8_t writable { absent };
    uint8_t enumerable { absent };
    uint8_t configurable { absent };

    bool has_value() const { return !value.is_empty(); }
    bool has_get() const { return !get.is_empty(); }
    bool has_set() const { return !set.is_empty(); }
    bool is_accessor_descriptor() const { return has_get() || has_set(); }
    bool is_data_descriptor() const { return has_value() || writable != absent; }
    bool operator==(PropertyDescriptor const&) const = default;

    // A data property with the three attributes given.
    static PropertyDescriptor data(Value value, bool writable, bool enumerable, bool configurable)
    {
        return { value, Value(), Value(), uint8_t(writable), uint8_t(enumerable), uint8_t(configurable) };
    }
};

// ECMA-262 CompletePropertyDescriptor ( Desc )
inline void complete_property_descriptor(PropertyDescriptor& descriptor)
{
    // 2. and 3. A generic or data descriptor is completed as a data descriptor.
    if (!descriptor.is_accessor_descriptor()) {
        if (!descriptor.has_value()) {
            descriptor.value = Value::undefined();
        }
        if (descriptor.writable == PropertyDescriptor::absent) {
            descriptor.writable = 0;
        }
    } else {
        // 4.
        if (!descriptor.has_get()) {
            descriptor.get = Value::undefined();
        }
        if (!descriptor.has_set()) {
            descriptor.set = Value::undefined();
        }
    }
    // 5. and 6.
    if (descriptor.enumerable == PropertyDescriptor::absent) {
        descriptor.enumerable = 0;
    }
    if (descriptor.configurable == PropertyDescriptor::absent) {
        descriptor.configurable = 0;
    }
}

}
