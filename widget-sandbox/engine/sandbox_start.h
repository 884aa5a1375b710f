#pragma once

#include <memory>

#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/host/engine_stream/engine_handle.h"

namespace widget_sandbox::engine {

// Whether the host's debug probe may evaluate script in a widget: off unless the host
// runtime asks for it explicitly.
enum class DebugEvaluation : uint8_t { Off, On };

// The sandbox start of the widget engine: each start spawns a "widget.sandbox" thread whose
// `Engine` runs the widget's HTML with `bundles`. The handle's operations post jobs to that
// thread; with `DebugEvaluation::Off` its `evaluate` answers "ERROR no runtime".
host::SandboxStart widget_sandbox_start(std::shared_ptr<BundleTexts const> bundles, DebugEvaluation debug);

}
