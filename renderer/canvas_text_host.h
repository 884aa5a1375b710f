#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "renderer/font_metrics_provider.h"
#include "shadow/shadow_document.h"

namespace widget_sandbox::remote {
class RemoteClient;
}

namespace renderer {

// The messenger's font request as a provider's request: the font opened, its metrics record
// (seven 32-bit values) taken over as it came.
FontMetricsProvider::Request remote_font_request(std::shared_ptr<widget_sandbox::remote::RemoteClient> client);

// The shadow host of a widget's renderer for canvas text: fonts by CSS font text from the
// font metrics provider and widths from the messenger.
class CanvasTextHost : public shadow::ShadowHost {
public:
    // `trimmed` runs after a trim released fonts (the renderer empties its paint cache).
    CanvasTextHost(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
        std::shared_ptr<FontMetricsProvider> provider, std::function<void()> trimmed = {});

    // The font trim before canvas work: the messenger releases the fonts that the
    // provider's cache let go, which no answer names any more; fonts still cached stay.
    void flush_backlog() override;

    // The messenger's font id (0 for none) with its metrics.
    std::uint32_t create_font(std::string_view font, canvas::FontMetrics& metrics) override;
    // The advance width of the text in a font `create_font` gave; 0 for font 0.
    float measure_text(std::uint32_t font, std::string_view text) override;

private:
    std::shared_ptr<widget_sandbox::remote::RemoteClient> m_client;
    std::shared_ptr<FontMetricsProvider> m_provider;
    std::function<void()> m_trimmed;
};

}
