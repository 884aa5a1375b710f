#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"

namespace ozmin::vm {

namespace texts {
inline constexpr std::string_view invalid_function_source = "Invalid function source text.";
}

// ECMA-262 CreateDynamicFunction ( constructor, newTarget, kind, parameterArgs, bodyArg ) for
// the plain kind: the standard source text is assembled from the converted arguments, parsed
// once as a script and taken only when it is exactly one function declaration whose parameter
// list and body are the texts given (a comment or string cannot reach from the parameters into
// the body); the function is compiled at once, closes over the realm's global environment and
// is named "anonymous". May run script (the conversions, the "prototype" read).
JsResult<Value> create_dynamic_function(Agent& agent, Value new_target, ArgumentsList parameters, Value body);

// ECMA-262 Function ( ...parameterArgs, bodyArg ): called or constructed alike.
JsResult<Value> function_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

}
