#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/memory_account.h"
#include "base/result.h"
#include "widget-sandbox/host/forward.h"

namespace widget_sandbox::host::hosted {

class HostedLink;

// How the renderer reports to its host. Both hold the host only weakly and may be
// called from any thread.
struct RendererCallbacks {
    // One renderer-to-host JSON message.
    std::function<void(std::string text)> on_message;
    // One diagnostic (kind, text).
    std::function<void(std::string kind, std::string text)> on_diagnostic;
};

// A hosted widget's renderer as its host drives it. `attach` is called once on the
// starting thread; every other operation on the host thread.
class RendererHandle {
public:
    virtual ~RendererHandle() = default;

    virtual void attach(RendererCallbacks callbacks) = 0;
    // Asks for the "ready" report once the renderer can take messages.
    virtual void want_ready() = 0;
    // One host-to-renderer JSON message.
    virtual void host_message(std::string text) = 0;
    virtual void set_theme(std::string_view scheme) = 0;
    virtual void close() = 0;
    // The widget's memory account: what the renderer keeps for the widget (its canvases)
    // is charged to it from now on.
    virtual void charge_memory_to(base::MemoryAccount account) { (void)account; }
};

// Makes a hosted widget's renderer over its opening, colour scheme, inner width and
// the runtime's timed link. A null answer means no renderer.
using RendererFactory
    = std::function<base::Result<std::shared_ptr<RendererHandle>>(std::shared_ptr<OpeningRecord const> opening,
        std::string_view scheme, double inner_width, std::shared_ptr<HostedLink> link)>;

}
