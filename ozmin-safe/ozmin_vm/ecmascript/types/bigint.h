#pragma once

#include <cstdint>

#include <gmp.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The largest magnitude, in bits, that a BigInt result may have.
inline constexpr uint64_t bigint_max_bits = 1048576;

// The interpreter's numeric opcodes that the BigInt and Number operators share.
enum class BinaryOpcode : uint8_t {
    Subtraction = 110,
    Multiplication = 111,
    Division = 112,
    Remainder = 113,
    Exponential = 114,
    ShiftLeft = 115,
    ShiftRight = 116,
    ShiftRightZeroFill = 117,
    BitwiseOr = 118,
    BitwiseXor = 119,
    BitwiseAnd = 120,
};

// The normal form of a computed integer: inline when in [-2^55, 2^55 - 1], else a heap
// BigInt that takes the digits (`value` is left empty).
Value bigint_normalise(Heap& heap, mpz_t value);
Value bigint_from_i64(Heap& heap, int64_t n);
// Sets `out` to the value of a BigInt Value.
void bigint_to_mpz(Heap& heap, Value bigint, mpz_t out);
// The magnitude's bit length.
uint64_t bigint_bit_length(Heap& heap, Value bigint);
// The low 64 bits of a BigInt in two's complement: ECMA-262 ToBigUint64 (read as signed, ToBigInt64).
uint64_t bigint_low_64_bits(Heap& heap, Value bigint);
// Truncates a finite double toward zero.
void bigint_from_f64(double x, mpz_t out);
// The size cap on a result that may have grown.
JsResult<Value> bigint_check_size(Agent& agent, Value bigint);
Thrown bigint_too_large_error(Agent& agent);
// ECMA-262 StringToBigInt; a text that is no BigInt literal is a SyntaxError.
JsResult<Value> string_to_bigint(Agent& agent, Value string);
// BigInt::toString with radix 10.
JsResult<Value> bigint_to_string(Agent& agent, Value bigint);

Value bigint_add(Agent& agent, Value x, Value y);
Value bigint_subtract(Agent& agent, Value x, Value y);
// The BigInt side of the numeric binary opcodes.
JsResult<Value> apply_bigint_binary_operator(Agent& agent, BinaryOpcode opcode, Value x, Value y);

// -1, 0 or 1: the sign of a BigInt Value.
int bigint_sign(Heap& heap, Value bigint);
// BigInt::lessThan and BigInt::equal.
bool bigint_less_than(Heap& heap, Value x, Value y);
bool bigint_equal(Heap& heap, Value x, Value y);
// The order of a BigInt against a double: -1 less, 0 equal, 1 greater, 2 unordered (NaN).
int bigint_compare_f64(Heap& heap, Value bigint, double x);

}
