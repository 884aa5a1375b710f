#include "renderer/frame_hooks.h"

#include "renderer/frame_driver.h"
#include "renderer/layer_update.h"
#include "renderer/paint_limits.h"
#include "renderer/style_fast_path.h"

namespace renderer {

namespace {

bool document_stopped(Renderer const& r)
{
    return is_stopped(r.shadow) || is_paint_limited(r.shadow) || r.shadow.failed;
}

LayerUpdateInputs layer_inputs(Renderer& r)
{
    DocumentEngine& engine = r.engine;
    LayerUpdateInputs in(engine.animation_store, r.shadow);
    in.document_stopped = document_stopped(r);
    in.layers_enabled = engine.layers_enabled != 0;
    in.layout = { engine.layout_document(),
        [&engine](std::int64_t node) { return engine.element_of(static_cast<std::uint64_t>(node)); } };
    in.viewport_width = engine.viewport_width;
    in.layout_generation = engine.layout_generation;
    in.device_pixel_ratio = engine.device_pixel_ratio;
    in.iteration_listened = r.input.listened_types.contains("animationiteration");
    return in;
}

LayerFields layer_fields(DocumentEngine& e)
{
    return { e.layer_map, e.layered_nodes, e.next_sample_at_s, e.layer_frame_key, e.update_sequence, e.needs_compose,
        e.tracks_only_changed, e.hot_style_nodes, e.hot_svg_roots, e.hot_canvases };
}

PaintLimitInputs paint_inputs(Renderer& r)
{
    DocumentEngine& e = r.engine;
    return { e.animation_store, e.paint_limit_state, e.paint_limits_enabled, e.paint_reports_enabled, e.paint_dirty,
        e.heavy_animations_stale, e.last_paint_report, e.pending_messages, e.layer_map, e.layout_document(),
        [&r] { return document_stopped(r); }, [&e] { return e.clock_s(); },
        [&r](bool first_time) {
            DocumentEngine& engine = r.engine;
            r.shadow.paused = true;
            if (first_time) {
                // The stopped widget shows its effects reduced, painted afresh.
                engine.container().effects_reduced = true;
                engine.container().clear_paint_cache();
            }
            run_layer_update(r, engine.clock_s());
            r.shadow.relayout_pending = false;
            engine.needs_compose = 1;
            engine.repaint_all = 1;
            engine.tracks_only_changed = 0;
        } };
}

}

void run_layer_update(Renderer& r, double now_s)
{
    auto const in = layer_inputs(r);
    auto fields = layer_fields(r.engine);
    update_layers(in, fields, now_s);
}

void check_paint_limits(Renderer& r)
{
    auto in = paint_inputs(r);
    check_paint_limits(in);
}

void set_paint_policy(Renderer& r, PaintPolicy policy)
{
    auto in = paint_inputs(r);
    set_paint_policy(in, policy);
}

// FIXME(#32): the animation declarations of the layout document are not read yet, nor
// the layer update, transition start, events and patch that follow them; the last step,
// the paint limits, runs, so that a relayout that adds heavy boxes meets the limits even
// while nothing animates.
void sync_node_animations(Renderer& r) { check_paint_limits(r); }

// FIXME(#32): the document patch of animated values.
void apply_animation_patch(Renderer&, animations::AnimationPatch) { }

}

namespace renderer {

std::optional<std::vector<std::int64_t>> style_fast_path_nodes(Renderer& r, Commands const& commands)
{
    return style_fast_path_nodes(commands, r.engine.layer_map, document_stopped(r));
}

bool apply_style_fast_path(Renderer& r, std::vector<std::int64_t> const& nodes, Commands const&)
{
    DocumentEngine& e = r.engine;
    auto const in = layer_inputs(r);
    FastPathFields fields { e.layer_map, e.composited_layers, e.composited_generation, e.update_sequence,
        e.needs_compose, e.tracks_only_changed };
    return apply_style_fast_path(in, fields, nodes, e.clock_s());
}

void track_hot_style_nodes(Renderer& r, Commands const& commands, double now_s)
{
    DocumentEngine& e = r.engine;
    track_hot_style_nodes(commands, now_s, e.update_sequence, e.style_change_log, e.hot_style_nodes, e.layer_frame_key);
}

void refresh_paint_tracking(Renderer& r, std::vector<std::int64_t> const& nodes)
{
    DocumentEngine& engine = r.engine;
    auto in = paint_inputs(r);
    refresh_paint_tracking(in,
        { engine.layout_document(),
            [&engine](std::int64_t node) { return engine.element_of(static_cast<std::uint64_t>(node)); } },
        nodes);
}
void track_hot_svg_roots(Renderer&, Commands const&) { }

// FIXME(#32): the image load events.
void dispatch_load_events(Renderer&, Messages&) { }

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
