/*
 * Runs the serve loop against a scripted engine over a socket pair and checks what crosses in both
 * directions. A test sends frames as the messenger, waits for the frames that answer them, then
 * compares the journal in which the scripted engine notes every input it received. Waiting for an
 * answer frame is what orders the test against the other threads, so the journal is read after
 * such a wait or after the stream's end. Most tests also compare the number of live runtime
 * threads with the number before the connection, to show that closing leaves none behind.
 */
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/standin/engine_scenarios.h"
#include "tools/standin/messenger.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/engine_stream/testing/scripted_sandbox.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using widget_sandbox::host::testing::EngineJournal;
namespace fake = widget_sandbox::host::testing;
using widget_sandbox::stream::FrameField;
using widget_sandbox::stream::testing::SocketStream;

namespace {

// Fixed readings make the journal predictable: a steady clock of 12.5 seconds is what appears as
// 12500 milliseconds in the pause and resume lines.
class FixedPlatform final : public widget_sandbox::service_api::PlatformServices {
public:
    double thread_cpu_seconds() override { return 0; }
    int32_t time_zone_offset(int64_t) override { return 0; }
    void random(std::span<uint8_t> buffer) override { std::fill(buffer.begin(), buffer.end(), uint8_t { 4 }); }
    double steady_seconds() override { return 12.5; }
};

// Tests compare this with an earlier reading instead of with zero, so threads that were already
// there do not matter.
int runtime_threads() { return fake::live_runtime_threads(); }

// One engine-stream connection: the serve loop with the scripted engine on its own
// thread, the stand-in's messenger on the other end of a socket pair.
class Connection {
public:
    explicit Connection(fake::ScriptedSandboxOptions options = {})
    {
        auto pair = widget_sandbox::stream::testing::make_socket_pair().release_value();
        m_service_end = std::make_shared<SocketStream>(pair.first);
        // The callback appends to m_lines, which is declared ahead of m_messenger and therefore
        // outlives it on destruction.
        m_messenger = std::make_unique<standin::Messenger>(std::make_shared<SocketStream>(pair.second),
            [this](std::string_view line) { m_lines += std::string(line) + "\n"; });
        m_context.stream = m_service_end;
        m_context.build = "7004007";
        m_context.platform = std::make_shared<FixedPlatform>();
        m_context.writer = std::make_shared<widget_sandbox::stream::FrameWriter>(m_service_end);
        m_context.engine_runtime_factory
            = script_engine_runtime_factory(fake::scripted_sandbox_start(m_journal, options));
        m_context.deliver_engine_frame = deliver_engine_frame;
        m_context.deliver_hosted_frame = deliver_hosted_frame;
        // Started last, since the serve loop reads m_context from its own thread and the context
        // must be complete by then.
        m_result = std::async(std::launch::async, [this] { return serve_connection(m_context); });
    }
    ~Connection()
    {
        // Hanging up comes before the wait because it is what lets the serve loop end. The wait in
        // turn must finish before the members go, as the loop works on m_context.
        m_messenger->hang_up();
        // False once result() has taken the text, in which case the loop has already ended.
        if (m_result.valid()) {
            m_result.wait();
        }
        m_service_end->shutdown();
    }

    standin::Messenger& messenger() { return *m_messenger; }
    EngineJournal& journal() { return *m_journal; }
    std::string const& lines() const { return m_lines; }
    // The serve loop's text once it has ended.
    std::string result()
    {
        // Works once per connection: get() blocks until the loop returns and leaves the future
        // without a state, so a second call would not be valid.
        std::string text = m_result.get();
        m_service_end->shutdown();
        return text;
    }

private:
    std::shared_ptr<EngineJournal> m_journal = std::make_shared<EngineJournal>();
    std::shared_ptr<SocketStream> m_service_end;
    std::string m_lines;
    std::unique_ptr<standin::Messenger> m_messenger;
    ServeContext m_context;
    std::future<std::string> m_result;
};

// A failure prints the error text and the messenger's lines so far, which show how far the
// exchange got.
void expect_ok(base::Result<void> const& result, Connection const& connection)
{
    EXPECT_FALSE(result.is_error()) << (result.is_error() ? result.error().text() : "") << "\n" << connection.lines();
}

// For calls that hand back the frame they waited for; its content was matched by the call, so the
// success is what counts here.
void expect_ok(base::Result<standin::OwnedFrame> const& result, Connection const& connection)
{
    EXPECT_FALSE(result.is_error()) << (result.is_error() ? result.error().text() : "") << "\n" << connection.lines();
}

}

