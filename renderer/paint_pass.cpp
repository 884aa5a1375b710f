/*
 * Paints the engine's document in three ways: into a list of paint items, into a bare order of its
 * render items, and, for a single element, into its background layer alone. The three share
 * m_container, which collects what is drawn, and m_paint_views, the views kept from one pass to
 * the next. A pass that needs a clean display list therefore empties it first, and one that
 * changes drawing_suppressed puts the old value back. The order pass is skipped while its key is
 * unchanged.
 */
#include <algorithm>

#include "brindle/background/background_layers.h"
#include "brindle/background/background_painting.h"
#include "brindle/element/paint_group.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/paint/paint_view.h"
#include "canvas/paint_item_keys.h"
#include "paint/wire_items.h"
#include "renderer/document_engine.h"

namespace renderer {

std::vector<PaintItem> DocumentEngine::paint_document()
{
    // The recording starts empty whatever an earlier paint left.
    (void)m_container->take_display_list();
    // The early return leaves m_last_paint_items alone, so the next real paint still reserves by
    // the last one that drew.
    if (!m_document || !m_document->root) {
        return {};
    }
    brindle::paint::PaintSettings settings;
    // Layered and baked elements paint into their own layers.
    settings.skipped_elements.insert(layered_elements.begin(), layered_elements.end());
    settings.skipped_elements.insert(baked_elements.begin(), baked_elements.end());
    settings.device_pixel_ratio = static_cast<float>(device_pixel_ratio);
    brindle::paint::Painter painter(*m_document, *m_container, settings, &m_paint_views);
    // OPTIMIZATION: a paint records about as many items as the last one.
    m_container->reserve_display_list(m_last_paint_items);
    // The whole document, so that nothing is culled.
    painter.draw_document(0, std::nullopt);
    auto items = m_container->take_display_list();
    m_last_paint_items = items.size();
    return items;
}

// Packs three values into one number: layout_generation from bit 33 up, the reduced effects flag
// in bit 32, pointer_generation below. Generation 2 with effects reduced and pointer generation 5
// gives 17179869184 + 4294967296 + 5 = 21474836485. The parts stay apart as long as
// pointer_generation fits 32 bits and layout_generation 31.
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
    // Without a root the empty list is still stored under the key, so the next call with the same
    // key returns early.
    if (m_document->root) {
        // Every item in its order, layered ones too; the container draws nothing.
        brindle::paint::PaintSettings settings;
        settings.paint_record.emplace();
        settings.recording_pass = 1;
        settings.device_pixel_ratio = static_cast<float>(device_pixel_ratio);
        bool const suppressed = m_container->drawing_suppressed;
        // The painter needs the real container although nothing may be drawn into it. The flag
        // goes back to its former value rather than to false, because it may already have been set
        // on entry.
        m_container->drawing_suppressed = true;
        {
            brindle::paint::Painter painter(*m_document, *m_container, settings, &m_paint_views);
            painter.draw_document(0, std::nullopt);
        }
        m_container->drawing_suppressed = suppressed;
        recorded = std::move(*settings.paint_record);
    }
    paint_order.store(std::move(recorded), key);
}

