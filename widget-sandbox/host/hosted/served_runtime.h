#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/host_sink.h"
#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/host/hosted/script_engine.h"
#include "widget-sandbox/host/hosted/validator.h"
#include "widget-sandbox/host/widget_runtime.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host::hosted {

// Makes the messenger-bound half of a hosted runtime's host sink over its outgoing link
// and its engine runtime (whose request table answers bridge and wallet requests).
using ForwardingSinkFactory = std::function<std::shared_ptr<HostSink>(
    std::shared_ptr<EngineProcessLink> link, std::shared_ptr<EngineRuntime> engine_runtime)>;

// What every hosted runtime of a connection is built from.
struct HostedComponents {
    std::shared_ptr<service_api::PlatformServices> platform;
    // The widget's script thread and engine.
    SandboxStarter sandbox;
    // The validator context.
    ValidatorBooter validator;
    // The renderer; a runtime without one fails its start.
    std::optional<RendererFactory> renderer;
    // The runtime's request table (bridge and wallet answers, kind 17).
    EngineRuntimeFactory engine_runtime;
    // May be empty: the messenger-bound sink operations then reach nobody.
    ForwardingSinkFactory forwarding;
};

// The runtime factory of a hosting stream: every runtime is an in-process widget host
// built from `components`.
RuntimeFactory widget_runtime_factory(HostedComponents components);

}
