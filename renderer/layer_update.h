#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "animations/animation_store.h"
#include "brindle/element/element_record.h"
#include "renderer/layer_eligibility.h"
#include "renderer/layer_tracks.h"
#include "renderer/layers.h"
#include "shadow/shadow_document.h"

namespace renderer {

// The most layers one update keeps, and their texture budget in device pixels.
constexpr std::size_t layer_limit = 256;
constexpr double texture_budget = 16777216.0;

// The engine fields the layer update reads and writes.
struct LayerFields {
    LayerMap& layer_map;
    std::set<std::int64_t>& layered_nodes;
    double& next_sample_at_s;
    std::uint64_t& layer_frame_key;
    std::uint64_t& update_sequence;
    std::uint8_t& needs_compose;
    std::uint8_t& tracks_only_changed;
    std::set<std::int64_t>& hot_style_nodes;
    std::set<std::int64_t>& hot_svg_roots;
    std::set<std::int64_t>& hot_canvases;
};

// Whether content painted after an element (left out: the element's own subtree and the
// layered elements) covers a rectangle: 1 covered, 0 free, -1 unknown. With `covering`,
// the covering nodes are appended, at most `limit` of them (more gives -1).
using OverlapTest = std::function<int(std::optional<ElementId> element, Rect rect, ElementSet const& layered,
    std::vector<std::int64_t>* covering, std::size_t limit)>;

// An element's lone gradient background painted for a layer of its own: the paint items,
// the rectangle the image is painted in, its positioning area, and the painting area with
// its corner radii (document coordinates), and the hash of the items.
struct BackgroundPaint {
    std::vector<document::PaintOp> items;
    Rect box;
    Rect area;
    LayerRect clip_rect {};
    LayerRadii clip_radii {};
    std::uint64_t content_hash { 0 };
};

// What the layer update reads beside the engine fields.
struct LayerUpdateInputs {
    LayerUpdateInputs(animations::AnimationStore& animation_store, shadow::ShadowDocument const& shadow_document)
        : store(animation_store)
        , shadow(shadow_document)
    {
    }

    animations::AnimationStore& store;
    shadow::ShadowDocument const& shadow;
    // Stopped, withheld by a paint limit or failed: the update drops every layer.
    bool document_stopped { false };
    bool layers_enabled { true };
    LayerDocument layout;
    double viewport_width { 0 };
    std::uint64_t layout_generation { 0 };
    double device_pixel_ratio { 1 };
    // The widget listens to "animationiteration": iteration boundaries need frames too.
    bool iteration_listened { false };
    // Brings `paint_order` up to date once the animated layers are placed; absent: it is.
    std::function<void()> refresh_paint_order;
    // The render items of the last recording paint, in drawing order.
    std::vector<brindle::element::RenderItemHandle> const* paint_order { nullptr };
    // Absent: nothing painted later ever covers a layer.
    OverlapTest overlaps;
    // The element's background painted alone when it is one gradient that a layer can
    // slide: a plain block box without children, radii, borders, shadows, outline or
    // colour, under no paint group or fixed box. Absent: no background is.
    std::function<std::optional<BackgroundPaint>(ElementId)> paint_background;
    // The element's declared raw text of a property; absent gives none.
    std::function<std::string(ElementId, std::string_view property)> raw_property;
};

// Decides which elements are composited as layers of their own at `now` (seconds) and
// gives each its compositor track: animated transform and opacity, often restyled nodes,
// often changed svg roots and canvases, and the content that overlaps them, within 256
// layers and the texture budget.
void update_layers(LayerUpdateInputs const& in, LayerFields& fields, double now);

// The element's declared raw texts of the six transform-related properties, those present
// and not empty; empty for a node without an HTML element.
std::map<std::string, std::string> transform_property_snapshot(LayerUpdateInputs const& in, std::int64_t node);

// The node's current transform and opacity as one keyframe (offset 0), from its inline
// style, the layer's property snapshot and its animated values; none when the node is
// not in the shadow document or a text does not read.
std::optional<LayerKeyframe> node_transform(LayerUpdateInputs const& in, std::int64_t node, Layer const& layer);

// Rebuilds the layer's property snapshot and gives it a one-keyframe track of the node's
// transform (the previous update's track when nothing changed) with the bounds of its
// box under it; false without a node transform.
bool refresh_layer_transform(
    LayerUpdateInputs const& in, LayerFields& fields, std::int64_t node, Layer& layer, double now);

// The transform and opacity a layered node is shown with at `t` (seconds): its track
// sampled, then its parent layers' tracks in turn; none when a layer on the chain is
// missing or has no keyframe.
std::optional<LayerKeyframe> layer_transform_at(LayerMap const& layers, std::int64_t node, double t);

// The budget rank: the layer painted later first, then the larger node id.
bool layer_budget_order(LayerMap const& layers, std::int64_t a, std::int64_t b);

}
