/*
 * Checks the animation code at four levels: parsing declared properties into entries, updating an
 * AnimationStore from declarations, looking up values, and classifying properties for paint cost.
 * The parsing tests flatten each entry into one string, so a table row can state its whole result.
 * The store tests apply successive updates to one store, passing the time in seconds as the last
 * argument, so each step depends on the state and times left by the steps before it. The paint
 * tests feed properties into a PaintSummary and check its flags or the class derived from it.
 */
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "animations/animation_store.h"
#include "animations/declaration_entries.h"
#include "animations/paint_summary.h"
#include "css/value_text.h"

namespace animations {
namespace {

// Stands in for the widget CSS time reader: "Ns" and "Nms" in any case, no calc().
std::optional<double> time_double(std::string_view text)
{
    // Owns the lowercased characters that t only views, so it has to live until the function
    // returns.
    auto const lower = css::ascii_lowercase_copy(css::css_trim_view(text));
    std::string_view t = lower;
    // Tested before "s", because "250ms" ends in "s" too and would otherwise be cut to "250m".
    // Here it gives 250 / 1000 = 0.25 seconds.
    if (t.ends_with("ms")) {
        auto const n = css::css_parse_number(t.substr(0, t.size() - 2));
        return n ? std::optional<double>(*n / 1000) : std::nullopt;
    }
    if (t.ends_with("s")) {
        return css::css_parse_number(t.substr(0, t.size() - 1));
    }
    // A number without a unit is not a time. The "animation-delay: 5" row relies on this and
    // expects the delay to stay 0.
    return std::nullopt;
}

// Holds its own strings, so a result stays valid after the cache and the parsed entries in
// specs_of are gone. specs_of fills it by position: swapping two fields of the same type here
// would still compile but mix up the values.
struct Spec {
    std::string name;
    // Times are in seconds. The count is infinity for "infinite" and may be negative, as the "-2"
    // row shows.
    double duration, delay, count;
    std::string timing, direction, fill;
    bool paused;
};

std::vector<Spec> specs_of(PropertyValues const& declared)
{
    TimingFunctionCache cache;
    std::vector<Spec> out;
    for (auto const& s : parse_animation_entries(declared, cache, time_double)) {
        out.push_back(
            { s.name, s.duration, s.delay, s.iteration_count, s.timing_function, s.direction, s.fill_mode, s.paused });
    }
    return out;
}

TEST(DeclarationEntries, Animations)
{
    struct Case {
        PropertyValues declared;
        std::vector<std::string> expected;
    };
    // Joins the fields in a fixed order that the expected strings must follow. An infinite count
    // is written as "inf" by hand, and " paused" appears only when set, so a running animation has
    // no trailing word.
    auto const describe = [](std::vector<Spec> const& specs) {
        std::vector<std::string> out;
        for (auto const& s : specs) {
            out.push_back(s.name + " " + css::css_number_to_text(s.duration, 4) + " "
                + css::css_number_to_text(s.delay, 4) + " "
                + (std::isinf(s.count) ? "inf" : css::css_number_to_text(s.count, 4)) + " " + s.timing + " "
                + s.direction + " " + s.fill + (s.paused ? " paused" : ""));
        }
        return out;
    };
    // The first time in a shorthand is the duration and the last later one wins as the delay:
    // "fade 1s 2s 3s" gives 1 and 3. Keywords are matched in any case, but a name keeps its
    // spelling. Longhand lists are repeated to the number of names, so "1s, 2s" over a, b, c gives
    // 1, 2, 1, and surplus values are dropped. Blank items between commas produce no entry. An
    // unreadable count falls back to 1, while unknown direction and fill words pass through as
    // written.
    Case const cases[] = {
        { { { "animation", "fade 1s 2s 3s" } }, { "fade 1 3 1 ease normal none" } },
        { { { "animation", "2 fade" } }, { "fade 0 0 2 ease normal none" } },
        { { { "animation", "2s fade" } }, { "fade 2 0 1 ease normal none" } },
        { { { "animation", "Fade 1S EASE-IN" } }, { "Fade 1 0 1 ease-in normal none" } },
        // "none" is the fill mode, then the name.
        { { { "animation", "fade 1s none" } }, { "fade 1 0 1 ease normal none" } },
        { { { "animation", "fade 1s backwards none" } }, {} },
        { { { "animation", "none fade 1s" } }, { "fade 1 0 1 ease normal none" } },
        { { { "animation", "none none 1s" } }, {} },
        { { { "animation", "NONE" } }, {} },
        { { { "animation", "x INFINITE Alternate BOTH paused steps(2, start)" } },
            { "x 0 0 inf steps(2, start) alternate both paused" } },
        { { { "animation", "a 1s, b 2s" }, { "animation-duration", "5s" } },
            { "a 5 0 1 ease normal none", "b 5 0 1 ease normal none" } },
        { { { "animation-name", "a, b, c" }, { "animation-duration", "1s, 2s" } },
            { "a 1 0 1 ease normal none", "b 2 0 1 ease normal none", "c 1 0 1 ease normal none" } },
        { { { "animation-name", "a" }, { "animation-duration", "1s, 2s, 3s" } }, { "a 1 0 1 ease normal none" } },
        { { { "animation-duration", "1s" } }, {} },
        { { { "animation-name", "a" }, { "animation-duration", "250ms" }, { "animation-delay", "5" } },
            { "a 0.25 0 1 ease normal none" } },
        // Longhand keywords ignore ASCII case as the shorthand's words do.
        { { { "animation-name", "a" }, { "animation-iteration-count", "INFINITE" } },
            { "a 0 0 inf ease normal none" } },
        { { { "animation-name", "a" }, { "animation-play-state", "Paused" } }, { "a 0 0 1 ease normal none paused" } },
        { { { "animation-name", "a" }, { "animation-iteration-count", "-2" } }, { "a 0 0 -2 ease normal none" } },
        { { { "animation-name", "a" }, { "animation-iteration-count", "lots" } }, { "a 0 0 1 ease normal none" } },
        { { { "animation-name", "a" }, { "animation-direction", "Sideways" }, { "animation-fill-mode", "x" } },
            { "a 0 0 1 ease Sideways x" } },
        { { { "animation", "a, , b 1s" } }, { "a 0 0 1 ease normal none", "b 1 0 1 ease normal none" } },
        { { { "animation", "a, , b 1s" }, { "animation-name", "a, c, b" } },
            { "a 0 0 1 ease normal none", "c 0 0 1 ease normal none", "b 1 0 1 ease normal none" } },
        { { { "animation", "a" }, { "animation-name", "" } }, { "a 0 0 1 ease normal none" } },
        { { { "animation", "1px -1s 1.5S 1e3ms" } }, { "1px -1 1 1 ease normal none" } },
    };
    for (auto const& c : cases) {
        // The failure label is the value of the container's first entry, so each row must declare
        // at least one property.
        EXPECT_EQ(describe(specs_of(c.declared)), c.expected) << c.declared.begin()->second;
    }
}

TEST(DeclarationEntries, Transitions)
{
    struct Case {
        PropertyValues declared;
        std::vector<std::string> expected;
    };
    // An entry whose duration is 0 is dropped even when it has a delay, as "opacity 0s 1s" shows.
    // Property names are lowercased, unlike animation names. When transition-property lists the
    // names, shorthand items are matched to them by position: x takes 1s and steps(2), y takes 2s,
    // and z, with no item at its place, yields no entry. An unknown timing function falls back to
    // ease.
    Case const cases[] = {
        { { { "transition", "opacity 0.3s" } }, { "opacity 0.3 0 ease" } },
        { { { "transition", "1s" } }, { "all 1 0 ease" } },
        { { { "transition", "opacity 0s 1s" } }, {} },
        { { { "transition", "none 1s" } }, {} },
        { { { "transition", "OPACITY 200MS linear" } }, { "opacity 0.2 0 linear" } },
        { { { "transition-property", "opacity, transform" }, { "transition-duration", "1s" } },
            { "opacity 1 0 ease", "transform 1 0 ease" } },
        { { { "transition", "opacity 1s" }, { "transition-delay", "2s" } }, { "opacity 1 0 ease" } },
        { { { "transition", "opacity 1s" }, { "transition-duration", "2s" } }, { "opacity 2 0 ease" } },
        { { { "transition-property", "opacity" }, { "transition-timing-function", "bogus" },
              { "transition-duration", "1s" } },
            { "opacity 1 0 ease" } },
        { { { "transition", "a 1s steps(2), b 2s 3s" }, { "transition-property", "X, y, z" },
              { "transition-delay", "1s, 4s" } },
            { "x 1 1 steps(2)", "y 2 4 ease" } },
    };
    for (auto const& c : cases) {
        // A new cache for each row keeps a timing function parsed for one case from answering for
        // another.
        TimingFunctionCache cache;
        std::vector<std::string> got;
        for (auto const& e : parse_transition_entries(c.declared, cache, time_double)) {
            got.push_back(e.property + " " + css::css_number_to_text(e.duration, 4) + " "
                + css::css_number_to_text(e.delay, 4) + " " + e.timing.text);
        }
        EXPECT_EQ(got, c.expected) << c.declared.begin()->second;
    }
}

// Follows node 5 through a chain of updates. Records are matched by animation name, and the start
// time survives every change to the other settings.
TEST(DeclarationUpdate, AnimationRecordsKeepTheirTimeline)
{
    AnimationStore store(time_double);
    TimingFunctionCache cache;
    // Only slide gets keyframes. That is what later separates it from fade, which is tracked in
    // the store but raises no start event.
    parse_keyframes_rules("@keyframes slide { to { left: 1px } }", cache, store.keyframes);

    store.update_from_declarations({ { 5, { { "animation", "fade 1s" } } } }, 10);
    ASSERT_EQ(store.css_animations.at(5).size(), 1u);
    EXPECT_TRUE(store.pending_events.empty()) << "fade has no keyframes";
    // Marks the record by hand with a digest and an iteration, so the next update shows whether
    // the record was kept or rebuilt.
    store.css_animations.at(5)[0].digest = 42;
    store.css_animations.at(5)[0].iteration = 3;

    store.update_from_declarations({ { 5, { { "animation", "fade 1s" } } } }, 11);
    EXPECT_EQ(store.css_animations.at(5)[0].start, 10);
    EXPECT_EQ(store.css_animations.at(5)[0].digest, 42u) << "an unchanged record is carried over";

    // Set by hand so that the next update has something to clear: a changed spec makes an ended
    // animation live again.
    store.css_animations.at(5)[0].ended = true;
    store.update_from_declarations({ { 5, { { "animation", "fade 2s paused" } } } }, 12);
    // Refers into the stored vector, so it is read only before the next update, which may replace
    // the records. The changed spec keeps start and iteration, drops the digest and the ended
    // mark, and notes 12 as the time the pause began.
    auto const& changed = store.css_animations.at(5)[0];
    EXPECT_EQ(changed.start, 10);
    EXPECT_EQ(changed.iteration, 3);
    EXPECT_FALSE(changed.ended);
    EXPECT_FALSE(changed.digest);
    EXPECT_EQ(changed.paused_at, 12);

    // The added delay changes the spec while the animation is paused. The pause must still count
    // from 12, not restart at 13.
    store.update_from_declarations({ { 5, { { "animation", "fade 2s paused" }, { "animation-delay", "1s" } } } }, 13);
    EXPECT_EQ(store.css_animations.at(5)[0].paused_at, 12) << "still paused since 12";
    // Resuming at 15 after pausing at 12 adds 15 - 12 = 3 seconds to the paused total and clears
    // the pause time.
    store.update_from_declarations({ { 5, { { "animation", "fade 2s" } } } }, 15);
    EXPECT_EQ(store.css_animations.at(5)[0].paused_total, 3);
    EXPECT_FALSE(store.css_animations.at(5)[0].paused_at);

    // slide is put in front, so fade moves from index 0 to index 1. Matching by index would hand
    // slide the old start of 10; matching by name gives slide 20 and leaves fade at 10.
    store.update_from_declarations({ { 5, { { "animation", "slide 1s, fade 2s" } } } }, 20);
    ASSERT_EQ(store.css_animations.at(5).size(), 2u);
    EXPECT_EQ(store.css_animations.at(5)[0].start, 20);
    EXPECT_EQ(store.css_animations.at(5)[1].start, 10);
    // Nothing drains the queue in this test, so a single event here also proves that none of the
    // earlier updates queued one.
    EXPECT_EQ(store.pending_events, (std::vector<AnimationEvent> { { "slide", 5, 0, AnimationEventKind::Start } }));

    // Two entries of one name both find the first record.
    store.update_from_declarations({ { 5, { { "animation", "fade 2s, fade 3s" } } } }, 21);
    ASSERT_EQ(store.css_animations.at(5).size(), 2u);
    // The second fade shares the first record's start but keeps its own duration of 3.
    EXPECT_EQ(store.css_animations.at(5)[1].start, 10);
    EXPECT_EQ(store.css_animations.at(5)[1].spec.duration, 3);

    // Passing no nodes removes the entry for node 5 itself, not just the records in it.
    store.update_from_declarations({}, 22);
    EXPECT_TRUE(store.css_animations.empty());
}

// Walks the opacity of node 1 through interrupted, unmatched and removed transitions. The order
// and times of the updates matter, since each new start value is computed from the transition
// still running.
TEST(DeclarationUpdate, Transitions)
{
    AnimationStore store(time_double);
    // Builds the declarations of node 1 alone, with one opacity and one transition value.
    auto const opacity = [&](std::string value, std::string transition) {
        return NodeDeclarations { { 1, { { "opacity", value }, { "transition", transition } } } };
    };
    store.update_from_declarations(opacity("0.5", "opacity 1s"), 0);
    EXPECT_TRUE(store.transitions.empty()) << "first sight starts nothing";
    // The stored 0.5 now differs from 1, so a transition starts at 10. Its 0.5 s delay keeps it
    // from moving until 10.5.
    store.update_from_declarations(opacity("1", "opacity 1s 0.5s"), 10);
    // Refers into the store and is read only before the next update, which replaces this
    // transition.
    auto const& first = store.transitions.at(1).at("opacity");
    EXPECT_EQ(first.from, "0.5");
    EXPECT_EQ(first.to, "1");
    EXPECT_EQ(first.start, 10);
    EXPECT_EQ(first.paint_class, 1);

    // Still in its delay: the new one starts from the old one's start.
    store.update_from_declarations(opacity("0", "opacity 1s 0.5s"), 10.3);
    EXPECT_EQ(store.transitions.at(1).at("opacity").from, "0.5");
    // 0.8 s into a linear one with a 0.5 s delay: progress 0.3 of 0.5 to 1.
    store.update_from_declarations(opacity("1", "opacity 1s linear 0.5s"), 10.3);
    // The value at this moment is 0.5 + 0.3 * (1 - 0.5) = 0.65, and it becomes the start of the
    // new transition.
    store.update_from_declarations(opacity("0.2", "opacity 1s linear"), 11.1);
    EXPECT_EQ(store.transitions.at(1).at("opacity").from, "0.65");
    // The running transition went from 0.65 toward 0.2 and is 0.5 s into 1 s, so the new start is
    // 0.65 - 0.5 * 0.45 = 0.425.
    store.update_from_declarations(opacity("0.4", "opacity 1s linear"), 11.6);
    EXPECT_EQ(store.transitions.at(1).at("opacity").from, "0.425");

    // A change with no matching entry jumps.
    store.update_from_declarations(opacity("0.9", "transform 1s"), 12);
    EXPECT_TRUE(store.transitions.empty());

    // "all" last wins, and keeps its name.
    store.update_from_declarations(opacity("0.1", "opacity 1s, all 2s"), 13);
    EXPECT_EQ(store.transitions.at(1).at("opacity").declared, "all");
    EXPECT_EQ(store.transitions.at(1).at("opacity").duration, 2);

    // Removing the declaration removes its transition and snapshot.
    store.update_from_declarations({ { 1, { { "transition", "all 1s" } } } }, 14);
    EXPECT_TRUE(store.transitions.empty());
    // Only the opacity snapshot goes; the node's own map stays because the node was still handed
    // over. The next step needs that, since a node seen for the first time starts nothing.
    EXPECT_FALSE(store.base_values.at(1).contains("opacity"));
    // A known node declaring opacity again starts from its initial value 1; color has none.
    store.update_from_declarations(
        { { 1, { { "transition", "all 1s" }, { "opacity", "0" }, { "color", "red" } } } }, 15);
    EXPECT_EQ(store.transitions.at(1).at("opacity").from, "1");
    EXPECT_FALSE(store.transitions.at(1).contains("color"));

    // Box shadows: blurred ones paint on their own.
    store.update_from_declarations(
        { { 1, { { "transition", "all 1s" }, { "box-shadow", "1px 1px red" }, { "backdrop-filter", "none" } } } }, 16);
    store.update_from_declarations(
        { { 1,
            { { "transition", "all 1s" }, { "box-shadow", "1px 1px 4px red" }, { "backdrop-filter", "blur(2px)" } } } },
        17);
    // Only the target value has a blur here, and one blurred end is enough for class 1.
    EXPECT_EQ(store.transitions.at(1).at("box-shadow").paint_class, 1);
    EXPECT_TRUE(store.transitions.at(1).at("backdrop-filter").backdrop);

    // A node that is not handed over is forgotten.
    store.update_from_declarations({}, 18);
    EXPECT_TRUE(store.transitions.empty());
    EXPECT_TRUE(store.base_values.empty());
}

// Interrupts a transition between two very long values and checks that the new one starts from the
// old target instead of a blended text.
TEST(DeclarationUpdate, LongStartValuesFallBack)
{
    AnimationStore store(time_double);
    std::string const long_from(20000, 'a');
    auto declared = [&](std::string value) {
        return NodeDeclarations { { 1, { { "transform", value }, { "transition", "all 10s linear" } } } };
    };
    store.update_from_declarations(declared(long_from + " 1px"), 0);
    store.update_from_declarations(declared(long_from + " 3px"), 1);
    // The running transition is 1 s into 10 s, so a blend would end in 1.2px. The expected start
    // is the old target, ending in 3px.
    store.update_from_declarations(declared("none"), 2);
    EXPECT_EQ(store.transitions.at(1).at("transform").from, long_from + " 3px");
}

// Checks which script overrides survive an update. A key must name an animation or transition its
// node still has, with an origin matching its start, unless the override is a cancellation.
TEST(DeclarationUpdate, ScriptControlsFollowTheirAnimations)
{
    AnimationStore store(time_double);
    // fade starts at 5.001, and the opacity change in the next update starts a transition at 5.5.
    // The origins set below are measured against these two times.
    store.update_from_declarations(
        { { 1, { { "animation", "fade 1s" }, { "opacity", "1" }, { "transition", "all 1s" } } } }, 5.001);
    store.update_from_declarations(
        { { 1, { { "animation", "fade 1s" }, { "opacity", "0" }, { "transition", "all 1s" } } } }, 5.5);
    // The origin is 0.001 s off the animation's start and still counts as the same one, so this
    // override is kept.
    store.playback_overrides[1]["animation:fade"].origin = 5.0;
    store.playback_overrides[1]["animation:gone"].origin = 5.0;
    store.playback_overrides[1]["transition:opacity"].origin = 5.5;
    // There is no color transition, but a cancelled override is kept regardless. The width one
    // below has no such mark and is dropped.
    store.playback_overrides[1]["transition:color"] = PlaybackOverride { .cancelled = true };
    store.playback_overrides[1]["transition:width"] = PlaybackOverride {};
    // Node 2 is not in the next update, so its overrides are removed together with its map.
    store.playback_overrides[2]["animation:fade"].origin = 5.0;
    store.update_from_declarations(
        { { 1, { { "animation", "fade 1s" }, { "opacity", "0" }, { "transition", "all 1s" } } } }, 6);
    ASSERT_EQ(store.playback_overrides.size(), 1u);
    std::vector<std::string> keys;
    for (auto const& [key, control] : store.playback_overrides.at(1)) {
        keys.push_back(key);
    }
    // The keys were inserted in another order, so this comparison relies on the map iterating in
    // key order.
    EXPECT_EQ(keys, (std::vector<std::string> { "animation:fade", "transition:color", "transition:opacity" }));
    // Moves the origin 1.5 s away from the transition's start at 5.5, so the override no longer
    // matches it. In the same update slide replaces fade, which drops the fade override too.
    store.playback_overrides[1]["transition:opacity"].origin = 4;
    store.update_from_declarations(
        { { 1, { { "animation", "slide 1s" }, { "opacity", "0" }, { "transition", "all 1s" } } } }, 7);
    keys.clear();
    for (auto const& [key, control] : store.playback_overrides.at(1)) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string> { "transition:color" }));
}

