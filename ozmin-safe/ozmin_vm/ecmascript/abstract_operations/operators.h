#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"

namespace ozmin::vm {

// Number::add and Number::subtract, with the exact `Integer` fast path.
Value number_add(Heap& heap, Value x, Value y);
Value number_subtract(Heap& heap, Value x, Value y);
// The Number side of the numeric binary opcodes; never throws.
Value apply_numeric_binary_operator(Heap& heap, BinaryOpcode opcode, Value x, Value y);
// ECMA-262 Number::exponentiate of two doubles.
double number_exponentiate(double base, double exponent);

// The interpreter's in-place fast paths: each answers whether it handled the operand.
bool negate_number_fast(Heap& heap, Value& result);
bool exponentiate_fast(Heap& heap, Value base, Value exponent, Value& result);
bool bitwise_not_fast(Heap& heap, Value& result);

}
