// A hosting stream end to end: the serve loop in this process over a socket pair, the
// stand-in on the messenger's side, the hosted runtime with doubles of the script
// engine, the validator context and the renderer.
#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "tools/standin/hosting_scenarios.h"
#include "tools/standin/messenger.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;
using namespace widget_sandbox::host::hosted::testing;
using widget_sandbox::stream::FrameField;

namespace {

// The serve loop on its own thread, the stand-in's messenger on the other end.
class HostedConnection {
public:
    // The serve loop gets the first socket of the pair and the messenger the second. The context
    // is filled completely before the loop's thread starts, because that thread reads it through
    // `this`.
    explicit HostedConnection(std::shared_ptr<Doubles> doubles)
        : m_doubles(std::move(doubles))
        , m_platform(std::make_shared<FakePlatform>())
    {
        auto pair = widget_sandbox::stream::testing::make_socket_pair().release_value();
        // Ten seconds bound each blocking read on the messenger's end, so a frame that does not
        // come fails the test instead of hanging it. The serve loop's end gets no such limit.
        timeval timeout { 10, 0 };
        ::setsockopt(pair.second, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_service = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.first);
        m_own = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.second);
        // The callback writes into m_lines under the lock that printed() takes, so a failure
        // message can be put together while the messenger still adds lines.
        m_messenger = std::make_unique<standin::Messenger>(m_own, [this](std::string_view line) {
            std::lock_guard lock(m_lines_lock);
            m_lines.emplace_back(line);
        });
        m_context.stream = m_service;
        m_context.build = "7004007";
        m_context.platform = m_platform;
        m_context.writer = std::make_shared<widget_sandbox::stream::FrameWriter>(m_service);
        m_context.runtime_factory = widget_runtime_factory(doubled_components(m_doubles, m_platform));
        // A hosting stream makes no engine runtimes.
        m_context.engine_runtime_factory = [](auto, auto, auto) -> std::shared_ptr<EngineRuntime> { return nullptr; };
        m_context.deliver_engine_frame = deliver_engine_frame;
        m_context.deliver_hosted_frame = deliver_hosted_frame;
        // Keep this last: a member assigned after the launch would race with the serve thread.
        m_result = std::async(std::launch::async, [this] { return serve_connection(m_context); });
    }
    ~HostedConnection()
    {
        // The hang-up has to come before the wait, since the loop is waiting for its peer and
        // would otherwise keep this destructor blocked. The future is no longer valid once
        // result() has taken its text, and then there is nothing to wait for.
        m_messenger->hang_up();
        if (m_result.valid()) {
            m_result.wait();
        }
    }

    standin::Messenger& messenger() { return *m_messenger; }
    // The serve loop's text once it ended.
    std::string result()
    {
        // Blocks until the serve loop returns, so the test must have made it end first, by a
        // hang-up or a frame that fails. get() empties the future, so call this once per
        // connection.
        std::string text = m_result.get();
        m_service->shutdown();
        return text;
    }
    std::string printed()
    {
        std::lock_guard lock(m_lines_lock);
        std::string all;
        for (auto const& line : m_lines) {
            all += line + "\n";
        }
        return all;
    }

private:
    std::shared_ptr<Doubles> m_doubles;
    std::shared_ptr<FakePlatform> m_platform;
    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_service;
    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_own;
    std::mutex m_lines_lock;
    std::vector<std::string> m_lines; // Guarded by m_lines_lock.
    std::unique_ptr<standin::Messenger> m_messenger;
    // Used by the serve thread through `this`, so it must stay in place and unchanged until
    // m_result is done.
    ServeContext m_context;
    // Declared last and so destroyed first: a future from std::async waits for its thread in its
    // destructor, while the members that thread uses still exist.
    std::future<std::string> m_result;
};

// Keeps order and duplicates, so a comparison with an expected list also checks how many frames
// came and in which order.
std::vector<uint8_t> kinds_of(std::vector<standin::OwnedFrame> const& frames)
{
    std::vector<uint8_t> kinds;
    for (auto const& frame : frames) {
        kinds.push_back(frame.kind);
    }
    return kinds;
}

// The answer points into `frames` and is valid only until that vector changes; null when no frame
// has the kind.
standin::OwnedFrame const* first_of_kind(std::vector<standin::OwnedFrame> const& frames, uint8_t kind)
{
    for (auto const& frame : frames) {
        if (frame.kind == kind) {
            return &frame;
        }
    }
    return nullptr;
}

// The frame kinds a running hosted widget may send at any time.
constexpr uint8_t widget_kinds[]
    = { kind::diagnostic, kind::mark_loaded, kind::runtime_failure, kind::platform_message_out,
          kind::validated_ops_copy, kind::renderer_ready, kind::viewport_answered, kind::node_count };

}

