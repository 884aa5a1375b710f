/*
 * Checks the census, the running test and the digests against small stores built by hand. The
 * census cases turn the entries into one string and compare it at chosen times, then compare
 * fingerprints as animations end, swap places or are cancelled. The digest cases spell out the
 * exact bytes that must have been fed, so a change to the field order, number format or separator
 * fails them.
 */
#include <limits>

#include <gtest/gtest.h>

#include "animations/census.h"
#include "css/value_text.h"

namespace animations {
namespace {

double const inf = std::numeric_limits<double>::infinity();

// The start is left at its default, so the cases can read `now` directly as elapsed time.
CssAnimation css(std::string_view name, double duration, double delay = 0, double count = 1)
{
    CssAnimation animation;
    animation.spec.name = name;
    animation.spec.duration = duration;
    animation.spec.delay = delay;
    animation.spec.iteration_count = count;
    return animation;
}

// Writes kind, name, node, id, class and a "b" for backdrop, each entry closed by a space:
// "a:glass@1#0/1b ". The order of the entries is part of the comparison.
std::string kinds_of(std::vector<CensusEntry> const& entries)
{
    std::string out;
    for (auto const& e : entries) {
        out += std::string(1, e.kind) + ":" + e.name + "@" + std::to_string(e.node) + "#" + std::to_string(e.id) + "/"
            + std::to_string(e.paint_class) + (e.paints_backdrop ? "b" : "") + " ";
    }
    return out;
}

TEST(Census, CountsWhatPaints)
{
    AnimationStore store;
    std::vector<CensusEntry> entries;
    EXPECT_EQ(animation_census(store, 0, &entries), 0u);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(animations_any_running(store, 0, {}));

    TimingFunctionCache cache;
    parse_keyframes_rules("@keyframes fade { to { opacity: 0 } } @keyframes spin { to { transform: rotate(1turn) } }"
                          "@keyframes glass { to { backdrop-filter: blur(2px) } }"
                          "@keyframes shadow { 0% { box-shadow: 1px 1px red } 100% { box-shadow: 2px 2px red } }",
        cache, store.keyframes);
    // "spin" and the shadow without blur are there to be left out, as neither needs a repaint.
    // "glass" has zero duration and three iterations, and "fade" appears twice under one name.
    store.css_animations[1]
        = { css("fade", 1), css("spin", 1), css("glass", 0, 0, 3), css("shadow", 1), css("fade", 1, 0, inf) };
    // The second "fade" starts at 2 and never ends, so it is the one counted at 1e9. At 1.5 the
    // first is over and this one has not begun.
    store.css_animations[1][4].spec.delay = 2;
    struct Case {
        double now;
        std::string counted;
    };
    // "glass" ends at 3 times the floor of 0.0001, that is 0.0003: counted at 0.0002, gone at
    // 0.0004.
    Case const cases[] = {
        { 0, "a:fade@1#0/1 a:glass@1#0/1b " },
        { 0.0002, "a:fade@1#0/1 a:glass@1#0/1b " },
        { 0.0004, "a:fade@1#0/1 " },
        { 1.5, "" },
        { 1e9, "a:fade@1#0/1 " },
    };
    for (auto const& c : cases) {
        animation_census(store, c.now, &entries);
        EXPECT_EQ(kinds_of(entries), c.counted) << c.now;
    }
    EXPECT_TRUE(animations_any_running(store, 1.5, {})) << "spin runs, though it needs no repaint";
    EXPECT_FALSE(animations_any_running(store, 1.5, { 1 }));

    // The fingerprint is the order-free sum of the counted words: each counted animation
    // adds its own word, and one that stops counting takes exactly its word away.
    uint64_t const both = animation_census(store, 0, nullptr);
    // Ending the two counted animations one after the other must bring the sum down to exactly 0,
    // which shows that the others add nothing.
    store.css_animations[1][2].ended = true;
    uint64_t const without_glass = animation_census(store, 0, nullptr);
    store.css_animations[1][0].ended = true;
    uint64_t const none = animation_census(store, 0, nullptr);
    EXPECT_EQ(none, 0u);
    store.css_animations[1][0].ended = false;
    store.css_animations[1][2].ended = false;
    // Swapping the two changes the order of the walk but not the set of words, so the sum must
    // stay the same. Index 0 now holds "glass".
    std::swap(store.css_animations[1][0], store.css_animations[1][2]);
    EXPECT_EQ(animation_census(store, 0, nullptr), both);
    store.css_animations[1][0].ended = true;
    EXPECT_EQ(animation_census(store, 0, nullptr), without_glass);

    // A paused animation keeps its census time; the running test skips it.
    AnimationStore paused;
    paused.keyframes = store.keyframes;
    paused.css_animations[2] = { css("fade", 1) };
    // At time 100 the elapsed time is still 0.5, inside the duration of 1, so the census counts
    // it.
    paused.css_animations[2][0].paused_at = 0.5;
    paused.css_animations[2][0].spec.paused = true;
    EXPECT_NE(animation_census(paused, 100, nullptr), 0u);
    EXPECT_FALSE(animations_any_running(paused, 100, {}));
    // A cancelling control takes the animation out although its own record is unchanged.
    paused.playback_overrides[2]["animation:fade"].cancelled = true;
    EXPECT_EQ(animation_census(paused, 100, nullptr), 0u);
}

TEST(Census, TransitionsAndScriptAnimations)
{
    AnimationStore store;
    CssTransition t;
    t.duration = 1;
    t.delay = 0.5;
    t.start = 10;
    t.paint_class = 1;
    store.transitions[3]["opacity"] = t;
    // The same timing with class 2 must never reach the census, even when "opacity" does.
    t.paint_class = 2;
    store.transitions[3]["width"] = t;
    std::vector<CensusEntry> entries;
    // The elapsed 0.2 less the delay of 0.5 is negative, so nothing counts yet. The running test
    // needs only the record. At 11 the active time is 0.5.
    animation_census(store, 10.2, &entries);
    EXPECT_EQ(kinds_of(entries), "");
    EXPECT_TRUE(animations_any_running(store, 10.2, {}));
    animation_census(store, 11, &entries);
    EXPECT_EQ(kinds_of(entries), "t:opacity@3#0/1 ");
    store.playback_overrides[3]["transition:opacity"].cancelled = true;
    animation_census(store, 11, &entries);
    EXPECT_EQ(kinds_of(entries), "");
    // Both maps are emptied, since a leftover transition alone would make the running test true.
    store.transitions.clear();
    store.playback_overrides.clear();

    ScriptAnimation animation;
    animation.id = 4;
    animation.target = 8;
    animation.has_start = true;
    // Script times are in milliseconds, while `now` stays in seconds.
    animation.start = 2000;
    animation.duration = 1000;
    animation.paint_class = 1;
    animation.playback_rate = -1;
    store.script_animations[4] = animation;
    // Playing backwards from local time 2000, after its end: it will play into its active
    // phase, so it runs and counts.
    animation_census(store, 0, &entries);
    EXPECT_EQ(kinds_of(entries), "w:@8#4/1 ");
    EXPECT_TRUE(animations_any_running(store, 0, {}));
    EXPECT_FALSE(animations_any_running(store, 0, { 8 }));
    // From local time -3000, before its start, playing away from it: neither.
    store.script_animations[4].start = -3000;
    animation_census(store, 0, &entries);
    EXPECT_EQ(kinds_of(entries), "");
    EXPECT_FALSE(animations_any_running(store, 0, {}));
    // (-3500 + 3000) * -1 gives 500, halfway through the duration of 1000.
    EXPECT_TRUE(animations_any_running(store, -3.5, {})) << "local time 500: active";
    // A hold stops the animation for both functions, whatever its phase.
    store.script_animations[4].has_hold = true;
    EXPECT_EQ(animation_census(store, 0, nullptr), 0u);
    EXPECT_FALSE(animations_any_running(store, 0, {}));
}

TEST(Digests, CssAnimationsAndControls)
{
    auto animation = css("fade", 0.5);
    animation.start = 2;
    animation.spec.timing_function = "ease";
    uint64_t state = fnv1a_offset_basis;
    // The expected text lists the fields in feeding order, each followed by "|". The state passed
    // in must end up equal to the returned value.
    EXPECT_EQ(css_animation_digest(animation, state), fnv1a(fnv1a_offset_basis, "fade|2|0.5|ease|0|1|normal|none|0|"));
    EXPECT_EQ(state, fnv1a(fnv1a_offset_basis, "fade|2|0.5|ease|0|1|normal|none|0|"));
    animation.spec.iteration_count = inf;
    animation.paused_total = 1.25;
    animation.spec.paused = true;
    // A state other than the offset basis shows that the digest continues from what it is given.
    state = 7;
    EXPECT_EQ(css_animation_digest(animation, state), fnv1a(7, "fade|3.25|0.5|ease|0|inf|normal|none|1|"));
    EXPECT_EQ(
        css_animation_digest_once(animation), fnv1a(fnv1a_offset_basis, "fade|3.25|0.5|ease|0|inf|normal|none|1|"));
    // The start changes after the digest has been stored, so the second call must still return the
    // old value with 3.25.
    animation.start = 100;
    EXPECT_EQ(
        css_animation_digest_once(animation), fnv1a(fnv1a_offset_basis, "fade|3.25|0.5|ease|0|inf|normal|none|1|"));
    // A NaN is written as its own word, apart from 0 and from the infinities.
    animation.spec.duration = std::numeric_limits<double>::quiet_NaN();
    state = 7;
    EXPECT_EQ(css_animation_digest(animation, state), fnv1a(7, "fade|101.25|nan|ease|0|inf|normal|none|1|"));
    // Empty input leaves the state alone, and the one-letter value pins the order of xor and
    // multiplication.
    EXPECT_EQ(fnv1a(fnv1a_offset_basis, ""), fnv1a_offset_basis);
    EXPECT_EQ(fnv1a(fnv1a_offset_basis, "a"), 0xAF63DC4C8601EC8CULL);

    std::map<std::string, PlaybackOverride> controls;
    controls["animation:fade"] = PlaybackOverride { .origin = 1.5, .playback_rate = 2 };
    controls["transition:opacity"] = PlaybackOverride { .has_hold = true, .hold = -inf, .cancelled = true };
    state = 5;
    // Neither a null map nor a name without a control may touch the state.
    playback_override_digest(nullptr, state, "animation:", "fade");
    playback_override_digest(&controls, state, "animation:", "spin");
    EXPECT_EQ(state, 5u);
    playback_override_digest(&controls, state, "animation:", "fade");
    // The control has neither start nor hold, so both appear as -1.
    EXPECT_EQ(state, fnv1a(5, "animation:fade|1.5|-1|-1|2|0|"));
    state = 5;
    playback_override_digest(&controls, state, "transition:", "opacity");
    // A negative infinite hold is written by name. The rate of 1 and the origin of 0 come from the
    // record's defaults.
    EXPECT_EQ(state, fnv1a(5, "transition:opacity|0|-1|-inf|1|1|"));
}

}
}
