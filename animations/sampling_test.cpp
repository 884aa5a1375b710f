/*
 * Checks how animated values are added, sampled and combined for a node. The first tests call
 * composite_values and sample_keyframe_effect directly with tables of cases; the later ones fill
 * an AnimationStore with parsed @keyframes rules, transitions, playback overrides and a script
 * message, then query it at chosen times. Store queries take seconds, while the script message
 * gives milliseconds. Results are compared as text, so the order of the properties counts as well
 * as their values.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "animations/node_sampling.h"
#include "animations/script_messages.h"
#include "animations/value_addition.h"
#include "widget-sandbox/json/json_reader.h"

namespace animations {

namespace {

// "name=value;" for each pair, so that failures print the texts.
std::string text_of(std::vector<AnimatedProperty> const& properties)
{
    std::string out;
    for (auto const& p : properties) {
        out += p.name + "=" + p.value + ";";
    }
    return out;
}

double const inf = std::numeric_limits<double>::infinity();

// Stands in for the colour conversion that composite_values takes as a parameter. It knows only
// "red" and hands other texts back unchanged, so the colour cases depend on nothing but the
// addition itself.
std::string colour_double(std::string_view text)
{
    if (text == "red") {
        return "rgba(255, 0, 0, 1)";
    }
    return std::string(text);
}

TEST(ValueAddition, Composites)
{
    struct Case {
        std::string_view a, b, property;
        bool accumulate;
        std::string_view sum;
    };
    // Numbers add when their units agree or one side is a zero; otherwise the second value wins,
    // as with 10px and 5%. Colours add per channel and are then clamped: 10 + -50 gives 0, while
    // 0.5 + 0.25 gives an alpha of 0.75. Accumulating scales adds their distance from 1, so
    // scale(2) and scale(3) give 2 + 3 - 1 = 4, whereas plain addition of transforms joins the
    // lists. Digits inside a name or after '#' are not numbers, so "a-5" and "a-6" give "a-6".
    Case const cases[] = {
        { "10px", "5px", "width", false, "15px" },
        { "10px", "5%", "width", false, "5%" },
        { "0", "5px", "width", false, "5px" },
        { "10px", "0em", "width", false, "10px" },
        { "0px", "5em", "width", false, "5em" },
        { "0.1", "0.2", "opacity", false, "0.3" },
        { "1", "0.0000004", "opacity", false, "1" },
        { "red", "rgba(200, 0, 0, 0.8)", "color", false, "rgba(255, 0, 0, 1)" },
        { "rgba(10, 20, 30, 0.5)", "rgba(-50, 20, 30, 0.25)", "color", false, "rgba(0, 40, 60, 0.75)" },
        { "scale(2)", "scale(3)", "transform", true, "scale(4)" },
        { "scale(2)", "scale(3)", "transform", false, "scale(2) scale(3)" },
        { "translate(10px, 5px)", "rotate(5deg)", "transform", true, "translate(10px, 5px) rotate(5deg)" },
        { "none", "rotate(5deg)", "transform", false, "rotate(5deg)" },
        { "  rotate(5deg)  ", "", "transform", false, "rotate(5deg)" },
        { "Translate(1px)", "translate(2px)", "width", false, "Translate(3px)" },
        { "Translate(1px)", "translate(2px)", "transform", true, "Translate(3px)" },
        { "1e-3s", "1e-3s", "x", false, "0.002s" },
        { "a-5", "a-6", "x", false, "a-6" },
        { "x5 #5", "x5 #5", "x", false, "x5 #5" },
        { "(-5px", "(-5px", "x", false, "(-10px" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(composite_values(colour_double, c.a, c.b, c.property, c.accumulate), c.sum)
            << c.a << " + " << c.b << " (" << c.property << ")";
    }
    using Parts = std::vector<ValuePart>;
    // A part holds the text after its number, the number, and whether there was one. The plus sign
    // keeps "1e+3" from being read as an exponent, so it falls into three parts.
    EXPECT_EQ(split_value_parts("1e+3"), (Parts { { "e", 1, true }, { "+", 0, false }, { "", 3, true } }));
    EXPECT_EQ(split_value_parts("a-5"), (Parts { { "a-5", 0, false } }));
    // Only the second minus belongs to the number; the first stays behind as text.
    EXPECT_EQ(split_value_parts("--5"), (Parts { { "-", 0, false }, { "", -5, true } }));
}

// Builds an effect with a single property. The keyframes keep the order given, without sorting,
// which lets a case pass offsets that go down.
ScriptAnimation effect_of(std::vector<std::pair<double, std::string>> keyframes, std::string_view property,
    std::string_view composite = "replace", std::string_view iteration_composite = "replace")
{
    ScriptAnimation effect;
    effect.composite = composite;
    effect.iteration_composite = iteration_composite;
    for (auto& [offset, value] : keyframes) {
        ScriptKeyframe keyframe;
        keyframe.offset = offset;
        keyframe.values = { { std::string(property), value } };
        effect.keyframes.push_back(std::move(keyframe));
    }
    effect.properties = { std::string(property) };
    return effect;
}

TEST(KeyframeEffect, Samples)
{
    InterpolationCache cache;
    int calls = 0;
    // Makes an underlying value that counts how often it is asked for. The text is captured by
    // copy because the callback outlives this call's argument, while the counter is shared by
    // reference.
    auto const underlying = [&](std::string const& value) {
        return UnderlyingValue([&calls, value](std::string_view) {
            ++calls;
            return value;
        });
    };
    struct Case {
        std::vector<std::pair<double, std::string>> keyframes;
        std::string_view property;
        std::string_view composite, iteration_composite;
        std::string under;
        double progress, iteration;
        std::string_view value;
    };
    // Where offset 0 or 1 has no keyframe, the underlying value fills in: from 1 to 0.5 at offset
    // 0.5, progress 0.25 is halfway and gives 0.75. Progress outside 0 to 1 extrapolates, so 1.2
    // gives 12px. With offsets 0.8 and 0.3 in that order, progress 0.9 runs from 3px at 0.3 to the
    // underlying 0px at 1: 3 * (1 - 0.6 / 0.7) = 0.4286. Accumulating iteration 1 adds the last
    // value, 2px, to both ends, so halfway between 3px and 4px is 3.5px; an infinite iteration
    // adds nothing.
    Case const cases[] = {
        { { { 0.5, "0.5" } }, "opacity", "replace", "replace", "1", 0.25, 0, "0.75" },
        { { { 0, "1px" }, { 0, "2px" }, { 1, "3px" } }, "width", "replace", "replace", "", -0.1, 0, "1px" },
        { { { 0, "1px" }, { 1, "2px" }, { 1, "3px" } }, "width", "replace", "replace", "", 1.0, 0, "3px" },
        { { { 0, "0px" }, { 1, "10px" } }, "width", "replace", "replace", "", 1.2, 0, "12px" },
        { { { 0, "0px" }, { 1, "10px" } }, "width", "replace", "replace", "", -0.5, 0, "-5px" },
        { { { 0.8, "8px" }, { 0.3, "3px" } }, "width", "replace", "replace", "0px", 0.9, 0, "0.4286px" },
        { { { 0, "scale(1)" }, { 1, "scale(2)" } }, "transform", "replace", "accumulate", "none", 0, 2, "scale(3)" },
        { { { 0, "1px" }, { 1, "2px" } }, "width", "replace", "accumulate", "", 0.5, 0, "1.5px" },
        { { { 0, "1px" }, { 1, "2px" } }, "width", "replace", "accumulate", "", 0.5, inf, "1.5px" },
        { { { 0, "1px" }, { 1, "2px" } }, "width", "replace", "accumulate", "", 0.5, 1, "3.5px" },
        { { { 0, "rotate(10deg)" } }, "transform", "add", "replace", "translateX(10px)", 0, 0,
            "translateX(10px) rotate(10deg)" },
        { { { 0.5, "5px" } }, "width", "add", "replace", "10px", 0, 0, "10px" },
        { { { 0.5, "5px" } }, "width", "add", "replace", "10px", 0.5, 0, "15px" },
    };
    for (auto const& c : cases) {
        auto const effect = effect_of(c.keyframes, c.property, c.composite, c.iteration_composite);
        calls = 0;
        auto const value
            = sample_keyframe_effect(cache, effect, c.property, c.progress, c.iteration, underlying(c.under));
        ASSERT_TRUE(value) << c.property << " at " << c.progress;
        EXPECT_EQ(*value, c.value) << c.property << " at " << c.progress;
        // The underlying value is fetched once per sample, even where the effect both starts and
        // ends on it.
        EXPECT_EQ(calls, 1);
    }
    calls = 0;
    EXPECT_FALSE(sample_keyframe_effect(cache, effect_of({ { 0, "1" } }, "opacity"), "width", 0.5, 0, underlying("")));
    EXPECT_EQ(calls, 0) << "no keyframe of the property: no underlying value asked";
}

AnimationStore store_with_rules(std::string_view sheet)
{
    AnimationStore store;
    TimingFunctionCache cache;
    parse_keyframes_rules(sheet, cache, store.keyframes);
    return store;
}

// Leaves the other fields at their defaults; with a duration of 1, the query time in seconds is
// then also the progress.
CssAnimation animation_named(std::string_view name, double duration, std::string_view timing = "linear")
{
    CssAnimation animation;
    animation.spec.name = name;
    animation.spec.duration = duration;
    animation.spec.timing_function = timing;
    return animation;
}

TEST(NodeSampling, CssAnimations)
{
    auto store = store_with_rules(
        "@keyframes half { 50% { opacity: 0 } }"
        "@keyframes eased { 50% { opacity: 0; animation-timing-function: steps(2) } }"
        "@keyframes slide { from { left: 0px; color: x } to { left: 10px } }"
        "@keyframes none-base { 50% { color: red } }"
        "@keyframes twin { 0% { left: 0px } 50% { left: 5px } 50% { left: 9px } 100% { left: 10px } }"
        "@keyframes empty { }");
    // A node without animations yields an empty list.
    EXPECT_TRUE(sample_node_animations(store, 1, 0).empty());
    store.base_values[1]["opacity"] = "1";
    using Result = std::vector<AnimatedProperty>;
    struct Case {
        std::string_view name, timing;
        double now;
        Result expected;
    };
    // Easing runs within each pair of keyframes, not over the whole iteration: "half" with
    // steps(4) at 0.25 is midway to the 50% keyframe, and steps(4) maps 0.5 to 0.5. A timing text
    // that does not parse acts as "ease", which is 0.8024 at midway and leaves 0.1976. In "eased"
    // at 0.8 the local progress is 0.3 / 0.5 = 0.6, which steps(2) lowers to 0.5. A property
    // without a base value holds its keyframe's value. Of the twin 50% keyframes, the first ends
    // one stretch and the second starts the next, so 0.75 lies between 9px and 10px.
    Case const cases[] = {
        // The implicit keyframes take the base value and the animation's easing.
        { "half", "linear", 0.25, { { "opacity", "0.5" } } },
        { "half", "steps(4)", 0.25, { { "opacity", "0.5" } } },
        { "half", "bogus", 0.25, { { "opacity", "0.1976" } } },
        { "eased", "linear", 0.25, { { "opacity", "0.5" } } },
        { "eased", "linear", 0.8, { { "opacity", "0.5" } } },
        { "slide", "linear", 0.25, { { "left", "2.5px" }, { "color", "x" } } },
        { "none-base", "linear", 0.1, { { "color", "red" } } },
        { "none-base", "linear", 0.9, { { "color", "red" } } },
        { "twin", "linear", 0.5, { { "left", "5px" } } },
        { "twin", "linear", 0.75, { { "left", "9.5px" } } },
        { "empty", "linear", 0.5, {} },
        { "missing", "linear", 0.5, {} },
        { "slide", "linear", 1.5, {} },
    };
    for (auto const& c : cases) {
        store.css_animations[1] = { animation_named(c.name, 1, c.timing) };
        EXPECT_EQ(text_of(sample_node_animations(store, 1, c.now)), text_of(c.expected))
            << c.name << " " << c.timing << " at " << c.now;
    }
    // A query changes no animation state.
    store.css_animations[1] = { animation_named("slide", 1) };
    // With three iterations of one second, 2.5 falls in the third, yet the stored iteration must
    // still be 0 and no event may be queued.
    store.css_animations[1][0].spec.iteration_count = 3;
    sample_node_animations(store, 1, 2.5);
    EXPECT_EQ(store.css_animations[1][0].iteration, 0);
    EXPECT_TRUE(store.pending_events.empty());
}

// Covers the order of the sources: a transition replaces what a CSS animation gives for the same
// property, and a script animation builds on the result of both.
TEST(NodeSampling, SourcesCompose)
{
    auto store = store_with_rules("@keyframes fade { from { opacity: 0; width: 1px } to { opacity: 1; width: 3px } }");
    store.css_animations[1] = { animation_named("fade", 1) };
    CssTransition transition;
    transition.from = "0";
    transition.to = "1";
    transition.duration = 1;
    // The transition covers 0.5 s to 1.5 s, so at 0.75 s it is a quarter done, while the
    // one-second CSS animation is at 0.75.
    transition.delay = 0.5;
    transition.start = 0;
    store.transitions[1]["opacity"] = transition;
    using Result = std::vector<AnimatedProperty>;
    // Opacity comes after width here because the transition's value is placed last, not at the
    // spot where the CSS animation had put it.
    EXPECT_EQ(
        text_of(sample_node_animations(store, 1, 0.25)), text_of((Result { { "width", "1.5px" }, { "opacity", "0" } })))
        << "a transition in its delay shows its start value";
    EXPECT_EQ(text_of(sample_node_animations(store, 1, 0.75)),
        text_of((Result { { "width", "2.5px" }, { "opacity", "0.25" } })));
    EXPECT_EQ(text_of(sample_node_animations(store, 1, 1.6)), text_of(Result {})) << "both done";

    // Once the transition is cancelled, the CSS animation's opacity of 0.75 shows again, and in
    // its own place before width.
    store.playback_overrides[1]["transition:opacity"] = PlaybackOverride { .cancelled = true };
    EXPECT_EQ(text_of(sample_node_animations(store, 1, 0.75)),
        text_of((Result { { "opacity", "0.75" }, { "width", "2.5px" } })));
    // A hold replaces the clock: 1.0 s less the 0.5 s delay leaves the transition halfway,
    // whatever time is asked for.
    store.playback_overrides[1]["transition:opacity"] = PlaybackOverride { .has_hold = true, .hold = 1.0 };
    EXPECT_EQ(text_of(sample_node_animations(store, 1, 0.75)),
        text_of((Result { { "width", "2.5px" }, { "opacity", "0.5" } })));
    // The overrides must go before the script part, which counts on the transition running by the
    // clock again.
    store.playback_overrides.clear();

    // A script-driven animation sees the transition's value (0.25 at 0.75 s) as its
    // underlying value: 0.25 + 0.5 at offset 0, then three quarters of the way to 1.
    auto message = widget_sandbox::json::json_parse_text(
        R"({"anims":[{"id":1,"target":1,"startTime":0,"timing":{"duration":1000},"keyframes":[{"offset":0,"composite":"add","values":{"opacity":"0.5"}},{"offset":1,"values":{"opacity":"1"}}]}]})",
        64, widget_sandbox::json::LoneSurrogates::Replace);
    ASSERT_TRUE(message);
    apply_animation_message(store, *message, 0);
    // At 0 s the transition is still in its delay and gives 0, so the added keyframe yields 0 +
    // 0.5.
    EXPECT_EQ(
        text_of(sample_node_animations(store, 1, 0)), text_of((Result { { "width", "1px" }, { "opacity", "0.5" } })));
    EXPECT_EQ(text_of(sample_node_animations(store, 1, 0.75)),
        text_of((Result { { "width", "2.5px" }, { "opacity", "0.9375" } })));
    // The names come sorted and once each, though three sources animate opacity; a node without
    // animations has none.
    EXPECT_EQ(animated_property_names(store, 1), (std::vector<std::string> { "opacity", "width" }));
    EXPECT_EQ(animated_property_names(store, 2), std::vector<std::string> {});
}

}
}
