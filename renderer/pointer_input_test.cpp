#include <string>

#include <gtest/gtest.h>

#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/pointer_input.h"
#include "renderer/testing/test_widget.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

using widget_sandbox::json::JsonValue;

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 } button { display: block }";

using testing::parse;

// A button (2) over a text input (3) and two boxes of touch-action none (4) and pan-y (5)
// in the body (1); the script listens to pointer and mouse events.
struct Widget : testing::TestWidget {
    Widget()
        : TestWidget(master)
    {
        handle_host_message(renderer, parse(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},
            {"op":"el","id":2,"tag":"button","attrs":[["style","height:40px"]]},{"op":"ins","id":2,"parent":1},
            {"op":"el","id":3,"tag":"input","attrs":[["style","height:20px;display:block"]]},
            {"op":"ins","id":3,"parent":1},
            {"op":"el","id":4,"tag":"div","attrs":[["style","height:10px;touch-action:none"]]},{"op":"ins","id":4,"parent":1},
            {"op":"el","id":5,"tag":"div","attrs":[["style","height:10px;touch-action:pan-y"]]},{"op":"ins","id":5,"parent":1}]})"));
        handle_host_message(renderer,
            parse(
                R"({"type":"listen","types":["pointerdown","pointerup","mousedown","mouseup","pointerover","mouseover","pointermove","mousemove","touchstart","focus","blur"]})"));
        drive_frame(renderer);
    }
    std::string events(Messages const& messages)
    {
        std::string text;
        for (auto const& message : messages) {
            auto const* type = message.get("type");
            if (!type || !type->is_string()) {
                continue;
            }
            text += text.empty() ? "" : " ";
            if (type->as_string() == "event") {
                text += message.get("ev")->get("type")->as_string() + "@"
                    + std::to_string(static_cast<int>(message.get("ev")->get("targetId")->as_number()));
            } else {
                text += type->as_string();
            }
        }
        return text;
    }
    Messages pointer(std::int32_t phase, double x, double y, bool mouse = true)
    {
        return route_pointer(renderer, { phase, x, y, 1, true, mouse, 0, 0 });
    }
};

TEST(PointerInput, ClickAndTapThroughTheRenderer)
{
    Widget w;
    EXPECT_EQ(w.events(w.pointer(0, 10, 10)), "gesture pointerdown@2 mousedown@2");
    EXPECT_EQ(w.events(w.pointer(2, 10, 10)), "pointerup@2 mouseup@2 click@2");
    // A tap on the input focuses it: no focus event reaches the script, the input restyles.
    w.now_ms += 1000;
    EXPECT_EQ(w.events(w.pointer(0, 10, 50, false)), "gesture pointerdown@3 mousedown@3");
    EXPECT_EQ(w.events(w.pointer(2, 10, 50, false)), "pointerup@3 mouseup@3 click@3");
    EXPECT_EQ(w.renderer.focus.focused_node, 3u);
    // The script's element calls reach the renderer's shadow host: a selection on the
    // focused input, then blur.
    auto call = [&](std::string_view ops) {
        handle_host_message(w.renderer, parse(std::string(R"({"type":"ops","ops":)") + std::string(ops) + "}"));
    };
    call(R"([{"op":"prop","id":3,"name":"value","value":"a\ud83d\ude00b"},{"op":"call","id":3,"method":"select"}])");
    EXPECT_EQ(w.renderer.focus.value,
        "a\xF0\x9F\x98\x80"
        "b");
    EXPECT_EQ(w.renderer.focus.selection_start, 0);
    EXPECT_EQ(w.renderer.focus.selection_end, 4u);
    call(R"([{"op":"call","id":3,"method":"setSelectionRange","args":[1.9,99]}])");
    EXPECT_EQ(w.renderer.focus.selection_start, 1);
    EXPECT_EQ(w.renderer.focus.selection_end, 4u);
    call(R"([{"op":"call","id":3,"method":"blur"}])");
    EXPECT_EQ(w.renderer.focus.focused_node, 0u);
    // Focus from the script only within a second of input.
    w.now_ms += 1500;
    call(R"([{"op":"call","id":3,"method":"focus"}])");
    EXPECT_EQ(w.renderer.focus.focused_node, 0u);
    // A query reaches the layout: the input's box under the 40 px button.
    auto const reply
        = handle_host_message(w.renderer, parse(R"({"type":"query","qid":5,"query":{"q":"rect","id":3}})"));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(widget_sandbox::json::json_to_string(reply[0]),
        R"({"type":"result","qid":5,"result":{"x":0,"y":40,"width":200,"height":20,"top":40,"left":0,"right":200,"bottom":60}})");
    // A vertical touch drag is the chat's scroll: no move reaches the script, the pointer
    // goes to the messenger when hand-over is on.
    handle_host_message(w.renderer, parse(R"({"type":"arbitrate","bubble":true})"));
    w.now_ms += 1000;
    w.pointer(0, 10, 10, false);
    auto const drag = w.pointer(1, 12, 40, false);
    EXPECT_NE(w.events(drag).find("bubble"), std::string::npos) << w.events(drag);
    EXPECT_EQ(w.events(w.pointer(2, 12, 40, false)), "");
}

