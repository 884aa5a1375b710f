#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/web_color/web_color.h"

namespace brindle::background {

// A rectangle of the drawing, in pixels.
struct PaintRect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };

    bool operator==(PaintRect const&) const = default;
};

// Eight corner radii in pixels: top-left x, y, top-right x, y, bottom-right x, y,
// bottom-left x, y.
using PixelRadii = std::array<float, 8>;

// One background layer placed in its box, as the container draws it.
struct BackgroundLayerGeometry {
    PaintRect border_box;
    PixelRadii radii {};
    PaintRect clip_box;
    // The first image tile, or the gradient's box, in the origin box.
    PaintRect image_rect;
    // 0 "scroll", 1 "fixed".
    std::uint32_t attachment { 0 };
    // 0 "repeat", 1 "repeat-x", 2 "repeat-y", 3 "no-repeat".
    std::uint32_t repeat { 0 };
    // 1 for the root element's background.
    std::uint8_t is_root { 0 };
};

// One stop of a gradient to draw, on the gradient line from 0 (start) to 1 (end); offsets
// outside 0 to 1 are allowed.
struct ResolvedColorStop {
    // 1 when an interpolation hint follows the stop.
    std::uint32_t has_hint { 0 };
    float hint { 0 };
    float offset { 0 };
    web_color::ColorValue color;
};

struct PaintPoint {
    float x { 0 };
    float y { 0 };

    bool operator==(PaintPoint const&) const = default;
};

struct LinearGradientPaint {
    std::vector<ResolvedColorStop> stops;
    std::array<std::uint32_t, 2> reserved { 0, 0 };
    PaintPoint start;
    PaintPoint end;
};

struct RadialGradientPaint {
    std::vector<ResolvedColorStop> stops;
    std::array<std::uint32_t, 2> reserved { 0, 0 };
    PaintPoint center;
    float radius_x { 0 };
    float radius_y { 0 };
};

struct ConicGradientPaint {
    std::vector<ResolvedColorStop> stops;
    // As in the gradient: the hue method and the colour space.
    std::uint32_t hue_interpolation { 0 };
    std::uint32_t color_space { 0 };
    PaintPoint center;
    // Degrees.
    float from_angle { 0 };
    float radius { 0 };
};

// A box shadow in pixels.
struct BoxShadowPx {
    float offset_x { 0 };
    float offset_y { 0 };
    // Never negative.
    float blur { 0 };
    float spread { 0 };
    web_color::ColorValue color;
    std::uint8_t inset { 0 };
};

// One side of a border to draw.
struct BorderSidePx {
    float width { 0 };
    // The index in the border-style list; 0 "none".
    std::uint32_t style { 0 };
    web_color::ColorValue color;
};

// Four border sides with their corner radii.
struct BordersPaint {
    PixelRadii radii {};
    // Left, top, right, bottom.
    std::array<BorderSidePx, 4> sides {};
};

// What the drawing operations pass through to the container untouched.
using DrawingContext = std::uintptr_t;

// The drawing operations of the document container that painting backgrounds, shadows,
// borders and outlines calls; the container records or renders them.
class PaintContainer {
public:
    virtual ~PaintContainer() = default;

    // The natural size of the image the container holds under `url`; (0, 0) for none.
    virtual std::pair<float, float> get_image_size(std::string_view url, std::string_view base_url) = 0;
    // An image layer, tiled from `image_rect` by `repeat` within `clip_box`.
    virtual void draw_image(DrawingContext context, BackgroundLayerGeometry const& geometry, std::string_view url,
        std::string_view base_url)
        = 0;
    // The colour layer over the border box with its radii, within the clip box.
    virtual void draw_solid_fill(
        DrawingContext context, BackgroundLayerGeometry const& geometry, web_color::ColorValue const& color)
        = 0;
    virtual void draw_linear_gradient(
        DrawingContext context, BackgroundLayerGeometry const& geometry, LinearGradientPaint const& paint)
        = 0;
    virtual void draw_radial_gradient(
        DrawingContext context, BackgroundLayerGeometry const& geometry, RadialGradientPaint const& paint)
        = 0;
    virtual void draw_conic_gradient(
        DrawingContext context, BackgroundLayerGeometry const& geometry, ConicGradientPaint const& paint)
        = 0;
    // Four border sides around `box`; `is_root` is 1 for the root element.
    virtual void draw_borders(
        DrawingContext context, BordersPaint const& borders, PaintRect const& box, std::uint8_t is_root)
        = 0;
    // An outer or inset shadow of `box` with `radii`.
    virtual void draw_box_shadow(
        DrawingContext context, PaintRect const& box, PixelRadii const& radii, BoxShadowPx const& shadow)
        = 0;
};

}
