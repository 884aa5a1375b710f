/*
 * Checks how stream frames become calls on a runtime, and how the JSON texts inside them are read.
 * Two recording runtimes stand in for the engine and hosted roles and turn the calls under test
 * into text lines. Table-driven tests put one of them into a RuntimeEntry, deliver a frame, and
 * compare both the returned error text and the recorded lines. The query and platform request
 * tests block a second thread on the link while the test thread delivers the answer frame. The
 * reader tests skip delivery and call the JSON readers directly, to cover precedence, defaults and
 * refusals.
 */
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/widget_runtime.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/stream/frame.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

namespace kind = widget_sandbox::stream::kind;

namespace widget_sandbox::host {
namespace {

using stream::Frame;

// Writes the map as one JSON object so that a whole set of params compares as a single string. The
// order of arrival does not show: the engine theme case sends b before a and expects
// {"a":"1","b":"2"}.
std::string text_of(TextMap const& map)
{
    json::JsonValue object = json::JsonValue::object();
    for (auto const& [key, value] : map) {
        object.set_str(key, value);
    }
    return json::json_to_string(object);
}

// Records every call as one line of text.
class RecordingEngineRuntime final : public EngineRuntime {
public:
    // Lines in order of arrival. The table tests compare the whole vector, so a second, unexpected
    // call fails a case as surely as a wrong one.
    std::vector<std::string> calls;

    void start(std::string source, HostConfig&& config) override
    {
        // Of the whole config only the theme is written, which is enough to show that the settings
        // text was decoded and handed on: good_settings yields "night".
        calls.push_back("start " + source + " " + config.theme);
    }
    void queue_event(std::string event) override { calls.push_back("event " + event); }
    void queue_activation(std::string event, int32_t gesture) override
    {
        calls.push_back("activation " + event + " " + std::to_string(gesture));
    }
    void queue_frame(double frame_time) override { calls.push_back("frame " + json::json_number_to_text(frame_time)); }
    void queue_viewport(double w, double h, double dpr) override
    {
        calls.push_back("viewport " + json::json_number_to_text(w) + " " + json::json_number_to_text(h) + " "
            + json::json_number_to_text(dpr));
    }
    void queue_resize(std::string entries) override { calls.push_back("resize " + entries); }
    void queue_theme(std::string scheme, TextMap params) override
    {
        calls.push_back("theme " + scheme + " " + text_of(params));
    }
    void queue_safe_area(SafeArea const& area) override
    {
        // Two members are enough here: top shows a number that was read, and corner_right shows
        // what a wrongly typed member becomes. For {"top":5,"cornerRight":"x"} the line is "safe
        // area 5 0".
        calls.push_back(
            "safe area " + json::json_number_to_text(area.top) + " " + json::json_number_to_text(area.corner_right));
    }
    void set_chat_data(ChatPayload&& data) override
    {
        // A dash marks an absent value, which keeps it apart from an empty string.
        // {"chatData":"c","publicData":1} gives "chat c -", because a number does not count as
        // public data.
        calls.push_back("chat " + data.chat_data.value_or("-") + " " + data.public_data.value_or("-"));
    }
    void queue_visibility(bool visible) override { calls.push_back(visible ? "visible" : "hidden"); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void charge_cpu(double milliseconds) override { calls.push_back("cpu " + json::json_number_to_text(milliseconds)); }
    void end_widget(std::string reason) override { calls.push_back("end " + reason); }
    void answer_request(int64_t number, BridgeAnswer&& answer) override
    {
        // The outcome is written as its enum number, so the expected lines depend on the order of
        // BridgeAnswer::Outcome: an answered request shows 0 and an unsupported one 2. The failure
        // code is not written; the read_bridge_answer cases cover it.
        calls.push_back("answer " + std::to_string(number) + " " + std::to_string(static_cast<int>(answer.outcome))
            + " " + answer.text.value_or("-"));
    }
    // Neither probe nor close leaves a line in calls, so a test cannot tell from the record
    // whether they ran.
    std::string probe(std::string_view) override { return {}; }
    void close() override { }
};

// The hosted role's counterpart of RecordingEngineRuntime. It writes fewer fields for the forms
// both roles share, because the engine table already checks those in more detail.
class RecordingWidgetRuntime final : public WidgetRuntime {
public:
    std::vector<std::string> calls;

