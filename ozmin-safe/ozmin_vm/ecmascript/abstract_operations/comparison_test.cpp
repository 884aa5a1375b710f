/*
 * Checks comparison, sameness, arithmetic and conversion of engine values against tables of
 * expected results. One fixture builds numbers, strings and BigInts on a heap of its own, and the
 * aliases of it only give each group of tests a name. Most tables pair operands with an expected
 * value and loop over them, while the relational table stores results already computed by the
 * fixture's helpers. The cases favour edges: NaN, negative zero, values around 2**53, and pairs of
 * mixed type.
 */
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operators.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::text_of;

namespace {

class ValuesFixture : public ::testing::Test {
protected:
    Value num(double x) { return number_from_f64(agent.heap, x); }
    Value str(std::string_view s) { return agent.heap.string_from_str(s); }
    // The text must be a valid BigInt literal, since value() is taken without a check for an
    // error.
    Value big(std::string_view s) { return string_to_bigint(agent, str(s)).value(); }
    // x < y, x > y, x <= y, x >= y by the ECMA-262 reading of IsLessThan.
    bool less(Value x, Value y) { return is_less_than_primitives(agent, x, y).value() == CompareResult::True; }
    // There is only a less-than operation, so x > y is asked as y < x with the operands swapped.
    bool greater(Value x, Value y) { return is_less_than_primitives(agent, y, x).value() == CompareResult::True; }
    // x <= y means that y < x is False. Comparing with False, and not merely with "not True",
    // makes an Undefined result fail too, as it must for NaN.
    bool less_equal(Value x, Value y) { return is_less_than_primitives(agent, y, x).value() == CompareResult::False; }
    bool greater_equal(Value x, Value y)
    {
        return is_less_than_primitives(agent, x, y).value() == CompareResult::False;
    }
    // GoogleTest builds a new fixture object for each test, so every test starts with a fresh
    // agent and heap.
    Agent agent;
};

}

using RelationalComparison = ValuesFixture;

