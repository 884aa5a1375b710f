#include "renderer/renderer.h"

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

Renderer::Renderer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
    std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet,
    std::uint64_t hash_key)
    : client(client)
    , engine(std::move(client), std::move(shared), std::move(master_sheet))
    , shadow(hash_key)
    , host(std::make_unique<shadow::ShadowHost>())
    , link(std::make_shared<RendererLink>())
{
}

}