TEST(DeclarationUpdate, LongEntryLists)
{
    // Many entries of one name: each finds the first record without a walk of them all.
    std::string items;
    for (int i = 0; i < 200000; ++i) {
        // Every item ends in a comma, so the list closes with a blank item. It adds no entry, and
        // the count stays exactly 200000.
        items += "a 1s,";
    }
    AnimationStore store(time_double);
    store.update_from_declarations({ { 1, { { "animation", items } } } }, 0);
    // The longhand changes all the durations from 1 to 2, so every entry has to find an earlier
    // record and take over its start.
    store.update_from_declarations({ { 1, { { "animation", items }, { "animation-duration", "2s" } } } }, 1);
    ASSERT_EQ(store.css_animations.at(1).size(), 200000u);
    // The last entry must carry the start of 0 from the first update. A start of 1 would mean that
    // it was treated as new.
    EXPECT_EQ(store.css_animations.at(1).back().start, 0);
    EXPECT_EQ(store.css_animations.at(1).back().spec.duration, 2);
}

// Pins the lookup order for a store without running animations: base values, then script base
// values, then a neutral value for properties that have one.
TEST(AnimatedValue, Lookup)
{
    // Needs no time reader, because nothing is parsed in this test.
    AnimationStore store;
    EXPECT_EQ(animated_value(store, 1, "opacity"), "1");
    EXPECT_EQ(animated_value(store, 1, "rotate"), "0deg");
    EXPECT_EQ(animated_value(store, 1, "color"), std::nullopt);
    // Property names are matched exactly, so callers have to pass them in lower case.
    EXPECT_EQ(animated_value(store, 1, "Opacity"), std::nullopt);
    // Skip turns off the neutral fallback, which lets a caller tell a stored value from a default.
    EXPECT_EQ(animated_value(store, 1, "opacity", NeutralValues::Skip), std::nullopt);
    EXPECT_EQ(animated_value_owned(store, 1, "color"), "");
    // opacity is put in both maps to show that base_values wins. color is put only in the script
    // map, so its lookup has to go on to that one.
    store.base_values[1]["opacity"] = "";
    store.script_base_values[1]["opacity"] = "0.5";
    store.script_base_values[1]["color"] = "red";
    EXPECT_EQ(animated_value(store, 1, "opacity"), "");
    EXPECT_EQ(animated_value(store, 1, "color"), "red");
    EXPECT_EQ(animated_value(store, 2, "color", NeutralValues::Skip), std::nullopt);
}

