/*
 * Turns host calls into jobs on the glue, so the renderer state is reached inside run_job, while
 * the channel's flags and host callbacks are read and set under the channel's lock. In the other
 * direction create_glue hooks the sink's input, so that arriving bytes become jobs too.
 */
#include "helper/glue/glue_handle.h"

#include "helper/glue/glue_texts.h"

namespace helper::glue {

namespace hosted = widget_sandbox::host::hosted;

void GlueHandle::attach(hosted::RendererCallbacks callbacks)
{
    std::lock_guard guard(m_glue->channel().lock);
    m_glue->channel().host = std::move(callbacks);
}

void GlueHandle::want_ready()
{
    m_glue->run_job([](Glue& glue, GlueState& state) {
        state.ready_wanted = true;
        glue.send_ready(state);
    });
}

void GlueHandle::host_message(std::string text)
{
    auto& channel = m_glue->channel();
    // Not after a close, a failure or the freeze.
    {
        // Held just for the flag check; parsing and run_job go on without it.
        std::lock_guard guard(channel.lock);
        if (channel.closed || channel.link_closed || channel.frozen) {
            return;
        }
    }
    // One JSON value.
    auto message = widget_sandbox::ends::parse_host_message(text);
    if (message) {
        // As a job.
        m_glue->run_job(
            [message = std::move(*message)](Glue& glue, GlueState& state) { glue.host_message_job(state, message); });
        return;
    }
    // Copied under the lock but called after its release, so a host that calls back into this
    // handle from the diagnostic does not meet a held lock.
    std::function<void(std::string, std::string)> diagnostic;
    {
        std::lock_guard guard(channel.lock);
        if (!channel.closed && channel.host) {
            diagnostic = channel.host->on_diagnostic;
        }
    }
    if (diagnostic) {
        diagnostic(std::string(texts::diagnostic_kind), std::string(texts::unparsed_host_message));
    }
}

void GlueHandle::set_theme(std::string_view scheme)
{
    // Any text other than exactly "dark" gives false here.
    bool const dark = scheme == "dark";
    m_glue->run_job([dark](Glue& glue, GlueState& state) {
        state.dark = dark;
        glue.apply_colour_scheme(state);
    });
}

void GlueHandle::charge_memory_to(base::MemoryAccount account)
{
    m_glue->run_job([account = std::move(account)](Glue&, GlueState& state) {
        // Stored even when there is no renderer, so the account is not lost.
        state.memory_account = account;
        if (state.renderer) {
            state.renderer->set_memory_account(account);
        }
    });
}

std::shared_ptr<GlueHandle> create_glue(std::string_view scheme, double inner_width,
    std::shared_ptr<widget_sandbox::remote::PlatformSink> sink, widget_sandbox::ends::RendererMaker maker,
    std::function<double()> milliseconds)
{
    if (!sink) {
        return nullptr;
    }
    auto channel = std::make_shared<RendererChannel>(sink);
    auto glue = std::make_shared<Glue>(channel, std::move(maker), std::move(milliseconds), scheme, inner_width);
    // A strong pointer in the sink's callback would keep the glue alive after its handle is gone;
    // with a weak one, late bytes are dropped.
    std::weak_ptr<Glue> weak = glue;
    sink->set_input_target([weak](std::string bytes) {
        auto live = weak.lock();
        if (!live) {
            return;
        }
        live->run_job([bytes = std::move(bytes)](Glue& g, GlueState& state) { g.handle_message(state, bytes); });
    });
    return std::make_shared<GlueHandle>(std::move(glue));
}

}
