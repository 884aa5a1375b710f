#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "brindle/background/computed_background.h"
#include "brindle/background/paint_document.h"
#include "brindle/background/paint_records.h"

namespace brindle::background {

// Values below this magnitude count as zero in painting.
constexpr float paint_epsilon = 0.0001f;

// The computed radii in pixels for a box of `width` by `height`: x radii against the width,
// y radii against the height, negative ones 0, and a corner too large for half the box
// scaled down with both of its radii.
PixelRadii border_radii_to_px(BorderRadius const& radii, float width, float height);

// Whether `rect` overlaps `clip` (within 0.0001); no clip overlaps everything.
bool rect_intersects(PaintRect const& rect, std::optional<PaintRect> const& clip);

// The background `id` paints, or null: the root paints the body's background when it has
// none of its own, and the body then paints none.
ComputedBackground const* element_background(PaintDocument const& document, ElementId id);

// Places layer `index` of `background` for the element `id` with its render item `item`
// (which must be live), `content_box` being the box taken as the content box: fills the
// boxes, radii, clip, attachment, repeat and image rectangle of `geometry` (the colour layer
// only its boxes, radii and clip). False, with `geometry` untouched, for an index outside
// the layers.
bool background_layer_geometry(ComputedBackground const& background, PaintDocument const& document,
    PaintContainer& container, std::int32_t index, PaintRect const& content_box, ElementId id, RenderItemHandle item,
    BackgroundLayerGeometry& geometry);

// Draws layer `index` through the container: an image, a gradient or the colour layer; an
// empty image rectangle draws no image or gradient.
void paint_background_layer(ComputedBackground const& background, DrawingContext context, std::int32_t index,
    BackgroundLayerGeometry const& geometry, PaintContainer& container);

// The URL of image layer `index` and the background's base URL, or nothing when that layer
// is no URL layer.
std::optional<std::pair<std::string, std::string>> background_image_url(
    ComputedBackground const& background, std::int32_t index);

}