TEST(PaintSummary, Classifies)
{
    struct Case {
        std::string_view name;
        std::string_view value;
        bool has_offset;
        double offset;
        char const* flags; // effect, backdrop, box_shadow, blurred, at_0, at_1
    };
    // Vendor prefixes and camelCase names are recognised, but the all-caps BOX-SHADOW is not. A
    // backdrop filter also sets the effect flag, even when its value is "none". The two end flags
    // need an explicit offset of exactly 0 or 1: the row at 0.5 and those without an offset set
    // neither.
    Case const cases[] = {
        { "opacity", "0", false, 0, "100000" },
        { "WebkitFilter", "blur(1px)", false, 0, "100000" },
        { "-moz-backdrop-filter", "blur(1px)", false, 0, "110000" },
        { "backdropFilter", "none", false, 0, "110000" },
        { "boxShadow", "1px 2px 3px red", true, 0, "001110" },
        { "box-shadow", "1px 2px red, inset 1px 1px 0 blue", true, 1, "001001" },
        { "box-shadow", "red 1px 2px calc(1px + 1px)", false, 0, "001100" },
        { "box-shadow", "1em 1e1px 1e-1em", false, 0, "001100" },
        { "box-shadow", "none", true, 0.5, "001000" },
        { "Offset", "0", false, 0, "000000" },
        { "EASING", "linear", false, 0, "000000" },
        { "color", "red", false, 0, "000000" },
        { "-o-opacity", "1", false, 0, "100000" },
        { "-o-filter", "none", false, 0, "100000" },
        { "-webkit-box-shadow", "none", true, 1, "001001" },
        { "BOX-SHADOW", "0 0 4px red", true, 0, "000000" },
    };
    for (auto const& c : cases) {
        // Classifying adds flags to the summary it is given, so every row needs a new one.
        PaintSummary summary;
        // The offset has to be set before the call, which uses it to decide the two end flags.
        summary.has_offset = c.has_offset;
        summary.offset = c.offset;
        classify_keyframe_property(summary, c.name, c.value);
        std::string flags;
        // The order in this list must match the order given beside the flags field, or the digits
        // would be compared with the wrong flags.
        for (bool flag : { summary.effect, summary.backdrop, summary.box_shadow, summary.blurred_box_shadow,
                 summary.box_shadow_at_0, summary.box_shadow_at_1 }) {
            flags += flag ? '1' : '0';
        }
        EXPECT_EQ(flags, c.flags) << c.name << ": " << c.value;
    }
}

