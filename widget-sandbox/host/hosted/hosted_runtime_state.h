#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/host/hosted/script_engine.h"
#include "widget-sandbox/host/hosted/validator.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/settings/host_config.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host::hosted {

// The most engine-origin messages, and bytes of their text, the host keeps for a
// renderer that has not reported ready; one more overflows the backlog.
constexpr uint64_t max_backlog_entries = 0x4000;
constexpr uint64_t max_backlog_bytes = 0x4000000;
// How long a query waits for the renderer, host-wait time not counted.
constexpr double query_deadline_seconds = 3.0;
// The limits of the renderer's paint-limit reports.
constexpr int32_t max_paint_boxes = 16;
constexpr int32_t max_backdrop_boxes = 2;
// How deep a renderer message may nest.
constexpr int32_t max_renderer_message_depth = 128;

// One message kept until the renderer is ready.
struct BacklogEntry {
    std::string text;
    // Caused by the script (counted against the limits), not the host's own.
    bool engine_origin { false };
};

// Which renderer events are one user activation.
struct ActivationTracker {
    std::string type;
    uint32_t gesture { 0 };
    bool counted { false };
};

// What the host start hands the host thread to build its state from.
struct HostStartData {
    Theme theme;
    std::string scheme;
    HostConfig config;
};

// The host thread's own state: built on the host thread when it starts and touched
// only there (jobs receive it). `current()` finds it from code running on that thread.
class HostThreadState {
public:
    explicit HostThreadState(HostStartData data);
    ~HostThreadState();
    HostThreadState(HostThreadState const&) = delete;
    HostThreadState& operator=(HostThreadState const&) = delete;

    // The calling thread's state; null off a host thread.
    static HostThreadState* current();

    std::vector<BacklogEntry> backlog;
    std::string scheme;
    Theme theme;
    std::shared_ptr<RendererHandle> renderer;
    uint64_t backlog_bytes { 0 };
    uint64_t backlog_count { 0 };
    double last_inner_width { 0 };
    double last_inner_height { 0 };
    double last_device_pixel_ratio { 0 };
    // Its `content_safe_area` is the current safe area.
    HostConfig config;
    ActivationTracker activation;
    int32_t query_number { 0 };
    uint32_t ops_sent { 0 };
    bool ready { false };
    bool boot_posted { false };
    bool setup_sent { false };
    bool overflowed { false };
};

using HostThreadShared = jobs::JobThreadShared<HostThreadState>;

// The four messenger notices of the host, bound to the runtime's outgoing link.
struct HostNotices {
    std::function<void(std::string_view kind, std::string_view text)> diagnostic; // 76
    std::function<void()> renderer_ready; // 99
    std::function<void()> viewport_answered; // 100
    std::function<void(int32_t count)> node_count; // 101
};

// One query of the script waiting for the renderer's answer.
struct PendingQuery {
    std::string result { "null" };
    std::optional<std::string> binary;
    double paused { 0 };
    int32_t renderer_number { 0 };
    bool answered { false };
};

// The host record shared by every thread of one hosted runtime. Thread-safe: each
// group of fields has its own lock, named at the fields; the host-thread steps take a
// `HostThreadState` and run only on the host thread.
class HostedRuntimeState : public std::enable_shared_from_this<HostedRuntimeState> {
public:
    HostedRuntimeState(std::shared_ptr<service_api::PlatformServices> platform,
        std::shared_ptr<HostThreadShared> host_queue, HostNotices notices, double started_at);
    ~HostedRuntimeState();

    service_api::PlatformServices& platform() const { return *m_platform; }
    std::shared_ptr<HostThreadShared> const& host_queue() const { return m_host_queue; }
    bool is_host_thread() const { return m_host_queue->is_current(); }

    // Runs `step` with the host thread's state: at once on the host thread (dropped
    // when its state is gone), else as a job that keeps this record alive.
    template<typename F> void on_host_thread(F step)
    {
        if (is_host_thread()) {
            if (auto* state = HostThreadState::current()) {
                step(*state);
            }
            return;
        }
        (void)jobs::JobThread::post(*m_host_queue,
            [self = shared_from_this(), step = std::move(step)](HostThreadState& state) mutable { step(state); });
    }

    // Write-once slots filled by the host start.
    void set_engine(std::shared_ptr<ScriptEngine> engine);
    std::shared_ptr<ScriptEngine> engine() const;
    void set_validator(std::shared_ptr<ValidatorHandle> validator);
    std::shared_ptr<ValidatorHandle> current_validator() const;
    void set_clock(std::function<HostClockReading()> clock);
    // Without a clock: the platform's steady seconds, no host wait.
    HostClockReading clock_reading() const;
    void set_stop_text(std::string text);
    std::string stop_text() const;
    void set_ops_tap(std::function<void(std::string_view)> tap);
    void set_started_at(double seconds) { m_started_at.exchange(seconds); }
    double started_at() const { return m_started_at.load(); }

