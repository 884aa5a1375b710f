/*
 * Drives the renderer with JSON messages and frames over a controllable clock and checks both the
 * messages that come back and the state left in the engine and the shadow document. Most tests
 * build a fresh widget, send text through the real entry point and filter the output by type.
 * Limits are tested on both sides of their edge, and repeated input is used to show that nothing
 * is reported or rebuilt twice. The last two tests set pointer and back-off state by hand and then
 * call drive_frame, without a host message that leads there.
 */
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/testing/test_widget.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

using widget_sandbox::json::JsonValue;

// A small user agent sheet without margins, so that expected sizes follow directly from the
// styles: a div 120px high makes a body 120 high.
constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

using testing::parse;

// The expectations below rely on this widget starting 200 wide and 50 high at a pixel ratio of 1.
struct Widget : testing::TestWidget {
    Widget()
        : TestWidget(master)
    {
    }
    // Parses the text and passes it to the same function the host uses, so type selection and the
    // common tail are part of each test.
    Messages send(std::string_view text) { return handle_host_message(renderer, parse(text)); }
    // The messages of one type.
    static std::vector<JsonValue> of_type(Messages const& messages, std::string_view type)
    {
        // Copies the matches in their order of output; messages whose "type" is missing or no
        // string are passed over.
        std::vector<JsonValue> found;
        for (auto const& message : messages) {
            if (auto const* t = message.get("type"); t && t->is_string() && t->as_string() == type) {
                found.push_back(message);
            }
        }
        return found;
    }
};

// Repeats one command count times. The comma goes before each command but the first, so a count of
// 0 would still give valid JSON with an empty array.
std::string batch_of(std::size_t count, std::string_view command)
{
    std::string text = R"({"type":"ops","ops":[)";
    for (std::size_t i = 0; i < count; ++i) {
        text += i ? "," : "";
        text += command;
    }
    return text + "]}";
}

// Adopts the body as node 1 and puts a div, node 7, into it: three commands. It has to end in
// "]}", because the large batch test cuts off these two characters to append more commands.
constexpr std::string_view body_div
    = R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},{"op":"el","id":7,"tag":"div",)"
      R"("attrs":[["style","height:120px"]]},{"op":"ins","id":7,"parent":1}]})";

TEST(HostMessages, BatchesLayOutAndReportTheSizeOnce)
{
    Widget w;
    auto const first = w.send(body_div);
    auto const sizes = Widget::of_type(first, "size");
    ASSERT_EQ(sizes.size(), 1u);
    // The inner height has grown from 50 to the 120 of the content, while the width stays at 200.
    EXPECT_EQ(
        sizes[0], parse(R"({"type":"size","width":200,"height":120,"innerWidth":200,"innerHeight":120,"dpr":1})"));
    EXPECT_TRUE(w.renderer.engine.element_of(7).has_value());
    // Nothing changed: no second report.
    EXPECT_TRUE(Widget::of_type(w.send(R"({"type":"ops","ops":[]})"), "size").empty());
    // Passing no list must not bring the unchanged size up again; if it did, the message would be
    // waiting in the engine.
    resize(w.renderer.engine, nullptr);
    EXPECT_TRUE(w.renderer.engine.pending_messages.empty());
}

TEST(HostMessages, NaNSizesReportOnceAsZero)
{
    Widget w;
    w.renderer.engine.viewport_width = std::numeric_limits<double>::quiet_NaN();
    Messages out;
    resize(w.renderer.engine, &out);
    // NaN is unequal to itself, so comparing raw values would find a change on each call. The
    // second call has to stay silent.
    resize(w.renderer.engine, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], parse(R"({"type":"size","width":0,"height":0,"innerWidth":0,"innerHeight":50,"dpr":1})"));
    // Without an output list the message waits in the engine.
    w.renderer.engine.device_pixel_ratio = 2;
    resize(w.renderer.engine, nullptr);
    EXPECT_EQ(w.renderer.engine.pending_messages.size(), 1u);
}

