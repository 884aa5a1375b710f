#pragma once

#include <memory>

#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/engine_runtime/engine_handle.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host::hosted {

// FIXME: The pieces of this build's hosted runtimes: the widget's script threads from
// `sandbox` (the engine streams' start), the runtime's request table from
// `engine_runtime`, and the forwarding proxy of that runtime. The validator context and
// the renderer are not part of this build yet: the validator boot fails with "the
// widget runtime is not part of this build", which fails every start before anything
// else is built.
HostedPieces product_hosted_pieces(
    std::shared_ptr<service_api::PlatformServices> platform, EngineRuntimeFactory engine_runtime, SandboxStart sandbox);

}
