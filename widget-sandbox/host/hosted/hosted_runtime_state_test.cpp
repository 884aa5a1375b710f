// The host record's host-thread steps, run on the test thread with a state of its own:
// the renderer backlog, the host-to-renderer messages, the renderer's messages and the
// query wait.
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/host/hosted/hosted_runtime_state.h"
#include "widget-sandbox/host/hosted/hosted_texts.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;
using widget_sandbox::host::hosted::testing::FakePlatform;

namespace {

// Stands in for the script engine and turns the calls the tests compare into text lines, in the
// order they arrive. Evaluation, visibility, chat data, processor charges and the host sink leave
// no line, so a test cannot notice them here.
class RecordingEngine final : public ScriptEngine {
public:
    // Compared as a whole list, so an extra call, a missing one or a changed order fails a test.
    std::vector<std::string> lines;

    std::string evaluate(std::string_view) override { return "evaluated"; }
    void boot() override { lines.push_back("boot"); }
    void queue_event(std::string event) override { lines.push_back("event " + event); }
    void queue_activation(std::string event, uint32_t gesture) override
    {
        lines.push_back("activation " + std::to_string(gesture) + " " + event);
    }
    // `std::to_string` prints a double with six decimals, so a time of 16 becomes "frame
    // 16.000000". The expected lines are written in that form.
    void queue_frame(double time) override { lines.push_back("frame " + std::to_string(time)); }
    void queue_viewport(double w, double h, double d) override
    {
        lines.push_back("viewport " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(d));
    }
    void queue_resize(std::string entries) override { lines.push_back("resize " + entries); }
    // Keeps only the scheme; the text map is dropped.
    void queue_theme(std::string scheme, TextMap) override { lines.push_back("theme " + scheme); }
    void queue_safe_area(SafeArea const& area) override { lines.push_back("safe-area " + std::to_string(area.top)); }
    void queue_visibility(bool) override { }
    void queue_chat_data(ChatPayload) override { }
    // The argument is left out of the line here and in `resume`, so the expected lists need no
    // time value.
    void pause(double) override { lines.push_back("pause"); }
    void resume(double) override { lines.push_back("resume"); }
    void charge_cpu(double) override { }
    void post_terminate(std::string reason) override { lines.push_back("terminate " + reason); }
    void set_host_sink(std::shared_ptr<HostSink>) override { }
    void stop() override { lines.push_back("stop"); }
};

// Keeps the texts sent to the renderer apart from the other calls on it, so a test can compare
// `messages` exactly without listing theme or readiness calls. The callbacks given to `attach` are
// dropped: what the renderer says comes from `Bench::message`.
class RecordingRenderer final : public RendererHandle {
public:
    std::vector<std::string> messages;
    std::vector<std::string> calls;

    void attach(RendererCallbacks) override { }
    void want_ready() override { calls.push_back("want-ready"); }
    void host_message(std::string text) override { messages.push_back(std::move(text)); }
    void set_theme(std::string_view scheme) override { calls.push_back("set-theme " + std::string(scheme)); }
    void close() override { calls.push_back("close"); }
};

// A host record with its host-thread state on the test thread.
struct Bench {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    // Declared before `host` and so destroyed after it, because the callbacks held by the host
    // write into this list.
    std::vector<std::string> notices;
    std::shared_ptr<HostedRuntimeState> host;
    // Passed by hand to each host-thread step, in place of the state a running host thread would
    // hand to its jobs.
    std::unique_ptr<HostThreadState> state;
    std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();

    explicit Bench(bool with_renderer = true, std::string policy = "strict")
    {
        HostNotices given;
        // The notice callbacks capture `this`, so a Bench must stay at one address while its host
        // can call them. Each line begins with the notice's kind number, which keeps the order
        // across the four kinds visible in one list.
        given.diagnostic = [this](std::string_view kind, std::string_view text) {
            notices.push_back("76 " + std::string(kind) + " " + std::string(text));
        };
        given.renderer_ready = [this] { notices.push_back("99"); };
        given.viewport_answered = [this] { notices.push_back("100"); };
        given.node_count = [this](int32_t count) { notices.push_back("101 " + std::to_string(count)); };
        // No thread is started for this queue. The tests call the host-thread steps directly, so
        // their effects are there when the call returns.
        host = std::make_shared<HostedRuntimeState>(platform,
            std::make_shared<HostThreadShared>(widget_sandbox::jobs::system_monotonic_clock()), std::move(given), 0.0);
        HostConfig config;
        // These sizes are the baseline for the size messages: a report of 320 by 480 at ratio 2
        // changes nothing, and a report that names only a new width takes the other two values
        // from here.
        config.inner_width = 320;
        config.inner_height = 480;
        config.device_pixel_ratio = 2;
        config.policy = std::move(policy);
        Theme theme;
        // The "media" message is expected to reach the engine with this scheme, as "theme light".
        theme.color_scheme = "light";
        state = std::make_unique<HostThreadState>(HostStartData { theme, "light", config });
        if (with_renderer) {
            host->install_renderer(*state, renderer);
        }
        // Renderer messages are dropped while no engine is set, so a Bench without this step would
        // ignore even "ready".
        host->set_engine(engine);
    }

