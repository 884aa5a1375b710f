/*
 * Drives the window with hand-picked instants instead of a clock, so each debt, refusal and kill
 * decision can be worked out on paper, and checks the wording of the limit texts. A zero quota is
 * used where a refusal is needed with nothing charged, and charges past the quota create debt. The
 * tests share no window, because checking a task or reading usage also changes it.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/cpu_budget/cpu_budget_texts.h"
#include "widget-sandbox/cpu_budget/cpu_window.h"

using namespace widget_sandbox::cpu_budget;

namespace {

// By default 300 ms per 1000 ms, so buckets are 100 ms wide and bucket n starts at n * 100. The
// task limit is fixed at 50, which is what an admission hands back.
CpuWindow quota_window(double quota = 300, double window = 1000, double kill_after = 5000)
{
    return CpuWindow(50, quota, window, kill_after);
}

}

TEST(CpuWindow, buckets_are_a_tenth_of_the_window_and_at_least_one_millisecond)
{
    struct Case {
        double window;
        double width;
    };
    // 5 / 10 is 0.5 and is raised to 1, 10 / 10 is exactly 1 and stays, and a zero window still
    // gets a width of 1.
    Case const cases[] = { { 1000, 100 }, { 5, 1 }, { 10, 1 }, { 0, 1 }, { 30000, 3000 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(CpuWindow(50, 300, c.window, 0).bucket_width_ms(), c.width);
    }
}

TEST(CpuWindow, cost_past_the_quota_becomes_debt_that_defers_until_the_bucket_leaves)
{
    auto window = quota_window();
    window.charge(450, 0);
    EXPECT_EQ(window.debt_ms(), 150);
    EXPECT_EQ(window.usage(0), 450);

    // 300 charged plus 150 of debt is past the quota. Bucket 0 is the only charged one, so the
    // retry is its start plus the window, 0 + 1000.
    auto const deferred = window.check("frame", 50);
    EXPECT_FALSE(deferred.allowed);
    EXPECT_EQ(deferred.retry_at_ms, 1000);

    // At 1000 ms bucket 0 has left the window and the debt moves into bucket 10.
    auto const allowed = window.check("frame", 1000);
    EXPECT_TRUE(allowed.allowed);
    EXPECT_EQ(allowed.task_limit_ms, 50);
    EXPECT_EQ(window.debt_ms(), 0);
    EXPECT_EQ(window.usage(1000), 150);
}

TEST(CpuWindow, debt_never_exceeds_one_quota_and_lands_in_the_first_bucket_with_room)
{
    auto window = quota_window();
    window.charge(1000, 0);
    EXPECT_EQ(window.debt_ms(), 300);
    // Buckets 1 to 9 share their windows with the full bucket 0: no room.
    EXPECT_EQ(window.repay(500), 300);
    EXPECT_EQ(window.usage(500), 600);
    EXPECT_EQ(window.repay(1000), 0);
    EXPECT_EQ(window.usage(1000), 300);

    // After a long pause the debt lands in bucket 10, which has left the window since.
    auto idle = quota_window();
    idle.charge(600, 0);
    // The loop reaches bucket 10 before its twentieth step, so the debt is repaid rather than
    // dropped; at 5000 the window starts at 4100 and no longer counts bucket 10.
    EXPECT_EQ(idle.repay(5000), 0);
    EXPECT_EQ(idle.usage(5000), 0);
    EXPECT_TRUE(idle.check("frame", 5000).allowed);
}

TEST(CpuWindow, only_the_six_deferrable_names_ever_wait)
{
    auto window = quota_window();
    // Exactly the quota: no debt arises, and the 0 ms left is already enough to refuse.
    window.charge(300, 0);
    struct Case {
        std::string_view name;
        bool deferred;
    };
    Case const cases[] = {
        { "viewport", true },
        { "bridge", true },
        { "resize", true },
        { "frame", true },
        { "theme", true },
        { "timer", true },
        { "event", false },
        { "visibility", false },
        { "safeArea", false },
        { "bridges", false },
        { "timer ", false },
        { "Frame", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window.check(c.name, 10).allowed, !c.deferred);
    }
}

TEST(CpuWindow, retry_without_a_charged_bucket_is_one_bucket_later)
{
    // A zero quota refuses with nothing charged.
    auto window = quota_window(0);
    auto const deferred = window.check("timer", 250);
    EXPECT_FALSE(deferred.allowed);
    EXPECT_EQ(deferred.retry_at_ms, 350);
}

TEST(CpuWindow, throttle_episodes_end_after_a_window_without_refusals)
{
    auto window = quota_window(0);
    EXPECT_FALSE(window.check("frame", 0).allowed);
    EXPECT_EQ(window.throttled_since_ms(), 0);
    // 1500 is more than a window after the refusal at 0, so a new episode starts. The refusal at
    // 2400 comes only 900 after this one and extends it.
    EXPECT_FALSE(window.check("frame", 1500).allowed);
    EXPECT_EQ(window.throttled_since_ms(), 1500);
    EXPECT_EQ(window.throttled_for(1500), 0);

    EXPECT_FALSE(window.check("frame", 2400).allowed);
    EXPECT_EQ(window.throttled_since_ms(), 1500);
    EXPECT_EQ(window.last_refusal_ms(), 2400);
}

TEST(CpuWindow, the_kill_rule_needs_an_open_episode_as_long_as_kill_after)
{
    auto window = quota_window(0, 1000, 5000);
    // Refusals 500 ms apart stay inside the 1000 ms window, so they form one episode that began at
    // 0 and is exactly 5000 long at the end.
    for (double t = 0; t <= 5000; t += 500) {
        EXPECT_FALSE(window.check("frame", t).allowed);
    }
    EXPECT_TRUE(window.should_end_widget(5000));
    EXPECT_FALSE(window.should_end_widget(6001)); // the episode closed a window ago

    auto shorter = quota_window(0, 1000, 5000);
    for (double t = 0; t <= 4500; t += 500) {
        EXPECT_FALSE(shorter.check("frame", t).allowed);
    }
    // Still open, as the last refusal was at 4500, but one millisecond too short.
    EXPECT_FALSE(shorter.should_end_widget(4999));

    auto never = quota_window(0, 1000, 0);
    for (double t = 0; t <= 60000; t += 500) {
        EXPECT_FALSE(never.check("frame", t).allowed);
    }
    EXPECT_FALSE(never.should_end_widget(60000));
}

TEST(CpuWindow, non_finite_settings_admit)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    CpuWindow const cases[] = { CpuWindow(50, nan, 1000, 0), CpuWindow(50, 300, nan, 0), CpuWindow(50, inf, 1000, 0) };
    // Copied by value, since the array is const and charging changes the window.
    for (auto window : cases) {
        window.charge(1e9, 0);
        EXPECT_TRUE(window.check("frame", 1).allowed);
        window.charge(1e9, 1e12);
        EXPECT_TRUE(window.check("timer", 1e12).allowed);
    }
}

TEST(CpuBudgetTexts, writes_the_limits_as_the_host_reads_them)
{
    struct Case {
        std::string actual;
        std::string_view expected;
    };
    // Numbers are cut toward zero and held to the 32-bit signed range: 300.9 prints as 300, -1.5
    // as -1, 1e12 as 2147483647, and NaN as 0.
    Case const cases[] = {
        { quota_kill_exceeded_text(5237, 300, 1000, 5000),
            "CPU quota: throttled for 5.2 s (300 ms per 1000 ms, cpuKillAfterMs=5000)" },
        { quota_kill_exceeded_text(0, 300.9, -1.5, 1e12),
            "CPU quota: throttled for 0.0 s (300 ms per -1 ms, cpuKillAfterMs=2147483647)" },
        { task_limit_exceeded_text(50, "event"),
            "CPU limit exceeded: more than 50 ms of continuous execution (event)" },
        { task_limit_exceeded_text(std::nan(""), "timer"),
            "CPU limit exceeded: more than 0 ms of continuous execution (timer)" },
        { cpu_usage_report_text(412.7, 300, 1000), "412 ms of the 300 ms per 1000 ms budget used" },
        { main_thread_usage_report_text(-1e20, 150, 1000),
            "-2147483648 ms of the 150 ms per 1000 ms main-thread budget used by layout queries and ops" },
        { layout_limit_text("count", "frame"),
            "Layout query limit exceeded: more than 128 layout queries in one frame task" },
        { layout_limit_text("time", "event"),
            "Layout query limit exceeded: host queries blocked the renderer for more "
            "than 1000 ms in one event task" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}
