#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/prototype_and_extensibility.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"

namespace ozmin::vm {

namespace {

PropertyKey prototype_key(Heap& heap) { return property_key_from_str(heap, "prototype"); }

// The intrinsic bases of the constructor's realm (GetFunctionRealm: a proxy's is its target's).
RealmIntrinsicBases realm_of(Agent& agent, Value constructor)
{
    if (!constructor.is_function() && constructor.tag() != ValueTag::Proxy) {
        return agent.running_realm_intrinsics();
    }
    return intrinsic_bases_of(agent.heap.realms[get_function_realm(agent, constructor)]);
}

// What a "prototype" value asks for: an object other than the realm's intrinsic prototype of
// `id`, or else the default prototype of the constructor's realm, which is none (the default
// the new object was made with) when that realm is the running one.
ConstructorPrototype prototype_answer(Agent& agent, RealmIntrinsicBases const& realm, Value value, ProtoIntrinsics id)
{
    Value fallback = intrinsic_prototype_for(realm, id);
    if (value.is_object() && value != fallback) {
        return value;
    }
    if (fallback == intrinsic_prototype_for(agent.running_realm_intrinsics(), id)) {
        return std::nullopt;
    }
    return fallback;
}

}

JsResult<std::optional<ConstructorPrototype>> get_prototype_from_constructor_fast(
    Agent& agent, Value constructor, ProtoIntrinsics id)
{
    RealmIntrinsicBases const& realm = realm_of(agent, constructor);
    Heap& heap = agent.heap;
    // The realm's own intrinsic constructor for the kind takes the default prototype without
    // reading its "prototype".
    if (constructor.is_function()) {
        std::optional<Value> intrinsic = realm_intrinsic_constructor(heap, get_function_realm(agent, constructor), id);
        if (intrinsic && *intrinsic == constructor) {
            return std::optional<ConstructorPrototype>(prototype_answer(agent, realm, Value::undefined(), id));
        }
    }
    PropertyKey key = prototype_key(heap);
    TryGetResult read
        = Object::try_from(constructor)->try_get(agent, key, PropertyLookupCache::get_or_create(heap, key));
    switch (read.code) {
    case TryGetResult::Code::Unset:
        return std::optional<ConstructorPrototype>(prototype_answer(agent, realm, Value::undefined(), id));
    case TryGetResult::Code::Value:
        return std::optional<ConstructorPrototype>(prototype_answer(agent, realm, read.payload, id));
    case TryGetResult::Code::Break:
        if (!read.payload.is_empty()) {
            return Thrown { read.payload };
        }
        break;
    case TryGetResult::Code::Get:
    case TryGetResult::Code::Proxy:
        break;
    }
    return std::optional<ConstructorPrototype>();
}

JsResult<ConstructorPrototype> get_prototype_from_constructor(Agent& agent, Value constructor, ProtoIntrinsics id)
{
    auto fast = OZMIN_TRY(get_prototype_from_constructor_fast(agent, constructor, id));
    if (fast) {
        return *fast;
    }
    // The general read may run a getter or a trap.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    Object target = *Object::try_from(constructor);
    Value value = OZMIN_TRY(target.internal_get(agent, prototype_key(agent.heap), constructor));
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    RealmIntrinsicBases const& realm = realm_of(agent, rooted_constructor.get());
    return prototype_answer(agent, realm, rooted_value.get(), id);
}

JsResult<Value> ordinary_create_from_constructor(Agent& agent, Value object, Value constructor, ProtoIntrinsics id)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_object(agent.scoped_roots, object);
    ConstructorPrototype prototype = OZMIN_TRY(get_prototype_from_constructor(agent, constructor, id));
    // Rooted before the creating realm's backing object is made, which allocates.
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype ? *prototype : Value::undefined());
    rooted_object.set(keep_creating_realm_prototype(agent, rooted_object.get()));
    if (!prototype) {
        return rooted_object.get();
    }
    // OrdinarySetPrototypeOf on an extensible new object gives the prototype a
    // private shape (a proxy or a module namespace is taken as it is) and sets it.
    if (!ordinary_set_prototype_of(agent, *Object::try_from(rooted_object.get()), rooted_prototype.get())) {
        engine_stop(texts::unreachable); // A new object is extensible and in no chain.
    }
    return rooted_object.get();
}

}
