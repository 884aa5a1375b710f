/*
 * Checks BigInt results at the edges where the implementation changes path: the inline range, the
 * exponent and shift limits, the size cap, the step budget, literal parsing and comparison with
 * doubles. Most operands are written as literal text, parsed by string_to_bigint and run through
 * the operator entry point, and results are turned back into text, so parsing and printing are
 * exercised along the way. Expected errors are compared by message.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"

namespace ozmin::vm {

using testing::text_of;
using testing::thrown_message;

namespace {

// GoogleTest builds a new fixture for each test, so a step budget or host hooks set on the agent
// do not carry over to the next one.
class BigIntFixture : public ::testing::Test {
protected:
    // The BigInt of a decimal (or 0x…) literal text.
    Value big(std::string_view text)
    {
        auto result = string_to_bigint(agent, agent.heap.string_from_str(text));
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(result.has_value()) << text;
        return result.value();
    }
    std::string text(Value v)
    {
        auto result = bigint_to_string(agent, v);
        EXPECT_TRUE(result.has_value());
        return text_of(agent.heap, result.value());
    }
    // The text of `x op y`, or "throws: <message>".
    std::string apply(BinaryOpcode op, std::string_view x, std::string_view y)
    {
        auto result = apply_bigint_binary_operator(agent, op, big(x), big(y));
        // Only errors of the operator become text here; an operand that does not parse has already
        // failed the expectation in big.
        if (result.is_error()) {
            return "throws: " + thrown_message(agent, result.error());
        }
        return text(result.value());
    }
    Agent agent;
};

// "-" followed by the text (built without operator+, which trips a GCC 12 false warning).
std::string minus(std::string const& text)
{
    std::string out;
    out.reserve(text.size() + 1);
    out.push_back('-');
    out.append(text);
    return out;
}

std::string power_of_two(unsigned n)
{
    mpz_t v;
    mpz_init(v);
    mpz_ui_pow_ui(v, 2, n);
    char* s = mpz_get_str(nullptr, 10, v);
    std::string out(s);
    void (*free_function)(void*, size_t);
    // mpz_get_str with a null buffer allocates through GMP's own allocator, so the string must go
    // back through the matching free function, which also wants the size with the terminator.
    mp_get_memory_functions(nullptr, nullptr, &free_function);
    free_function(s, out.size() + 1);
    mpz_clear(v);
    return out;
}

}

using BigIntArithmetic = BigIntFixture;

TEST_F(BigIntArithmetic, stays_inline_while_results_fit)
{
    // This is 2^55 - 1, the largest inline value. Adding 1 moves it to the heap, as does
    // subtracting 1 from -2^55 below.
    Value max = big("36028797018963967");
    EXPECT_EQ(max.tag(), ValueTag::SmallBigInt);
    EXPECT_EQ(bigint_add(agent, max, big("1")).tag(), ValueTag::BigInt);
    EXPECT_EQ(bigint_subtract(agent, big("-36028797018963968"), big("1")).tag(), ValueTag::BigInt);
    Value p60 = big(power_of_two(60));
    // Two heap operands whose difference is zero must come back in the inline form.
    EXPECT_EQ(bigint_subtract(agent, p60, big(power_of_two(60))), Value::small_bigint(0));
    // Identity results are the operand itself.
    EXPECT_EQ(bigint_add(agent, p60, Value::small_bigint(0)), p60);
    EXPECT_EQ(
        apply_bigint_binary_operator(agent, BinaryOpcode::Multiplication, p60, Value::small_bigint(1)).value(), p60);
}

TEST_F(BigIntArithmetic, computes_the_edge_list)
{
    using Op = BinaryOpcode;
    // 2^64 needs two 64-bit words, so rows that use it take the heap paths, also when it is the
    // exponent or shift amount.
    std::string const p64 = power_of_two(64);
    struct Case {
        Op op;
        std::string x, y, expected;
    };
    // Rows with 4294967295 and 4294967296 sit on either side of the 32-bit limit for exponents and
    // shift amounts. The limit is tested before the size: 2 to the power 4294967296 reports the
    // exponent bound, while 2 to the power 1048576 is within that bound and reports the size.
    Case const cases[] = {
        { Op::Division, "-36028797018963968", "-1", "36028797018963968" },
        { Op::Division, "7", "-2", "-3" },
        { Op::Remainder, "-7", "2", "-1" },
        { Op::Division, "5", "0", "throws: Division by zero" },
        { Op::Remainder, "5", "0", "throws: Division by zero" },
        { Op::Exponential, "1", "4294967295", "1" },
        { Op::Exponential, "2", "4294967296", "throws: exponent over bounds" },
        { Op::Exponential, "2", "-1", "throws: exponent must be positive" },
        { Op::Exponential, "0", "0", "1" },
        { Op::Exponential, "2", "1048576", "throws: BigInt is too large to allocate" },
        { Op::Exponential, "-2", "3", "-8" },
        { Op::Exponential, "3", "40", "12157665459056928801" },
        { Op::ShiftLeft, "1", "63", "9223372036854775808" },
        { Op::ShiftLeft, "5", "-1", "2" },
        { Op::ShiftRight, "-5", "1", "-3" },
        { Op::ShiftRight, "-1", "100", "-1" },
        { Op::ShiftLeft, "1", "1048576", "throws: BigInt is too large to allocate" },
        { Op::ShiftLeft, power_of_two(50), "20", power_of_two(70) },
        { Op::ShiftRight, power_of_two(70), "69", "2" },
        { Op::ShiftRight, minus(power_of_two(70)), "1000", "-1" },
        { Op::ShiftRightZeroFill, "1", "0", "throws: BigInts have no unsigned right shift, use >> instead" },
        { Op::BitwiseAnd, "-1", "255", "255" },
        { Op::BitwiseOr, p64, "1", "18446744073709551617" },
        { Op::BitwiseXor, minus(p64), "-1", "18446744073709551615" },
        { Op::Multiplication, "94906267", "94906267", "9007199515875289" },
        { Op::Multiplication, minus(p64), p64, minus(power_of_two(128)) },
        { Op::Subtraction, p64, p64, "0" },
        // Mended: a right shift past the bit length gives 0n or -1n, 0n shifted is 0n, and
        // bases -1n, 0n and 1n take any exponent.
        { Op::ShiftRight, "1", "4294967296", "0" },
        { Op::ShiftLeft, "1", "-4294967296", "0" },
        { Op::ShiftRight, "-1", "4294967296", "-1" },
        { Op::ShiftLeft, "0", "4294967296", "0" },
        { Op::ShiftLeft, "0", p64, "0" },
        { Op::ShiftRight, "7", minus(p64), "throws: BigInt is too large to allocate" },
        { Op::ShiftRight, "7", p64, "0" },
        { Op::ShiftLeft, "1", "4294967296", "throws: BigInt is too large to allocate" },
        { Op::Exponential, "1", p64, "1" },
        { Op::Exponential, "0", p64, "0" },
        { Op::Exponential, "-1", p64, "1" },
        { Op::Exponential, "-1", "4294967297", "-1" },
        { Op::Exponential, "1", minus(p64), "throws: exponent must be positive" },
        { Op::Exponential, "2", p64, "throws: exponent over bounds" },
    };
    for (auto const& c : cases) {
        // The trace names the operator by its opcode number, so a failing 7 / -2 shows as "7 op112
        // -2".
        SCOPED_TRACE(c.x + " op" + std::to_string(int(c.op)) + " " + c.y);
        EXPECT_EQ(apply(c.op, c.x, c.y), c.expected);
    }
}

TEST_F(BigIntArithmetic, applies_the_size_cap_inclusively)
{
    // 2^1048575 is a 1 followed by 1048575 zero bits, 1048576 bits in all, which is exactly the
    // cap.
    auto ok = apply_bigint_binary_operator(agent, BinaryOpcode::Exponential, big("2"), big("1048575"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(bigint_bit_length(agent.heap, ok.value()), 1048576u);
    auto shifted = apply_bigint_binary_operator(agent, BinaryOpcode::ShiftLeft, big("1"), big("1048575"));
    ASSERT_TRUE(shifted.has_value());
    // 3n ** 1000000n passes the pre-check and fails after computing.
    agent.step_budget = UINT32_MAX;
    // The estimate sees (2 - 1) * 1000000 bits, under the cap, but the power has 1584963. The
    // charge is 7629882 steps: 2000000 / 64 + 1 = 31251 words, squared and divided by 128.
    auto too_big = apply_bigint_binary_operator(agent, BinaryOpcode::Exponential, big("3"), big("1000000"));
    ASSERT_TRUE(too_big.is_error());
    EXPECT_EQ(thrown_message(agent, too_big.error()), "BigInt is too large to allocate");
}

TEST_F(BigIntArithmetic, charges_long_work_to_the_step_budget)
{
    Value a = apply_bigint_binary_operator(agent, BinaryOpcode::ShiftLeft, big("1"), big("1048575")).value();
    // Set after the value is built, so the difference below comes from bigint_to_string alone.
    agent.step_budget = 3000000;
    ASSERT_TRUE(bigint_to_string(agent, a).has_value());
    // 1048576 bits count as 1048576 / 64 + 1 = 16385 words; squared that is 268468225, and divided
    // by 128 it gives 2097408 steps.
    EXPECT_EQ(agent.step_budget, 3000000u - 2097408u);
    // An interrupt requested by the host ends a charge that exhausts the budget.
    testing::FunctionHostHooks hooks;
    hooks.interrupt = [] { return true; };
    agent.host_hooks = &hooks;
    // The multiplication would cost the same 2097408 steps, far over 10, so the charge consults
    // the hook and fails before the product is computed.
    agent.step_budget = 10;
    auto stopped = apply_bigint_binary_operator(agent, BinaryOpcode::Multiplication, a, a);
    ASSERT_TRUE(stopped.is_error());
    EXPECT_EQ(thrown_message(agent, stopped.error()), "Script terminated: interrupted");
}

TEST_F(BigIntArithmetic, parses_literals_with_their_limits)
{
    struct Case {
        std::string_view text;
        std::string_view expected; // "SyntaxError" for a failure
    };
    // Blank text is zero, but a bare prefix is an error. A sign goes with decimal digits only, so
    // both "-0x10" and "0x-5" fail, and separators, the n suffix and exponents are not accepted.
    Case const cases[] = {
        { "", "0" },
        { "   ", "0" },
        { " 0x1F ", "31" },
        { "-12", "-12" },
        { "+7", "7" },
        { "000000000123", "123" },
        { "0x", "SyntaxError" },
        { "0b", "SyntaxError" },
        { "-0x10", "SyntaxError" },
        { "0x-5", "SyntaxError" },
        { "1_000", "SyntaxError" },
        { "12n", "SyntaxError" },
        { "1e3", "SyntaxError" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = string_to_bigint(agent, agent.heap.string_from_str(c.text));
        if (c.expected == "SyntaxError") {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(testing::thrown_kind(agent, result.error()), ExceptionType::SyntaxError);
            // The message quotes the text as it was passed in, not the part left after trimming
            // and removing the prefix.
            EXPECT_EQ(thrown_message(agent, result.error()), "Cannot convert " + std::string(c.text) + " to a BigInt");
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(text(result.value()), c.expected);
        }
    }
    // Parsing the long literal below charges 3277120 steps: 262144 digits at 5 bits each make
    // 20481 words, squared and divided by 128.
    agent.step_budget = UINT32_MAX;
    // 262144 hex digits of 4 bits make 1048576 bits, exactly the cap. One more digit is refused by
    // the digit count, before any conversion.
    std::string hex = "0x" + std::string(262144, 'f');
    EXPECT_TRUE(string_to_bigint(agent, agent.heap.string_from_str(hex)).has_value());
    auto refused = string_to_bigint(agent, agent.heap.string_from_str(hex + "f"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(thrown_message(agent, refused.error()), "BigInt is too large to allocate");
}

TEST_F(BigIntArithmetic, orders_against_doubles_exactly)
{
    Heap& heap = agent.heap;
    // In the first three rows the integer parts are equal, so the fraction decides, and its effect
    // flips with the sign of the double.
    EXPECT_EQ(bigint_compare_f64(heap, big("2"), 2.5), -1);
    EXPECT_EQ(bigint_compare_f64(heap, big("2"), -2.5), 1);
    EXPECT_EQ(bigint_compare_f64(heap, big("-2"), -2.5), 1);
    EXPECT_EQ(bigint_compare_f64(heap, big("0"), -0.0), 0);
    // 2^53 + 1 has no exact double, so a comparison that rounded the BigInt first would report
    // these two as equal.
    EXPECT_EQ(bigint_compare_f64(heap, big("9007199254740993"), 9007199254740992.0), 1);
    EXPECT_EQ(bigint_compare_f64(heap, big("1"), NAN), 2);
    mpz_t v;
    mpz_init(v);
    bigint_from_f64(-1e300, v);
    EXPECT_EQ(mpz_sgn(v), -1);
    // 1e300 lies between 2^996 and 2^997, hence 997 bits; mpz_sizeinbase ignores the sign.
    EXPECT_EQ(mpz_sizeinbase(v, 2), 997u);
    bigint_from_f64(-0.0, v);
    EXPECT_EQ(mpz_sgn(v), 0);
    mpz_clear(v);
}

}
