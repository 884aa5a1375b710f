#pragma once

#include <memory>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/widget_runtime.h"

namespace widget_sandbox::host {

// FIXME: A stand-in until the in-process host exists: the widget runtime of a build
// that cannot host a widget. It answers as a runtime without an engine does: a start
// fails once with kind 86, probes answer "ERROR no runtime", every other input is
// dropped, close is final. (Engine streams use the engine runtime of `engine_stream/`.)
RuntimeFactory unavailable_widget_runtime_factory();

}
