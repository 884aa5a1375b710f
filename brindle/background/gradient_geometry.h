#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brindle/background/paint_records.h"
#include "brindle/gradient/gradient.h"
#include "brindle/gradient/image_layer.h"

namespace brindle::background {

// A repeating gradient draws at most this many stops; past it, one average colour.
constexpr std::size_t max_repeated_stops = 4096;

// Each reads layer `index` of `layers` (the first `layer_count` are layers) and resolves its
// gradient against the geometry's image rectangle. Nothing when the index is past the
// layers, the layer is no gradient of that shape, or it has no colour stop.
std::optional<LinearGradientPaint> linear_gradient_geometry(std::span<gradient::BackgroundLayer const> layers,
    std::size_t layer_count, std::size_t index, BackgroundLayerGeometry const& geometry);
std::optional<RadialGradientPaint> radial_gradient_geometry(std::span<gradient::BackgroundLayer const> layers,
    std::size_t layer_count, std::size_t index, BackgroundLayerGeometry const& geometry);
std::optional<ConicGradientPaint> conic_gradient_geometry(std::span<gradient::BackgroundLayer const> layers,
    std::size_t layer_count, std::size_t index, BackgroundLayerGeometry const& geometry);

// The centre of a radial or conic gradient in `rect`; an axis without a position is centred.
PaintPoint gradient_center(gradient::Gradient const& gradient, PaintRect const& rect);

// The stops as fractions of a gradient line `length` pixels long (lengths stay pixels when
// it is 0): positions filled in, never decreasing, padded to 0 and 1, transparent stops
// split, and a repeating gradient expanded over 0 to 1 within `max_repeated_stops`. False
// with no stops when there is no colour stop.
std::pair<std::vector<ResolvedColorStop>, bool> resolve_color_stops(
    std::span<gradient::GradientStop const> stops, float length, std::uint32_t kind);

// Gives each fully transparent stop the colour of its neighbours, so that a fade to
// transparent keeps the neighbouring hue on each side (a stop in between becomes two).
void split_transparent_stops(std::vector<ResolvedColorStop>& stops);

// The colour the stops average to, premultiplied by alpha: each pair of neighbours weighs
// by its length, or equally when `uniform`.
web_color::ColorValue average_stop_color(std::span<ResolvedColorStop const> stops, bool uniform);

}
