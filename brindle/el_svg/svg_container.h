#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "brindle/background/paint_records.h"
#include "brindle/css_length/css_length.h"
#include "brindle/element/element_record.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/web_color/web_color.h"

namespace brindle::el_svg {

struct SvgShape;

using background::DrawingContext;
using background::PaintRect;

// A group of inline SVG content the container composes as one: what is drawn until the
// matching `end_group` takes the group's opacity and transform (composed with the enclosing
// one) and is clipped to `rect` in the group's coordinates.
struct SvgGroup {
    float opacity { 1 };
    element::Transform2D transform;
    PaintRect rect;
};

// What drawing inline SVG asks of the host: the document container's drawing operations
// (the draw walk hands its own container over). Clip and group operations come strictly
// paired within one draw call.
class SvgContainer {
public:
    virtual ~SvgContainer() = default;

    // Told before the drawing of each element: the element the calls that follow belong to.
    virtual void note_element(element::ElementId element) = 0;
    // Clips later drawing to `rect` until the matching `pop_clip`.
    virtual void push_clip(DrawingContext context, PaintRect const& rect) = 0;
    virtual void pop_clip(DrawingContext context) = 0;
    virtual void begin_group(DrawingContext context, SvgGroup const& group) = 0;
    virtual void end_group(DrawingContext context) = 0;
    // Paints the shape's fill when enabled (colour or gradient, even-odd or nonzero), then its
    // stroke when enabled (colour or gradient, width, cap, join, miter limit, dashes).
    virtual void draw_svg_path(DrawingContext context, SvgShape const& shape) = 0;
    // The text up to its first NUL byte in `font` and `color` inside `rect`.
    virtual void draw_text(DrawingContext context, std::string_view text, std::uint64_t font, web_color::WebColor color,
        PaintRect const& rect)
        = 0;
    // The advance of the text up to its first NUL byte in `font`, of `metrics`.
    virtual float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) = 0;
    // Has `painter` draw one picture of `rect` (document pixels); it runs once, at once.
    virtual void draw_picture(
        DrawingContext context, PaintRect const& rect, std::function<void(DrawingContext)> const& painter)
        = 0;
    // Draws the picture kept under `key` at `rect`, or records what `painter` draws (run at
    // most once) into a picture kept under `key`: true when the container drew the picture;
    // false when it keeps no pictures and drew nothing (the caller then draws).
    virtual bool draw_cached_picture(DrawingContext context, PaintRect const& rect, std::uint64_t key,
        std::function<void(DrawingContext)> const& painter)
        = 0;
};

}