TEST(PointerInput, ClaimQueriesFollowTouchAction)
{
    Widget w;
    struct Case {
        double y;
        events::TouchClaim claim;
    };
    // The chat keeps vertical drags whatever the widget says.
    for (auto const& [y, claim] : { Case { 10, {} }, Case { 65, { true, false, true } },
             Case { 75, { true, false, false } }, Case { 300, {} } }) {
        EXPECT_EQ(gesture_claims(w.renderer, 10, y), claim) << y;
    }
    // A script preventing "pointerdown" on the button keeps horizontal drags there.
    handle_host_message(w.renderer, parse(R"({"type":"preventDefault","keys":["2:pointerdown"]})"));
    EXPECT_EQ(gesture_claims(w.renderer, 10, 10), (events::TouchClaim { true, false, false }));
}

TEST(PointerInput, PointerFloodStaysBounded)
{
    Widget w;
    w.pointer(0, 10, 10, false);
    std::size_t largest = 0;
    for (int i = 0; i < 100000; ++i) {
        largest = std::max(largest, w.pointer(1, 10 + i % 50, 10 + i % 30, false).size());
        largest = std::max(largest, route_hover(w.renderer, { 0, double(i % 200), double(i % 60), 0 }).size());
    }
    EXPECT_LE(largest, 12u);
    EXPECT_LE(w.renderer.input.coalesced_events.size(), 4u);
}

TEST(PointerInput, FocusRestylesTheControlAndARemovedControlLosesIt)
{
    // The messenger draws the focused control: a tap restyles it in the layout document at
    // once (its text transparent), a tap elsewhere restyles it back, and a batch that
    // removes the focused control takes focus away without events.
    Widget w;
    auto const shown = [&] { return w.renderer.engine.document_text(w.renderer.shadow); };
    w.pointer(0, 10, 50, false);
    w.pointer(2, 10, 50, false);
    EXPECT_EQ(w.renderer.focus.focused_node, 3u);
    EXPECT_EQ(w.renderer.engine.focused_node, 3);
    EXPECT_FALSE(w.renderer.shadow.relayout_pending);
    EXPECT_NE(shown().find("color:transparent"), std::string::npos) << shown();
    // The focused control keeps its text-control state, clipped to the widget's area.
    ASSERT_TRUE(w.renderer.focus_record);
    EXPECT_EQ(w.renderer.focus_record->box.y, 40);
    EXPECT_EQ(w.renderer.focus_record->clip.width, w.renderer.engine.viewport_width);
    w.now_ms += 1000;
    w.pointer(0, 10, 75, false);
    w.pointer(2, 10, 75, false);
    EXPECT_EQ(w.renderer.focus.focused_node, 0u);
    EXPECT_FALSE(w.renderer.focus_record) << "leaving focus drops the state";
    EXPECT_FALSE(w.renderer.shadow.relayout_pending);
    EXPECT_EQ(shown().find("color:transparent"), std::string::npos) << shown();

    w.now_ms += 1000;
    w.pointer(0, 10, 50, false);
    w.pointer(2, 10, 50, false);
    EXPECT_TRUE(w.renderer.focus_record);
    auto const generation = w.renderer.focus_generation;
    auto const messages = handle_host_message(w.renderer, parse(R"({"type":"ops","ops":[{"op":"rm","id":3}]})"));
    drive_frame(w.renderer);
    EXPECT_EQ(w.renderer.focus.focused_node, 0u);
    EXPECT_EQ(w.renderer.focus_generation, generation + 1);
    EXPECT_EQ(w.renderer.focus.generation, generation + 1);
    EXPECT_EQ(w.renderer.engine.focused_node, 0);
    EXPECT_FALSE(w.renderer.focus_record) << "a removed control drops its state";
    EXPECT_EQ(w.events(messages), "size") << "no focus, blur or change event";
}

