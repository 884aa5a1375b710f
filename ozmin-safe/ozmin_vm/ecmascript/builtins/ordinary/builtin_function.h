#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// A built-in function object with no backing object: `name` (a String, or empty for the
// empty name), `length` and the realm index that made it.
Value create_builtin_function(Agent& agent, RegularBehaviour behaviour, Value name, uint8_t length, uint32_t realm);

// GetFunctionRealm: the realm stored in a built-in function's record, through any chain of
// bound functions; for the kinds without such a record, the running realm.
RealmIndex get_function_realm(Agent& agent, Value function);

// BuiltinCallOrConstruct as a call: checks the call depth, runs the behaviour inside a new
// execution context and gives its result unchanged. An empty `this_value` reads as undefined.
JsResult<Value> builtin_call(Agent& agent, BuiltinFunctionIndex function, Value this_value, ArgumentsList arguments);

}