TEST(HostMessages, OpsLimitFailsTheDocumentAndAppliesNothing)
{
    Widget w;
    // One command above the limit of 200000.
    auto const refused = w.send(batch_of(200001, R"({"op":"el","id":5,"tag":"p"})"));
    auto const violations = Widget::of_type(refused, "violation");
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].get("detail")->as_string(), "ops limit: 200001 operations in one batch");
    EXPECT_TRUE(w.renderer.shadow.failed);
    // Every command of the batch names node 5, so its absence shows that the refusal came before
    // the first one was applied.
    EXPECT_FALSE(w.renderer.shadow.slot_of(5).has_value());
    // A failed document drops later batches silently.
    EXPECT_TRUE(w.send(body_div).empty());
    EXPECT_FALSE(w.renderer.shadow.slot_of(7).has_value());
}

// The other side of the edge: the limit is compared with "greater than", so 200000 commands still
// go through.
TEST(HostMessages, ExactlyTheLimitIsApplied)
{
    Widget w;
    w.send(batch_of(200000, R"({"op":"noop"})"));
    EXPECT_FALSE(w.renderer.shadow.failed);
}

TEST(HostMessages, LargeBatchesWaitForTheFrame)
{
    // 999 commands lay out at once; 1000 wait for the next frame (or query).
    for (std::size_t const count : { 999u, 1000u }) {
        Widget w;
        std::string text = std::string(body_div);
        // Reopens the command array by removing the closing "]}".
        text.resize(text.size() - 2);
        // Starts at 3 for the commands already in the text, so that the batch holds exactly count
        // of them.
        for (std::size_t i = 3; i < count; ++i) {
            text += R"(,{"op":"noop"})";
        }
        text += "]}";
        w.send(text);
        EXPECT_EQ(w.renderer.shadow.relayout_pending, count == 1000) << count;
        // The widget is new, so a missing layout document proves that the layout itself was put
        // off and not just its report.
        EXPECT_EQ(w.renderer.engine.layout_document() != nullptr, count == 999) << count;
        if (count == 1000) {
            // The frame pays off the owed relayout, and the size that the batch could not report
            // comes out here.
            auto const frame = drive_frame(w.renderer);
            EXPECT_FALSE(w.renderer.shadow.relayout_pending);
            EXPECT_EQ(Widget::of_type(frame, "size").size(), 1u);
        }
    }
}

TEST(HostMessages, QueryRepliesEchoTheirIds)
{
    Widget w;
    struct Case {
        char const* message;
        char const* reply;
    };
    // The id may be any JSON value and comes back unchanged; a missing one becomes null. A message
    // without a query still gets a reply, with an error as its result, so the sender isn't left
    // waiting.
    Case const cases[] {
        { R"({"type":"query","qid":{"a":[1,2]},"query":{"q":"viewport"}})",
            R"({"type":"result","qid":{"a":[1,2]},"result":{"innerWidth":200,"innerHeight":50,"dpr":1}})" },
        { R"({"type":"query","query":{"q":"viewport"}})",
            R"({"type":"result","qid":null,"result":{"innerWidth":200,"innerHeight":50,"dpr":1}})" },
        { R"({"type":"query","qid":3})", R"({"type":"result","qid":3,"result":{"error":"no query"}})" },
    };
    for (auto const& c : cases) {
        auto const replies = Widget::of_type(w.send(c.message), "result");
        ASSERT_EQ(replies.size(), 1u) << c.message;
        EXPECT_EQ(replies[0], parse(c.reply)) << c.message;
    }
    // A query runs an owed relayout first.
    w.renderer.shadow.relayout_pending = true;
    w.send(R"({"type":"query","qid":1,"query":{"q":"viewport"}})");
    EXPECT_FALSE(w.renderer.shadow.relayout_pending);
}

