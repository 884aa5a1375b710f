/*
 * Drives HapticLimiter with hand-picked times, so each limit is tested at its edge without
 * waiting.
 */
#include <gtest/gtest.h>

#include "widget-sandbox/sdk_policy/haptic_limiter.h"

using namespace widget_sandbox::sdk_policy;
using Answer = HapticLimiter::Answer;

TEST(HapticLimiter, a_touch_allows_a_burst_of_five_then_reports_once_a_second)
{
    HapticLimiter limiter;
    limiter.finger_down(0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(limiter.admit(0, true), Answer::Allowed) << i;
    }
    // The five starting tokens are gone and no time has passed to refill them.
    EXPECT_EQ(limiter.admit(0, true), Answer::DroppedAndReport);
    EXPECT_EQ(limiter.admit(10, true), Answer::Dropped);
    // 100 ms refill one token.
    EXPECT_EQ(limiter.admit(110, true), Answer::Allowed);
    EXPECT_EQ(limiter.admit(110, true), Answer::Dropped);
    // The 890 ms since the last call would bring 8.9 tokens, but the bucket stops at five, which
    // covers both calls.
    EXPECT_EQ(limiter.admit(1000, true), Answer::Allowed);
    EXPECT_EQ(limiter.admit(1000, true), Answer::Allowed);
}

TEST(HapticLimiter, outside_a_touch_a_one_second_series_then_ten_seconds_or_a_newer_touch)
{
    HapticLimiter limiter;
    EXPECT_EQ(limiter.admit(0, true), Answer::Allowed);
    EXPECT_EQ(limiter.admit(500, true), Answer::Allowed);
    EXPECT_EQ(limiter.admit(999, true), Answer::Allowed);
    // The series began at 0 and lasts while less than 1000 ms have passed, so 999 is inside and
    // 1000 is not.
    EXPECT_EQ(limiter.admit(1000, true), Answer::DroppedAndReport);
    EXPECT_EQ(limiter.admit(5000, true), Answer::DroppedAndReport);
    // Ten seconds count from the start of the last series, not from its last allowed call.
    EXPECT_EQ(limiter.admit(10000, true), Answer::Allowed);

    HapticLimiter touched;
    EXPECT_EQ(touched.admit(0, true), Answer::Allowed);
    EXPECT_EQ(touched.admit(1500, true), Answer::DroppedAndReport);
    touched.finger_down(1600);
    touched.finger_lifted(1700);
    EXPECT_EQ(touched.admit(2000, true), Answer::Allowed); // within 5 s of the lift
    EXPECT_EQ(touched.admit(6800, true), Answer::Allowed); // a newer touch opens a series
    // The series opened at 6800 is over after 1200 ms, and the lift at 1700 is now older than it,
    // so it opens no further one.
    EXPECT_EQ(touched.admit(8000, true), Answer::DroppedAndReport);
}

TEST(HapticLimiter, a_hidden_widget_and_an_endless_touch_are_limited)
{
    HapticLimiter hidden;
    EXPECT_EQ(hidden.admit(0, false), Answer::DroppedAndReport);
    EXPECT_EQ(hidden.admit(1, false), Answer::Dropped);
    hidden.finger_down(2);
    // A touch does not help a hidden widget, and the report made at 0 still silences this drop.
    EXPECT_EQ(hidden.admit(3, false), Answer::Dropped);

    HapticLimiter held;
    held.finger_down(0);
    EXPECT_EQ(held.admit(100, true), Answer::Allowed);
    // Held past 30 s: lifted at 30000, so 5 s later it is a series outside a touch.
    EXPECT_EQ(held.admit(34000, true), Answer::Allowed);
    // 6 s after the assumed lift, so this opens a series at 36000, which 37000 no longer belongs
    // to.
    EXPECT_EQ(held.admit(36000, true), Answer::Allowed);
    EXPECT_EQ(held.admit(36500, true), Answer::Allowed);
    EXPECT_EQ(held.admit(37000, true), Answer::DroppedAndReport);
}
