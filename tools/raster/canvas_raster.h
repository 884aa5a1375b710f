#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/paint_op.h"
#include "tools/raster/raster.h"

namespace raster {

// A path of a canvas record in device pixels: verbs 0 move, 1 line, 2 quadratic, 3 cubic,
// 4 close, with their coordinate pairs in order.
struct CanvasPathData {
    std::vector<std::uint8_t> verbs;
    std::vector<float> points;
};

struct CanvasClipEntry {
    CanvasPathData path;
    bool even_odd { false };
};

// One canvas draw record as the messenger reads it: the fields of the canvas message's
// record, each at the default its absence means. Colours are packed red in the lowest byte.
struct CanvasRecord {
    // 0 reset, 1 fill, 2 stroke, 3 clear, 4 text, 5 image, 6 pixels.
    std::uint8_t kind { 0 };
    CanvasPathData path;
    bool even_odd { false };
    // 0 solid, 1 linear (x0, y0, x1, y1), 2 radial (x0, y0, r0, x1, y1, r1), 3 conic
    // (start angle, centre x, centre y); gradient geometry in the record's user space.
    std::uint8_t paint { 0 };
    std::uint32_t colour { 0xff000000 };
    std::array<float, 6> paint_values {};
    std::vector<document::ColorStop> stops;
    // a, b, c, d, e, f: user space to device pixels.
    std::array<float, 6> matrix { 1, 0, 0, 1, 0, 0 };
    float line_width { 1 };
    // butt, round, square; miter, round, bevel.
    std::uint32_t line_cap { 0 };
    std::uint32_t line_join { 0 };
    float miter_limit { 10 };
    std::vector<float> dashes;
    float dash_offset { 0 };
    float alpha { 1 };
    // The globalCompositeOperation code: source-over, source-in, ... luminosity.
    std::uint8_t composite { 0 };
    std::uint32_t shadow_colour { 0 };
    float shadow_blur { 0 };
    float shadow_x { 0 };
    float shadow_y { 0 };
    std::shared_ptr<std::vector<CanvasClipEntry> const> clips;
    std::uint32_t font { 0 };
    std::string text;
    float text_x { 0 };
    float text_y { 0 };
    float text_scale { 1 };
    float text_shift { 0 };
    bool text_stroke { false };
    std::uint32_t image { 0 };
    std::uint32_t source_canvas { 0 };
    std::array<float, 4> source { 0, 0, -1, -1 };
    std::array<float, 4> destination {};
    bool smoothing { true };
    std::shared_ptr<std::string const> pixels;
    std::uint32_t pixel_width { 0 };
    std::uint32_t pixel_height { 0 };
};

// The em size of a font handle the canvas's text records name (0: no such font).
using CanvasFontSizes = std::function<float(std::uint32_t font)>;

// Paints a canvas's records in order onto a transparent picture of width by height device
// pixels, as HTML's 2D canvas composites them: each shape (with its shadow) drawn alone,
// then composited with its global alpha and operation inside its clip list. Text draws
// every code point but white space as the Ahem-like test font's glyph, a square of one em
// from 0.8 em above the baseline, one em apart; images draw nothing (their pixels stay with
// the messenger); pixels replace what they cover. A size that is not positive, or above
// 16384, gives an empty picture.
Picture paint_canvas(std::span<CanvasRecord const> records, int width, int height, CanvasFontSizes const& fonts);

}
