/*
 * Drives the runtime from both ends and compares two records: the journal of calls that reached
 * the engine handle, and the frames written to an in-memory stream. Most of the tests use a
 * fixture whose recording handle works synchronously, so the order of journal lines is the exact
 * order of calls. Host calls are made by hand through the sink that the runtime gave to that
 * handle. One test uses the scripted engine instead, to cover a real script thread, and the last
 * one works on a forwarding proxy with no runtime around it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/host/engine_stream/engine_stream_texts.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/engine_stream/testing/scripted_sandbox.h"
#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using widget_sandbox::host::testing::EngineJournal;
namespace fake = widget_sandbox::host::testing;
using widget_sandbox::stream::FrameReader;
using widget_sandbox::stream::FrameWriter;
using widget_sandbox::stream::ReaderSide;
using widget_sandbox::stream::testing::MemoryStream;

namespace {

// An owned copy of one decoded frame, so that the collected list does not depend on the reader
// that produced it.
struct Sent {
    uint8_t kind;
    int64_t integer;
    std::vector<std::string> strings;
};

// Decodes the bytes from their beginning until the reader yields no further frame. A read error
// fails the test but still returns the frames gathered so far, because looping on might never end.
std::vector<Sent> frames_of(std::string const& bytes)
{
    FrameReader reader(std::make_shared<MemoryStream>(bytes), ReaderSide::Out);
    std::vector<Sent> out;
    while (true) {
        auto got = reader.read_frame(widget_sandbox::stream::frame_cap);
        EXPECT_TRUE(got.has_value());
        if (!got.has_value() || !*got) {
            return out;
        }
        // The first dereference opens the read result, the second the frame inside it.
        auto const& f = **got;
        Sent sent { f.kind, f.integer, {} };
        for (size_t i = 0; i < f.strings.size(); ++i) {
            sent.strings.emplace_back(f.strings[i]);
        }
        out.push_back(std::move(sent));
    }
}

// Fixed values make the journal predictable: a steady clock of 12.5 seconds is what turns into the
// 12500 that pause and resume record.
class FixedPlatform final : public widget_sandbox::service_api::PlatformServices {
public:
    double thread_cpu_seconds() override { return 0; }
    int32_t time_zone_offset(int64_t) override { return 0; }
    void random(std::span<uint8_t> buffer) override { std::fill(buffer.begin(), buffer.end(), uint8_t { 4 }); }
    double steady_seconds() override { return 12.5; }
};

// A synchronous engine handle that records each call as it is made.
class RecordingHandle final : public EngineHandle {
public:
    explicit RecordingHandle(std::shared_ptr<EngineJournal> journal)
        : m_journal(std::move(journal))
    {
    }
    // Journals the moment the last reference goes, which is how a test sees that the runtime gave
    // up the handle.
    ~RecordingHandle() override { m_journal->add("released"); }

    void set_host_sink(std::shared_ptr<HostSink> sink) override
    {
        m_journal->add(sink ? "sink" : "no sink");
        // Keeping the sink lets a test act as the script and call the host. It also forms the same
        // reference cycle as a real engine, which the runtime's destructor has to break.
        m_sink = std::move(sink);
    }
    bool boot() override
    {
        m_journal->add("boot");
        return true;
    }
    void queue_event(std::string event) override { m_journal->add("event " + event); }
    void queue_activation(std::string event, int32_t gesture) override
    {
        m_journal->add("activation " + event + " " + std::to_string(gesture));
    }
    void queue_frame(double) override { m_journal->add("frame"); }
    void queue_viewport(double, double, double) override { m_journal->add("viewport"); }
    void queue_resize(std::string entries) override { m_journal->add("resize " + entries); }
    void queue_theme(std::string scheme, TextMap) override { m_journal->add("theme " + scheme); }
    void queue_safe_area(SafeArea const&) override { m_journal->add("safe-area"); }
    ChatPayload check_chat_data(ChatPayload) override
    {
        // Recorded apart from the queued payload, so the journal shows both that the check ran and
        // that it came first.
        m_journal->add("check chat data");
        return {};
    }
    void queue_chat_data(ChatPayload) override { m_journal->add("chat-data"); }
    void queue_visibility(bool) override { m_journal->add("visibility"); }
    // The cast drops the decimals that to_string would print, giving "pause 12500".
    void pause(double now) override { m_journal->add("pause " + std::to_string(static_cast<int>(now))); }
    void resume(double now) override { m_journal->add("resume " + std::to_string(static_cast<int>(now))); }
    void charge_cpu(double) override { m_journal->add("charge"); }
    void terminate(std::string reason) override { m_journal->add("terminate " + reason); }
    // Returns its answer without a journal line, so a probe does not disturb the expected call
    // lists.
    std::string evaluate(std::string_view text) override { return "evaluated " + std::string(text); }

    std::shared_ptr<HostSink> sink() const { return m_sink; }

private:
    std::shared_ptr<EngineJournal> m_journal;
    std::shared_ptr<HostSink> m_sink;
};

// Fills the engine parameter of the sink's calls. Its terminate does nothing, so a call back into
// it would leave no trace in the journal.
class NoEngine final : public CallingEngine {
public:
    void terminate(std::string_view) override { }
};

// One runtime over a link whose frames are collected.
struct Fixture {
    // Member order matters in this struct. The stream, link and journal must exist before the
    // runtime that is built from them, and the runtime, declared last, is destroyed first, while
    // the things its engine writes to are still alive.
    std::shared_ptr<MemoryStream> stream = std::make_shared<MemoryStream>();
    std::shared_ptr<EngineProcessLink> link
        = std::make_shared<EngineProcessLink>(std::make_shared<FrameWriter>(stream), 3);
    std::shared_ptr<EngineJournal> journal = std::make_shared<EngineJournal>();
    std::shared_ptr<RecordingHandle> handle;
    // When set before the start, the sandbox start fails with this text and creates no handle.
    std::optional<std::string> refusal;
    std::shared_ptr<ScriptEngineRuntime> runtime = std::make_shared<ScriptEngineRuntime>(link,
        std::make_shared<OpeningRecord const>(), std::make_shared<FixedPlatform>(),
        [this](std::string source, HostConfig, std::shared_ptr<OpeningRecord const>, ReportSink,
            std::shared_ptr<widget_sandbox::service_api::PlatformServices>)
            -> base::Result<std::shared_ptr<EngineHandle>> {
            journal->add("start " + source);
            if (refusal) {
                return base::Error(*refusal);
            }
            handle = std::make_shared<RecordingHandle>(journal);
            return std::shared_ptr<EngineHandle>(handle);
        });

    void start(std::string source = "src") { runtime->start(std::move(source), HostConfig {}); }
    // Decodes the whole output on each call, so a later call returns the earlier frames again.
    std::vector<Sent> sent() const { return frames_of(stream->output()); }
};

// Leaves the members other than type and text unset, so they do not appear in the request text.
SignDataParams sign_data(std::string type, std::optional<std::string> text = std::nullopt)
{
    SignDataParams params;
    params.type = std::move(type);
    params.text = std::move(text);
    return params;
}

// Keeps only the answer lines, in order, so a test can compare answers without fixing where the
// terminate line falls between them.
std::vector<std::string> answers_of(std::vector<std::string> const& lines)
{
    std::vector<std::string> out;
    for (auto const& line : lines) {
        if (line.starts_with("answer")) {
            out.push_back(line);
        }
    }
    return out;
}

}

TEST(ScriptEngineRuntime, keeps_inputs_before_the_start_and_replays_them_in_order_ahead_of_the_boot)
{
    Fixture f;
    f.runtime->queue_viewport(320, 480, 2);
    f.runtime->queue_event("{\"a\":1}");
    f.runtime->set_chat_data(ChatPayload { "chat", std::nullopt });
    f.runtime->pause();
    // Before the start there is no handle, so nothing may have reached the journal yet.
    EXPECT_EQ(f.journal->lines(), std::vector<std::string> {});
    f.start();
    f.runtime->queue_activation("{}", 7);
    f.runtime->resume();
    // The sink comes before the four kept inputs, and boot after them. The chat payload gives two
    // lines because its check runs during the replay. The activation and the resume were sent
    // after the start, so they follow boot.
    std::vector<std::string> const expected = { "start src", "sink", "viewport", "event {\"a\":1}", "check chat data",
        "chat-data", "pause 12500", "boot", "activation {} 7", "resume 12500" };
    EXPECT_EQ(f.journal->lines(), expected);
    EXPECT_TRUE(f.sent().empty());
}

TEST(ScriptEngineRuntime, a_second_start_and_a_start_after_the_close_start_nothing)
{
    Fixture f;
    f.start("first");
    f.start("second");
    EXPECT_EQ(f.journal->lines_starting("start"), std::vector<std::string> { "start first" });

    // The close comes first here, so the kept event is discarded, the start returns before it
    // calls the sandbox start, and the later event is dropped. The journal therefore stays empty,
    // without even a start line.
    Fixture closed_first;
    closed_first.runtime->queue_event("dropped");
    closed_first.runtime->close();
    closed_first.start();
    closed_first.runtime->queue_event("after");
    EXPECT_EQ(closed_first.journal->lines(), std::vector<std::string> {});
    EXPECT_TRUE(closed_first.sent().empty());
    EXPECT_EQ(closed_first.runtime->probe("1"), texts::no_runtime);
}

TEST(ScriptEngineRuntime, a_failed_start_reports_86_closes_and_drops_kept_and_later_inputs)
{
    Fixture f;
    f.refusal = "JSThread widget.sandbox: no threads left";
    f.runtime->end_widget("kept reason");
    f.start();
    f.runtime->queue_event("late");
    f.start();
    // One start line covers three things: the kept end_widget was never replayed, the late event
    // was dropped, and the second start did not reach the sandbox start.
    EXPECT_EQ(f.journal->lines(), std::vector<std::string> { "start src" });
    auto sent = f.sent();
    // The failure is reported once; the second start adds no frame.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, kind::runtime_failure);
    EXPECT_EQ(sent[0].strings[0], "the widget engine could not start: JSThread widget.sandbox: no threads left");
}

TEST(ScriptEngineRuntime, numbers_requests_answers_each_once_and_answers_the_rest_unsupported_at_the_close)
{
    Fixture f;
    f.start();
    auto sink = f.handle->sink();
    ASSERT_TRUE(sink);
    NoEngine engine;
    auto journal = f.journal;
    // Builds a callback that journals its name and result. A result without text shows as "-",
    // followed by the failure as a number, so request 3, rejected below, gives "answer 3 - 4".
    auto callback = [journal](std::string name) {
        return [journal, name](RequestResult result) {
            journal->add("answer " + name + " "
                + (result.unsupported ? "unsupported"
                                      : result.text.value_or("-") + " " + std::to_string(int(result.failure))));
        };
    };
    // Bridge and wallet requests draw on one counter, so these four get the numbers 1 to 4 in call
    // order.
    sink->bridge_request(engine, BridgeRequest { "first", false }, callback("1"));
    sink->bridge_request(engine, BridgeRequest { "second", true }, callback("2"));
    sink->wallet_request(engine, WalletRequest { sign_data("text", "hi"), "w" }, callback("3"));
    sink->bridge_request(engine, BridgeRequest { "fourth", false }, callback("4"));
    f.runtime->answer_request(2, BridgeAnswer { BridgeAnswer::Outcome::Answered, "yes", BridgeAnswer::Failure::None });
    // Request 2 has already been taken out of the table, so this answer finds nothing. The same
    // goes for 99, which was never given out, while -1 is turned away before the lookup.
    f.runtime->answer_request(2, BridgeAnswer { BridgeAnswer::Outcome::Answered, "again" });
    f.runtime->answer_request(99, BridgeAnswer {});
    f.runtime->answer_request(-1, BridgeAnswer {});
    f.runtime->answer_request(
        3, BridgeAnswer { BridgeAnswer::Outcome::Failed, std::nullopt, BridgeAnswer::Failure::Rejected });
    f.runtime->close();
    // After the close a request is answered unsupported at once and sends no frame, which is why
    // four frames are expected below for five requests.
    sink->bridge_request(engine, BridgeRequest { "after", false }, callback("5"));
    // Answered requests come first, in the order of their answers. The close then answers the
    // remaining 1 and 4 by number, and request 5 comes last.
    std::vector<std::string> const expected
        = { "answer 2 yes 0", "answer 3 - 4", "answer 1 unsupported", "answer 4 unsupported", "answer 5 unsupported" };
    EXPECT_EQ(answers_of(f.journal->lines()), expected);
    EXPECT_EQ(f.journal->lines().back(), "answer 5 unsupported");
    EXPECT_EQ(f.journal->lines_starting("terminate"), std::vector<std::string> { "terminate terminated" });

    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 4u);
    std::vector<std::pair<int, int64_t>> kinds;
    for (auto const& frame : sent) {
        kinds.emplace_back(frame.kind, frame.integer);
    }
    std::vector<std::pair<int, int64_t>> const expected_kinds = { { kind::bridge_request, 1 },
        { kind::bridge_request, 2 }, { kind::wallet_request, 3 }, { kind::bridge_request, 4 } };
    EXPECT_EQ(kinds, expected_kinds);
    EXPECT_EQ(sent[2].strings[0], "[1,\"signData\",{\"type\":\"text\",\"text\":\"hi\"},\"w\"]");
}

TEST(ScriptEngineRuntime, forwards_each_host_call_as_its_kind_and_sends_nothing_for_stat)
{
    Fixture f;
    f.start();
    auto sink = f.handle->sink();
    NoEngine e;
    sink->task_begin();
    sink->ops(e, "[1]");
    sink->listen(e, "l");
    sink->prevent_default(e, "p");
    sink->anim(e, "a");
    sink->request_frame();
    sink->log(e, "info", "m");
    sink->diagnostic(e, "k", "d");
    // The one call here that sends nothing: nineteen calls give eighteen frames, and the expected
    // list goes straight from diagnostic to bridge_action.
    sink->stat(e, "s", 1);
    sink->bridge_action(e, "link", "https://x");
    sink->copy_text(e, "c");
    sink->commit_storage(e, "Local", TextMap { { "k", "v" } });
    sink->commit_storage(e, "local", TextMap {});
    sink->set_resize_anchor(e, "\"top\"");
    sink->watch_public_data(e, true);
    sink->mark_loaded();
    sink->cpu_report(e, CpuReport {});
    sink->engine_stopped(e, "why");
    sink->task_end();
    std::vector<int> kinds;
    for (auto const& frame : f.sent()) {
        kinds.push_back(frame.kind);
    }
    std::vector<int> const expected = { kind::task_begin, kind::ops, kind::listen, kind::prevent_default, kind::anim,
        kind::request_frame, kind::log, kind::diagnostic, kind::bridge_action, kind::copy_text, kind::commit_storage,
        kind::commit_storage, kind::resize_anchor, kind::watch_public_data, kind::mark_loaded, kind::cpu_report,
        kind::runtime_failure, kind::task_end };
    EXPECT_EQ(kinds, expected);
    auto sent = f.sent();
    // Counting from 0, the two storage commits are frames 10 and 11, and frame 16 is the runtime
    // failure that engine_stopped sends.
    EXPECT_EQ(sent[10].strings[0], "{\"session\":{\"k\":\"v\"}}");
    EXPECT_EQ(sent[11].strings[0], "{\"local\":{}}");
    EXPECT_EQ(sent[16].strings[0], "why");
}

TEST(ScriptEngineRuntime, release_closes_and_releases_the_engine_handle)
{
    Fixture f;
    f.start();
    EXPECT_EQ(f.runtime->probe("x"), "evaluated x");
    // The fixture holds a reference of its own. Unless it is dropped first, the handle would
    // outlive the runtime and "released" would not be journaled.
    f.handle.reset();
    f.runtime.reset();
    auto lines = f.journal->lines();
    ASSERT_GE(lines.size(), 2u);
    // The order matters: the engine is told to terminate before its handle is released.
    EXPECT_EQ(lines[lines.size() - 2], "terminate terminated");
    EXPECT_EQ(lines.back(), "released");
}

TEST(ScriptEngineRuntime, the_scripted_engine_runs_on_its_own_thread_which_ends_with_the_runtime)
{
    auto journal = std::make_shared<EngineJournal>();
    auto stream = std::make_shared<MemoryStream>();
    auto link = std::make_shared<EngineProcessLink>(std::make_shared<FrameWriter>(stream), 4);
    // Counted before the start, so the checks below measure only the thread that this runtime
    // adds.
    int const before = fake::live_runtime_threads();
    auto runtime = std::make_shared<ScriptEngineRuntime>(link, std::make_shared<OpeningRecord const>(),
        std::make_shared<FixedPlatform>(), fake::scripted_sandbox_start(journal));
    runtime->queue_frame(16.5);
    runtime->start("src", HostConfig {});
    runtime->queue_event("{\"host\":\"ops\",\"text\":\"[]\"}");
    runtime->end_widget("bye");
    EXPECT_EQ(fake::live_runtime_threads(), before + 1);
    // The runtime still holds the handle after end_widget, so this text comes from the ended
    // engine's own evaluate and not from the runtime's check for a missing handle.
    EXPECT_EQ(runtime->probe("journal"), texts::no_runtime);
    runtime.reset();
    // Waits until the count is back at its starting value, which shows that releasing the runtime
    // ended the script thread.
    EXPECT_EQ(fake::wait_for_live_runtime_threads(before), before);
    // The frame queued before the start is replayed ahead of boot. The release terminates the
    // engine again, but only the first reason, "bye", is in the journal.
    std::vector<std::string> const expected
        = { "start src", "frame 16.5", "boot", "event {\"host\":\"ops\",\"text\":\"[]\"}", "terminate bye" };
    EXPECT_EQ(journal->lines(), expected);
    auto sent = frames_of(stream->output());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, kind::ops);
    EXPECT_EQ(sent[1].kind, kind::runtime_failure);
    EXPECT_EQ(sent[1].strings[0], "bye");
}

TEST(ForwardingProxy, a_request_past_the_largest_signed_number_is_unsupported_at_once_and_sends_nothing)
{
    auto stream = std::make_shared<MemoryStream>();
    auto link = std::make_shared<EngineProcessLink>(std::make_shared<FrameWriter>(stream), 2);
    auto state = std::make_shared<EngineRuntimeState>();
    // Leaves exactly one number to give out. The first request takes 9223372036854775807, the
    // largest value the frame's signed integer can hold; a higher one would turn negative there,
    // and answer_request ignores numbers below 1.
    state->request_counter = max_request_number - 1;
    ForwardingProxy proxy(link, state);
    NoEngine engine;
    std::vector<std::string> answers;
    auto record = [&](RequestResult result) { answers.push_back(result.unsupported ? "unsupported" : "answered"); };
    proxy.bridge_request(engine, BridgeRequest { "last", false }, record);
    proxy.bridge_request(engine, BridgeRequest { "past", false }, record);
    proxy.wallet_request(engine, WalletRequest { sign_data("text"), "past" }, record);
    // Both answers belong to the requests past the limit. The first request has none yet, as its
    // callback is still waiting in the table, which the size of 1 below confirms.
    EXPECT_EQ(answers, (std::vector<std::string> { "unsupported", "unsupported" }));
    auto sent = frames_of(stream->output());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, kind::bridge_request);
    EXPECT_EQ(sent[0].integer, 9'223'372'036'854'775'807LL);
    EXPECT_EQ(state->requests.size(), 1u);
}
