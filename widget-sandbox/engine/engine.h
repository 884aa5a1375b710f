#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "widget-sandbox/cpu_budget/cpu_window.h"
#include "widget-sandbox/engine/bridge.h"
#include "widget-sandbox/engine/script_context.h"
#include "widget-sandbox/engine/script_timers.h"
#include "widget-sandbox/host/engine_stream/engine_handle.h"
#include "widget-sandbox/host/engine_stream/engine_shared.h"
#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/sdk_policy/haptic_limiter.h"

namespace widget_sandbox::engine {

// The messenger's three bundles; the renderer's may be empty.
struct BundleTexts {
    std::string sandbox;
    std::string validator;
    std::string renderer;
};

// Sets a one-shot timer on the engine's script thread that runs `work` with the engine
// (only while it lives); the handle cancels it.
using EngineTimerSetter = std::function<jobs::TimerHandle(double delay_seconds, std::function<void()> work)>;

// The host's intl service: an intl request object in, the host's answer text out (empty
// when none came). Called on the script thread; may block until the host answers.
using IntlService = host::ReportSink;

// Posts `work` to run on the engine's script thread after the jobs queued before it; false,
// and the work dropped unrun, once that thread has stopped. Any thread.
using EnginePoster = std::function<bool(std::function<void()> work)>;

// The statistics the engine reports to its host.
struct StatsRecord {
    double task_cpu_ms { 0 };
    uint64_t memory_in_use { 0 };
    double query_ms { 0 };
    double cpu_window_usage { 0 };
    double host_cpu_ms { 0 };
    int32_t tasks_run { 0 };
    int32_t ops { 0 };
    int32_t queries { 0 };
    int32_t cache_hits { 0 };
    int32_t missed { 0 };
    int32_t deferred { 0 };
};

// One widget's engine: its script context, the boot, the event pump with the CPU budget,
// the promise-job drain with "endTick", the `__host` operations, the script timers and
// the external scripts. Reports go to the host sink of `EngineShared` and never to the
// script. Thread affinity: the widget's script thread only; other threads post jobs.
class Engine final : public host::CallingEngine, public std::enable_shared_from_this<Engine> {
public:
    // The sandbox bundle runs through `compiled_scripts`, the process's cache when none is given.
    // "intl" asks `intl` (answering "" without one); bridge answers and refusals reach the
    // script thread through `post`, by default the script thread slot of `shared`.
    Engine(std::shared_ptr<host::EngineShared> shared, std::shared_ptr<BundleTexts const> bundles, std::string html,
        EngineTimerSetter set_timer, ozmin::vm::CompiledScriptCache* compiled_scripts = nullptr, IntlService intl = {},
        EnginePoster post = {});
    ~Engine() override;

    // Boots the widget once: context, host functions, stamps, bundle, `__kwDispatch`,
    // the host globals deleted, "boot" and "loaded", then the early events.
    void boot();
    // The meter slot the boot's context charges (one of its own when none is given before
    // the boot), so that the widget's other memory can share the account.
    void use_meter_slot(std::shared_ptr<ozmin::meter::MeterSlot> slot) { m_meter_slot = std::move(slot); }
    // The collector's stress mode for the boot's context (`ScriptContext::create`); set
    // before the boot.
    void use_gc_stress(ozmin::vm::gc::StressSchedule schedule) { m_gc_stress = schedule; }
    // An event from the host: held until the boot, then pumped.
    void deliver_event(std::string name, std::string payload);
    // Runs one event as a task, or defers it while a budget window is spent. True when
    // handled (run, or dropped because the engine ended).
    bool pump_event(std::string_view name, std::string_view payload);
    // Stops the engine once with `reason`; the host learns it through `engine_stopped`.
    void terminate(std::string_view reason) override;
    // As `terminate`, and interrupts a running script at its next check.
    void terminate_now(std::string_view reason);

    void visibility_changed(bool visible);
    void set_safe_area(host::SafeArea const& area);
    void charge_host_cpu(double milliseconds);
    // New bot data: checked, reported when refused, and handed to the script as a "bridge" event.
    void apply_bot_data(host::ChatPayload const& data);
    void finger_down(double now_ms) { m_haptics.finger_down(now_ms); }
    void finger_lifted(double now_ms) { m_haptics.finger_lifted(now_ms); }
    // The host's debug probe: the expression's text, or "ERROR …".
    std::string debug_evaluate(std::string_view expression);
    // Runs the deferred tasks (the wake timer and the widget becoming visible).
    void run_deferred();

    bool is_terminated() const { return m_terminated; }
    bool is_booted() const { return m_context != nullptr; }
    bool is_visible() const { return m_visible; }
    StatsRecord const& stats() const { return m_stats; }
    std::string const& current_task() const { return m_task_name; }
    ScriptContext* context_for_testing() { return m_context.get(); }
    size_t armed_timers_for_testing() const { return m_timers.size(); }