    // Goes straight to the handler instead of through `on_renderer_message`, which would hand the
    // text to the host thread.
    void message(std::string_view text) { host->handle_renderer_message(text, *state); }
};

// The number makes each text different, so a message lost or out of order in the flush shows up
// when the lists are compared.
std::string engine_message(size_t i) { return "{\"type\":\"requestFrame\",\"n\":" + std::to_string(i) + "}"; }

}

// Each case mixes host messages and engine messages before "ready", then checks what the flush
// delivers. An overflow must lose the engine's messages, keep the host's own, stop the engine and
// answer the waiting query.
TEST(RendererBacklog, keeps_engine_messages_up_to_its_limits_and_overflows_on_the_next)
{
    struct Case {
        std::string_view name;
        std::vector<size_t> sizes; // Lengths of the engine messages sent before "ready".
        bool overflows;
    };
    // The limits written out, not taken from the constants they check.
    constexpr size_t mib_64 = 64 * 1024 * 1024;
    // Parentheses matter here: this is 16384 elements of value 8, while braces would give a list
    // of two elements.
    std::vector<size_t> const at_count_limit(16384, 8);
    std::vector<size_t> const past_count_limit(16385, 8);
    // The count cases stand at 0x4000 = 16384 entries and one more. The byte cases send 67108764 +
    // 100 = 67108864 bytes, which is exactly 0x4000000 and still kept; one further byte overflows.
    // With at most three messages they stay far from the count limit.
    Case const cases[] = {
        { "16384 messages", at_count_limit, false },
        { "16385 messages", past_count_limit, true },
        { "exactly 64 MiB", { mib_64 - 100, 100 }, false },
        { "one byte past 64 MiB", { mib_64 - 100, 100, 1 }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // Host messages do not count against the limits. If these 11 bytes did, the case of
        // exactly 64 MiB would overflow.
        bench.host->send_host_message(*bench.state, "host-before");
        // Registered before the engine messages, so that an overflow finds a current query to
        // answer.
        uint64_t const query = bench.host->register_query();
        (void)query;
        std::vector<std::string> sent;
        bool last_kept = true;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // The size 8 is a marker for a numbered message, not its real length. Those texts are
            // 29 to 33 bytes long, so 16385 of them stay near half a megabyte and only the count
            // limit can be hit.
            std::string text = c.sizes[i] == 8 ? engine_message(i) : std::string(c.sizes[i], 'x');
            // Copied before the text is moved into the host, for the comparison after the flush.
            sent.push_back(text);
            last_kept = bench.host->send_to_renderer(*bench.state, std::move(text));
        }
        // Only the last result counts: in the overflowing cases the last message is the one that
        // crosses the limit.
        EXPECT_EQ(last_kept, !c.overflows);
        // A backlog that did not overflow leaves its query waiting: stop before waiting on it.
        ASSERT_EQ(bench.state->overflowed, c.overflows);
        // After an overflow the backlog still takes the host's own messages, so this one is
        // expected in both outcomes.
        bench.host->send_host_message(*bench.state, "host-after");
        bench.message(R"({"type":"ready"})");
        // After "ready" engine messages go straight through, unless the backlog overflowed.
        EXPECT_EQ(bench.host->send_to_renderer(*bench.state, "late"), !c.overflows);

        std::vector<std::string> expected { "host-before" };
        if (c.overflows) {
            expected.push_back("host-after");
            // The diagnostic comes at the overflow and "99" at the later "ready": the renderer is
            // still reported ready after an overflow.
            EXPECT_EQ(bench.notices,
                (std::vector<std::string> { "76 backlog-limit " + std::string(texts::backlog_overflow), "99" }));
            // The list has no "boot": once the backlog has overflowed, "ready" no longer starts
            // the engine.
            EXPECT_EQ(bench.engine->lines,
                (std::vector<std::string> { "terminate " + std::string(texts::backlog_overflow) }));
            // The waiting query was answered "dead".
            EXPECT_EQ(bench.host->wait_for_query(query, bench.host->clock_reading()).text, texts::query_dead);
        } else {
            // The flush keeps the order of sending across both kinds of message, and "late"
            // follows because it was sent after "ready".
            expected.insert(expected.end(), sent.begin(), sent.end());
            expected.push_back("host-after");
            expected.push_back("late");
            EXPECT_EQ(bench.notices, std::vector<std::string> { "99" });
            EXPECT_EQ(bench.engine->lines, std::vector<std::string> { "boot" });
        }
        // Compared without printing thousands of texts (or 64 MiB) on a failure.
        EXPECT_EQ(bench.renderer->messages.size(), expected.size());
        EXPECT_TRUE(bench.renderer->messages == expected);
        // Both counters must be back at zero on either path, after a flush as well as after an
        // overflow.
        EXPECT_EQ(bench.state->backlog_count, 0u);
        EXPECT_EQ(bench.state->backlog_bytes, 0u);
    }
}

