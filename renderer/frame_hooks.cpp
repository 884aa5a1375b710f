#include "renderer/frame_hooks.h"

namespace renderer {

// FIXME(#32): the layer update.
void run_layer_update(Renderer&, double) { }

// FIXME(#32): the paint limits.
void check_paint_limits(Renderer&) { }

// FIXME(#32): the gesture update routing.
void route_hold_update(Renderer&, Messages&) { }

// FIXME(#32): the animation declarations of the layout document.
void sync_node_animations(Renderer&) { }

// FIXME(#32): the document patch of animated values.
void apply_animation_patch(Renderer&, animations::AnimationPatch) { }

}

namespace renderer {

// FIXME(#32): the style fast path and hot style nodes.
std::optional<std::vector<std::int64_t>> style_fast_path_nodes(Renderer&, Commands const&) { return std::nullopt; }
bool apply_style_fast_path(Renderer&, std::vector<std::int64_t> const&, Commands const&) { return false; }
void track_hot_style_nodes(Renderer&, Commands const&, double) { }
void refresh_paint_tracking(Renderer&) { }
void track_hot_svg_roots(Renderer&, Commands const&) { }

// FIXME(#32): the image load events.
void dispatch_load_events(Renderer&, Messages&) { }

// FIXME(#32): pointer routing and hover; only the input time is kept.
Messages route_pointer(Renderer& renderer, PointerMessage const&)
{
    renderer.last_input_s = renderer.engine.clock_s();
    return {};
}

Messages route_hover(Renderer& renderer, std::uint32_t, double, double, std::uint32_t)
{
    renderer.last_input_s = renderer.engine.clock_s();
    return {};
}

widget_sandbox::json::JsonValue json_error_object(std::string_view text)
{
    auto error = widget_sandbox::json::JsonValue::object();
    error.set_str("error", text);
    return error;
}

widget_sandbox::json::JsonValue answer_query(Renderer& renderer, widget_sandbox::json::JsonValue const& query)
{
    auto& engine = renderer.engine;
    return answer_query(
        QueryContext { engine, renderer.shadow, renderer.client.get(), renderer.query_fonts,
            engine.pending_query_base64, static_cast<double>(engine.content_height), engine.device_pixel_ratio },
        query);
}

}
