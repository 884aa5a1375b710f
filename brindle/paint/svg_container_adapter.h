/*
 * Hands the calls of inline SVG drawing on to the draw walk's container, one for one and in the
 * same order, so clips and groups stay paired just as the SVG side paired them. It keeps no state
 * but the reference, and results such as text widths come back unchanged. Two calls are adapted on
 * the way: push_clip gains an argument, and begin_group converts its record.
 */
#pragma once

#include "brindle/el_svg/svg_container.h"
#include "brindle/paint/draw_container.h"

namespace brindle::paint {

// The draw walk's container as inline SVG drawing sees it: every call handed on, groups as
// element-less `DrawGroup`s. Holds a reference; lives for one drawing.
class SvgContainerAdapter final : public el_svg::SvgContainer {
public:
    explicit SvgContainerAdapter(DrawContainer& container)
        : m_container(container)
    {
    }

    void note_element(ElementId element) override { m_container.note_element(element); }
    // The container takes a third argument that the SVG call has no value for, so an empty one is
    // passed.
    void push_clip(DrawingContext context, PaintRect const& rect) override { m_container.push_clip(context, rect, {}); }
    void pop_clip(DrawingContext context) override { m_container.pop_clip(context); }
    void begin_group(DrawingContext context, el_svg::SvgGroup const& group) override
    {
        DrawGroup drawn;
        // The flag tells the container that no document element stands behind this group. Fields
        // not set here stay as DrawGroup makes them.
        drawn.has_element = 0;
        drawn.opacity = group.opacity;
        drawn.transform = group.transform;
        drawn.rect = { group.rect.x, group.rect.y, group.rect.width, group.rect.height };
        m_container.begin_group(context, drawn);
    }
    void end_group(DrawingContext context) override { m_container.end_group(context); }
    void draw_svg_path(DrawingContext context, el_svg::SvgShape const& shape) override
    {
        m_container.draw_svg_path(context, shape);
    }
    void draw_text(DrawingContext context, std::string_view text, std::uint64_t font, web_color::WebColor color,
        PaintRect const& rect) override
    {
        m_container.draw_text(context, text, font, color, rect);
    }
    float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) override
    {
        return m_container.text_width(text, font, metrics);
    }
    void draw_picture(
        DrawingContext context, PaintRect const& rect, std::function<void(DrawingContext)> const& painter) override
    {
        m_container.draw_picture(context, rect, painter);
    }
    // The result is the container's own answer, passed back for the SVG side to act on.
    bool draw_cached_picture(DrawingContext context, PaintRect const& rect, std::uint64_t key,
        std::function<void(DrawingContext)> const& painter) override
    {
        return m_container.draw_cached_picture(context, rect, key, painter);
    }

private:
    DrawContainer& m_container;
};

}