TEST(PointerInput, InputMeetsTheLayoutOfTheBatchesSoFar)
{
    // A batch whose relayout waits for the next frame: presses, hovers and claim queries
    // find the elements where the batch put them, with the size report.
    struct Case {
        char const* name;
        int kind;
    };
    for (auto const& c : { Case { "a press", 0 }, Case { "a hover", 1 }, Case { "a claim query", 2 } }) {
        SCOPED_TRACE(c.name);
        Widget w;
        std::vector<JsonValue> violations;
        auto const batch = parse(R"([{"op":"attr","id":2,"name":"style","value":"height:100px"},
            {"op":"attr","id":4,"name":"style","value":"height:10px;touch-action:pan-x"}])");
        w.renderer.shadow.apply_batch(batch.as_array(), w.renderer.shadow_host(), violations);
        w.renderer.shadow.relayout_pending = true;
        switch (c.kind) {
        case 0:
            EXPECT_EQ(w.events(w.pointer(0, 10, 70)), "size gesture pointerdown@2 mousedown@2");
            break;
        case 1:
            EXPECT_EQ(w.events(route_hover(w.renderer, { 0, 10, 70, 0 })), "size pointerover@2 mouseover@2");
            break;
        default:
            // Over the button, now 100 px tall, not the box of touch-action none at 60.
            EXPECT_EQ(gesture_claims(w.renderer, 10, 65), events::TouchClaim {});
            EXPECT_EQ(w.renderer.engine.pending_messages.size(), 1u);
            break;
        }
        EXPECT_FALSE(w.renderer.shadow.relayout_pending);
    }
}

TEST(PointerInput, FocusedControlMatchesFocusRules)
{
    // :focus on the focused control, a sibling rule reading it and :focus-within on its
    // ancestors, through every road focus takes; "-" for no background, "x" for no element.
    struct Case {
        char const* name;
        int steps;
        char const* expected; // the backgrounds of input 3, div 4, input 7 and the body
    };
    enum : int {
        tap_input = 1,
        tap_button = 2,
        script_focus = 4,
        script_blur = 8,
        tap_second = 16,
        remove = 32,
        rebuild = 64
    };
    for (auto const& c : {
             Case { "focus by a tap", tap_input, "g b - r" },
             Case { "focus by the script after input", tap_button | script_focus, "g b - r" },
             Case { "blur", tap_input | script_blur, "- - - -" },
             Case { "focus moving to another control", tap_input | tap_second, "- - g r" },
             Case { "the focused control removed", tap_input | remove, "x - - -" },
             Case { "a rebuild while focused", tap_input | rebuild, "g b - r" },
         }) {
        SCOPED_TRACE(c.name);
        Widget w;
        auto const call = [&](std::string_view ops) {
            handle_host_message(w.renderer, parse(std::string(R"({"type":"ops","ops":)") + std::string(ops) + "}"));
            drive_frame(w.renderer);
        };
        call(
            R"([{"op":"el","id":7,"tag":"input","attrs":[["style","height:20px;display:block"]]},{"op":"ins","id":7,"parent":1},
            {"op":"el","id":6,"tag":"style"},{"op":"ins","id":6,"parent":1},
            {"op":"css","id":6,"text":"input:focus { background-color: rgb(0, 128, 0) } input:focus + div { background-color: rgb(0, 0, 255) } body:focus-within { background-color: rgb(255, 0, 0) }"}])");
        auto const tap = [&](double y) {
            w.now_ms += 1000;
            w.pointer(0, 10, y, false);
            w.pointer(2, 10, y, false);
        };
        if (c.steps & tap_input) {
            tap(50);
        }
        if (c.steps & tap_button) {
            tap(10);
        }
        if (c.steps & script_focus) {
            call(R"([{"op":"call","id":3,"method":"focus"}])");
        }
        if (c.steps & script_blur) {
            call(R"([{"op":"call","id":3,"method":"blur"}])");
        }
        if (c.steps & tap_second) {
            tap(90);
        }
        if (c.steps & remove) {
            call(R"([{"op":"rm","id":3}])");
        }
        if (c.steps & rebuild) {
            w.renderer.engine.viewport_width = 180;
            w.renderer.shadow.relayout_pending = true;
            flush_relayout(w.renderer, nullptr);
            EXPECT_EQ(w.renderer.engine.last_road, "rebuild");
        }
        std::string seen;
        for (int node : { 3, 4, 7, 1 }) {
            auto const reply = handle_host_message(w.renderer,
                parse(R"({"type":"query","qid":1,"query":{"q":"cs","id":)" + std::to_string(node)
                    + R"(,"prop":"background-color"}})"));
            std::string const value
                = reply.empty() ? "" : widget_sandbox::json::json_to_string(*reply[0].get("result"));
            seen += seen.empty() ? "" : " ";
            seen += value == "\"rgb(0, 128, 0)\""                    ? "g"
                : value == "\"rgb(0, 0, 255)\""                      ? "b"
                : value == "\"rgb(255, 0, 0)\""                      ? "r"
                : value == "\"rgba(0, 0, 0, 0)\""                    ? "-"
                : value.find("no such element") != std::string::npos ? "x"
                                                                     : value;
        }
        EXPECT_EQ(seen, c.expected);
    }
}

}
}