TEST_F(RelationalComparison, follows_the_edge_list)
{
    // This is 2**60 in decimal, used for the cases that set a large BigInt against Numbers and
    // small BigInts.
    std::string const p60 = "1152921504606846976";
    struct Case {
        char const* name;
        bool result;
        bool expected;
    };
    // The comparisons run while this table is being built. Two kinds of row matter most.
    // 9007199254740992 < 9007199254740993n is true only if the BigInt is not rounded to a double,
    // which would make both sides 2**53. 'a' < 1 and 'a' >= 1 are both false, because 'a' becomes
    // NaN and the result is Undefined.
    Case const cases[] = {
        { "1 < '2'", less(num(1), str("2")), true },
        { "'10' < '9'", less(str("10"), str("9")), true },
        { "'a' < 1", less(str("a"), num(1)), false },
        { "'a' >= 1", greater_equal(str("a"), num(1)), false },
        { "1n < '2'", less(big("1"), str("2")), true },
        { "1n < 'x'", less(big("1"), str("x")), false },
        { "1n >= 'x'", greater_equal(big("1"), str("x")), false },
        { "2n > '1'", greater(big("2"), str("1")), true },
        { "1n < 1.5", less(big("1"), num(1.5)), true },
        { "2n > 1.5", greater(big("2"), num(1.5)), true },
        { "1n < NaN", less(big("1"), num(NAN)), false },
        { "1n >= NaN", greater_equal(big("1"), num(NAN)), false },
        { "10n**30n < Infinity", less(big("1000000000000000000000000000000"), num(INFINITY)), true },
        { "-Infinity < -(10n**30n)", less(num(-INFINITY), big("-1000000000000000000000000000000")), true },
        { "2**60 < 2n**60n", less(num(std::ldexp(1, 60)), big(p60)), false },
        { "2n**60n < 2**60", less(big(p60), num(std::ldexp(1, 60))), false },
        { "2**60 <= 2n**60n", less_equal(num(std::ldexp(1, 60)), big(p60)), true },
        { "9007199254740992 < 9007199254740993n", less(num(9007199254740992.0), big("9007199254740993")), true },
        { "-(2n**60n) < -5", less(big("-" + p60), num(-5)), true },
        { "-5 < -(2n**60n)", less(num(-5), big("-" + p60)), false },
        { "-(2n**60n) < -5n", less(big("-" + p60), big("-5")), true },
        { "-(2n**60n) < 5n", less(big("-" + p60), big("5")), true },
        { "5n < -(2n**60n)", less(big("5"), big("-" + p60)), false },
        { "2n**70n > 2n**69n", greater(big("1180591620717411303424"), big("590295810358705651712")), true },
        { "-(2n**70n) < -(2n**69n)", less(big("-1180591620717411303424"), big("-590295810358705651712")), true },
        { "undefined < 1", less(Value::undefined(), num(1)), false },
        { "null < 1", less(Value::null(), num(1)), true },
        { "true > false", greater(Value::boolean(true), Value::boolean(false)), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
    auto symbol = agent.heap.create_symbol(Value());
    // A symbol has no numeric value, so this has to come back as an error and not as Undefined,
    // which would quietly read as false.
    auto thrown = is_less_than_primitives(agent, Value::heap(ValueTag::Symbol, symbol.value()), num(1));
    ASSERT_TRUE(thrown.is_error());
    EXPECT_EQ(testing::thrown_message(agent, thrown.error()), "cannot convert symbol to number");
}

TEST_F(RelationalComparison, fast_path_answers_numbers_and_strings_only)
{
    // NaN is still a number, so the fast path answers False itself; Undefined would send the
    // caller to the general path.
    EXPECT_EQ(binary_compare_values(agent, 156, num(NAN), num(NAN)), CompareResult::False);
    EXPECT_EQ(binary_compare_values(agent, 140, str("b"), str("a")), CompareResult::True);
    // The language says 1 < '2' is true, but a mixed pair is not for the fast path, so it must
    // decline.
    EXPECT_EQ(binary_compare_values(agent, 155, num(1), str("2")), CompareResult::Undefined);
    EXPECT_EQ(binary_compare_values(agent, 155, Value::integer(1), num(1.5)), CompareResult::True);
}

using SameValueEquality = ValuesFixture;

TEST_F(SameValueEquality, same_value_distinguishes_zeros_and_matches_nans)
{
    // Pushing a record directly gives a second heap string with the same text and no hash yet, so
    // it can match str("abcdefgh") only by content.
    auto uninterned = agent.heap.strings.push(StringRecord::copy_of("abcdefgh", hash_unset));
    Value other = Value::heap(ValueTag::String, uninterned.value());
    Value p60a = big("1152921504606846976"), p60b = big("1152921504606846976");
    struct Case {
        char const* name;
        Value x, y;
        bool expected;
    };
    // The first rows are where SameValue parts from ==: NaN matches itself, and 0 does not match
    // -0. The row for 1 and 1.0 holds because num stores a whole number in the same inline form as
    // Value::integer.
    Case const cases[] = {
        { "NaN, NaN", num(NAN), num(NAN), true },
        { "0, -0", num(0), num(-0.0), false },
        { "-0, -0", num(-0.0), num(-0.0), true },
        { "1, 1.0", num(1), Value::integer(1), true },
        { "heap 0.1 twice", num(0.1), num(0.1), true },
        { "distinct heap strings", str("abcdefgh"), other, true },
        { "inline strings", str("abc"), Value::small_string("abc"), true },
        { "different strings", str("abcdefgh"), str("abcdefgi"), false },
        { "separate 2n**60n", p60a, p60b, true },
        { "5n and a heap BigInt", big("5"), p60a, false },
        { "string and number", str("1"), num(1), false },
        { "undefined, null", Value::undefined(), Value::null(), false },
        { "booleans", Value::boolean(true), Value::boolean(true), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_value(agent, c.x, c.y), c.expected);
    }
    EXPECT_TRUE(bigint_equal(agent.heap, p60a, p60b));
    // The two BigInts are distinct as raw values, which proves that the equality above compared
    // their digits and not their handles.
    EXPECT_NE(p60a, p60b);
}

using NumericOperators = ValuesFixture;

TEST_F(NumericOperators, keep_integer_results_exact_and_inline)
{
    using Op = BinaryOpcode;
    Heap& heap = agent.heap;
    Value max = Value::integer(max_safe_integer);
    // Comparing bits also checks the stored form: the sum 2**53 must be stored just as num stores
    // that number.
    EXPECT_EQ(number_add(heap, max, Value::integer(1)).bits(), num(9007199254740992.0).bits());
    // The exact sum is 2**53 + 1, halfway between two doubles, and rounds to the even one, 2**53.
    EXPECT_EQ(number_value(heap, number_add(heap, max, Value::integer(2))), 9007199254740992.0);
    struct Case {
        Op op;
        double x, y, expected;
    };
    // Several rows catch shortcuts through integers or the C library. 94906267 squared is
    // 9007199515875289, which no double holds, so it rounds to ...288. -5 * 0 must keep the sign
    // of zero. A shift count uses only its low five bits, so 5 >> 33 is 5 >> 1, or 2. 1 **
    // Infinity is NaN here, though C's pow gives 1.
    Case const cases[] = {
        { Op::Multiplication, 94906267, 94906267, 9007199515875288.0 },
        { Op::Multiplication, 2147483648.0, 2147483648.0, 4611686018427387904.0 },
        { Op::Multiplication, -5, 0, -0.0 },
        { Op::Multiplication, 0, -5, -0.0 },
        { Op::Multiplication, 5, 0, 0 },
        { Op::ShiftLeft, 1, 31, -2147483648.0 },
        { Op::ShiftLeft, 1, 32, 1 },
        { Op::ShiftRightZeroFill, -1, 0, 4294967295.0 },
        { Op::ShiftRightZeroFill, -1, 31, 1 },
        { Op::ShiftRight, 5, 33, 2 },
        { Op::BitwiseOr, NAN, 0, 0 },
        { Op::BitwiseOr, 4294967296.0, 0, 0 },
        { Op::Exponential, -8, 1.0 / 3, NAN },
        { Op::Exponential, -2, 3, -8 },
        { Op::Exponential, 1, INFINITY, NAN },
        { Op::Exponential, -0.0, -3, -INFINITY },
        { Op::Exponential, -0.0, -2, INFINITY },
        { Op::Exponential, NAN, 0, 1 },
        { Op::Division, 1, 0, INFINITY },
        { Op::Division, 0, 0, NAN },
        { Op::Remainder, -1, 0, NAN },
        { Op::Remainder, -1, 1, -0.0 },
        { Op::Subtraction, 0.5, 0.25, 0.25 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " op" + std::to_string(int(c.op)) + " " + std::to_string(c.y));
        Value result = apply_numeric_binary_operator(heap, c.op, num(c.x), num(c.y));
        double got = number_value(heap, result);
        // NaN needs its own test, because it has many bit patterns and the comparison by bits
        // below could fail on an equally good one.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            // A comparison of doubles would accept 0 for -0; comparing the bits does not.
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.expected)) << got;
        }
        // The one form rule: a result an inline form can hold never allocates.
        EXPECT_EQ(result.tag(), num(c.expected).tag());
    }
    EXPECT_EQ(apply_numeric_binary_operator(heap, Op::Multiplication, num(5), num(0)), Value::integer(0));
    // The difference is a fraction that no inline form can hold, so this one has to live on the
    // heap.
    EXPECT_EQ(apply_numeric_binary_operator(heap, Op::Subtraction, num(0.1), num(0.3)).tag(), ValueTag::Number);
}

