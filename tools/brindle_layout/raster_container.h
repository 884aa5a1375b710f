/*
 * Merges paint operations from two sources into one list that keeps the call order. Shapes,
 * images, clips and groups go to the widget container, which gathers operations of its own, while
 * draw_text builds its operation here. Before a text is appended, flush() moves over what the
 * widget container has gathered so far, and take_display_list() flushes once more for what
 * followed the last text. The caller fills image_sizes, lets a painter draw, then takes the list.
 * Image sizes and text widths are answered here without asking the widget container.
 */
#pragma once

// The draw walk's container of `brindle-layout --png`: every drawing call handed on to a
// widget container (over a fake messenger), whose paint operations the raster paints; the
// text the fixed-metric fonts lay out is recorded here, in call order, as the raster's
// text operations (every code point an em square). Filters are left undrawn and pictures
// are drawn afresh, never kept.

#include <map>
#include <string>
#include <utility>

#include "brindle/document/document_container.h"
#include "brindle/paint/draw_container.h"
#include "document/paint_op.h"
#include "document/widget_container.h"

namespace brindle_layout_tool {

namespace bg = brindle::background;

// Both constructor arguments are kept as references, so they must outlive this object. Anything
// that takes the inner container's list directly during a paint would remove those operations from
// the merged result.
class RasterContainer final : public brindle::paint::DrawContainer {
public:
    // `fonts` made the document's fonts (their sizes); `inner` draws everything else.
    RasterContainer(brindle::document::DocumentContainer const& fonts, document::WidgetContainer& inner)
        : m_fonts(fonts)
        , m_inner(inner)
    {
    }

    // Every operation drawn so far, in call order.
    document::DisplayList take_display_list()
    {
        // Without this flush, whatever was drawn after the last text would be missing, and a page
        // without text would give an empty list. The list is moved out, so call this once, after
        // painting.
        flush();
        return std::move(m_list);
    }

    // Keyed by URL, as width and height. To be filled before painting starts.
    std::map<std::string, std::pair<float, float>> image_sizes;

    std::pair<float, float> get_image_size(std::string_view url, std::string_view) override
    {
        // The URL is cut at its first NUL byte; without one, find gives npos and the whole view is
        // used. An unknown image has the size 0 by 0.
        auto found = image_sizes.find(std::string(url.substr(0, url.find('\0'))));
        return found == image_sizes.end() ? std::pair<float, float> { 0, 0 } : found->second;
    }
    void draw_image(bg::DrawingContext context, bg::BackgroundLayerGeometry const& geometry, std::string_view url,
        std::string_view base_url) override
    {
        // As with the other forwarded calls, the operation waits in the inner container until the
        // next flush brings it into the list. The URL is handed on uncut.
        m_inner.draw_image(context, geometry, url, base_url);
    }
    void draw_solid_fill(bg::DrawingContext context, bg::BackgroundLayerGeometry const& geometry,
        brindle::web_color::ColorValue const& color) override
    {
        m_inner.draw_solid_fill(context, geometry, color);
    }
    void draw_linear_gradient(bg::DrawingContext context, bg::BackgroundLayerGeometry const& geometry,
        bg::LinearGradientPaint const& paint) override
    {
        m_inner.draw_linear_gradient(context, geometry, paint);
    }
    void draw_radial_gradient(bg::DrawingContext context, bg::BackgroundLayerGeometry const& geometry,
        bg::RadialGradientPaint const& paint) override
    {
        m_inner.draw_radial_gradient(context, geometry, paint);
    }
    void draw_conic_gradient(bg::DrawingContext context, bg::BackgroundLayerGeometry const& geometry,
        bg::ConicGradientPaint const& paint) override
    {
        m_inner.draw_conic_gradient(context, geometry, paint);
    }
    void draw_borders(bg::DrawingContext context, bg::BordersPaint const& borders, bg::PaintRect const& box,
        std::uint8_t is_root) override
    {
        m_inner.draw_borders(context, borders, box, is_root);
    }
    void draw_box_shadow(bg::DrawingContext context, bg::PaintRect const& box, bg::PixelRadii const& radii,
        bg::BoxShadowPx const& shadow) override
    {
        m_inner.draw_box_shadow(context, box, radii, shadow);
    }