TEST(EngineStream, inputs_reach_the_engine_in_order_kept_ones_ahead_of_the_boot)
{
    // Taken before the connection exists, so that the count after the inner block can be held
    // against it.
    int const before = runtime_threads();
    {
        Connection c;
        auto& m = c.messenger();
        expect_ok(standin::open_engine_stream(m), c);
        m.send(1, kind::open_runtime);
        // Sent ahead of the start, so this and the next event are kept. The journal shows them in
        // sending order between the start line and the boot line.
        m.send(1, kind::viewport, { FrameField::number(100), FrameField::number(200), FrameField::number(1.5) });
        m.send(1, kind::input_event, { FrameField::text("{\"kept\":true}") });
        m.send(
            1, kind::engine_start, { FrameField::text("widget source"), FrameField::text(standin::widget_settings) });
        // A second start on a running runtime has no effect: the journal holds one start line,
        // with the first source.
        m.send(1, kind::engine_start, { FrameField::text("second start"), FrameField::text(standin::widget_settings) });
        standin::send_engine_inputs(m, 1);
        // Kind 16 stops the engine, which reports its end.
        expect_ok(standin::expect_frame(m, kind::runtime_failure, "ended by the messenger"), c);
        // Neither this event nor the close adds a journal line: the expected list ends with the
        // terminate line, so the engine is not terminated a second time.
        m.send(1, kind::input_event, { FrameField::text("after the end") });
        m.send(1, kind::close_runtime);
        m.hang_up();
        // Reading up to the stream's end first means that the frames sent above have been dealt
        // with before the result and the journal are compared.
        expect_ok(standin::expect_stream_end(m), c);
        EXPECT_EQ(c.result(), "");
        std::vector<std::string> const expected = {
            "start widget source",
            "viewport 100 200 1.5",
            "event {\"kept\":true}",
            "boot",
            "event {\"type\":\"pointerdown\",\"x\":10}",
            "activation {\"type\":\"click\"} 3",
            "frame 16.5",
            "viewport 320 480 2",
            "resize [{\"id\":\"a\",\"width\":10}]",
            "theme dark {\"bg_color\":\"#000000\"}",
            "safe-area 1 0 2.5 0 0 0",
            "chat-data c p",
            "visibility false",
            "pause 12500",
            "resume 12500",
            "charge 4.25",
            "terminate ended by the messenger",
        };
        EXPECT_EQ(c.journal().lines(), expected);
    }
    EXPECT_EQ(fake::wait_for_live_runtime_threads(before), before);
}

TEST(EngineStream, host_calls_leave_as_their_kinds_and_69_and_70_wait_for_19_and_20)
{
    int const before = runtime_threads();
    {
        Connection c;
        expect_ok(standin::engine_host_calls(c.messenger()), c);
        EXPECT_EQ(c.result(), "");
        // The third bridge request was still waiting at the close.
        EXPECT_EQ(c.journal().lines_starting("answer request"),
            (std::vector<std::string> { "answer request text pong code 0", "answer request unsupported" }));
        // The scenario never stops the engine itself, so the single terminate line carries the
        // reason used when a runtime closes.
        EXPECT_EQ(c.journal().lines_starting("terminate"), std::vector<std::string> { "terminate terminated" });
    }
    EXPECT_EQ(fake::wait_for_live_runtime_threads(before), before);
}

