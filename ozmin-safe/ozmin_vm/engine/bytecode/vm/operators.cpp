/*
 * Evaluates the arithmetic, bitwise, equality and relational operators on VM values. Binary
 * operators first try a path for two numbers that needs no conversion, and otherwise convert their
 * operands in ECMAScript order and split into Number, BigInt or string handling. Conversions of
 * objects can run script and collect, so an operand still needed afterwards is kept in a Rooted
 * handle. Operators are passed either as an opcode or as an offset from the addition opcode, where
 * 0 is addition.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"

#include <cmath>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operators.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm_texts.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm::bytecode {

namespace {

// Depends on BinaryOpcode sharing its numeric values with Opcode, and on the binary operators
// following addition without gaps; reordering either enum would select the wrong operator.
BinaryOpcode binary_opcode(uint8_t number)
{
    return BinaryOpcode(uint8_t(Opcode::ApplyAdditionBinaryOperator) + number);
}

Thrown mixed_types(Agent& agent)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts::mixed_numeric_types);
}

// The two numeric operands of one operator, after ToNumeric.
JsResult<Value> numeric_operator(Agent& agent, uint8_t number, Value lnum, Value rnum)
{
    // Numbers and BigInts do not mix in arithmetic: `1n + 1` throws a TypeError. Past this check,
    // testing the left operand settles the kind of both.
    if (lnum.is_bigint() != rnum.is_bigint()) {
        return mixed_types(agent);
    }
    if (lnum.is_bigint()) {
        // Addition has its own path for both kinds; for BigInts the sum is also checked against
        // the size limit.
        if (number == 0) {
            return bigint_check_size(agent, bigint_add(agent, lnum, rnum));
        }
        return apply_bigint_binary_operator(agent, binary_opcode(number), lnum, rnum);
    }
    if (number == 0) {
        return number_add(agent.heap, lnum, rnum);
    }
    return apply_numeric_binary_operator(agent.heap, binary_opcode(number), lnum, rnum);
}

}

// String::concat_pair, then the concatenation, left first.
JsResult<Value> concatenate_strings(Agent& agent, Value left, Value right)
{
    return string_concat_checked(agent, left, right);
}

// Handles the case where both operands are already numbers, with no conversion and so no script.
// An empty Value means the case was not handled, and the caller must then use the full path.
Value try_primitive_binary_operator(Agent& agent, uint8_t number, Value left, Value right)
{
    if (left.is_number() && right.is_number()) {
        if (number == 0) {
            return number_add(agent.heap, left, right);
        }
        return apply_numeric_binary_operator(agent.heap, binary_opcode(number), left, right);
    }
    return Value();
}

JsResult<Value> apply_binary_operator(Agent& agent, uint8_t number, Value left, Value right)
{
    // The number is used as an opcode offset, so one past the table is stopped before it can
    // select an unrelated opcode.
    if (number >= binary_operator_count) {
        engine_stop(texts::fused_without_operator);
    }
    Value fast = try_primitive_binary_operator(agent, number, left, right);
    if (!fast.is_empty()) {
        return fast;
    }
    RootScope scope(agent.scoped_roots);
    // Addition needs both primitives before it can choose between joining and adding. `1 + "2"`
    // has a string on one side and gives "12", while `true + 1` has none and gives 2.
    if (number == 0) {
        // The left operand converts first; each converted side stays rooted while the other runs.
        Rooted<Value> rooted_right(agent.scoped_roots, right);
        Value lprim_value = OZMIN_TRY(to_primitive(agent, left, PreferredType::None));
        Rooted<Value> lprim(agent.scoped_roots, lprim_value);
        Value rprim_value = OZMIN_TRY(to_primitive(agent, rooted_right.get(), PreferredType::None));
        Rooted<Value> rprim(agent.scoped_roots, rprim_value);
        if (lprim.get().is_string() || rprim.get().is_string()) {
            // Converting to a string can allocate, so the left text is rooted while the right one
            // is made. The right text is used at once and needs no root.
            Value lstr_value = OZMIN_TRY(to_string_primitive(agent, lprim.get()));
            Rooted<Value> lstr(agent.scoped_roots, lstr_value);
            Value rstr = OZMIN_TRY(to_string_primitive(agent, rprim.get()));
            return concatenate_strings(agent, lstr.get(), rstr);
        }
        Value lnum_value = OZMIN_TRY(to_numeric_value(agent, lprim.get()));
        Rooted<Value> lnum(agent.scoped_roots, lnum_value);
        Value rnum = OZMIN_TRY(to_numeric_value(agent, rprim.get()));
        return numeric_operator(agent, number, lnum.get(), rnum);
    }
    // The other operators have no string case, so each operand goes straight to a numeric value.
    // The left conversion finishes, side effects included, before the right one starts; `left`
    // itself needs no root because it is not read again.
    Rooted<Value> rooted_right(agent.scoped_roots, right);
    Value lnum_value = OZMIN_TRY(to_numeric_value(agent, left));
    Rooted<Value> lnum(agent.scoped_roots, lnum_value);
    Value rnum = OZMIN_TRY(to_numeric_value(agent, rooted_right.get()));
    return numeric_operator(agent, number, lnum.get(), rnum);
}

// Values that are already numeric are returned as they are; the rest go through the general
// conversion, which can run script or throw.
JsResult<Value> to_numeric_value(Agent& agent, Value value)
{
    if (value.is_number() || value.is_bigint()) {
        return value;
    }
    return ::ozmin::vm::to_numeric(agent, value);
}

// Adds a small delta to a value that must already be the outcome of ToNumeric. The delta takes the
// kind of the operand, so a BigInt is never mixed with a Number.
JsResult<Value> numeric_step(Agent& agent, Value numeric, int delta)
{
    if (numeric.is_bigint()) {
        return bigint_check_size(agent, bigint_add(agent, numeric, Value::small_bigint(delta)));
    }
    return number_add(agent.heap, numeric, Value::integer(delta));
}

JsResult<Value> unary_minus(Agent& agent, Value value)
{
    Value numeric = OZMIN_TRY(to_numeric_value(agent, value));
    if (numeric.is_bigint()) {
        // BigInts have no negative zero, so subtracting from 0 is an exact negation.
        return bigint_subtract(agent, Value::small_bigint(0), numeric);
    }
    // The fast path changes its argument in place, so it works on a copy and the fallback still
    // has the original.
    Value result = numeric;
    if (negate_number_fast(agent.heap, result)) {
        return result;
    }
    // Flipping the sign of the double turns 0 into -0, which the subtraction 0 - x would not do.
    return number_from_f64(agent.heap, -number_value(agent.heap, numeric));
}

// For BigInts ~x equals -1 - x, so 5n gives -6n. Numbers reach the same answer through 32-bit
// integers, where ~5 is -6.
JsResult<Value> bitwise_not(Agent& agent, Value value)
{
    Value numeric = OZMIN_TRY(to_numeric_value(agent, value));
    if (numeric.is_bigint()) {
        // -x - 1.
        return bigint_subtract(agent, Value::small_bigint(-1), numeric);
    }
    Value result = numeric;
    if (bitwise_not_fast(agent.heap, result)) {
        return result;
    }
    // ToInt32 through the xor with all ones, which is exactly ~ToInt32(x).
    return apply_numeric_binary_operator(agent.heap, BinaryOpcode::BitwiseXor, numeric, Value::integer(-1));
}

// Runs no conversion and no script, so it cannot throw and needs no roots.
bool is_strictly_equal(Agent& agent, Value x, Value y)
{
    if (x.is_number() && y.is_number()) {
        if (x.is_integer() && y.is_integer()) {
            return x == y;
        }
        // An integer may be compared with a double here, so both become doubles. Double comparison
        // also gives the language's rules: NaN differs from itself, and 0 equals -0.
        return number_value(agent.heap, x) == number_value(agent.heap, y);
    }
    if (x.is_string() && y.is_string()) {
        // Strings and BigInts are compared by content, since two separate heap values can hold the
        // same text or number.
        return string_values_equal(agent.heap, x, y);
    }
    if (x.is_bigint() && y.is_bigint()) {
        return bigint_equal(agent.heap, x, y);
    }
    return value_identical(x, y);
}

JsResult<bool> is_loosely_equal(Agent& agent, Value x, Value y)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rx(agent.scoped_roots, x);
    Rooted<Value> ry(agent.scoped_roots, y);
    // ECMA-262 IsLooselyEqual, as a loop over the conversions that replace one operand.
    for (;;) {
        Value a = rx.get();
        Value b = ry.get();
        // Equal tags alone would not do, since one kind can span several tags: an array and a
        // plain object are both objects and must be compared by identity, not converted.
        bool same_kind = (a.is_number() && b.is_number()) || (a.is_string() && b.is_string())
            || (a.is_bigint() && b.is_bigint()) || (a.is_object() && b.is_object()) || a.tag() == b.tag();
        if (same_kind) {
            return is_strictly_equal(agent, a, b);
        }
        bool a_nullish = a.is_null() || a.is_undefined();
        bool b_nullish = b.is_null() || b.is_undefined();
        // null and undefined equal each other and nothing else, so `null == 0` is false. Deciding
        // this before the conversions below means an object compared with null runs no script.
        if (a_nullish || b_nullish) {
            return a_nullish && b_nullish;
        }
        if (a.is_number() && b.is_string()) {
            ry.set(OZMIN_TRY(to_number_primitive(agent, b)));
            continue;
        }
        if (a.is_string() && b.is_number()) {
            rx.set(OZMIN_TRY(to_number_primitive(agent, a)));
            continue;
        }
        if (a.is_bigint() && b.is_string()) {
            auto parsed = string_to_bigint(agent, b);
            if (!parsed.has_value()) {
                // A text that is no BigInt literal is unequal; a termination stays a throw.
                if (agent.termination != TerminationState::Running) {
                    return parsed.error();
                }
                return false;
            }
            ry.set(parsed.value());
            continue;
        }
        // Swapping lets the branch above do the parsing in the next round. Both operands are
        // primitives, so the order has no visible effect.
        if (a.is_string() && b.is_bigint()) {
            std::swap(a, b);
            rx.set(a);
            ry.set(b);
            continue;
        }
        // A boolean becomes 0 or 1 and the loop goes round again: `true == "1"` turns into 1 ==
        // "1", then 1 == 1, which is true.
        if (a.is_boolean()) {
            rx.set(Value::integer(a.boolean_value() ? 1 : 0));
            continue;
        }
        if (b.is_boolean()) {
            ry.set(Value::integer(b.boolean_value() ? 1 : 0));
            continue;
        }
        bool a_prim_kind = a.is_string() || a.is_number() || a.is_bigint() || a.is_symbol();
        bool b_prim_kind = b.is_string() || b.is_number() || b.is_bigint() || b.is_symbol();
        // The conversion can run script and its result can be of another kind, so it is stored in
        // the rooted handle and examined from the top of the loop.
        if (a_prim_kind && b.is_object()) {
            ry.set(OZMIN_TRY(to_primitive(agent, b, PreferredType::None)));
            continue;
        }
        if (a.is_object() && b_prim_kind) {
            rx.set(OZMIN_TRY(to_primitive(agent, a, PreferredType::None)));
            continue;
        }
        if (a.is_bigint() && b.is_number()) {
            return bigint_compare_f64(agent.heap, a, number_value(agent.heap, b)) == 0;
        }
        if (a.is_number() && b.is_bigint()) {
            return bigint_compare_f64(agent.heap, b, number_value(agent.heap, a)) == 0;
        }
        // What remains are pairs with no conversion between them, such as a symbol and a number.
        return false;
    }
}

// Tries to answer without the conversions that can throw. nullopt means undecided, not false, and
// the caller then has to ask relational_comparison.
std::optional<bool> try_relational_comparison(Agent& agent, Opcode opcode, Value left, Value right)
{
    CompareResult answer = binary_compare_values(agent, uint8_t(opcode), left, right);
    if (answer == CompareResult::Undefined) {
        return std::nullopt;
    }
    return answer == CompareResult::True;
}

// All four operators are expressed through is_less_than. Where the operands are swapped,
// LeftFirst::No tells it that its second argument is the source's left operand, so conversions
// still run in source order.
JsResult<bool> relational_comparison(Agent& agent, Opcode opcode, Value left, Value right)
{
    switch (opcode) {
    case Opcode::LessThan: {
        CompareResult r = OZMIN_TRY(is_less_than(agent, left, right, LeftFirst::Yes));
        return r == CompareResult::True;
    }
    case Opcode::GreaterThan: {
        CompareResult r = OZMIN_TRY(is_less_than(agent, right, left, LeftFirst::No));
        return r == CompareResult::True;
    }
    // a <= b is computed as "b < a is false". Testing for False and not for anything but True
    // matters with NaN: 1 <= NaN compares as Undefined and must give false.
    case Opcode::LessThanEquals: {
        CompareResult r = OZMIN_TRY(is_less_than(agent, right, left, LeftFirst::No));
        return r == CompareResult::False;
    }
    case Opcode::GreaterThanEquals: {
        CompareResult r = OZMIN_TRY(is_less_than(agent, left, right, LeftFirst::Yes));
        return r == CompareResult::False;
    }
    default:
        engine_stop(texts::not_a_comparison);
    }
}

}
