/*
 * Plays the messenger's side of an engine stream: it sends frames, reads what comes back and turns
 * the first mismatch into an error. The scripts open the stream first, then runtimes by id, and a
 * runtime gets its start frame before a widget runs in it. Reads are either strict, where the very
 * next frame must match, or lenient, where other frames are passed over and blocking requests are
 * answered on the way. The malformed frames sit in one static table, and a scenario made for an
 * entry refers back to it. Scripts that take a ScenarioRun also check the program's exit once the
 * stream has ended.
 */
#include "tools/standin/engine_scenarios.h"

#include <utility>

#include "base/failure_text.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace standin {

using widget_sandbox::stream::FrameField;

namespace {

constexpr std::string_view wickhelm_build = "7004007";

// Builds the failure text shared by the table entries whose payload does not decode. The runtime
// is fixed to malformed_runtime, so the text matches only frames sent there: 17 gives "kind 17 on
// runtime 4 with a form that does not decode".
std::string does_not_decode(int kind)
{
    return "kind " + std::to_string(kind) + " on runtime " + std::to_string(malformed_runtime)
        + " with a form that does not decode";
}

// An object nested `depth` levels below the top-level one.
std::string nested_object(int depth)
{
    // The text is built from the outside in, so both loops must run equally often to balance the
    // braces. Depth 2 gives {"top":{"a":{"a":1}}}, three objects in all.
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"a\":";
    }
    text += "1";
    for (int i = 0; i < depth; ++i) {
        text += "}";
    }
    return "{\"top\":" + text + "}";
}

// The texts the malformed frames point into; they live as long as the table.
std::string const& too_deep_area()
{
    // Depth 8 makes nine nested objects with the top-level one. The static is built on the first
    // call and stays put until the program ends.
    static std::string const text = nested_object(8);
    return text;
}

// The run of x alone is 1,048,576 bytes, and the 10 bytes of JSON around it bring the text to
// 1,048,586. The JSON itself is well formed, so only its size sets it apart from an accepted
// object.
std::string const& oversized_area()
{
    static std::string const text = "{\"top\":\"" + std::string(1'048'576, 'x') + "\"}";
    return text;
}

// Returns a string of the frame by position, or an empty one when the frame carries fewer, so that
// a check on a short frame fails with a message instead of reading out of range. The reference
// points into the frame and must not outlive it.
std::string const& text_of(OwnedFrame const& frame, size_t index)
{
    static std::string const none;
    return index < frame.strings.size() ? frame.strings[index] : none;
}

// Keeps the error and drops the frame, so that BASE_TRY_VOID can wrap a read whose frame is of no
// further interest.
base::Result<void> discard_frame(base::Result<OwnedFrame> frame)
{
    if (frame.is_error()) {
        return frame.release_error();
    }
    return {};
}

// Turns a condition into a result that BASE_TRY_VOID can pass on. The text is copied into the
// error, so callers may hand over a temporary string; they build it even when the condition holds.
base::Result<void> check(bool holds, std::string_view what)
{
    if (!holds) {
        return base::Error(std::string(what));
    }
    return {};
}

// The stream has to end before the exit is looked at, so a frame sent ahead of the failure is
// reported as such. Without a failure text the exit code must be 0; with one it must be 1, and the
// text is expected between the "Widget helper: " prefix and a newline.
base::Result<void> expect_exit_after(ScenarioRun& run, std::optional<std::string_view> failure)
{
    BASE_TRY_VOID(expect_stream_end(run.messenger()));
    if (!failure) {
        return run.expect_exit(0, "");
    }
    return run.expect_exit(1, "Widget helper: " + std::string(*failure) + "\n");
}

// Sends one host call to the scripted engine as an event.
void host_event(Messenger& m, uint32_t runtime, std::string_view json)
{
    m.send(runtime, kind::input_event, { FrameField::text(json) });
}