    bool is_dead() const { return m_dead.load(); }
    bool is_closed() const { return m_closed.load(); }
    // True for the first call.
    bool mark_dead() { return !m_dead.exchange(true); }

    void set_validator_busy(bool busy);
    bool is_validator_busy() const;

    // The status block.
    uint32_t node_count() const;
    std::optional<std::string> end_reason() const;
    std::optional<double> load_time() const;

    // Queries: registers a new current query and answers its id.
    uint64_t register_query();
    // Waits for query `id`'s answer or its deadline (3 s from `start`, host wait not
    // counted); answers the text, binary and host-wait seconds for the script.
    LinkAnswer wait_for_query(uint64_t id, HostClockReading start);
    // Completes the current query (if any) with `text` and `binary`.
    void complete_query(std::string_view text, std::optional<std::string> binary = std::nullopt);
    // As `complete_query`, only when the current query was sent with `renderer_number`.
    void complete_query(std::string_view text, std::optional<std::string> binary, int32_t renderer_number);
    // Wakes every waiting query to look at its deadline again.
    void wake_queries();

    // Diagnostics: to the messenger as kind 76.
    void report_diagnostic(std::string_view kind, std::string_view text);
    // The renderer side's diagnostics, through the host thread, dropped once closed.
    static void on_engine_message(std::weak_ptr<HostedRuntimeState> const& host, std::string kind, std::string text);
    // The validator's and engine's diagnostics.
    static void relay_diagnostic(
        std::weak_ptr<HostedRuntimeState> const& host, std::string_view kind, std::string_view text);
    // The validator's running time, charged to the engine's processor budget.
    static void charge_validator_time(std::weak_ptr<HostedRuntimeState> const& host, double amount);

    // Renderer messages: from any thread, handled on the host thread.
    static void on_renderer_message(std::weak_ptr<HostedRuntimeState> const& host, std::string text);
    void handle_renderer_message(std::string_view text, HostThreadState& state);

    // Theme and safe area.
    void update_theme(Theme theme);
    void apply_theme(HostThreadState& state, Theme theme);
    void apply_safe_area(HostThreadState& state, SafeArea const& area);
    void push_initial_state(HostThreadState& state);
    void send_host_message(HostThreadState& state, std::string text);

    // Host-thread steps behind the host sink.
    bool send_to_renderer(HostThreadState& state, std::string text);
    void deliver_ops(HostThreadState& state, std::string const& list, uint32_t count);
    void send_query(HostThreadState& state, std::optional<std::string> const& query, uint64_t id);
    void send_anim(HostThreadState& state, std::string_view list);
    void loaded(HostThreadState& state, double milliseconds);
    void end(HostThreadState& state, std::string reason);
    // Any thread but the script thread; waits for the script thread to end.
    void close();
    void install_renderer(HostThreadState& state, std::shared_ptr<RendererHandle> renderer);

private:
    void post_to_engine_terminate(std::string reason);
    void complete_current(
        std::string_view text, std::optional<std::string> binary, std::optional<int32_t> renderer_number);

    std::shared_ptr<service_api::PlatformServices> const m_platform;
    std::shared_ptr<HostThreadShared> const m_host_queue;
    HostNotices const m_notices;
    std::atomic<double> m_started_at;

    mutable std::mutex m_slots_lock;
    // Guarded by m_slots_lock.
    std::shared_ptr<ScriptEngine> m_engine;
    std::function<HostClockReading()> m_clock;
    std::function<void(std::string_view)> m_ops_tap;

    mutable std::shared_mutex m_validator_lock;
    std::shared_ptr<ValidatorHandle> m_validator; // Guarded by m_validator_lock.

    mutable std::mutex m_stop_text_lock;
    std::string m_stop_text; // Guarded by m_stop_text_lock.

    mutable std::mutex m_busy_lock;
    bool m_validator_busy { false }; // Guarded by m_busy_lock.

    mutable std::mutex m_status_lock;
    std::condition_variable m_status_changed;
    // Guarded by m_status_lock.
    uint32_t m_node_count { 0 };
    bool m_loaded { false };
    std::optional<double> m_load_time;
    std::optional<std::string> m_end_reason;
    bool m_first_viewport { false };

    mutable std::mutex m_pending_lock;
    std::condition_variable m_answered;
    // Guarded by m_pending_lock.
    std::optional<uint64_t> m_current_query;
    uint64_t m_query_counter { 0 };
    std::map<uint64_t, PendingQuery> m_pending;

    std::atomic<bool> m_dead { false };
    std::atomic<bool> m_closed { false };
};

}
