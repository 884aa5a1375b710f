#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/paint_op.h"

namespace renderer {

// A recorded drawing operation of the document container; the wire encoder turns each into
// a wire item.
using PaintItem = document::PaintOp;

// x, y, width, height.
using LayerRect = std::array<float, 4>;
// Top-left, top-right, bottom-right, bottom-left corners, x then y radius each.
using LayerRadii = std::array<float, 8>;

// One keyframe of a compositor track: a 2D affine matrix (x' = a x + c y + e,
// y' = b x + d y + f), its progress along the track (0 to 1) and its opacity.
struct LayerKeyframe {
    float a { 1 };
    float b { 0 };
    float c { 0 };
    float d { 1 };
    float e { 0 };
    float f { 0 };
    float offset { 0 };
    float opacity { 1 };

    bool operator==(LayerKeyframe const&) const = default;
};

// One element whose painting is kept apart from the base painting, with the compositor
// track that moves and fades it. The layer update builds one per layered node each frame.
struct Layer {
    // Offsets ascending; empty when no transform is known.
    std::vector<LayerKeyframe> track;
    // Renderer time in seconds at which the track's progress is 0.
    double track_start { 0 };
    // Seconds for progress 0 to 1; 0 or less holds the first keyframe.
    double track_duration { 0 };
    // 1: progress wraps around instead of stopping at the end.
    std::uint8_t track_repeats { 0 };
    // What the layer update painted for the layer itself (used when `baked` is set).
    std::vector<PaintItem> own_items;
    // The element's box in document coordinates.
    LayerRect box {};
    // The area the layer may cover on screen: the box under its track, grown, clipped.
    LayerRect bounds {};
    // Meaningful when `clipped` is 1; document coordinates.
    LayerRect clip_rect {};
    LayerRadii clip_radii {};
    // The node id XOR a constant of the kind of layer; reused tracks are keyed on it.
    std::uint64_t content_key { 0 };
    // Taken from the engine's sequence counter when the track was (re)started.
    std::uint64_t track_sequence { 0 };
    // Position of the element's render item in the last recorded paint order; the length
    // of that list when the item is not in it.
    std::uint64_t paint_position { 0 };
    // The raw texts of the transform-related properties the track was made from.
    std::map<std::string, std::string> property_snapshot;
    // Hash of `own_items`.
    std::uint64_t content_hash { 0 };
    // Node id of the nearest enclosing node with a composited animation whose track this
    // layer rides on; 0 for none.
    std::uint64_t parent { 0 };
    // The clip rectangle recorded for an animated layer.
    LayerRect clip_snapshot {};
    // At most 3.
    float raster_scale { 1 };
    std::uint8_t clipped { 0 };
    // Promoted for a frequently changing element.
    std::uint8_t is_static { 0 };
    // The content is `own_items` and the track a baked background-position track.
    std::uint8_t baked { 0 };
    std::uint8_t is_svg_root { 0 };
    std::uint8_t is_canvas { 0 };
    // The animated layer's own clip bit that child layers compare against.
    std::uint8_t inherits_clip { 0 };
};

// The layers of the current frame by node id.
using LayerMap = std::map<std::int64_t, Layer>;

// One layer as composition hands it to the renderer end.
struct CompositedLayer {
    // The layer's painted content in document coordinates.
    std::vector<PaintItem> items;
    std::vector<LayerKeyframe> track;
    double track_start { 0 };
    double track_duration { 0 };
    std::uint8_t track_repeats { 0 };
    std::uint64_t node { 0 };
    // The area to rasterise, whole pixels.
    LayerRect raster_rect {};
    // Hash of `items` as computed when they were painted.
    std::uint64_t content_hash { 0 };
    LayerRect clip_rect {};
    LayerRadii clip_radii {};
    std::uint64_t track_sequence { 0 };
    std::uint64_t parent { 0 };
    float raster_scale { 1 };
    std::uint8_t clipped { 0 };
};

// The composited layers in compositing order (later ones are drawn over earlier ones).
using CompositedLayerList = std::vector<CompositedLayer>;

}
