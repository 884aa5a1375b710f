#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "helper/glue/glue.h"
#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/renderer_handle.h"

namespace helper::glue {

// The runtime's timed link as the renderer's platform sink.
class HostedLinkSink final : public widget_sandbox::remote::PlatformSink {
public:
    explicit HostedLinkSink(std::shared_ptr<widget_sandbox::host::hosted::HostedLink> link)
        : m_link(std::move(link))
    {
    }
    void send(std::string_view bytes) override { (void)m_link->send(bytes); }
    std::optional<std::string> request(std::string_view bytes) override { return m_link->request(bytes); }
    void set_input_target(std::function<void(std::string)> target) override
    {
        m_link->set_input_target(std::move(target));
    }

private:
    std::shared_ptr<widget_sandbox::host::hosted::HostedLink> const m_link;
};

// The host's handle on a glue: every operation checks the channel's flags and posts a
// job. Releasing it closes the glue. Any thread may call it.
class GlueHandle final : public widget_sandbox::host::hosted::RendererHandle {
public:
    explicit GlueHandle(std::shared_ptr<Glue> glue)
        : m_glue(std::move(glue))
    {
    }
    ~GlueHandle() override { m_glue->close(); }

    void attach(widget_sandbox::host::hosted::RendererCallbacks callbacks) override;
    void want_ready() override;
    void host_message(std::string text) override;
    void set_theme(std::string_view scheme) override;
    void close() override { m_glue->close(); }
    void charge_memory_to(base::MemoryAccount account) override;

    Glue& glue_for_testing() { return *m_glue; }

private:
    std::shared_ptr<Glue> const m_glue;
};

// Builds the glue over `sink` (none: no renderer), registers its inbox as the sink's input
// target, and answers its handle. `maker` makes the renderer at the Open; `milliseconds`
// is the frame events' clock.
std::shared_ptr<GlueHandle> create_glue(std::string_view scheme, double inner_width,
    std::shared_ptr<widget_sandbox::remote::PlatformSink> sink, widget_sandbox::ends::RendererMaker maker,
    std::function<double()> milliseconds);

}
