#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "document/paint_op.h"

namespace raster {

// The picture to paint: its size in CSS pixels, the device pixels per CSS pixel and the
// colour under everything (red in the lowest byte, then green, blue, alpha; 0 transparent).
struct Canvas {
    int width { 0 };
    int height { 0 };
    double device_pixel_ratio { 1 };
    std::uint32_t background { 0 };
};

// Device pixels, row by row, four bytes each: red, green, blue, alpha (not premultiplied).
struct Picture {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba;
};

// The picture of a canvas by its id (null: none), as the messenger holds its records.
using CanvasPictures = std::function<Picture const*(std::uint32_t canvas)>;

// Paints the operations in order. Text draws every code point but white space as a square
// of one em (the line box's height) from 0.8 em above the baseline; an image of a canvas
// (its fourth parameter) draws that canvas's picture stretched over its rectangle, other
// images, whose pixels stay with the messenger, draw nothing. Sizes round up to whole
// device pixels; a size that is not positive, or above 16384 device pixels, gives an empty
// picture.
Picture paint(std::span<document::PaintOp const> items, Canvas const& canvas, CanvasPictures const& canvases = {});

// The picture as PNG bytes (8-bit RGBA); empty for an empty picture.
std::string encode_png(Picture const& picture);

// `encode_png(paint(items, canvas, canvases))`.
std::string paint_png(
    std::span<document::PaintOp const> items, Canvas const& canvas, CanvasPictures const& canvases = {});

// `paint_png` written to the file at `path`; false when the picture is empty or the file
// could not be written.
bool write_png_file(std::string const& path, std::span<document::PaintOp const> items, Canvas const& canvas);

}
