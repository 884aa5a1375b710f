#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "brindle/document/document_container.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_container.h"
#include "document/paint_op.h"

namespace document {

// A colour screen of the viewport's size at the pixel ratio: what every widget container
// reports to media queries.
void fill_screen_media_features(brindle::media_query::MediaFeatures& features, double viewport_width,
    std::int32_t viewport_height, double device_pixel_ratio);

// The do-nothing container of the cursor lookup: no fonts, no images, no messenger, no
// drawing; texts measure 0, images 0 x 0, and every font is handle 1 with plain metrics
// from its size. Hit testing and cursor styles still work over it.
class DefaultContainer final : public brindle::document::DocumentContainer,
                               public brindle::layout::LayoutContainer,
                               public brindle::paint::DrawContainer {
public:
    DefaultContainer(double ratio, double width, std::int32_t height)
        : device_pixel_ratio(ratio)
        , viewport_width(width)
        , viewport_height(height)
    {
    }

    void get_media_features(brindle::media_query::MediaFeatures& features) override;
    void get_viewport(brindle::document::ViewportRect& viewport) override
    {
        viewport = { 0, 0, static_cast<float>(viewport_width), static_cast<float>(viewport_height) };
    }
    // OPTIMIZATION: `split_text` is the default one, so a page build cuts its texts in one
    // pass. Must answer false if this class ever overrides `split_text`.
    bool derived_splits_words_by_default() const override { return true; }
    brindle::document::FontEntry create_font(brindle::document::FontKey const& key) override;
    void load_image(std::string_view, std::string_view, bool) override { }

    float text_width(std::string_view, std::uint64_t, brindle::css_length::FontMetrics const&) override { return 0; }
    // Texts keep their case here: the cursor lookup draws nothing.
    void transform_text(std::string&, std::int32_t) override { }
    float text_min_width(std::string_view, std::uint64_t, brindle::css_length::FontMetrics const&) override
    {
        return 0;
    }
    std::size_t text_break(
        std::string_view, std::uint64_t, brindle::css_length::FontMetrics const&, std::size_t start, float) override
    {
        return start;
    }
    brindle::css::DocumentContainer* unit_container() override { return this; }
    brindle::render_item::BoxRect viewport_rect(brindle::render_item::BoxRect const&) override
    {
        return { 0, 0, static_cast<float>(viewport_width), static_cast<float>(viewport_height) };
    }

    std::pair<float, float> get_image_size(std::string_view, std::string_view) override { return { 0, 0 }; }
    void draw_image(brindle::background::DrawingContext, brindle::background::BackgroundLayerGeometry const&,
        std::string_view, std::string_view) override
    {
    }
    void draw_solid_fill(brindle::background::DrawingContext, brindle::background::BackgroundLayerGeometry const&,
        brindle::web_color::ColorValue const&) override
    {
    }
    void draw_linear_gradient(brindle::background::DrawingContext, brindle::background::BackgroundLayerGeometry const&,
        brindle::background::LinearGradientPaint const&) override
    {
    }
    void draw_radial_gradient(brindle::background::DrawingContext, brindle::background::BackgroundLayerGeometry const&,
        brindle::background::RadialGradientPaint const&) override
    {
    }
    void draw_conic_gradient(brindle::background::DrawingContext, brindle::background::BackgroundLayerGeometry const&,
        brindle::background::ConicGradientPaint const&) override
    {
    }
    void draw_borders(brindle::background::DrawingContext, brindle::background::BordersPaint const&,
        brindle::background::PaintRect const&, std::uint8_t) override
    {
    }
    void draw_box_shadow(brindle::background::DrawingContext, brindle::background::PaintRect const&,
        brindle::background::PixelRadii const&, brindle::background::BoxShadowPx const&) override
    {
    }
    void draw_text(brindle::background::DrawingContext, std::string_view, std::uint64_t, brindle::web_color::WebColor,
        brindle::background::PaintRect const&) override
    {
    }
    void draw_list_marker(brindle::background::DrawingContext, brindle::paint::ListMarker const&) override { }
    void push_clip(brindle::background::DrawingContext, brindle::background::PaintRect const&,
        brindle::background::PixelRadii const&) override
    {
    }
    void pop_clip(brindle::background::DrawingContext) override { }
    void suspend_clips(brindle::background::DrawingContext) override { }
    void resume_clips(brindle::background::DrawingContext) override { }
    void begin_group(brindle::background::DrawingContext, brindle::paint::DrawGroup const&) override { }
    void end_group(brindle::background::DrawingContext) override { }
    void draw_filtered(brindle::background::DrawingContext context, brindle::paint::EffectParams const&,
        std::function<void(brindle::background::DrawingContext)> const& painter) override
    {
        painter(context);
    }
    void draw_backdrop(brindle::background::DrawingContext, brindle::paint::EffectParams const&) override { }

    // Texts are measured whole: no text runs.
    bool has_text_runs() const { return false; }

    double device_pixel_ratio { 1 };
    double viewport_width { 0 };
    std::int32_t viewport_height { 0 };
};

// The accent colour of form controls whose own accent colour is transparent (#007AFF).
constexpr std::uint32_t default_accent_color = 0xFFFF7A00;

}
