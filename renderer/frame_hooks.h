#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "animations/frame_sampler.h"
#include "renderer/paint_limits.h"
#include "renderer/renderer.h"

namespace renderer {

// The seams of the frame driver toward work that other parts of the renderer do. Each is
// safe to call at any point of a frame.

// The layer update at `now_s`: builds `layer_map` for the frame. Empty until the layers
// are built.
void run_layer_update(Renderer& renderer, double now_s);
// The paint-limit check after a frame's patch.
void check_paint_limits(Renderer& renderer);
// Applies a "policy" message's paint policy and runs the paint-limit check.
void set_paint_policy(Renderer& renderer, PaintPolicy policy);
// Reads the animation and transition declarations again after a relayout.
void sync_node_animations(Renderer& renderer);
// Applies one frame's animated values to the layout document.
void apply_animation_patch(Renderer& renderer, animations::AnimationPatch patch);
// Each layered node's compositor mode for the samplers.
animations::CompositorModes compositor_modes(LayerMap const& layers);

using Commands = widget_sandbox::json::JsonValue::Array;

// The node ids of a batch that only restyles compositor properties of layered nodes, none
// when the batch needs the slow road.
std::optional<std::vector<std::int64_t>> style_fast_path_nodes(Renderer& renderer, Commands const& commands);
// Serves such a batch from the layer tracks; false when the slow road must run after all.
bool apply_style_fast_path(Renderer& renderer, std::vector<std::int64_t> const& nodes, Commands const& commands);
// Notes the nodes a slow-road batch restyles, for hot-node layers.
void track_hot_style_nodes(Renderer& renderer, Commands const& commands, double now_s);
// Brings the paint tracking in line after a fast-path batch.
void refresh_paint_tracking(Renderer& renderer, std::vector<std::int64_t> const& nodes);
// Notes the SVG roots a batch touched, for hot-node layers.
void track_hot_svg_roots(Renderer& renderer, Commands const& commands);
// The "load" and "error" events of the images a batch added.
void dispatch_load_events(Renderer& renderer, Messages& messages);
// The answer to one layout query object.
widget_sandbox::json::JsonValue answer_query(Renderer& renderer, widget_sandbox::json::JsonValue const& query);

}

namespace renderer {

// The error reply {"error": text}.
widget_sandbox::json::JsonValue json_error_object(std::string_view text);

}
