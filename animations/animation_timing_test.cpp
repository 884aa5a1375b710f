/*
 * Checks the timing calculations against worked values: CSS progress and its events, script
 * controls, directions, script timing, easing outside 0..1 and the property list. Tables of rows
 * cover the calculations where one call settles the result, while the event and control tests feed
 * one animation through several calls, since `css_animation_progress` leaves `iteration` and
 * `ended` behind in it.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "animations/animation_timing.h"

namespace animations {
namespace {

double const inf = std::numeric_limits<double>::infinity();

// An animation made here starts at 10, so its position is now - 10 - delay; at 13.5 with delay 1
// it is 2.5.
CssAnimation make_animation(
    double duration, double delay, double count, std::string_view fill = "none", std::string_view direction = "normal")
{
    CssAnimation animation;
    animation.spec.name = "spin";
    animation.spec.duration = duration;
    animation.spec.delay = delay;
    animation.spec.iteration_count = count;
    animation.spec.fill_mode = fill;
    animation.spec.direction = direction;
    animation.start = 10;
    return animation;
}

TEST(AnimationTiming, CssProgressAtOneTime)
{
    struct Case {
        double duration, delay, count;
        std::string_view fill, direction;
        double now;
        // Empty when the animation must not apply at all, which differs from applying at 0.
        std::optional<double> progress;
    };
    // At 13.5 the position is 2.5, so the second 2 s iteration stands at 0.25, or 0.75 when that
    // iteration is reversed. At 17 the position is exactly the active 6 s, which already counts as
    // the end.
    Case const cases[] = {
        { 2, 1, 3, "none", "normal", 10.5, std::nullopt },
        { 2, 1, 3, "backwards", "normal", 10.5, 0 },
        { 2, 1, 3, "backwards", "reverse", 10.5, 1 },
        { 2, 1, 3, "both", "alternate-reverse", 10.5, 1 },
        { 2, 1, 3, "forwards", "reverse", 10.5, std::nullopt },
        { 2, 1, 3, "none", "normal", 13.5, 0.25 },
        { 2, 1, 3, "none", "alternate", 13.5, 0.75 },
        { 2, 1, 3, "none", "alternate-reverse", 13.5, 0.25 },
        { 2, 1, 3, "none", "normal", 17, std::nullopt },
        { 2, 1, 3, "forwards", "normal", 17, 1 },
        { 2, 1, 3, "both", "alternate", 17, 1 },
        { 2, 0, 2.5, "forwards", "normal", 100, 0.5 },
        { 2, 0, 2.5, "forwards", "alternate", 100, 0.5 },
        { 2, 0, 2.5, "forwards", "alternate-reverse", 100, 0.5 },
        { 2, 0, 2.25, "forwards", "alternate-reverse", 100, 0.75 },
        { 2, 0, 0, "forwards", "normal", 10, 1 },
        { 2, 0, -3, "forwards", "normal", 10, 1 },
        { 0, 0, 1, "forwards", "normal", 10.00005, 0.5 },
        { 0, 0, 1, "none", "normal", 10.001, std::nullopt },
        { 1, 0, inf, "none", "normal", 1e6 + 10.25, 0.25 },
        { 1e300, 0, inf, "none", "normal", 20, 1e-299 },
        { 1, -1e300, inf, "none", "normal", 10, 0 },
        { 1, 1e300, 3, "both", "normal", 10, 0 },
        { 1, 1e300, 3, "none", "normal", 10, std::nullopt },
    };
    for (auto const& c : cases) {
        auto animation = make_animation(c.duration, c.delay, c.count, c.fill, c.direction);
        auto const result = css_animation_progress({}, 1, animation, c.now, nullptr);
        ASSERT_EQ(result.applies, c.progress.has_value())
            << c.duration << " " << c.delay << " " << c.count << " " << c.fill << " " << c.direction << " " << c.now;
        if (c.progress) {
            // The tolerance matters for the zero duration: the rounding error of 10.00005 - 10 is
            // divided by 0.0001 and so grows ten thousandfold.
            EXPECT_NEAR(result.progress, *c.progress, 1e-9) << c.count << " " << c.direction << " " << c.now;
        }
    }
}

TEST(AnimationTiming, CssEventsComeOnceEach)
{
    auto animation = make_animation(2, 1, 3, "forwards");
    std::vector<AnimationEvent> events;
    // The positions are -0.5, 0, 1.9, 2.5, 2.9, 6, 7 and 19. The step from 1.9 to 2.5 enters
    // iteration 1, and 6 reaches the end; no frame falls in iteration 2, so no event tells of it.
    for (double now : { 10.5, 11.0, 12.9, 13.5, 13.9, 17.0, 18.0, 30.0 }) {
        css_animation_progress({}, 7, animation, now, &events);
    }
    std::vector<AnimationEvent> const expected = {
        { "spin", 7, 2.5, AnimationEventKind::Iteration },
        { "spin", 7, 6.0, AnimationEventKind::End },
    };
    EXPECT_EQ(events, expected);

    // A jump over several iterations queues one event, with the frame's elapsed time.
    auto jumping = make_animation(1, 0, 10);
    events.clear();
    css_animation_progress({}, 1, jumping, 15.5, &events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].elapsed, 5.5);
    EXPECT_EQ(jumping.iteration, 5);

    // Zero iterations end at once; a zero duration ends 0.0001 s after the delay.
    for (auto [count, duration, elapsed] : { std::tuple { 0.0, 2.0, 0.0 }, std::tuple { 1.0, 0.0, 0.0001 } }) {
        auto ending = make_animation(duration, 0, count);
        events.clear();
        css_animation_progress({}, 1, ending, 10.001, &events);
        css_animation_progress({}, 1, ending, 11, &events);
        ASSERT_EQ(events.size(), 1u) << count;
        EXPECT_EQ(events[0].kind, AnimationEventKind::End);
        EXPECT_DOUBLE_EQ(events[0].elapsed, elapsed);
    }

    // An endless one never ends, and past a billion iterations its progress stays in 0..1:
    // a zero duration for 28 hours.
    auto endless = make_animation(0, 0, inf);
    events.clear();
    // At 100810 the position is 100800 s, or 1.008e9 iterations of 0.0001 s, just above the cap of
    // 1e9 on the index.
    for (double now : { 10.0, 1e4, 100810.0, 1e15 }) {
        auto const result = css_animation_progress({}, 1, endless, now, &events);
        ASSERT_TRUE(result.applies);
        EXPECT_GE(result.progress, 0);
        EXPECT_LE(result.progress, 1);
    }
    for (auto const& event : events) {
        EXPECT_NE(event.kind, AnimationEventKind::End);
    }
    EXPECT_EQ(endless.iteration, 1000000000);

    // A copy of the state leaves the animation alone.
    auto fresh = make_animation(2, 1, 3);
    auto probe = fresh;
    css_animation_progress({}, 7, probe, 40, nullptr);
    EXPECT_TRUE(probe.ended);
    EXPECT_FALSE(fresh.ended);
}

TEST(AnimationTiming, ScriptControlsOfCssAnimations)
{
    PlaybackOverrides controls;
    auto animation = make_animation(10, 1, 1, "none");
    std::vector<AnimationEvent> events;

    // Controls are found by node id and then by "animation:" plus the animation name, here the
    // `spin` of `make_animation`.
    controls[3]["animation:spin"].cancelled = true;
    EXPECT_FALSE(css_animation_progress(controls, 3, animation, 12, &events).applies);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(css_animation_progress(controls, 4, animation, 12, &events).applies) << "another node";

    controls[3]["animation:spin"] = PlaybackOverride { .has_hold = true, .hold = 5 };
    for (double now : { 0.0, 12.0, 1e9 }) {
        auto const result = css_animation_progress(controls, 3, animation, now, &events);
        ASSERT_TRUE(result.applies);
        EXPECT_DOUBLE_EQ(result.progress, 0.4) << now;
    }
    controls[3]["animation:spin"] = PlaybackOverride { .has_start = true, .start = 100, .playback_rate = 2 };
    EXPECT_DOUBLE_EQ(css_animation_progress(controls, 3, animation, 103, &events).progress, 0.5);
    // With no start set, the time counts from 0 and not from the animation's own start at 10: 12 *
    // 0.5 - 1 = 5.
    controls[3]["animation:spin"] = PlaybackOverride { .playback_rate = 0.5 };
    EXPECT_DOUBLE_EQ(css_animation_progress(controls, 3, animation, 12, &events).progress, 0.5);

    // A paused animation stands at its pause time.
    controls.clear();
    // 13 - 10 - 1 leaves 2 of 10 s; the paused total set below takes off one more second.
    animation.paused_at = 13;
    EXPECT_DOUBLE_EQ(css_animation_progress(controls, 3, animation, 1000, &events).progress, 0.2);
    animation.paused_total = 1;
    EXPECT_DOUBLE_EQ(css_animation_progress(controls, 3, animation, 1000, &events).progress, 0.1);
}

TEST(AnimationTiming, Directions)
{
    struct Case {
        std::string_view direction;
        int32_t index;
        bool reversed;
    };
    // The -1 rows rest on the C++ remainder: -1 % 2 is -1, neither 1 nor 0, so both alternating
    // directions read it as forwards. Matching is case-sensitive, and an unknown direction counts
    // as normal.
    Case const cases[] = {
        { "alternate", -1, false },
        { "alternate", 1, true },
        { "alternate", 2, false },
        { "alternate-reverse", 0, true },
        { "alternate-reverse", -1, false },
        { "alternate-reverse", 3, false },
        { "normal", 3, false },
        { "reverse", 0, true },
        { "Reverse", 0, false },
        { "", 1, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(direction_reversed(c.direction, c.index), c.reversed) << c.direction << " " << c.index;
    }
}

TEST(AnimationTiming, ScriptTiming)
{
    struct Case {
        double duration, iterations, delay, end_delay;
        std::string_view fill, direction;
        double t;
        // Decides to which phase a time exactly on a boundary belongs.
        bool forwards;
        ScriptTimingState state;
        double progress, iteration;
        bool before, after;
    };
    auto const none = ScriptTimingState::NoEffect;
    auto const applies = ScriptTimingState::Applies;
    // At 2000, exactly on the end, playing forwards gives the after phase: no effect without a
    // fill, else progress 1 of iteration 1, which "alternate" turns into 0. At 0, playing
    // backwards gives the before phase. In the infinite row 5e15 / 1000 is a whole 5e12, so the
    // progress is 0 and not 1. In the last row the end delay pulls the end to 0, so the animation
    // is over before any of its active time has passed.
    Case const cases[] = {
        { 1000, 2, 0, 0, "none", "normal", -1, true, none, 0, 0, true, false },
        { 1000, 2, 0, 0, "none", "normal", 500, true, applies, 0.5, 0, false, false },
        { 1000, 2, 0, 0, "none", "normal", 1000, true, applies, 0, 1, false, false },
        { 1000, 2, 0, 0, "none", "normal", 2000, true, none, 0, 0, false, true },
        { 1000, 2, 0, 0, "forwards", "normal", 2000, true, applies, 1, 1, false, true },
        { 1000, 2, 0, 0, "forwards", "alternate", 2000, true, applies, 0, 1, false, true },
        { 1000, 2, 0, 0, "backwards", "normal", 0, false, applies, 0, 0, true, false },
        { 1000, 2, 0, 0, "none", "normal", 0, false, none, 0, 0, true, false },
        { 1000, 2, 100, 0, "both", "reverse", 50, true, applies, 1, 0, true, false },
        { 1000, 2, 0, 0, "none", "alternate", 1250, true, applies, 0.75, 1, false, false },
        { 1000, 2, 0, 0, "none", "alternate-reverse", 1250, true, applies, 0.25, 1, false, false },
        { 1000, inf, 0, 0, "forwards", "normal", 5e15, true, applies, 0, 5e12, false, false },
        { 0, 3, 0, 0, "forwards", "normal", 10, true, applies, 1, 2, false, true },
        { 1000, 1, 0, -2000, "both", "normal", 0, true, applies, 0, 0, false, true },
    };
    for (auto const& c : cases) {
        ScriptAnimation animation;
        animation.duration = c.duration;
        animation.iterations = c.iterations;
        animation.delay = c.delay;
        animation.end_delay = c.end_delay;
        animation.fill = c.fill;
        animation.direction = c.direction;
        auto const timing = script_animation_progress(animation, true, c.t, c.forwards);
        ASSERT_EQ(timing.state, c.state) << c.fill << " " << c.direction << " at " << c.t;
        EXPECT_EQ(timing.before_phase, c.before) << c.t;
        EXPECT_EQ(timing.after_phase, c.after) << c.t;
        if (c.state == applies) {
            EXPECT_DOUBLE_EQ(timing.progress, c.progress) << c.fill << " " << c.direction << " at " << c.t;
            EXPECT_EQ(timing.iteration, c.iteration) << c.t;
        }
    }
    ScriptAnimation animation;
    animation.duration = 1000;
    // An unresolved time, an infinite one and NaN all leave the default state.
    EXPECT_EQ(script_animation_progress(animation, false, 5, true).state, ScriptTimingState::Unresolved);
    EXPECT_EQ(script_animation_progress(animation, true, inf, true).state, ScriptTimingState::Unresolved);
    EXPECT_EQ(script_animation_progress(animation, true, std::nan(""), true).state, ScriptTimingState::Unresolved);
}

TEST(AnimationTiming, ExtrapolatedEasing)
{
    struct Case {
        std::string_view easing;
        double x;
        bool before;
        double eased;
    };
    // The before flag picks the value ahead of a jump: steps(4, start) at 0 is 0 with it and 0.25
    // without. With jump-both the values are fifths, so 0.5 gives 3 / 5; with jump-none they are
    // thirds, so it gives 2 / 3. Among the cubic rows, (0.5, 0) against the end (1, 1) has slope
    // 2, so 2 becomes 1 + 1 * 2 = 3.
    Case const cases[] = {
        { "steps(4, start)", 0, true, 0 },
        { "steps(4, start)", 0, false, 0.25 },
        { "steps(4, jump-both)", 0.5, false, 0.6 },
        { "steps(4, jump-none)", 0.5, false, 2.0 / 3 },
        { "steps(4, end)", 1, true, 0.75 },
        { "steps(4, end)", 1.5, false, 1.5 },
        { "steps(4, end)", -0.5, false, -0.5 },
        { "cubic-bezier(0.5, 2, 0.5, 1)", -0.1, false, -0.4 },
        { "cubic-bezier(0, 0, 0.5, 2)", -0.5, false, -2 },
        { "cubic-bezier(0, 1, 0, 1)", -0.5, false, 0 },
        { "cubic-bezier(0.5, 0, 0.5, 3)", 1.5, false, -1 },
        { "cubic-bezier(0.5, 0, 1, 1)", 2, false, 3 },
        { "cubic-bezier(1, 0, 1, 0)", 2, false, 1 },
        { "ease-in-out", 0.5, false, 0.5 },
        { "linear(0, 1)", 2, false, 2 },
        { "linear", -3, false, -3 },
    };
    TimingFunctionCache cache;
    for (auto const& c : cases) {
        auto const f = parse_timing_function(cache, c.easing);
        // Stops here when the text does not parse, as the next line dereferences the result.
        ASSERT_TRUE(f) << c.easing;
        EXPECT_NEAR(evaluate_easing_extrapolated(*f, c.x, c.before), c.eased, 1e-9) << c.easing << " at " << c.x;
    }
}

TEST(AnimationTiming, SetAnimatedProperty)
{
    // Built directly, since a list filled through the function alone never repeats a name; both
    // old `a` entries must go and `b` must remain.
    std::vector<AnimatedProperty> properties = { { "a", "1" }, { "b", "2" }, { "a", "3" } };
    set_animated_property(properties, "a", "4");
    EXPECT_EQ(properties, (std::vector<AnimatedProperty> { { "b", "2" }, { "a", "4" } }));
    set_animated_property(properties, "c", "5");
    EXPECT_EQ(properties.back(), (AnimatedProperty { "c", "5" }));
}

}
}
