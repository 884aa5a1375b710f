/*
 * Checks the number readers and writers in two ways. Tables of hand-picked texts and values pin
 * down the edges: where a number ends, how ties round, the limits of each format and the change of
 * notation. A long run of random texts then holds most of the same functions against the C
 * library, bit for bit where values are read. The tests share no data, but the random one sets the
 * locale of the whole process.
 */
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cstd/number_conversions.h"

namespace cstd {
namespace {

TEST(Cstd, StrtodConsumesOnlyTheNumber)
{
    struct Case {
        std::string_view text;
        uint64_t consumed;
        double value;
    };
    // The subnormal rows exercise gradual underflow. In "0x1.8p-1074" one bit of precision is
    // left: the kept bit is 1, the removed part is exactly half, and the tie goes to the even 2,
    // which is 0x1p-1073. In "0x0.fffffffffffff8p-1022" the tie carries 52 one bits into 2^52, the
    // pattern of the smallest normal.
    Case const cases[] = {
        { "  -12.5e3px", 9, -12500.0 },
        { " +.5", 4, 0.5 },
        { ".", 0, 0 },
        { "e5", 0, 0 },
        { "+", 0, 0 },
        { "1e", 1, 1 },
        { "1e+", 1, 1 },
        { "1E-x", 1, 1 },
        { "0x", 1, 0 },
        { "0xg", 1, 0 },
        { "0x1p", 3, 1 },
        { "0X1.8P1", 7, 3 },
        { "0x.8", 4, 0.5 },
        { "0x1.2.3", 5, 1.125 },
        { "INFINITY", 8, INFINITY },
        { "infinit", 3, INFINITY },
        { "1e400", 5, INFINITY },
        { "1e-400", 6, 0 },
        { "15.5px", 4, 15.5 },
        { "0x1p-1074", 9, 0x1p-1074 },
        { "0x1p-1075", 9, 0 },
        { "0x1.0000000000001p-1075", 23, 0x1p-1074 },
        { "0x1.8p-1074", 11, 0x1p-1073 },
        { "0x1p1024", 8, INFINITY },
        { "0x1p99999999999", 15, INFINITY },
        { "0x1p-99999999999", 16, 0 },
        { "0x1.fffffffffffff8p0", 20, 2.0 },
        { "0x1.fffffffffffff7ffffffffp0", 28, 0x1.fffffffffffffp0 },
        { "0x0.fffffffffffff8p-1022", 24, 0x1p-1022 },
        { "0x123456789abcdef0123456789abcdef0123p0", 39, 0x123456789abcdef0123456789abcdef0123p0 },
        { "0x1P+4", 6, 16 },
        { "5e-324", 6, 0x1p-1074 },
        { "2.4703282292062327e-324", 23, 0 },
        { "2.4703282292062328e-324", 23, 0x1p-1074 },
        { "1797693134862315807937289714053e278", 35, DBL_MAX },
        { "1797693134862315807937289714054e278", 35, INFINITY },
        { "0.000000000000000000000000000000000001e-300", 43, 0 },
    };
    for (auto const& c : cases) {
        auto const r = cstd_strtod(c.text);
        EXPECT_EQ(r.consumed, c.consumed) << c.text;
        // Equality treats -0 as 0 and can never hold for NaN, so those cases are tested after the
        // loop by sign and length.
        EXPECT_EQ(r.value, c.value) << c.text;
    }
    EXPECT_EQ(cstd_strtod("nan(abc_1)").consumed, 10u);
    EXPECT_EQ(cstd_strtod("nan(a-b)").consumed, 3u);
    EXPECT_TRUE(std::signbit(cstd_strtod("-nan").value));
    EXPECT_TRUE(std::signbit(cstd_strtod("-0").value));
}

TEST(Cstd, AtofRoundsOnceToSinglePrecision)
{
    struct Case {
        std::string_view text;
        uint64_t consumed;
        float value;
    };
    // Just above 2^24 singles are two apart. 16777217 is half way between 16777216 and 16777218,
    // and 16777219 between 16777218 and 16777220; both ties go to the one with an even mantissa.
    Case const cases[] = {
        { "16777217", 8, 16777216.0f },
        { "16777219", 8, 16777220.0f },
        { "3.4028236e38", 12, INFINITY },
        { "3.4028235e38", 12, FLT_MAX },
        { "0x1p-149", 8, 0x1p-149f },
        { "0x1p-150", 8, 0 },
        { "0x1.000002p-150", 15, 0x1p-149f },
        { "0x1.ffffffp0", 12, 2.0f },
        { "0x1.fffffefp0", 13, 0x1.fffffep0f },
        // 1 + 2^-24 is half way between two singles and ties go to the even one, 1. Just above
        // it the nearest double is that half-way point, so rounding through a double would
        // give 1 where the nearest single is 1 + 2^-23.
        { "1.000000059604644775390625", 26, 1.0f },
        { "1.0000000596046447753906251", 27, 0x1.000002p0f },
        { "1.0000000596046447753906249", 27, 1.0f },
        { "  -2.5em", 6, -2.5f },
        { "nan(x)", 6, NAN },
    };
    for (auto const& c : cases) {
        auto const r = cstd_atof(c.text);
        EXPECT_EQ(r.consumed, c.consumed) << c.text;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(r.value)) << c.text;
        } else {
            EXPECT_EQ(r.value, c.value) << c.text;
        }
    }
    EXPECT_TRUE(std::signbit(cstd_atof("-0").value));
}

