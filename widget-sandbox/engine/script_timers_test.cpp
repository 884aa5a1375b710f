/*
 * Checks the two text readers against tables of inputs, then walks one ScriptTimerTable through
 * arming, refusal, firing and clearing. No real timer runs: the setter keeps one copy of a handle
 * and gives the table another, and a cancel made through the table shows on the kept copy. Each
 * step of the table test builds on the entries left by the step before.
 */
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/engine/script_timers.h"

using namespace widget_sandbox::engine;
using widget_sandbox::jobs::TimerHandle;

TEST(ScriptTimers, reads_the_timer_arguments_and_stretches_hidden_delays)
{
    // An empty id means the text must be refused; `seconds` is then not looked at.
    struct Case {
        std::string_view text;
        bool visible;
        std::optional<int32_t> id;
        double seconds;
    };
    // A hidden delay of 100 ms gives 0.1 / 10 + 1 = 1.01 s, while 20000 ms stays at 20 s because
    // the stretched value would be only 3 s.
    Case const cases[] = {
        { "[5, 100]", true, 5, 0.1 },
        { "[5, 100]", false, 5, 1.01 },
        { "[5, 0]", false, 5, 1 },
        { "[5, 20000]", false, 5, 20 },
        { " \t[5,1]\r\n", true, 5, 0.001 },
        { "[5.9, 10]", true, 5, 0.01 },
        { "[-0.5, 10]", true, 0, 0.01 },
        { "[1e10, 10]", true, 2147483647, 0.01 },
        { "[-1e10, 10]", true, -2147483648, 0.01 },
        { "[-7, 10]", true, -7, 0.01 },
        { "[5, \"x\"]", true, 5, 0 },
        { "[5, -3]", true, 5, 0 },
        { "[5, 1e12]", true, 5, 86400 },
        { "[5, 1e12]", false, 5, 86400 },
        { "[5]", true, std::nullopt, 0 },
        { "[5, 1, 2]", true, std::nullopt, 0 },
        { "{}", true, std::nullopt, 0 },
        { "[\"5\", 1]", true, std::nullopt, 0 },
        { "[5, 1]x", true, std::nullopt, 0 },
        { "", true, std::nullopt, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const request = parse_timer_arguments(c.text, c.visible);
        // ASSERT leaves the test on a mismatch, so the dereferences below happen only when both
        // sides hold a value.
        ASSERT_EQ(request.has_value(), c.id.has_value());
        if (request) {
            EXPECT_EQ(request->id, *c.id);
            EXPECT_DOUBLE_EQ(request->seconds, c.seconds);
        }
    }
}

TEST(ScriptTimers, reads_the_clear_timer_id)
{
    struct Case {
        std::string_view text;
        std::optional<int32_t> id;
    };
    // White space may lead but not follow, and the empty text differs from a blank one: the first
    // is id 0, the second is refused.
    Case const cases[] = {
        { "7", 7 },
        { " 7", 7 },
        { "\t\n\v\f\r 7", 7 },
        { "+7", 7 },
        { "-7", -7 },
        { "7 ", std::nullopt },
        { "7a", std::nullopt },
        { "", 0 },
        { " ", std::nullopt },
        { "+", std::nullopt },
        { "99999999999", 2147483647 },
        { "-99999999999999999999", -2147483648 },
        { "0x10", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_clear_timer_id(c.text), c.id);
    }
}

TEST(ScriptTimers, the_table_keeps_max_timers_and_reports_the_first_refusal)
{
    ScriptTimerTable table(2);
    std::vector<TimerHandle> set;
    // Runs only for accepted timers, so the positions in `set` follow the accepted calls: ids 1,
    // 2, 1 again, then 3.
    auto set_timer = [&](TimerRequest const&) {
        set.emplace_back();
        return set.back();
    };
    EXPECT_EQ(table.arm({ 1, 1 }, set_timer), ScriptTimerTable::Armed::Armed);
    EXPECT_EQ(table.arm({ 2, 1 }, set_timer), ScriptTimerTable::Armed::Armed);
    EXPECT_EQ(table.arm({ 3, 1 }, set_timer), ScriptTimerTable::Armed::RefusedAndReport);
    EXPECT_EQ(table.arm({ 4, 1 }, set_timer), ScriptTimerTable::Armed::Refused);
    // Re-arming cancels the earlier timer of that id and is not counted against the limit.
    EXPECT_EQ(table.arm({ 1, 1 }, set_timer), ScriptTimerTable::Armed::Armed);
    // Five calls left three handles, as the two refusals never reached the setter.
    ASSERT_EQ(set.size(), 3u);
    EXPECT_TRUE(set[0].is_cancelled());
    EXPECT_FALSE(set[2].is_cancelled());
    // Firing frees a place, so id 3, refused earlier, now fits.
    table.fired(1);
    EXPECT_EQ(table.arm({ 3, 1 }, set_timer), ScriptTimerTable::Armed::Armed);
    table.clear(2);
    EXPECT_TRUE(set[1].is_cancelled());
    // An unknown id changes nothing; with id 2 cleared, only id 3 is left.
    table.clear(99);
    EXPECT_EQ(table.size(), 1u);
    table.cancel_all();
    EXPECT_TRUE(set[3].is_cancelled());
    EXPECT_EQ(table.size(), 0u);

    // With a limit of zero or less the very first timer is refused, and the report is still asked
    // for.
    ScriptTimerTable none(0);
    EXPECT_EQ(none.arm({ 1, 1 }, set_timer), ScriptTimerTable::Armed::RefusedAndReport);
    ScriptTimerTable negative(-5);
    EXPECT_EQ(negative.arm({ 1, 1 }, set_timer), ScriptTimerTable::Armed::RefusedAndReport);
}