// Runs one widget from opening to close, checking the frames on the messenger's side while the
// connection lives and the doubles' log after it is gone. The log is read that late so that the
// lines written during the close are in it.
TEST(HostedStream, a_widget_starts_takes_its_inputs_answers_a_query_and_closes_with_every_thread_ended)
{
    // Threads released by an earlier test may still be ending. Counting them into the baseline
    // would make both later comparisons wrong.
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    size_t const threads_before = thread_count();
    auto doubles = std::make_shared<Doubles>();
    // This answer is what becomes the theme's batch, seen below both as a validated copy and as a
    // renderer message.
    doubles->validator_answers["__v_setTheme"] = R"([{"theme":1}])";
    doubles->node_count = 5;
    doubles->renderer_request_before_answer = "measure";
    // The widget's script: a batch, a query answered by the renderer after it asked the
    // messenger (kind 97), then "loaded".
    doubles->on_boot = [log = &doubles->log](FakeScriptEngine& engine) {
        // query() hands back the answer itself, so the script goes on to mark_loaded() only after
        // its batch was sent and its query answered. A lost answer therefore shows up as a missing
        // loaded frame.
        auto sink = engine.sink();
        sink->ops(engine, R"([{"op":1}])");
        auto answer = sink->query(engine, R"({"q":"rect"})");
        log->add("engine query answered " + answer.text);
        sink->mark_loaded();
    };
    {
        // The inner scope destroys the connection before the final checks, while `doubles`
        // outlives it and keeps the log.
        HostedConnection connection(doubles);
        auto& m = connection.messenger();
        ASSERT_FALSE(standin::hosting::open_hosting_stream(m).is_error());
        m.send(1, kind::open_runtime);
        // Kept until the start, then replayed in order.
        standin::hosting::send_hosting_inputs(m, 1);
        standin::hosting::send_start(m, 1, "<p>hi</p>");

        // Collects the frames met while waiting for a particular one. Later calls are given the
        // same vector, so the pointers taken from it below are used up before the next receive.
        std::vector<standin::OwnedFrame> seen;
        auto loaded = standin::hosting::receive_answering(m, kind::mark_loaded, &seen, widget_kinds);
        ASSERT_FALSE(loaded.is_error()) << loaded.error().text() << connection.printed();
        auto viewport = standin::hosting::receive_answering(m, kind::viewport_answered, &seen, widget_kinds);
        ASSERT_FALSE(viewport.is_error()) << viewport.error().text() << connection.printed();

        // The renderer asked the messenger once, and the stand-in's answer reached it.
        auto const* request = first_of_kind(seen, kind::platform_request);
        // An assertion rather than an expectation, because the next check dereferences the
        // pointer.
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->strings[0], "measure");
        // Once for the script's query, once for the host's own viewport query.
        EXPECT_EQ(doubles->log.with_prefix("renderer request answered"),
            std::vector<std::string>(2, "renderer request answered answered measure"));
        ASSERT_NE(first_of_kind(seen, kind::renderer_ready), nullptr); // renderer ready
        // The validated batches go to the messenger too: the theme's, then the script's.
        std::vector<std::string> copies;
        for (auto const& frame : seen) {
            if (frame.kind == kind::validated_ops_copy) {
                copies.push_back(frame.strings[0]);
            }
        }
        // Only one theme batch is expected here, since the dark theme is sent further down.
        EXPECT_EQ(copies, (std::vector<std::string> { R"([{"theme":1}])", R"([{"op":1}])" }));
        auto const* count = first_of_kind(seen, kind::node_count);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->integer, 5);
        // The query {"q":"rect"} comes back wrapped in "answer", which shows that the script got
        // the reply to its own query and not the one to the viewport query.
        EXPECT_EQ(doubles->log.with_prefix("engine query answered"),
            std::vector<std::string> { R"(engine query answered {"answer":{"q":"rect"}})" });

        // After the start: a theme, a platform message (echoed by the renderer as kind
        // 96) and a probe.
        m.send(1, kind::hosted_theme, { FrameField::text(R"({"colorScheme":"dark"})") });
        m.send(1, kind::platform_message_in, { FrameField::text("hello") });
        auto echo = standin::hosting::receive_answering(m, kind::platform_message_out, &seen, widget_kinds);
        ASSERT_FALSE(echo.is_error()) << connection.printed();
        EXPECT_EQ(echo.value().strings[0], "echo hello");
        m.send(1, kind::probe, { FrameField::integer(7), FrameField::text("1 + 1") });
        auto probe = standin::hosting::receive_answering(m, kind::probe_answer, &seen, widget_kinds);
        ASSERT_FALSE(probe.is_error()) << connection.printed();
        // The number 7 sent with the probe returns with its answer, which ties the two together.
        EXPECT_EQ(probe.value().integer, 7);
        EXPECT_EQ(probe.value().strings[0], "evaluated 1 + 1");
        // The runtime's threads while it runs: host, validator, script and probe.
        EXPECT_EQ(thread_count(), threads_before + 4);

        // The close goes out before the hang-up, then the remaining frames are drained, and only
        // then is the loop's result awaited. The empty text stands for an end without failure; the
        // malformed frames below end with their own text instead.
        m.send(1, kind::close_runtime);
        m.hang_up();
        auto rest = standin::hosting::drain_to_end(m);
        ASSERT_FALSE(rest.is_error());
        EXPECT_EQ(connection.result(), "");
    }

    // The complete sequence, compared with order and count. The script's query has qid 1 and the
    // host's viewport query has qid -1. The dark theme carries empty params because its frame
    // named only a colour scheme, and the validator's theme answer follows it as a second
    // {"theme":1} batch.
    std::vector<std::string> const expected_messages = {
        R"(renderer message {"type":"theme","theme":{"colorScheme":"light","params":{"bg_color":"#ffffff"},"button":{},"text":{}}})",
        R"(renderer message {"type":"ops","ops":[{"theme":1}]})",
        R"(renderer message {"type":"theme","theme":{"colorScheme":"light","params":{"bg_color":"#ffffff"},"button":{},"text":{}}})",
        R"(renderer message {"type":"safeArea","inset":{"top":12,"right":0,"bottom":3.5,"left":0,"cornerLeft":0,"cornerRight":2}})",
        R"(renderer message {"type":"policy","policy":"strict"})",
        R"(renderer message {"type":"ops","ops":[{"op":1}]})",
        R"(renderer message {"type":"query","qid":1,"query":{"q":"rect"}})",
        R"(renderer message {"type":"query","qid":-1,"query":{"q":"viewport"}})",
        R"(renderer message {"type":"theme","theme":{"colorScheme":"dark","params":{},"button":{},"text":{}}})",
        R"(renderer message {"type":"ops","ops":[{"theme":1}]})",
    };
    EXPECT_EQ(doubles->log.with_prefix("renderer message"), expected_messages);
    auto const engine_lines = doubles->log.with_prefix("engine ");
    // Theme and safe area reach the engine through the host thread, visibility and chat
    // data directly: the two paths may interleave, and all come before the boot.
    std::vector<std::string> expected_engine_start = { "engine chat c1", "engine safe-area 12 2",
        "engine theme light bg_color=#ffffff", "engine visibility false" };
    // Guards the iterator range of four and the index 4 below, which would read past the end of a
    // shorter log.
    ASSERT_GE(engine_lines.size(), 5u);
    std::vector<std::string> engine_start(engine_lines.begin(), engine_lines.begin() + 4);
    // Sorting removes the order that the two paths leave open. The expected list is already in
    // sorted order: chat, safe-area, theme, visibility.
    std::sort(engine_start.begin(), engine_start.end());
    EXPECT_EQ(engine_start, expected_engine_start);
    // Fifth place proves that the four inputs, in whatever order, all reached the engine before
    // its script booted.
    EXPECT_EQ(engine_lines[4], "engine boot");
    EXPECT_EQ(doubles->log.with_prefix("engine terminate"), std::vector<std::string> { "engine terminate terminated" });
    EXPECT_EQ(doubles->log.with_prefix("renderer close").size(), 1u);
    EXPECT_EQ(doubles->log.with_prefix("validator boot"),
        std::vector<std::string> { "validator boot dark on widget.validator" });
    EXPECT_EQ(doubles->log.with_prefix("validator __v_setPolicy"),
        std::vector<std::string> { "validator __v_setPolicy strict" });

    // Every thread of the runtime has ended (counted, not assumed).
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    EXPECT_EQ(thread_count(), threads_before);
}

