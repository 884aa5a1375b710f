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
#include "widget-sandbox/host/settings/host_config.h"
#include "widget-sandbox/jobs/thread.h"

namespace widget_sandbox::service_api {
class PlatformServices;
}

namespace widget_sandbox::host {

class HostSink;

// The widget's script engine, the context of its script thread. Only named here: the
// engine module defines it.
class WidgetEngine;

// The name of every widget's script thread.
constexpr std::string_view sandbox_thread_name = "widget.sandbox";

// The shared state of a widget's script thread, whose jobs run against its engine.
using ScriptThreadShared = jobs::JobThreadShared<WidgetEngine>;

// The permission flags a script thread starts with: a preview may not copy, query
// (in the background either) or pay; and paying needs querying.
WidgetContext normalised_permissions(WidgetContext context);

// The widget engine's shared handle: held by the host runtime, the engine and the
// script thread. Thread-safe: the host sink slot is a readers-writer lock (the engine
// takes a reference under the reader lock and calls the sink outside it); the script
// thread slot has a lock of its own.
class EngineShared {
public:
    EngineShared(HostConfig config, std::shared_ptr<service_api::PlatformServices> platform)
        : m_config(std::move(config))
        , m_platform(std::move(platform))
    {
    }

    // The host settings with their permission flags normalised.
    HostConfig const& config() const { return m_config; }
    std::shared_ptr<service_api::PlatformServices> const& platform() const { return m_platform; }

    void set_host_sink(std::shared_ptr<HostSink> sink);
    // A reference to the attached sink, or null while none is attached.
    std::shared_ptr<HostSink> host_sink() const;

    // Fills the script thread slot (dropping an earlier state).
    void set_script_thread(std::shared_ptr<ScriptThreadShared> shared, platform::ThreadId id);
    // The script thread's shared state, or null before the spawn stored it.
    std::shared_ptr<ScriptThreadShared> script_thread() const;
    // True when the caller runs on the script thread.
    bool is_on_script_thread() const;

    // Posts `job` to the script thread through the slot: false, and the job dropped
    // unrun, when the slot is empty or the thread has stopped.
    template<std::invocable<WidgetEngine&> F> bool post_to_script_thread(F job)
    {
        auto shared = script_thread();
        if (!shared) {
            return false;
        }
        return jobs::JobThread::post(*shared, std::move(job));
    }

private:
    HostConfig const m_config;
    std::shared_ptr<service_api::PlatformServices> const m_platform;

    mutable std::shared_mutex m_sink_lock;
    // Guarded by m_sink_lock.
    std::shared_ptr<HostSink> m_sink;

    mutable std::mutex m_script_thread_lock;
    // Guarded by m_script_thread_lock.
    std::shared_ptr<ScriptThreadShared> m_script_thread;
    std::optional<platform::ThreadId> m_script_thread_id;
};

// Makes the widget's engine on its script thread, from the shared handle and the
// thread's own state and identity.
template<typename EngineType>
using EngineFactory = jobs::UniqueFunction<std::unique_ptr<EngineType>(std::shared_ptr<EngineShared> const&,
    std::shared_ptr<jobs::JobThreadShared<EngineType>> const&, platform::ThreadId)>;

// What `spawn_sandbox` gives its caller: the engine's shared handle and the thread.
template<typename EngineType> struct SpawnedSandbox {
    std::shared_ptr<EngineShared> shared;
    jobs::JobThreadHandle<EngineType> handle;
};

// Starts a widget's "widget.sandbox" thread, which makes the engine with `make_engine`.
// Returns once the thread runs and the shared handle's script thread slot holds it, so
// posts through the handle reach it from the start. A refused thread gives
// "JSThread widget.sandbox: <system text>".
// A template only so that it is compiled where the engine type is complete.
template<typename EngineType = WidgetEngine>
base::Result<SpawnedSandbox<EngineType>> spawn_sandbox(HostConfig config,
    std::shared_ptr<service_api::PlatformServices> platform, EngineFactory<EngineType> make_engine,
    std::shared_ptr<jobs::MonotonicClock const> clock = jobs::system_monotonic_clock())
{
    static_assert(std::is_same_v<EngineType, WidgetEngine>);
    config.context = normalised_permissions(std::move(config.context));
    auto engine_shared = std::make_shared<EngineShared>(std::move(config), std::move(platform));
    auto handle = BASE_TRY(jobs::JobThread::start<EngineType>(
        std::string(sandbox_thread_name),
        [engine_shared, make_engine = std::move(make_engine)](
            std::shared_ptr<jobs::JobThreadShared<EngineType>> const& thread) mutable {
            return make_engine(engine_shared, thread, platform::ThreadId::current());
        },
        std::move(clock)));
    // Filled before the caller gets the handle, so that its first post finds the thread.
    engine_shared->set_script_thread(handle.shared(), handle.thread_id());
    return SpawnedSandbox<EngineType> { std::move(engine_shared), std::move(handle) };
}

}