// Gives the gradient background of one element as a paint of its own, or nothing as soon as one
// condition fails. The conditions on style and ancestors come before the geometry, and the method
// empties the container's list only after the last of them.
std::optional<BackgroundPaint> DocumentEngine::paint_background(brindle::element::ElementId id)
{
    namespace bg = brindle::background;
    namespace el = brindle::element;
    if (!m_document) {
        return std::nullopt;
    }
    auto const handle = brindle::hit::live_render_item(*m_document, id);
    if (!handle) {
        return std::nullopt;
    }
    // A plain block box of its own, painting nothing but its background.
    auto const& element = m_document->element(id);
    auto const& style = *element.computed_style;
    if (!element.parent) {
        return std::nullopt;
    }
    for (ElementId child : element.children) {
        if (!el::is_text_kind(m_document->element(child).kind)) {
            return std::nullopt;
        }
    }
    // The list names what is refused: a display value missing from it falls to the default and is
    // accepted.
    switch (style.display) {
    case el::display_inline:
    case el::display_inline_block:
    case el::display_inline_table:
    case el::display_inline_text:
    case el::display_inline_flex:
    case el::display_inline_grid:
        return std::nullopt;
    default:
        break;
    }
    if (el::forms_paint_group(style)) {
        return std::nullopt;
    }
    auto const& view = m_paint_views.view(*m_document, static_cast<float>(device_pixel_ratio));
    auto const& paint_style = *view.element(id).style;
    auto const& items = m_document->render.items;
    auto const& record = items.item(*handle);
    auto const corners
        = bg::border_radii_to_px(paint_style.radii, record.border_box_width(), record.border_box_height());
    // Written as a negated comparison so that a radius that is not a number refuses the element
    // too; a plain r >= 0.0001f would let it pass.
    if (std::any_of(corners.begin(), corners.end(), [](float r) { return !(r < 0.0001f); })) {
        return std::nullopt;
    }
    // DEVIATION: the base paint leaves the whole element out, so a background colour, a
    // border, a shadow or an outline would be lost with a layer that shows only the
    // gradient; such an element keeps its normal painting.
    if (paint_style.borders.has_width() || !paint_style.box_shadows.empty() || paint_style.outline.style != 0) {
        return std::nullopt;
    }
    // One gradient layer, not repeated, scrolling with the box, from its padding box.
    auto const* background = bg::element_background(view, id);
    if (!background || background->layer_count() != 1 || background->layers.size() != 1
        || background->layers[0].image_kind != brindle::gradient::image_gradient) {
        return std::nullopt;
    }
    // An empty repeat list refuses the element, while an empty attachment or origin list passes.
    if (background->repeat.empty() || background->repeat[0] != 3
        || (!background->attachment.empty() && background->attachment[0] != 0)
        || (!background->origin.empty() && background->origin[0] != 1)) {
        return std::nullopt;
    }
    // Nothing above it repaints it or pins it to the viewport.
    for (auto up = record.parent; up && items.is_live(*up); up = items.item(*up).parent) {
        // The walk climbs render items, not elements, so an ancestor without an item of its own is
        // not looked at.
        auto const& above = *m_document->element(items.item(*up).element).computed_style;
        if (el::forms_paint_group(above) || above.position == el::position_fixed) {
            return std::nullopt;
        }
    }
    auto const content = brindle::layout::document_position(*m_document, *handle, { 0.0f, 0.0f });
    bg::BackgroundLayerGeometry geometry;
    if (!bg::background_layer_geometry(*background, view, *m_container, 0,
            { content.x, content.y, content.width, content.height }, id, *handle, geometry)) {
        return std::nullopt;
    }
    float const ratio = static_cast<float>(device_pixel_ratio);
    // Snapping comes before the test for an empty size, so a box that shrinks to nothing on the
    // device grid is refused instead of giving an empty layer.
    geometry.border_box = bg::snap_to_device_pixels(geometry.border_box, ratio);
    geometry.clip_box = bg::snap_to_device_pixels(geometry.clip_box, ratio);
    geometry.image_rect = bg::snap_to_device_pixels(geometry.image_rect, ratio);
    auto const& image = geometry.image_rect;
    auto const& painted = geometry.clip_box;
    if (!(image.width > 0) || !(image.height > 0) || !(painted.width > 0) || !(painted.height > 0)) {
        return std::nullopt;
    }
    (void)m_container->take_display_list();
    bool const suppressed = m_container->drawing_suppressed;
    // The items are wanted here even if drawing is suppressed on entry, so it is switched on for
    // this one call.
    m_container->drawing_suppressed = false;
    bg::paint_background_layer(*background, 0, 0, geometry, *m_container);
    m_container->drawing_suppressed = suppressed;
    BackgroundPaint out;
    out.items = m_container->take_display_list();
    out.box = { image.x, image.y, image.width, image.height };
    // The positioning area: the padding box.
    using brindle::render_item::edge_bottom;
    using brindle::render_item::edge_left;
    using brindle::render_item::edge_right;
    using brindle::render_item::edge_top;
    // The padding box is found by growing the content box. Content (20, 30, 100, 50) with paddings
    // of 5 left, 7 right, 3 top and 4 bottom gives (15, 27, 112, 57). Unlike box and clip_rect it
    // is not snapped.
    out.area = { content.x - record.paddings[edge_left], content.y - record.paddings[edge_top],
        content.width + record.paddings[edge_left] + record.paddings[edge_right],
        content.height + record.paddings[edge_top] + record.paddings[edge_bottom] };
    out.clip_rect = { painted.x, painted.y, painted.width, painted.height };
    for (std::size_t i = 0; i < out.clip_radii.size(); ++i) {
        out.clip_radii[i] = geometry.radii[i];
    }
    // The hash runs over the written form of the items in their order, through one writer. The
    // box, area and clip_rect do not enter it by themselves, and an empty list leaves the seed.
    std::uint64_t h = canvas::content_key_seed;
    paint::WireItemWriter writer;
    for (auto const& item : out.items) {
        canvas::wire_item_hash(h, writer.write(item));
    }
    out.content_hash = h;
    return out;
}

}
