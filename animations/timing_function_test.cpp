/*
 * Pins down the timing function parser, its cache and the evaluator through tables of texts with
 * expected records or outputs. Most tests parse a text through a TimingFunctionCache and then
 * check either the fields of the record or what evaluate_timing_function gives for it. The Bezier
 * test fills in a record by hand instead, so that it checks the solver apart from the parser. The
 * remaining tests hold the stop limit against very long inputs and fix how the cache keys,
 * remembers and empties its entries.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "animations/timing_function.h"

namespace animations {
namespace {

using Points = std::vector<std::pair<double, double>>;

// The canonical column shows what the record keeps as its text: trimmed and in lower case, but
// otherwise as written, down to a trailing comma. An x control value of 2 is accepted, while a
// step count of 0 or 100001 is refused.
TEST(TimingFunction, ParsesOrRefuses)
{
    struct Case {
        std::string_view text;
        bool ok;
        TimingFunctionKind kind;
        std::string_view canonical;
    };
    Case const cases[] = {
        { " EASE-IN ", true, TimingFunctionKind::CubicBezier, "ease-in" },
        { "cubic-bezier(0, 0, 1, 1,)", true, TimingFunctionKind::CubicBezier, "cubic-bezier(0, 0, 1, 1,)" },
        { "cubic-bezier(0,,0,1)", false, {}, "" },
        { "cubic-bezier(2, 0, 0, 1)", true, TimingFunctionKind::CubicBezier, "cubic-bezier(2, 0, 0, 1)" },
        { "cubic-bezier(0, 0, 1)", false, {}, "" },
        { "cubic-bezier(0, 0, 1, nan)", false, {}, "" },
        { "cubic-bezier(", false, {}, "" },
        { "steps(0)", false, {}, "" },
        { "steps(2.5)", false, {}, "" },
        { "steps(100001)", false, {}, "" },
        { "steps(100000)", true, TimingFunctionKind::Steps, "steps(100000)" },
        { "steps(3, middle)", false, {}, "" },
        { "steps(3, end, end)", false, {}, "" },
        { "steps(1, jump-none)", true, TimingFunctionKind::Steps, "steps(1, jump-none)" },
        { "linear()", false, {}, "" },
        { "linear(0,,1)", false, {}, "" },
        { "linear(0 5, 1)", false, {}, "" },
        { "linear(x)", false, {}, "" },
        { "Linear", true, TimingFunctionKind::Linear, "linear" },
        { "", false, {}, "" },
        { " \t\n\f\r", false, {}, "" },
        { "bounce", false, {}, "" },
        { "ease ease", false, {}, "" },
    };
    for (auto const& c : cases) {
        // A new cache for each row makes the answer come from parsing and not from an earlier row.
        TimingFunctionCache cache;
        auto const f = parse_timing_function(cache, c.text);
        // For a refusing row the check ends here, since kind and canonical are compared only when
        // there is a record.
        ASSERT_EQ(f.has_value(), c.ok) << c.text;
        if (f) {
            EXPECT_EQ(f->kind, c.kind) << c.text;
            EXPECT_EQ(f->text, c.canonical) << c.text;
        }
    }
}

TEST(TimingFunction, FieldsOfKeywordsAndFunctions)
{
    TimingFunctionCache cache;
    auto const ease_in = parse_timing_function(cache, " EASE-IN ");
    ASSERT_TRUE(ease_in);
    EXPECT_EQ(ease_in->x1, 0.42);
    EXPECT_EQ(ease_in->y1, 0);
    EXPECT_EQ(ease_in->x2, 1);
    EXPECT_EQ(ease_in->y2, 1);
    // An omitted position, an empty one after a trailing comma, and jump-end must give the same
    // record fields.
    for (std::string_view text : { "steps(3)", "steps(3,)", "steps(3, jump-end)" }) {
        auto const f = parse_timing_function(cache, text);
        ASSERT_TRUE(f) << text;
        EXPECT_EQ(f->steps, 3) << text;
        EXPECT_EQ(f->position, StepPosition::End) << text;
    }
    EXPECT_EQ(parse_timing_function(cache, "step-start")->position, StepPosition::Start);
    EXPECT_EQ(parse_timing_function(cache, "steps(2, jump-both)")->position, StepPosition::JumpBoth);

    struct Case {
        std::string_view text;
        Points points;
    };
    // Each point is an input position and an output. A lone stop becomes two points, at 0 and 1,
    // and its own percentage is dropped. Two percentages on one stop give two points with the same
    // output. Stops without a position are spread evenly between their neighbours: with 0 first
    // and 150% last, the two between land on 0.5 and 1. A position lower than an earlier one is
    // raised to it, so 25% after 50% becomes 0.5, which keeps positions from decreasing.
    Case const cases[] = {
        { "linear(0.5)", { { 0, 0.5 }, { 1, 0.5 } } },
        { "linear(0.5 30%)", { { 0, 0.5 }, { 1, 0.5 } } },
        { "linear(0, 1)", { { 0, 0 }, { 1, 1 } } },
        { "linear(0, 0.25 75%, 1)", { { 0, 0 }, { 0.75, 0.25 }, { 1, 1 } } },
        { "linear(0 50%, 1 25%)", { { 0.5, 0 }, { 0.5, 1 } } },
        { "linear(0 20% 40%, 1)", { { 0.2, 0 }, { 0.4, 0 }, { 1, 1 } } },
        { "linear(0, 0.5, 0.7, 1 150%)", { { 0, 0 }, { 0.5, 0.5 }, { 1, 0.7 }, { 1.5, 1 } } },
        { "linear(0, 1 200%, 2)", { { 0, 0 }, { 2, 1 }, { 2, 2 } } },
        { "linear(-1 -50%, 2)", { { -0.5, -1 }, { 1, 2 } } },
    };
    for (auto const& c : cases) {
        auto const f = parse_timing_function(cache, c.text);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->kind, TimingFunctionKind::LinearPoints) << c.text;
        // This compares doubles exactly, so a percentage has to convert to the same double as the
        // literal in the table.
        EXPECT_EQ(f->points, c.points) << c.text;
    }
}

TEST(TimingFunction, Evaluates)
{
    struct Case {
        std::string_view text;
        double progress;
        double eased;
        double tolerance;
    };
    // Outside 0..1 the Bezier and step rows hold at 0 or 1, while the linear rows carry on along
    // their line, so 1.5 stays 1.5. For steps(4, jump-both) at 0.5, two steps are complete and one
    // more jump lies at the start, giving 3 / 5 = 0.6. Where two points share position 0.5, the
    // input 0.5 takes the first output and anything just above it the second.
    Case const cases[] = {
        { "ease", 0.25, 0.4085, 1e-4 },
        { "ease", 0.5, 0.8024, 1e-4 },
        { "ease", 0.75, 0.9605, 1e-4 },
        { "ease", -0.5, 0, 0 },
        { "ease", 1.5, 1, 0 },
        { "ease-in-out", 0.5, 0.5, 1e-6 },
        { "linear", 1.5, 1.5, 0 },
        { "linear", -0.5, -0.5, 0 },
        { "steps(4, end)", 0.5, 0.5, 0 },
        { "steps(4, end)", 0.49, 0.25, 0 },
        { "steps(4, end)", 1, 1, 0 },
        { "steps(4, end)", 1.5, 1, 0 },
        { "steps(4, end)", -0.5, 0, 0 },
        { "steps(4, start)", 0.01, 0.25, 0 },
        { "steps(4, start)", 0, 0.25, 0 },
        // The jump counts of CSS Easing: five jumps for jump-both, three for jump-none.
        { "steps(4, jump-both)", 0.5, 0.6, 1e-12 },
        { "steps(4, jump-both)", 0, 0.2, 1e-12 },
        { "steps(4, jump-both)", 1, 1, 0 },
        { "steps(4, jump-none)", 0.5, 2.0 / 3, 1e-12 },
        { "steps(4, jump-none)", 0.99, 1, 0 },
        { "steps(4, jump-none)", 0.2, 0, 0 },
        { "steps(1, jump-none)", 0.5, 0, 0 },
        { "steps(1, jump-none)", 1, 1, 0 },
        { "linear(0.5)", 7, 0.5, 0 },
        { "linear(0, 1)", 1.5, 1.5, 0 },
        { "linear(0, 1)", -2, -2, 0 },
        { "linear(0, 0.25 75%, 1)", 0.375, 0.125, 1e-12 },
        { "linear(0, 0.25 75%, 1)", 0.875, 0.625, 1e-12 },
        { "linear(0 50%, 1 25%)", 0.5, 0, 0 },
        { "linear(0 50%, 1 25%)", 0.2, 0, 0 },
        { "linear(0 50%, 1 25%)", 0.5000001, 1, 0 },
        { "linear(0 20% 40%, 1)", 0.3, 0, 0 },
        { "linear(0 20% 40%, 1)", 0.7, 0.5, 1e-12 },
        { "linear(0, 1 50%, 1 50%, 0)", 0.75, 0.5, 1e-12 },
    };
    TimingFunctionCache cache;
    for (auto const& c : cases) {
        auto const f = parse_timing_function(cache, c.text);
        ASSERT_TRUE(f) << c.text;
        // A tolerance of 0 demands the exact value, which suits rows whose result needs no
        // rounding.
        EXPECT_NEAR(evaluate_timing_function(*f, c.progress), c.eased, c.tolerance) << c.text << " at " << c.progress;
    }
}

// Outputs near the ends of the double range: their difference overflows, but a progress
// within 0..1 still eases to a number, within rounding of the range.
TEST(TimingFunction, LinearOutputsAtTheEndsOfTheRangeGiveNoNaN)
{
    struct Case {
        std::string_view text;
        double progress;
        double eased;
    };
    // The difference 1e308 - (-1e308) is infinite in a double, and infinity times a progress of 0
    // is NaN. Weighting the ends separately stays finite: from 1e308 to -1e308 at 0.25 is 0.75e308
    // - 0.25e308 = 5e307.
    Case const cases[] = {
        { "linear(-1e308, 1e308)", 0, -1e308 },
        { "linear(-1e308, 1e308)", 1, 1e308 },
        { "linear(-1e308, 1e308)", 0.5, 0 },
        { "linear(1e308, -1e308)", 0.25, 5e307 },
        { "linear(-1e308, 1e308, 1e308, 10)", 0, -1e308 },
        { "linear(-1e308, 1e308, 1e308, 10)", 0.5, 1e308 },
        { "linear(-1e308 50%, 1e308 60%)", 0.5, -1e308 },
        { "linear(-1e308 50%, 1e308 60%)", 0.55, 0 },
    };
    TimingFunctionCache cache;
    for (auto const& c : cases) {
        auto const f = parse_timing_function(cache, c.text);
        ASSERT_TRUE(f) << c.text;
        double const eased = evaluate_timing_function(*f, c.progress);
        EXPECT_FALSE(std::isnan(eased)) << c.text << " at " << c.progress;
        // The allowed error of 1e296 is 1e-12 of the outputs' size.
        EXPECT_NEAR(eased, c.eased, 1e296) << c.text << " at " << c.progress;
    }
}

TEST(TimingFunction, CubicBezierMeetsItsParameter)
{
    // Solving X(t) = x to 1e-6 and answering Y(t) for that t, over curves steep and flat.
    struct Curve {
        double x1, y1, x2, y2;
    };
    // The set includes curves whose X has zero slope: { 1, 0, 0, 1 } is flat at t = 0.5, { 0, 1,
    // 1, 0 } at both ends, and { 0, 0, 0, 0 } at t = 0, where X is t cubed. { 0.5, 2, 0.5, -1 }
    // has control outputs outside 0..1.
    Curve const curves[] = { { 0.25, 0.1, 0.25, 1 }, { 0.42, 0, 1, 1 }, { 0, 0, 0.58, 1 }, { 1, 0, 0, 1 },
        { 0, 1, 1, 0 }, { 0.5, 2, 0.5, -1 }, { 1, 1, 1, 1 }, { 0, 0, 0, 0 } };
    for (auto const& c : curves) {
        TimingFunction f;
        f.kind = TimingFunctionKind::CubicBezier;
        f.x1 = c.x1;
        f.y1 = c.y1;
        f.x2 = c.x2;
        f.y2 = c.y2;
        // The ends 0 and 1 are left out, so only inputs that lie inside the curve are compared.
        for (int i = 1; i < 1000; ++i) {
            double const x = i / 1000.0;
            double const eased = evaluate_timing_function(f, x);
            // The Y of the curve's parameter whose X is nearest x, found by dense bisection.
            double lo = 0;
            double hi = 1;
            // Bisection works because X does not decrease in t while x1 and x2 lie within 0..1, as
            // in the curves above. 200 halvings are more than a double can resolve, so lo ends
            // next to the crossing.
            for (int k = 0; k < 200; ++k) {
                double const mid = (lo + hi) / 2;
                double const m = 1 - mid;
                double const bx = 3 * m * m * mid * c.x1 + 3 * m * mid * mid * c.x2 + mid * mid * mid;
                (bx < x ? lo : hi) = mid;
            }
            double const t = lo;
            double const m = 1 - t;
            double const y = 3 * m * m * t * c.y1 + 3 * m * t * t * c.y2 + t * t * t;
            // Where X is flat the answer's parameter may lie anywhere X is within 1e-6.
            double const slack = 1e-5 * (1 + std::fabs(c.y1) + std::fabs(c.y2))
                / std::max(1e-3, std::fabs(3 * m * m * c.x1 + 6 * m * t * (c.x2 - c.x1) + 3 * t * t * (1 - c.x2)));
            // The slack grows as the slope of X shrinks. For { 1, 0, 0, 1 } at 0.5 the slope is 0,
            // the divisor stays at 1e-3, and the slack is 1e-5 * 2 / 1e-3 = 0.02. The limit of
            // 0.05 keeps a flat stretch from accepting just about anything.
            EXPECT_NEAR(eased, y, std::min(slack, 0.05))
                << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " at " << x;
        }
    }
}

TEST(TimingFunction, LinearStopLimit)
{
    // Builds a linear() text with n stops: the opening 0 and n - 1 further ones.
    auto const stops = [](size_t n) {
        std::string text = "linear(0";
        for (size_t i = 1; i < n; ++i) {
            text += ", 1";
        }
        return text + ")";
    };
    TimingFunctionCache cache;
    auto const most = parse_timing_function(cache, stops(max_linear_stops));
    ASSERT_TRUE(most);
    EXPECT_EQ(most->points.size(), max_linear_stops);
    EXPECT_FALSE(parse_timing_function(cache, stops(max_linear_stops + 1)));
    // Percentages count as stops too.
    std::string many_percent = "linear(0";
    // The loop runs max_linear_stops + 1 times, so the percentages of this single stop alone
    // exceed the limit.
    for (size_t i = 0; i <= max_linear_stops; ++i) {
        many_percent += " 1%";
    }
    EXPECT_FALSE(parse_timing_function(cache, many_percent + ")"));
    // A million entries stop at the limit, not after reading them all into stops.
    std::string huge = "linear(0";
    for (int i = 0; i < 1000000; ++i) {
        huge += ",1";
    }
    EXPECT_FALSE(parse_timing_function(cache, huge + ")"));
    // A million opening brackets against a single closing one must be refused, without the depth
    // exhausting the stack.
    std::string nested(1000000, '(');
    EXPECT_FALSE(parse_timing_function(cache, "linear(" + nested + ")"));
}

TEST(TimingFunction, CacheKeysAndClearing)
{
    TimingFunctionCache cache;
    auto const first = parse_timing_function(cache, " EASE-IN ");
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.size(), 1u);
    ASSERT_NE(cache.find(" EASE-IN "), nullptr);
    // The key is the text as it was passed in, before trimming and case folding, so two spellings
    // of one easing take two entries.
    EXPECT_EQ(cache.find("ease-in"), nullptr);
    parse_timing_function(cache, "ease-in");
    EXPECT_EQ(cache.size(), 2u);
    // A failed text is remembered as none.
    EXPECT_FALSE(parse_timing_function(cache, "bogus"));
    // A null pointer from find means the text was never parsed; a pointer to an empty optional
    // means it was parsed and refused.
    ASSERT_NE(cache.find("bogus"), nullptr);
    EXPECT_FALSE(cache.find("bogus")->has_value());
    // Handed-out records are copies.
    auto copy = parse_timing_function(cache, " EASE-IN ");
    copy->x1 = 5;
    EXPECT_EQ(parse_timing_function(cache, " EASE-IN ")->x1, 0.42);

    // Without this the three entries from above would count towards the 256 and the cache would
    // empty itself during the loop.
    cache.clear();
    for (int i = 0; i < 256; ++i) {
        parse_timing_function(cache, "steps(" + std::to_string(i + 1) + ")");
    }
    EXPECT_EQ(cache.size(), 256u);
    parse_timing_function(cache, "steps(1)");
    EXPECT_EQ(cache.size(), 256u) << "a hit does not empty the cache";
    // A miss on a full cache drops all entries before storing the new one, hence a size of 1.
    parse_timing_function(cache, "ease");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.find("ease"), nullptr);
}

}
}
