/*
 * Drives the glue through a GlueBench with a scripted RendererDouble and checks what comes out:
 * messages to the platform, controls to the messenger and events to the host. A test opens the
 * bench, scripts the double, sends encoded messages and compares the record, often clearing what
 * the opening left behind first. Press ids and input counts begin at 1 in a new bench, so the
 * numbers in expected controls follow from the order of the messages sent. Table and loop cases
 * build a bench per round, so nothing carries over between them.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "helper/glue/glue.h"
#include "helper/glue/testing/glue_fixture.h"

using namespace helper::glue;
using namespace helper::glue::testing;

namespace {

// A renderer whose element query answers `element` and whose click follows a mouse up.
void answer_element(RendererDouble& r, double element)
{
    // Only the elementFromPoint query gets a result; any other message is answered with an empty
    // list.
    r.on_host_message = [element](RendererDouble&, JsonValue const& message) {
        EventList out;
        auto const* query = message.get("query");
        if (query && query->member_or_null("q").is_string()
            && query->member_or_null("q").as_string() == "elementFromPoint") {
            auto result = event_of("result");
            result.set_f64("result", element);
            out.push_back(result);
        }
        return out;
    };
}

}

// Each row checks the value the double ends with and, separately, whether a resize ran, so an
// ignored change cannot pass as an applied one.
TEST(GlueInput, width_and_height_are_clamped_and_small_changes_ignored)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* name;
        int kind;
        double before;
        double value;
        double after;
        bool resized;
    };
    Case const cases[] = {
        { "width 1e300", 2, 400, 1e300, 1048576, true },
        { "negative width", 2, 400, -3, 0, true },
        { "NaN width", 2, 400, nan, 0, true },
        { "width 400.005 ignored", 2, 400, 400.005, 400, false },
        { "width 400.02 applied", 2, 400, 400.02, 400.02, true },
        { "height 10", 3, 600, 10, 50, true },
        { "height NaN", 3, 600, nan, 50, true },
        { "height 20000", 3, 600, 20000, 16384, true },
        { "height unchanged", 3, 600, 600, 600, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Only width rows feed `before` into the bench. Height rows rely on the double already
        // standing at 600, which is why sending 600 must not resize.
        GlueBench bench("light", c.kind == 2 ? c.before : 320);
        bench.open();
        // Calls and messages from the opening are dropped, so a "resize" found later can only come
        // from this message.
        bench.renderer->calls.clear();
        bench.clear();
        bench.renderer->header.state_word = 5; // so the flush shows as a header
        bench.message(float_message(c.kind, c.value));
        EXPECT_EQ(c.kind == 2 ? bench.renderer->width : bench.renderer->maximum_height, c.after);
        bool const resized = std::find(bench.renderer->calls.begin(), bench.renderer->calls.end(), "resize")
            != bench.renderer->calls.end();
        EXPECT_EQ(resized, c.resized);
        // Exactly one header is expected even in the ignored rows, because the handler flushes
        // whether or not the size changed.
        EXPECT_EQ(bench.platform_kinds(), (std::vector<int> { 65 }));
        EXPECT_TRUE(bench.controls().empty());
    }
}

// The call lists are compared whole, so the order counts as well: the drive must come before the
// compose.
TEST(GlueInput, frame_ticks_drive_compose_and_flush_by_advance_and_level)
{
    struct Case {
        char const* name;
        int advance;
        int level;
        bool repaint;
        std::vector<std::string> calls;
        bool content;
    };
    // Repaint is true in one row only. Level 2 composes with it false, which shows that this level
    // does not depend on it, while level 1 does.
    Case const cases[] = {
        { "advance 0, level 0: only a flush", 0, 0, false, {}, false },
        { "advance 1, level 0", 1, 0, false, { "drive_frame" }, false },
        { "level 1 without repaint", 1, 1, false, { "drive_frame" }, false },
        { "level 1 with repaint", 1, 1, true, { "drive_frame", "compose" }, true },
        { "level 2", 0, 2, false, { "compose" }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GlueBench bench;
        bench.open();
        bench.renderer->calls.clear();
        bench.renderer->repaint = c.repaint;
        bench.renderer->items.resize(2);
        bench.clear();
        bench.message(tick_message(7, c.advance, c.level));
        EXPECT_EQ(bench.renderer->calls, c.calls);
        auto const sent = bench.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(uint8_t(sent[0][0]), 64);
        // Byte 33 of frame message 64 carries the content flag. Even the level 0 rows send the
        // message, with the flag at 0.
        EXPECT_EQ(uint8_t(sent[0][33]), c.content ? 1 : 0);
    }
}

TEST(GlueInput, a_frame_request_of_the_driver_becomes_a_frame_event)
{
    GlueBench bench;
    bench.open();
    bench.handle->want_ready();
    bench.renderer->raise_frame_request = true;
    bench.clear();
    bench.message(tick_message(1, 1, 0));
    // The time is the reading of the bench's clock; the tick itself carries only an id, advance
    // and level.
    EXPECT_EQ(bench.host, std::vector<std::string> { "{\"type\":\"frame\",\"time\":1234.5}" });
}

TEST(GlueInput, a_primary_press_with_a_click_reports_control_70_and_a_secondary_never)
{
    for (uint32_t button : { 0u, 2u }) {
        SCOPED_TRACE(button);
        GlueBench bench;
        bench.open();
        // The click is scripted after this down, so that it belongs to the up. The down gets press
        // id 1, the id expected in the control.
        bench.message(pointer_message(0, 5, 5, true, button));
        bench.renderer->pointer_events = { script_event("click") };
        bench.message(pointer_message(2, 5, 5, true, button));
        std::vector<std::string> expected;
        if (button == 0) {
            expected.push_back(press_control(70, 1));
        }
        // The bench is not cleared after opening, so the secondary round also shows that no other
        // control was sent.
        EXPECT_EQ(bench.controls(), expected);
    }
}

TEST(GlueInput, a_secondary_mouse_press_holds_its_context_menu_until_control_2)
{
    GlueBench bench;
    bench.open();
    bench.handle->want_ready();
    bench.clear();
    bench.renderer->pointer_events = { script_event("contextmenu", "mouse"), event_of("other") };
    bench.message(pointer_message(0, 5, 5, true, 2));
    // Only the contextmenu event is held back; its neighbour in the same answer goes to the host
    // at once.
    EXPECT_EQ(bench.host, std::vector<std::string> { "{\"type\":\"other\"}" });
    // Another id does nothing; the press id delivers the held event once.
    bench.message(press_control(2, 9));
    EXPECT_EQ(bench.host.size(), 1u);
    bench.message(press_control(2, 1));
    // Sent twice on purpose: the count of 2 below holds only if the first delivery emptied the
    // held list.
    bench.message(press_control(2, 1));
    ASSERT_EQ(bench.host.size(), 2u);
    EXPECT_NE(bench.host[1].find("contextmenu"), std::string::npos);

    // The next down drops a held menu.
    bench.renderer->pointer_events = { script_event("contextmenu", "mouse") };
    bench.message(pointer_message(0, 5, 5, true, 2));
    bench.message(pointer_message(0, 5, 5, true, 0));
    // The two downs just sent are presses 2 and 3. Control 2 names press 2, whose menu was dropped
    // when press 3 began.
    bench.message(press_control(2, 2));
    EXPECT_EQ(bench.host.size(), 2u);
}

// Both controls release the held menu, but they part at the next tick. After 3 that tick uses up
// the fired hold instead of splitting menus out; after 4 no hold has fired, so the menu is split
// out and held.
TEST(GlueInput, a_touch_hold_keeps_its_menu_until_control_3_or_4)
{
    for (int code : { 3, 4 }) {
        SCOPED_TRACE(code);
        GlueBench bench;
        bench.open();
        bench.handle->want_ready();
        bench.clear();
        bench.message(pointer_message(0, 5, 5, false, 0));
        bench.renderer->frame_events = { script_event("contextmenu", "touch") };
        // The tick has to advance: the touch menu is split out only on such ticks, while the touch
        // is pending.
        bench.message(tick_message(1, 1, 0));
        EXPECT_TRUE(bench.host.empty());
        bench.message(press_control(code, 1));
        ASSERT_EQ(bench.host.size(), 1u);
        // After control 3 the next such event passes at once; after 4 it is held again.
        bench.renderer->frame_events = { script_event("contextmenu", "touch") };
        bench.message(tick_message(2, 1, 0));
        EXPECT_EQ(bench.host.size(), code == 3 ? 2u : 1u);
        // The up drops what is held.
        bench.message(pointer_message(2, 5, 5, false, 0));
        bench.message(press_control(4, 1));
        // The counts are the same as before the up, so control 4 found nothing left to deliver.
        EXPECT_EQ(bench.host.size(), code == 3 ? 2u : 1u);
    }
}

TEST(GlueCursor, control_68_goes_once_per_change_and_not_while_the_pointer_is_unknown)
{
    GlueBench bench;
    bench.prepare = [](RendererDouble& r) { answer_element(r, 42.9); };
    bench.open();
    auto& glue = bench.handle->glue_for_testing();
    auto update = [&] {
        // update_cursor needs the GlueState, which run_job hands to the job.
        glue.run_job([](Glue& g, GlueState& state) {
            EventList events;
            g.update_cursor(state, events);
        });
    };
    // The tracker says pointer where the cursor text says auto: reported with input 1.
    bench.renderer->cursor_kind = 1;
    bench.message(hover_message(0, 10, 10));
    EXPECT_EQ(bench.controls(), std::vector<std::string> { encode_cursor_control(1, "pointer") });
    // The same kind again sends nothing.
    update();
    update();
    EXPECT_EQ(bench.controls().size(), 1u);
    // A pointer that left is unknown: no update at all.
    bench.renderer->cursor_kind = 0;
    // Hover state 1 is the pointer leaving. It still counts as input 2, which is why the next
    // report carries 3.
    bench.message(hover_message(1, 11, 10));
    update();
    EXPECT_EQ(bench.controls().size(), 1u);
    // Back over the widget, the tracker's auto against the text's pointer: input 3.
    bench.renderer->cursor_text = "pointer";
    bench.message(hover_message(0, 11, 10));
    EXPECT_EQ(bench.controls().back(), encode_cursor_control(3, "auto"));
    EXPECT_EQ(bench.controls().size(), 2u);
}

TEST(GlueQueries, element_from_point_truncates_numbers_and_ignores_the_rest)
{
    struct Case {
        char const* name;
        JsonValue result;
        std::optional<int64_t> element;
    };
    // Numbers are cut toward zero, so -1.5 gives -1 and not -2. A value too large for the integer
    // is held at its maximum and NaN becomes 0, whereas null and text yield no element at all.
    Case const cases[] = {
        { "42.9", JsonValue::number(42.9), 42 },
        { "-1.5", JsonValue::number(-1.5), -1 },
        { "null", JsonValue(), std::nullopt },
        { "text", JsonValue::string("7"), std::nullopt },
        { "1e300", JsonValue::number(1e300), std::numeric_limits<int64_t>::max() },
        { "NaN", JsonValue::number(std::nan("")), 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GlueBench bench;
        bench.open();
        JsonValue const result = c.result;
        bench.renderer->on_host_message = [result](RendererDouble&, JsonValue const&) {
            auto out = event_of("result");
            out.set("result", result);
            // The note stands for an unrelated output: it must survive in `events` while the
            // result is taken out, leaving one event.
            return EventList { event_of("note"), out };
        };
        EventList events;
        auto& glue = bench.handle->glue_for_testing();
        EXPECT_EQ(glue.element_from_point(bench.state(), 1, 2, events), c.element);
        EXPECT_EQ(events.size(), 1u);
        // The viewport query keeps only the outputs that are no result.
        EXPECT_EQ(glue.query_viewport(bench.state()).size(), 1u);
    }
}

TEST(GlueQueries, pointer_feedback_carries_the_first_gesture_claims_or_no_claim)
{
    struct Case {
        char const* name;
        EventList events;
        std::string tail;
    };
    auto gesture = event_of("gesture");
    gesture.set_bool("x", true);
    // A number, not a boolean, so it must not count as a claim: the expected tail has 0 for y
    // between the 1 of x and the 1 of hold.
    gesture.set_f64("y", 1);
    gesture.set_bool("hold", true);
    // The second gesture claims nothing. If the last one won instead of the first, the claims in
    // the tail would be zeros.
    Case const cases[] = {
        { "no gesture", { event_of("other") }, bytes({ 0 }) },
        { "a gesture", { gesture, event_of("gesture") }, bytes({ 1, 1, 0, 1 }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GlueBench bench;
        bench.open();
        bench.renderer->cursor_text = "grab";
        bench.renderer->pointer_events = c.events;
        bench.clear();
        bench.message(pointer_message(1, 1, 1, false, 0));
        std::string feedback;
        // Picked out by its first byte, as the input may cause other messages as well.
        for (auto const& s : bench.sent()) {
            if (uint8_t(s[0]) == 67) {
                feedback = s;
            }
        }
        // The cursor text is preceded by its length as four little-endian bytes, here 4 for
        // "grab". The tail is one byte for whether there was a gesture, then its three claims.
        EXPECT_EQ(feedback, bytes({ 67, 1, 4, 0, 0, 0 }) + "grab" + c.tail);
    }
}

TEST(GlueInput, clear_selection_resets_the_anchors_and_asks_a_repaint_when_they_differed)
{
    GlueBench bench;
    bench.open();
    // The anchors differ only in their second part, 2 against 5, which is enough to ask for the
    // repaint.
    bench.renderer->anchors[0] = { 1, 2 };
    bench.renderer->anchors[1] = { 1, 5 };
    bench.message(bytes({ 7, 1 }));
    EXPECT_TRUE(bench.renderer->repaint);
    EXPECT_EQ(bench.renderer->anchors[1], (widget_sandbox::ends::SelectionAnchor {}));
    EXPECT_EQ(bench.renderer->selecting_pointer, -1);
}

TEST(GlueInput, a_gesture_query_is_answered_with_message_69)
{
    GlueBench bench;
    bench.open();
    bench.renderer->gesture = { 1, 0, 1 };
    bench.clear();
    // Kind 8 carries the query id 99, then x and y as doubles.
    bench.message(bytes({ 8, 1 }) + le(uint64_t(99)) + le(1.0) + le(2.0));
    auto const sent = bench.sent();
    ASSERT_FALSE(sent.empty());
    // The id comes back unchanged, followed by the double's three claims in their order.
    EXPECT_EQ(sent[0], bytes({ 69, 1 }) + le(uint64_t(99)) + bytes({ 1, 0, 1 }));
}
