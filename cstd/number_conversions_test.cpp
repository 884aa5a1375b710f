#include <cmath>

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
    };
    for (auto const& c : cases) {
        auto const r = cstd_strtod(c.text);
        EXPECT_EQ(r.consumed, c.consumed) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
    EXPECT_EQ(cstd_strtod("nan(abc_1)").consumed, 10u);
    EXPECT_EQ(cstd_strtod("nan(a-b)").consumed, 3u);
    EXPECT_TRUE(std::signbit(cstd_strtod("-nan").value));
    EXPECT_TRUE(std::signbit(cstd_strtod("-0").value));
}

TEST(Cstd, AtoiClampsAndReportsTheEnd)
{
    struct Case {
        std::string_view text;
        int32_t value;
        uint64_t end;
    };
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
    EXPECT_EQ(cstd_float_to_text(2.5, 0), "2");
    EXPECT_EQ(cstd_float_to_text(3.5, 0), "4");
    EXPECT_EQ(cstd_float_to_text(-0.001, 2), "-0.00");
    EXPECT_EQ(cstd_float_to_text(1.0, 3), "1.000");
    EXPECT_EQ(cstd_trim_fraction_zeros("1.500"), "1.5");
    EXPECT_EQ(cstd_trim_fraction_zeros("2.000"), "2");
    EXPECT_EQ(cstd_trim_fraction_zeros("100"), "100");
    EXPECT_EQ(cstd_trim_fraction_zeros("0.0"), "0");
}

}
}
