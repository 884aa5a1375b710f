/*
 * Checks the settle steps against real shadow documents, with lambdas and local vectors standing
 * in for the layout side. The resize test calls `report_resizes` repeatedly on the same map, so
 * each expectation depends on the sizes stored by the calls before it. The discard test runs a
 * table of flag changes and then checks `needs_frame` on a fresh document. The focus test leaves a
 * live control, then none, then one its document doesn't hold.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/settle_steps.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"
#include "widget-sandbox/json/json_writer.h"

namespace events {
namespace {

// Turns whole messages into JSON text, so a comparison covers key order, number format and message
// order at once.
std::vector<std::string> texts(std::vector<JsonValue> const& out)
{
    std::vector<std::string> lines;
    for (auto const& message : out) {
        lines.push_back(widget_sandbox::json::json_to_string(message));
    }
    return lines;
}

TEST(ResizeReports, ChangedSizesInIdOrderThenQueuesAndViolations)
{
    shadow::ShadowDocument shadow(7);
    // The stored -1 sizes match no real size, which forces a first report. Listing 9 before 4
    // shows that the order comes from the map's keys.
    std::map<std::uint64_t, std::pair<float, float>> observed { { 9, { -1, -1 } }, { 4, { -1, -1 } } };
    // Node 9 has no size here, so the lambda returns none for it and the report gives 0 x 0.
    std::map<std::uint64_t, std::pair<float, float>> sizes { { 4, { 10, 20.5f } } };
    std::vector<JsonValue> queued;
    ResizeSources sources { [&](std::uint64_t node) -> std::optional<std::pair<float, float>> {
                               auto found = sizes.find(node);
                               if (found == sizes.end()) {
                                   return std::nullopt;
                               }
                               return found->second;
                           },
        &queued };
    std::vector<JsonValue> out;
    report_resizes(observed, shadow, sources, out);
    EXPECT_EQ(texts(out),
        (std::vector<std::string> {
            R"({"type":"resize","entries":[{"id":4,"width":10,"height":20.5},{"id":9,"width":0,"height":0}]})" }));
    out.clear();
    // Only the changed node, then the queued message and the violation text.
    sizes[9] = { 3, 3 };
    JsonValue anchor = JsonValue::object();
    anchor.set_str("type", "scroll");
    queued.push_back(anchor);
    shadow.pending_violations.push_back("image refused: x");
    report_resizes(observed, shadow, sources, out);
    EXPECT_EQ(texts(out),
        (std::vector<std::string> { R"({"type":"resize","entries":[{"id":9,"width":3,"height":3}]})",
            R"({"type":"scroll"})", R"({"type":"violation","detail":"image refused: x"})" }));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(shadow.pending_violations.empty());
    out.clear();
    // Nothing changed: no message; a change that went back produces nothing either.
    report_resizes(observed, shadow, sources, out);
    EXPECT_TRUE(out.empty());
    // A dirty layout or a fatal document reports no sizes, but still its violations.
    sizes[4] = { 1, 1 };
    shadow.layout_dirty = true;
    shadow.pending_violations.push_back("v");
    report_resizes(observed, shadow, sources, out);
    EXPECT_EQ(texts(out), (std::vector<std::string> { R"({"type":"violation","detail":"v"})" }));
    shadow.layout_dirty = false;
    out.clear();
    // The change to 1 x 1 was not stored while the layout was dirty, so it still differs from the
    // stored 10 x 20.5 and comes out now.
    report_resizes(observed, shadow, sources, out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(SettleSteps, DiscardsFollowTheFlagsThatTurned)
{
    // The first four flags give the state around the step; the last two say what must survive it.
    struct Case {
        bool fatal_before, paused_before, fatal_after, paused_after;
        bool moves_left, pointers_left;
    };
    // Turning fatal drops the moves and the pointers, turning paused drops only the moves. In rows
    // three and four the flag was already set before the step, so both survive, as they do in the
    // last row, where no flag is set.
    std::vector<Case> const cases {
        { false, false, true, false, false, false },
        { false, false, false, true, false, true },
        { true, false, true, false, true, true },
        { false, true, false, true, true, true },
        { false, false, false, false, true, true },
    };
    for (auto const& c : cases) {
        shadow::ShadowDocument shadow(8);
        InputState input;
        input.listened_types.insert("pointermove");
        std::vector<JsonValue> out;
        JsonValue move = JsonValue::object();
        move.set_str("type", "pointermove");
        // Leaves one waiting move in `coalesced_events`, which the rows expecting `moves_left`
        // rely on.
        input.emit_event(false, move, out, true);
        // The pointer record tells the two discards apart, since only the fatal one removes it.
        input.pointers[1] = PointerRecord {};
        shadow.fatal = c.fatal_after;
        shadow.paused = c.paused_after;
        discard_on_state_change(input, c.fatal_before, c.paused_before, shadow);
        EXPECT_EQ(!input.coalesced_events.empty(), c.moves_left);
        EXPECT_EQ(!input.pointers.empty(), c.pointers_left);
        // A pending move asks for a frame unless the document stopped.
        EXPECT_EQ(needs_frame(shadow, input, false), c.moves_left && !c.fatal_after && !c.paused_after);
    }
    // A fresh document and input, so that each cause of a frame can be switched on alone.
    shadow::ShadowDocument shadow(9);
    InputState input;
    EXPECT_FALSE(needs_frame(shadow, input, false));
    EXPECT_TRUE(needs_frame(shadow, input, true));
    shadow.layout_dirty = true;
    EXPECT_TRUE(needs_frame(shadow, input, false));
    // The layout is still dirty and animations are passed as running, so this shows that a failed
    // document overrides both.
    shadow.failed = true;
    EXPECT_FALSE(needs_frame(shadow, input, true));
}

TEST(SettleSteps, LeaveFocusRestylesAndSendsNothing)
{
    shadow::ShadowDocument shadow(10);
    shadow::testing::RecordingHost host;
    shadow::testing::apply(shadow, host,
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":5,"tag":"input"},{"op":"ins","id":5,"parent":1}])");
    shadow.take_change_record();
    // Building the page may have dirtied the layout; lowering the flag here makes the check below
    // depend on `leave_focus`.
    shadow.layout_dirty = false;
    FocusedControl focus;
    focus.focused_node = 5;
    focus.value = "typed";
    // Differs from the 0 in `focus.generation`, so the expected 4 proves that the control takes
    // its number from this counter instead of raising its own.
    std::uint64_t generation = 3;
    leave_focus(focus, generation, shadow);
    EXPECT_EQ(focus.focused_node, 0u);
    EXPECT_EQ(focus.value, "");
    EXPECT_EQ(generation, 4u);
    EXPECT_EQ(focus.generation, 4u);
    EXPECT_TRUE(shadow.layout_dirty);
    EXPECT_TRUE(shadow.relayout_pending);
    EXPECT_TRUE(shadow.changed_attributes.contains(5));
    // A second leave does nothing.
    leave_focus(focus, generation, shadow);
    EXPECT_EQ(generation, 4u);
    // A control that is gone: the state resets, nothing is marked.
    shadow::ShadowDocument other(11);
    // The second document holds no node 77, so its slot lookup finds nothing, yet the generation
    // still rises from 4 to 5.
    focus.focused_node = 77;
    leave_focus(focus, generation, other);
    EXPECT_EQ(generation, 5u);
    EXPECT_FALSE(other.layout_dirty);
    EXPECT_FALSE(other.relayout_pending);
    EXPECT_TRUE(other.changed_attributes.empty());
}

}
}
