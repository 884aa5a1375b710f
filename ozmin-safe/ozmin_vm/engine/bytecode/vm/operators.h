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

// The low 32 bits of an Integer as a signed 32-bit value (ECMA-262 ToInt32 of an integer).
inline int32_t integer_low_32(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }

// The Integer fast path of the plain and fused operators: answers false when it declines.
// Inline: the frame loop runs it for every Integer operator.
inline bool integer_binary_operator(uint8_t number, int64_t x, int64_t y, Value& out)
{
    int64_t r = 0;
    switch (number) {
    case 0:
        r = x + y;
        break;
    case 1:
        r = x - y;
        break;
    case 2:
        if (__builtin_mul_overflow(x, y, &r) || (r == 0 && (x < 0 || y < 0))) {
            return false;
        }
        break;
    case 3:
        if (y == 0 || x % y != 0 || (x == 0 && y < 0)) {
            return false;
        }
        r = x / y;
        break;
    case 4:
        if (x < 0 || y <= 0) {
            return false;
        }
        r = x % y;
        break;
    case 6:
        r = int32_t(uint32_t(uint64_t(x)) << (uint64_t(y) & 31));
        break;
    case 7:
        r = integer_low_32(x) >> (uint64_t(y) & 31);
        break;
    case 8:
        r = int64_t(uint32_t(uint64_t(x)) >> (uint64_t(y) & 31));
        break;
    case 9:
        r = integer_low_32(x) | integer_low_32(y);
        break;
    case 10:
        r = integer_low_32(x) ^ integer_low_32(y);
        break;
    case 11:
        r = integer_low_32(x) & integer_low_32(y);
        break;
    default:
        return false;
    }
    if (r < -max_safe_integer || r > max_safe_integer) {
        return false;
    }
    out = Value::integer(r);
    return true;
}

// A Number operand's value, read in place. Inline: the frame loop's Number operators read it.
inline double number_operand(Heap& heap, Value number)
{
    switch (number.tag()) {
    case ValueTag::Integer:
        return double(number.inline_integer());
    case ValueTag::SmallF64:
        return number.small_f64();
    default:
        return heap.numbers[HeapNumberIndex::from_u32(number.index())];
    }
}

// The Number fast path of addition, subtraction, multiplication and division (operators 0 to
// 3), IEEE 754 as Number::add, ::subtract, ::multiply and ::divide are: false for any other
// operator, else `out` is the result. Inline: the frame loop runs it for two Numbers.
inline bool number_binary_operator(uint8_t number, double x, double y, double& out)
{
    switch (number) {
    case 0:
        out = x + y;
        return true;
    case 1:
        out = x - y;
        return true;
    case 2:
        out = x * y;
        return true;
    case 3:
        out = x / y;
        return true;
    default:
        return false;
    }
}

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
