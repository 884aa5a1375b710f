#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The result byte of IsLessThan: false, true, or undefined (a NaN, or a string that is no
// BigInt literal).
enum class CompareResult : uint8_t {
    False = 0,
    True = 1,
    Undefined = 2,
};

// Which operand of IsLessThan converts first.
enum class LeftFirst : uint8_t { No, Yes };

// ECMA-262 IsLessThan ( x, y, LeftFirst ): converts both operands with ToPrimitive (hint
// Number) in the given order, keeping the other one rooted, then compares.
JsResult<CompareResult> is_less_than(Agent& agent, Value x, Value y, LeftFirst left_first);
// ECMA-262 IsLessThan of two primitives (the ToPrimitive step already done).
JsResult<CompareResult> is_less_than_primitives(Agent& agent, Value px, Value py);
// Number::lessThan of two Number values.
CompareResult number_less_than(Heap& heap, Value x, Value y);
// The interpreter's relational fast path: GreaterThan 139, GreaterThanEquals 140,
// LessThan 155, LessThanEquals 156; Undefined means no fast path applies.
CompareResult binary_compare_values(Agent& agent, uint8_t opcode, Value x, Value y);

// ECMA-262 SameValue, SameValueNonNumber and Number::sameValue.
bool same_value(Agent& agent, Value x, Value y);
bool same_value_non_number(Agent& agent, Value x, Value y);
bool number_same_value(Heap& heap, Value x, Value y);
// String equality used by keyed collections when two keys hash alike.
bool string_values_equal(Heap& heap, Value a, Value b);

// The hash of a value for the engine's value-keyed tables (SipHash-1-3, process key).
uint64_t value_sip_hash(Agent& agent, Value value);

}
