#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/descriptor_map.h"

namespace ozmin::vm {

// One property of an intrinsic object: a data property (`descriptor` a data kind, `value`
// its value) or an accessor (`getter`, `setter`).
struct BuilderEntry {
    PropertyKey key;
    uint8_t descriptor { 2 };
    Value value;
    Value getter;
    Value setter;
};

// The element-descriptor codes the intrinsic tables use.
namespace builder_codes {
inline constexpr uint8_t method = 2; // Writable, not enumerable, configurable.
inline constexpr uint8_t fixed = 6; // Not writable, not enumerable, configurable.
inline constexpr uint8_t constant = 7; // Not writable, not enumerable, not configurable.
inline constexpr uint8_t getter = 14; // Getter only, not enumerable, configurable.
inline constexpr uint8_t getter_and_setter = 22; // Not enumerable, configurable.
}

// OrdinaryObjectBuilder: writes one reserved, still blank object record of the realm in one
// step from the complete list of its properties: one keys array, one shape of its own outside
// every transition tree, and one values array, so that the realm builds no shape trees that
// no script object would share. `add` collects the properties in key order, and the collected
// keys, values and functions stay rooted until `finish` writes them. The record's index is
// kept as a number because a realm's reserved slots never move. A key given twice, a slot
// already written and an object left without properties stop the engine.
class OrdinaryObjectBuilder {
public:
    // `prototype` is empty for null.
    OrdinaryObjectBuilder(Agent& agent, uint32_t slot, Value prototype);
    void add(BuilderEntry const& entry);
    // Makes room for `count` more entries at once, so that a long table does not grow the
    // builder's storage step by step.
    void reserve(size_t count);
    // Writes the object; a non-extensible one is marked so from the start.
    void finish(bool extensible = true);

private:
    Agent& m_agent;
    uint32_t m_slot;
    // The prototype, then each entry's value, getter and setter.
    RootedVector<Value> m_values;
    RootedVector<PropertyKey> m_keys;
    std::vector<uint8_t> m_descriptors;
};

// The fast id of a behaviour met outside the realm's intrinsic tables (a host function, a
// function made at run time): `BuiltinFunctionHeapData::no_fast_id`. The built-ins the
// interpreter calls directly are intrinsics, and the realm gives each its id (below
// `fast_call_table_size`) from its table as it makes it.
uint8_t builtin_behaviour_fast_id(RegularBehaviour behaviour, bool constructor = false);

// BuiltinFunctionBuilder: the record of a built-in function, written into a reserved slot
// or appended, and, when it has own properties besides "length" and "name", its backing
// object (reserved or appended) holding "length", "name" and then what `add_properties` adds.
struct BuiltinFunctionBuilder {
    RegularBehaviour behaviour { nullptr };
    // A constructor's behaviour, in place of `behaviour`.
    ConstructorBehaviour constructor_behaviour { nullptr };
    // The interpreter's id of the built-in; none for `builtin_behaviour_fast_id`'s answer.
    std::optional<uint8_t> fast_id;
    // A String, or empty for the empty name.
    Value name;
    uint8_t length { 0 };
    RealmIndex realm;
    // The reserved record to write (its index), or 0 to append one.
    uint32_t slot { 0 };
    // The reserved backing object (its index), or 0 to append one when there are properties.
    uint32_t backing_slot { 0 };
    bool with_backing_object { false };
    // The function's [[Prototype]] when it has a backing object.
    Value prototype;
    std::function<void(OrdinaryObjectBuilder&)> add_properties;
    // How many properties `add_properties` adds, for the builder to make room first.
    size_t added_property_count { 0 };
    bool extensible { true };

    // The function value.
    Value build(Agent& agent) const;
};

}