TEST_F(NumericOperators, fast_paths_handle_numbers_only)
{
    Heap& heap = agent.heap;
    Value v = Value::integer(0);
    ASSERT_TRUE(negate_number_fast(heap, v));
    // The operand is replaced in place. An inline integer cannot express -0, so negating 0 changes
    // the form, and negating again must return to the plain integer 0.
    EXPECT_EQ(v.bits(), 0x8000000000000009u);
    ASSERT_TRUE(negate_number_fast(heap, v));
    EXPECT_EQ(v, Value::integer(0));
    v = num(0.5);
    ASSERT_TRUE(negate_number_fast(heap, v));
    EXPECT_EQ(v, num(-0.5));
    v = str("x");
    EXPECT_FALSE(negate_number_fast(heap, v));

    Value result;
    ASSERT_TRUE(exponentiate_fast(heap, Value::integer(2), Value::integer(53), result));
    EXPECT_EQ(result, num(9007199254740992.0));
    ASSERT_TRUE(exponentiate_fast(heap, Value::integer(3), Value::integer(40), result));
    // 3 ** 40 is above the largest int64_t, so integer arithmetic would overflow; the literal is
    // rounded to a double in the same way as the result.
    EXPECT_EQ(number_value(heap, result), 12157665459056928801.0);
    ASSERT_TRUE(exponentiate_fast(heap, Value::integer(2), Value::integer(-1), result));
    EXPECT_EQ(result, num(0.5));
    ASSERT_TRUE(exponentiate_fast(heap, Value::integer(0), Value::integer(-1), result));
    EXPECT_EQ(number_value(heap, result), INFINITY);
    EXPECT_FALSE(exponentiate_fast(heap, str("2"), Value::integer(1), result));

    struct Case {
        Value operand;
        int64_t expected;
    };
    // The operand is first reduced to 32 bits: 2147483648 wraps to -2147483648, and its complement
    // is 2147483647.
    Case const cases[] = { { Value::integer(5), -6 }, { Value::integer(-1), 0 }, { num(2147483648.0), 2147483647 } };
    for (auto const& c : cases) {
        Value x = c.operand;
        ASSERT_TRUE(bitwise_not_fast(heap, x));
        EXPECT_EQ(x, Value::integer(c.expected));
    }
    Value s = Value::small_string("5");
    EXPECT_FALSE(bitwise_not_fast(heap, s));
}

