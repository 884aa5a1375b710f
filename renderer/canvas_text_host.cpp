/*
 * Gives canvas text its fonts through a provider and its widths through a remote client. Ids from
 * create_font go into measure_text, and flush_backlog releases those the provider has dropped. The
 * host tolerates a null provider or client: without the first fonts are 0, without the second
 * widths are 0.
 */
#include "renderer/canvas_text_host.h"

#include <cstring>

#include "widget-sandbox/remote/remote_client.h"

namespace renderer {

FontMetricsProvider::Request remote_font_request(std::shared_ptr<widget_sandbox::remote::RemoteClient> client)
{
    return [client = std::move(client)](std::string_view family, double size, std::int32_t weight, std::uint8_t style,
               canvas::FontMetrics& metrics) -> std::uint32_t {
        auto const answer = client->open_font(family, static_cast<float>(size), weight, style);
        // The record comes as two arrays that are copied back to back, byte for byte. The assert
        // stops the build if their sizes stop adding up to `values`, where the copies would
        // overrun it or leave its end unset.
        static_assert(sizeof(answer.metrics.floats) + sizeof(answer.metrics.rest) == sizeof(metrics.values));
        std::memcpy(metrics.values, answer.metrics.floats.data(), sizeof(answer.metrics.floats));
        std::memcpy(reinterpret_cast<char*>(metrics.values) + sizeof(answer.metrics.floats), answer.metrics.rest.data(),
            sizeof(answer.metrics.rest));
        return answer.font_id;
    };
}

CanvasTextHost::CanvasTextHost(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
    std::shared_ptr<FontMetricsProvider> provider, std::function<void()> trimmed)
    : m_client(std::move(client))
    , m_provider(std::move(provider))
    , m_trimmed(std::move(trimmed))
{
}

void CanvasTextHost::flush_backlog()
{
    if (!m_provider) {
        return;
    }
    auto const dropped = m_provider->take_dropped_fonts();
    if (dropped.empty()) {
        return;
    }
    if (m_client) {
        for (std::uint32_t font : dropped) {
            m_client->release_font(font);
        }
    }
    // Runs after the releases and only if some font was dropped, but does not depend on having a
    // client.
    if (m_trimmed) {
        m_trimmed();
    }
}

std::uint32_t CanvasTextHost::create_font(std::string_view font, canvas::FontMetrics& metrics)
{
    return m_provider ? m_provider->measure(font, metrics) : 0;
}

float CanvasTextHost::measure_text(std::uint32_t font, std::string_view text)
{
    return font == 0 || !m_client ? 0 : m_client->measure_text(font, text);
}

}