    void start(std::string source, HostConfig&& config, ThemeSetup&& setup) override
    {
        // Takes one value from each decoded part: the config's theme, the setup's color scheme and
        // its stopped label. The last word appears only when validated_ops is set, so a lost flag
        // changes the line.
        calls.push_back("start " + source + " " + config.theme + " " + setup.theme.color_scheme + " "
            + setup.stopped_label + (setup.validated_ops ? " validated" : ""));
    }
    void update_theme(Theme&& theme) override
    {
        calls.push_back("theme " + theme.color_scheme + " " + text_of(theme.params));
    }
    void set_safe_area(SafeArea const& area) override
    {
        calls.push_back("safe area " + json::json_number_to_text(area.left));
    }
    void set_chat_data(ChatPayload&& data) override { calls.push_back("chat " + data.public_data.value_or("-")); }
    void set_visible(bool visible) override { calls.push_back(visible ? "visible" : "hidden"); }
    void end_widget(std::string reason) override { calls.push_back("end " + reason); }
    void answer_request(int64_t number, BridgeAnswer&& answer) override
    {
        calls.push_back("answer " + std::to_string(number) + " " + std::to_string(static_cast<int>(answer.outcome)));
    }
    std::string probe(std::string_view) override { return {}; }
    void deliver_text(std::string text) override { calls.push_back("text " + text); }
    void close() override { }
};

// Builds a frame by filling string and float slots from the front; slots not given keep the
// defaults of Frame. Nothing checks the list sizes against the number of slots, and the callers
// here pass at most three of each.
Frame frame_of(uint8_t kind, std::vector<std::string_view> strings = {}, std::vector<double> floats = {},
    int64_t integer = 0, bool flag = false)
{
    Frame frame;
    for (size_t i = 0; i < strings.size(); ++i) {
        frame.strings[i] = strings[i];
    }
    for (size_t i = 0; i < floats.size(); ++i) {
        frame.floats[i] = floats[i];
    }
    frame.integer = integer;
    frame.flag = flag;
    frame.kind = kind;
    // The same id that Fixture gives its link, and the one the expected error texts name as
    // "runtime 7". Changing it means changing all three.
    frame.runtime_id = 7;
    return frame;
}

// Settings that decode. The theme value is what the recording runtimes echo in their start line.
constexpr std::string_view good_settings = R"({"innerWidth":1,"innerHeight":2,"devicePixelRatio":1,"theme":"night"})";
// Gives no stopped label on purpose, so the hosted start line must show the default "Widget
// stopped".
constexpr std::string_view good_setup = R"({"theme":{"colorScheme":"dark"},"validatedOps":true})";

// A runtime entry whose link writes into memory. The stream keeps its own handle so that a test
// can watch for the link's writes. Both runtime slots start empty, and each test fills only the
// one for the role it exercises.
struct Fixture {
    std::shared_ptr<stream::testing::MemoryStream> stream = std::make_shared<stream::testing::MemoryStream>();
    RuntimeEntry entry;
    Fixture() { entry.link = std::make_shared<EngineProcessLink>(std::make_shared<stream::FrameWriter>(stream), 7); }
};

struct DeliveryCase {
    Frame frame;
    // Empty when delivery reports no error. Together with an empty call it means the frame was
    // passed over silently.
    std::string_view error;
    std::string_view call; // Empty: no call.
};

TEST(DeliverEngineFrame, decodes_each_kind_into_its_runtime_call)
{
    // Rows end in one of three ways: a call, an error without a call, or neither. Neither applies
    // to a CPU charge of 0 or -1 and to kinds this role does not act on, such as hosted_start.
    // Strictness differs by form: theme params refuse the whole frame over one non-string value,
    // as in {"a":1}, while safe area and chat data ignore a badly typed member and refuse only
    // text that is not a JSON object.
    DeliveryCase const cases[] = {
        { frame_of(kind::engine_start, { "src", good_settings }), "", "start src night" },
        { frame_of(kind::engine_start, { "src", "{}" }), "kind 3 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::input_event, { "{\"e\":1}" }), "", "event {\"e\":1}" },
        { frame_of(kind::user_activation, { "tap" }, {}, -12), "", "activation tap -12" },
        { frame_of(kind::frame_time, {}, { 16.5 }), "", "frame 16.5" },
        { frame_of(kind::viewport, {}, { 320, 480, 2 }), "", "viewport 320 480 2" },
        { frame_of(kind::resize, { "[1]" }), "", "resize [1]" },
        { frame_of(kind::theme, { "dark", R"({"b":"2","a":"1"})" }), "", R"(theme dark {"a":"1","b":"2"})" },
        { frame_of(kind::theme, { "dark", R"({"a":1})" }), "kind 9 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::theme, { "dark", "[]" }), "kind 9 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::safe_area, { R"({"top":5,"cornerRight":"x"})" }), "", "safe area 5 0" },
        { frame_of(kind::safe_area, { "5" }), "kind 10 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::chat_data, { R"({"chatData":"c","publicData":1})" }), "", "chat c -" },
        { frame_of(kind::chat_data, { "{" }), "kind 11 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::visibility, {}, {}, 0, true), "", "visible" },
        { frame_of(kind::visibility), "", "hidden" },
        { frame_of(kind::pause), "", "pause" },
        { frame_of(kind::resume), "", "resume" },
        { frame_of(kind::charge_cpu, {}, { 2.5 }), "", "cpu 2.5" },
        { frame_of(kind::charge_cpu, {}, { 0 }), "", "" },
        { frame_of(kind::charge_cpu, {}, { -1 }), "", "" },
        { frame_of(kind::end_widget, { "bye" }), "", "end bye" },
        { frame_of(kind::request_answer, { R"({"answer":"x"})" }, {}, 4), "", "answer 4 0 x" },
        { frame_of(kind::request_answer, { "{}" }, {}, 4), "kind 17 on runtime 7 with a form that does not decode",
            "" },
        { frame_of(kind::report_answer, { "r" }), "", "" },
        { frame_of(kind::hosted_start, { "src", good_settings, good_setup }), "", "" },
        { frame_of(kind::platform_message_in, { "t" }), "", "" },
    };
    for (auto const& c : cases) {
        // Names the failing row. The conversion to int matters because a byte-sized kind would be
        // streamed as a character instead of a number.
        SCOPED_TRACE(::testing::Message()
            << "kind " << int { c.frame.kind } << " " << c.frame.strings[0] << " " << c.frame.strings[1]);
        // Built anew for each row, so the record holds only what this one frame caused.
        Fixture fixture;
        auto runtime = std::make_shared<RecordingEngineRuntime>();
        fixture.entry.engine.set(runtime);
        EXPECT_EQ(deliver_engine_frame(fixture.entry, c.frame), c.error);
        // No call needs its own branch: a vector holding one empty string is not equal to an empty
        // vector, so the comparison below would fail for such rows.
        if (c.call.empty()) {
            EXPECT_TRUE(runtime->calls.empty());
        } else {
            EXPECT_EQ(runtime->calls, std::vector<std::string> { std::string(c.call) });
        }
    }
}

TEST(DeliverHostedFrame, decodes_each_kind_into_its_runtime_call)
{
    // A hosted start carries two JSON texts, and either one failing to decode refuses the frame
    // without a call. The answer row with "unsupported":false still expects outcome 2, since the
    // presence of that member decides and not its value. The last three rows are engine kinds,
    // which are ignored here even where their payload would not decode.
    DeliveryCase const cases[] = {
        { frame_of(kind::hosted_start, { "src", good_settings, good_setup }), "",
            "start src night dark Widget stopped validated" },
        { frame_of(kind::hosted_start, { "src", good_settings, "{}" }),
            "kind 33 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::hosted_start, { "src", "{}", good_setup }),
            "kind 33 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::hosted_theme, { R"({"colorScheme":"light","params":{"k":"v"}})" }), "",
            R"(theme light {"k":"v"})" },
        { frame_of(kind::hosted_theme, { R"({"params":{}})" }), "kind 34 on runtime 7 with a form that does not decode",
            "" },
        { frame_of(kind::hosted_theme, { "[]" }), "kind 34 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::safe_area, { R"({"left":3})" }), "", "safe area 3" },
        { frame_of(kind::safe_area, { "null" }), "kind 10 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::chat_data, { R"({"publicData":"p"})" }), "", "chat p" },
        { frame_of(kind::chat_data, { "" }), "kind 11 on runtime 7 with a form that does not decode", "" },
        { frame_of(kind::visibility, {}, {}, 0, true), "", "visible" },
        { frame_of(kind::end_widget, { "why" }), "", "end why" },
        { frame_of(kind::request_answer, { R"({"unsupported":false,"answer":"x"})" }, {}, 9), "", "answer 9 2" },
        { frame_of(kind::request_answer, { "{}" }, {}, 9), "kind 17 on runtime 7 with a form that does not decode",
            "" },
        { frame_of(kind::platform_message_in, { "platform" }), "", "text platform" },
        { frame_of(kind::engine_start, { "src", "{}" }), "", "" },
        { frame_of(kind::input_event, { "e" }), "", "" },
        { frame_of(kind::theme, { "dark", "x" }), "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << int { c.frame.kind } << " " << c.frame.strings[0]);
        Fixture fixture;
        auto runtime = std::make_shared<RecordingWidgetRuntime>();
        fixture.entry.hosted.set(runtime);
        EXPECT_EQ(deliver_hosted_frame(fixture.entry, c.frame), c.error);
        if (c.call.empty()) {
            EXPECT_TRUE(runtime->calls.empty());
        } else {
            EXPECT_EQ(runtime->calls, std::vector<std::string> { std::string(c.call) });
        }
    }
}

TEST(DeliverRuntimeFrame, drops_frames_undecoded_when_the_role_has_no_runtime)
{
    Fixture fixture;
    // Only a widget runtime: an engine stream's delivery finds its slot empty, and the
    // other way round.
    auto hosted = std::make_shared<RecordingWidgetRuntime>();
    fixture.entry.hosted.set(hosted);
    // The payloads are broken on purpose. With an engine runtime in place, "{}" as settings gives
    // the kind 3 error, so an empty result here shows that the slot is checked before anything is
    // decoded.
    EXPECT_EQ(deliver_engine_frame(fixture.entry, frame_of(kind::engine_start, { "src", "{}" })), "");
    EXPECT_EQ(deliver_engine_frame(fixture.entry, frame_of(kind::safe_area, { "x" })), "");
    // The frame must not fall through to the runtime of the other role either.
    EXPECT_TRUE(hosted->calls.empty());

    Fixture engine_only;
    auto engine = std::make_shared<RecordingEngineRuntime>();
    engine_only.entry.engine.set(engine);
    // The same check the other way round: "x" is no JSON object and would be refused if a hosted
    // runtime were there to receive it.
    EXPECT_EQ(deliver_hosted_frame(engine_only.entry, frame_of(kind::hosted_theme, { "x" })), "");
    EXPECT_TRUE(engine->calls.empty());
}

// Waits until the link has sent its request, so that its reply slot is pending.
void wait_for_request(stream::testing::MemoryStream& stream)
{
    // Call this only after the request was started on another thread, since nothing else ends the
    // loop. It looks for the first write, so it needs a stream nothing has written to yet; each
    // block below therefore builds its own Fixture.
    while (stream.writes() == 0) {
        std::this_thread::yield();
    }
}

TEST(DeliverRuntimeFrame, hands_query_and_platform_answers_to_the_waiting_request)
{
    {
        Fixture fixture;
        // The slot must be filled although no call on the runtime is checked, because delivery
        // drops frames for a role without a runtime before it looks at them.
        fixture.entry.engine.set(std::make_shared<RecordingEngineRuntime>());
        // No query waits: the answer is dropped and the next query gets only its own.
        EXPECT_EQ(deliver_engine_frame(fixture.entry, frame_of(kind::query_answer, { "stale", "" })), "");
        // The query blocks until its answer arrives, so it needs a thread of its own. The async
        // policy is required: a deferred call would start only at get(), and wait_for_request
        // would spin forever. Capturing by reference holds because the future is declared after
        // the fixture, so it is destroyed first and its destructor waits for the thread.
        auto answer = std::async(std::launch::async, [&] { return fixture.entry.link->query("q"); });
        wait_for_request(*fixture.stream);
        // The set flag says that the second string is a binary part, so "bin" must reach the
        // caller.
        EXPECT_EQ(
            deliver_engine_frame(fixture.entry, frame_of(kind::query_answer, { "fresh", "bin" }, {}, 0, true)), "");
        // Getting "fresh" shows that the earlier "stale" answer was not kept for the next request.
        EXPECT_EQ(answer.get(), (LinkAnswer { "fresh", "bin", 0 }));
    }
    {
        Fixture fixture;
        fixture.entry.engine.set(std::make_shared<RecordingEngineRuntime>());
        auto answer = std::async(std::launch::async, [&] { return fixture.entry.link->query("q"); });
        wait_for_request(*fixture.stream);
        // Without the flag the binary field is not taken.
        EXPECT_EQ(deliver_engine_frame(fixture.entry, frame_of(kind::query_answer, { "text", "ignored" })), "");
        EXPECT_EQ(answer.get(), (LinkAnswer { "text", std::nullopt, 0 }));
    }
    {
        Fixture fixture;
        fixture.entry.hosted.set(std::make_shared<RecordingWidgetRuntime>());
        // A platform request travels over the same link but is answered by a hosted kind, and its
        // caller gets the bare text instead of a LinkAnswer.
        auto answer = std::async(std::launch::async, [&] { return fixture.entry.link->platform_request("p"); });
        wait_for_request(*fixture.stream);
        EXPECT_EQ(deliver_hosted_frame(fixture.entry, frame_of(kind::platform_answer, { "platform answer" })), "");
        EXPECT_EQ(answer.get(), "platform answer");
    }
}

TEST(RuntimeFrameReaders, read_bridge_answers_by_their_precedence)
{
    using Outcome = BridgeAnswer::Outcome;
    using Failure = BridgeAnswer::Failure;
    struct Case {
        std::string_view text;
        // Empty when the text must be refused as a whole.
        std::optional<BridgeAnswer> expected;
    };
    // A failure given as a string wins over an answer, wherever it stands in the object. Its codes
    // are case-sensitive, and unknown ones such as "BUSY" or "timeout" become Other. A failure
    // that is not a string is ignored, so {"failure":3,"answer":"x"} is still answered. The
    // unsupported member also beats an answer. An answer that is null or an object counts as
    // answered without text, and a text with none of these members in usable form is refused.
    Case const cases[] = {
        { R"({"failure":"BUSY"})", BridgeAnswer { Outcome::Failed, {}, Failure::Other } },
        { R"({"failure":"TIMEOUT"})", BridgeAnswer { Outcome::Failed, {}, Failure::Timeout } },
        { R"({"failure":"RATE_LIMITED"})", BridgeAnswer { Outcome::Failed, {}, Failure::RateLimited } },
        { R"({"failure":"FAILED"})", BridgeAnswer { Outcome::Failed, {}, Failure::Failed } },
        { R"({"failure":"REJECTED"})", BridgeAnswer { Outcome::Failed, {}, Failure::Rejected } },
        { R"({"failure":"BAD_REQUEST"})", BridgeAnswer { Outcome::Failed, {}, Failure::BadRequest } },
        { R"({"failure":"timeout"})", BridgeAnswer { Outcome::Failed, {}, Failure::Other } },
        { R"({"failure":3,"answer":"x"})", BridgeAnswer { Outcome::Answered, "x", Failure::None } },
        { R"({"unsupported":false,"answer":"x"})", BridgeAnswer { Outcome::Unsupported, {}, Failure::None } },
        { R"({"answer":"x","failure":"FAILED"})", BridgeAnswer { Outcome::Failed, {}, Failure::Failed } },
        { R"({"answer":null})", BridgeAnswer { Outcome::Answered, {}, Failure::None } },
        { R"({"answer":{"a":1}})", BridgeAnswer { Outcome::Answered, {}, Failure::None } },
        { R"({"failure":3})", std::nullopt },
        { "{}", std::nullopt },
        { "[]", std::nullopt },
        { R"({"answer":"x")", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_bridge_answer(c.text), c.expected);
    }
}

TEST(RuntimeFrameReaders, read_themes_with_every_member_optional_but_the_scheme)
{
    // The result is dereferenced unchecked, so the literal must be a well-formed JSON object. Two
    // members are unusable on purpose: disabledOpacity is a string, and the lineHeight of 1e400 is
    // beyond the range of a double.
    auto theme = read_theme(*read_json_object(
        R"({"colorScheme":"dark","params":{"bg":"#000"},)"
        R"("button":{"bg":"red","text":"white","radius":"4px","font":"f","padding":"2px","height":"40px",)"
        R"("pressedOpacity":0.5,"disabledOpacity":"0.3"},"text":{"fontSize":14,"lineHeight":1e400,"padding":"1px"}})"));
    // Must stop the test here, because the comparison below dereferences the theme.
    ASSERT_TRUE(theme.has_value());
    // The disabled opacity and line height are left at their defaults, so the comparison fails if
    // either unusable member was taken over.
    Theme expected;
    expected.color_scheme = "dark";
    expected.params = { { "bg", "#000" } };
    expected.button_bg = "red";
    expected.button_text = "white";
    expected.button_radius = "4px";
    expected.button_font = "f";
    expected.button_padding = "2px";
    expected.button_height = "40px";
    expected.button_pressed_opacity = 0.5;
    expected.text_font_size = 14;
    expected.text_padding = "1px";
    EXPECT_EQ(*theme, expected);

    // Members of the wrong shape are skipped without refusing the theme. Params of {"a":1} come
    // out empty here, whereas the engine's theme frame is refused for the same params.
    Theme bare;
    bare.color_scheme = "light";
    EXPECT_EQ(
        read_theme(*read_json_object(R"({"colorScheme":"light","params":{"a":1},"button":[],"text":"x"})")), bare);
    // The color scheme is the one member that must be right: a number there refuses the theme, and
    // so does a value that is not an object.
    EXPECT_EQ(read_theme(*read_json_object(R"({"colorScheme":1})")), std::nullopt);
    EXPECT_EQ(read_theme(json::JsonValue::string("dark")), std::nullopt);
}

TEST(RuntimeFrameReaders, read_theme_setups_with_their_label_cut)
{
    // The label goes into the JSON unescaped, so it must hold no quotes, backslashes or control
    // characters.
    auto const with_label = [](std::string const& label) {
        return R"({"theme":{"colorScheme":"dark"},"stoppedLabel":")" + label + "\"}";
    };
    struct Case {
        std::string text;
        std::optional<std::string> label; // None: the setup is refused.
        bool validated_ops;
    };
    // Labels are limited to 4000 bytes, not characters. In the third row 3999 letters and a
    // two-byte character make 4001 bytes; a plain cut at 4000 would keep half of that character,
    // so the result is 3999 bytes. A label that is not a string falls back to the default, and
    // validatedOps counts only as a real true, not as "yes". A theme that is missing, not an
    // object or without a scheme refuses the setup.
    Case const cases[] = {
        { with_label(std::string(5000, 'a')), std::string(4000, 'a'), false },
        { with_label(std::string(4000, 'b')), std::string(4000, 'b'), false },
        // A two-byte character across the cut is left out whole.
        { with_label(std::string(3999, 'c') + "\xC3\xA9"), std::string(3999, 'c'), false },
        { with_label("Stopped"), "Stopped", false },
        { R"({"theme":{"colorScheme":"dark"},"stoppedLabel":5,"validatedOps":true})", "Widget stopped", true },
        { R"({"theme":{"colorScheme":"dark"},"validatedOps":"yes"})", "Widget stopped", false },
        { R"({"theme":{}})", std::nullopt, false },
        { R"({"stoppedLabel":"x"})", std::nullopt, false },
        { R"({"theme":"dark"})", std::nullopt, false },
    };
    for (auto const& c : cases) {
        // Label texts run to about 5000 bytes, so the trace is shortened. The first 80 bytes still
        // reach into the label and tell the rows apart by their letter.
        SCOPED_TRACE(c.text.substr(0, 80));
        auto const setup = read_theme_setup(c.text);
        // Compares acceptance first. A mismatch ends the whole test, so past this point an
        // accepted setup also has an expected label and both can be dereferenced.
        ASSERT_EQ(setup.has_value(), c.label.has_value());
        if (setup) {
            EXPECT_EQ(setup->stopped_label, *c.label);
            EXPECT_EQ(setup->validated_ops, c.validated_ops);
            EXPECT_EQ(setup->theme.color_scheme, "dark");
        }
    }
}

}
}