using TypeConversion = ValuesFixture;

TEST_F(TypeConversion, converts_primitives)
{
    Heap& heap = agent.heap;
    EXPECT_TRUE(std::isnan(number_value(heap, to_number_primitive(agent, Value::undefined()).value())));
    EXPECT_EQ(to_number_primitive(agent, Value::null()).value(), Value::integer(0));
    EXPECT_EQ(to_number_primitive(agent, Value::boolean(true)).value(), Value::integer(1));
    EXPECT_EQ(to_number_primitive(agent, str("0x10")).value(), Value::integer(16));
    // This error is why is_less_than_primitives leaves BigInts out of its conversion step.
    auto bigint_error = to_number_primitive(agent, big("5"));
    ASSERT_TRUE(bigint_error.is_error());
    EXPECT_EQ(testing::thrown_message(agent, bigint_error.error()), "cannot convert bigint to number");

    EXPECT_EQ(text_of(heap, to_string_primitive(agent, num(-0.0)).value()), "0");
    EXPECT_EQ(text_of(heap, to_string_primitive(agent, Value::undefined()).value()), "undefined");
    // Twenty digits are more than a double can carry, so this text survives only if the BigInt is
    // printed directly.
    EXPECT_EQ(text_of(heap, to_string_primitive(agent, big("-12345678901234567890")).value()), "-12345678901234567890");
    Value symbol = Value::heap(ValueTag::Symbol, agent.heap.create_symbol(Value::small_string("a")).value());
    // Implicit conversion of a symbol to a string throws, while symbol_descriptive_string, called
    // on the same symbol below, gives text for it.
    auto symbol_error = to_string_primitive(agent, symbol);
    ASSERT_TRUE(symbol_error.is_error());
    EXPECT_EQ(testing::thrown_message(agent, symbol_error.error()), "Cannot turn Symbol into string");
    EXPECT_EQ(text_of(heap, symbol_descriptive_string(agent, symbol)), "Symbol(a)");
    Value bare = Value::heap(ValueTag::Symbol, agent.heap.create_symbol(Value()).value());
    EXPECT_EQ(text_of(heap, symbol_descriptive_string(agent, bare)), "Symbol()");

    struct Case {
        Value v;
        bool expected;
    };
    // Strings are judged by length and not by number, so "0" is true, while 0n, -0 and NaN are all
    // false.
    Case const booleans[] = { { Value::empty_string(), false }, { num(-0.0), false }, { num(NAN), false },
        { Value::small_string("0"), true }, { big("0"), false }, { big("1152921504606846976"), true },
        { Value::null(), false }, { num(0.1), true } };
    for (auto const& c : booleans) {
        EXPECT_EQ(to_boolean(agent, c.v), c.expected) << c.v.bits();
    }
    EXPECT_EQ(text_of(heap, type_of(agent, Value::null())), "object");
    // The test creates no function with index 1, so the answer is expected to come from the tag
    // alone.
    EXPECT_EQ(text_of(heap, type_of(agent, Value::heap(ValueTag::BuiltinConstructorFunction, 1))), "function");
    EXPECT_EQ(text_of(heap, type_of(agent, big("1"))), "bigint");
    EXPECT_EQ(text_of(heap, object_kind_tag_string(agent, Value::heap(ValueTag::Date, 1))), "[object Object]");
    EXPECT_EQ(text_of(heap, object_kind_tag_string(agent, big("10"))), "BigInt");

    auto wrapped = to_object(agent, num(0.5)).value();
    EXPECT_EQ(wrapped.tag(), ValueTag::PrimitiveObject);
    EXPECT_EQ(heap.primitive_objects[PrimitiveObjectIndex::from_u32(wrapped.index())].value, num(0.5));
    auto null_error = to_object(agent, Value::null());
    ASSERT_TRUE(null_error.is_error());
    EXPECT_EQ(testing::thrown_message(agent, null_error.error()), "Argument cannot be converted into an object");

    // Finite values stop one short of INT64_MAX, which keeps INT64_MAX itself free to mean
    // Infinity in the next check.
    EXPECT_EQ(try_to_integer_or_infinity(agent, num(1e300)).value(), INT64_MAX - 1);
    EXPECT_EQ(try_to_integer_or_infinity(agent, num(INFINITY)).value(), INT64_MAX);
    EXPECT_EQ(try_to_integer_or_infinity(agent, num(-0.5)).value(), 0);
    // The result has two layers: value() shows that nothing was thrown, and the empty optional
    // inside says that an object cannot be converted on this path.
    EXPECT_FALSE(try_to_integer_or_infinity(agent, Value::heap(ValueTag::Object, 1)).value().has_value());
}

}
