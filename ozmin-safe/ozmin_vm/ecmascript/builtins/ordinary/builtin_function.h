#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// A built-in function object with no backing object: `name` (a String, or empty for the
// empty name), `length` and the realm index that made it.
Value create_builtin_function(Agent& agent, RegularBehaviour behaviour, Value name, uint8_t length, RealmIndex realm);

// A built-in constructor with no backing object: its behaviour also takes the new target.
Value create_builtin_constructor(
    Agent& agent, ConstructorBehaviour behaviour, Value name, uint8_t length, RealmIndex realm);

// One behaviour that a built-ins module gives the realm's intrinsic tables: the holder (the
// intrinsic's description such as "Object.prototype", or "" for the global functions and the
// constructors), the key's text (a symbol key as "[Symbol.hasInstance]", an accessor's
// functions as "get key" and "set key") and the behaviour (a constructor's in
// `constructor_behaviour`).
struct BuiltinBinding {
    std::string_view holder;
    std::string_view key;
    RegularBehaviour behaviour { nullptr };
    ConstructorBehaviour constructor_behaviour { nullptr };
};

// The realm's intrinsic constructor for a prototype kind, or none for the kinds that have no
// constructor (the iterator and generator prototypes). Reads records only.
std::optional<Value> realm_intrinsic_constructor(Heap& heap, RealmIndex realm, ProtoIntrinsics kind);

// GetFunctionRealm: the realm stored in a built-in, script or default-constructor function's
// record, through any chain of bound functions and proxies; for the kinds without such a
// record, the running realm.
RealmIndex get_function_realm(Agent& agent, Value function);

// BuiltinCallOrConstruct: checks the call depth, runs the behaviour inside a new execution
// context and gives its result unchanged. An empty `this_value` reads as undefined; an empty
// `new_target` makes it a [[Call]]. A regular behaviour given a new target throws TypeError
// "Not a constructor".
JsResult<Value> builtin_call_or_construct(
    Agent& agent, BuiltinFunctionIndex function, Value this_value, ArgumentsList arguments, Value new_target);

// BuiltinCallOrConstruct as a call.
inline JsResult<Value> builtin_call(
    Agent& agent, BuiltinFunctionIndex function, Value this_value, ArgumentsList arguments)
{
    return builtin_call_or_construct(agent, function, this_value, arguments, Value());
}

}
