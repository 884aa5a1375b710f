#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"

namespace ozmin::vm {

// The internal methods of Proxy exotic objects (ECMA-262, Proxy Object Internal Methods):
// each fetches its trap from the handler, calls it and checks the answer against the
// target. Every member cuts the scoped-root stack back to its length at entry, and checks
// the native stack first so that proxy chains end in a RangeError.
struct Proxy {
    struct Parts {
        Object target;
        Object handler;
    };
    // The target and handler of a live proxy; a revoked one throws "Proxy target is missing".
    static JsResult<Parts> get_target_or_throw(Agent& agent, ProxyIndex proxy);

    static JsResult<Value> internal_get(Agent& agent, ProxyIndex proxy, PropertyKey key, Value receiver);
    static JsResult<bool> internal_set(Agent& agent, ProxyIndex proxy, PropertyKey key, Value value, Value receiver);
    static JsResult<std::optional<PropertyDescriptor>> internal_get_own_property(
        Agent& agent, ProxyIndex proxy, PropertyKey key);
    static JsResult<bool> internal_has_property(Agent& agent, ProxyIndex proxy, PropertyKey key);
    static JsResult<bool> internal_is_extensible(Agent& agent, ProxyIndex proxy);
    static JsResult<bool> internal_define_own_property(
        Agent& agent, ProxyIndex proxy, PropertyKey key, PropertyDescriptor const& descriptor);
    static JsResult<std::vector<PropertyKey>> internal_own_property_keys(Agent& agent, ProxyIndex proxy);
    static JsResult<bool> internal_prevent_extensions(Agent& agent, ProxyIndex proxy);
    static JsResult<bool> internal_delete(Agent& agent, ProxyIndex proxy, PropertyKey key);
    // [[GetPrototypeOf]]: the prototype, empty for null.
    static JsResult<Value> internal_get_prototype_of(Agent& agent, ProxyIndex proxy);
    // [[SetPrototypeOf]] with `prototype` an object value or empty for null.
    static JsResult<bool> internal_set_prototype_of(Agent& agent, ProxyIndex proxy, Value prototype);
    // [[Call]] of a callable proxy (the caller has checked callability): the "apply" trap
    // receives the target, the this value and an Array of the arguments.
    static JsResult<Value> internal_call(Agent& agent, ProxyIndex proxy, Value this_value, ArgumentsList arguments);
    // [[Construct]] of a proxy whose target is a constructor: the "construct" trap receives
    // the target, an Array of the arguments and the new target, and must give an object.
    static JsResult<Value> internal_construct(
        Agent& agent, ProxyIndex proxy, ArgumentsList arguments, Value new_target);
};

// The behaviour of the `Proxy` constructor: an empty `new_target` means called without `new`,
// which throws. A target or handler that is not an object throws (the target first).
JsResult<Value> proxy_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// The behaviour of `Proxy.revocable`: revokers are not made, so it always throws an Error.
JsResult<Value> proxy_revocable(Agent& agent, Value this_value, ArgumentsList arguments);

}
