#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gmp.h>
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/exact_sum.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

namespace ozmin::vm {
namespace {

// A double's exact value as significand * 2^exponent.
void exact_parts(double a, mpz_t significand, long& exponent)
{
    uint64_t bits = std::bit_cast<uint64_t>(a);
    int biased = int((bits >> 52) & 0x7FF);
    uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (biased == 0 ? 0 : uint64_t(1) << 52);
    mpz_set_ui(significand, m);
    exponent = long(biased == 0 ? 1 : biased) - 1075;
}

// The reference: |x| rounded to p significant digits with exact ties away from zero, by
// rational arithmetic; gives the digits and the power of ten of the first.
std::pair<std::string, long> reference_digits(double x, unsigned p)
{
    mpz_t m, numerator, denominator, n, limit;
    mpz_inits(m, numerator, denominator, n, limit, nullptr);
    long q = 0;
    exact_parts(std::fabs(x), m, q);
    long e10 = long(std::floor(std::log10(std::fabs(x))));
    std::string digits;
    for (int attempt = 0; attempt < 4; ++attempt) {
        long shift = e10 - long(p) + 1;
        mpz_set(numerator, m);
        mpz_set_ui(denominator, 1);
        if (q >= 0) {
            mpz_mul_2exp(numerator, numerator, mp_bitcnt_t(q));
        } else {
            mpz_mul_2exp(denominator, denominator, mp_bitcnt_t(-q));
        }
        mpz_ui_pow_ui(limit, 10, mp_bitcnt_t(std::labs(shift)));
        if (shift >= 0) {
            mpz_mul(denominator, denominator, limit);
        } else {
            mpz_mul(numerator, numerator, limit);
        }
        // n = floor((2 * numerator + denominator) / (2 * denominator)): half up.
        mpz_mul_2exp(numerator, numerator, 1);
        mpz_add(numerator, numerator, denominator);
        mpz_mul_2exp(denominator, denominator, 1);
        mpz_fdiv_q(n, numerator, denominator);
        mpz_ui_pow_ui(limit, 10, p);
        if (mpz_cmp(n, limit) >= 0) {
            ++e10;
            continue;
        }
        mpz_ui_pow_ui(limit, 10, p - 1);
        if (mpz_cmp(n, limit) < 0) {
            --e10;
            continue;
        }
        digits.resize(mpz_sizeinbase(n, 10) + 2);
        mpz_get_str(digits.data(), 10, n);
        digits.resize(std::strlen(digits.c_str()));
        break;
    }
    mpz_clears(m, numerator, denominator, n, limit, nullptr);
    return { digits, e10 };
}

double random_double(std::mt19937_64& random)
{
    // Every finite bit pattern, with extra weight on short decimals where ties live.
    switch (random() % 4) {
    case 0:
        return double(int64_t(random() % 2000000) - 1000000) / 1000.0;
    case 1:
        return std::ldexp(double(random() % 100000), -int(random() % 20));
    default:
        for (;;) {
            double x = std::bit_cast<double>(random());
            if (std::isfinite(x) && x != 0) {
                return x;
            }
        }
    }
}

TEST(NumberText, exponential_and_precision_digits_agree_with_exact_rational_rounding)
{
    std::mt19937_64 random(20261228);
    for (int i = 0; i < 1000000; ++i) {
        double x = random_double(random);
        if (x == 0) {
            continue;
        }
        unsigned p = 1 + unsigned(random() % (i % 10 == 0 ? 100 : 20));
        auto [digits, e10] = reference_digits(x, p);
        std::string expected = (x < 0 ? "-" : "") + digits.substr(0, 1) + (p > 1 ? "." + digits.substr(1) : "") + "e"
            + (e10 < 0 ? "-" : "+") + std::to_string(std::labs(e10));
        ASSERT_EQ(format_number_exponential(x, p - 1), expected) << std::hexfloat << x << " p=" << p;
        if (e10 < -6 || e10 >= long(p)) {
            ASSERT_EQ(format_number_precision(x, p), expected) << std::hexfloat << x << " p=" << p;
        }
    }
}

// The reference of toFixed: |x| * 10^f rounded half up, by rational arithmetic.
std::string reference_fixed(double x, unsigned f)
{
    mpz_t m, numerator, denominator, n;
    mpz_inits(m, numerator, denominator, n, nullptr);
    long q = 0;
    exact_parts(std::fabs(x), m, q);
    mpz_ui_pow_ui(numerator, 10, f);
    mpz_mul(numerator, numerator, m);
    mpz_set_ui(denominator, 1);
    if (q >= 0) {
        mpz_mul_2exp(numerator, numerator, mp_bitcnt_t(q));
    } else {
        mpz_mul_2exp(denominator, denominator, mp_bitcnt_t(-q));
    }
    mpz_mul_2exp(numerator, numerator, 1);
    mpz_add(numerator, numerator, denominator);
    mpz_mul_2exp(denominator, denominator, 1);
    mpz_fdiv_q(n, numerator, denominator);
    std::string digits(mpz_sizeinbase(n, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, n);
    digits.resize(std::strlen(digits.c_str()));
    mpz_clears(m, numerator, denominator, n, nullptr);
    if (digits.size() < f + 1) {
        digits.insert(0, f + 1 - digits.size(), '0');
    }
    std::string text = x < 0 ? "-" : "";
    text += digits.substr(0, digits.size() - f);
    if (f > 0) {
        text += "." + digits.substr(digits.size() - f);
    }
    return text;
}

TEST(NumberText, fixed_digits_agree_with_exact_rational_rounding)
{
    std::mt19937_64 random(1228);
    for (int i = 0; i < 300000; ++i) {
        double x = random_double(random);
        if (std::fabs(x) >= 1e21) {
            x = std::fmod(x, 1e21);
        }
        unsigned f = unsigned(random() % (i % 10 == 0 ? 101 : 25));
        ASSERT_EQ(format_number_fixed(x, f), reference_fixed(x, f)) << std::hexfloat << x << " f=" << f;
    }
}

TEST(NumberText, fixed_texts_of_the_standard_cases)
{
    struct Case {
        double x;
        int digits; // -1: toExponential without digits.
        char const* exponential;
        char const* precision;
    };
    Case const cases[] = {
        { 123, -1, "1.23e+2", nullptr },
        { 123, 0, "1e+2", nullptr },
        { -5, -1, "-5e+0", nullptr },
        { 1.25, 1, "1.3e+0", nullptr },
        { -0.0, -1, "0e+0", nullptr },
        { 0, 2, "0.00e+0", "0.00" },
        { 123.456, 3, "1.235e+2", "123.5" },
        { 0.000001234, 1, "1.2e-6", "0.0000012" },
        { 0.0000001234, 1, "1.2e-7", "1.2e-7" },
        { 123456, 1, "1.2e+5", "1.2e+5" },
        { 99.99, 1, "1.0e+2", "1.0e+2" },
        { 1e-300, 2, "1.00e-300", "1.00e-300" },
        { 2.5, 0, "3e+0", "3" },
        { 0.5, 0, "5e-1", "0.5" },
        { 1e21, 0, "1e+21", "1e+21" },
        { 25, 0, "3e+1", "3e+1" },
    };
    for (Case const& test : cases) {
        std::optional<uint32_t> digits;
        if (test.digits >= 0) {
            digits = uint32_t(test.digits);
        }
        EXPECT_EQ(format_number_exponential(test.x, digits), test.exponential) << test.x;
        if (test.precision != nullptr) {
            EXPECT_EQ(format_number_precision(test.x, uint32_t(test.digits + 1)), test.precision) << test.x;
        }
    }
}

TEST(NumberText, radix_texts_of_doubles_and_integers)
{
    struct Case {
        double x;
        uint32_t radix;
        char const* text;
    };
    Case const cases[] = {
        { 255, 16, "ff" },
        { -255, 2, "-11111111" },
        { 0.5, 2, "0.1" },
        { -0.0, 2, "0" },
        { NAN, 36, "NaN" },
        { -HUGE_VAL, 7, "-Infinity" },
        { 0.1, 2, "0.0001100110011001100110011001100110011001100110011001101" },
        { 0.1, 3, "0.0022002200220022002200220022002201" },
        { 1.0 / 3, 3, "0.1" },
        { 3.14159, 16, "3.243f3e0370cdc" },
        { 0x1p60, 2, "1000000000000000000000000000000000000000000000000000000000000" },
    };
    for (Case const& test : cases) {
        EXPECT_EQ(format_number_radix(test.x, test.radix), test.text) << test.x << " " << test.radix;
    }
    std::string big = format_number_radix(1e300, 36);
    EXPECT_EQ(big.substr(0, 11), "fhgyjdfcg7s");
    EXPECT_EQ(big.find_first_not_of('0', 11), std::string::npos);
    EXPECT_EQ(format_integer_radix(INT64_MIN, 2), "-1" + std::string(63, '0'));
    EXPECT_EQ(format_integer_radix(-35, 36), "-z");
    EXPECT_EQ(format_integer_radix(0, 7), "0");
}

TEST(NumberText, bigint_conversion_rounds_once)
{
    struct Case {
        char const* decimal;
        double expected;
    };
    Case const cases[] = {
        // 2^117 + 2^64 + 1: the sticky bit lifts a false tie.
        { "166153499473114502559719956244594689", 0x1p117 + 0x1p65 },
        { "-9223372036854775808", -0x1p63 },
        { "18446744073709551616", 0x1p64 },
        { "9007199254740993", 9007199254740992.0 },
        { "9007199254740995", 9007199254740996.0 },
    };
    for (Case const& test : cases) {
        mpz_t value;
        mpz_init_set_str(value, test.decimal, 10);
        EXPECT_EQ(mpz_to_f64_rounded(value), test.expected) << test.decimal;
        mpz_clear(value);
    }
    mpz_t huge;
    mpz_init(huge);
    mpz_setbit(huge, 1024);
    EXPECT_EQ(mpz_to_f64_rounded(huge), HUGE_VAL);
    mpz_clear(huge);
}

// The exact sum, scaled by 2^1074, as a reference.
void add_scaled(mpz_t sum, double x)
{
    mpz_t m;
    mpz_init(m);
    long q = 0;
    exact_parts(std::fabs(x), m, q);
    mpz_mul_2exp(m, m, mp_bitcnt_t(q + 1074));
    if (x < 0) {
        mpz_sub(sum, sum, m);
    } else {
        mpz_add(sum, sum, m);
    }
    mpz_clear(m);
}

// Whether `r` is the double nearest to the scaled exact sum (ties to even).
bool is_nearest(mpz_t sum, double r)
{
    mpz_t threshold;
    mpz_init(threshold);
    if (std::isinf(r)) {
        // Sums at or past 2^1024 - 2^970 round to infinity.
        mpz_setbit(threshold, 1024 + 1074);
        mpz_t half;
        mpz_init(half);
        mpz_setbit(half, 970 + 1074);
        mpz_sub(threshold, threshold, half);
        mpz_clear(half);
        bool ok = mpz_cmp(sum, threshold) >= 0;
        if (r < 0) {
            mpz_neg(threshold, threshold);
            ok = mpz_cmp(sum, threshold) <= 0;
        }
        mpz_clear(threshold);
        return ok;
    }
    auto distance = [&](double candidate, mpz_t out) {
        mpz_set_ui(out, 0);
        add_scaled(out, candidate);
        mpz_sub(out, sum, out);
        mpz_abs(out, out);
    };
    mpz_t here, below, above;
    mpz_inits(here, below, above, nullptr);
    distance(r, here);
    bool ok = true;
    for (double neighbour : { std::nextafter(r, -HUGE_VAL), std::nextafter(r, HUGE_VAL) }) {
        if (std::isinf(neighbour)) {
            continue;
        }
        distance(neighbour, below);
        int order = mpz_cmp(here, below);
        if (order > 0 || (order == 0 && (std::bit_cast<uint64_t>(r) & 1) != 0)) {
            ok = false;
        }
    }
    mpz_clears(here, below, above, threshold, nullptr);
    return ok;
}

TEST(ExactSum, sums_agree_with_exact_integer_references)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 10000; ++round) {
        int count = 1 + int(random() % (round % 50 == 0 ? 6000 : 160));
        ExactSum sum;
        mpz_t reference;
        mpz_init(reference);
        int scale = int(random() % 2046) - 1074;
        for (int i = 0; i < count; ++i) {
            double x = 0;
            switch (random() % 3) {
            case 0:
                x = std::bit_cast<double>((random() & ~(uint64_t(0x7FF) << 52)) | (uint64_t(random() % 2046) << 52));
                break;
            case 1:
                x = std::ldexp(double(int64_t(random() >> 11)) * ((random() & 1) ? 1 : -1), scale - 52);
                break;
            default:
                x = std::ldexp(1.0, int(random() % 60) + scale / 2) * ((random() & 1) ? 1 : -1);
            }
            if (!std::isfinite(x)) {
                continue;
            }
            sum.add(x);
            add_scaled(reference, x);
        }
        double r = sum.sum();
        ASSERT_TRUE(mpz_sgn(reference) != 0 || r == 0) << round;
        if (mpz_sgn(reference) != 0) {
            ASSERT_TRUE(is_nearest(reference, r)) << round << " " << std::hexfloat << r;
        }
        mpz_clear(reference);
    }
}

TEST(ExactSum, special_results)
{
    struct Case {
        std::vector<double> addends;
        double expected;
    };
    Case const cases[] = {
        { {}, -0.0 },
        { { -0.0, -0.0 }, -0.0 },
        { { -0.0, 0.0 }, 0.0 },
        { { 1e20, 0.1, -1e20 }, 0.1 },
        { { HUGE_VAL, -HUGE_VAL }, NAN },
        { { HUGE_VAL, 1 }, HUGE_VAL },
        { { 1.7976931348623157e308, 1.7976931348623157e308 }, HUGE_VAL },
        { { 1.7976931348623157e308, 1.7976931348623157e308, -1.7976931348623157e308 }, 1.7976931348623157e308 },
        { { 1, NAN, HUGE_VAL }, NAN },
        { { 0x1p-1074, 0x1p-1074 }, 0x1p-1073 },
        { { 1, 0x1p-53 }, 1 },
        { { 1, 0x1p-53, 0x1p-1074 }, 1 + 0x1p-52 },
        { { 3, -3 }, 0.0 },
    };
    for (Case const& test : cases) {
        ExactSum sum;
        for (double x : test.addends) {
            sum.add(x);
        }
        double r = sum.sum();
        if (std::isnan(test.expected)) {
            EXPECT_TRUE(std::isnan(r));
        } else {
            EXPECT_EQ(r, test.expected);
            EXPECT_EQ(std::signbit(r), std::signbit(test.expected));
        }
    }
}

TEST(MathCores, round_and_pow_special_values)
{
    struct Case {
        double x;
        double rounded;
    };
    Case const rounds[] = { { -0.5, -0.0 }, { 0.49999999999999994, 0.0 }, { 2.5, 3 }, { -2.5, -2 }, { -0.0, -0.0 },
        { 4503599627370495.5, 4503599627370496.0 }, { -4503599627370495.5, -4503599627370495.0 } };
    for (Case const& test : rounds) {
        EXPECT_EQ(math_round_f64(test.x), test.rounded) << test.x;
        EXPECT_EQ(std::signbit(math_round_f64(test.x)), std::signbit(test.rounded)) << test.x;
    }
    EXPECT_TRUE(std::isnan(math_pow_f64(1, HUGE_VAL)));
    EXPECT_TRUE(std::isnan(math_pow_f64(-1, -HUGE_VAL)));
    EXPECT_TRUE(std::isnan(math_pow_f64(1, NAN)));
    EXPECT_EQ(math_pow_f64(NAN, 0), 1);
    EXPECT_TRUE(std::isnan(math_pow_f64(-8, 1.0 / 3)));
    EXPECT_EQ(math_pow_f64(-0.0, -3), -HUGE_VAL);
}

}
}
