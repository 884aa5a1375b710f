/*
 * Turns paint calls into short lines of text, so that a test can compare what was drawn, and in
 * what order, with plain strings. The text helpers format numbers, rectangles, colours and radii,
 * and each drawing method of the container joins their output into one line appended to `calls`.
 * Image sizes come from `images`, which has to be filled before the code under test asks for them.
 * Nothing here empties `calls`, so lines pile up over the life of the object.
 */
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/background/paint_records.h"

namespace brindle::background::testing {

inline std::string number_text(float value)
{
    char buffer[32];
    // Four significant digits hide small float differences: 100.04 gives "100" and 0.5 gives
    // "0.5", while 12346 turns into "1.235e+04".
    std::snprintf(buffer, sizeof buffer, "%.4g", static_cast<double>(value));
    return buffer;
}

inline std::string rect_text(PaintRect const& r)
{
    return "(" + number_text(r.x) + "," + number_text(r.y) + " " + number_text(r.width) + "x" + number_text(r.height)
        + ")";
}

inline std::string color_text(web_color::ColorValue const& c)
{
    char buffer[16];
    // Alpha comes last: red 255, green 0, blue 0 and alpha 128 give "#ff000080".
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", c.color.red, c.color.green, c.color.blue, c.color.alpha);
    return buffer;
}

inline std::string radii_text(PixelRadii const& radii)
{
    std::string out;
    for (auto r : radii) {
        out += (out.empty() ? "" : ",") + number_text(r);
    }
    return "r[" + out + "]";
}

// A container that writes every drawing call as one line of text, and answers image sizes
// from a table.
class RecordingContainer final : public PaintContainer {
public:
    std::vector<std::string> calls;
    std::map<std::string, std::pair<float, float>, std::less<>> images;

    std::pair<float, float> get_image_size(std::string_view url, std::string_view) override
    {
        auto it = images.find(url);
        // A URL without an entry reads as 0 by 0, and the lookup adds nothing to the table.
        return it == images.end() ? std::pair { 0.0f, 0.0f } : it->second;
    }
    void draw_image(
        DrawingContext, BackgroundLayerGeometry const& g, std::string_view url, std::string_view base_url) override
    {
        calls.push_back("image " + std::string(url) + " base " + std::string(base_url) + " at "
            + rect_text(g.image_rect) + " clip " + rect_text(g.clip_box) + " repeat " + std::to_string(g.repeat));
    }
    void draw_solid_fill(DrawingContext, BackgroundLayerGeometry const& g, web_color::ColorValue const& color) override
    {
        // The first rectangle is the border box, where image and gradient lines show the image
        // rectangle.
        calls.push_back("fill " + color_text(color) + " " + rect_text(g.border_box) + " clip " + rect_text(g.clip_box)
            + (g.is_root ? " root" : ""));
    }
    void draw_linear_gradient(DrawingContext, BackgroundLayerGeometry const& g, LinearGradientPaint const& p) override
    {
        // Only the number of stops is written, so gradients that differ just in their stops'
        // contents give the same line.
        calls.push_back("linear " + rect_text(g.image_rect) + " from " + number_text(p.start.x) + ","
            + number_text(p.start.y) + " to " + number_text(p.end.x) + "," + number_text(p.end.y) + " stops "
            + std::to_string(p.stops.size()));
    }
    void draw_radial_gradient(DrawingContext, BackgroundLayerGeometry const& g, RadialGradientPaint const& p) override
    {
        calls.push_back("radial " + rect_text(g.image_rect) + " at " + number_text(p.center.x) + ","
            + number_text(p.center.y) + " radii " + number_text(p.radius_x) + "," + number_text(p.radius_y));
    }
    void draw_conic_gradient(DrawingContext, BackgroundLayerGeometry const& g, ConicGradientPaint const& p) override
    {
        calls.push_back("conic " + rect_text(g.image_rect) + " at " + number_text(p.center.x) + ","
            + number_text(p.center.y) + " radius " + number_text(p.radius));
    }
    void draw_borders(DrawingContext, BordersPaint const& b, PaintRect const& box, std::uint8_t is_root) override
    {
        std::string sides;
        for (auto const& side : b.sides) {
            // Each side brings its own leading space: a width of 2 with style 1 adds " 2/1".
            sides += " " + number_text(side.width) + "/" + std::to_string(side.style);
        }
        calls.push_back("borders " + rect_text(box) + sides + " " + radii_text(b.radii) + (is_root ? " root" : ""));
    }
    void draw_box_shadow(
        DrawingContext, PaintRect const& box, PixelRadii const& radii, BoxShadowPx const& shadow) override
    {
        calls.push_back(std::string(shadow.inset ? "inset" : "shadow") + " " + color_text(shadow.color) + " "
            + rect_text(box) + " " + radii_text(radii));
    }
};

}
