#pragma once

#include <memory>

#include "helper_ffi/platform_services.h"
#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/hosted/served_runtime.h"

namespace widget_sandbox::host::hosted {

// FIXME: The pieces of this build's hosted runtimes. The validator context, the
// widget's script engine and the renderer are not part of it yet: the validator boot
// fails with "the widget runtime is not part of this build", which fails every start
// before anything else is built.
HostedPieces product_hosted_pieces(
    std::shared_ptr<helper_ffi::PlatformServices> platform, EngineRuntimeFactory engine_runtime);

}
