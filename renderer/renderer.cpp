/*
 * Builds a widget's renderer state and keeps the first failure of its channel under a lock.
 */
#include "renderer/renderer.h"

#include "renderer/canvas_text_host.h"
#include "renderer/renderer_shadow_host.h"

namespace renderer {

void RendererLink::record_failure(std::string text)
{
    std::lock_guard guard(m_lock);
    if (!m_failure) {
        m_failure = std::move(text);
    }
}

std::optional<std::string> RendererLink::failure() const
{
    std::lock_guard guard(m_lock);
    return m_failure;
}

// The client is copied, not moved, because the fonts, engine and host need it too. Without a
// client, fonts stays null. The host comes last, in the body, since it takes the renderer itself
// and its trim callback reaches into the engine.
Renderer::Renderer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
    std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet,
    std::uint64_t hash_key)
    : client(client)
    , font_reports(std::make_shared<ReportLink>())
    , fonts(client ? std::make_shared<FontMetricsProvider>(remote_font_request(client), font_reports) : nullptr)
    , engine(client, std::move(shared), std::move(master_sheet))
    , shadow(hash_key)
    , link(std::make_shared<RendererLink>())
{
    // A trim that released fonts leaves paint that names them.
    host = std::make_unique<RendererShadowHost>(
        *this, client, fonts, [this] { engine.container().clear_paint_cache(); });
}

}