// The journal of the scripted engine, read with a probe.
base::Result<std::string> probe_journal(Messenger& m, uint32_t runtime, int64_t sequence)
{
    m.send(runtime, kind::probe, { FrameField::integer(sequence), FrameField::text("journal") });
    auto answer = BASE_TRY(expect_frame(m, kind::probe_answer));
    return text_of(answer, 0);
}

}

// Strict read: nothing is skipped and no blocking request is answered, so a caller that expects a
// query or a report must send the answer itself. A failed read, an ended stream, a wrong kind and
// a wrong text each return an error.
base::Result<OwnedFrame> expect_frame(Messenger& messenger, uint8_t kind, std::optional<std::string_view> text)
{
    auto got = BASE_TRY(messenger.receive());
    if (!got) {
        return base::Error("expected kind " + std::to_string(kind) + ", the stream ended");
    }
    if (got->kind != kind) {
        return base::Error("expected kind " + std::to_string(kind) + ", got kind " + std::to_string(got->kind));
    }
    if (text && text_of(*got, 0) != *text) {
        return base::Error("expected the text " + base::quoted(*text) + ", got " + base::quoted(text_of(*got, 0)));
    }
    return std::move(*got);
}

// The answer goes to the runtime that asked, whose script thread waits for it. A query is answered
// with the flag off and no binary bytes, since bytes without the flag are a malformed frame.
// Frames of other kinds are left alone.
void answer_blocking(Messenger& messenger, OwnedFrame const& frame)
{
    if (frame.kind == kind::query) {
        messenger.send(frame.runtime_id, kind::query_answer,
            { FrameField::text("{}"), FrameField::flag(false), FrameField::text("") });
    } else if (frame.kind == kind::report) {
        messenger.send(frame.runtime_id, kind::report_answer, { FrameField::text("{}") });
    }
}

// The runtime id is not compared, so with several runtimes open a frame from any of them can end
// the wait, and so can the failure of any of them.
base::Result<OwnedFrame> receive_until(
    Messenger& messenger, uint8_t wanted, std::optional<std::string_view> text, std::vector<OwnedFrame>* seen)
{
    for (;;) {
        auto got = BASE_TRY(messenger.receive());
        if (!got) {
            return base::Error("expected kind " + std::to_string(wanted) + ", the stream ended");
        }
        // A copy is kept here because the frame itself is moved out when it turns out to be the
        // wanted one.
        if (seen) {
            seen->push_back(*got);
        }
        // Answering comes before the match, so a wanted query or report has already had its reply
        // when it is returned, and the caller must not answer it again.
        answer_blocking(messenger, *got);
        if (got->kind == wanted && (!text || text_of(*got, 0) == *text)) {
            return std::move(*got);
        }
        // Stops the wait early with the widget's own reason, as the awaited frame may never come.
        // When a failure is itself awaited, one with a different text is passed over and reading
        // goes on.
        if (got->kind == kind::runtime_failure && wanted != kind::runtime_failure) {
            return base::Error("expected kind " + std::to_string(wanted) + ", the widget ended with "
                + base::quoted(text_of(*got, 0)));
        }
    }
}

// Returns only when the other side ends the stream, so callers first send whatever makes it end,
// such as the hang-up in engine_inputs.
base::Result<std::vector<OwnedFrame>> receive_to_end(Messenger& messenger)
{
    std::vector<OwnedFrame> frames;
    for (;;) {
        auto got = BASE_TRY(messenger.receive());
        if (!got) {
            return frames;
        }
        // The answer has to come before the move, which may leave the frame without its contents.
        answer_blocking(messenger, *got);
        frames.push_back(std::move(*got));
    }
}

base::Result<void> expect_stream_end(Messenger& messenger)
{
    auto got = BASE_TRY(messenger.receive());
    if (got) {
        return base::Error("expected the end of the stream, got kind " + std::to_string(got->kind));
    }
    return {};
}

// Must be the first exchange on a stream. The accepting frame has to be the very first one back,
// and its integer must be 1.
base::Result<void> open_engine_stream(Messenger& messenger)
{
    messenger.send_opening(kind::open_engine_stream, wickhelm_build);
    auto accepted = BASE_TRY(expect_frame(messenger, kind::accepted));
    return check(accepted.integer == 1, "the opening was accepted with another version");
}

