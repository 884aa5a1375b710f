#pragma once

#include <cstdint>

#include <cairo.h>

#include "tools/raster/raster.h"

// The pixel conversions and the blur that both painters share.
namespace raster::detail {

// An ARGB32 image surface's pixels, unpremultiplied, as a picture.
Picture picture_of(cairo_surface_t* surface);
// Writes unpremultiplied RGBA bytes, one row after another, into an ARGB32 image surface
// of the same size.
void store_rgba(cairo_surface_t* surface, std::uint8_t const* rgba);
// A Gaussian blur of deviation `sigma` over every channel of the surface.
void blur(cairo_surface_t* surface, double sigma);

}