// Sends each malformed frame on a connection of its own, because the frame ends the connection it
// arrives on.
TEST(HostedStream, a_malformed_runtime_frame_ends_the_connection_with_its_text_and_leaves_no_thread)
{
    // Each frame is tried on a runtime that is open but not started, and again on one whose script
    // has booted.
    for (bool started : { false, true }) {
        for (auto const& frame : standin::hosting::malformed_hosting_frames()) {
            SCOPED_TRACE(std::string(frame.name) + (started ? " after a start" : ""));
            widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
            // Taken anew for each frame, so a thread left behind is blamed on the frame named in
            // the trace.
            size_t const threads_before = thread_count();
            auto doubles = std::make_shared<Doubles>();
            {
                HostedConnection connection(doubles);
                auto& m = connection.messenger();
                ASSERT_FALSE(standin::hosting::open_hosting_stream(m).is_error());
                m.send(standin::hosting::malformed_runtime, kind::open_runtime);
                if (started) {
                    standin::hosting::send_start(m, standin::hosting::malformed_runtime, "<p></p>");
                    // Without this wait the malformed frame could overtake the boot, and the
                    // started case would not reliably meet a running script.
                    ASSERT_TRUE(doubles->log.wait_for("engine boot"));
                }
                frame.send(m, standin::hosting::malformed_runtime);
                auto rest = standin::hosting::drain_to_end(m);
                ASSERT_FALSE(rest.is_error()) << rest.error().text();
                // The loop's whole end text must equal the frame's own failure text, so being
                // refused for another reason fails too.
                EXPECT_EQ(connection.result(), frame.failure);
                // A started widget may already have sent frames of its own, so only the case
                // without a start can demand that nothing was received.
                if (!started) {
                    EXPECT_EQ(kinds_of(rest.value()), std::vector<uint8_t> {});
                }
            }
            widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
            EXPECT_EQ(thread_count(), threads_before);
        }
    }
}
