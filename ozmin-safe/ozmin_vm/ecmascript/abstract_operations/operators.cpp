/*
 * Computes the Number operators of the language on tagged values. Where both operands are inline
 * integers, addition, subtraction, multiplication and exponentiation try exact int64 arithmetic
 * first and fall back to doubles when the result leaves the safe integer range or needs a negative
 * zero. Results computed as doubles go back through number_from_f64, which takes the heap. The
 * functions ending in _fast write their result only when they return true, so after false the
 * operand is unchanged and the caller must take another road.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operators.h"

#include <cmath>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

namespace ozmin::vm {

namespace {

// fmod keeps the sign of y, so -3 gives -1 and both signs are tested. A fraction such as 2.5 gives
// 0.5 and an infinity gives NaN, so neither counts as odd.
bool is_odd_integer(double y)
{
    double r = std::fmod(y, 2.0);
    return r == 1.0 || r == -1.0;
}

}

Value number_add(Heap& heap, Value x, Value y)
{
    // An inline integer cannot be -0, so an integer sum of 0 is correctly +0. A sum beyond the
    // safe range, such as max_safe_integer + 1, is made again in doubles.
    if (x.is_integer() && y.is_integer()) {
        int64_t sum = x.inline_integer() + y.inline_integer();
        if (sum >= -max_safe_integer && sum <= max_safe_integer) {
            return Value::integer(sum);
        }
    }
    return number_from_f64(heap, number_value(heap, x) + number_value(heap, y));
}

Value number_subtract(Heap& heap, Value x, Value y)
{
    if (x.is_integer() && y.is_integer()) {
        int64_t difference = x.inline_integer() - y.inline_integer();
        if (difference >= -max_safe_integer && difference <= max_safe_integer) {
            return Value::integer(difference);
        }
    }
    return number_from_f64(heap, number_value(heap, x) - number_value(heap, y));
}

// ECMA-262, Number::exponentiate ( base, exponent )
double number_exponentiate(double x, double y)
{
    // 1. and 2.
    if (std::isnan(y)) {
        return NAN;
    }
    // Tested before x, because NaN to the power 0 is 1.
    if (y == 0) {
        return 1;
    }
    if (std::isnan(x)) {
        return NAN;
    }
    // 3. and 4.
    if (std::isinf(x)) {
        if (x > 0) {
            return y > 0 ? INFINITY : 0.0;
        }
        if (y > 0) {
            return is_odd_integer(y) ? -INFINITY : INFINITY;
        }
        return is_odd_integer(y) ? -0.0 : 0.0;
    }
    // 5.
    if (x != 0) {
        if (std::isinf(y)) {
            double a = std::fabs(x);
            // ECMAScript wants NaN for 1 or -1 to an infinite power, where std::pow gives 1.
            if (a == 1) {
                return NAN;
            }
            // The power shrinks to 0 when exactly one of the two tests holds: 0.5 to +Infinity and
            // 2 to -Infinity give 0, while 2 to +Infinity gives Infinity.
            return (y > 0) != (a > 1) ? 0.0 : INFINITY;
        }
        if (x < 0 && y != std::trunc(y)) {
            return NAN;
        }
        return std::pow(x, y);
    }
    // 6.
    if (!std::signbit(x)) {
        return y > 0 ? 0.0 : INFINITY;
    }
    if (y > 0) {
        return is_odd_integer(y) ? -0.0 : 0.0;
    }
    return is_odd_integer(y) ? -INFINITY : INFINITY;
}

Value apply_numeric_binary_operator(Heap& heap, BinaryOpcode opcode, Value x, Value y)
{
    switch (opcode) {
    case BinaryOpcode::Subtraction:
        return number_subtract(heap, x, y);
    case BinaryOpcode::Multiplication: {
        if (x.is_integer() && y.is_integer()) {
            int64_t product;
            // A product too large for int64 is left to the double multiplication below.
            if (!__builtin_mul_overflow(x.inline_integer(), y.inline_integer(), &product)) {
                if (product != 0) {
                    if (product >= -max_safe_integer && product <= max_safe_integer) {
                        return Value::integer(product);
                    }
                    return number_from_f64(heap, double(product)); // Rounded once.
                }
                // A zero product with a negative operand, such as -5 * 0, must be -0, which an
                // integer cannot hold, so it goes on to the double multiplication.
                if (x.inline_integer() >= 0 && y.inline_integer() >= 0) {
                    return Value::integer(0);
                }
            }
        }
        return number_from_f64(heap, number_value(heap, x) * number_value(heap, y));
    }
    case BinaryOpcode::Division:
        return number_from_f64(heap, number_value(heap, x) / number_value(heap, y));
    case BinaryOpcode::Remainder:
        // fmod takes the sign of the dividend, as the language's remainder does: -5 % 5 is -0.
        return number_from_f64(heap, std::fmod(number_value(heap, x), number_value(heap, y)));
    case BinaryOpcode::Exponential:
        return number_from_f64(heap, number_exponentiate(number_value(heap, x), number_value(heap, y)));
    case BinaryOpcode::ShiftLeft:
        // Shifts unsigned so that bits may leave at the top, then reads the result as signed. The
        // count is taken modulo 32: 1 << 33 shifts by 1 and gives 2.
        return Value::integer(int32_t(uint32_t(to_int32(heap, x)) << (to_uint32(heap, y) & 31)));
    case BinaryOpcode::ShiftRight:
        return Value::integer(to_int32(heap, x) >> (to_uint32(heap, y) & 31));
    case BinaryOpcode::ShiftRightZeroFill:
        // The left operand is unsigned here, so -1 >>> 0 gives 4294967295.
        return Value::integer(to_uint32(heap, x) >> (to_uint32(heap, y) & 31));
    case BinaryOpcode::BitwiseOr:
        return Value::integer(to_int32(heap, x) | to_int32(heap, y));
    case BinaryOpcode::BitwiseXor:
        return Value::integer(to_int32(heap, x) ^ to_int32(heap, y));
    case BinaryOpcode::BitwiseAnd:
        return Value::integer(to_int32(heap, x) & to_int32(heap, y));
    }
    engine_stop(texts::unreachable);
}

bool negate_number_fast(Heap& heap, Value& result)
{
    switch (result.tag()) {
    case ValueTag::Integer: {
        int64_t n = result.inline_integer();
        // Integer 0 turns into the double -0.0, since -n would lose the sign.
        result = n == 0 ? number_from_f64(heap, -0.0) : Value::integer(-n);
        return true;
    }
    case ValueTag::SmallF64:
    case ValueTag::Number: {
        // Heap numbers are indexed from 1; an index past the table is refused before number_value
        // would read it.
        if (result.tag() == ValueTag::Number && result.index() - 1 >= heap.numbers.size()) {
            return false;
        }
        result = number_from_f64(heap, -number_value(heap, result));
        return true;
    }
    default:
        return false;
    }
}

bool exponentiate_fast(Heap& heap, Value base, Value exponent, Value& result)
{
    // The integer path.
    if (base.is_integer() && exponent.is_integer() && exponent.inline_integer() >= 0
        && exponent.inline_integer() <= int64_t(UINT32_MAX)) {
        uint64_t e = uint64_t(exponent.inline_integer());
        if (e == 0) {
            result = Value::integer(1);
            return true;
        }
        int64_t power = base.inline_integer();
        int64_t accumulator = 1;
        bool overflow = false;
        // Squares and multiplies over the bits of e. For 3 to the power 5 the accumulator takes 3,
        // power goes to 9 and then 81, and the accumulator ends at 3 * 81 = 243.
        for (;;) {
            if (e & 1) {
                overflow = overflow || __builtin_mul_overflow(accumulator, power, &accumulator);
            }
            e >>= 1;
            // Leaves before squaring once no bits remain. For 2 to the power 32 the next square
            // would be 2 to the 64, an overflow that the result does not need.
            if (e == 0 || overflow) {
                break;
            }
            overflow = __builtin_mul_overflow(power, power, &power);
            if (overflow) {
                break;
            }
        }
        if (!overflow && accumulator >= -max_safe_integer && accumulator <= max_safe_integer) {
            result = Value::integer(accumulator);
            return true;
        }
    }
    // The float path.
    auto readable = [&](Value v) {
        return v.is_number() && (v.tag() != ValueTag::Number || v.index() - 1 < heap.numbers.size());
    };
    if (!readable(base) || !readable(exponent)) {
        return false;
    }
    result = number_from_f64(heap, number_exponentiate(number_value(heap, base), number_value(heap, exponent)));
    return true;
}

bool bitwise_not_fast(Heap& heap, Value& result)
{
    if (result.is_integer()) {
        // Keeps the low 32 bits as ToInt32 does: 4294967301 becomes 5, and its complement is -6.
        result = Value::integer(~int32_t(uint32_t(uint64_t(result.inline_integer()))));
        return true;
    }
    if (result.tag() == ValueTag::SmallF64 || result.tag() == ValueTag::Number) {
        result = Value::integer(~to_int32(heap, result));
        return true;
    }
    return false;
}

}
