#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/src/ecmascript/types/value.h"
#include "ozmin-safe/ozmin_vm/src/engine/rootable/root_slot.h"
#include "ozmin-safe/ozmin_vm/src/hashing/hashing.h"

namespace ozmin::vm {

class Heap;

// An object handle: an object kind tag and its heap index, the same 8 bytes as the value.
class Object {
public:
    // The object of a value, or none for primitives; a reserved tag stops the engine.
    static std::optional<Object> try_from(Value value);
    // The object a root slot holds, or none for the non-object kinds.
    static std::optional<Object> try_from_root(RootSlot slot);

    ValueTag kind() const { return m_value.tag(); }
    uint32_t index() const { return m_value.index(); }
    Value value() const { return m_value; }

private:
    explicit Object(Value value)
        : m_value(value)
    {
    }
    Value m_value;
};
static_assert(sizeof(Object) == 8);

// Same kind and, except for the proxy revoker function kind, the same index.
bool object_identical(Object a, Object b);
// By kind number, then by index.
int object_order(Object a, Object b);
// Feeds an object into a hasher: the kind byte, then (except the revoker kind) the index.
void value_hash_feed(Object object, SipHasher13& hasher);
// The folded-multiply hash of a weak-collection key (an object or a symbol).
uint64_t weak_key_hash(SeedPair seeds, Value key);
// The representation hash for tables keyed by `value_identical`.
uint64_t value_identity_hash(SeedPair seeds, Value value);

}
