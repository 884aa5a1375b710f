#pragma once

#include <memory>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/widget_runtime.h"

namespace widget_sandbox::host {

// The widget runtime of a serve loop that hosts no widget (the serve loop's tests, where
// the hosting runtime is not under test). It answers as a runtime without an engine does: a start

// fails once with kind 86, probes answer "ERROR no runtime", every other input is
// dropped, close is final. (Engine streams use the engine runtime of `engine_stream/`.)
RuntimeFactory unavailable_widget_runtime_factory();

}
