#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::engine::testing {

// The real thread CPU clock and steady clock (so that deadlines pass), the steady clock
// moved ahead by what the test adds; random bytes are 7. A frozen steady clock moves only by
// what the test adds, for rules read at the millisecond; a frozen CPU clock never moves, for
// rules that must not depend on how fast the build runs (sanitizers).
class TestPlatform final : public service_api::PlatformServices {
public:
    enum class Steady : uint8_t { Real, Frozen };
    enum class Cpu : uint8_t { Real, Frozen };
    explicit TestPlatform(Steady steady = Steady::Real, Cpu cpu = Cpu::Real)
        : m_frozen(steady == Steady::Frozen)
        , m_cpu_frozen(cpu == Cpu::Frozen)
    {
    }
    double thread_cpu_seconds() override;
    int32_t time_zone_offset(int64_t) override { return 3600; }
    void random(std::span<uint8_t> buffer) override;
    double steady_seconds() override;
    void advance(double seconds) { m_offset.store(m_offset.load() + seconds); }
    // Every later call of `random` moves the steady clock on by `seconds`.
    void advance_on_random(double seconds) { m_random_step.store(seconds); }

private:
    bool const m_frozen;
    bool const m_cpu_frozen;
    std::atomic<double> m_random_step { 0 };
    std::atomic<double> m_offset { 1000.0 };
};

// A host sink that writes every call as one line. Thread-safe.
class RecordingSink final : public host::HostSink {
public:
    std::vector<std::string> lines() const;
    std::vector<std::string> lines_starting(std::string_view prefix) const;
    // Waits (at most 20 s) until `count` lines start with `prefix`.
    bool wait_for(std::string_view prefix, size_t count = 1) const;
    // The answer of every layout query.
    host::LinkAnswer query_answer { "{\"ok\":1}", std::string("\x01\x02", 2), 0 };
    // Runs while a layout query is answered (a test's clock moves on here).
    std::function<void()> during_query;
    // The last statistics report.
    host::CpuReport last_report() const;

    void ops(host::CallingEngine&, std::string_view batch) override { add("ops " + std::string(batch)); }
    host::LinkAnswer query(host::CallingEngine&, std::string_view text) override;
    void listen(host::CallingEngine&, std::string_view text) override { add("listen " + std::string(text)); }
    void prevent_default(host::CallingEngine&, std::string_view text) override { add("pd " + std::string(text)); }
    void request_frame() override { add("requestFrame"); }
    void log(host::CallingEngine&, std::string_view level, std::string_view message) override;
    void diagnostic(host::CallingEngine&, std::string_view kind, std::string_view message) override;
    void stat(host::CallingEngine&, std::string_view, double) override { }
    void set_resize_anchor(host::CallingEngine&, std::string_view anchor) override
    {
        add("anchor " + std::string(anchor));
    }
    void watch_public_data(host::CallingEngine&, bool watch) override
    {
        add(watch ? "watchPublicData true" : "watchPublicData false");
    }
    void commit_storage(host::CallingEngine&, std::string_view area, host::TextMap const& content) override;
    // Requests and wallet calls wait for `answer` (in the order they came).
    void bridge_request(host::CallingEngine&, host::BridgeRequest request, host::AnswerCallback answer) override;
    void wallet_request(host::CallingEngine&, host::WalletRequest request, host::AnswerCallback answer) override;
    void copy_text(host::CallingEngine&, std::string_view text) override { add("copy " + std::string(text)); }
    void bridge_action(host::CallingEngine&, std::string_view first, std::string_view second) override
    {
        add("bridge " + std::string(first) + " " + std::string(second));
    }
    // Answers the waiting request or wallet call `index` (from 0); false when there is none.
    bool answer(size_t index, host::RequestResult result);
    void mark_loaded() override { add("loaded"); }
    void cpu_report(host::CallingEngine&, host::CpuReport const& report) override;
    void engine_stopped(host::CallingEngine&, std::string_view reason) override
    {
        add("stopped " + std::string(reason));
    }
    void anim(host::CallingEngine&, std::string_view text) override { add("anim " + std::string(text)); }
    void task_begin() override { }
    void task_end() override { }

private:
    void add(std::string line);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines; // Guarded by m_lock.
    std::vector<host::AnswerCallback> m_answers; // Guarded by m_lock.
    host::CpuReport m_last_report {}; // Guarded by m_lock.
};

// A stamped sandbox bundle: a `__kwDispatch` that calls `handlers[name]` when the widget
// defined one and logs every other event, with `extra` appended.
std::string test_bundle(std::string_view extra = {});
// The stamp line of the glue's release, with its line feed.
std::string_view test_stamp();

// Timers that run only when the test fires them; jobs posted to the script thread wait
// among them as timers without a delay.
class ManualTimers {
public:
    EngineTimerSetter setter();
    EnginePoster poster();
    // Runs every timer set so far that is not cancelled (in setting order); answers how many ran.
    size_t fire_all();
    size_t pending() const;
    std::vector<double> delays() const;

private:
    struct Timer {
        double delay;
        std::function<void()> work;
        jobs::TimerHandle handle;
        bool ran { false };
    };
    std::shared_ptr<std::vector<Timer>> m_timers { std::make_shared<std::vector<Timer>>() };
};

}
