#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"
#include "ozmin-safe/ozmin_vm/heap/root_slot.h"

namespace ozmin::vm {

class Heap;
class Agent;
class PropertyKey;
struct TryGetResult;
struct TrySetResult;
struct TryOwnProperty;

// An object handle: an object kind tag and its heap index, the same 8 bytes as the value.
class Object {
public:
    // The object of a value, or none for primitives; a reserved tag stops the engine.
    static std::optional<Object> try_from(Value value);
    // The object a root slot holds, or none for the non-object kinds.
    static std::optional<Object> try_from_root(RootSlot slot);

    // [[Get]] without collection and without running script: see `TryGetResult`.
    // `lookup_cache` is a property lookup cache index (0 = none).
    TryGetResult try_get(Agent& agent, PropertyKey key, uint32_t lookup_cache) const;
    // The same, with the warm own hit answered inline in the caller (`object_inlines.h`).
    inline TryGetResult try_get_inline(Agent& agent, PropertyKey key, uint32_t lookup_cache) const;
    // The collection-capable [[Get]]: getters are called with `receiver`.
    JsResult<Value> internal_get(Agent& agent, PropertyKey key, Value receiver) const;
    // [[HasProperty]] without collection: present, absent, or give up (a proxy trap).
    JsResult<std::optional<bool>> try_has_property(Agent& agent, PropertyKey key, uint32_t lookup_cache) const;
    // The collection-capable [[HasProperty]].
    JsResult<bool> internal_has_property(Agent& agent, PropertyKey key) const;

    // [[Set]] without collection and without running script: see `TrySetResult`.
    TrySetResult try_set(Agent& agent, PropertyKey key, Value value, Value receiver, uint32_t lookup_cache) const;
    // The same, with the warm own store answered inline in the caller (`object_inlines.h`).
    inline TrySetResult try_set_inline(
        Agent& agent, PropertyKey key, Value value, Value receiver, uint32_t lookup_cache) const;
    // [[OwnPropertyKeys]] without collection: integer keys ascending, then strings, then
    // symbols in insertion order; none to give up (a proxy trap would have to run).
    std::optional<std::vector<PropertyKey>> try_own_property_keys(Agent& agent) const;
    // The collection-capable [[OwnPropertyKeys]].
    JsResult<std::vector<PropertyKey>> internal_own_property_keys(Agent& agent) const;
    // [[GetPrototypeOf]] without collection: the prototype (empty for null), or none to give
    // up (a proxy trap would have to run).
    std::optional<Value> try_get_prototype_of(Agent& agent) const;

    // [[GetOwnProperty]] without collection: absent, found, or give up (a proxy trap, or the
    // binding read of a module namespace's export, which may throw).
    TryOwnProperty try_get_own_property(Agent& agent, PropertyKey key) const;
    // The collection-capable [[GetOwnProperty]]: none when there is no own property.
    JsResult<std::optional<PropertyDescriptor>> internal_get_own_property(Agent& agent, PropertyKey key) const;
    // The collection-capable [[Set]]: true when stored, false when refused.
    JsResult<bool> internal_set(Agent& agent, PropertyKey key, Value value, Value receiver) const;
    // The collection-capable [[DefineOwnProperty]].
    JsResult<bool> internal_define_own_property(
        Agent& agent, PropertyKey key, PropertyDescriptor const& descriptor) const;
    // ECMA-262 IsExtensible ( O ), proxies through their "isExtensible" trap.
    JsResult<bool> is_extensible(Agent& agent) const;
    // [[Delete]] without proxy traps: true when the key is gone or was never there, false
    // when it stays; none to give up (a proxy trap would have to run). Never runs script.
    std::optional<bool> try_delete(Agent& agent, PropertyKey key) const;
    // The collection-capable [[Delete]]: proxies run their "deleteProperty" trap, every other
    // kind answers as `try_delete`.
    JsResult<bool> internal_delete(Agent& agent, PropertyKey key) const;
    // The collection-capable [[PreventExtensions]]: proxies run their "preventExtensions" trap.
    JsResult<bool> internal_prevent_extensions(Agent& agent) const;
    // The collection-capable [[GetPrototypeOf]]: the prototype (empty for null); proxies run
    // their "getPrototypeOf" trap.
    JsResult<Value> internal_get_prototype_of(Agent& agent) const;
    // The collection-capable [[SetPrototypeOf]] with `prototype` an object value or empty for
    // null: proxies run their "setPrototypeOf" trap, every other kind OrdinarySetPrototypeOf.
    JsResult<bool> internal_set_prototype_of(Agent& agent, Value prototype) const;
    // The [[Prototype]] slot without traps: the backing object's shape prototype, else the
    // kind's default prototype (empty for null). Not for proxies.
    Value internal_prototype(Agent& agent) const;

    // Object::get_cached: the interpreter's cached read of `key` through the lookup cache
    // `cache`; none when the cache cannot answer (the caller then runs [[Get]]).
    std::optional<Value> get_cached(Agent& agent, PropertyKey key, uint32_t cache) const;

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

// The answer of `Object::try_get`.
struct TryGetResult {
    enum class Code : uint32_t {
        Unset = 0, // Absent on the object and its prototype chain: the value is undefined.
        Value = 1, // A data property's value, or undefined for an accessor without getter.
        Get = 2, // An accessor with a getter: `payload` is the getter, to call with the receiver.
        Proxy = 3, // A proxy was reached (`payload`): its traps must run.
        Break = 4, // `payload` is an error to throw when not empty; otherwise give up.
    };
    constexpr TryGetResult() = default;
    constexpr TryGetResult(Code code, Value payload)
        : payload(payload)
        , code(code)
    {
    }
    // The value first and a code as wide as a register half: the answer then leaves in two
    // registers without a pass through memory.
    Value payload;
    Code code { Code::Unset };
};

// The answer of `Object::try_set`.
struct TrySetResult {
    enum class Code : uint32_t {
        Done = 0, // The value was stored.
        Refused = 1, // [[Set]] answered false.
        Set = 2, // An accessor with a setter: `payload` is the setter, to call with the receiver.
        Proxy = 3, // A proxy was reached (`payload`): its traps must run.
        Break = 4, // `payload` is an error to throw when not empty; otherwise give up.
    };
    constexpr TrySetResult() = default;
    constexpr TrySetResult(Code code, Value payload)
        : payload(payload)
        , code(code)
    {
    }
    // The value first and a code as wide as a register half: the answer then leaves in two
    // registers without a pass through memory.
    Value payload;
    Code code { Code::Done };
};

// The answer of `Object::try_get_own_property`; `Proxy` means give up, for a proxy or a module
// namespace export: the collecting [[GetOwnProperty]] answers.
struct TryOwnProperty {
    enum class Code : uint8_t { Absent, Found, Proxy };
    Code code { Code::Absent };
    PropertyDescriptor descriptor;
};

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
