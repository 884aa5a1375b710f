/*
 * Starts engines that execute no script and lets a test see what they were told to do. The start
 * function builds the shared state, starts a job thread that owns the engine and returns a handle.
 * Each queueing call on the handle becomes a job on that thread, where the engine adds a line to
 * the journal, and an event with a "host" member also makes the engine call back into its sink.
 * The journal has its own lock, as the test, the script thread and answer callbacks may use it at
 * the same time. The functions at the end count threads by name through /proc, so a test can see
 * runtime threads come and go.
 */
#include "widget-sandbox/host/engine_stream/testing/scripted_sandbox.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

#include <dirent.h>

#include "widget-sandbox/host/engine_stream/engine_shared.h"
#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host::testing {

namespace {

using json::JsonValue;

std::string number_text(double value) { return json::json_number_to_text(value); }

// The failure is written as its number: a result with text "ok" and `None` gives "text ok code 0",
// one without text and with `Timeout` gives "no text code 1". An unsupported result shows neither
// text nor code.
std::string describe(RequestResult const& result)
{
    if (result.unsupported) {
        return "unsupported";
    }
    return (result.text ? "text " + *result.text : std::string("no text")) + " code "
        + std::to_string(static_cast<int>(result.failure));
}

// A missing member and one of another type both give the empty text. Where absence must stay
// visible, `optional_member` is used instead.
std::string string_member(JsonValue const& object, std::string_view key)
{
    auto const* value = object.get(key);
    return value && value->is_string() ? value->as_string() : std::string();
}

std::optional<std::string> optional_member(JsonValue const& object, std::string_view key)
{
    auto const* value = object.get(key);
    if (value && value->is_string()) {
        return value->as_string();
    }
    return std::nullopt;
}

// Gives 0 for a missing member as well as for one that is not a number.
double number_member(JsonValue const& object, std::string_view key)
{
    auto const* value = object.get(key);
    return value && value->is_number() ? value->as_number() : 0;
}

WalletRequest wallet_request_of(JsonValue const& command)
{
    WalletRequest request;
    request.text = string_member(command, "text");
    auto const& params = command.member_or_null("params");
    // Only the exact text "signData" selects the signing parameters. Any other method, or none,
    // falls through to the transaction parameters below.
    if (string_member(command, "method") == "signData") {
        SignDataParams sign;
        sign.type = string_member(params, "type");
        sign.text = optional_member(params, "text");
        sign.bytes = optional_member(params, "bytes");
        sign.schema = optional_member(params, "schema");
        sign.cell = optional_member(params, "cell");
        sign.network = optional_member(params, "network");
        sign.from = optional_member(params, "from");
        request.params = std::move(sign);
        return request;
    }
    SendTransactionParams send;
    if (auto const* valid_until = params.get("valid_until"); valid_until && valid_until->is_number()) {
        // The cast drops a fraction, so 12.9 becomes 12. When the member is missing or not a
        // number, the field stays unset rather than 0.
        send.valid_until = static_cast<int64_t>(valid_until->as_number());
    }
    send.network = optional_member(params, "network");
    send.from = optional_member(params, "from");
    if (auto const* messages = params.get("messages"); messages && messages->is_array()) {
        for (auto const& message : messages->as_array()) {
            // A message without an address or amount is still passed on, with empty texts in their
            // place, while a missing payload or state stays unset.
            send.messages.push_back({ string_member(message, "address"), string_member(message, "amount"),
                optional_member(message, "payload"), optional_member(message, "stateInit") });
        }
    }
    request.params = std::move(send);
    return request;
}

// The engine of a scripted sandbox: the context of its script thread.
class ScriptedEngine final : public CallingEngine {
public:
    ScriptedEngine(std::shared_ptr<EngineJournal> journal, std::shared_ptr<EngineShared> shared, ReportSink report)
        : m_journal(std::move(journal))
        , m_shared(std::move(shared))
        , m_report(std::move(report))
    {
    }

    // Journals `line` unless the engine has ended; answers whether it runs.
    bool take(std::string line)
    {
        if (m_terminated) {
            return false;
        }
        m_journal->add(std::move(line));
        return true;
    }

    // The event is journalled before it is parsed, so its line comes ahead of any answer lines it
    // causes. Text that does not parse, or has no "host" member, leaves just that line.
    void event(std::string const& text)
    {
        if (!take("event " + text)) {
            return;
        }
        auto command = json::json_parse_text(text, 16, json::LoneSurrogates::Replace);
        if (command && command->is_object() && command->get("host")) {
            host_call(*command);
        }
    }

