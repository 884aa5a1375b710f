#include <string>

#include <gtest/gtest.h>

#include "renderer/computed_style_query.h"
#include "renderer/frame_driver.h"
#include "renderer/frame_hooks.h"
#include "renderer/host_messages.h"
#include "renderer/testing/test_widget.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

using testing::parse;

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

// A widget whose sheet (node 5) and box (node 7) come in one batch at the test clock's
// time; frames then run on that clock.
struct Widget : testing::TestWidget {
    explicit Widget(std::string_view sheet, std::string_view box_style = "height:10px")
        : TestWidget(master)
    {
        send(std::string(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"adopt":"head"},)")
            + R"({"op":"el","id":5,"tag":"style"},{"op":"css","id":5,"text":")" + std::string(sheet)
            + R"("},{"op":"ins","id":5,"parent":2},)" + R"({"op":"el","id":7,"tag":"div","attrs":[["style",")"
            + std::string(box_style) + R"("]]},{"op":"ins","id":7,"parent":1}]})");
    }
    void send(std::string const& text)
    {
        auto messages = handle_host_message(renderer, parse(text));
        keep(messages);
    }
    // A frame at `ms` past the start.
    void frame_at(double ms)
    {
        now_ms = 10000 + ms;
        auto messages = drive_frame(renderer);
        keep(messages);
    }
    void keep(Messages& messages)
    {
        for (auto* list : { &messages, &renderer.engine.pending_messages }) {
            for (auto const& m : *list) {
                seen += widget_sandbox::json::json_to_string(m) + "\n";
            }
            list->clear();
        }
    }
    std::string cs(char const* member)
    {
        auto const answer = element_computed_style(renderer.engine, 7, "", {});
        auto const* value = answer.get(member);
        return value ? value->as_string() : "<none>";
    }
    std::string seen;
};

// The declared animations of a hosted widget run on the frames: keyframes from its style
// elements, the animation longhands, fill modes and the events a listening script asks for.
TEST(DeclaredAnimations, KeyframesOfTheSheetRunOnTheFrames)
{
    struct Case {
        char const* sheet;
        char const* member;
        // (ms past the start, computed value)
        std::vector<std::pair<double, char const*>> samples;
    };
    Case const cases[] = {
        { "@keyframes grow { from { width: 10px } to { width: 110px } } div { animation: grow 1s linear }", "width",
            { { 0, "10px" }, { 250, "35px" }, { 500, "60px" }, { 1500, "200px" } } },
        // Backwards fill holds the first keyframe during the delay; forwards the last.
        { "@keyframes grow { from { width: 10px } to { width: 110px } } div { animation: grow 1s linear 0.5s both }",
            "width", { { 100, "10px" }, { 1000, "60px" }, { 2000, "110px" } } },
        // Colour, alternate direction, two iterations.
        { "@keyframes tint { from { background-color: rgb(0, 0, 0) } to { background-color: rgb(200, 100, 0) } } "
          "div { animation: tint 1s linear 2 alternate }",
            "background-color",
            { { 500, "rgb(100, 50, 0)" }, { 1500, "rgb(100, 50, 0)" }, { 1750, "rgb(50, 25, 0)" } } },
    };
    for (auto const& c : cases) {
        Widget w(c.sheet);
        for (auto const& [ms, value] : c.samples) {
            w.frame_at(ms);
            EXPECT_EQ(w.cs(c.member), value) << c.sheet << " at " << ms << " ms";
        }
    }
}

TEST(DeclaredAnimations, EventsReachAListeningScriptInOrder)
{
    Widget w("@keyframes grow { from { width: 10px } to { width: 110px } } div { animation: grow 0.4s linear 2 }");
    w.send(R"({"type":"listen","types":["animationiteration"]})");
    for (double ms = 0; ms <= 1000; ms += 100) {
        w.frame_at(ms);
    }
    auto const start = w.seen.find("\"animationstart\"");
    auto const iteration = w.seen.find("\"animationiteration\"");
    auto const end = w.seen.find("\"animationend\"");
    ASSERT_NE(start, std::string::npos) << w.seen;
    ASSERT_NE(iteration, std::string::npos) << w.seen;
    ASSERT_NE(end, std::string::npos) << w.seen;
    EXPECT_LT(start, iteration);
    EXPECT_LT(iteration, end);
    // Each once.
    EXPECT_EQ(w.seen.find("\"animationend\"", end + 1), std::string::npos);
    // Ended without a fill: the declared width again.
    EXPECT_EQ(w.cs("width"), "200px");
}

TEST(DeclaredAnimations, AStyleChangeStartsATransition)
{
    Widget w("div { transition: width 1s linear }", "height:10px;width:20px");
    w.frame_at(0);
    EXPECT_EQ(w.cs("width"), "20px");
    w.send(R"({"type":"ops","ops":[{"op":"attr","id":7,"name":"style","value":"height:10px;width:120px"}]})");
    w.frame_at(500);
    EXPECT_EQ(w.cs("width"), "70px");
    w.frame_at(1200);
    EXPECT_EQ(w.cs("width"), "120px");
    EXPECT_NE(w.seen.find("\"transitionend\""), std::string::npos) << w.seen;
}

}
}

