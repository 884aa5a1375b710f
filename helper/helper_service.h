#pragma once

#include <memory>
#include <optional>
#include <string>

#include "brindle/document/engine_context.h"
#include "widget-sandbox/service_api/byte_stream.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace helper {

// The layout engine's defaults that every renderer of the process shares: its shared engine
// context (the string-id table of interned names, the style and declaration caches and the
// default options). The helper service start builds it once; the renderer factory hands it
// to every renderer, whose cursor tracker builds on it too.
using LayoutDefaults = brindle::document::SharedEngineContext;

// The layout defaults with the layout engine's built-in names interned (ids 0 to 380 in
// list order, then 381 for the empty text and 382 for "*") and the default options.
std::shared_ptr<LayoutDefaults const> make_layout_defaults();

// Runs one connection on the calling thread: prepares what every runtime shares, runs
// the serve loop to its end and releases everything. Answers the serve loop's error
// text, empty when the connection ended cleanly. `lockdown` may be null; it is only
// used during the call.
std::string start_helper_service(std::shared_ptr<widget_sandbox::service_api::ByteStream> pipe, std::string build,
    widget_sandbox::service_api::LockdownCheck const* lockdown,
    std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform,
    std::optional<widget_sandbox::service_api::MicrosClock> micros_clock);

}
