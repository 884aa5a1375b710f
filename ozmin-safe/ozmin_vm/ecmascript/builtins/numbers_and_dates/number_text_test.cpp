/*
 * Checks number formatting, BigInt to double conversion, exact summation and the round and pow
 * cores against results worked out independently. The reference helpers split a double into an
 * integer significand and a power of two, then do all rounding in GMP integers, so no
 * floating-point error enters the expected value. Random tests compare the two sides over many
 * inputs from fixed seeds, and tables pin the edges that chance would seldom hit. GMP numbers are
 * initialised and cleared by hand here, so an early exit from a helper has to clear them too.
 */
#include <algorithm>
#include <bit>
#include <charconv>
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
    // The sign bit is dropped, so callers pass the absolute value and handle the sign themselves.
    // The input must be finite, as an all-ones exponent field would be read as an ordinary power.
    uint64_t bits = std::bit_cast<uint64_t>(a);
    int biased = int((bits >> 52) & 0x7FF);
    // Normal doubles carry a hidden top bit that the encoding leaves out; subnormals and zero have
    // none.
    uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (biased == 0 ? 0 : uint64_t(1) << 52);
    mpz_set_ui(significand, m);
    // The bias 1023 plus the 52 fraction bits give 1075. For 1.0 the biased exponent is 1023, so
    // the result is 2^52 * 2^-52. Subnormals share the exponent of the smallest normal, -1074,
    // hence the 1 in place of 0.
    exponent = long(biased == 0 ? 1 : biased) - 1075;
}