// The order matters beyond the kind numbers: end_widget ends the widget, so an input placed after
// it would no longer reach a running one. Pause is followed at once by resume, so the inputs
// behind it do not meet a paused widget.
void send_engine_inputs(Messenger& m, uint32_t runtime)
{
    m.send(runtime, kind::input_event, { FrameField::text(R"({"type":"pointerdown","x":10})") });
    m.send(runtime, kind::user_activation, { FrameField::text(R"({"type":"click"})"), FrameField::integer(3) });
    m.send(runtime, kind::frame_time, { FrameField::number(16.5) });
    m.send(runtime, kind::viewport, { FrameField::number(320), FrameField::number(480), FrameField::number(2) });
    m.send(runtime, kind::resize, { FrameField::text(R"([{"id":"a","width":10}])") });
    m.send(runtime, kind::theme, { FrameField::text("dark"), FrameField::text(R"({"bg_color":"#000000"})") });
    m.send(runtime, kind::safe_area, { FrameField::text(R"({"top":1,"bottom":2.5})") });
    m.send(runtime, kind::chat_data, { FrameField::text(R"({"chatData":"c","publicData":"p"})") });
    m.send(runtime, kind::visibility, { FrameField::flag(false) });
    m.send(runtime, kind::pause);
    m.send(runtime, kind::resume);
    m.send(runtime, kind::charge_cpu, { FrameField::number(4.25) });
    m.send(runtime, kind::end_widget, { FrameField::text("ended by the messenger") });
}

std::span<MalformedEngineFrame const> malformed_engine_frames()
{
    // Built on the first call and never changed, so the returned span and references to its
    // entries stay valid until the program ends. Each failure text must match what the program
    // prints word for word. Position counts as well: engine_malformed picks its entry by index.
    static std::vector<MalformedEngineFrame> const frames = {
        { "settings that are no JSON", kind::engine_start,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::engine_start, { FrameField::text("src"), FrameField::text("{") });
            },
            does_not_decode(kind::engine_start) },
        { "settings without a theme", kind::engine_start,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::engine_start,
                    { FrameField::text("src"),
                        FrameField::text(R"({"innerWidth":1,"innerHeight":1,"devicePixelRatio":1})") });
            },
            does_not_decode(kind::engine_start) },
        { "theme parameters in an array", kind::theme,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::theme, { FrameField::text("dark"), FrameField::text("[]") });
            },
            does_not_decode(kind::theme) },
        { "a theme parameter that is a number", kind::theme,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::theme, { FrameField::text("dark"), FrameField::text(R"({"bg_color":1})") });
            },
            does_not_decode(kind::theme) },
        { "a safe area that is null", kind::safe_area,
            [](Messenger& m, uint32_t r) { m.send(r, kind::safe_area, { FrameField::text("null") }); },
            does_not_decode(kind::safe_area) },
        { "a safe area nested too deep", kind::safe_area,
            [](Messenger& m, uint32_t r) { m.send(r, kind::safe_area, { FrameField::text(too_deep_area()) }); },
            does_not_decode(kind::safe_area) },
        { "a safe area past 1 MiB", kind::safe_area,
            [](Messenger& m, uint32_t r) { m.send(r, kind::safe_area, { FrameField::text(oversized_area()) }); },
            does_not_decode(kind::safe_area) },
        { "chat data cut short", kind::chat_data,
            [](Messenger& m, uint32_t r) { m.send(r, kind::chat_data, { FrameField::text(R"({"chatData":)") }); },
            does_not_decode(kind::chat_data) },
        { "a bridge answer with no outcome", kind::request_answer,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::request_answer, { FrameField::integer(1), FrameField::text("{}") });
            },
            does_not_decode(kind::request_answer) },
        { "a bridge answer that is an array", kind::request_answer,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::request_answer, { FrameField::integer(1), FrameField::text("[1]") });
            },
            does_not_decode(kind::request_answer) },
        { "a gesture outside int", kind::user_activation,
            [](Messenger& m, uint32_t r) {
                // 1 << 33 is 8,589,934,592, while a 32-bit int ends at 2,147,483,647. The value
                // fits the 64-bit field, so it can be sent and is refused only for its range.
                m.send(r, kind::user_activation, { FrameField::text("{}"), FrameField::integer(int64_t { 1 } << 33) });
            },
            "kind 5 with a gesture outside int" },
        { "a probe with sequence 0", kind::probe,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::probe, { FrameField::integer(0), FrameField::text("1") });
            },
            "kind 18 with a sequence below 1" },
        { "a query answer with binary bytes but no flag", kind::query_answer,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::query_answer,
                    { FrameField::text("{}"), FrameField::flag(false), FrameField::text("bytes") });
            },
            "kind 19 with binary bytes but no binary" },
        { "a hosted start", kind::hosted_start,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::hosted_start,
                    { FrameField::text("<p></p>"), FrameField::text("{}"), FrameField::text("{}") });
            },
            "kind 33 on runtime 4, which only a hosting stream takes" },
    };
    return frames;
}