    void terminate(std::string_view reason) override
    {
        // `take` both writes the line and stops a second call, so it must run before the flag is
        // set. The flag in turn is set before the sink is called: a sink that calls `terminate`
        // again from `engine_stopped` then returns here at once instead of recursing.
        if (!take("terminate " + std::string(reason))) {
            return;
        }
        m_terminated = true;
        if (auto sink = m_shared->host_sink()) {
            sink->engine_stopped(*this, reason);
        }
    }

    // Leaves no line of its own, so reading the journal does not change it. After termination the
    // journal can no longer be read this way, only through the `EngineJournal` object.
    std::string evaluate(std::string_view text)
    {
        if (m_terminated) {
            return "ERROR no runtime";
        }
        if (text == "journal") {
            std::string out;
            for (auto const& line : m_journal->lines()) {
                out += (out.empty() ? "" : "\n") + line;
            }
            return out;
        }
        return "ERROR the scripted engine evaluates nothing but \"journal\"";
    }

private:
    // Runs within the event's job on the script thread. A sink operation that blocks therefore
    // holds up every job queued behind it.
    void host_call(JsonValue const& command)
    {
        std::string const op = string_member(command, "host");
        // Handled before the sink is looked up, because it goes to the report sink and so works
        // while no host sink is set.
        if (op == "report") {
            m_journal->add("answer report " + m_report(command.member_or_null("json")));
            return;
        }
        auto sink = m_shared->host_sink();
        if (!sink) {
            m_journal->add("no host sink for " + op);
            return;
        }
        std::string const text = string_member(command, "text");
        std::string const a = string_member(command, "a");
        std::string const b = string_member(command, "b");
        auto const* flag_value = command.get("flag");
        // Only a JSON true counts: the number 1 or the text "true" gives false.
        bool const flag = flag_value && flag_value->is_bool() && flag_value->as_bool();
        // The answer callbacks capture this pointer and not the engine, since an answer may arrive
        // on another thread or after the engine is gone.
        auto journal = m_journal;
        if (op == "ops") {
            sink->ops(*this, text);
        } else if (op == "query") {
            auto answer = sink->query(*this, text);
            m_journal->add("answer query " + answer.text + (answer.binary ? " binary " + *answer.binary : ""));
        } else if (op == "listen") {
            sink->listen(*this, text);
        } else if (op == "prevent_default") {
            sink->prevent_default(*this, text);
        } else if (op == "request_frame") {
            sink->request_frame();
        } else if (op == "log") {
            sink->log(*this, a, b);
        } else if (op == "diagnostic") {
            sink->diagnostic(*this, a, b);
        } else if (op == "stat") {
            sink->stat(*this, text, number_member(command, "number"));
        } else if (op == "set_resize_anchor") {
            sink->set_resize_anchor(*this, text);
        } else if (op == "watch_public_data") {
            sink->watch_public_data(*this, flag);
        } else if (op == "commit_storage") {
            TextMap content;
            if (auto const* members = command.get("content"); members && members->is_object()) {
                for (auto const& member : members->as_object()) {
                    // A value that is not text keeps its key with an empty text. When "content" is
                    // missing or no object, an empty map is committed.
                    content[member.key] = member.value.is_string() ? member.value.as_string() : "";
                }
            }
            sink->commit_storage(*this, string_member(command, "area"), content);
        } else if (op == "bridge_request") {
            // The answer goes straight to the journal and not through `take`, so it is written
            // even when the engine has ended in the meantime.
            sink->bridge_request(*this, BridgeRequest { text, flag },
                [journal](RequestResult result) { journal->add("answer request " + describe(result)); });
        } else if (op == "wallet_request") {
            sink->wallet_request(*this, wallet_request_of(command),
                [journal](RequestResult result) { journal->add("answer wallet " + describe(result)); });
        } else if (op == "copy_text") {
            sink->copy_text(*this, text);
        } else if (op == "bridge_action") {
            sink->bridge_action(*this, a, b);
        } else if (op == "mark_loaded") {
            sink->mark_loaded();
        } else if (op == "cpu_report") {
            // Starts as zeros, so a short list is filled up: [5] gives 5 followed by ten zeros.
            // Numbers past the eleventh are ignored.
            double n[11] = {};
            if (auto const* numbers = command.get("numbers"); numbers && numbers->is_array()) {
                for (size_t i = 0; i < 11 && i < numbers->as_array().size(); ++i) {
                    auto const& v = numbers->as_array()[i];
                    n[i] = v.is_number() ? v.as_number() : 0;
                }
            }
            auto i32 = [](double v) { return static_cast<int32_t>(v); };
            // The values go in by position, so their order must match the field order of
            // `CpuReport`. The casts are needed because brace initialisation refuses to narrow a
            // double to an integer.
            sink->cpu_report(*this,
                CpuReport { n[0], static_cast<uint64_t>(n[1]), n[2], n[3], n[4], i32(n[5]), i32(n[6]), i32(n[7]),
                    i32(n[8]), i32(n[9]), i32(n[10]) });
        } else if (op == "engine_stopped") {
            // Calls the sink only. `m_terminated` stays unset, so the engine goes on taking jobs,
            // unlike after `terminate`.
            sink->engine_stopped(*this, text);
        } else if (op == "anim") {
            sink->anim(*this, text);
        } else if (op == "task_begin") {
            sink->task_begin();
        } else if (op == "task_end") {
            sink->task_end();
        } else {
            m_journal->add("unknown host operation " + op);
        }
    }