// The reference: |x| rounded to p significant digits with exact ties away from zero, by
// rational arithmetic; gives the digits and the power of ten of the first.
std::pair<std::string, long> reference_digits(double x, unsigned p)
{
    // x must be finite and nonzero, since zero has no leading digit and its logarithm is not
    // finite; p must be at least 1.
    mpz_t m, value_numerator, value_denominator, numerator, denominator, n, limit;
    mpz_inits(m, value_numerator, value_denominator, numerator, denominator, n, limit, nullptr);
    long q = 0;
    exact_parts(std::fabs(x), m, q);
    // |x| = value_numerator / value_denominator.
    mpz_set(value_numerator, m);
    mpz_set_ui(value_denominator, 1);
    // A mpz shift count is unsigned, so a negative power of two moves to the denominator instead.
    if (q >= 0) {
        mpz_mul_2exp(value_numerator, value_numerator, mp_bitcnt_t(q));
    } else {
        mpz_mul_2exp(value_denominator, value_denominator, mp_bitcnt_t(-q));
    }
    // numerator / denominator = |x| * 10^-shift.
    auto scale = [&](long shift) {
        // Starts again from the unscaled fraction on each call, so calls with different shifts do
        // not build on each other.
        mpz_set(numerator, value_numerator);
        mpz_set(denominator, value_denominator);
        mpz_ui_pow_ui(limit, 10, mp_bitcnt_t(std::labs(shift)));
        if (shift >= 0) {
            mpz_mul(denominator, denominator, limit);
        } else {
            mpz_mul(numerator, numerator, limit);
        }
    };
    // The decade, exactly: 10^e10 <= |x| < 10^(e10 + 1); log10 only gives a first guess.
    long e10 = long(std::floor(std::log10(std::fabs(x))));
    auto at_least_power = [&](long e) {
        // The comparison overwrites numerator and denominator, which is why the scale for the
        // rounding is set again after the search.
        scale(e);
        return mpz_cmp(numerator, denominator) >= 0;
    };
    // The guess can be off either way near a power of ten: this loop lowers it until the power
    // fits under |x|, the next raises it while a larger power still fits.
    while (!at_least_power(e10)) {
        --e10;
    }
    while (at_least_power(e10 + 1)) {
        ++e10;
    }
    // n = floor((2 * numerator + denominator) / (2 * denominator)): half up.
    scale(e10 - long(p) + 1);
    // With 9.5 and p = 1 the fraction is 19/2, and floor((38 + 2) / 4) gives 10: the tie goes up.
    // The sign was removed beforehand, so up means away from zero.
    mpz_mul_2exp(numerator, numerator, 1);
    mpz_add(numerator, numerator, denominator);
    mpz_mul_2exp(denominator, denominator, 1);
    mpz_fdiv_q(n, numerator, denominator);
    mpz_ui_pow_ui(limit, 10, p);
    // Rounding up a run of nines gives 10^p, one digit too many. The 10 from 9.5 becomes the digit
    // 1 with e10 raised from 0 to 1, which reads as 1e+1.
    if (mpz_cmp(n, limit) == 0) {
        mpz_ui_pow_ui(n, 10, p - 1);
        ++e10;
    }
    // mpz_sizeinbase may overstate the decimal length by one, and mpz_get_str needs room for a
    // sign and a terminator, so the string is cut to its real length afterwards.
    std::string digits(mpz_sizeinbase(n, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, n);
    digits.resize(std::strlen(digits.c_str()));
    mpz_clears(m, value_numerator, value_denominator, numerator, denominator, n, limit, nullptr);
    return { digits, e10 };
}

// Half of the draws are raw bit patterns, the rest short values. The short ones can be zero, which
// callers must skip or be able to handle.
double random_double(std::mt19937_64& random)
{
    // Every finite bit pattern, with extra weight on short decimals where ties live.
    switch (random() % 4) {
    case 0:
        // Thousandths from -1000 to 999.999, whose doubles mostly lie just beside a decimal tie
        // rather than on it.
        return double(int64_t(random() % 2000000) - 1000000) / 1000.0;
    case 1:
        // An integer below 100000 divided by a power of two up to 2^19 is exact, so true ties such
        // as 2.5 occur.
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

// The reference texts of toExponential(p - 1) and toPrecision(p) of a nonzero x, laid out
// from the reference digits.
struct ReferenceTexts {
    // Has p - 1 digits after the point, and no point when p is 1.
    std::string exponential;
    // Equals the exponential text when the exponent falls outside the fixed layout.
    std::string precision;
};

// Both texts come from one rounding, so they can differ in layout but not in digits.
ReferenceTexts reference_texts(double x, unsigned p)
{
    auto [digits, e10] = reference_digits(x, p);
    std::string sign = x < 0 ? "-" : "";
    std::string exponential = sign + digits.substr(0, 1) + (p > 1 ? "." + digits.substr(1) : "") + "e"
        + (e10 < 0 ? "-" : "+") + std::to_string(std::labs(e10));
    std::string precision;
    // The layout is chosen by the exponent after rounding, not before. 9.5e-7 with p = 1 carries
    // to 1e-6, so it gets the fixed form 0.000001.
    if (e10 < -6 || e10 >= long(p)) {
        precision = exponential;
    } else if (e10 >= 0) {
        // 123.456 with p = 4 has digits 1235 and exponent 2, so three digits stand before the
        // point: 123.5. When whole equals p there is no fraction and no point.
        size_t whole = size_t(e10) + 1;
        precision = sign + digits.substr(0, whole) + (whole < p ? "." + digits.substr(whole) : "");
    } else {
        // 0.000123 with p = 2 has exponent -4, so three zeros go between the point and the digits:
        // 0.00012.
        precision = sign + "0." + std::string(size_t(-(e10 + 1)), '0') + digits;
    }
    return { exponential, precision };
}

// The random half of the digit tests: inputs of all magnitudes, with no attention to how many
// digits the shortest form has.
TEST(NumberText, exponential_and_precision_digits_agree_with_exact_rational_rounding)
{
    std::mt19937_64 random(20261228);
    for (int i = 0; i < 1000000; ++i) {
        double x = random_double(random);
        if (x == 0) {
            // The reference cannot find the decade of zero; the tables cover zero instead.
            continue;
        }
        // Up to 20 digits in most rounds, up to 100 in every tenth, where the texts run far past
        // the digits that identify a double.
        unsigned p = 1 + unsigned(random() % (i % 10 == 0 ? 100 : 20));
        ReferenceTexts expected = reference_texts(x, p);
        ASSERT_EQ(format_number_exponential(x, p - 1), expected.exponential) << std::hexfloat << x << " p=" << p;
        ASSERT_EQ(format_number_precision(x, p), expected.precision) << std::hexfloat << x << " p=" << p;
    }
}

// The digits are taken from the shortest round-trip digits when their count k settles the
// rounding (k <= p <= 15, k = p + 1 not ending in 5, k >= p + 2) and from the exact expansion
// otherwise: doubles read from decimals of d digits, with p around d, reach every side of
// those bounds, ties of the shortest digits, carries and subnormals.
TEST(NumberText, precision_digits_of_short_decimals_agree_with_exact_rational_rounding)
{
    std::mt19937_64 random(20270101);
    for (int i = 0; i < 300000; ++i) {
        // Up to 17 digits, the number that is enough to tell any two doubles apart.
        int d = 1 + int(random() % 17);
        uint64_t power = 1; // 10^(d - 1)
        for (int at = 1; at < d; ++at) {
            power *= 10;
        }
        // Gives exactly d digits with a nonzero first one: for d = 3 the range is 100 to 999.
        uint64_t n = power + random() % (9 * power);
        // A last 5 makes halfway shortest digits common, and a run of nines carries.
        if (random() % 4 == 0) {
            n = n - n % 10 + 5;
        } else if (random() % 4 == 0) {
            // Keeps the first digit and sets the rest to nine: 4217 becomes 4999. A single digit
            // stays as it is.
            n = n / power * power + power - 1;
        }
        // From -340 to 309, so that some texts fall below the smallest subnormal or above the
        // largest double.
        int q = int(random() % 650) - 340;
        // Decimal exponents near 0 for the fixed layouts and the short decimal road.
        if (random() % 2 == 0) {
            q = int(random() % 30) - 20;
        }
        std::string text = std::to_string(n) + "e" + std::to_string(q);
        // from_chars leaves its output untouched when the value is out of range, so x stays 0 and
        // the check below skips that text.
        double x = 0;
        std::from_chars(text.data(), text.data() + text.size(), x);
        if (x == 0 || !std::isfinite(x)) {
            continue;
        }
        if (random() % 2 == 0) {
            x = -x;
        }
        int choice = int(random() % 8);
        // Five choices of eight put p within two of d, two take the values 15 and 16, and the last
        // ranges over 1 to 100. The clamp is needed because d = 1 with choice 0 gives -1.
        int p = choice < 5 ? d + choice - 2 : choice == 5 ? 15 : choice == 6 ? 16 : 1 + int(random() % 100);
        p = std::clamp(p, 1, 100);
        ReferenceTexts expected = reference_texts(x, unsigned(p));
        ASSERT_EQ(format_number_exponential(x, uint32_t(p - 1)), expected.exponential) << text << " p=" << p;
        ASSERT_EQ(format_number_precision(x, uint32_t(p)), expected.precision) << text << " p=" << p;
    }
}

TEST(NumberText, precision_texts_at_rounding_edges)
{
    struct Case {
        double x;
        // Counts significant digits, so the matching toExponential argument is one less; no row
        // may use 0, as p - 1 would wrap around.
        uint32_t p;
        char const* precision;
        char const* exponential; // toExponential(p - 1)
    };
    // The literal in a row need not be the value that is rounded: the double for 4.35 lies
    // slightly below it and gives 4.3, while the one for 1.05 lies slightly above and gives 1.1.
    Case const cases[] = {
        // Carries that add a digit, from shortest digits and from exact ties.
        { 9.999995, 6, "10.0000", "1.00000e+1" },
        { 9.9999995, 7, "9.999999", "9.999999e+0" },
        { 999999.5, 6, "1.00000e+6", "1.00000e+6" },
        { 999999.4, 6, "999999", "9.99999e+5" },
        { 999.9995, 6, "1000.00", "1.00000e+3" },
        { 999999999.5, 9, "1.00000000e+9", "1.00000000e+9" },
        { 9.5, 1, "1e+1", "1e+1" },
        { 0.0009999995, 6, "0.00100000", "1.00000e-3" },
        { 9.999995e-07, 6, "0.00000100000", "1.00000e-6" },
        // Exact ties round away from zero; near ties follow the exact value.
        { 2.5, 1, "3", "3e+0" },
        { -1.5, 1, "-2", "-2e+0" },
        { 5.5, 1, "6", "6e+0" },
        { 45.5, 2, "46", "4.6e+1" },
        { 0.125, 2, "0.13", "1.3e-1" },
        { 1234.5, 4, "1235", "1.235e+3" },
        { 1000000.5, 7, "1000001", "1.000001e+6" },
        { 70368744177664.5, 14, "70368744177665", "7.0368744177665e+13" },
        { 1125899906842624.5, 16, "1125899906842625", "1.125899906842625e+15" },
        { 1125899906842624.5, 17, "1125899906842624.5", "1.1258999068426245e+15" },
        { 1.35, 2, "1.4", "1.4e+0" },
        { 1.45, 2, "1.4", "1.4e+0" },
        { 4.35, 2, "4.3", "4.3e+0" },
        { 1.05, 2, "1.1", "1.1e+0" },
        // Shortest digits padded with zeros up to p = 15, the exact digits beyond.
        { 0.1, 15, "0.100000000000000", "1.00000000000000e-1" },
        { 0.1, 16, "0.1000000000000000", "1.000000000000000e-1" },
        { 0.1, 17, "0.10000000000000001", "1.0000000000000001e-1" },
        { 0.3, 16, "0.3000000000000000", "3.000000000000000e-1" },
        { 1e15, 15, "1.00000000000000e+15", "1.00000000000000e+15" },
        { 1e15, 16, "1000000000000000", "1.000000000000000e+15" },
        { 123456789012345.6, 15, "123456789012346", "1.23456789012346e+14" },
        { 123456789012345.6, 16, "123456789012345.6", "1.234567890123456e+14" },
        { 9007199254740992.0, 16, "9007199254740992", "9.007199254740992e+15" },
        { 1e23, 6, "1.00000e+23", "1.00000e+23" },
        { 123456, 6, "123456", "1.23456e+5" },
        { 1234567, 6, "1.23457e+6", "1.23457e+6" },
        { 123.456, 2, "1.2e+2", "1.2e+2" },
        { 0.0009765625, 3, "0.000977", "9.77e-4" },
        // The switch points of the layout.
        { 1e-6, 1, "0.000001", "1e-6" },
        { 1e-7, 1, "1e-7", "1e-7" },
        { 9.5e-7, 1, "0.000001", "1e-6" },
        { -9.5e-7, 1, "-0.000001", "-1e-6" },
        { 5e-7, 1, "5e-7", "5e-7" },
        { 1e-5, 1, "0.00001", "1e-5" },
        { 0.000123, 2, "0.00012", "1.2e-4" },
        { 0.5, 1, "0.5", "5e-1" },
        { 1e21, 1, "1e+21", "1e+21" },
        { 1e21, 21, "1.00000000000000000000e+21", "1.00000000000000000000e+21" },
        { 1e21, 22, "1000000000000000000000", "1.000000000000000000000e+21" },
        { -0.0, 3, "0.00", "0.00e+0" },
        // Subnormals, the smallest normal and the largest double.
        { 5e-324, 1, "5e-324", "5e-324" },
        { 5e-324, 6, "4.94066e-324", "4.94066e-324" },
        { 2.225073858507201e-308, 16, "2.225073858507201e-308", "2.225073858507201e-308" },
        { 2.2250738585072014e-308, 6, "2.22507e-308", "2.22507e-308" },
        { 1.7976931348623157e308, 1, "2e+308", "2e+308" },
        { 1.7976931348623157e308, 6, "1.79769e+308", "1.79769e+308" },
        // p = 100 writes the exact expansion and its zeros.
        { 1.0 / 3, 100,
            "0.33333333333333331482961625624739099293947219848632812500000000000000000000000000000000000000000000"
            "00",
            "3.33333333333333314829616256247390992939472198486328125000000000000000000000000000000000000000000000"
            "0e-1" },
        { 123.456, 100,
            "123.456000000000003069544618483632802963256835937500000000000000000000000000000000000000000000000000"
            "0",
            "1.23456000000000003069544618483632802963256835937500000000000000000000000000000000000000000000000000"
            "0e+2" },
    };
    for (Case const& test : cases) {
        EXPECT_EQ(format_number_precision(test.x, test.p), test.precision) << test.x << " p=" << test.p;
        EXPECT_EQ(format_number_exponential(test.x, test.p - 1), test.exponential) << test.x << " p=" << test.p;
    }
}

// The reference of toFixed: |x| * 10^f rounded half up, by rational arithmetic.
std::string reference_fixed(double x, unsigned f)
{
    // Unlike the significant-digit reference this needs no decade: the number of places is fixed,
    // so a carry just makes the digit string longer, and zero needs no special case.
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
    // Adds one half before the floor by doubling both sides: 0.125 with f = 2 is 12.5 after
    // scaling and rounds to 13.
    mpz_mul_2exp(numerator, numerator, 1);
    mpz_add(numerator, numerator, denominator);
    mpz_mul_2exp(denominator, denominator, 1);
    mpz_fdiv_q(n, numerator, denominator);
    std::string digits(mpz_sizeinbase(n, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, n);
    digits.resize(std::strlen(digits.c_str()));
    mpz_clears(m, numerator, denominator, n, nullptr);
    // Small values need leading zeros so that one digit stands before the point: 13 with f = 2
    // becomes 013 and then 0.13.
    if (digits.size() < f + 1) {
        digits.insert(0, f + 1 - digits.size(), '0');
    }
    // The sign follows x and not the rounded digits, so -0.4 with f = 0 reads -0, while negative
    // zero itself gets no sign.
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
        // toFixed writes values of 1e21 and above as ordinary number text instead of fixed digits.
        // fmod is exact and keeps the sign, so the reduced value is still a useful input.
        if (std::fabs(x) >= 1e21) {
            x = std::fmod(x, 1e21);
        }
        // Up to 24 places in most rounds and up to 100, the largest count the language allows, in
        // every tenth.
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
        // Null skips the precision check. Rows with digits -1 need it, since digits + 1 would ask
        // for 0 significant digits.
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
        // Left empty for -1, which asks for as many digits as the shortest form needs.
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

// Fractions stop once the digits identify the double, so 1.0 / 3 in base 3 is just 0.1, although
// the double is not exactly one third.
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
    // Eleven base-36 digits hold more than the 53 bits of a double, so the text is expected to be
    // zeros after them.
    std::string big = format_number_radix(1e300, 36);
    EXPECT_EQ(big.substr(0, 11), "fhgyjdfcg7s");
    EXPECT_EQ(big.find_first_not_of('0', 11), std::string::npos);
    // The magnitude 2^63 does not fit in int64_t, so negating the value first would overflow; the
    // text is a 1 followed by 63 zeros.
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
    // Above 2^53 doubles are 2 apart, so both odd values in the table are ties: 9007199254740993
    // goes down and 9007199254740995 goes up, each to the even significand.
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
    // 2^1024 is one step past the largest double, so it must become infinity rather than saturate.
    mpz_setbit(huge, 1024);
    EXPECT_EQ(mpz_to_f64_rounded(huge), HUGE_VAL);
    mpz_clear(huge);
}

// The exact sum, scaled by 2^1074, as a reference.
void add_scaled(mpz_t sum, double x)
{
    // Finite doubles are whole multiples of 2^-1074, so after scaling the sum is a plain integer.
    // The exponent from exact_parts is at least -1074, which keeps the shift from going negative.
    // For x = 1 the term is 2^52 shifted by 1022, or 2^1074.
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
    // Infinity has no finite distance to compare, so it is judged by the overflow threshold, with
    // both bounds carrying the same 2^1074 scale as the sum.
    if (std::isinf(r)) {
        // Sums at or past 2^1024 - 2^970 round to infinity.
        mpz_setbit(threshold, 1024 + 1074);
        mpz_t half;
        mpz_init(half);
        mpz_setbit(half, 970 + 1074);
        mpz_sub(threshold, threshold, half);
        mpz_clear(half);
        // The threshold itself counts as infinite, because the halfway case rounds to even and
        // that is the overflow side. For negative infinity this answer is replaced by the mirrored
        // comparison.
        bool ok = mpz_cmp(sum, threshold) >= 0;
        if (r < 0) {
            mpz_neg(threshold, threshold);
            ok = mpz_cmp(sum, threshold) <= 0;
        }
        mpz_clear(threshold);
        return ok;
    }
    // Leaves |sum - candidate| in out, in scaled units, so two candidates can be compared without
    // rounding.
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
    // Testing the two adjacent doubles is enough, as those further out are further from the sum.
    // nextafter also gets the uneven spacing at a power of two right.
    for (double neighbour : { std::nextafter(r, -HUGE_VAL), std::nextafter(r, HUGE_VAL) }) {
        if (std::isinf(neighbour)) {
            continue;
        }
        distance(neighbour, below);
        int order = mpz_cmp(here, below);
        // On an equal distance r wins only when its lowest significand bit is 0, which is the
        // ties-to-even rule.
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
        // Every fiftieth round may add thousands of values, so long runs of carries are reached as
        // well as short sums.
        int count = 1 + int(random() % (round % 50 == 0 ? 6000 : 160));
        ExactSum sum;
        mpz_t reference;
        mpz_init(reference);
        // Shared by the addends of one round, so many of them have similar magnitudes and cancel
        // or overlap instead of being swallowed by one large term.
        int scale = int(random() % 2046) - 1074;
        for (int i = 0; i < count; ++i) {
            double x = 0;
            switch (random() % 3) {
            case 0:
                // Random sign and fraction with an exponent field of at most 2045, so the value is
                // never infinite or NaN.
                x = std::bit_cast<double>((random() & ~(uint64_t(0x7FF) << 52)) | (uint64_t(random() % 2046) << 52));
                break;
            case 1:
                // A 53-bit integer at the round's scale. At very low scales ldexp rounds it to a
                // subnormal, which does no harm as both sums receive the value already rounded.
                x = std::ldexp(double(int64_t(random() >> 11)) * ((random() & 1) ? 1 : -1), scale - 52);
                break;
            default:
                // Signed powers of two within a span of 60 exponents, which bring about exact
                // cancellation and ties.
                x = std::ldexp(1.0, int(random() % 60) + scale / 2) * ((random() & 1) ? 1 : -1);
            }
            if (!std::isfinite(x)) {
                continue;
            }
            sum.add(x);
            add_scaled(reference, x);
        }
        double r = sum.sum();
        // An exact sum of zero must come back as zero of either sign; the sign rules are left to
        // the table of special results.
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
    // The empty sum is -0.0, and it stays so while the addends are negative zeros; one positive
    // zero, or 3 and -3 cancelling, makes it +0.0. Finite overflow on the way does not stick: the
    // largest double twice and then its negative gives the largest double. 1 + 2^-53 is a tie that
    // goes to 1, and a further 2^-1074 lifts it to the next double.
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
        // NaN is unequal to itself, so it needs its own check, and 0.0 equals -0.0, so the sign
        // bit is compared separately.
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
    // Halves go towards positive infinity, so -2.5 gives -2 and -0.5 gives -0.0. For
    // 0.49999999999999994 the sum x + 0.5 itself rounds to 1, so a plain floor(x + 0.5) would fail
    // this row.
    Case const rounds[] = { { -0.5, -0.0 }, { 0.49999999999999994, 0.0 }, { 2.5, 3 }, { -2.5, -2 }, { -0.0, -0.0 },
        { 4503599627370495.5, 4503599627370496.0 }, { -4503599627370495.5, -4503599627370495.0 } };
    for (Case const& test : rounds) {
        EXPECT_EQ(math_round_f64(test.x), test.rounded) << test.x;
        EXPECT_EQ(std::signbit(math_round_f64(test.x)), std::signbit(test.rounded)) << test.x;
    }
    // These results differ from C, where pow(1, y) is 1 even for NaN and pow(-1, y) is 1 for an
    // infinite y; the language asks for NaN.
    EXPECT_TRUE(std::isnan(math_pow_f64(1, HUGE_VAL)));
    EXPECT_TRUE(std::isnan(math_pow_f64(-1, -HUGE_VAL)));
    EXPECT_TRUE(std::isnan(math_pow_f64(1, NAN)));
    EXPECT_EQ(math_pow_f64(NAN, 0), 1);
    EXPECT_TRUE(std::isnan(math_pow_f64(-8, 1.0 / 3)));
    // An odd negative integer power of negative zero keeps the sign, giving negative infinity.
    EXPECT_EQ(math_pow_f64(-0.0, -3), -HUGE_VAL);
}

}
}
