#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"

namespace ozmin::vm {

// Call on any value: a function is called through its [[Call]] (no step is taken here), a
// callable proxy through its own [[Call]]; anything else throws TypeError "not a function".
// The scoped-root stack is cut back to its length at entry.
JsResult<Value> call_value(Agent& agent, Value callee, Value this_value, ArgumentsList arguments);

// [[Call]] of a value of a function kind, by kind. An empty `this_value` reads as undefined.
JsResult<Value> function_internal_call(Agent& agent, Value function, Value this_value, ArgumentsList arguments);

// [[Construct]] of a constructor (`is_constructor` holds) with `new_target`, also a
// constructor; the result is an object.
JsResult<Value> function_internal_construct(Agent& agent, Value function, ArgumentsList arguments, Value new_target);

// ECMA-262 Construct ( F [ , argumentsList [ , newTarget ] ] ): `new_target` empty for F
// itself. `constructor` must be a constructor.
JsResult<Value> construct(Agent& agent, Value constructor, ArgumentsList arguments, Value new_target = Value());

// ECMA-262 IsConstructor ( argument ): bound functions and proxies follow their targets in a
// loop; built-in functions by their behaviour; script functions by their constructor status.
bool is_constructor(Agent& agent, Value value);

// ECMA-262 Invoke ( V, P [ , argumentsList ] ): the method is looked up as GetV does, on the
// kind's prototype for a primitive without making a wrapper, and called with V as this.
JsResult<Value> invoke(Agent& agent, Value value, PropertyKey key, ArgumentsList arguments);

// ECMA-262 OrdinaryCreateFromConstructor ( constructor, "%Object.prototype%" ): a new ordinary
// object whose prototype `constructor` chooses. May run script.
JsResult<Value> ordinary_object_from_constructor(Agent& agent, Value constructor);

}
