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

PaintOrderKey DocumentEngine::paint_order_key() const
{
    std::uint64_t const paint_state
        = layout_generation << 33 | std::uint64_t { m_container->effects_reduced ? 1u : 0u } << 32 | pointer_generation;
    return { m_document_serial, paint_state, update_count };
}

void DocumentEngine::refresh_paint_order()
{
    if (!m_document) {
        paint_order.clear_list();
        return;
    }
    PaintOrderKey const key = paint_order_key();
    if (paint_order.is_current(key)) {
        return;
    }
    std::vector<brindle::element::RenderItemHandle> recorded;
    if (m_document->root) {
        // Every item in its order, layered ones too; the container draws nothing.
        brindle::paint::PaintSettings settings;
        settings.paint_record.emplace();
        settings.recording_pass = 1;
        settings.device_pixel_ratio = static_cast<float>(device_pixel_ratio);
        bool const suppressed = m_container->drawing_suppressed;
        m_container->drawing_suppressed = true;
        {
            brindle::paint::Painter painter(*m_document, *m_container, settings);
            painter.draw_document(0, std::nullopt);
        }
        m_container->drawing_suppressed = suppressed;
        recorded = std::move(*settings.paint_record);
    }
    paint_order.store(std::move(recorded), key);
}

}
