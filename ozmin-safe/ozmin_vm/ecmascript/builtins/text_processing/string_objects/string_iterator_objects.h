#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// A new string iterator over `string` at its start.
Value create_string_iterator(Agent& agent, Value string);

// One step of a string iterator: the next code point as an inline string, or none once the
// string is exhausted (which is final). Allocates nothing.
std::optional<Value> string_iterator_step(Agent& agent, StringIteratorIndex iterator);

// %StringIteratorPrototype%.next ( ).
JsResult<Value> string_iterator_next(Agent& agent, Value this_value, ArgumentsList arguments);

}