TEST(PaintSummary, FindsBlurredShadows)
{
    struct Case {
        std::string_view value;
        bool blurred;
    };
    // The blur is the third length of a layer, so "0 0 0 10px" has only a spread and no blur. One
    // blurred layer is enough, and commas inside rgb() do not split layers. A calc() in the blur
    // place counts as a blur without being evaluated, so calc(1px - 1px) is true although it comes
    // to 0.
    Case const cases[] = {
        { "0 0 10px red", true },
        { "inset 2px 2px 4px #000", true },
        { "2px 2px calc(1px - 1px) red", true },
        { "0 0 0.5em red, 1px 1px red", true },
        { "1px 1px red, 0 0 2px blue", true },
        { "rgb(0, 0, 0) 1px 1px 3px", true },
        { "0 0 1e1px red", true },
        { "0 0 1em red", true },
        { "0 0 0 10px red", false },
        { "rgb(0,0,0) 1px 1px", false },
        { "0 0 -3px red", false },
        { "0 0 .5px red", false },
        { "0 0 5px) red", false },
        { "0 0 5px, red", true },
        { "NONE", false },
        { "  none  ", false },
        { "", false },
        { " , ,", false },
        { "0 0 min(", true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(box_shadow_has_blur(c.value), c.blurred) << c.value;
    }
}

TEST(PaintSummary, HeavyClassOfWholeAnimations)
{
    // Runs all keyframes through one summary, as the end flags of a box shadow only mean something
    // once every offset has been seen.
    auto const class_of = [](std::vector<std::tuple<double, std::string_view, std::string_view>> keyframes) {
        PaintSummary summary;
        for (auto const& [offset, name, value] : keyframes) {
            summary.has_offset = true;
            summary.offset = offset;
            classify_keyframe_property(summary, name, value);
        }
        return std::pair { heavy_class(summary), summary.backdrop };
    };
    using Result = std::pair<uint8_t, bool>;
    // A box shadow gets class 2 only with unblurred values at both 0 and 1. Leaving out either
    // end, or blurring one of them, gives class 1.
    EXPECT_EQ(class_of({ { 0, "box-shadow", "1px 1px red" }, { 1, "box-shadow", "2px 2px red" } }), Result(2, false));
    EXPECT_EQ(class_of({ { 0, "box-shadow", "1px 1px red" }, { 0.5, "box-shadow", "2px 2px red" } }), Result(1, false));
    EXPECT_EQ(class_of({ { 0.5, "box-shadow", "1px 1px red" }, { 1, "box-shadow", "2px 2px red" } }), Result(1, false));
    EXPECT_EQ(
        class_of({ { 0, "box-shadow", "1px 1px 1px red" }, { 1, "box-shadow", "2px 2px red" } }), Result(1, false));
    // One effect property such as opacity makes the whole animation class 1, even beside a
    // transform. Transform and color alone stay at 2.
    EXPECT_EQ(class_of({ { 0, "opacity", "0" }, { 1, "transform", "none" } }), Result(1, false));
    EXPECT_EQ(class_of({ { 1, "backdropFilter", "blur(2px)" } }), Result(1, true));
    EXPECT_EQ(class_of({ { 0, "transform", "none" }, { 1, "color", "red" } }), Result(2, false));
}

}
}
