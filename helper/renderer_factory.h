#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "helper/helper_service.h"
#include "widget-sandbox/ends/renderer.h"
#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace helper {

// Makes a widget's renderer at the Open over the process's layout defaults; none when
// this build has no renderer.
using RendererBuilder = std::function<std::unique_ptr<widget_sandbox::ends::Renderer>(
    std::shared_ptr<LayoutDefaults const> const& layout, widget_sandbox::ends::RendererStart const& start,
    std::shared_ptr<widget_sandbox::remote::RemoteClient> client)>;

// This build's renderer builder: each Open makes a widget renderer over the given layout
// defaults (without them, over one context of the builder's own).
RendererBuilder product_renderer_builder();

// The renderer factory of the hosted runtimes: each call makes the helper glue over the
// runtime's link, dark exactly for the scheme "dark". With a microsecond clock the message
// taps go around the glue's platform sink, its inbound messages and its handle.
widget_sandbox::host::hosted::RendererFactory make_renderer_factory(std::shared_ptr<LayoutDefaults const> layout,
    std::function<double()> milliseconds, std::optional<widget_sandbox::service_api::MicrosClock> micros,
    RendererBuilder builder);

}
