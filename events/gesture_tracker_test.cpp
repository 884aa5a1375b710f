/*
 * Checks the tracker's decisions and the touch-action claims with tables of named cases, plus one
 * sequence in which a widget hold becomes a scroll. Every tracker starts from the same press, so
 * the times and positions in the cases are to be read against 1000 ms and the point (100, 100).
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/gesture_tracker.h"

namespace events {
namespace {

GestureTracker pressed(std::uint8_t press_mode, std::uint8_t wants_x, std::uint8_t hold_flag, std::uint8_t edge)
{
    GestureTracker tracker;
    tracker.press_started_ms = 1000;
    tracker.press_x = 100;
    tracker.press_y = 100;
    tracker.press_mode = press_mode;
    tracker.wants_x = wants_x;
    tracker.hold_flag = hold_flag;
    tracker.edge_press = edge;
    // Opens the drag decision. With the default of 2, `advance` would return every move unchanged,
    // and only holds could be decided.
    tracker.gesture_closed = 0;
    return tracker;
}

TEST(GestureTracker, Decisions)
{
    struct Case {
        char const* name;
        GestureTracker tracker;
        double t, x, y;
        GestureUpdate expected;
        std::uint8_t closed_after;
    };
    // The expected values are deliver, edge, owner, menu, action and gesture, in that order. The
    // cases sit on the limits: 1499 is 499 ms after the press, one short of a hold; x = 110 is
    // exactly the slop of 10 and x = 110.01 is just past it; (120, 120) moves 20 both ways, and a
    // tie is not sideways.
    Case const cases[] = {
        { "inside the hold time and slop nothing changes", pressed(0, 0, 0, 0), 1499, 105, 105, { 0, 0, 0, 2, 4, 0 },
            0 },
        { "a touch held 500 ms goes to the messenger", pressed(0, 0, 0, 0), 1500, 100, 100, { 1, 0, 2, 2, 0, 3 }, 0 },
        { "a claimed hold is the widget's menu", pressed(0, 0, 1, 1), 1500, 100, 100, { 0, 1, 1, 1, 4, 3 }, 0 },
        { "a mouse never holds", pressed(2, 0, 0, 0), 90000, 100, 100, { 0, 0, 0, 2, 4, 0 }, 0 },
        { "exactly the slop is no drag", pressed(0, 0, 0, 0), 1100, 110, 100, { 0, 0, 0, 2, 4, 0 }, 0 },
        { "a horizontal touch drag is a swipe", pressed(0, 0, 0, 0), 1100, 110.01, 100, { 1, 0, 2, 2, 1, 4 }, 1 },
        { "from the edge it is back", pressed(0, 0, 0, 1), 1100, 120, 103, { 1, 1, 2, 2, 3, 4 }, 1 },
        { "a claimed horizontal drag is the widget's", pressed(0, 1, 0, 0), 1100, 80, 95, { 0, 0, 1, 2, 4, 4 }, 1 },
        { "a vertical touch drag is the chat's scroll", pressed(0, 1, 0, 0), 1100, 100, 130, { 1, 0, 2, 2, 2, 5 }, 1 },
        { "a diagonal counts as vertical", pressed(0, 0, 0, 0), 1100, 120, 120, { 1, 0, 2, 2, 2, 5 }, 1 },
        { "a mouse drags either way for the widget", pressed(2, 0, 0, 0), 1100, 100, 60, { 0, 0, 1, 2, 4, 5 }, 1 },
        { "a mouse drags sideways for the widget", pressed(2, 0, 0, 0), 1100, 160, 100, { 0, 0, 1, 2, 4, 4 }, 1 },
    };
    for (auto const& c : cases) {
        // A copy, because `advance` changes the tracker and the table is const.
        GestureTracker tracker = c.tracker;
        EXPECT_EQ(tracker.advance(c.t, c.x, c.y), c.expected) << c.name;
        EXPECT_EQ(tracker.gesture_closed, c.closed_after) << c.name;
        // The first decision stands: a later move changes nothing.
        GestureUpdate const again = tracker.advance(c.t + 5000, c.x + 300, c.y - 100);
        // Undecided cases are left out, since the later time and move may rightly decide them: a
        // touch at 1499 would be a hold by 6499. In the two hold cases the second move is 300
        // sideways and 100 up, so it does not become a scroll.
        if (c.expected.owner != 0) {
            EXPECT_EQ(again.deliver, 0) << c.name;
            EXPECT_EQ(again.owner, c.expected.owner) << c.name;
        }
    }
}

TEST(GestureTracker, WidgetHoldTurnsIntoScroll)
{
    GestureTracker tracker = pressed(0, 0, 1, 0);
    // An assertion rather than an expectation, because the moves below only make sense once the
    // hold has been decided for the widget.
    ASSERT_TRUE(tracker.hold_due(1500));
    EXPECT_FALSE(tracker.hold_due(1600)) << "a hold is decided once";
    // Sideways after the hold: the widget keeps it.
    GestureTracker sideways = tracker;
    // 30 sideways against 5 down leaves owner 1 and gesture 3 in place. The move below is 4
    // against 40, so the same hold passes to the messenger as a scroll. Each runs on its own copy,
    // as the first move past the slop closes the decision.
    EXPECT_EQ(sideways.advance(1700, 130, 105), (GestureUpdate { 0, 0, 1, 2, 4, 3 }));
    EXPECT_EQ(tracker.advance(1700, 104, 140), (GestureUpdate { 1, 0, 2, 2, 2, 5 }));
    // Names the gesture 5 and action 2 of the update just above.
    EXPECT_EQ(gesture_name(5), "drag-y");
    EXPECT_EQ(action_name(2), "scroll");
    EXPECT_EQ(action_name(0), action_name(4));
}

TEST(TouchClaim, TouchActionTexts)
{
    struct Case {
        char const* name;
        bool prevented;
        std::vector<std::string> texts;
        TouchClaim expected;
    };
    // The expected values are the x, y and hold claims. In the "none on its parent" case, "pan-x"
    // claims nothing but does not stop the walk, so the parent's "none" still sets x and hold. The
    // prevented case shows the other source of x, which leaves hold unset.
    Case const cases[] = {
        { "nothing claims nothing", false, {}, {} },
        { "auto and manipulation claim nothing", false, { "auto", " Manipulation ", "" }, {} },
        { "pan-y in capitals with a space claims sideways", false, { "PAN-Y " }, { true, false, false } },
        { "pan-x claims nothing", false, { "pan-x pinch-zoom" }, {} },
        { "pan-left and pan-right claim nothing", false, { "pan-left", "pan-right\tpan-y" }, {} },
        { "pan-xy is not a whole word", false, { "pan-xy" }, { true, false, false } },
        { "a word glued before is not a whole word", false, { "xpan-x" }, { true, false, false } },
        { "a short text claims sideways", false, { "abc" }, { true, false, false } },
        { "pan-x on the node, none on its parent", false, { "pan-x", "none" }, { true, false, true } },
        { "none ends the walk", false, { "NONE", "pan-x" }, { true, false, true } },
        { "a prevented press claims sideways", true, { "pan-x" }, { true, false, false } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(touch_claim_of(c.prevented, c.texts), c.expected) << c.name;
    }
}

}
}