// Returns as soon as the frame is sent. Reading the end of the stream is left to the caller, as
// engine_malformed_scenario does through expect_exit_after.
base::Result<void> send_malformed_engine_frame(Messenger& m, MalformedEngineFrame const& frame, StartFirst start)
{
    BASE_TRY_VOID(open_engine_stream(m));
    m.send(malformed_runtime, kind::open_runtime);
    if (start == StartFirst::Yes) {
        m.send(malformed_runtime, kind::engine_start, { FrameField::text("src"), FrameField::text(widget_settings) });
    }
    frame.send(m, malformed_runtime);
    return {};
}

// Runs in lockstep on runtime 1: nearly every step sends one event and then reads the exact frame
// it must cause, so an extra, missing or reordered frame fails at the next read. Later steps rely
// on earlier ones, above all on the request numbers and the engine's journal.
base::Result<void> engine_host_calls(Messenger& m)
{
    BASE_TRY_VOID(open_engine_stream(m));
    m.send(1, kind::open_runtime);
    m.send(1, kind::engine_start, { FrameField::text("widget source"), FrameField::text(widget_settings) });

    // Plain host calls, each one frame of its kind.
    struct Call {
        std::string_view event;
        uint8_t kind;
        std::vector<std::string> strings;
    };
    // Each row pairs an event with the kind and the leading strings it must produce; an empty list
    // compares no strings. The storage rows show that the area is matched exactly: "local" commits
    // under "local", while "Local" with a capital ends up under "session".
    std::vector<Call> const calls = {
        { R"({"host":"task_begin"})", kind::task_begin, {} },
        { R"({"host":"ops","text":"[[\"create\",1]]"})", kind::ops, { R"([["create",1]])" } },
        { R"({"host":"listen","text":"{\"type\":\"click\"}"})", kind::listen, { R"({"type":"click"})" } },
        { R"({"host":"prevent_default","text":"{\"id\":1}"})", kind::prevent_default, { R"({"id":1})" } },
        { R"({"host":"anim","text":"{\"now\":1}"})", kind::anim, { R"({"now":1})" } },
        { R"({"host":"request_frame"})", kind::request_frame, {} },
        { R"({"host":"log","a":"error","b":"boom"})", kind::log, { "error", "boom" } },
        { R"({"host":"diagnostic","a":"cpu","b":"slow"})", kind::diagnostic, { "cpu", "slow" } },
        { R"({"host":"bridge_action","a":"link","b":"https://example.org/"})", kind::bridge_action,
            { "link", "https://example.org/" } },
        { R"({"host":"copy_text","text":"copied"})", kind::copy_text, { "copied" } },
        { R"({"host":"commit_storage","area":"local","content":{"k":"v"}})", kind::commit_storage,
            { R"({"local":{"k":"v"}})" } },
        { R"({"host":"commit_storage","area":"Local","content":{}})", kind::commit_storage, { R"({"session":{}})" } },
        { R"({"host":"set_resize_anchor","text":"\"bottom\""})", kind::resize_anchor, { R"("bottom")" } },
        { R"({"host":"watch_public_data","flag":true})", kind::watch_public_data, {} },
        { R"({"host":"mark_loaded"})", kind::mark_loaded, {} },
        { R"({"host":"cpu_report","numbers":[1,2,3,4,5,6,7,8,9,10,11]})", kind::cpu_report, {} },
        { R"({"host":"task_end"})", kind::task_end, {} },
    };
    for (auto const& call : calls) {
        host_event(m, 1, call.event);
        auto got = BASE_TRY(expect_frame(m, call.kind));
        for (size_t i = 0; i < call.strings.size(); ++i) {
            BASE_TRY_VOID(check(text_of(got, i) == call.strings[i],
                "kind " + std::to_string(call.kind) + " carried " + base::quoted(text_of(got, i)) + ", not "
                    + base::quoted(call.strings[i])));
        }
        // This call carries its value in the flag and has no string to compare, so the loop above
        // would not notice a lost flag.
        if (call.kind == kind::watch_public_data) {
            BASE_TRY_VOID(check(got.flag, "kind 83 without its flag"));
        }
        if (call.kind == kind::cpu_report) {
            // The eleven numbers travel in the wire's order.
            std::vector<double> const wire_order = { 1, 6, 2, 7, 8, 3, 9, 10, 11, 4, 5 };
            // The event lists the numbers 1 to 11, so each value names its place in the event: the
            // second number on the wire is the event's sixth. Small whole numbers are exact as
            // doubles, so plain equality is enough.
            BASE_TRY_VOID(check(got.floats == wire_order, "kind 85 without the eleven numbers in order"));
        }
    }
    // `stat` sends nothing: the next frame is the one after it.
    host_event(m, 1, R"({"host":"stat","text":"heap","number":5})");

    // The query blocks the script thread until kind 19: the ops event and the probe sent
    // meanwhile run only after the answer.
    host_event(m, 1, R"({"host":"query","text":"{\"q\":1}"})");
    BASE_TRY_VOID(discard_frame(expect_frame(m, kind::query, R"({"q":1})")));
    host_event(m, 1, R"({"host":"ops","text":"after the query"})");
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("journal") });
    // Must follow the two sends above, which have to be waiting when the query gets its answer.
    // Here the flag is on, so the binary bytes are allowed.
    m.send(1, kind::query_answer,
        { FrameField::text(R"({"answer":42})"), FrameField::flag(true), FrameField::text("bin") });
    BASE_TRY_VOID(discard_frame(expect_frame(m, kind::ops, "after the query")));
    auto journal = BASE_TRY(expect_frame(m, kind::probe_answer));
    // The frames arrive in the same order whether or not the query blocked, so the journal is the
    // proof: the line with the answer must stand directly before the line of the ops event.
    auto const answered = text_of(journal, 0).find("answer query {\"answer\":42} binary bin\nevent {\"host\":\"ops\"");
    BASE_TRY_VOID(check(answered != std::string::npos, "the query did not wait for its answer"));

    // The report (kind 70) waits for kind 20.
    host_event(m, 1, R"({"host":"report","json":{"type":"stats","n":1}})");
    BASE_TRY_VOID(discard_frame(expect_frame(m, kind::report, R"({"type":"stats","n":1})")));
    m.send(1, kind::report_answer, { FrameField::text("report seen") });

    // Bridge and wallet requests are numbered from 1 and answered by kind 17.
    host_event(m, 1, R"({"host":"bridge_request","text":"{\"method\":\"ping\"}","flag":true})");
    auto bridge = BASE_TRY(expect_frame(m, kind::bridge_request, R"({"method":"ping"})"));
    BASE_TRY_VOID(check(bridge.integer == 1 && bridge.flag, "the bridge request is not number 1 with its flag"));
    host_event(m, 1,
        R"({"host":"wallet_request","method":"sendTransaction","text":"w","params":{"valid_until":100,"messages":[{"address":"EQ","amount":"1"}]}})");
    auto wallet = BASE_TRY(expect_frame(m, kind::wallet_request));
    // Bridge and wallet requests share one counter: the bridge request above took 1, so this one
    // takes 2. The number travels in the frame's integer and is not the leading 1 of the text
    // checked next.
    BASE_TRY_VOID(check(wallet.integer == 2, "the wallet request is not number 2"));
    BASE_TRY_VOID(check(text_of(wallet, 0)
            == R"([1,"sendTransaction",{"valid_until":100,"messages":[{"address":"EQ","amount":"1"}]},"w"])",
        "the wallet request text " + base::quoted(text_of(wallet, 0))));
    host_event(m, 1, R"({"host":"bridge_request","text":"third"})");
    BASE_TRY_VOID(discard_frame(expect_frame(m, kind::bridge_request, "third")));
    // Four answers with different fates: the first for number 1 counts, the second for it must be
    // dropped, number 2 fails with REJECTED, and 77 belongs to no request. The third request is
    // left open on purpose for the close at the end.
    m.send(1, kind::request_answer, { FrameField::integer(1), FrameField::text(R"({"answer":"pong"})") });
    m.send(1, kind::request_answer, { FrameField::integer(1), FrameField::text(R"({"answer":"again"})") });
    m.send(1, kind::request_answer, { FrameField::integer(2), FrameField::text(R"({"failure":"REJECTED"})") });
    m.send(1, kind::request_answer, { FrameField::integer(77), FrameField::text(R"({"unsupported":true})") });
    // The probe is sent behind the answers on the same stream, so the journal it returns already
    // shows what became of them. That is what gives the check that "again" is absent its meaning.
    auto answers = BASE_TRY(probe_journal(m, 1, 2));
    BASE_TRY_VOID(check(answers.find("answer report report seen") != std::string::npos, "the report's answer"));
    BASE_TRY_VOID(check(answers.find("answer request text pong code 0") != std::string::npos, "the bridge answer"));
    BASE_TRY_VOID(check(answers.find("again") == std::string::npos, "a second answer reached the engine"));
    BASE_TRY_VOID(check(answers.find("answer wallet no text code 4") != std::string::npos, "the wallet answer"));

    // The engine's end is kind 86 with its reason.
    host_event(m, 1, R"({"host":"engine_stopped","text":"script error"})");
    BASE_TRY_VOID(discard_frame(expect_frame(m, kind::runtime_failure, "script error")));

    // The close answers the third request "unsupported"; nothing more leaves.
    m.send(1, kind::close_runtime);
    // Reading still works after the hang-up, and the next line needs it: one more frame from the
    // runtime would be an error there.
    m.hang_up();
    return expect_stream_end(m);
}

