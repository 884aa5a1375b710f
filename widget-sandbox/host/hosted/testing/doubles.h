#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/host/hosted/script_engine.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/hosted/validator.h"
#include "widget-sandbox/jobs/thread.h"

namespace widget_sandbox::host::hosted::testing {

// Platform services whose steady clock moves only when the test moves it.
class FakePlatform final : public service_api::PlatformServices {
public:
    double thread_cpu_seconds() override { return 0; }
    int32_t time_zone_offset(int64_t) override { return 0; }
    void random(std::span<uint8_t> buffer) override
    {
        for (auto& byte : buffer) {
            byte = 4;
        }
    }
    double steady_seconds() override { return m_now.load(); }
    void advance(double seconds) { m_now.store(m_now.load() + seconds); }

private:
    std::atomic<double> m_now { 100.0 };
};

// What the doubles saw, in order, each line with what it was given. Thread-safe.
class CallLog {
public:
    void add(std::string line);
    std::vector<std::string> lines() const;
    // The lines that begin with `prefix`.
    std::vector<std::string> with_prefix(std::string_view prefix) const;
    // Waits (at most 10 s, then answers false) until a line begins with `prefix`.
    bool wait_for(std::string_view prefix, size_t count = 1) const;
    void clear();

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_added;
    std::vector<std::string> m_lines; // Guarded by m_lock.
};

class FakeScriptEngine;
class FakeRenderer;

// The shared record of one test's doubles: how they answer and what they saw.
struct Doubles {
    CallLog log;
    // Validator answers by function name; a missing one echoes the first argument.
    std::map<std::string, std::string> validator_answers;
    int32_t node_count { 0 };
    std::optional<std::string> validator_boot_failure;
    // Runs on the validator thread before the boot answers.
    std::function<void()> before_validator_boot;
    std::optional<std::string> sandbox_failure;
    bool renderer_gives_nothing { false };
    // The renderer reports ready when asked.
    bool renderer_ready_at_once { true };
    // The renderer answers queries: {"type":"result","qid":N,"result":{"answer":<query>}}.
    bool renderer_answers_queries { true };
    // Before answering a query, the renderer asks the messenger this over kind 97.
    std::optional<std::string> renderer_request_before_answer;
    // The engine reports its stop to the sink (as a widget engine does).
    bool engine_reports_stop { true };
    // Runs on the script thread when the engine boots.
    std::function<void(FakeScriptEngine&)> on_boot;

    std::mutex lock;
    // Guarded by lock.
    std::weak_ptr<FakeScriptEngine> engine;
    std::weak_ptr<FakeRenderer> renderer;
    std::shared_ptr<FatalSlot> fatal;
    DiagnosticRelay relay;
    ChargeHook charge_hook;

    std::shared_ptr<FakeScriptEngine> current_engine()
    {
        std::lock_guard guard(lock);
        return engine.lock();
    }
    std::shared_ptr<FakeRenderer> current_renderer()
    {
        std::lock_guard guard(lock);
        return renderer.lock();
    }
};

struct FakeEngineState { };

// The widget's script engine: a real "widget.sandbox" job thread whose jobs record
// what they were given; `post_terminate` reports the end to the sink once.
class FakeScriptEngine final : public ScriptEngine, public CallingEngine {
public:
    FakeScriptEngine(std::shared_ptr<Doubles> doubles, jobs::JobThreadHandle<FakeEngineState> thread)
        : m_doubles(std::move(doubles))
        , m_thread(std::move(thread))
    {
    }
    ~FakeScriptEngine() override { stop(); }

    std::string evaluate(std::string_view text) override;
    void boot() override;
    void queue_event(std::string event) override { record("event " + event); }
    void queue_activation(std::string event, uint32_t gesture) override
    {
        record("activation " + std::to_string(gesture) + " " + event);
    }
    void queue_frame(double time) override { record("frame " + std::to_string(time)); }
    void queue_viewport(double w, double h, double d) override;
    void queue_resize(std::string entries) override { record("resize " + entries); }
    void queue_theme(std::string scheme, TextMap params) override;
    void queue_safe_area(SafeArea const& area) override;
    void queue_visibility(bool visible) override { record(visible ? "visibility true" : "visibility false"); }
    void queue_chat_data(ChatPayload data) override { record("chat " + data.chat_data.value_or("-")); }
    void pause(double) override { record("pause"); }
    void resume(double) override { record("resume"); }
    void charge_cpu(double milliseconds) override { record("charge " + std::to_string(milliseconds)); }
    void post_terminate(std::string reason) override;
    void set_host_sink(std::shared_ptr<HostSink> sink) override;
    void stop() override;

    // CallingEngine: the sink's stop of a fatal validator, on the script thread.
    void terminate(std::string_view reason) override;

    std::shared_ptr<HostSink> sink() const;
    // Runs `job` on the script thread with the sink and waits for it.
    void run_on_script_thread(std::function<void(FakeScriptEngine&)> job);

private:
    void record(std::string line);

    std::shared_ptr<Doubles> const m_doubles;
    mutable std::mutex m_lock;
    // Guarded by m_lock.
    std::optional<jobs::JobThreadHandle<FakeEngineState>> m_thread;
    std::shared_ptr<HostSink> m_sink;
    // Script thread only.
    bool m_terminated { false };
};

// The validator context: answers from the doubles' table and records every call.
class FakeValidatorContext final : public ValidatorContext {
public:
    explicit FakeValidatorContext(std::shared_ptr<Doubles> doubles)
        : m_doubles(std::move(doubles))
    {
    }
    std::string call(std::string_view name, std::vector<std::string> const& arguments) override;
    int32_t node_count() override;
    void set_charge_hook(ChargeHook hook) override;

private:
    std::shared_ptr<Doubles> const m_doubles;
};

// The renderer: records host messages, reports ready and answers queries as the
// doubles say, and takes kind-35 texts through the link's input target.
class FakeRenderer final : public RendererHandle, public std::enable_shared_from_this<FakeRenderer> {
public:
    FakeRenderer(std::shared_ptr<Doubles> doubles, std::shared_ptr<HostedLink> link)
        : m_doubles(std::move(doubles))
        , m_link(std::move(link))
    {
    }

    void attach(RendererCallbacks callbacks) override;
    void want_ready() override;
    void host_message(std::string text) override;
    void set_theme(std::string_view scheme) override;
    void close() override;

    // Sends a renderer-to-host message as the renderer would, from any thread.
    void report(std::string text);
    void report_diagnostic(std::string kind, std::string text);
    std::vector<std::string> messages() const;

private:
    std::shared_ptr<Doubles> const m_doubles;
    std::shared_ptr<HostedLink> const m_link;
    mutable std::mutex m_lock;
    // Guarded by m_lock.
    RendererCallbacks m_callbacks;
    std::vector<std::string> m_messages;
};

// Hosted components over the doubles (no engine runtime, no forwarding sink unless given).
HostedComponents doubled_components(std::shared_ptr<Doubles> doubles,
    std::shared_ptr<service_api::PlatformServices> platform, std::shared_ptr<HostSink> forwarding = nullptr);

// The number of this process's threads named as a runtime's threads are (the system
// keeps 15 bytes of a name: "widget.validator" shows as "widget.validato").
size_t thread_count();

}
