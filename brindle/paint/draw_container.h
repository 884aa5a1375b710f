#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/background/paint_records.h"
#include "brindle/element/clip_shape_path.h"
#include "brindle/element/computed_values.h"
#include "brindle/element/element_record.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/render_item/render_item.h"

namespace brindle::el_svg {
struct SvgShape;
}

namespace brindle::paint {

using background::DrawingContext;
using background::PaintRect;
using background::PixelRadii;
using element::ElementId;
using render_item::BoxRect;

// A group the container composes as one: what is drawn until the matching `end_group` takes
// the group's opacity and transform (composed with the enclosing one) and stays within its
// rectangle.
struct DrawGroup {
    ElementId element { 0 };
    float opacity { 1 };
    element::Transform2D transform;
    // Document coordinates.
    BoxRect rect;
    // 1 when the group is hidden once its combined transform mirrors it.
    std::uint8_t backface_hidden { 0 };
    // 1 when the rectangle was widened by the item's paint bounds.
    std::uint8_t widened { 0 };
    // 0 for groups of no element (inline SVG's groups).
    std::uint8_t has_element { 1 };
};

// A list item's marker handed to the container: a bullet, an image, or a counted style
// without a text form.
struct ListMarker {
    // The list-style-image address and its base, empty when none.
    std::string_view image;
    std::string_view base;
    PaintRect rect;
    std::uint64_t font { 0 };
    // The list-style-type code (`element::ListStyleTypeCode`).
    std::uint32_t style { 0 };
    // The item's ordinal; -1 for bullets.
    std::int32_t index { -1 };
    web_color::WebColor colour;
};

// A path filled or stroked, as SVG paints a shape.
struct PathPaint {
    // Document pixels.
    element::ShapePath path;
    std::uint8_t fill { 0 };
    web_color::WebColor fill_colour;
    std::uint8_t stroke { 0 };
    float stroke_width { 1 };
    web_color::WebColor stroke_colour;
    // 0 butt, 1 round, 2 square.
    std::uint8_t line_cap { 0 };
    // 0 miter, 1 round, 2 bevel.
    std::uint8_t line_join { 0 };
    float miter_limit { 4 };
};

// What a filter or backdrop-filter applies to.
struct EffectParams {
    ElementId element { 0 };
    std::vector<element::FilterEntry> const* effects { nullptr };
    BoxRect content;
    BoxRect border_box;
    PixelRadii radii {};
};

// The drawing operations of the host that the draw walk calls besides the background,
// border and shadow drawing. Clip and group operations come strictly paired within one
// draw call.
class DrawContainer : public background::PaintContainer {
public:
    // The text up to its first NUL byte in `font` and `color` inside `rect`.
    virtual void draw_text(DrawingContext context, std::string_view text, std::uint64_t font, web_color::WebColor color,
        PaintRect const& rect)
        = 0;
    // The advance of the text up to its first NUL byte in `font`, of `metrics`.
    virtual float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) = 0;
    virtual void draw_list_marker(DrawingContext context, ListMarker const& marker) = 0;
    // Clips later drawing to the rounded rectangle until the matching `pop_clip`.
    virtual void push_clip(DrawingContext context, PaintRect const& rect, PixelRadii const& radii) = 0;
    virtual void pop_clip(DrawingContext context) = 0;
    // Clips later drawing to the path (document pixels, with its fill rule) until the matching
    // `pop_clip`. A container that cannot clip to a path clips to the path's bounding box.
    virtual void push_clip_path(DrawingContext context, element::ShapePath const& path);
    // Sets the open clips aside until `resume_clips`.
    virtual void suspend_clips(DrawingContext context) = 0;
    virtual void resume_clips(DrawingContext context) = 0;
    virtual void begin_group(DrawingContext context, DrawGroup const& group) = 0;
    virtual void end_group(DrawingContext context) = 0;
    // Runs `painter` once, at once; its output is filtered as one unit when the container can.
    virtual void draw_filtered(
        DrawingContext context, EffectParams const& effects, std::function<void(DrawingContext)> const& painter)
        = 0;
    // Applies the backdrop filters to what is drawn under the rounded border box.
    virtual void draw_backdrop(DrawingContext context, EffectParams const& effects) = 0;
    // How the image under `url` asks to be fitted (an SVG's preserveAspectRatio, lower case);
    // empty when it asks nothing, as for every image of a raster format.
    virtual std::string get_image_aspect_mode(std::string_view /*url*/) { return {}; }
    // Fills or strokes a path; a container that draws no paths draws nothing.
    virtual void draw_svg_path(DrawingContext /*context*/, PathPaint const& /*paint*/) { }
    // Paints an SVG shape (user space of the open groups): its fill when enabled (colour or
    // gradient, even-odd or nonzero), then its stroke when enabled (colour or gradient,
    // width, cap, join, miter limit, dashes); a container that draws no paths draws nothing.
    virtual void draw_svg_path(DrawingContext /*context*/, el_svg::SvgShape const& /*shape*/) { }
    // Has `painter` draw one picture of `rect` (document pixels); it runs once, at once.
    virtual void draw_picture(
        DrawingContext context, PaintRect const& /*rect*/, std::function<void(DrawingContext)> const& painter)
    {
        painter(context);
    }
    // Draws the picture kept under `key` at `rect`, or records what `painter` draws (run at
    // most once) into a picture kept under `key`: true when the container drew the
    // picture; false when it keeps no pictures and drew nothing (the caller then draws).
    virtual bool draw_cached_picture(DrawingContext /*context*/, PaintRect const& /*rect*/, std::uint64_t /*key*/,
        std::function<void(DrawingContext)> const& /*painter*/)
    {
        return false;
    }
    // Whether native controls take the accent colour; when they do, the one of elements
    // without an accent-color.
    virtual bool uses_accent_color() { return false; }
    virtual web_color::WebColor default_accent_color() { return { 0, 122, 255, 255 }; }
    // Told before the drawing of each item: the element the calls that follow belong to.
    virtual void note_element(ElementId /*element*/) { }
};

}