// Runtime 1 gets inputs before, during and after its widget's life, runtime 3 has the debug probe
// on, and runtime 2 is closed before its start. Reads are lenient here because a real widget sends
// frames of its own in between.
base::Result<void> engine_inputs(ScenarioRun& run)
{
    auto& m = run.messenger();
    BASE_TRY_VOID(open_engine_stream(m));
    m.send(1, kind::open_runtime);
    m.send(2, kind::open_runtime);
    run.say("inputs before the start are kept for the engine");
    // Sent between the opening and the start, when no engine exists yet to take them.
    m.send(1, kind::viewport, { FrameField::number(320), FrameField::number(480), FrameField::number(2) });
    m.send(1, kind::input_event, { FrameField::text(R"({"type":"pointerdown","x":10})") });
    m.send(1, kind::engine_start,
        { FrameField::text("<script>widget.on('event', function (e) { console.log('event', e.type); });</script>"),
            FrameField::text(widget_settings) });
    // The kept inputs reach the widget after its boot: the input event is logged.
    BASE_TRY_VOID(discard_frame(receive_until(m, kind::mark_loaded)));
    // The first log frame after the loaded frame must be the handler's. Its second string is the
    // message, where console.log joins its arguments with a space; the first string is the level.
    auto logged = BASE_TRY(receive_until(m, kind::log));
    BASE_TRY_VOID(check(text_of(logged, 1) == "event pointerdown", "the kept input event was not logged"));
    run.say("every input after the boot, the last (kind 16) ending the widget");
    send_engine_inputs(m, 1);
    BASE_TRY_VOID(discard_frame(receive_until(m, kind::runtime_failure, "ended by the messenger")));
    run.say("a second start and stray answers are dropped");
    m.send(1, kind::engine_start, { FrameField::text("again"), FrameField::text(widget_settings) });
    m.send(1, kind::request_answer, { FrameField::integer(1), FrameField::text(R"({"answer":"late"})") });
    m.send(1, kind::query_answer, { FrameField::text("{}"), FrameField::flag(false), FrameField::text("") });
    m.send(1, kind::report_answer, { FrameField::text("unasked") });
    // The debug probe is off: a probe answers as a runtime without an engine would.
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("1 + 1") });
    // An answer to the probe also shows that the stream outlived the second start and the stray
    // answers before it, as a failed connection would have ended the read.
    BASE_TRY_VOID(discard_frame(receive_until(m, kind::probe_answer, "ERROR no runtime")));
    run.say("a widget whose settings turn the debug probe on answers it");
    m.send(3, kind::open_runtime);
    std::string probed_settings(widget_settings);
    // Inserts before the last character, which has to be the closing brace of the settings:
    // {..."theme":"light"} becomes {..."theme":"light","debugProbe":true}. The leading comma needs
    // at least one setting in front of it.
    probed_settings.insert(probed_settings.size() - 1, R"(,"debugProbe":true)");
    m.send(3, kind::engine_start, { FrameField::text("<p>probed</p>"), FrameField::text(probed_settings) });
    BASE_TRY_VOID(discard_frame(receive_until(m, kind::mark_loaded)));
    m.send(3, kind::probe, { FrameField::integer(1), FrameField::text("1 + 1") });
    BASE_TRY_VOID(discard_frame(receive_until(m, kind::probe_answer, "2")));
    m.send(3, kind::close_runtime);
    run.say("a runtime closed before its start starts nothing");
    // The close must go out before the start, or the runtime would simply run a widget.
    m.send(2, kind::close_runtime);
    m.send(2, kind::engine_start, { FrameField::text("src"), FrameField::text(widget_settings) });
    m.send(1, kind::close_runtime);
    m.hang_up();
    // Reads on until the end so that requests of widgets still closing get their answers. The late
    // start of runtime 2 was sent after the last read, so any frame it caused must be among these.
    auto rest = BASE_TRY(receive_to_end(m));
    for (auto const& frame : rest) {
        BASE_TRY_VOID(check(frame.runtime_id != 2, "runtime 2, closed before its start, sent a frame"));
    }
    return run.expect_exit(0, "");
}

// Runs the third entry of the table, the theme whose parameters are an array. Inserting or moving
// entries ahead of it changes which frame this scenario sends.
base::Result<void> engine_malformed(ScenarioRun& run)
{
    return engine_malformed_scenario(malformed_engine_frames()[2]).run(run);
}

// The lambda holds a reference, so the frame must outlive the scenario; entries of the static
// table do, a temporary would not.
Scenario engine_malformed_scenario(MalformedEngineFrame const& frame)
{
    return Scenario { "engine-malformed", "a malformed engine-stream frame ends the connection with its text",
        [&frame](ScenarioRun& run) -> base::Result<void> {
            run.say("sending " + std::string(frame.name));
            // The runtime is open but has no engine, so the frame has to be refused while it is
            // decoded, whether or not a widget runs.
            BASE_TRY_VOID(send_malformed_engine_frame(run.messenger(), frame, StartFirst::No));
            return expect_exit_after(run, frame.failure);
        } };
}

}
