/*
 * Tests the frame-time back-off and the name limit through a renderer whose clock is a plain
 * number the test sets. A helper opens and closes one outermost frame at chosen times, and the
 * tests compare the resulting deadline and counters with hand-computed values. Nested scopes are
 * opened and closed by hand, because just the outermost close measures or charges.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/string_id/string_id_table.h"
#include "document/testing/fake_messenger.h"
#include "renderer/renderer.h"

namespace renderer {
namespace {

struct Clocked {
    Clocked()
        : renderer(
            document::testing::FakeMessenger::make().second, brindle::document::make_shared_engine_context(), "", 7)
    {
        // The lambda reads now_ms through this, so a Clocked must stay where it was built; a copy
        // or move would keep reading the old object.
        renderer.engine.clock_override = [this] { return now_ms; };
    }
    // One outermost frame of `length_ms` ending at `end_ms`.
    void frame(double end_ms, double length_ms)
    {
        now_ms = end_ms - length_ms;
        // The clock has to stand at the start time here, since opening the outermost scope is what
        // reads it into start_s.
        auto const scope = renderer.engine.open_frame_scope();
        now_ms = end_ms;
        renderer.engine.record_frame_time(scope.start_s);
    }
    double now_ms { 0 };
    Renderer renderer;
};

TEST(WorkScopes, BackOffTable)
{
    struct Case {
        char const* what;
        // Frames (end, length in ms) after a first measured frame at 10 s.
        std::vector<std::pair<double, double>> frames;
        double deadline;
        std::uint32_t slow;
    };
    std::vector<Case> const cases {
        { "17 ms at 1.5 s", { { 11500, 17 } }, 11.5 + 0.051, 1 },
        { "exactly 16 ms", { { 11500, 16 } }, 0, 0 },
        { "inside the first second", { { 10900, 500 } }, 0, 0 },
        // Two frames over 50 ms and over 0.2 s in the window: 19 times.
        { "heavy window", { { 11200, 150 }, { 11500, 100 } }, 11.2 + 0.45 + 0.1 * 19, 2 },
        // The first slow frame has left the window: 3 times again.
        { "window forgets", { { 11200, 150 }, { 13500, 100 } }, 13.5 + 0.3, 2 },
    };
    // A fresh Clocked per case, because the window, the deadline and the slow count carry over
    // between frames.
    for (auto const& c : cases) {
        Clocked clocked;
        // Starts the monitor at 10 s. This frame lies inside the warm-up second itself, so it
        // never enters the window or its sum.
        clocked.frame(10000, 1);
        for (auto const& [end, length] : c.frames) {
            clocked.frame(end, length);
        }
        EXPECT_NEAR(clocked.renderer.engine.defer_until_s, c.deadline, 1e-9) << c.what;
        EXPECT_EQ(clocked.renderer.engine.slow_frames, c.slow) << c.what;
    }
}

TEST(WorkScopes, NestedScopesMeasureOnlyAtTheOutermostClose)
{
    Clocked clocked;
    auto& engine = clocked.renderer.engine;
    clocked.frame(10000, 1);
    clocked.now_ms = 11000;
    auto const outer = engine.open_frame_scope();
    auto const inner = engine.open_frame_scope();
    // An inner scope doesn't read the clock and keeps the default start.
    EXPECT_EQ(inner.start_s, 0);
    clocked.now_ms = 11100;
    engine.record_frame_time(inner.start_s);
    EXPECT_EQ(engine.defer_until_s, 0);
    engine.record_frame_time(outer.start_s);
    // 100 ms is slow, but one slow frame gives factor 3: 11.1 + 0.1 * 3 = 11.4.
    EXPECT_NEAR(engine.defer_until_s, 11.1 + 0.3, 1e-9);
    EXPECT_EQ(engine.frame_depth, 0u);

    // The deadline holds off heavy work, except right after input.
    clocked.now_ms = 11200;
    // At 11.2 s, input at 10.9 is 0.3 s old, past the 0.25 s grace; input at 11.0 is 0.2 s old and
    // still gets full frames.
    EXPECT_TRUE(engine.should_defer(10.9));
    EXPECT_FALSE(engine.should_defer(11.0));
    clocked.now_ms = 11500;
    EXPECT_FALSE(engine.should_defer(0));
}

TEST(WorkScopes, NameLimitFailsTheWidgetForGood)
{
    Clocked clocked;
    auto& r = clocked.renderer;
    brindle::string_id::StringIdTable table;
    // Runs on across calls, so no name repeats and the counts below come out exact.
    int next = 0;
    auto intern = [&](int count) {
        for (int i = 0; i < count; ++i) {
            table.intern("n" + std::to_string(next++));
        }
    };
    // Nested scopes charge once, at the outermost close.
    auto const outer = r.engine.open_name_scope();
    auto const inner = r.engine.open_name_scope();
    EXPECT_EQ(inner.names_at_open, 0u);
    intern(10000);
    r.engine.check_name_limit(r.shadow, r.shadow_host(), inner);
    EXPECT_EQ(r.engine.names_used, 0u);
    r.engine.check_name_limit(r.shadow, r.shadow_host(), outer);
    EXPECT_EQ(r.engine.names_used, 10000u);

    auto scope = r.engine.open_name_scope();
    intern(10000);
    r.engine.check_name_limit(r.shadow, r.shadow_host(), scope);
    // Exactly 20000 names is still allowed, as the check is a strict comparison; one more name
    // fails the widget.
    EXPECT_EQ(r.engine.names_used, 20000u);
    EXPECT_FALSE(r.shadow.failed);

    scope = r.engine.open_name_scope();
    intern(1);
    r.engine.check_name_limit(r.shadow, r.shadow_host(), scope);
    EXPECT_TRUE(r.shadow.failed);
    ASSERT_EQ(r.shadow.pending_violations.size(), 1u);
    EXPECT_EQ(r.shadow.pending_violations[0], "name limit: more than 20000 names or 1048576 bytes of names");
    EXPECT_EQ(r.shadow.freeze_reason, "Name limit exceeded");
}

}
}