    std::shared_ptr<EngineJournal> const m_journal;
    std::shared_ptr<EngineShared> const m_shared;
    ReportSink const m_report;
    // Needs no lock, as it is read and written on the script thread alone: the handle reaches the
    // engine through jobs.
    bool m_terminated { false };
};

// The caller's side of the engine. Arguments are turned into text on the calling thread, and the
// engine decides later, when the job runs, whether the line is still taken.
class ScriptedEngineHandle final : public EngineHandle {
public:
    ScriptedEngineHandle(
        std::shared_ptr<EngineShared> shared, jobs::JobThreadHandle<ScriptedEngine> thread, bool withhold_chat_data)
        : m_shared(std::move(shared))
        , m_thread(std::move(thread))
        , m_withhold_chat_data(withhold_chat_data)
    {
    }
    // The thread handle's release stops and joins the thread (not on itself).
    ~ScriptedEngineHandle() override = default;

    // Takes effect at once and not in queue order: events already queued but not yet run will find
    // the new sink. It leaves no journal line.
    void set_host_sink(std::shared_ptr<HostSink> sink) override { m_shared->set_host_sink(std::move(sink)); }
    bool boot() override
    {
        // The result of the post is handed back here, while the other queueing methods drop it
        // through the private `post`.
        return jobs::JobThread::post(*m_thread.shared(), [](ScriptedEngine& engine) { engine.take("boot"); });
    }
    void queue_event(std::string event) override
    {
        post([event = std::move(event)](ScriptedEngine& engine) { engine.event(event); });
    }
    void queue_activation(std::string event, int32_t gesture) override
    {
        journal("activation " + event + " " + std::to_string(gesture));
    }
    void queue_frame(double frame_time) override { journal("frame " + number_text(frame_time)); }
    void queue_viewport(double w, double h, double dpr) override
    {
        journal("viewport " + number_text(w) + " " + number_text(h) + " " + number_text(dpr));
    }
    void queue_resize(std::string entries) override { journal("resize " + entries); }
    void queue_theme(std::string scheme, TextMap params) override
    {
        auto object = JsonValue::object();
        // The map is iterated in key order, so equal params give equal journal lines however they
        // were filled.
        for (auto const& [key, value] : params) {
            object.set_str(key, value);
        }
        journal("theme " + scheme + " " + json::json_to_string(object));
    }
    void queue_safe_area(SafeArea const& a) override
    {
        journal("safe-area " + number_text(a.top) + " " + number_text(a.right) + " " + number_text(a.bottom) + " "
            + number_text(a.left) + " " + number_text(a.corner_left) + " " + number_text(a.corner_right));
    }
    // Runs on the caller's thread and is not journalled. With the flag set the payload comes back
    // empty, so queueing it then writes "chat-data - -".
    ChatPayload check_chat_data(ChatPayload data) override { return m_withhold_chat_data ? ChatPayload {} : data; }
    void queue_chat_data(ChatPayload data) override
    {
        journal("chat-data " + data.chat_data.value_or("-") + " " + data.public_data.value_or("-"));
    }
    void queue_visibility(bool visible) override { journal(visible ? "visibility true" : "visibility false"); }
    void pause(double now_ms) override { journal("pause " + number_text(now_ms)); }
    void resume(double now_ms) override { journal("resume " + number_text(now_ms)); }
    void charge_cpu(double milliseconds) override { journal("charge " + number_text(milliseconds)); }
    void terminate(std::string reason) override
    {
        // Termination waits its turn like any other job, so work queued before it still reaches
        // the journal and work queued after it is dropped.
        post([reason = std::move(reason)](ScriptedEngine& engine) { engine.terminate(reason); });
    }
    std::string evaluate(std::string_view text) override
    {
        // Waits for the answer from the script thread, so jobs the caller queued earlier have run
        // by the time it returns. When the call yields no answer, the text is the same as for a
        // terminated engine.
        auto answer = jobs::JobThread::call(
            *m_thread.shared(), [text = std::string(text)](ScriptedEngine& engine) { return engine.evaluate(text); });
        return answer.value_or("ERROR no runtime");
    }

private:
    template<typename F> void post(F job) { (void)jobs::JobThread::post(*m_thread.shared(), std::move(job)); }
    // Goes through the script thread instead of adding to the journal directly. That keeps the
    // lines in job order and lets `take` refuse them after termination.
    void journal(std::string line)
    {
        post([line = std::move(line)](ScriptedEngine& engine) mutable { engine.take(std::move(line)); });
    }

