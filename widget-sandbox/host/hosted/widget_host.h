#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/hosted_runtime_state.h"
#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/host/hosted/script_engine.h"
#include "widget-sandbox/host/hosted/served_sink.h"
#include "widget-sandbox/host/hosted/validator.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host::hosted {

// A started host: its shared record, its host thread and its renderer. Releasing the
// last reference tears the host down: the current query is answered "dead", the
// engine is terminated, the renderer closed on the host thread, and the script and
// host threads are stopped and waited for.
class HostHandle {
public:
    HostHandle(std::shared_ptr<HostedRuntimeState> served, jobs::JobThreadHandle<HostThreadState> host_thread,
        std::shared_ptr<RendererHandle> renderer)
        : m_served(std::move(served))
        , m_host_thread(std::move(host_thread))
        , m_renderer(std::move(renderer))
    {
    }
    ~HostHandle();
    HostHandle(HostHandle const&) = delete;
    HostHandle& operator=(HostHandle const&) = delete;

    std::shared_ptr<HostedRuntimeState> const& served() const { return m_served; }
    // Runs `step` with the host thread's state: at once on the host thread, else as a job.
    template<typename F> void on_host_thread(F step) { m_served->on_host_thread(std::move(step)); }
    // Waits until the host thread has run every job posted before (at once when the post
    // is refused or the caller is the host thread).
    void barrier();

private:
    std::shared_ptr<HostedRuntimeState> m_served;
    jobs::JobThreadHandle<HostThreadState> m_host_thread;
    std::shared_ptr<RendererHandle> m_renderer;
};

// What a host start builds its components from.
struct HostStartInputs {
    std::shared_ptr<EngineProcessLink> link;
    std::shared_ptr<OpeningRecord const> opening;
    std::shared_ptr<service_api::PlatformServices> platform;
    std::shared_ptr<HostedLink> hosted;
    std::optional<RendererFactory> renderer_factory;
    SandboxStarter sandbox;
    ValidatorBooter validator;
    // The messenger-bound half of the host sink; may be null.
    std::shared_ptr<HostSink> forwarding;
    std::weak_ptr<EndedFlag> ended;
};

// Builds the host of one hosted runtime, in order: the "kwidget-host" thread, the host
// record, the "widget.validator" thread with its booted context, the renderer, the
// "widget.sandbox" thread, and the host sink; answers a complete host or the first
// failure text (after stopping whatever was started).
base::Result<std::shared_ptr<HostHandle>> start_widget_host(
    HostStartInputs const& inputs, std::string source, HostConfig config, ThemeSetup setup);

}
