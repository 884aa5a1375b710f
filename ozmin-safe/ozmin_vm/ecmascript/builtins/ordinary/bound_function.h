#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// ECMA-262 BoundFunctionCreate ( targetFunction, boundThis, boundArgs ) for a callable
// `target`: "length" 0 and the empty "name" until the caller sets them in the record. The
// prototype is the target's [[GetPrototypeOf]], which may run a proxy trap.
JsResult<Value> bound_function_create(Agent& agent, Value target, Value bound_this, ArgumentsList bound_arguments);

// ECMA-262 [[Call]] of a bound function exotic object: the target is called with the bound
// this and the bound arguments followed by `arguments`. A chain of bound functions deeper
// than the native stack allows ends in the stack-overflow RangeError.
JsResult<Value> bound_function_call(Agent& agent, BoundFunctionIndex function, ArgumentsList arguments);

}
