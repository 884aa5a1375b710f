#pragma once

#include <memory>

#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/engine_stream/engine_handle.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace helper {

namespace host = widget_sandbox::host;

// The components of this build's hosted runtimes: the widget's script threads from
// `sandbox` (the engine streams' start), the runtime's request table from
// `engine_runtime`, the forwarding proxy of that runtime, and the validator context booted
// from the validator bundle of the connection's opening.
// `renderer` is the renderer factory of the helper service start.
host::hosted::HostedComponents product_hosted_components(
    std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform, host::EngineRuntimeFactory engine_runtime,
    host::SandboxStart sandbox, std::optional<host::hosted::RendererFactory> renderer);

}
