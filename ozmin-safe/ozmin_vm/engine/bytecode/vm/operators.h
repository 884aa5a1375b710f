#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

// The general paths of the interpreter's operators: the full ECMAScript semantics, which may
// run script code (ToPrimitive of objects) and collect. Each roots the operands it keeps
// across a conversion; the caller has the `Vm` parked.
namespace ozmin::vm::bytecode {

// ECMA-262 ApplyStringOrNumericBinaryOperator for the operator `number` (0 addition to 11
// bitwise and, in the order of the plain binary opcodes).
JsResult<Value> apply_binary_operator(Agent& agent, uint8_t number, Value left, Value right);

// The fast form of the same, for two primitives: never throws, runs no script code and
// answers the empty value when it cannot decide.
Value try_primitive_binary_operator(Agent& agent, uint8_t number, Value left, Value right);

// The addition of two strings: the length and memory checks (which may throw), then the
// concatenation; runs no script code.
JsResult<Value> concatenate_strings(Agent& agent, Value left, Value right);

// The Integer fast path of the fused operators: answers false when it declines.
bool integer_binary_operator(uint8_t number, int64_t x, int64_t y, Value& out);

// ECMA-262 IsStrictlyEqual; never throws.
bool is_strictly_equal(Agent& agent, Value x, Value y);
// ECMA-262 IsLooselyEqual.
JsResult<bool> is_loosely_equal(Agent& agent, Value x, Value y);

// The relational operators by their opcode (LessThan, LessThanEquals, GreaterThan,
// GreaterThanEquals), left operand first.
JsResult<bool> relational_comparison(Agent& agent, Opcode opcode, Value left, Value right);
// The answer of the relational fast path for two Numbers or two strings; none otherwise.
std::optional<bool> try_relational_comparison(Agent& agent, Opcode opcode, Value left, Value right);

// ToNumeric, then the value plus or minus one (`delta` is +1 or -1).
JsResult<Value> to_numeric_value(Agent& agent, Value value);
JsResult<Value> numeric_step(Agent& agent, Value numeric, int delta);
// Unary minus and bitwise not of any value.
JsResult<Value> unary_minus(Agent& agent, Value value);
JsResult<Value> bitwise_not(Agent& agent, Value value);

}
