#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "animations/frame_sampler.h"
#include "widget-sandbox/json/json_writer.h"

namespace animations {
namespace {

std::string text_of(AnimationPatch const& patch)
{
    std::string out;
    for (auto const& [node, properties] : patch) {
        out += std::to_string(node) + ":";
        for (auto const& p : properties) {
            out += p.name + "=" + p.value + ";";
        }
        out += " ";
    }
    return out;
}

std::string events_of(AnimationStore const& store)
{
    std::string out;
    for (auto const& e : store.pending_events) {
        out += std::to_string(static_cast<int>(e.kind)) + " " + e.name + "@" + std::to_string(e.node) + " "
            + std::to_string(e.elapsed).substr(0, 4) + ";";
    }
    return out;
}

CssTransition transition_of(std::string from, std::string to, double duration, double delay, double start)
{
    CssTransition t;
    t.from = std::move(from);
    t.to = std::move(to);
    t.duration = duration;
    t.delay = delay;
    t.start = start;
    return t;
}

TEST(FrameSampler, CompositorModesAndEvents)
{
    AnimationStore store;
    EXPECT_TRUE(sample_animation_frame(store, 0, {}).empty());
    TimingFunctionCache cache;
    parse_keyframes_rules(
        "@keyframes glow { from { opacity: 0; color: rgb(0, 0, 0) } to { opacity: 1; color: rgb(10, 10, 10) } }", cache,
        store.keyframes);
    CssAnimation glow;
    glow.spec.name = "glow";
    glow.spec.duration = 1;
    glow.spec.iteration_count = 2;
    glow.spec.timing_function = "linear";
    store.css_animations[1] = { glow };
    store.css_animations[2] = { glow };
    CssAnimation missing = glow;
    missing.spec.name = "missing";
    store.css_animations[3] = { missing };
    CompositorModes const modes = { { 1, 0 }, { 2, 7 }, { 4, 1 } };
    store.transitions[4]["background-position-x"] = transition_of("0px", "10px", 1, 0, 0);
    store.transitions[4]["background-position-y"] = transition_of("0px", "10px", 2, 0, 0);

    EXPECT_EQ(text_of(sample_animation_frame(store, 0.5, modes)),
        "1:color=rgba(5, 5, 5, 1); 2:opacity=0.5;color=rgba(5, 5, 5, 1); "
        "4:background-position-y=2.5px; ");
    EXPECT_EQ(events_of(store), "");
    EXPECT_EQ(text_of(sample_animation_frame(store, 1.5, modes)),
        "1:color=rgba(5, 5, 5, 1); 2:opacity=0.5;color=rgba(5, 5, 5, 1); "
        "4:background-position-y=7.5px; ");
    EXPECT_EQ(events_of(store), "1 glow@1 1.50;1 glow@2 1.50;3 background-position-x@4 1.00;");
    EXPECT_TRUE(sample_animation_frame(store, 2.5, modes).empty());
    EXPECT_EQ(events_of(store),
        "1 glow@1 1.50;1 glow@2 1.50;3 background-position-x@4 1.00;2 glow@1 2.00;2 glow@2 2.00;"
        "3 background-position-y@4 2.00;");
    EXPECT_TRUE(store.transitions.empty());
    store.pending_events.clear();
    EXPECT_TRUE(sample_animation_frame(store, 2.5, modes).empty());
    EXPECT_TRUE(store.pending_events.empty()) << "events are one-shot";
}

TEST(FrameSampler, TransitionLifetime)
{
    AnimationStore store;
    store.transitions[5]["opacity"] = transition_of("0", "1", 0.5, 0.2, 10);
    store.transitions[5]["width"] = transition_of("0px", "10px", 100, 0, 10);
    struct Step {
        double now;
        std::string patch;
        std::string events;
    };
    Step const steps[] = {
        { 10.1, "5:opacity=0;width=0.01px; ", "" },
        { 10.45, "5:opacity=0.5;width=0.045px; ", "" },
        { 10.75, "5:width=0.075px; ", "3 opacity@5 0.50;" },
        { 10.8, "5:width=0.08px; ", "3 opacity@5 0.50;" },
    };
    for (auto const& step : steps) {
        EXPECT_EQ(text_of(sample_animation_frame(store, step.now, {})), step.patch) << step.now;
        EXPECT_EQ(events_of(store), step.events) << step.now;
    }
    store.playback_overrides[5]["transition:width"] = PlaybackOverride { .cancelled = true };
    EXPECT_TRUE(sample_animation_frame(store, 11, {}).empty());
    EXPECT_TRUE(store.transitions.empty());
    EXPECT_EQ(events_of(store), "3 opacity@5 0.50;") << "cancelled: no event";
}

TEST(FrameSampler, DispatchesEvents)
{
    AnimationStore store;
    std::vector<widget_sandbox::json::JsonValue> outgoing;
    std::set<std::string, std::less<>> listened;
    dispatch_animation_events(store, listened, outgoing, false);
    EXPECT_TRUE(outgoing.empty());
    store.pending_events = { { "pulse", 12, 0, AnimationEventKind::Start },
        { "pulse", 12, 0.75, AnimationEventKind::Iteration }, { "pulse", 12, 1.5, AnimationEventKind::End },
        { "opacity", 9007199254740993, 0.5, AnimationEventKind::TransitionEnd } };
    auto const queued = store.pending_events;
    dispatch_animation_events(store, listened, outgoing, true);
    EXPECT_TRUE(outgoing.empty());
    EXPECT_TRUE(store.pending_events.empty());
    dispatch_animation_events(store, listened, outgoing, false);
    EXPECT_TRUE(outgoing.empty()) << "dropped events are gone";

    store.pending_events = queued;
    dispatch_animation_events(store, listened, outgoing, false);
    std::vector<std::string> texts;
    for (auto const& message : outgoing) {
        texts.push_back(widget_sandbox::json::json_to_string(message));
    }
    EXPECT_EQ(texts,
        (std::vector<std::string> {
            R"({"type":"event","ev":{"type":"animationstart","targetId":12,"animationName":"pulse","elapsedTime":0},"trusted":true})",
            R"({"type":"event","ev":{"type":"animationend","targetId":12,"animationName":"pulse","elapsedTime":1.5},"trusted":true})",
            R"({"type":"event","ev":{"type":"transitionend","targetId":9007199254740992,"propertyName":"opacity","elapsedTime":0.5},"trusted":true})",
        }));
    listened.insert("animationiteration");
    outgoing.clear();
    store.pending_events = queued;
    dispatch_animation_events(store, listened, outgoing, false);
    ASSERT_EQ(outgoing.size(), 4u);
    EXPECT_EQ(outgoing[1].get("ev")->get("type")->as_string(), "animationiteration");
}

}
}

namespace animations {
namespace {

TEST(FrameSampler, MillionKeyframes)
{
    // A million keyframes: only those within the rule's declaration budget are sampled.
    AnimationStore store;
    std::string sheet = "@keyframes many {";
    for (int i = 0; i < 1000000; ++i) {
        sheet += std::to_string(i % 100) + "%,";
    }
    sheet += "to { opacity: 0.5; width: 2px } }";
    TimingFunctionCache cache;
    parse_keyframes_rules(sheet, cache, store.keyframes);
    CssAnimation animation;
    animation.spec.name = "many";
    animation.spec.duration = 1e300;
    animation.spec.iteration_count = std::numeric_limits<double>::infinity();
    animation.spec.delay = -1e300;
    store.css_animations[1] = { animation };
    store.base_values[1]["opacity"] = "1";
    auto const patch = sample_animation_frame(store, 5, {});
    ASSERT_EQ(patch.count(1), 1u);
    EXPECT_EQ(patch.at(1).size(), 2u);
}

}
}
