#pragma once

#include <memory>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/widget_runtime.h"

namespace widget_sandbox::host {

// FIXME: Stand-ins until the widget sandbox engine and the in-process host exist: the
// runtimes of a build that cannot start a widget. They answer as a runtime without an
// engine does: a start fails once with kind 86, probes answer "ERROR no runtime",
// every other input is dropped, close is final.
EngineRuntimeFactory unavailable_engine_runtime_factory();
RuntimeFactory unavailable_widget_runtime_factory();

}
