/*
 * Checks the windows, sample times, candidate lists and keys against stores filled by hand. Most
 * cases set a node's animations, then call windows_of, which chains animation_candidates into
 * animation_windows with a fixed seed of 7. A frame key that is still 7 therefore shows that no
 * node was folded in. The last two tests call animation_candidates and node_state_key directly.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "renderer/layer_windows.h"
#include "renderer/testing/animation_store_double.h"

namespace renderer {
namespace {

using testing::StoreDouble;

double const inf = std::numeric_limits<double>::infinity();

// Builds a record with times in seconds and leaves the other fields at their defaults. The name
// must match a @keyframes rule in the store, or the animation is ignored.
animations::CssAnimation css(
    std::string name, double duration, double count, double start, std::string direction = "normal")
{
    animations::CssAnimation animation;
    animation.spec.name = std::move(name);
    animation.spec.duration = duration;
    animation.spec.iteration_count = count;
    animation.spec.direction = std::move(direction);
    animation.start = start;
    return animation;
}

struct Outcome {
    std::vector<NodeAnimationSummary> summaries;
    std::uint64_t frame_key;
    double next_sample;
};

Outcome windows_of(StoreDouble& store, double now, bool listened)
{
    // animation_windows only ever lowers this value, so infinity coming back means that no node
    // asked for a sample.
    double next = inf;
    auto const windows = animation_windows(store.store, animation_candidates(store.store, now), now, listened, 7, next);
    return { windows.summaries, windows.frame_key, next };
}

TEST(LayerWindows, RepeatingAndFiniteWindows)
{
    StoreDouble store("@keyframes a { to { opacity: 0 } } @keyframes b { to { opacity: 1 } }");
    // Alternating runs of 2 s repeat every 4 s, so at 13 the cycle is the one from 10 to 14. The
    // second iteration ends at 14, which counts as an event only when iterations are listened to.
    store.store.css_animations[1] = { css("a", 2, inf, 10, "alternate") };
    for (bool listened : { true, false }) {
        auto const out = windows_of(store, 13, listened);
        ASSERT_EQ(out.summaries.size(), 1u);
        auto const& s = out.summaries[0];
        EXPECT_EQ(s.repeats, 1);
        EXPECT_EQ(s.window_length, 4);
        EXPECT_EQ(s.window_start, 10);
        EXPECT_EQ(s.next_event, listened ? 14 : inf);
        EXPECT_EQ(out.next_sample, listened ? 14 : inf);
    }

    // Three runs of 2 s from 10 end at 16, leaving 3 s at time 13. A finite window starts at
    // `now`, not at the animation's start.
    store.store.css_animations[1] = { css("a", 2, 3, 10, "alternate") };
    for (bool listened : { true, false }) {
        auto const out = windows_of(store, 13, listened);
        ASSERT_EQ(out.summaries.size(), 1u);
        auto const& s = out.summaries[0];
        EXPECT_EQ(s.repeats, 0);
        EXPECT_EQ(s.window_start, 13);
        EXPECT_EQ(s.window_length, 3);
        EXPECT_EQ(s.next_event, listened ? 14 : 16);
    }

    // Two endless periods on one node cannot share a window; nearly equal ones share the
    // first one's loop.
    store.store.css_animations[1] = { css("a", 1, inf, 10), css("b", 2, inf, 10.5) };
    auto const dropped = windows_of(store, 13, true);
    EXPECT_TRUE(dropped.summaries.empty());
    EXPECT_EQ(dropped.frame_key, 7u) << "a dropped node does not enter the frame key";
    EXPECT_EQ(dropped.next_sample, inf);
    // The periods differ by 0.0000005, below the tolerance, so the origin 10.25 of the first
    // record sets the cycle: two whole periods later is 12.25.
    store.store.css_animations[1] = { css("a", 1, inf, 10.25), css("b", 1.0000005, inf, 10.5) };
    auto const shared = windows_of(store, 13, false);
    ASSERT_EQ(shared.summaries.size(), 1u);
    EXPECT_EQ(shared.summaries[0].window_start, 12.25);
    EXPECT_EQ(shared.summaries[0].window_length, 1);
}

TEST(LayerWindows, PendingStartsShortWindowsAndDroppedNodes)
{
    StoreDouble store("@keyframes a { to { opacity: 0 } }");
    // The start lies half a second ahead, so the node has no window but still sets the next sample
    // time.
    store.store.css_animations[2] = { css("a", 1, 1, 20.5) };
    auto const waiting = windows_of(store, 20, false);
    EXPECT_TRUE(waiting.summaries.empty());
    EXPECT_EQ(waiting.next_sample, 20.5);
    EXPECT_NE(waiting.frame_key, 7u) << "a node waiting for its start enters the frame key";

    // The window of 0.05 s is too short to be listed, yet its end still has to be sampled.
    store.store.css_animations[2] = { css("a", 0.05, 1, 20) };
    auto const brief = windows_of(store, 20, false);
    EXPECT_TRUE(brief.summaries.empty()) << "below 0.1 s";
    EXPECT_EQ(brief.next_sample, 20.05);
    EXPECT_NE(brief.frame_key, 7u);

    store.store.css_animations.clear();
    animations::CssTransition transition;
    // A duration of zero makes node_times give up the node, so the key stays at the seed.
    transition.duration = 0;
    store.store.transitions[3]["opacity"] = transition;
    auto const instant = windows_of(store, 20, false);
    EXPECT_TRUE(instant.summaries.empty());
    EXPECT_EQ(instant.frame_key, 7u);
    store.store.transitions[3]["opacity"].duration = 1;
    // The transition ends at 20.5, which leaves a window of 0.5 s at time 20.
    store.store.transitions[3]["opacity"].start = 19.5;
    EXPECT_EQ(windows_of(store, 20, false).summaries.size(), 1u);
    animations::PlaybackOverride backwards;
    // The start has to be set for the override to reach the rate check; without it the transition
    // would merely be skipped.
    backwards.has_start = true;
    backwards.playback_rate = -1;
    store.store.playback_overrides[3]["transition:opacity"] = backwards;
    EXPECT_EQ(windows_of(store, 20, false).frame_key, 7u);

    EXPECT_EQ(frame_key_seed(0.0, 5), frame_key_seed(-0.0, 5));
    EXPECT_NE(frame_key_seed(320, 5), frame_key_seed(320, 6));
}

TEST(LayerWindows, CandidatesAreAnimationsInEffect)
{
    StoreDouble store("@keyframes a { to { opacity: 0 } }");
    // Nodes are added out of order, so the expected list also checks the sorting. Node 5 is the
    // plain running case, and node 4 names keyframes the store lacks.
    store.store.css_animations[5] = { css("a", 1, inf, 0) };
    store.store.css_animations[4] = { css("missing", 1, inf, 0) };
    auto paused = css("a", 1, inf, 0);
    paused.spec.paused = true;
    store.store.css_animations[6] = { paused };
    store.store.css_animations[7] = { css("a", 1, inf, 0) };
    animations::PlaybackOverride held;
    held.has_hold = true;
    // The record itself is not paused; the hold in the override is what takes node 7 off the list.
    store.store.playback_overrides[7]["animation:a"] = held;
    store.store.css_animations[8] = { css("a", 1, inf, 0) };
    animations::PlaybackOverride cancelled;
    cancelled.cancelled = true;
    store.store.playback_overrides[8]["animation:a"] = cancelled;
    // A default transition is enough, since any transition entry lists its node. The negative id
    // must sort first.
    store.store.transitions[-3]["opacity"] = {};
    animations::ScriptAnimation script;
    script.has_start = true;
    // Script durations are in milliseconds, so at 0.5 s this animation is halfway through.
    script.duration = 1000;
    script.target = 9;
    store.store.script_animations[1] = script;
    // The store received a copy, so the same object can be altered for the next case. Changes
    // carry over, which is why the rate goes back to 1 for node 11.
    script.target = 10;
    script.playback_rate = 0;
    store.store.script_animations[2] = script;
    script.target = 11;
    script.playback_rate = 1;
    // At 0.5 s the local time is 5500 ms, well past the duration of 1000 ms, so node 11 is
    // finished.
    script.start = -5000;
    store.store.script_animations[3] = script;
    EXPECT_EQ(animation_candidates(store.store, 0.5), (std::vector<std::int64_t> { -3, 5, 9 }));
}

TEST(LayerWindows, StateKeysFollowWhatShapesTheAnimation)
{
    StoreDouble store("@keyframes a { to { opacity: 0 } }");
    store.store.css_animations[1] = { css("a", 1, inf, 0) };
    auto const key = node_state_key(store.store, 1);
    // With nothing changed the key must repeat, even though the first call may have filled the
    // record's digest cell.
    EXPECT_EQ(node_state_key(store.store, 1), key);
    // No animation is altered here; the key changes through the compositor property values
    // digested last.
    store.store.base_values[1]["transform"] = "rotate(1deg)";
    auto const turned = node_state_key(store.store, 1);
    EXPECT_NE(turned, key);
    // Even an override with only default values must change the key, because its presence replaces
    // the record's own timing.
    animations::PlaybackOverride control;
    store.store.playback_overrides[1]["animation:a"] = control;
    EXPECT_NE(node_state_key(store.store, 1), turned);
    // A second record is mixed into the digest of the first instead of starting a new one.
    store.store.css_animations[1].push_back(css("a", 2, inf, 0));
    EXPECT_NE(node_state_key(store.store, 1), turned);
}

}
}
