#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "platform/thread.h"
#include "widget-sandbox/host/runtime_frames/host_config.h"
#include "widget-sandbox/jobs/thread.h"

namespace widget_sandbox::service_api {
class PlatformServices;
}

namespace widget_sandbox::host {
class HostSink;
}

namespace widget_sandbox::engine {
class Engine;
}

namespace widget_sandbox::jobs {

// The name of every widget's script thread.
constexpr std::string_view sandbox_thread_name = "widget.sandbox";

// The shared state of a widget's script thread, whose jobs run against its engine.
using ScriptThreadShared = JobThreadShared<engine::Engine>;

// The permission flags a script thread starts with: a preview may not copy, query
// (in the background either) or pay; and paying needs querying.
host::WidgetContext normalised_permissions(host::WidgetContext context);

// The widget engine's shared handle: held by the host runtime, the engine and the
// script thread. Thread-safe: the host sink slot is a readers-writer lock (the engine
// takes a reference under the reader lock and calls the sink outside it); the script
// thread slot has a lock of its own.
class EngineShared {
public:
    EngineShared(host::HostConfig config, std::shared_ptr<service_api::PlatformServices> platform)
        : m_config(std::move(config))
        , m_platform(std::move(platform))
    {
    }

    // The host settings with their permission flags normalised.
    host::HostConfig const& config() const { return m_config; }
    std::shared_ptr<service_api::PlatformServices> const& platform() const { return m_platform; }

    void set_host_sink(std::shared_ptr<host::HostSink> sink);
    // A reference to the attached sink, or null while none is attached.
    std::shared_ptr<host::HostSink> host_sink() const;

    // Fills the script thread slot (dropping an earlier state).
    void set_script_thread(std::shared_ptr<ScriptThreadShared> shared, platform::ThreadId id);
    // The script thread's shared state, or null before the spawn stored it.
    std::shared_ptr<ScriptThreadShared> script_thread() const;
    // True when the caller runs on the script thread.
    bool is_on_script_thread() const;

    // Posts `job` to the script thread through the slot: false, and the job dropped
    // unrun, when the slot is empty or the thread has stopped.
    template<std::invocable<engine::Engine&> F> bool post_to_script_thread(F job)
    {
        auto shared = script_thread();
        if (!shared) {
            return false;
        }
        return JobThread::post(*shared, std::move(job));
    }

private:
    host::HostConfig const m_config;
    std::shared_ptr<service_api::PlatformServices> const m_platform;

    mutable std::shared_mutex m_sink_lock;
    // Guarded by m_sink_lock.
    std::shared_ptr<host::HostSink> m_sink;

    mutable std::mutex m_script_thread_lock;
    // Guarded by m_script_thread_lock.
    std::shared_ptr<ScriptThreadShared> m_script_thread;
    std::optional<platform::ThreadId> m_script_thread_id;
};

// Makes the widget's engine on its script thread, from the shared handle and the
// thread's own state and identity.
template<typename EngineType>
using EngineFactory = UniqueFunction<std::unique_ptr<EngineType>(
    std::shared_ptr<EngineShared> const&, std::shared_ptr<JobThreadShared<EngineType>> const&, platform::ThreadId)>;

// What `spawn_sandbox` gives its caller: the engine's shared handle and the thread.
template<typename EngineType> struct SpawnedSandbox {
    std::shared_ptr<EngineShared> shared;
    JobThreadHandle<EngineType> handle;
};

// Starts a widget's "widget.sandbox" thread, which makes the engine with `make_engine`.
// Returns once the thread runs and the shared handle's script thread slot holds it, so
// posts through the handle reach it from the start. A refused thread gives
// "JSThread widget.sandbox: <system text>".
// A template only so that it is compiled where the engine type is complete.
template<typename EngineType = engine::Engine>
base::Result<SpawnedSandbox<EngineType>> spawn_sandbox(host::HostConfig config,
    std::shared_ptr<service_api::PlatformServices> platform, EngineFactory<EngineType> make_engine,
    std::shared_ptr<MonotonicClock const> clock = system_monotonic_clock())
{
    static_assert(std::is_same_v<EngineType, engine::Engine>);
    // 1. and 2.
    config.context = normalised_permissions(std::move(config.context));
    auto engine_shared = std::make_shared<EngineShared>(std::move(config), std::move(platform));
    // 3. to 6.
    auto handle = BASE_TRY(JobThread::start<EngineType>(
        std::string(sandbox_thread_name),
        [engine_shared, make_engine = std::move(make_engine)](
            std::shared_ptr<JobThreadShared<EngineType>> const& thread) mutable {
            return make_engine(engine_shared, thread, platform::ThreadId::current());
        },
        std::move(clock)));
    // 7.
    engine_shared->set_script_thread(handle.shared(), handle.thread_id());
    // 8.
    return SpawnedSandbox<EngineType> { std::move(engine_shared), std::move(handle) };
}

}