TEST(Cstd, HexMantissaKeeps128BitsAndASticky)
{
    // Two digits give 0x18; the one after the point takes 4 off the power, the exponent adds 3,
    // and `end` stops before the x.
    auto const m = cstd_parse_hex_mantissa("1.8p3x");
    EXPECT_EQ(m.state, HexMantissaState::Exact);
    EXPECT_EQ(m.low, 0x18u);
    EXPECT_EQ(m.exponent_adjustment, -4 + 3);
    EXPECT_EQ(m.end, 5u);
    EXPECT_EQ(cstd_parse_hex_mantissa("").state, HexMantissaState::NoDigits);
    EXPECT_EQ(cstd_parse_hex_mantissa(".p1").state, HexMantissaState::NoDigits);
    // Thirty-two f digits fill all 128 bits. The two digits after them are dropped and add 4 each
    // to the power, the 1 among them sets the sticky flag, and the bare p is not counted, so `end`
    // is 34.
    auto const long_digits = cstd_parse_hex_mantissa(std::string(32, 'f') + "01" + "p");
    EXPECT_EQ(long_digits.state, HexMantissaState::Sticky);
    EXPECT_EQ(long_digits.high, ~uint64_t(0));
    EXPECT_EQ(long_digits.exponent_adjustment, 8);
    EXPECT_EQ(long_digits.end, 34u);
    // Dropped zeros lose nothing, so the mantissa stays exact.
    auto const zeros = cstd_parse_hex_mantissa(std::string(32, '1') + "00");
    EXPECT_EQ(zeros.state, HexMantissaState::Exact);
    EXPECT_EQ(cstd_parse_hex_mantissa("1p-" + std::string(30, '9')).exponent_adjustment, -(int64_t(1) << 40));
    auto const scan = cstd_scan_decimal("5.e+x");
    EXPECT_TRUE(scan.found);
    EXPECT_EQ(scan.length, 2u);
    EXPECT_FALSE(cstd_scan_decimal(".e1").found);
}

