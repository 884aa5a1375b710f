/*
 * Checks the stress schedule through `parse`, `text` and `due` alone, without a heap. One test
 * compares exact patterns and refused texts, the other the repeatability and rate of random
 * schedules.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/stress.h"

namespace ozmin::vm::gc {
namespace {

// The texts a schedule takes, and the pattern of its first twelve points ('x' collects).
TEST(StressSchedule, texts_and_the_points_they_pick)
{
    struct Case {
        char const* text;
        char const* pattern;
    };
    // `every:5` collects at the 5th and 10th of the twelve points, and the largest 64-bit N is
    // never reached.
    Case const cases[] = {
        { "always", "xxxxxxxxxxxx" },
        { "every:1", "xxxxxxxxxxxx" },
        { "every:3", "..x..x..x..x" },
        { "every:5", "....x....x.." },
        { "every:18446744073709551615", "............" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        auto schedule = StressSchedule::parse(c.text);
        ASSERT_TRUE(schedule.has_value());
        EXPECT_EQ(schedule->text(), c.text);
        std::string seen;
        for (int i = 0; i < 12; ++i) {
            seen += schedule->due() ? 'x' : '.';
        }
        EXPECT_EQ(seen, c.pattern);
    }
    // The long number is one past the largest 64-bit value, so it must be refused and not wrapped
    // to 0.
    for (char const* bad : { "", "never", "every:", "every:0", "every:-1", "every:2x", "random:", "random:1.5",
             "Always", "every:18446744073709551616", " always" }) {
        EXPECT_FALSE(StressSchedule::parse(bad).has_value()) << bad;
    }
}

// A random schedule is fixed by its seed, so that a failing run repeats; about one point in
// eight collects.
TEST(StressSchedule, a_seed_fixes_the_random_points)
{
    // Each call parses a new schedule, so its generator starts again from the seed.
    auto draw = [](char const* text) {
        auto schedule = StressSchedule::parse(text);
        std::vector<bool> points;
        for (int i = 0; i < 8000; ++i) {
            points.push_back(schedule->due());
        }
        return points;
    };
    // Both ends of the seed range are taken; unlike `every:0`, a seed of 0 is valid.
    for (char const* text : { "random:0", "random:7", "random:18446744073709551615" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StressSchedule::parse(text)->text(), text);
        std::vector<bool> points = draw(text);
        EXPECT_EQ(points, draw(text));
        size_t due = std::count(points.begin(), points.end(), true);
        // One in eight of 8000 points is 1000, and the bounds allow 200 either way. The seeds are
        // fixed, so the count is the same on each run.
        EXPECT_GT(due, 800u);
        EXPECT_LT(due, 1200u);
    }
    EXPECT_NE(draw("random:7"), draw("random:8"));
}

}
}
