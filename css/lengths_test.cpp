/*
 * Checks the time, length, angle and number parsers against tables in which an empty optional
 * means refusal, then calls the calc() evaluator directly on texts far longer than its callers
 * accept. Table values are compared through one helper with a small tolerance, so conversions by
 * pi or by 1000 need not match to the last bit.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "css/lengths.h"

namespace css {
namespace {

using Maybe = std::optional<double>;

// ASSERT_EQ returns from this helper when just one side has a value, so `expected` is read only
// when it holds something; the loop in the caller goes on with the next case.
void expect_near(Maybe got, Maybe expected, std::string_view text)
{
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (got) {
        EXPECT_NEAR(*got, *expected, 1e-12) << text;
    }
}

TEST(CssLengths, Times)
{
    struct Case {
        // Owned strings, since some cases are built by concatenation and a view of such a
        // temporary would dangle.
        std::string text;
        Maybe seconds;
    };
    // The two padded cases lie on either side of the 512-byte cap: 5 + 508 + 3 makes 516 bytes and
    // is refused, 5 + 500 + 3 makes 508 and passes. "calc(1e3s)" fails because the evaluator reads
    // 1 and then finds "e3s" where it expects ")".
    Case const cases[] = {
        { "0.5S", 0.5 },
        { "250ms", 0.25 },
        { " -1s ", -1 },
        { "calc(1s + 500ms)", 1.5 },
        { "calc(2 * 1s)", 2 },
        { "calc(1s*2)", 2 },
        { "CALC(3s / 2)", 1.5 },
        { "calc(2)", std::nullopt },
        { "calc(1s * 2s)", std::nullopt },
        { "calc(1s / 0)", std::nullopt },
        { "calc(1s / 2s)", std::nullopt },
        { "calc(1s + 2)", std::nullopt },
        { "calc(1s) 2", std::nullopt },
        { "calc(1s", std::nullopt },
        { "calc(calc(1s) + (2s))", 3 },
        { "calc(1e3s)", std::nullopt },
        { "calc(1e308s * 10)", std::nullopt },
        { "0", std::nullopt },
        { "1min", std::nullopt },
        { "s", std::nullopt },
        { "1e400s", std::nullopt },
        { "nans", std::nullopt },
        { "calc(" + std::string(508, ' ') + "1s)", std::nullopt },
        { "calc(" + std::string(500, ' ') + "1s)", 1 },
        // "calc(" opens level 1; fifteen more parentheses reach 16.
        { "calc(" + std::string(15, '(') + "1s" + std::string(16, ')'), std::nullopt },
        { "calc(" + std::string(14, '(') + "1s" + std::string(15, ')'), 1 },
    };
    for (auto const& c : cases) {
        expect_near(css_parse_time(c.text), c.seconds, c.text);
    }
}

TEST(CssLengths, LengthsAnglesAndNumbers)
{
    struct Case {
        std::string_view text;
        // Holds radians where the same type serves the table of angles.
        Maybe pixels;
    };
    // Percentages are taken of 200, the basis passed in the loop. Hence "calc(50% - 10px)" is 100
    // - 10, and "1e308%" is refused because 200 times 1e308 overflows before the division by 100.
    Case const lengths[] = {
        { "50%", 100 },
        { "calc(50% - 10px)", 90 },
        { "calc(0)", 0 },
        { "0", 0 },
        { "5", std::nullopt },
        { "2em", std::nullopt },
        { "1vh", std::nullopt },
        { "CALC(10PX)", 10 },
        { "calc(10px) x", std::nullopt },
        { "calc(1px+2)", std::nullopt },
        { "calc(2*3px)", 6 },
        { "calc(6px/2)", 3 },
        { "calc(1px -1px)", 0 },
        { "calc(1pxx)", std::nullopt },
        { "calc(10px * 2px)", std::nullopt },
        { "calc(-(5px))", std::nullopt },
        { "calc(-5px)", -5 },
        { "calc(1px + calc (2px))", 3 },
        { "1e400px", std::nullopt },
        { "nan", std::nullopt },
        { "1e308%", std::nullopt },
        { " 12.5PX ", 12.5 },
    };
    for (auto const& c : lengths) {
        expect_near(css_parse_length_px(c.text, 200), c.pixels, c.text);
    }
    double const quarter = std::numbers::pi / 2;
    Case const angles[] = {
        { "90deg", quarter },
        { "0.25turn", quarter },
        { "100grad", quarter },
        { "1RAD", 1 },
        { "0", 0 },
        { "90", std::nullopt },
        { "1px", std::nullopt },
    };
    for (auto const& c : angles) {
        expect_near(css_parse_angle(c.text), c.pixels, c.text);
    }
    EXPECT_EQ(css_parse_number_or_percent("25%"), 0.25);
    EXPECT_EQ(css_parse_number_or_percent("-2"), -2);
    EXPECT_EQ(css_parse_number_or_percent("2px"), std::nullopt);
    EXPECT_EQ(css_parse_opacity("150%"), 1.0f);
    EXPECT_EQ(css_parse_opacity("-0.5"), 0.0f);
    EXPECT_EQ(css_parse_opacity("50%"), 0.5f);
    EXPECT_EQ(css_parse_opacity("0.5px"), std::nullopt);
    EXPECT_EQ(css_position_component("center", 100, Axis::Horizontal), 50.0f);
    EXPECT_EQ(css_position_component("RIGHT", 100, Axis::Horizontal), 100.0f);
    EXPECT_EQ(css_position_component("right", 100, Axis::Vertical), std::nullopt);
    EXPECT_EQ(css_position_component("bottom", 100, Axis::Vertical), 100.0f);
    EXPECT_EQ(css_position_component("25%", 100, Axis::Vertical), 25.0f);
    EXPECT_EQ(css_position_component("10px", 100, Axis::Horizontal), 10.0f);
    EXPECT_EQ(css_position_component("1e300px", 100, Axis::Horizontal), std::nullopt);
}

// The evaluator directly, past the callers' 512-byte cap: a million-deep nest stops at the
// depth limit and a million-long chain is read without recursion.
TEST(CssLengths, CalcOnMillionLongNestsAndChains)
{
    constexpr size_t n = 1'000'000;
    std::string plus_chain;
    for (size_t i = 0; i < n; ++i) {
        plus_chain += i == 0 ? "1px" : "+1px";
    }
    std::string product_chain = "1px";
    for (size_t i = 0; i < n; ++i) {
        product_chain += "*1";
    }
    std::string calc_nest;
    for (size_t i = 0; i < n; ++i) {
        calc_nest += "calc(";
    }
    struct Case {
        std::string text;
        CalcKind kind;
        double value;
    };
    // Both nests fail at the sixteenth parenthesis, long before the text ends. The chains stay at
    // depth 0 and are read by the loops in calc_sum and calc_product. Their totals are whole
    // numbers that a double holds exactly, so they are compared without a tolerance.
    Case const cases[] = {
        { std::string(n, '(') + "1px" + std::string(n, ')'), CalcKind::Invalid, 0 },
        { calc_nest + "1px", CalcKind::Invalid, 0 },
        { plus_chain, CalcKind::Dimension, double(n) },
        { product_chain, CalcKind::Dimension, 1 },
    };
    for (auto const& c : cases) {
        CalcCursor cursor { c.text, 100, 0, CalcMode::Length };
        auto const result = calc_sum(cursor, 0);
        EXPECT_EQ(result.kind, c.kind) << c.text.substr(0, 16);
        // After a refusal the cursor rests wherever reading stopped, so value and position are
        // checked for accepted texts only.
        if (c.kind != CalcKind::Invalid) {
            EXPECT_EQ(result.value, c.value);
            EXPECT_EQ(cursor.position, c.text.size());
        }
    }
    // A mebibyte of calc() is refused by its length before any evaluation.
    EXPECT_EQ(css_parse_length_px("calc(" + plus_chain + ")", 0), std::nullopt);
    EXPECT_EQ(css_parse_time("calc(" + std::string(n, '(')), std::nullopt);
}

}
}
