#pragma once

#include <memory>

#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/host/engine_stream/engine_handle.h"

namespace widget_sandbox::engine {

// Whether the host's debug probe may evaluate script in every widget; with `Off` only in a
// widget whose settings ask for it ("debugProbe").
enum class DebugEvaluation : uint8_t { Off, On };

// The sandbox start of the widget engine: each start spawns a "widget.sandbox" thread whose
// `Engine` runs the widget's HTML with `bundles`. The handle's operations post jobs to that
// thread; with `DebugEvaluation::Off` its `evaluate` answers "ERROR no runtime" unless the
// widget's settings turned the probe on.
host::SandboxStart widget_sandbox_start(std::shared_ptr<BundleTexts const> bundles, DebugEvaluation debug);

// The bundle texts a connection's opening carries, in its order: the sandbox bundle, the
// validator's text and the renderer's text (on an engine stream the last two are stamp
// lines; on a hosting stream the validator's is its whole bundle).
BundleTexts opening_bundle_texts(host::OpeningRecord const& opening);

// The sandbox start of a serve loop: each start runs the bundle texts of the connection's
// opening (`opening_bundle_texts`); a start without an opening fails. The texts are made
// once per opening and shared by its widgets.
host::SandboxStart widget_sandbox_start_from_opening(DebugEvaluation debug);

}
