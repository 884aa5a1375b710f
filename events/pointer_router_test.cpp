/*
 * Sends presses, moves, releases and hover points through a PointerRouter over a small page and
 * compares the returned messages as short strings. The router and its input state live in a
 * Fixture, so within one fixture a call sees what earlier calls left behind: the pressed pointers,
 * the last tap, the hovered node. Cases that must not inherit this build a new one. Moves wait in
 * the input state until a frame flushes them, so tests that look at moves add a frame to the call.
 * Time passes where a test adds to the fake document's clock, which lets taps and holds be tried
 * one millisecond around their limits.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/pointer_router.h"
#include "events/testing/fake_pointer_document.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"
#include "widget-sandbox/json/json_writer.h"

namespace events {
namespace {

using testing::FakeDocument;

// body (1) > outer div (2) > inner div (3) and a sibling (4); an input (5) in the body.
struct Fixture {
    shadow::ShadowDocument shadow { 7 };
    shadow::testing::RecordingHost host;
    InputState input;
    FakeDocument document;
    PointerRouter router;

    Fixture()
    {
        shadow::testing::apply(shadow, host,
            R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"div"},{"op":"ins","id":2,"parent":1},
            {"op":"el","id":3,"tag":"div"},{"op":"ins","id":3,"parent":2},{"op":"el","id":4,"tag":"div"},
            {"op":"ins","id":4,"parent":2},{"op":"el","id":5,"tag":"input"},{"op":"ins","id":5,"parent":1}])");
        // Each box is node, left, top, width and height. The boxes nest like the nodes: (20, 20)
        // lies in 1, 2 and 3 and the tests expect 3, while (80, 80) is left to 2 and (120, 20)
        // belongs to 4.
        document.boxes = { { 1, 0, 0, 300, 300 }, { 2, 0, 0, 200, 200 }, { 3, 10, 10, 50, 50 }, { 4, 100, 10, 50, 50 },
            { 5, 0, 250, 100, 20 } };
        // The router sends these types only when they are listened to. A click is missing here
        // because it is sent without a listener.
        for (auto name : { "pointerdown", "pointerup", "pointermove", "pointercancel", "pointerover", "pointerout",
                 "pointerenter", "pointerleave", "mousedown", "mouseup", "mousemove", "mouseover", "mouseout",
                 "mouseenter", "mouseleave", "dblclick", "contextmenu" }) {
            input.listened_types.insert(name);
        }
    }
    // The context only refers to the fixture's members, so a new one per call works on the same
    // state. It must not outlive the fixture.
    RouterContext context() { return { input, shadow, document }; }
    std::vector<JsonValue> pointer(
        std::int32_t phase, double x, double y, bool mouse = true, std::int32_t id = 1, std::int32_t button = 0)
    {
        return router.route_pointer(context(), { phase, x, y, id, true, mouse, 0, button });
    }
    std::vector<JsonValue> hover(std::int32_t kind, double x, double y)
    {
        return router.route_hover(context(), { kind, x, y, 0 });
    }
    std::vector<JsonValue> frame()
    {
        std::vector<JsonValue> out;
        input.flush_coalesced(out);
        return out;
    }
    // The messages of a call followed by the next frame's.
    std::vector<JsonValue> with_frame(std::vector<JsonValue> out)
    {
        // The frame's moves are appended, so whatever the call itself returned stands first in the
        // summary.
        input.flush_coalesced(out);
        return out;
    }
};

// "type@target" of each event message, "type" of every other message, with marks for
// untrusted events and an event's detail.
std::string summary(std::vector<JsonValue> const& messages)
{
    // A trusted click on node 3 with detail 1 reads "click@3#1", an untrusted press
    // "pointerdown@3!", and a hold handed over "bubble:hold/menu". A detail that is absent or 0
    // adds nothing.
    std::string text;
    for (auto const& message : messages) {
        if (!text.empty()) {
            text += ' ';
        }
        std::string const type = message.get("type")->as_string();
        if (type != "event") {
            text += type;
            if (type == "bubble") {
                text += ':' + message.get("gesture")->as_string() + '/' + message.get("action")->as_string();
            }
            continue;
        }
        auto const& event = *message.get("ev");
        text += event.get("type")->as_string() + '@'
            + std::to_string(static_cast<int>(event.get("targetId")->as_number()));
        if (!message.get("trusted")->as_bool()) {
            text += '!';
        }
        if (auto const* detail = event.get("detail"); detail && detail->as_number() != 0) {
            text += '#' + std::to_string(static_cast<int>(detail->as_number()));
        }
    }
    return text;
}

TEST(PointerRouter, MouseAndTouchClicks)
{
    Fixture f;
    auto down = f.pointer(0, 20, 20);
    EXPECT_EQ(summary(down), "gesture pointerdown@3 mousedown@3");
    EXPECT_EQ(widget_sandbox::json::json_to_string(down[0]),
        R"({"type":"gesture","wants":false,"x":false,"y":false,"hold":false})");
    auto const& pointerdown = *down[1].get("ev");
    // The offset is measured from the box of the target: 20 less the left side of node 3 at 10.
    EXPECT_EQ(pointerdown.get("offsetX")->as_number(), 10);
    EXPECT_EQ(pointerdown.get("buttons")->as_number(), 1);
    EXPECT_EQ(pointerdown.get("pointerType")->as_string(), "mouse");
    EXPECT_EQ(summary(f.pointer(2, 21, 21)), "pointerup@3 mouseup@3 click@3#1");
    // The numbers are PointerMode values, 0 for Press and 2 for Release. The mouse release passes
    // keep_hover, since the mouse is still over the page; the activation follows the release.
    EXPECT_EQ(f.document.calls, (std::vector<std::string> { "state 0", "state 2 keep", "activate 3" }));
    EXPECT_EQ(f.document.scopes_open, 0);

    // A touch: its press events are untrusted, its release and click are not; no touch
    // event ever reaches the script; a touch release lets go of hover.
    f.document.clock_ms += 1000;
    f.document.calls.clear();
    auto touch_down = f.pointer(0, 20, 20, false, 7);
    EXPECT_EQ(summary(touch_down), "gesture pointerdown@3! mousedown@3!");
    // The script sees the messenger's id plus 2, here 7 + 2, so that no touch with an id from 0 up
    // takes the mouse's id 1.
    EXPECT_EQ(touch_down[1].get("ev")->get("pointerId")->as_number(), 9);
    EXPECT_EQ(summary(f.pointer(2, 20, 20, false, 7)), "pointerup@3 mouseup@3 click@3#1");
    EXPECT_EQ(f.document.calls, (std::vector<std::string> { "state 0", "state 2", "activate 3" }));

    // Not listened: nothing but the click.
    f.input.listened_types.clear();
    // A gap of 1000 ms is past the 300 ms limit, so this click counts as a first one again.
    f.document.clock_ms += 1000;
    auto const press = f.pointer(0, 20, 20);
    EXPECT_EQ(summary(press), "gesture");
    EXPECT_EQ(summary(f.pointer(2, 20, 20)), "click@3#1");
}

// A mouse click goes to whichever of the press and release targets contains the other. Nodes 3 and
// 4 only share the parent 2, and that is not enough for a click. A touch keeps its press target,
// so there the distance moved decides.
TEST(PointerRouter, ClickTargets)
{
    struct Case {
        char const* name;
        double px, py, rx, ry;
        bool mouse;
        char const* expected;
    };
    Case const cases[] = {
        { "the same element", 20, 20, 30, 30, true, "pointerup@3 mouseup@3 click@3#1" },
        { "released on the parent", 20, 20, 80, 80, true, "pointerup@2 mouseup@2 click@2#1" },
        { "pressed on the parent, released on the child", 80, 80, 20, 20, true, "pointerup@3 mouseup@3 click@2#1" },
        { "siblings share no click", 20, 20, 120, 20, true, "pointerup@4 mouseup@4" },
        { "a touch sends its release to the press target", 20, 20, 20, 25, false, "pointerup@3 mouseup@3 click@3#1" },
        { "a touch that left the slop never clicks", 20, 20, 120, 20, false, "pointerup@3 mouseup@3" },
        { "no element under the press", 290, 290, 20, 20, true, "" },
    };
    for (auto const& c : cases) {
        Fixture f;
        // Box 9 has no area, and with the body's box erased (290, 290) lies in no box. That press
        // finds no node, and its release must then send nothing even over node 3.
        f.document.boxes.push_back({ 9, 280, 280, 0, 0 });
        f.document.boxes.erase(f.document.boxes.begin());
        f.pointer(0, c.px, c.py, c.mouse);
        // A touch leaves the slop through a move, so one comes before the release. The frame then
        // takes the waiting moves out, leaving only the release's own messages to compare.
        f.pointer(1, c.rx, c.ry, c.mouse);
        f.frame();
        EXPECT_EQ(summary(f.pointer(2, c.rx, c.ry, c.mouse)), c.expected) << c.name;
    }
}

TEST(PointerRouter, TapsAndDoubleTaps)
{
    struct Case {
        double gap_ms, dx;
        char const* expected;
    };
    // The rows sit on both sides of double_tap_ms (300) and double_tap_px (40); either limit
    // passed makes the second tap a first one.
    Case const cases[] = { { 299, 39, "click@3#2 dblclick@3#2" }, { 301, 0, "click@3#1" }, { 100, 41, "click@3#1" } };
    for (auto const& c : cases) {
        Fixture f;
        f.input.listened_types = { "dblclick" };
        f.pointer(0, 12, 12, false);
        f.pointer(2, 12, 12, false);
        f.document.clock_ms += c.gap_ms;
        // The second tap lands at x 51, 12 or 53, inside node 3 in each row, so the target never
        // decides the result.
        f.pointer(0, 12 + c.dx, 12, false);
        EXPECT_EQ(summary(f.pointer(2, 12 + c.dx, 12, false)), c.expected) << c.gap_ms << " " << c.dx;
    }
}

TEST(PointerRouter, SlopAndEdges)
{
    Fixture f;
    // The slop is 10 px. A move from 30 to exactly 40 is still inside and sends nothing; 40.01 is
    // outside. Leaving it once is enough for the rest of the press.
    f.pointer(0, 30, 30, false);
    EXPECT_EQ(summary(f.with_frame(f.pointer(1, 40, 30, false))), "");
    EXPECT_EQ(summary(f.with_frame(f.pointer(1, 40.01, 30, false))), "pointermove@3 mousemove@3");
    EXPECT_EQ(summary(f.with_frame(f.pointer(1, 31, 30, false))), "pointermove@3 mousemove@3")
        << "back inside the slop, moves still go";

    struct Case {
        double x;
        bool rtl;
        std::uint8_t edge;
    };
    // The edge zone is 20 px wide with its limit outside: 19.9 counts, 20 does not. In a
    // right-to-left layout it lies on the right, so 285 counts there and 19 does not.
    for (Case const c :
        { Case { 19.9, false, 1 }, Case { 20, false, 0 }, Case { 285, true, 1 }, Case { 19, true, 0 } }) {
        Fixture g;
        g.input.rtl_layout = c.rtl;
        g.pointer(0, c.x, 100, false);
        EXPECT_EQ(g.router.tracker.edge_press, c.edge) << c.x << " " << c.rtl;
    }
    Fixture mouse;
    mouse.pointer(0, 5, 100, true);
    EXPECT_EQ(mouse.router.tracker.edge_press, 0) << "a mouse press is never at the edge";
}

TEST(PointerRouter, HoldsAndHandOver)
{
    struct Case {
        char const* name;
        bool bubble;
        char const* touch_action;
        double hold_ms;
        char const* at_hold;
        char const* at_release;
    };
    // A hold is due at 500 ms. When the messenger takes it, the script gets a pointercancel and
    // the later release sends nothing. When the widget claims it, the script gets a contextmenu
    // and the release comes without a click. When neither happens, the press still ends as a
    // click.
    Case const cases[] = {
        { "499 ms is no hold", true, "auto", 499, "", "pointerup@3 mouseup@3 click@3#1" },
        { "a hold the messenger takes", true, "auto", 500, "pointercancel@3 bubble:hold/menu", "" },
        { "a hold the messenger cannot take", false, "auto", 500, "", "pointerup@3 mouseup@3 click@3#1" },
        { "a hold the widget claims", true, "none", 500, "contextmenu@3", "pointerup@3 mouseup@3" },
    };
    for (auto const& c : cases) {
        Fixture f;
        f.input.bubble_enabled = c.bubble;
        f.document.touch_actions[3] = c.touch_action;
        f.pointer(0, 20, 20, false, 4);
        f.document.clock_ms += c.hold_ms;
        std::vector<JsonValue> out;
        f.router.hold_timer(f.context(), out);
        EXPECT_EQ(summary(out), c.at_hold) << c.name;
        // The second call appends to the same vector, so an unchanged summary shows that it added
        // nothing.
        f.router.hold_timer(f.context(), out);
        EXPECT_EQ(summary(out), c.at_hold) << c.name << ": decided once";
        EXPECT_EQ(summary(f.pointer(2, 20, 20, false, 4)), c.at_release) << c.name;
    }

    // Drags the messenger takes, from the edge and elsewhere; a claimed one stays.
    struct Drag {
        double x;
        char const* touch_action;
        char const* expected;
    };
    // The move goes 25 px across and 2 px down, past the slop and clearly horizontal. Starting at
    // 12 is inside the 20 px edge and means back, 30 means swipe. The pointermove stands before
    // the pointercancel, so the call sends it itself and does not leave it for the frame, where it
    // would come after the cancel.
    for (Drag const d : { Drag { 12, "auto", "pointermove@3 mousemove@3 pointercancel@3 bubble:drag-x/back" },
             Drag { 30, "auto", "pointermove@3 mousemove@3 pointercancel@3 bubble:drag-x/swipe" },
             Drag { 30, "pan-y", "pointermove@3 mousemove@3" } }) {
        Fixture f;
        f.input.bubble_enabled = true;
        f.document.touch_actions[3] = d.touch_action;
        f.pointer(0, d.x, 20, false);
        EXPECT_EQ(summary(f.with_frame(f.pointer(1, d.x + 25, 22, false))), d.expected) << d.x << d.touch_action;
    }

    // A secondary-button press: the menu is the messenger's unless the target claims holds.
    for (bool claims : { false, true }) {
        Fixture f;
        f.input.bubble_enabled = true;
        if (claims) {
            f.document.touch_actions[3] = "none";
        }
        // No hold time is needed here: the press itself decides who gets the menu.
        auto out = f.pointer(0, 20, 20, true, 1, 2);
        EXPECT_EQ(summary(out),
            claims ? "gesture pointerdown@3 mousedown@3 contextmenu@3"
                   : "gesture pointerdown@3 mousedown@3 pointercancel@3 bubble:menu-click/menu");
        // 3 is PointerMode::Cancel, the one state call allowed here; a "state 0" for a press would
        // fail.
        EXPECT_TRUE(f.document.calls.empty() || f.document.calls == std::vector<std::string> { "state 3" })
            << "no active state for the secondary button";
    }
}

TEST(PointerRouter, SelectionFocusAndCapture)
{
    Fixture f;
    f.document.selectable = { 3 };
    f.pointer(0, 20, 20);
    EXPECT_EQ(f.router.selection_pointer_id, 1);
    // The selection follows the move at once, without a frame. The text offset expected from the
    // fake document is the x coordinate, 45.
    f.pointer(1, 45, 20);
    EXPECT_EQ(f.router.selection_focus.offset, 45u);
    f.pointer(2, 45, 20);
    EXPECT_EQ(f.router.selection_pointer_id, -1);
    // A prevented press selects nothing and clears the old selection.
    f.input.prevent_keys = { "2:mousedown" };
    f.document.calls.clear();
    f.pointer(0, 20, 20);
    EXPECT_EQ(f.router.selection_pointer_id, -1);
    EXPECT_EQ(f.document.calls.front(), "repaint");
    f.pointer(2, 20, 20);

    // A click on the input focuses it; a click elsewhere blurs.
    f.document.clock_ms += 1000;
    f.pointer(0, 10, 255);
    // Focus moves with the click. The test leaves the mousedown key in place, and the later click
    // on node 3 still blurs the input.
    f.pointer(2, 10, 255);
    EXPECT_EQ(f.document.focused, 5);
    f.document.clock_ms += 1000;
    f.pointer(0, 20, 20);
    f.pointer(2, 20, 20);
    EXPECT_EQ(f.document.focused, 0);

    // The script captures the touch 7 by its id 9: moves and the release go to the capture.
    f.pointer(0, 20, 20, false, 7);
    // 7 is the messenger's id and not the script's, so this call matches no pointer and the
    // capture stays 0.
    f.router.script_capture(f.context(), 4, 7, true);
    EXPECT_EQ(f.input.pointers[7].capture, 0);
    f.router.script_capture(f.context(), 4, 9, true);
    // The capture redirects only the pointer events. The mouse events stay with node 3, where the
    // touch was pressed.
    EXPECT_EQ(summary(f.with_frame(f.pointer(1, 20, 80, false, 7))), "pointermove@4 mousemove@3");
    auto up = f.pointer(2, 20, 80, false, 7);
    EXPECT_EQ(summary(up), "pointerup@4 mouseup@3");
    // The offset now counts from the capturing node, whose box starts at 100: 20 - 100 = -80.
    EXPECT_EQ(up[0].get("ev")->get("offsetX")->as_number(), -80);
}

TEST(PointerRouter, HoverOrder)
{
    struct Step {
        double x, y;
        char const* expected;
    };
    Fixture f;
    // The steps build on each other. Leaves run from the inner node outwards, enters from the
    // outer node inwards, and a common ancestor gets neither: from 3 to 4, node 2 stays silent.
    // Going from 3 up to 2 enters nothing, because the mouse was inside 2 all along.
    Step const steps[] = {
        { 20, 20,
            "pointerover@3 mouseover@3 pointerenter@1 mouseenter@1 pointerenter@2 mouseenter@2 pointerenter@3 "
            "mouseenter@3 pointermove@3 mousemove@3" },
        { 25, 20, "pointermove@3 mousemove@3" },
        { 80, 80,
            "pointerout@3 mouseout@3 pointerleave@3 mouseleave@3 pointerover@2 mouseover@2 pointermove@2 mousemove@2" },
        { 20, 20,
            "pointerout@2 mouseout@2 pointerover@3 mouseover@3 pointerenter@3 mouseenter@3 pointermove@3 mousemove@3" },
        { 120, 20,
            "pointerout@3 mouseout@3 pointerleave@3 mouseleave@3 pointerover@4 mouseover@4 pointerenter@4 "
            "mouseenter@4 pointermove@4 mousemove@4" },
    };
    for (auto const& step : steps) {
        EXPECT_EQ(summary(f.with_frame(f.hover(0, step.x, step.y))), step.expected) << step.x << "," << step.y;
    }
    auto move = f.hover(0, 125, 22);
    // The move waits for the frame, so the call's own result is replaced. The movement is counted
    // from the last hover point: 125 - 120 = 5.
    move = f.frame();
    EXPECT_EQ(move[0].get("ev")->get("movementX")->as_number(), 5);
    auto leave = f.hover(1, 0, 0);
    EXPECT_EQ(summary(leave),
        "pointerout@4 mouseout@4 pointerleave@4 mouseleave@4 pointerleave@2 mouseleave@2 "
        "pointerleave@1 mouseleave@1");
    // The leave message says (0, 0), but its events carry the last hover point. They have no
    // relatedId, as no node is entered, and a second leave finds nothing hovered.
    EXPECT_EQ(leave[0].get("ev")->get("clientX")->as_number(), 125);
    EXPECT_EQ(leave[1].get("ev")->get("relatedId"), nullptr);
    EXPECT_EQ(summary(f.hover(1, 0, 0)), "");
}

TEST(PointerRouter, PointerFloodIsCoalescedAndBounded)
{
    Fixture f;
    f.pointer(0, 20, 20, false, 3);
    std::size_t largest = 0;
    for (int i = 0; i < 100000; ++i) {
        largest = std::max(largest, f.pointer(1, 20 + (i % 100), 20 + (i % 7), false, 3).size());
        largest = std::max(largest, f.hover(0, i % 290, i % 290).size());
        // Every thousandth round adds a cancel or a move at huge coordinates for an id that was
        // never pressed. These must not add waiting moves.
        if (i % 1000 == 0) {
            f.pointer(i % 3000 == 0 ? 3 : 1, 1e300, -1e300, i % 2 == 0, 1000 + i);
        }
    }
    EXPECT_LE(largest, 12u);
    // Four is a pointermove and a mousemove for the pressed touch and the same two for hover,
    // however many moves came in.
    EXPECT_LE(f.input.coalesced_events.size(), 4u) << "one waiting move per kind and pointer";
    auto flushed = f.frame();
    EXPECT_LE(flushed.size(), 4u);
}

}
}
