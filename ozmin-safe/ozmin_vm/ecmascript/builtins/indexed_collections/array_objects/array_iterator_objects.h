#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The iteration kinds of an array iterator.
enum class ArrayIterationKind : uint8_t { Key = 0, Value = 1, KeyAndValue = 2 };

// ECMA-262 CreateArrayIterator ( array, kind ) over an object; a primitive this value is the
// TypeError "Expected this to be an object" (no wrapper is made).
JsResult<Value> create_array_iterator(Agent& agent, Value object, ArrayIterationKind kind);

// One step of an array iterator without a result object: the next value, or none once done.
// The next index moves before the element is read, so a throwing getter leaves the iterator
// at the element after it.
JsResult<std::optional<Value>> array_iterator_next(Agent& agent, ArrayIteratorIndex iterator);

// %ArrayIteratorPrototype%.next ( ).
JsResult<Value> array_iterator_prototype_next(Agent& agent, Value this_value, ArgumentsList arguments);

// Array.prototype.keys, values and entries.
JsResult<Value> array_prototype_keys(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_values(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_entries(Agent& agent, Value this_value, ArgumentsList arguments);

}