TEST(Cstd, FormatGFollowsPercentG)
{
    struct Case {
        double value;
        std::string_view text;
    };
    // The first four rows sit on both sides of each switch of notation: exponents 5 and 6, then -4
    // and -5. 999999.5 has exponent 5 until rounding to six digits lifts it to 6.
    Case const cases[] = {
        { 100000, "100000" },
        { 1000000, "1e+06" },
        { 0.0001, "0.0001" },
        { 0.00001, "1e-05" },
        { 123456789, "1.23457e+08" },
        { -1.5, "-1.5" },
        { 1e100, "1e+100" },
        { 999999.5, "1e+06" },
        { 0.1 + 0.2, "0.3" },
        { -0.0, "-0" },
        { 0.0, "0" },
        { INFINITY, "inf" },
        { -INFINITY, "-inf" },
        { -NAN, "-nan" },
        { 5e-324, "4.94066e-324" },
        { 0.000123456789, "0.000123457" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(cstd_format_g(c.value), c.text) << c.text;
    }
    EXPECT_EQ(cstd_nan_text(NAN), "nan");
}

// The C library in the "C" locale is the reference: random number texts of every form
// must read and write the same through both.
TEST(Cstd, AgreesWithTheCLibraryOnRandomTexts)
{
    // std::strtod and std::snprintf take the decimal point from the locale, so the comparison
    // needs one that uses ".".
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 random(20261228);
    auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (random() % 4 == 0) {
            text += pick(" \t\n+-");
        }
        if (random() % 5 == 0) {
            text += "0x";
        }
        // About one round in eight may reach 59 digits, enough to go past the 128 bits a
        // hexadecimal mantissa can hold.
        size_t const digits = random() % (random() % 8 == 0 ? 60 : 12);
        for (size_t i = 0; i < digits; ++i) {
            text += pick(text.find('x') != std::string::npos ? "0123456789abcdefABCDEF.." : "0123456789..");
        }
        if (random() % 3 == 0) {
            text += pick(text.find('x') != std::string::npos ? "pP" : "eE");
            text += pick("+-0123456789");
            text += std::to_string(random() % 400);
        }
        if (random() % 4 == 0) {
            text += pick("px% e");
        }
        char* end = nullptr;
        double const expected = std::strtod(text.c_str(), &end);
        auto const got = cstd_strtod(text);
        // The C functions set `end` to the start of the text when nothing converts, which matches
        // a count of 0.
        ASSERT_EQ(got.consumed, uint64_t(end - text.c_str())) << text;
        // Comparing bytes tells -0 from 0.
        ASSERT_EQ(std::memcmp(&got.value, &expected, sizeof expected), 0) << text;
        float const expected_float = std::strtof(text.c_str(), &end);
        auto const got_float = cstd_atof(text);
        ASSERT_EQ(got_float.consumed, uint64_t(end - text.c_str())) << text;
        ASSERT_EQ(std::memcmp(&got_float.value, &expected_float, sizeof expected_float), 0) << text;
        char printed[64];
        std::snprintf(printed, sizeof printed, "%g", got.value);
        ASSERT_EQ(cstd_format_g(got.value), printed) << text;
        std::snprintf(printed, sizeof printed, "%.3f", got.value);
        // A larger value could need more than the 64 bytes of `printed`, where std::snprintf would
        // cut it short.
        if (std::isfinite(got.value) && std::fabs(got.value) < 1e30) {
            ASSERT_EQ(cstd_float_to_text(got.value, 3), printed) << text;
        }
    }
}

TEST(Cstd, AtoiClampsAndReportsTheEnd)
{
    struct Case {
        std::string_view text;
        int32_t value;
        uint64_t end;
    };
    // Twenty nines pass even 2^64, so that row shows that the reader saturates and still counts
    // every digit. The lowest value is written as a subtraction because 2147483648 does not fit in
    // int32_t.
    Case const cases[] = {
        { "  +42abc", 42, 5 },
        { "-2147483649", -2147483647 - 1, 11 },
        { "99999999999999999999", 2147483647, 20 },
        { "   ", 0, 0 },
        { "-", 0, 0 },
        { "12 34", 12, 2 },
        { "\v7", 7, 2 },
    };
    for (auto const& c : cases) {
        auto const r = cstd_atoi(c.text);
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(r.end, c.end) << c.text;
    }
}

TEST(Cstd, FixedTextAndTrimmedZeros)
{
    // This and the next value are exact ties, which go to the even digit.
    EXPECT_EQ(cstd_float_to_text(2.5, 0), "2");
    EXPECT_EQ(cstd_float_to_text(3.5, 0), "4");
    // The sign stays although the digits round to zero.
    EXPECT_EQ(cstd_float_to_text(-0.001, 2), "-0.00");
    EXPECT_EQ(cstd_float_to_text(1.0, 3), "1.000");
    EXPECT_EQ(cstd_trim_fraction_zeros("1.500"), "1.5");
    EXPECT_EQ(cstd_trim_fraction_zeros("2.000"), "2");
    EXPECT_EQ(cstd_trim_fraction_zeros("100"), "100");
    EXPECT_EQ(cstd_trim_fraction_zeros("0.0"), "0");
}

}
}