// Runs one host step per case and compares everything the renderer and the messenger received, so
// a case with two empty lists proves that the step was silent.
TEST(HostToRenderer, sends_each_step_as_its_message_or_drops_it)
{
    struct Case {
        std::string_view name;
        std::function<void(Bench&)> run;
        std::vector<std::string> messages;
        std::vector<std::string> notices;
    };
    // The node count starts at 0, so a count of 3 is reported and a count of 0 is not. The
    // viewport query sent by `loaded` carries the number -1, the same number that marks the host's
    // own answer in the renderer message cases.
    Case const cases[] = {
        { "ops", [](Bench& b) { b.host->deliver_ops(*b.state, "[1]", 3); }, { R"({"type":"ops","ops":[1]})" },
            { "101 3" } },
        { "an empty list sends nothing but the node count", [](Bench& b) { b.host->deliver_ops(*b.state, "[]", 4); },
            {}, { "101 4" } },
        { "an unchanged node count is not reported", [](Bench& b) { b.host->deliver_ops(*b.state, "[1]", 0); },
            { R"({"type":"ops","ops":[1]})" }, {} },
        { "a dropped ops message leaves the node count",
            [](Bench& b) {
                // Closing first makes the host drop the ops message, and the count of 9 that came
                // with it must then not be reported either.
                b.host->close();
                b.host->deliver_ops(*b.state, "[1]", 9);
            },
            {}, {} },
        { "query numbers wrap",
            [](Bench& b) {
                // The number is advanced before it is sent, so from 2147483647 the query goes out
                // as -2147483648. A plain signed increment would be undefined behaviour at this
                // point.
                b.state->query_number = INT32_MAX;
                b.host->send_query(*b.state, std::string(R"({"q":1})"), b.host->register_query());
            },
            { R"({"type":"query","qid":-2147483648,"query":{"q":1}})" }, {} },
        { "anim", [](Bench& b) { b.host->send_anim(*b.state, "[2]"); },
            { R"({"type":"anim","now":100000,"anims":[2]})" }, {} },
        { "loaded sends the viewport query", [](Bench& b) { b.host->loaded(*b.state, 5); },
            { R"({"type":"query","qid":-1,"query":{"q":"viewport"}})" }, {} },
        { "an end with a reason freezes the widget with the stop text",
            [](Bench& b) {
                // The renderer is shown this text, not the reason passed to `end`.
                b.host->set_stop_text("Halted");
                b.host->end(*b.state, "crashed");
                // Only the first end counts: the expected list holds a single "frozen" message.
                b.host->end(*b.state, "again");
            },
            { R"({"type":"frozen","reason":"Halted","fatal":true})" }, {} },
        { "an end that is a termination sends nothing", [](Bench& b) { b.host->end(*b.state, "terminated"); }, {}, {} },
        { "nothing reaches a renderer not installed",
            [](Bench& b) {
                // Clears only the state's pointer. The Bench keeps its own, so the test can still
                // check that nothing arrived.
                b.state->renderer.reset();
                b.host->deliver_ops(*b.state, "[1]", 2);
            },
            {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // Set directly instead of sending "ready", so messages bypass the backlog and neither "99"
        // nor "boot" enters the lists.
        bench.state->ready = true;
        c.run(bench);
        EXPECT_EQ(bench.renderer->messages, c.messages);
        EXPECT_EQ(bench.notices, c.notices);
    }
}

// The recorded end reason must name the overflow even when the end arrives with another reason.
TEST(HostToRenderer, an_end_after_an_overflow_records_the_backlog_text)
{
    Bench bench;
    bench.state->overflowed = true;
    bench.host->end(*bench.state, "something else");
    EXPECT_EQ(bench.host->end_reason(), std::string(texts::backlog_overflow));
}

// The renderer never reports ready and sends no result here, so the answers can only come from the
// host itself.
TEST(HostToRenderer, invalid_and_dead_queries_are_answered_at_once)
{
    struct Case {
        std::string_view name;
        bool close;
        // An empty optional stands for a query that was not valid; the text "{}" is a valid one.
        std::optional<std::string> query;
        std::string_view answer;
    };
    Case const cases[] = {
        { "invalid", false, std::nullopt, texts::query_invalid },
        { "closed host", true, std::string("{}"), texts::query_dead },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // The id is taken before the host closes, so the closed case covers a query that was
        // already registered.
        uint64_t const id = bench.host->register_query();
        if (c.close) {
            bench.host->close();
        }
        bench.host->send_query(*bench.state, c.query, id);
        EXPECT_EQ(bench.host->wait_for_query(id, bench.host->clock_reading()).text, c.answer);
    }
}

TEST(RendererMessages, turn_into_engine_events_diagnostics_and_answers)
{
    struct Case {
        std::string_view name;
        // Decides what a paint or backdrop limit report does: "strict" terminates the engine with
        // a diagnostic, "compat" ignores a well-formed report.
        std::string policy;
        std::vector<std::string> messages;
        std::vector<std::string> engine;
        std::vector<std::string> notices;
    };
    // The limit of 16 is written out rather than taken from `max_paint_boxes`, so a changed
    // constant fails here. A reported count of 0 still stops the widget: the host does not compare
    // the count with the limit.
    std::string const paint = "Paint limit exceeded: 0 boxes with shadows, filters or transparency (max 16)";
    // One text covers both an unknown code and an unusable count such as -1. It is expected under
    // "compat" too, where a well-formed report is ignored, and it does not terminate the engine.
    std::string const violation = "76 renderer-violation a limit report with an unknown code or no count";
    // Numbers are cut towards zero: a count of 3.9 is reported as 3, and a query number of -1.5 is
    // read as -1. A frame without a time counts as time 0. The five trusted events of one touch
    // share gesture 1, while a click with detail 0 is passed on as an ordinary event although it
    // is trusted.
    Case const cases[] = {
        { "an unchanged size is no viewport event", "strict",
            { R"({"type":"size","innerWidth":320,"innerHeight":480,"dpr":2})", R"({"type":"size","innerWidth":300})" },
            { "viewport 300.000000 480.000000 2.000000" }, {} },
        { "a paint limit under strict stops the widget", "strict",
            { R"({"type":"limit","code":"paint-limit","count":0})" }, { "terminate " + paint },
            { "76 paint-limit " + paint } },
        { "a backdrop limit", "strict", { R"({"type":"limit","code":"backdrop-limit","count":3.9})" },
            { "terminate Paint limit exceeded: 3 boxes with backdrop-filter (max 2)" },
            { "76 backdrop-limit Paint limit exceeded: 3 boxes with backdrop-filter (max 2)" } },
        { "a paint limit under compat does nothing", "compat", { R"({"type":"limit","code":"paint-limit","count":0})" },
            {}, {} },
        { "a limit without a count", "compat", { R"({"type":"limit","code":"paint-limit","count":-1})" }, {},
            { violation } },
        { "a limit with an unknown code", "strict", { R"({"type":"limit","code":"paint","count":1})" }, {},
            { violation } },
        { "a violation", "strict", { R"({"type":"violation","detail":"too many nodes"})", R"({"type":"violation"})" },
            {}, { "76 renderer-violation too many nodes", "76 renderer-violation " } },
        { "one touch is one gesture", "strict",
            { R"({"type":"event","trusted":true,"ev":{"type":"pointerdown"}})",
                R"({"type":"event","trusted":true,"ev":{"type":"mousedown"}})",
                R"({"type":"event","trusted":true,"ev":{"type":"pointerup"}})",
                R"({"type":"event","trusted":true,"ev":{"type":"mouseup"}})",
                R"({"type":"event","trusted":true,"ev":{"type":"click","detail":1}})" },
            { R"(activation 1 {"type":"pointerdown"})", R"(activation 1 {"type":"mousedown"})",
                R"(activation 1 {"type":"pointerup"})", R"(activation 1 {"type":"mouseup"})",
                R"(activation 1 {"type":"click","detail":1})" },
            {} },
        { "a keyboard click is an ordinary event", "strict",
            { R"({"type":"event","trusted":true,"ev":{"type":"click","detail":0}})" },
            { R"(event {"type":"click","detail":0})" }, {} },
        { "frames, resizes, media, gestures", "strict",
            { R"({"type":"frame","time":16})", R"({"type":"frame"})", R"({"type":"resize","entries":[1]})",
                R"({"type":"media"})", R"({"type":"gesture"})", R"({"type":"release"})" },
            { "frame 16.000000", "frame 0.000000", "resize [1]", "theme light", "pause", "resume" }, {} },
        { "what does not parse or has no type is dropped", "strict",
            { "{", R"({"type":"size","innerWidth":1} x)", "[1]", R"({"type":7})", R"({"type":"unknown"})" }, {}, {} },
        { "a second ready neither flushes nor boots again", "strict", { R"({"type":"ready"})", R"({"type":"ready"})" },
            { "boot" }, { "99" } },
        { "the host's own viewport answer is told once", "strict",
            { R"({"type":"result","qid":-1})", R"({"type":"result","qid":-1.5})" }, {}, { "100" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(true, c.policy);
        // All messages of a case go to the same Bench, because several cases depend on what an
        // earlier message left behind, such as the last size, the open gesture or the ready flag.
        for (auto const& message : c.messages) {
            bench.message(message);
        }
        EXPECT_EQ(bench.engine->lines, c.engine);
        EXPECT_EQ(bench.notices, c.notices);
    }
}

// Without the reset, the trusted mousedown would join the first pointerdown as gesture 1. The
// untrusted pointerdown between them makes it gesture 2.
TEST(RendererMessages, an_untrusted_pointerdown_still_resets_the_gesture)
{
    Bench bench;
    bench.message(R"({"type":"event","trusted":true,"ev":{"type":"pointerdown"}})");
    // A missing "trusted" counts as untrusted, so this one reaches the engine as an ordinary
    // event.
    bench.message(R"({"type":"event","ev":{"type":"pointerdown"}})");
    bench.message(R"({"type":"event","trusted":true,"ev":{"type":"mousedown"}})");
    EXPECT_EQ(bench.engine->lines,
        (std::vector<std::string> { R"(activation 1 {"type":"pointerdown"})", R"(event {"type":"pointerdown"})",
            R"(activation 2 {"type":"mousedown"})" }));
}

TEST(RendererMessages, are_dropped_until_the_engine_exists)
{
    Bench bench;
    // Takes away the engine that the Bench constructor has set.
    bench.host->set_engine(nullptr);
    bench.host->send_host_message(*bench.state, "kept");
    bench.message(R"({"type":"ready"})");
    // The early "ready" is lost, not remembered: the flag stays false and the backlog stays unsent
    // until the renderer says "ready" again.
    EXPECT_FALSE(bench.state->ready);
    bench.host->set_engine(bench.engine);
    bench.message(R"({"type":"ready"})");
    EXPECT_EQ(bench.renderer->messages, std::vector<std::string> { "kept" });
    EXPECT_EQ(bench.engine->lines, std::vector<std::string> { "boot" });
}

// The host matches a result to the query by the number it sent to the renderer, not by the id from
// `register_query`.
TEST(RendererMessages, a_result_answers_only_the_current_query_by_its_number)
{
    struct Case {
        std::string_view name;
        std::string result;
        std::string text;
        std::optional<std::string> binary;
    };
    // "null" is the text when the result is missing. The base64 text may contain line breaks:
    // "aGVs" and "bG8=" decode to "hel" and "lo". A space makes it invalid, and then the binary is
    // left out while the text "1" is still answered.
    Case const cases[] = {
        { "matched after truncation", R"({"type":"result","qid":2.7,"result":{"w":1}})", R"({"w":1})", std::nullopt },
        { "without a result", R"({"type":"result","qid":2})", "null", std::nullopt },
        { "binary with line breaks", R"({"type":"result","qid":2,"result":1,"binaryBase64":"aGVs\r\nbG8="})", "1",
            std::string("hello") },
        { "binary with a space", R"({"type":"result","qid":2,"result":1,"binaryBase64":"aG k="})", "1", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.state->ready = true;
        // The next query is sent as number 2, so the result numbered 1 below belongs to no waiting
        // query.
        bench.state->query_number = 1;
        uint64_t const id = bench.host->register_query();
        bench.host->send_query(*bench.state, std::string("{}"), id);
        // If this were accepted, the query would be completed with the wrong text before the real
        // result arrives.
        bench.message(R"({"type":"result","qid":1,"result":"wrong number"})");
        bench.message(c.result);
        auto answer = bench.host->wait_for_query(id, bench.host->clock_reading());
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.binary, c.binary);
    }
}

// The wait runs on a second thread while the test thread moves the clock. The deadline is the
// start plus 3 s plus the host-wait seconds added since the start.
TEST(QueryWait, times_out_after_three_seconds_not_counting_host_wait)
{
    // A host clock the test moves: now, host-wait seconds, and whether the host thread
    // is in a messenger call.
    struct Clock {
        // Needed because the waiting thread reads the clock while the test thread changes it.
        std::mutex lock;
        HostClockReading reading { 10.0, 0.0, false };
    };
    auto clock = std::make_shared<Clock>();
    auto set = [&](HostClockReading reading) {
        {
            std::lock_guard guard(clock->lock);
            clock->reading = reading;
        }
    };
    struct Case {
        std::string_view name;
        // The clock readings the test moves through while the query waits.
        std::vector<HostClockReading> steps;
        bool answer_at_end;
        std::string text;
        // Host-wait seconds expected in the answer's `number`, for timeouts as well as for real
        // answers.
        double host_wait;
    };
    // All waits start at 10.0. Without host wait the deadline is 13.0, and reaching it exactly is
    // a timeout. In the second case 22.0 - 10.0 - 10.0 leaves 2 s counted, so the answer is still
    // in time. In the third, 3 s of host wait move the deadline to 16.0: at 15.9 only 2.9 s count,
    // at 16.0 the full 3.
    Case const cases[] = {
        { "no answer within 3 s", { { 12.9, 0, false }, { 13.0, 0, false } }, false, std::string(texts::query_timeout),
            0 },
        { "10 s in a messenger call, answered 1 s after it",
            { { 11.0, 0, false }, { 13.5, 2.5, true }, { 21.0, 10.0, true }, { 21.0, 10.0, false },
                { 22.0, 10.0, false } },
            true, "{}", 10 },
        { "3 s of messenger call after 2.5 s, then past the moved deadline",
            { { 12.5, 0, false }, { 15.5, 3.0, false }, { 15.9, 3.0, false }, { 16.0, 3.0, false } }, false,
            std::string(texts::query_timeout), 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        set({ 10.0, 0.0, false });
        Bench bench;
        bench.state->ready = true;
        // The closure holds its own share of the clock, so the host can read it for as long as it
        // keeps the function.
        bench.host->set_clock([clock] {
            std::lock_guard guard(clock->lock);
            return clock->reading;
        });
        uint64_t const id = bench.host->register_query();
        // The first query of a new state goes out as number 1, which is the number the results
        // below carry.
        bench.host->send_query(*bench.state, std::string("{}"), id);
        // `std::launch::async` forces a separate thread. A deferred wait would not start until
        // `get`, after all the steps had passed.
        auto waiting = std::async(std::launch::async, [&] {
            return bench.host->wait_for_query(id, { 10.0, 0.0, false });
        });
        for (auto const& step : c.steps) {
            set(step);
            // Changing the test clock wakes nobody, so the waiting query has to be told to read it
            // again.
            bench.host->wake_queries();
            // Not yet answered or timed out, except by the last step of a timeout case.
            if (&step != &c.steps.back()) {
                // The status `timeout` here means that the wait is still running after 20 ms of
                // real time; it is not the query's own timeout.
                EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
            }
        }
        if (c.answer_at_end) {
            // Sent at 22.0 in the second case, where a wait that counted the messenger call would
            // have ended long before.
            bench.message(R"({"type":"result","qid":1,"result":{}})");
        }
        // A wait that should have ended and goes on fails here instead of hanging the
        // test: an answer then ends it.
        if (waiting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the query wait did not end at the last step";
            // The text differs from every expected answer, so a wait ended this way also fails the
            // comparison below.
            bench.message(R"({"type":"result","qid":1,"result":{"unblocked":1}})");
        }
        auto answer = waiting.get();
        EXPECT_EQ(answer.text, c.text);
        EXPECT_DOUBLE_EQ(answer.number, c.host_wait);
        // A late answer finds no current query.
        bench.message(R"({"type":"result","qid":1,"result":{"late":1}})");
    }
}
