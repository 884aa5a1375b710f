/*
 * Runs serve_connection against a scripted peer and checks the frames it sends, the text it
 * returns and the calls it makes on its runtimes. Connection starts the loop on its own thread
 * over the fake messenger's stream, while the fake runtimes and the frame delivery write what
 * happens into a shared Record. A case sends an opening, then runtime frames, and either hangs up
 * or waits for the loop to end by itself. Because the loop works on other threads, a test waits
 * for an answering frame or for the loop's text before it reads the record. The last case forks a
 * child in which no thread can be started and compares the child's whole report with a fixed text.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/thread.h"
#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/host/testing/fake_messenger.h"
#include "widget-sandbox/host/unavailable_runtimes.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using widget_sandbox::host::testing::FakeMessenger;
using widget_sandbox::host::testing::OwnedFrame;
using widget_sandbox::stream::FrameField;

namespace {

// What the fake runtimes saw, shared with the test.
struct Record {
    // Not recursive: add() and snapshot() take it themselves, so neither may be called by a thread
    // that already holds it.
    std::mutex lock;
    std::vector<std::string> calls; // Guarded by lock.
    std::vector<std::string> probe_threads; // Guarded by lock.
    // Read by probe() without the lock, so a test sets it before it sends a probe.
    std::string probe_reply = "probed";
    // Atomic because the destructor that raises it runs on the reaper's thread or on the loop's,
    // outside the lock.
    std::atomic<int> destroyed { 0 };
    std::vector<std::shared_ptr<EngineProcessLink>> links; // Guarded by lock.

    void add(std::string call)
    {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    // Answers a copy, so a test can search it without the lock while other threads go on adding
    // calls.
    std::vector<std::string> snapshot()
    {
        std::lock_guard guard(lock);
        return calls;
    }
};

// Records creation, destruction, probes, closes and the end of the widget. The methods with empty
// bodies leave no trace; frames routed to a runtime show up as "deliver" entries, written by the
// delivery that Connection installs.
class FakeEngineRuntime final : public EngineRuntime {
public:
    FakeEngineRuntime(std::shared_ptr<EngineProcessLink> link, std::shared_ptr<Record> record)
        : m_link(std::move(link))
        , m_record(std::move(record))
    {
        // add() takes the lock and releases it before the guard below takes it again. Swapped, the
        // two statements would lock one mutex twice on the same thread.
        m_record->add("create " + std::to_string(m_link->runtime_id()));
        std::lock_guard guard(m_record->lock);
        // The record's copy keeps the link alive past the runtime, so a test can still call it or
        // wait on it from another thread while the runtime is being closed.
        m_record->links.push_back(m_link);
    }
    ~FakeEngineRuntime() override
    {
        // The thread's name is part of the entry because the place of destruction is checked:
        // "destroy 6 on widget.reaper" for a runtime closed by a frame, the loop's own thread for
        // one that lives until the end.
        m_record->add("destroy " + std::to_string(m_link->runtime_id()) + " on " + platform::current_thread_name());
        ++m_record->destroyed;
    }
    void start(std::string, HostConfig&&) override { }
    void queue_event(std::string) override { }
    void queue_activation(std::string, int32_t) override { }
    void queue_frame(double) override { }
    void queue_viewport(double, double, double) override { }
    void queue_resize(std::string) override { }
    void queue_theme(std::string, TextMap) override { }
    void queue_safe_area(SafeArea const&) override { }
    void set_chat_data(ChatPayload&&) override { }
    void queue_visibility(bool) override { }
    void pause() override { }
    void resume() override { }
    void charge_cpu(double) override { }
    // The reason is kept word for word, since the case without threads compares it together with
    // the system's error text.
    void end_widget(std::string reason) override { m_record->add("end " + reason); }
    void answer_request(int64_t, BridgeAnswer&&) override { }
    // Notes its thread and the text before it answers, so a probe that throws is recorded too.
    std::string probe(std::string_view text) override
    {
        {
            // The inner scope releases the lock before add() takes it again.
            std::lock_guard guard(m_record->lock);
            m_record->probe_threads.push_back(platform::current_thread_name());
        }
        m_record->add("probe " + std::string(text));
        if (text == "throw") {
            // As an allocation that fails inside the probe would: the job ends its worker.
            throw std::runtime_error("the probe failed");
        }
        return m_record->probe_reply;
    }
    // Nothing here stops a second call: the case without threads expects "close 1" twice in a row.
    void close() override { m_record->add("close " + std::to_string(m_link->runtime_id())); }

private:
    std::shared_ptr<EngineProcessLink> m_link;
    std::shared_ptr<Record> m_record;
};

// One connection: the serve loop on its own thread against a fake messenger.
class Connection {
public:
    // with_factory makes the loop accept hosting streams as well as engine streams. The lockdown
    // check is optional and empty by default.
    explicit Connection(bool with_factory = false, widget_sandbox::service_api::LockdownCheck lockdown = {})
        : m_record(std::make_shared<Record>())
        , m_lockdown(std::move(lockdown))
    {
        m_context.stream = m_messenger.service_end();
        m_context.build = "7004007";
        m_context.writer = std::make_shared<widget_sandbox::stream::FrameWriter>(m_context.stream);
        // Calling an empty std::function throws, so without a check the pointer stays null, which
        // the context allows.
        if (m_lockdown) {
            m_context.lockdown = &m_lockdown;
        }
        if (with_factory) {
            m_context.runtime_factory = unavailable_widget_runtime_factory();
        }
        m_context.engine_runtime_factory = [record = m_record](std::shared_ptr<EngineProcessLink> link, auto,
                                               auto) -> std::shared_ptr<EngineRuntime> {
            return std::make_shared<FakeEngineRuntime>(std::move(link), record);
        };
        // An input event (kind 4) with the text "fail" answers an error, which ends the
        // connection; other frames answer empty and the loop goes on. The kind is tested before
        // strings[0] is read, because a visibility frame, for one, is sent with only a flag.
        m_context.deliver_engine_frame = [this](RuntimeEntry& entry, widget_sandbox::stream::Frame const& frame) {
            m_record->add("deliver " + std::to_string(frame.kind) + " to " + std::to_string(entry.link->runtime_id()));
            if (frame.kind == kind::input_event && frame.strings[0] == "fail") {
                return std::string("a delivery failure");
            }
            return std::string();
        };
        // Started last, with the context complete: from here on the loop's thread uses it, and a
        // later change from the test's thread would be a race.
        m_result = std::async(std::launch::async, [this] { return serve_connection(m_context); });
    }
    ~Connection()
    {
        // The hang-up lets the wait below end, since the loop reads until its stream ends. The
        // loop works on m_context by reference, so no member may be destroyed before it has
        // returned.
        m_messenger.hang_up();
        // Once result() has taken the text the future has no state left, and waiting on it would
        // be undefined.
        if (m_result.valid()) {
            m_result.wait();
        }
    }

    FakeMessenger& messenger() { return m_messenger; }
    Record& record() { return *m_record; }
    // Ends the messenger's side and answers the serve loop's text.
    std::string finish()
    {
        m_messenger.hang_up();
        return result();
    }
    // The serve loop's text, when it ends by itself within 10 s. Afterwards the service's end of the
    // stream is shut down, as the process does when it exits.
    std::string result()
    {
        // A loop that should have ended but goes on fails here instead of hanging the test:
        // the hang-up then ends it.
        if (m_result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the serve loop did not end by itself";
            m_messenger.hang_up();
        }
        // get() empties the future, so the text can be taken once per connection, through either
        // result() or finish().
        std::string text = m_result.get();
        // The context still holds the stream after the loop has returned. With this end shut down,
        // a later next() meets the end of the stream, which the cases that expect no further frame
        // depend on.
        m_context.stream->shutdown();
        return text;
    }
    // A missing frame fails the test but does not stop it: an empty frame comes back. Callers
    // therefore read strings with at(), compare the whole list, or assert its size before
    // indexing.
    OwnedFrame expect_frame()
    {
        auto frame = m_messenger.next();
        EXPECT_TRUE(frame.has_value()) << m_messenger.last_error();
        return frame.value_or(OwnedFrame {});
    }
    // The assertions leave only this helper; after a failure here the calling test goes on.
    void open_accepted(uint8_t kind = kind::open_engine_stream)
    {
        ASSERT_TRUE(m_messenger.send_opening(kind));
        auto accepted = expect_frame();
        ASSERT_EQ(accepted.kind, kind::accepted);
        ASSERT_EQ(accepted.integer, 1);
    }

private:
    FakeMessenger m_messenger;
    std::shared_ptr<Record> m_record;
    // Declared before the context that points to it, so it is destroyed after it.
    widget_sandbox::service_api::LockdownCheck m_lockdown;
    ServeContext m_context;
    // Declared last and so destroyed first. The destructor of a future from std::async waits for
    // its thread, which uses the members above.
    std::future<std::string> m_result;
};

}

// A stream that ends before an opening arrives is not an error: no text comes back and neither
// kind 64 nor kind 65 goes out.
TEST(ServeLoop, an_empty_pipe_ends_cleanly_and_sends_nothing)
{
    Connection connection;
    EXPECT_EQ(connection.finish(), "");
    EXPECT_FALSE(connection.messenger().next().has_value());
    EXPECT_EQ(connection.messenger().last_error(), "");
}

TEST(ServeLoop, an_accepted_opening_gets_64_and_a_closed_pipe_ends_cleanly)
{
    Connection connection;
    connection.open_accepted();
    EXPECT_EQ(connection.finish(), "");
}

// Each bad opening must give one frame of kind 65 on runtime 0 that carries the very text
// serve_connection returns.
TEST(ServeLoop, refuses_a_bad_opening_with_65_and_returns_the_text)
{
    // One byte past what a refusal shows of a build: 65 letters go in, and the expected text holds
    // 64 of them and three dots.
    std::string const long_build(65, 'b');
    struct Case {
        std::string_view name;
        std::function<void(FakeMessenger&)> send;
        std::string expected;
        // Set for the case that needs a hosting opening to be accepted as an opening. Without a
        // factory, kind 32 is refused before its stamps matter.
        bool with_factory = false;
    };
    // The bounds are met from one past: 4097 bytes against 4096. The hosting case also has a line
    // feed in its validator stamp, yet only the renderer stamp's length is reported. The raw cases
    // give their length explicitly because a string made from the literal alone would stop at its
    // first zero byte. In the last one the bytes 01 00 00 01, low byte first, give 16777217, and
    // no body has to follow for the refusal.
    Case const cases[] = {
        { "version 2", [](auto& m) { m.send_opening(kind::open_engine_stream, 2); },
            "stream version 2, this end's is 1" },
        { "other build", [](auto& m) { m.send_opening(kind::open_engine_stream, 1, "7004008"); },
            "build \"7004008\", this end's is \"7004007\"" },
        { "long build", [&](auto& m) { m.send_opening(kind::open_engine_stream, 1, long_build); },
            "build \"" + std::string(64, 'b') + "...\", this end's is \"7004007\"" },
        { "hosting without a factory", [](auto& m) { m.send_opening(kind::open_hosting_stream); },
            "kind 32 first, not the opening" },
        { "an open first", [](auto& m) { m.send(1, kind::open_runtime); }, "kind 2 first, not the opening" },
        { "long validator stamp",
            [](auto& m) { m.send_opening(kind::open_engine_stream, 1, "7004007", std::string(4097, 'v')); },
            "a validator stamp of 4097 bytes, past the bound of 4096" },
        { "renderer stamp with a line feed",
            [](auto& m) { m.send_opening(kind::open_engine_stream, 1, "7004007", "v", "r\nr"); },
            "a renderer stamp of more than one line" },
        { "validator stamp with a line feed",
            [](auto& m) { m.send_opening(kind::open_engine_stream, 1, "7004007", "v\n", "r"); },
            "a validator stamp of more than one line" },
        { "hosting renderer stamp too long",
            [](auto& m) { m.send_opening(kind::open_hosting_stream, 1, "7004007", "v\n", std::string(5000, 'r')); },
            "a renderer stamp of 5000 bytes, past the bound of 4096", true },
        { "a reader error", [](auto& m) { m.send_raw(std::string("\x05\0\0\0\x01\0\0\0\x28", 9)); },
            "an unknown kind 40" },
        { "an oversized opening", [](auto& m) { m.send_raw(std::string("\x01\0\0\x01", 4)); },
            "a frame of 16777217 bytes, past the bound of 16777216" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal ends the loop, so each case needs a connection of its own.
        Connection connection(c.with_factory);
        c.send(connection.messenger());
        auto refused = connection.expect_frame();
        EXPECT_EQ(refused.kind, kind::refused);
        EXPECT_EQ(refused.runtime_id, 0u);
        ASSERT_EQ(refused.strings.size(), 1u);
        EXPECT_EQ(refused.strings[0], c.expected);
        // result() rather than finish(): the messenger has not hung up, so this also shows that
        // the loop ends by itself after a refusal.
        EXPECT_EQ(connection.result(), c.expected);
    }
}

// The accepting side of the bounds: 4096 bytes pass where 4097 are refused, and a hosting stream
// takes a line feed in the validator stamp that an engine stream refuses.
TEST(ServeLoop, accepts_stamps_at_their_bounds)
{
    struct Case {
        std::string_view name;
        uint8_t kind;
        std::string validator;
        std::string renderer;
    };
    Case const cases[] = {
        { "validator of 4096 bytes", kind::open_engine_stream, std::string(4096, 'v'), "r" },
        { "hosting validator with a line feed", kind::open_hosting_stream, "v\nv", "r" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory is there for the hosting case; an engine opening is accepted with or without
        // it.
        Connection connection(true);
        connection.messenger().send_opening(c.kind, 1, "7004007", c.validator, c.renderer);
        EXPECT_EQ(connection.expect_frame().kind, kind::accepted);
        EXPECT_EQ(connection.finish(), "");
    }
}

// A text from the lockdown check refuses an opening that is good in every other way, and comes
// back as the loop's result too.
TEST(ServeLoop, a_lockdown_refusal_is_sent_as_65_after_the_checks)
{
    int calls = 0;
    Connection connection(false, [&] {
        ++calls;
        return std::string("the token is not restricted");
    });
    connection.messenger().send_opening();
    auto refused = connection.expect_frame();
    EXPECT_EQ(refused.kind, kind::refused);
    EXPECT_EQ(refused.strings.at(0), "the token is not restricted");
    EXPECT_EQ(connection.result(), "the token is not restricted");
    // The check counts on the loop's thread. Reading the count is sound only after result(),
    // because taking the future's value orders those writes before this read.
    EXPECT_EQ(calls, 1);
}

// Each case opens properly and then breaks one rule of an open connection, so the loop must end by
// itself with a text that names the cause.
TEST(ServeLoop, ends_the_connection_on_frames_the_open_connection_does_not_take)
{
    struct Case {
        std::string_view name;
        uint8_t opening;
        std::function<void(FakeMessenger&)> send;
        std::string expected;
    };
    Case const cases[] = {
        { "second opening", kind::open_engine_stream, [](auto& m) { m.send_opening(); }, "kind 1 after the opening" },
        { "ids going down", kind::open_engine_stream,
            [](auto& m) {
                // Ids have to rise: 3 is refused after 5 although 3 itself was never used.
                m.send(5, kind::open_runtime);
                m.send(3, kind::open_runtime);
            },
            "kind 2 on runtime 3, not above the last opened runtime 5" },
        { "the same id twice", kind::open_engine_stream,
            [](auto& m) {
                // The new id must be strictly above the last one, so 4 after 4 is refused too.
                m.send(4, kind::open_runtime);
                m.send(4, kind::open_runtime);
            },
            "kind 2 on runtime 4, not above the last opened runtime 4" },
        { "never opened", kind::open_engine_stream,
            [](auto& m) {
                // 9 is above 7, the last opened id, so it cannot belong to a runtime closed
                // earlier. A frame for a closed runtime is dropped; this one ends the connection.
                m.send(7, kind::open_runtime);
                m.send(9, kind::input_event, { FrameField::text("{}") });
            },
            "kind 4 on runtime 9, which was never opened" },
        { "hosting kind on an engine stream", kind::open_engine_stream,
            [](auto& m) {
                // Runtime 1 is not opened here, yet the text speaks of the stream's role and not
                // of an unopened runtime: the role is judged first.
                m.send(1, kind::hosted_start, { FrameField::text(""), FrameField::text("{}"), FrameField::text("{}") });
            },
            "kind 33 on runtime 1, which only a hosting stream takes" },
        { "engine kind on a hosting stream", kind::open_hosting_stream,
            [](auto& m) {
                m.send(1, kind::engine_start, { FrameField::text(""), FrameField::text("") });
            },
            "kind 3 on runtime 1, which a hosting stream does not take" },
        { "a reader error after the opening", kind::open_engine_stream,
            [](auto& m) { m.send(1, kind::accepted, { FrameField::integer(1) }); }, "kind 64 from the other side" },
        { "a delivery failure", kind::open_engine_stream,
            [](auto& m) {
                m.send(1, kind::open_runtime);
                m.send(1, kind::input_event, { FrameField::text("fail") });
            },
            "a delivery failure" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection(true);
        connection.open_accepted(c.opening);
        c.send(connection.messenger());
        EXPECT_EQ(connection.result(), c.expected);
        // No kind 65 after kind 64: the stream simply ends.
        EXPECT_FALSE(connection.messenger().next().has_value());
    }
}

// Two runtimes share the connection, and one is closed while the other goes on. The late frame for
// runtime 6 must be dropped without ending the connection.
TEST(ServeLoop, routes_runtime_frames_and_drops_those_of_closed_runtimes)
{
    Connection connection;
    connection.open_accepted();
    auto& m = connection.messenger();
    m.send(2, kind::open_runtime);
    m.send(6, kind::open_runtime);
    m.send(6, kind::input_event, { FrameField::text("a") });
    m.send(6, kind::close_runtime);
    m.send(6, kind::input_event, { FrameField::text("dropped") });
    m.send(2, kind::visibility, { FrameField::flag(true) });
    // A probe answer is the barrier that shows every frame before it was handled.
    m.send(2, kind::probe, { FrameField::integer(1), FrameField::text("x") });
    EXPECT_EQ(connection.expect_frame().kind, kind::probe_answer);
    auto calls = connection.record().snapshot();
    std::vector<std::string> const expected_start = { "create 2", "create 6", "deliver 4 to 6", "close 6" };
    // Stops the test when fewer than four calls were recorded, since begin() + 4 would then pass
    // the end.
    ASSERT_GE(calls.size(), expected_start.size());
    // Only these four have a fixed place. Runtime 6 is destroyed on the reaper's thread, so that
    // entry can fall anywhere after "close 6".
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), expected_start);
    EXPECT_EQ(connection.finish(), "");
    calls = connection.record().snapshot();
    // Runtime 6 was destroyed on the reaper; runtime 2 at the end, on the serve thread.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "destroy 6 on widget.reaper"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "deliver 12 to 2"), calls.end());
    // The frame for closed runtime 6 never reached a delivery.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "deliver 4 to 6"), 1);
    // No close frame was sent for runtime 2; the end of the connection closes it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close 2"), 1);
    EXPECT_EQ(connection.record().destroyed, 2);
}

TEST(ServeLoop, answers_probes_in_order_on_the_probe_thread_and_cuts_long_replies)
{
    Connection connection;
    connection.open_accepted();
    auto& m = connection.messenger();
    // Longer than the loop lets through, and set before the runtime is opened, so no probe can be
    // reading it yet.
    connection.record().probe_reply = std::string(2000000, 'p');
    m.send(1, kind::open_runtime);
    for (int64_t sequence = 1; sequence <= 3; ++sequence) {
        m.send(
            1, kind::probe, { FrameField::integer(sequence), FrameField::text("probe " + std::to_string(sequence)) });
    }
    for (int64_t sequence = 1; sequence <= 3; ++sequence) {
        auto answer = connection.expect_frame();
        EXPECT_EQ(answer.kind, kind::probe_answer);
        EXPECT_EQ(answer.runtime_id, 1u);
        EXPECT_EQ(answer.integer, sequence);
        // 2000000 bytes went in; what arrives is 2^20 + 1, that is 1048576 + 1.
        EXPECT_EQ(answer.strings.at(0).size(), 1048577u);
    }
    {
        // The scope frees the lock before finish(). Held any longer, it would block the close and
        // the destruction, which both call add(), and finish() would wait for them in vain.
        std::lock_guard guard(connection.record().lock);
        for (auto const& name : connection.record().probe_threads) {
            EXPECT_EQ(name, "widget.probe");
        }
    }
    EXPECT_EQ(connection.finish(), "");
}

// On a hosting stream the open frame alone gives the probe nothing to ask. It is still answered,
// under its own sequence number 4, so the asker is not left waiting.
TEST(ServeLoop, a_probe_without_a_runtime_answers_error_no_runtime)
{
    Connection connection(true);
    connection.open_accepted(kind::open_hosting_stream);
    connection.messenger().send(1, kind::open_runtime);
    connection.messenger().send(1, kind::probe, { FrameField::integer(4), FrameField::text("document.title") });
    auto answer = connection.expect_frame();
    EXPECT_EQ(answer.kind, kind::probe_answer);
    EXPECT_EQ(answer.integer, 4);
    EXPECT_EQ(answer.strings.at(0), "ERROR no runtime");
    EXPECT_EQ(connection.finish(), "");
}

TEST(ServeLoop, a_probe_whose_job_cannot_run_is_answered_error_no_runtime)
{
    Connection connection;
    // The failure to catch here is an answer that never comes, and an unbounded read would wait
    // for it without end.
    connection.messenger().bound_reads(std::chrono::seconds(5));
    connection.open_accepted();
    auto& m = connection.messenger();
    m.send(1, kind::open_runtime);
    // The first probe's job fails and ends the probe worker; the worker then refuses (or
    // drops unrun) every later probe job. Each probe is still answered, in order.
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("throw") });
    m.send(1, kind::probe, { FrameField::integer(2), FrameField::text("x") });
    for (int64_t sequence : { 1, 2 }) {
        SCOPED_TRACE(sequence);
        auto const answer = connection.expect_frame();
        EXPECT_EQ(answer.kind, kind::probe_answer);
        EXPECT_EQ(answer.integer, sequence);
        EXPECT_EQ(answer.strings, (std::vector<std::string> { "ERROR no runtime" }));
    }
    // A probe after the worker is known to have stopped: its post is refused.
    m.send(1, kind::probe, { FrameField::integer(3), FrameField::text("x") });
    auto const refused = connection.expect_frame();
    EXPECT_EQ(refused.integer, 3);
    EXPECT_EQ(refused.strings, (std::vector<std::string> { "ERROR no runtime" }));
    EXPECT_EQ(connection.finish(), "");
}

TEST(ServeLoop, a_report_waits_for_its_kind_20_answer)
{
    Connection connection;
    connection.open_accepted();
    connection.messenger().send(3, kind::open_runtime);
    connection.messenger().send(3, kind::probe, { FrameField::integer(1), FrameField::text("") });
    EXPECT_EQ(connection.expect_frame().kind, kind::probe_answer); // The runtime exists from here.
    std::shared_ptr<EngineProcessLink> link;
    {
        std::lock_guard guard(connection.record().lock);
        // Runtime 3 is the only one opened on this connection, so its link is the first.
        link = connection.record().links.at(0);
    }
    // report() blocks until the answer arrives, so it runs on another thread while this one plays
    // the messenger. Called directly, it would wait for an answer that the same thread has yet to
    // send.
    auto report = std::async(std::launch::async, [link] { return link->report("{\"type\":\"x\"}"); });
    auto request = connection.expect_frame();
    EXPECT_EQ(request.kind, kind::report);
    EXPECT_EQ(request.strings.at(0), "{\"type\":\"x\"}");
    connection.messenger().send(3, kind::report_answer, { FrameField::text("ok") });
    EXPECT_EQ(report.get(), "ok");
    EXPECT_EQ(connection.finish(), "");
}

// A caller blocked in query() must come back when its runtime goes away. A close frame and a
// hang-up are tried in turn, and both must give the same "dead" text.
TEST(ServeLoop, a_waiting_query_is_released_by_the_close_or_by_the_end_of_the_connection)
{
    for (bool by_close : { true, false }) {
        SCOPED_TRACE(by_close);
        Connection connection;
        connection.open_accepted();
        connection.messenger().send(1, kind::open_runtime);
        connection.messenger().send(1, kind::probe, { FrameField::integer(1), FrameField::text("") });
        EXPECT_EQ(connection.expect_frame().kind, kind::probe_answer);
        std::shared_ptr<EngineProcessLink> link;
        {
            std::lock_guard guard(connection.record().lock);
            link = connection.record().links.at(0);
        }
        auto query = std::async(std::launch::async, [link] { return link->query("q"); });
        // With the query frame in hand, the caller is known to be waiting before the close or the
        // hang-up is sent.
        EXPECT_EQ(connection.expect_frame().kind, kind::query);
        if (by_close) {
            connection.messenger().send(1, kind::close_runtime);
        } else {
            connection.messenger().hang_up();
        }
        EXPECT_EQ(query.get().text, "{\"error\":\"dead\"}");
        EXPECT_EQ(connection.finish(), "");
    }
}

namespace {

// The serve loop in a process that can make no thread at all: a user other than root
// with a process limit of 0. Runs in a child process; answers what the messenger saw,
// the loop's text and the runtime's calls, one per line.
std::string serve_without_threads()
{
    // One thread plays both ends in turn: it writes the whole conversation, runs the loop to its
    // end and reads the answers last. This works only while each direction fits in the socket's
    // buffers, as nobody reads in the meantime.
    auto pair = widget_sandbox::stream::testing::make_socket_pair();
    if (pair.is_error()) {
        return "no socket pair";
    }
    auto service = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.value().first);
    auto messenger = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.value().second);
    // Everything the messenger sends is in the pipe before the loop starts.
    widget_sandbox::stream::FrameWriter to_service(messenger);
    to_service.send_frame(0, kind::open_engine_stream,
        { FrameField::integer(1), FrameField::text("7004007"), FrameField::text(""), FrameField::text(""),
            FrameField::text("") });
    to_service.send_frame(1, kind::open_runtime, {});
    to_service.send_frame(1, kind::probe, { FrameField::integer(3), FrameField::text("x") });
    to_service.send_frame(1, kind::close_runtime, {});
    ::shutdown(messenger->fd(), SHUT_WR);

    constexpr uid_t nobody = 65534;
    // Soft and hard limit are both 0, so the process cannot raise the limit again.
    rlimit const none { 0, 0 };
    // The order is needed: once the user id is no longer root's, the process may not change its
    // groups. The user has to change as well, because root is not held to the process limit.
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0
        || setrlimit(RLIMIT_NPROC, &none) != 0) {
        return "the thread limit could not be set";
    }
    auto record = std::make_shared<Record>();
    // No frame delivery is set, so the conversation above may hold only frames that the loop
    // handles itself: open, probe and close.
    ServeContext context;
    context.stream = service;
    context.build = "7004007";
    context.writer = std::make_shared<widget_sandbox::stream::FrameWriter>(service);
    context.engine_runtime_factory
        = [record](std::shared_ptr<EngineProcessLink> link, auto, auto) -> std::shared_ptr<EngineRuntime> {
        return std::make_shared<FakeEngineRuntime>(std::move(link), record);
    };
    std::string report = "result " + serve_connection(context) + "\n";

    widget_sandbox::stream::FrameReader from_service(messenger, widget_sandbox::stream::ReaderSide::Out);
    while (true) {
        auto frame = from_service.read_frame(widget_sandbox::stream::frame_cap);
        if (frame.is_error() || !frame.value()) {
            break;
        }
        auto const& f = *frame.value();
        // Reads the first string unchecked, so each frame must carry one. That of kind 64 is
        // empty, which leaves the space at the end of "frame 64 1 ".
        report += "frame " + std::to_string(f.kind) + " " + std::to_string(f.integer) + " " + std::string(f.strings[0])
            + "\n";
    }
    // The calls follow the frames as a block, so the report does not show the order in time:
    // "frame 87" stands before "create 1".
    for (auto const& call : record->snapshot()) {
        report += call + "\n";
    }
    return report;
}

}

// Runs in a child process because giving up root and the right to make threads cannot be undone,
// and the other tests need both threads and their own user.
TEST(ServeLoop, a_thread_the_system_refuses_ends_the_widget_or_the_connection)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can take on a user whose process limit is 0";
    }
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a forked child that tries to start a thread";
#endif
    int report_pipe[2];
    ASSERT_EQ(pipe(report_pipe), 0);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report_pipe[0]);
        std::string const report = serve_without_threads();
        // A short write counts as a failure and becomes exit status 1.
        bool const written = write(report_pipe[1], report.data(), report.size()) == ssize_t(report.size());
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process, and keeps it from going on to other tests.
        _exit(written ? 0 : 1);
    }
    // read() reports the end only when every write end is closed, so the parent's own copy has to
    // go first.
    close(report_pipe[1]);
    std::string report;
    char buffer[4096];
    ssize_t count = 0;
    // The pipe is emptied before waitpid(): with a report larger than the pipe holds, the child
    // would block in write() while the parent waited for its exit.
    while ((count = read(report_pipe[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, size_t(count));
    }
    close(report_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Built from EAGAIN, the error for a thread past the limit, so the platform's wording and
    // number are not fixed here.
    std::string const refused = std::string(std::strerror(EAGAIN)) + " (os error " + std::to_string(EAGAIN) + ")";
    std::string const probe_failure
        = "the engine process could not start the widget's probe thread: JSThread widget.probe: " + refused;
    // The probe is answered and the widget ended; the close cannot hand the runtime to a
    // reaper, which ends the connection, and the runtime is destroyed on the loop's thread.
    std::string const expected = "result the engine process could not start the thread that destroys closed "
                                 "runtimes: JSThread widget.reaper: "
        + refused + "\nframe 64 1 \nframe 87 3 ERROR no runtime\ncreate 1\nend " + probe_failure
        + "\nclose 1\nclose 1\ndestroy 1 on " + platform::current_thread_name() + "\n";
    // The loop ran on the child's only thread, a copy of this one, which is why this thread's name
    // is expected in the "destroy 1" entry.
    EXPECT_EQ(report, expected);
}