namespace renderer {
namespace {

// The script's "anims" listing of what runs on an element and below it.
TEST(DeclaredAnimations, TheAnimsListingShowsWhatRuns)
{
    Widget w("@keyframes grow { from { width: 10px } to { width: 110px } } @keyframes shrink { to { width: 0px } } "
             "div { animation: grow 2s ease-in 0.5s infinite alternate both, missing 1s, shrink 1s paused; "
             "transition: height 1s linear }");
    w.frame_at(0);
    w.send(R"({"type":"ops","ops":[{"op":"attr","id":7,"name":"style","value":"height:30px"}]})");
    w.frame_at(250);
    auto const query = [&](std::string_view text) {
        auto const answer = answer_query(w.renderer, parse(text));
        return widget_sandbox::json::json_to_string(answer);
    };
    EXPECT_EQ(query(R"({"q":"anims"})"), R"({"list":[]})");
    EXPECT_EQ(query(R"({"q":"anims","id":2})"), R"({"list":[]})");
    // The transition started at 0.25 s by the style change, then the two animations that
    // have rules: the missing one keeps its index.
    EXPECT_EQ(query(R"({"q":"anims","id":7})"),
        R"({"list":[{"kind":"transition","id":7,"name":"height","index":0,"origin":10250,"currentTime":0,)"
        R"("playbackRate":1,"paused":false,"duration":1000,"delay":0,"iterations":1,"direction":"normal",)"
        R"("fill":"backwards","easing":"linear"},)"
        R"({"kind":"animation","id":7,"name":"grow","index":0,"origin":10000,"currentTime":250,)"
        R"("playbackRate":1,"paused":false,"duration":2000,"delay":500,"direction":"alternate","fill":"both",)"
        R"("easing":"ease-in","iterations":null},)"
        R"({"kind":"animation","id":7,"name":"shrink","index":2,"origin":10000,"currentTime":0,)"
        R"("playbackRate":1,"paused":true,"duration":1000,"delay":0,"direction":"normal","fill":"none",)"
        R"("easing":"ease","iterations":1}]})");
    // From the body with "subtree": the same entries.
    EXPECT_EQ(query(R"({"q":"anims","id":1,"subtree":true})"), query(R"({"q":"anims","id":7})"));
    EXPECT_EQ(query(R"({"q":"anims","id":1})"), R"({"list":[]})");
}

}
}

#include "renderer/pointer_input.h"

namespace renderer {
namespace {

// A :hover rule starts a transition when the mouse comes over the element and another
// when it leaves.
TEST(DeclaredAnimations, HoverStartsAndReversesATransition)
{
    Widget w("div { width: 20px; transition: width 1s linear } div:hover { width: 120px }");
    w.frame_at(0);
    route_hover(w.renderer, { 0, 5, 5, 0 });
    w.frame_at(500);
    EXPECT_EQ(w.cs("width"), "70px");
    w.frame_at(1200);
    EXPECT_EQ(w.cs("width"), "120px");
    w.now_ms = 10000 + 1500;
    route_hover(w.renderer, { 1, 0, 0, 0 });
    w.frame_at(2000);
    EXPECT_EQ(w.cs("width"), "70px");
}

TEST(DeclaredAnimations, ASlidingGradientBecomesABakedLayer)
{
    std::string const sheet = "@keyframes slide { from { background-position: 0px 0px } "
                              "to { background-position: 50px 0px } } div { animation: slide 1s linear infinite }";
    std::string const plain = "width:100px;height:20px;background-image:linear-gradient(red, blue);"
                              "background-repeat:no-repeat;background-size:50px 20px";
    {
        Widget w(sheet, plain);
        w.frame_at(100);
        auto const& layers = w.renderer.engine.layer_map;
        ASSERT_EQ(layers.size(), 1u);
        auto const& layer = layers.at(7);
        EXPECT_EQ(layer.baked, 1);
        EXPECT_EQ(layer.clipped, 1);
        EXPECT_EQ(layer.clip_rect, (LayerRect { 0, 0, 100, 20 })) << "the background painting area";
        EXPECT_EQ(layer.bounds, layer.clip_rect);
        EXPECT_EQ(layer.box, (LayerRect { 0, 0, 50, 20 })) << "where the gradient is painted";
        ASSERT_EQ(layer.own_items.size(), 1u);
        EXPECT_EQ(layer.own_items[0].kind, document::PaintOpKind::LinearGradient);
        ASSERT_GE(layer.track.size(), 2u);
        EXPECT_FLOAT_EQ(layer.track.front().e, 0);
        EXPECT_FLOAT_EQ(layer.track.back().e, 50) << "slid by the animation's 50 px";
        EXPECT_FLOAT_EQ(layer.track.back().f, 0);
        auto const sequence = layer.track_sequence;
        // The next update slides the same box the same way: the track stays.
        w.renderer.engine.layer_frame_key = 0;
        w.frame_at(200);
        ASSERT_TRUE(layers.contains(7));
        EXPECT_EQ(layers.at(7).track_sequence, sequence);
        EXPECT_EQ(layers.at(7).own_items.size(), 1u) << "painted again";
    }
    // Backgrounds a slide cannot show, or that would lose painting, keep their normal painting.
    char const* const refused[] = {
        "border-radius:4px",
        "background-image:linear-gradient(red, blue), linear-gradient(green, blue)",
        "background-image:url(a.png)",
        "background-repeat:repeat",
        "display:inline-block",
        "background-color:green",
        "border:1px solid black",
        "opacity:0.5",
    };
    for (auto const* extra : refused) {
        Widget w(sheet, plain + ";" + extra);
        w.frame_at(100);
        EXPECT_FALSE(w.renderer.engine.layer_map.contains(7)) << extra;
    }
    // Nor under a fixed box, nor where a clip cuts into the painting area.
    for (auto const* around : { "body { position: fixed }", "body { overflow: hidden; width: 60px }" }) {
        Widget w(sheet + " " + around, plain);
        w.frame_at(100);
        EXPECT_FALSE(w.renderer.engine.layer_map.contains(7)) << around;
    }
    Widget clipped(sheet + " body { overflow: hidden; width: 150px }", plain);
    clipped.frame_at(100);
    EXPECT_TRUE(clipped.renderer.engine.layer_map.contains(7)) << "a clip around the whole painting area";
}

}
}