    // The `__host` operations, with the op and payload texts.
    HostAnswer host_call(std::string_view op, std::string_view payload);
    // A bridge call of the script: parsed, checked, held to the tap, preview, in-flight and
    // background-rate rules, and forwarded to the host sink.
    void bridge(std::string_view payload);
    // The answer of the request or wallet call `id`, as its answer slot posts it.
    void on_bridge_answer(int32_t id, bool wallet, BridgeAnswer answer);

private:
    std::shared_ptr<host::HostSink> sink() const { return m_shared->host_sink(); }
    host::HostConfig const& config() const { return m_shared->config(); }
    double steady_seconds() const;
    double thread_cpu_seconds() const;

    void emit(std::string_view name, std::string detail);
    std::optional<std::string> dispatch(std::string_view name, std::string_view payload);
    void drain_jobs();
    void run_external_scripts();
    void report_uncaught(ScriptOutcome const& outcome, std::string_view task_name);
    void arm_task_limits();
    void start_task(std::string_view name);
    // The end of a task: drain, external scripts, the layout-query check, the charges.
    void finish_task(double cpu_start);
    void account_task(double cpu_start);
    void defer_task(std::string_view name, std::string_view payload);
    void schedule_wake(double at_seconds);
    void report_stats(bool force);
    bool run_task(std::string_view name, std::string_view payload, double task_limit_ms);

    void set_script_timer(std::string_view payload);
    void fire_script_timer(int32_t id);
    void commit_storage(std::string_view payload);
    void report_storage_rejected(std::string detail);
    HostAnswer layout_query(std::string_view payload);
    void count_ops(std::string_view payload);

    // The bridge.
    bool tap_available() const;
    void consume_tap();
    void emit_counted(int32_t& count, std::string_view name, std::string detail);
    void bridge_request(BridgeCall const& call);
    void bridge_wallet(BridgeCall call);
    void send_request(int32_t id, std::string data, bool wallet);
    // Reports the refusal and answers the script with it after its current call.
    void refuse_request(int32_t id, std::string detail, std::string_view error, std::string_view reason);
    // An answer slot: the first answer is posted to the script thread, later ones ignored.
    host::AnswerCallback answer_slot(int32_t id, bool wallet);

    std::shared_ptr<host::EngineShared> const m_shared;
    std::shared_ptr<BundleTexts const> const m_bundles;
    std::string const m_html;
    EngineTimerSetter const m_set_timer;
    ozmin::vm::CompiledScriptCache& m_compiled_scripts;
    IntlService const m_intl;
    EnginePoster const m_post;

    std::shared_ptr<ozmin::meter::MeterSlot> m_meter_slot;
    std::optional<ozmin::vm::gc::StressSchedule> m_gc_stress;

    std::unique_ptr<ScriptContext> m_context;
    bool m_boot_started { false };
    bool m_terminated { false };
    bool m_visible;
    bool m_frame_pending { false };
    host::SafeArea m_safe_area;

    std::vector<std::pair<std::string, std::string>> m_pending_events;
    std::vector<std::pair<std::string, std::string>> m_deferred;
    std::map<std::string, int32_t> m_deferral_counts;
    double m_last_deferral_report { -1e300 };
    std::optional<jobs::TimerHandle> m_wake_timer;
    double m_wake_at { 0 };
    double m_hidden_wake_at { 0 };

    std::string m_task_name { "boot" };
    double m_task_cpu_limit { 0 };
    double m_compile_ms { 0 };
    int32_t m_task_queries { 0 };
    double m_task_query_ms { 0 };
    double m_ops_cost { 0 };
    std::string m_query_budget_reason;
    std::optional<std::string> m_pending_bytes;
    int32_t m_current_activation { 0 };
    int32_t m_consumed_activation { 0 };

    cpu_budget::CpuWindow m_cpu_window;
    cpu_budget::CpuWindow m_main_thread_window;
    StatsRecord m_stats;
    double m_last_stats_report { 0 };
    double m_last_memory_sample { 0 };
    std::optional<jobs::TimerHandle> m_stats_timer;

    ScriptTimerTable m_timers;
    sdk_policy::HapticLimiter m_haptics;
    int32_t m_storage_reports { 0 };

    // The bridge's state: one request or wallet call in flight, the background request held
    // while hidden, the follow-up window of a tap-made call, and the counted reports.
    struct BridgeState {
        bool in_flight { false };
        bool background_pending { false };
        bool tap_made { false };
        bool follow_up_open { false };
        double answer_time_ms { 0 };
        bool background_sent { false };
        double background_time_ms { 0 };
        std::optional<std::pair<int32_t, std::string>> held_background;
        int32_t rejected_reports { 0 };
        int32_t preview_reports { 0 };
        int32_t activation_reports { 0 };
        int32_t request_reports { 0 };
    };
    BridgeState m_bridge;
};

}

namespace widget_sandbox::host {

// The context of a widget's "widget.sandbox" thread: its engine.
class WidgetEngine {
public:
    explicit WidgetEngine(std::shared_ptr<engine::Engine> engine)
        : m_engine(std::move(engine))
    {
    }
    engine::Engine& engine() { return *m_engine; }
    std::shared_ptr<engine::Engine> const& shared_engine() const { return m_engine; }

private:
    std::shared_ptr<engine::Engine> m_engine;
};

}