    void draw_text(bg::DrawingContext, std::string_view text, std::uint64_t font, brindle::web_color::WebColor color,
        bg::PaintRect const& rect) override
    {
        // Cut at the first NUL in the same way as in text_width, so the drawn text is the measured
        // one. An empty text returns before the flush, which can wait for the next operation.
        text = text.substr(0, text.find('\0'));
        if (text.empty()) {
            return;
        }
        // Has to come before the push below: a background drawn earlier is still in the inner
        // container, and would otherwise land after this text and cover it.
        flush();
        // The fixed metrics: descent 0.2 em under the baseline at the bottom of the box.
        float const size = m_fonts.default_font_size_of(font);
        document::PaintOp op;
        op.kind = document::PaintOpKind::Text;
        op.text = std::string(text);
        op.rect = { rect.x, rect.y, rect.width, rect.height };
        op.color = document::packed_color(color);
        // Parameters 0 and 1 carry the start of the text: its left edge and its baseline. For a
        // box at y 10 with height 20 and a 20 px font, the baseline is 10 + 20 - 0.2 * 20 = 26.
        document::set_param_float(op, 0, rect.x);
        document::set_param_float(op, 1, rect.y + rect.height - 0.2f * size);
        m_list.push_back(std::move(op));
    }
    float text_width(
        std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const& metrics) override
    {
        (void)font;
        text = text.substr(0, text.find('\0'));
        std::size_t code_points = 0;
        // Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é"
        // is the bytes C3 A9: C3 counts, A9 does not. At a font size of 16, "aé" is 2 * 16 = 32
        // wide.
        for (unsigned char c : text) {
            code_points += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        return static_cast<float>(code_points) * metrics.font_size;
    }
    void draw_list_marker(bg::DrawingContext context, brindle::paint::ListMarker const& marker) override
    {
        m_inner.draw_list_marker(context, marker);
    }
    void push_clip(bg::DrawingContext context, bg::PaintRect const& rect, bg::PixelRadii const& radii) override
    {
        // Clips keep their place around texts: for a push, a text and a pop, the text's flush
        // moves the push ahead of it, and the pop follows with the next flush.
        m_inner.push_clip(context, rect, radii);
    }
    void push_clip_path(bg::DrawingContext context, brindle::element::ShapePath const& path) override
    {
        m_inner.push_clip_path(context, path);
    }
    void pop_clip(bg::DrawingContext context) override { m_inner.pop_clip(context); }
    void suspend_clips(bg::DrawingContext context) override { m_inner.suspend_clips(context); }
    void resume_clips(bg::DrawingContext context) override { m_inner.resume_clips(context); }
    void begin_group(bg::DrawingContext context, brindle::paint::DrawGroup const& group) override
    {
        m_inner.begin_group(context, group);
    }
    void end_group(bg::DrawingContext context) override { m_inner.end_group(context); }
    void draw_filtered(bg::DrawingContext context, brindle::paint::EffectParams const&,
        std::function<void(bg::DrawingContext)> const& painter) override
    {
        // The content is still painted, at once and into the same context; only the effect is
        // dropped. Without this call the whole filtered subtree would vanish from the picture.
        painter(context);
    }
    void draw_backdrop(bg::DrawingContext, brindle::paint::EffectParams const&) override { }
    std::string get_image_aspect_mode(std::string_view url) override { return m_inner.get_image_aspect_mode(url); }
    void draw_svg_path(bg::DrawingContext context, brindle::paint::PathPaint const& paint) override
    {
        m_inner.draw_svg_path(context, paint);
    }
    void draw_svg_path(bg::DrawingContext context, brindle::el_svg::SvgShape const& shape) override
    {
        m_inner.draw_svg_path(context, shape);
    }
    void draw_picture(bg::DrawingContext context, bg::PaintRect const&,
        std::function<void(bg::DrawingContext)> const& painter) override
    {
        // Runs the painter on every call, so its operations join the list at this point like any
        // others.
        painter(context);
    }
    bool uses_accent_color() override { return m_inner.uses_accent_color(); }
    brindle::web_color::WebColor default_accent_color() override { return m_inner.default_accent_color(); }
    void note_element(brindle::element::ElementId element) override { m_inner.note_element(element); }

private:
    // Moves what the widget container drew since the last text behind the list.
    void flush()
    {
        // Relies on the inner container handing over its operations and starting again empty; if
        // they stayed there, each flush would add them once more.
        for (document::PaintOp& op : m_inner.take_display_list()) {
            m_list.push_back(std::move(op));
        }
    }

    // Used only for the font size in draw_text. It has to be the container the document's fonts
    // were made with, as the font handles are looked up in it.
    brindle::document::DocumentContainer const& m_fonts;
    document::WidgetContainer& m_inner;
    document::DisplayList m_list;
};

}
