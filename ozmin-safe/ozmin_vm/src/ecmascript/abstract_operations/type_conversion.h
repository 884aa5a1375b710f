#pragma once

#include "ozmin-safe/ozmin_vm/src/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The primitive-only forms of the ECMA-262 conversions: they never run script code.
JsResult<Value> to_number_primitive(Agent& agent, Value primitive);
JsResult<Value> to_string_primitive(Agent& agent, Value primitive);
bool to_boolean(Agent& agent, Value value);
// ToObject: objects pass; undefined and null throw; other primitives get a new wrapper.
JsResult<Value> to_object(Agent& agent, Value value);
// The typeof text as a String value ("undefined", "object", "boolean", "string", "symbol",
// "number", "bigint", "function").
Value type_of(Agent& agent, Value value);
// ToIntegerOrInfinity without collection in 64 bits (+Infinity as 2^63 - 1, -Infinity as
// -2^63); none for objects (the caller converts them first).
JsResult<std::optional<int64_t>> try_to_integer_or_infinity(Agent& agent, Value value);

// SymbolDescriptiveString: "Symbol(" + description + ")".
Value symbol_descriptive_string(Agent& agent, Value symbol);
// The fixed display text of an object or a big integer ("[object Array]", "BigInt" ...).
Value object_kind_tag_string(Agent& agent, Value value);

}
