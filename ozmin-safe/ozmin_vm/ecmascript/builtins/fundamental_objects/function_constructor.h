#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"

namespace ozmin::vm {

namespace texts {
inline constexpr std::string_view invalid_function_source = "Invalid function source text.";
}

// The kinds of ECMA-262 CreateDynamicFunction, numbered as its table lists them.
enum class DynamicFunctionKind : uint8_t { Normal = 0, Generator = 1, Async = 2, AsyncGenerator = 3 };

// ECMA-262 CreateDynamicFunction ( constructor, newTarget, kind, parameterArgs, bodyArg ): the
// standard source text is assembled from the converted arguments, parsed once as a script and
// taken only when it is exactly one function declaration of `kind` whose parameter list and
// body are the texts given (a comment or string cannot reach from the parameters into the
// body); the function is compiled at once, closes over the realm's global environment and is
// named "anonymous". Its [[Prototype]] comes from `new_target`, with the realm's prototype of
// the kind's functions as the fallback. May run script (the conversions, the "prototype" read).
JsResult<Value> create_dynamic_function(
    Agent& agent, Value new_target, DynamicFunctionKind kind, ArgumentsList parameters, Value body);

// ECMA-262 Function ( ...parameterArgs, bodyArg ): called or constructed alike.
JsResult<Value> function_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// ECMA-262 GeneratorFunction ( ...parameterArgs, bodyArg ): called or constructed alike; the
// function gets its own "prototype" object, which inherits from %GeneratorPrototype%.
JsResult<Value> generator_function_constructor(
    Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// ECMA-262 AsyncFunction ( ...parameterArgs, bodyArg ): called or constructed alike; the
// function has no "prototype".
JsResult<Value> async_function_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// ECMA-262 AsyncGeneratorFunction ( ...parameterArgs, bodyArg ): called or constructed alike;
// the function gets its own "prototype" object, which inherits from %AsyncGeneratorPrototype%.
JsResult<Value> async_generator_function_constructor(
    Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

}