TEST(HostMessages, PolicyAndTypesReadTheFirstTypeByteForByte)
{
    Widget w;
    auto& engine = w.renderer.engine;
    // Limits start on, reports off; hand-over of gestures stays off until an "arbitrate".
    EXPECT_EQ(engine.paint_limits_enabled, 1);
    EXPECT_EQ(engine.paint_reports_enabled, 0);
    EXPECT_FALSE(w.renderer.input.bubble_enabled);
    struct Case {
        char const* message;
        std::uint8_t limits;
        std::uint8_t reports;
    };
    // The cases share one widget, so each starts from the settings the one before left. The second
    // shows that "Compat" is not "compat" and that 1 is not true. The fourth must keep the 0 and 0
    // of the third, and the last one, naming no policy, brings the limits back to 1.
    Case const cases[] {
        { R"({"type":"policy","policy":"compat","paintReports":true})", 0, 1 },
        { R"({"type":"policy","policy":"Compat","paintReports":1})", 1, 0 },
        { R"({"type":"policy","policy":"compat","type":"ops"})", 0, 0 },
        // The first "type" decides: this is no policy message.
        { R"({"type":"ops","type":"policy","policy":"strict","paintReports":true})", 0, 0 },
        { R"({"type":"policy"})", 1, 0 },
    };
    for (auto const& c : cases) {
        w.send(c.message);
        EXPECT_EQ(engine.paint_limits_enabled, c.limits) << c.message;
        EXPECT_EQ(engine.paint_reports_enabled, c.reports) << c.message;
        EXPECT_EQ(engine.last_paint_report, (std::array<std::int32_t, 2> { -1, -1 })) << c.message;
    }
    // Types of 2 and 15 bytes, and the names no sender uses, run only the common tail.
    w.renderer.shadow.pending_violations.push_back("queued");
    for (char const* message : { R"({"type":"qu"})", R"({"type":"queryqueryquery1"})",
             R"({"type":"inset","inset":{"top":12}})", R"({"type":"now","now":5})", R"([1])" }) {
        auto const out = w.send(message);
        EXPECT_TRUE(Widget::of_type(out, "result").empty()) << message;
        // The variables must be unset or start with 0px, which shows that the 12 in the "inset"
        // message was not taken for a safe area.
        EXPECT_TRUE(w.renderer.shadow.safe_area_vars.empty() || w.renderer.shadow.safe_area_vars[0].second == "0px")
            << message;
    }
}

TEST(HostMessages, SafeAreaRestylesWithTheNewInsets)
{
    Widget w;
    w.send(body_div);
    auto const before = w.renderer.shadow.safe_area_vars;
    auto const out = w.send(R"({"type":"safeArea","inset":{"top":12}})");
    EXPECT_NE(w.renderer.shadow.safe_area_vars, before);
    EXPECT_NE(w.renderer.engine.layout_document(), nullptr);
    // The same insets again change nothing.
    std::uint32_t const builds = w.renderer.engine.update_count;
    w.send(R"({"type":"safeArea","inset":{"top":12}})");
    EXPECT_EQ(w.renderer.engine.update_count, builds);
}

