#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// What the fill loop of %TypedArray%.prototype.fill needs after its arguments converted.
struct TypedArrayFillArguments {
    Value value; // A Number, or a BigInt for the BigInt64 and BigUint64 kinds.
    Value typed_array;
    uint64_t start;
    uint64_t count;
};

// The collection-capable conversions of fill: the value, then start, then end (clamped to
// `length`, the length before the conversions), with the typed array and the pending
// arguments rooted; then the typed array is validated again, since script may have detached
// or shrunk its buffer. Arguments that convert without running code skip the roots and the
// second validation.
JsResult<TypedArrayFillArguments> typed_array_fill_convert_arguments(
    Agent& agent, Value typed_array, uint64_t length, Value value, Value start, Value end);

}