TEST(EngineStream, close_wakes_a_waiting_query_and_the_reaper_ends_every_thread_of_the_runtime)
{
    int const before = runtime_threads();
    Connection c;
    auto& m = c.messenger();
    expect_ok(standin::open_engine_stream(m), c);
    // Waiting for each probe's answer guarantees that both the script thread and the probe thread
    // of that runtime are up before they are counted.
    for (uint32_t runtime : { 1u, 2u }) {
        m.send(runtime, kind::open_runtime);
        m.send(runtime, kind::engine_start, { FrameField::text("src"), FrameField::text(standin::widget_settings) });
        m.send(runtime, kind::probe, { FrameField::integer(1), FrameField::text("journal") });
        expect_ok(standin::expect_frame(m, kind::probe_answer), c);
    }
    // Two script threads and two probe threads.
    int const with_both = runtime_threads();
    EXPECT_EQ(with_both, before + 4);
    // The scripted engine turns this event into a query that gets no answer, which leaves runtime
    // 1's script thread blocked. The frame awaited next proves that the query went out before the
    // close is sent.
    m.send(1, kind::input_event, { FrameField::text("{\"host\":\"query\",\"text\":\"never answered\"}") });
    expect_ok(standin::expect_frame(m, kind::query, "never answered"), c);
    m.send(1, kind::close_runtime);
    // Runtime 1's script and probe threads end; the reaper thread started.
    EXPECT_EQ(fake::wait_for_live_runtime_threads(with_both - 2 + 1), with_both - 2 + 1);
    // The blocked query returned with an error text instead of hanging, which is what allowed the
    // script thread to end.
    EXPECT_EQ(
        c.journal().lines_starting("answer query"), std::vector<std::string> { "answer query {\"error\":\"dead\"}" });
    // Closing runtime 1 must leave its neighbour on the same connection working, so runtime 2 has
    // to answer another probe.
    m.send(2, kind::probe, { FrameField::integer(2), FrameField::text("1") });
    expect_ok(standin::expect_frame(m, kind::probe_answer), c);
    m.hang_up();
    expect_ok(standin::expect_stream_end(m), c);
    EXPECT_EQ(c.result(), "");
    // Checked while the connection object still exists, so it is the end of the serve loop, not
    // the destructor, that has to bring the threads down.
    EXPECT_EQ(fake::wait_for_live_runtime_threads(before), before);
}

TEST(EngineStream, a_start_that_fails_reports_86_and_the_runtime_answers_no_runtime)
{
    // The option makes the scripted start fail with this text, which the failure frame then
    // repeats after its own prefix.
    Connection c(fake::ScriptedSandboxOptions { "JSThread widget.sandbox: Resource temporarily unavailable" });
    auto& m = c.messenger();
    expect_ok(standin::open_engine_stream(m), c);
    m.send(1, kind::open_runtime);
    // Kept because no engine exists yet. The failed start discards it, which is why no terminate
    // line appears in the journal below.
    m.send(1, kind::end_widget, { FrameField::text("kept and dropped") });
    m.send(1, kind::engine_start, { FrameField::text("src"), FrameField::text(standin::widget_settings) });
    expect_ok(standin::expect_frame(m, kind::runtime_failure,
                  "the widget engine could not start: JSThread widget.sandbox: Resource temporarily unavailable"),
        c);
    // The connection outlives a failed start: the runtime still answers probes, with the text for
    // a missing engine.
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("journal") });
    expect_ok(standin::expect_frame(m, kind::probe_answer, "ERROR no runtime"), c);
    m.hang_up();
    expect_ok(standin::expect_stream_end(m), c);
    EXPECT_EQ(c.result(), "");
    // The attempt itself is noted, and nothing follows it: no boot and no termination.
    EXPECT_EQ(c.journal().lines(), std::vector<std::string> { "start src" });
}

TEST(EngineStream, every_malformed_frame_ends_the_connection_with_its_text_and_leaves_no_thread)
{
    int const before = runtime_threads();
    // Every malformed frame is tried before and after an engine start, as the runtime is in a
    // different state in each case and must fail with the same text.
    for (auto start : { standin::StartFirst::No, standin::StartFirst::Yes }) {
        for (auto const& frame : standin::malformed_engine_frames()) {
            SCOPED_TRACE(std::string(frame.name) + (start == standin::StartFirst::Yes ? ", started" : ""));
            {
                // A fresh connection for each frame, since the failure ends it. The inner block
                // destroys it before the threads are counted.
                Connection c;
                expect_ok(standin::send_malformed_engine_frame(c.messenger(), frame, start), c);
                expect_ok(standin::expect_stream_end(c.messenger()), c);
                EXPECT_EQ(c.result(), frame.failure);
            }
            EXPECT_EQ(fake::wait_for_live_runtime_threads(before), before);
        }
    }
}