TEST(HostMessages, ImagesOfABatchGetOneLoadOrErrorEach)
{
    constexpr std::string_view body = R"({"op":"el","id":1,"adopt":"body"},)";
    constexpr std::string_view png = R"({"op":"el","id":5,"tag":"img","attrs":[["src","data:image/png;base64,AAAA"]]},)"
                                     R"({"op":"ins","id":5,"parent":1})";
    constexpr std::string_view load
        = R"({"type":"event","ev":{"type":"load","targetId":5,"naturalWidth":20,"naturalHeight":10},"trusted":true})";
    constexpr std::string_view error = R"({"type":"event","ev":{"type":"error","targetId":5},"trusted":true})";
    // Each case gives the messenger's answer, the commands that follow the body's adoption, how
    // often the messenger should be asked for an image, and the exact events expected. Zero
    // requests with an error event means that the source was turned down without asking.
    struct Case {
        char const* name;
        bool accept;
        float width;
        std::string ops;
        std::size_t requests;
        std::vector<std::string_view> events;
    };
    Case const cases[] = {
        { "a decoded image loads with its natural size", true, 20, std::string(png), 1, { load } },
        { "a refused image fails", false, 20, std::string(png), 1, { error } },
        { "a source that is no image fails unasked", true, 20,
            R"({"op":"el","id":5,"tag":"img","attrs":[["src","https://example.com/a.png"]]})", 0, { error } },
        { "an image removed in its batch gives nothing", true, 20, std::string(png) + R"(,{"op":"rm","id":5})", 0, {} },
        { "a source set twice in a batch answers once", true, 20,
            std::string(png) + R"(,{"op":"attr","id":5,"name":"src","value":"data:image/png;base64,AAAA"})", 1,
            { load } },
        { "an image without a source waits for one", true, 20,
            R"({"op":"el","id":5,"tag":"img"},{"op":"ins","id":5,"parent":1},{"op":"attr","id":5,"name":"src","value":""},)"
            R"({"op":"attr","id":5,"name":"src","value":"data:image/png;base64,AAAA"})",
            1, { load } },
        { "a decoded image without a size gives nothing", true, 0, std::string(png), 1, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget w;
        w.messenger.accept_images = c.accept;
        w.messenger.image_width = c.width;
        // Half the width, so 20 gives the natural height of 10 in the load event, and 0 leaves the
        // image without any size.
        w.messenger.image_height = c.width / 2;
        std::vector<std::string> events;
        for (auto const& event :
            Widget::of_type(w.send(R"({"type":"ops","ops":[)" + std::string(body) + c.ops + "]}"), "event")) {
            // Events are compared as text, so the order of their members counts as well as their
            // values.
            events.push_back(widget_sandbox::json::json_to_string(event));
        }
        EXPECT_EQ(events, std::vector<std::string>(c.events.begin(), c.events.end()));
        EXPECT_EQ(w.messenger.image_requests, c.requests);
        // The answer is given once: later batches raise nothing more for it.
        EXPECT_TRUE(Widget::of_type(
            w.send(R"({"type":"ops","ops":[{"op":"attr","id":1,"name":"title","value":"t"}]})"), "event")
                        .empty());
    }
}

TEST(HostMessages, AFailedLinkMakesTheRendererInert)
{
    Widget w;
    w.renderer.link->record_failure("first");
    // The first recorded failure is kept; a later one does not replace it.
    w.renderer.link->record_failure("second");
    EXPECT_EQ(w.renderer.link->failure(), "first");
    EXPECT_TRUE(w.send(body_div).empty());
    EXPECT_FALSE(w.renderer.shadow.slot_of(7).has_value());
}

TEST(FrameDriver, HoldTimerFiresOnceAtHalfASecond)
{
    Widget w;
    auto& r = w.renderer;
    auto& tracker = r.pointer.tracker;
    // Sets up an open press by hand: pointer 0, gesture not closed, begun at 10000 ms. At 10499
    // the press is 499 ms old and nothing happens; at 10500 it is exactly 500 ms old and the hold
    // fires, so the bound is inclusive.
    r.pointer.primary_pointer_id = 0;
    tracker.gesture_closed = 0;
    tracker.press_started_ms = 10000;
    w.now_ms = 10499;
    drive_frame(r);
    EXPECT_EQ(tracker.hold_outcome, 0);
    w.now_ms = 10500;
    drive_frame(r);
    EXPECT_EQ(tracker.hold_outcome, 2);
    EXPECT_EQ(tracker.gesture_phase, 3);
    EXPECT_EQ(tracker.gesture_phase_detail, 0);
    // A mouse-like press never holds.
    Widget mouse;
    mouse.renderer.pointer.primary_pointer_id = 0;
    mouse.renderer.pointer.tracker.gesture_closed = 0;
    mouse.renderer.pointer.tracker.press_mode = 2;
    mouse.now_ms = 20000;
    drive_frame(mouse.renderer);
    EXPECT_EQ(mouse.renderer.pointer.tracker.hold_outcome, 0);
}

TEST(FrameDriver, BackOffSkipsHeavyWorkUnlessInputIsRecent)
{
    // One age on each side of the 0.25 s in which input counts as recent.
    for (double const input_age : { 0.2, 0.3 }) {
        Widget w;
        auto& r = w.renderer;
        w.send(body_div);
        r.shadow.relayout_pending = true;
        // The clock stands at 10 s, as the input time below assumes, so the back-off until 20 is
        // in force for both ages.
        r.engine.defer_until_s = 20;
        r.pointer.last_input_s = 10 - input_age;
        r.input.emit_event(false, parse(R"({"type":"click","targetId":7})"), r.engine.pending_messages, true);
        auto const out = drive_frame(r);
        // The queued messages leave either way; the owed relayout waits while backing off.
        EXPECT_EQ(Widget::of_type(out, "event").size(), 1u) << input_age;
        // Input 0.2 s old lifts the back-off and the relayout is done; at 0.3 s it stays owed.
        EXPECT_EQ(r.shadow.relayout_pending, input_age > 0.25) << input_age;
    }
}

}
}
