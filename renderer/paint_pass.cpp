#include "brindle/paint/draw_walk.h"
#include "renderer/document_engine.h"

namespace renderer {

std::vector<PaintItem> DocumentEngine::paint_document()
{
    // The recording starts empty whatever an earlier paint left.
    (void)m_container->take_display_list();
    if (!m_document || !m_document->root) {
        return {};
    }
    brindle::paint::PaintSettings settings;
    // Layered and baked elements paint into their own layers.
    settings.skipped_elements.insert(layered_elements.begin(), layered_elements.end());
    settings.skipped_elements.insert(baked_elements.begin(), baked_elements.end());
    settings.device_pixel_ratio = static_cast<float>(device_pixel_ratio);
    brindle::paint::Painter painter(*m_document, *m_container, settings);
    // The whole document, so that nothing is culled.
    painter.draw_document(0, std::nullopt);
    return m_container->take_display_list();
}

}
