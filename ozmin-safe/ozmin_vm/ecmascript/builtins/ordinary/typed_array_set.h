#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"

namespace ozmin::vm {

// The element index a key names on a typed array: the result of CanonicalNumericIndexString
// when it is numeric (-1 for every canonical numeric string that is not an integer), none for
// other keys and private names.
std::optional<int64_t> typed_array_numeric_key(Heap& heap, PropertyKey key);

// ECMA-262 IsValidIntegerIndex ( O, index ): not detached, and below the current length.
bool typed_array_is_valid_integer_index(Agent& agent, Object typed_array, int64_t index);

// The value a typed array of `kind` stores for `value`, converted without running script:
// ToNumber for the Number kinds, ToBigInt for the two BigInt kinds; a conversion error is
// thrown; none when `value` is an object (the collecting form must convert it).
JsResult<std::optional<Value>> typed_array_try_convert(Agent& agent, ValueTag kind, Value value);

// The same conversion in the collecting layer (objects through ToPrimitive with hint number).
// May run script.
JsResult<Value> typed_array_convert(Agent& agent, ValueTag kind, Value value);

// Writes an already converted value (a Number, or a BigInt for the BigInt kinds) into element
// `index` of the typed array, converted to the element type; nothing for an invalid index.
void typed_array_write_element(Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index, Value numeric);

}
