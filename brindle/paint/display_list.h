#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "brindle/paint/draw_container.h"

namespace brindle::paint {

// A container that writes every drawing call as one line of text, in call order: the
// call's name, the element it belongs to, its record fields, numbers to 1/64 px, colours
// as rgba(); two spaces of indent per open clip or group, and the content of a filter's
// painter nested one level deeper (format: tools/README.md).
class DisplayListRecorder final : public DrawContainer {
public:
    // `label` names an element (`tag#id.class`).
    explicit DisplayListRecorder(std::function<std::string(ElementId)> label);

    std::string const& text() const { return m_text; }
    // Open clips and groups; 0 when every pair was closed.
    int open_pairs() const { return m_depth; }
    // Whether a close came without its open, or a resume without its suspend.
    bool unbalanced() const { return m_unbalanced; }

    // The natural image sizes the container answers.
    std::map<std::string, std::pair<float, float>> image_sizes;
    // The aspect mode answered for every image; empty, as a real container answers, unless a
    // test sets one.
    std::string image_aspect_mode;
    // Whether native controls take the accent colour; off, as in a real container, unless a
    // test turns it on.
    bool accent_colours { false };
    // Whether the container keeps pictures: off, as in the do-nothing container, unless a
    // test turns it on; then a key's first picture is recorded (its content nested) and
    // later ones replayed.
    bool cache_pictures { false };

    std::pair<float, float> get_image_size(std::string_view url, std::string_view base_url) override;
    std::string get_image_aspect_mode(std::string_view) override { return image_aspect_mode; }
    bool uses_accent_color() override { return accent_colours; }
    void draw_svg_path(DrawingContext context, PathPaint const& paint) override;
    void draw_svg_path(DrawingContext context, el_svg::SvgShape const& shape) override;
    void draw_picture(
        DrawingContext context, PaintRect const& rect, std::function<void(DrawingContext)> const& painter) override;
    bool draw_cached_picture(DrawingContext context, PaintRect const& rect, std::uint64_t key,
        std::function<void(DrawingContext)> const& painter) override;
    void draw_image(DrawingContext context, background::BackgroundLayerGeometry const& geometry, std::string_view url,
        std::string_view base_url) override;
    void draw_solid_fill(DrawingContext context, background::BackgroundLayerGeometry const& geometry,
        web_color::ColorValue const& color) override;
    void draw_linear_gradient(DrawingContext context, background::BackgroundLayerGeometry const& geometry,
        background::LinearGradientPaint const& paint) override;
    void draw_radial_gradient(DrawingContext context, background::BackgroundLayerGeometry const& geometry,
        background::RadialGradientPaint const& paint) override;
    void draw_conic_gradient(DrawingContext context, background::BackgroundLayerGeometry const& geometry,
        background::ConicGradientPaint const& paint) override;
    void draw_borders(DrawingContext context, background::BordersPaint const& borders, PaintRect const& box,
        std::uint8_t is_root) override;
    void draw_box_shadow(DrawingContext context, PaintRect const& box, PixelRadii const& radii,
        background::BoxShadowPx const& shadow) override;
    void draw_text(DrawingContext context, std::string_view text, std::uint64_t font, web_color::WebColor color,
        PaintRect const& rect) override;
    // 1 em per code point, as the fixed-metric layout measures.
    float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) override;
    void draw_list_marker(DrawingContext context, ListMarker const& marker) override;
    void push_clip(DrawingContext context, PaintRect const& rect, PixelRadii const& radii) override;
    void push_clip_path(DrawingContext context, element::ShapePath const& path) override;
    void pop_clip(DrawingContext context) override;
    void suspend_clips(DrawingContext context) override;
    void resume_clips(DrawingContext context) override;
    void begin_group(DrawingContext context, DrawGroup const& group) override;
    void end_group(DrawingContext context) override;
    void draw_filtered(DrawingContext context, EffectParams const& effects,
        std::function<void(DrawingContext)> const& painter) override;
    void draw_backdrop(DrawingContext context, EffectParams const& effects) override;
    void note_element(ElementId element) override { m_element = element; }

private:
    void line(std::string const& call, std::string const& fields);

    std::function<std::string(ElementId)> m_label;
    std::string m_text;
    ElementId m_element { 0 };
    int m_depth { 0 };
    int m_suspended { 0 };
    std::set<std::uint64_t> m_pictures;
    bool m_unbalanced { false };
};

}
