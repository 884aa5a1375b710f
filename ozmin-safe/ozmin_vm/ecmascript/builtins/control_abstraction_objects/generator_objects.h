#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// %GeneratorPrototype%.next ( value ), .return ( value ) and .throw ( exception ).
JsResult<Value> generator_prototype_next(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> generator_prototype_return(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> generator_prototype_throw(Agent& agent, Value this_value, ArgumentsList arguments);

// The behaviours of %GeneratorPrototype%'s methods, by holder and key, for the realm's tables.
std::span<BuiltinBinding const> generator_object_bindings();

}
