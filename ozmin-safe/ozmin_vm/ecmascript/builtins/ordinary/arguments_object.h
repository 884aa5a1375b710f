#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The two realm functions an arguments object holds.
struct ArgumentsIntrinsics {
    Value array_prototype_values; // %Array.prototype.values%, its Symbol.iterator.
    Value throw_type_error; // %ThrowTypeError%, the getter and setter of "callee".
};

// ECMA-262 CreateUnmappedArgumentsObject ( argumentsList ): an ordinary object of kind `Arguments`
// inheriting from the running realm's %Object.prototype%, with "length", "callee" (an accessor
// that throws), Symbol.iterator and a copy of the arguments at 0 to n - 1. The engine makes no
// mapped arguments objects: parameters and elements never alias, in sloppy code too. Shapes
// for up to 8 arguments are made once per prototype. A failure to build the shape is the
// thrown allocation error.
JsResult<Value> create_unmapped_arguments_object(
    Agent& agent, ArgumentsList arguments, ArgumentsIntrinsics const& intrinsics);

}
