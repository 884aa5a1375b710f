#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

namespace ozmin::vm {
namespace {

uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }

// Math.round by its definition, floor(x + 1/2) with x's sign: the sum is exact in the 64-bit
// significand of long double wherever |x| >= 2^-11, and below that any rounding of it still
// floors to 0.
double reference_round(double x)
{
    if (!std::isfinite(x)) {
        return x;
    }
    return std::copysign(double(std::floor(static_cast<long double>(x) + 0.5L)), x);
}

// The branchy Number::exponentiate the core replaced: every ECMA-262 case tested before pow.
double reference_pow(double base, double exponent)
{
    if (std::isnan(exponent)) {
        return NAN;
    }
    if (exponent == 0) {
        return 1;
    }
    if (std::isnan(base)) {
        return NAN;
    }
    if (std::isinf(exponent) && std::fabs(base) == 1) {
        return NAN;
    }
    return std::pow(base, exponent);
}

// The doubles where rounding and pow change behaviour: zeros, halves, the last double below
// a half, subnormals, the neighbours of 2^52 (where halves end) and of 2^53 (where odd
// integers end), infinities and NaN, each with both signs.
std::vector<double> edge_values()
{
    double const positives[] = { 0.0, 0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp-1023, 0.49999999999999994, 0.5,
        0.5000000000000001, 1, 1.5, 2.5, 3.5, 0x1p51 + 0.5, 0x1p52 - 1.5, 0x1p52 - 0.5, 0x1p52, 0x1p52 + 1, 0x1p53 - 1,
        0x1p53, 0x1p53 + 2, 0x1.fffffffffffffp1023, HUGE_VAL, NAN, 1.0 / 3, 8, 0.75, 2 };
    std::vector<double> values;
    for (double x : positives) {
        values.push_back(x);
        values.push_back(-x);
        if (std::isfinite(x) && x != 0) {
            values.push_back(std::nextafter(x, 0.0));
            values.push_back(-std::nextafter(x, HUGE_VAL));
        }
    }
    return values;
}

TEST(MathCores, round_matches_floor_of_x_plus_a_half)
{
    std::vector<double> values = edge_values();
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        uint64_t word = random();
        switch (i % 3) {
        case 0: // Any double.
            values.push_back(std::bit_cast<double>(word));
            break;
        case 1: // Halves and their neighbours below 2^53.
            values.push_back(std::nextafter(double(int64_t(word >> 11) - (int64_t(1) << 52)) / 2, double(i % 5 - 2)));
            break;
        default: // Small magnitudes, where the sign of a zero result matters.
            values.push_back(std::ldexp(double(int64_t(word >> 12) - (int64_t(1) << 51)), -52 - int(word & 7)));
            break;
        }
    }
    for (double x : values) {
        double expected = reference_round(x);
        if (std::isnan(x)) {
            EXPECT_EQ(bits_of(math_round_f64(x)), bits_of(x));
        } else {
            EXPECT_EQ(bits_of(math_round_f64(x)), bits_of(expected)) << std::hexfloat << x;
        }
    }
}

TEST(MathCores, pow_matches_every_case_tested_before_pow)
{
    std::vector<double> values = edge_values();
    for (double exponent : { 3.0, -3.0, 0x1p53 - 1, 0.5, -0.5, 4.0 }) {
        values.push_back(exponent);
    }
    for (double base : values) {
        for (double exponent : values) {
            EXPECT_EQ(bits_of(math_pow_f64(base, exponent)), bits_of(reference_pow(base, exponent)))
                << std::hexfloat << base << " ** " << exponent;
        }
    }
    // The rows where C's pow and ECMA-262 part.
    struct Case {
        double base;
        double exponent;
        double expected;
    };
    Case const rows[] = { { 1, HUGE_VAL, NAN }, { 1, -HUGE_VAL, NAN }, { -1, HUGE_VAL, NAN }, { -1, -HUGE_VAL, NAN },
        { 1, NAN, NAN }, { NAN, 0.0, 1 }, { NAN, -0.0, 1 }, { -0.0, -3, -HUGE_VAL }, { -0.0, 3, -0.0 },
        { -HUGE_VAL, 3, -HUGE_VAL }, { -HUGE_VAL, -3, -0.0 }, { -2, 0x1p53 + 2, HUGE_VAL }, { -2, 3, -8 } };
    for (Case const& row : rows) {
        double result = math_pow_f64(row.base, row.exponent);
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(result)) << row.base << " ** " << row.exponent;
        } else {
            EXPECT_EQ(bits_of(result), bits_of(row.expected)) << row.base << " ** " << row.exponent;
        }
    }
}

// The entry keeps a safe inline integer for ceil, floor and trunc and takes its magnitude for
// abs; an inline integer past the safe ones (the form can hold them) goes through its double as
// the function's own conversion does, and comes back in the double's form.
TEST(MathFastEntry, inline_integers_answer_in_the_form_of_their_double)
{
    Agent agent;
    int64_t const safe = (int64_t(1) << 53) - 1;
    int64_t const integers[] = { 0, 1, -1, 12345, -12345, safe, -safe, safe + 1, -safe - 1, (int64_t(1) << 54) + 1,
        -(int64_t(1) << 54) - 3 };
    struct Entry {
        uint8_t fast_id;
        double (*core)(double);
    };
    Entry const entries[] = { { 0, [](double x) { return std::fabs(x); } },
        { 1, [](double x) { return std::ceil(x); } }, { 2, [](double x) { return std::floor(x); } },
        { 5, math_round_f64 }, { 8, [](double x) { return std::trunc(x); } } };
    for (Entry const& entry : entries) {
        for (int64_t n : integers) {
            Value argument = Value::integer(n);
            Value answer = math_fast_call(agent, entry.fast_id, ArgumentsList(&argument, 1));
            double expected = entry.core(double(n));
            if (entry.fast_id == 5) {
                // Math.round's own behaviour returns any inline integer argument as it is.
                EXPECT_EQ(answer, argument) << n;
            } else if (expected == std::trunc(expected) && std::fabs(expected) <= double(safe)) {
                EXPECT_EQ(answer, Value::integer(int64_t(expected))) << int(entry.fast_id) << " " << n;
            } else {
                ASSERT_TRUE(answer.is_number());
                EXPECT_NE(answer.tag(), ValueTag::Integer) << int(entry.fast_id) << " " << n;
                EXPECT_EQ(bits_of(number_value(agent.heap, answer)), bits_of(expected))
                    << int(entry.fast_id) << " " << n;
            }
        }
    }
}

}
}
