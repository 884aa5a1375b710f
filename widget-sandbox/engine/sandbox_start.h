#pragma once

#include <memory>

#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/host/engine_stream/engine_handle.h"
#include "widget-sandbox/host/runtime_entry.h"

namespace widget_sandbox::engine {

// Whether the host's debug probe may evaluate script in a widget: off unless the host
// runtime asks for it explicitly.
enum class DebugEvaluation : uint8_t { Off, On };

// The bundle texts of a connection: the messenger sends the three bundles whole in its
// opening, each beginning with its stamp line.
std::shared_ptr<BundleTexts const> bundles_of(host::OpeningRecord const* opening);

// The sandbox start of the widget engine: each start spawns a "widget.sandbox" thread whose
// `Engine` runs the widget's HTML with the bundles of the connection's opening. The handle's
// operations post jobs to that thread; with `DebugEvaluation::Off` its `evaluate` answers
// "ERROR no runtime".
host::SandboxStart widget_sandbox_start(DebugEvaluation debug);

}