    std::shared_ptr<EngineShared> const m_shared;
    // Declared after `m_shared` and therefore destroyed first, so the script thread is joined
    // while this handle still holds the shared state.
    jobs::JobThreadHandle<ScriptedEngine> m_thread;
    bool const m_withhold_chat_data;
};

}

void EngineJournal::add(std::string line)
{
    std::lock_guard guard(m_lock);
    m_lines.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can walk it while engines go on adding lines.
std::vector<std::string> EngineJournal::lines() const
{
    std::lock_guard guard(m_lock);
    return m_lines;
}

std::vector<std::string> EngineJournal::lines_starting(std::string_view prefix) const
{
    std::vector<std::string> out;
    // `lines` takes the lock itself, and a std::mutex must not be locked twice by one thread, so
    // none is taken here. The loop moves texts out of the copy, which leaves the journal
    // untouched.
    for (auto& line : lines()) {
        if (line.starts_with(prefix)) {
            out.push_back(std::move(line));
        }
    }
    return out;
}

SandboxStart scripted_sandbox_start(std::shared_ptr<EngineJournal> journal, ScriptedSandboxOptions options)
{
    // The returned function can be called repeatedly. Engines started from it share one journal,
    // so their lines may interleave.
    return [journal = std::move(journal), options = std::move(options)](std::string source, HostConfig config,
               std::shared_ptr<OpeningRecord const>, ReportSink report,
               std::shared_ptr<service_api::PlatformServices> platform) -> base::Result<std::shared_ptr<EngineHandle>> {
        // Written before the refusal is checked, so a refused start shows up in the journal too.
        journal->add("start " + source);
        if (options.refusal) {
            return base::Error(*options.refusal);
        }
        // Must happen before the next line, which moves the config into the shared state.
        config.context = normalised_permissions(std::move(config.context));
        auto shared = std::make_shared<EngineShared>(std::move(config), std::move(platform));
        // A failed thread start returns its error from here, before a handle exists. The factory
        // captures `shared` by copy because the handle below needs it as well.
        auto thread = BASE_TRY(jobs::JobThread::start<ScriptedEngine>(std::string(sandbox_thread_name),
            [journal, shared, report = std::move(report)](
                std::shared_ptr<jobs::JobThreadShared<ScriptedEngine>> const&) mutable {
                return std::make_unique<ScriptedEngine>(journal, shared, std::move(report));
            }));
        return std::shared_ptr<EngineHandle>(
            std::make_shared<ScriptedEngineHandle>(std::move(shared), std::move(thread), options.withhold_chat_data));
    };
}

// Linux lists each thread of the process as a directory whose "comm" file holds its name. The
// kernel keeps at most 15 characters of a name, so a longer `name` never matches; "widget.sandbox"
// has 14. Answers -1 when the list cannot be opened.
int live_threads_named(std::string_view name)
{
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        // A thread may end between the listing and this read. Its file then yields no line and it
        // is not counted.
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    ::closedir(tasks);
    return count;
}

int live_runtime_threads()
{
    // Three separate passes, not one snapshot, so a thread that starts or ends in between may be
    // missed. Without a readable list the sum is -3, which equals no real count.
    return live_threads_named("widget.sandbox") + live_threads_named("widget.probe")
        + live_threads_named("widget.reaper");
}

int wait_for_live_runtime_threads(int count)
{
    int seen = live_runtime_threads();
    // The count is taken once before the first sleep, so a match costs no wait. Otherwise up to
    // 10000 sleeps of at least 1 ms give about ten seconds or more, after which the caller has to
    // compare the returned count itself.
    for (int i = 0; i < 10000 && seen != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = live_runtime_threads();
    }
    return seen;
}

}
