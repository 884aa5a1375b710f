/*
 * Connects the renderer's live state to functions that work on bundles of inputs: the layer
 * update, the paint limits, the animation step, the style fast path and the queries. Hooks build
 * their bundle anew for a call, with references and callbacks into the engine, and often pass it
 * to an overload of their own name. Control also comes back in: the animation step reaches the
 * layer update, the patch and the paint-limit check through RendererAnimationDocument, and a
 * paint-limit stop runs the layer update again.
 */
#include "renderer/frame_hooks.h"

#include "animations/document_sync.h"
#include "renderer/frame_driver.h"
#include "renderer/hot_svg_roots.h"
#include "renderer/layer_update.h"
#include "renderer/node_queries.h"
#include "renderer/paint_limits.h"
#include "renderer/style_fast_path.h"
#include "shadow/events.h"

namespace renderer {

namespace {

// The shared test for holding animation and layer work still. It is wider than is_stopped, which
// reads the frozen flag alone, and it does not look at `fatal`.
bool document_stopped(Renderer const& r)
{
    return is_stopped(r.shadow) || is_paint_limited(r.shadow) || r.shadow.failed;
}

// The callbacks hold the engine by reference, so the result must not outlive the renderer.
LayerUpdateInputs layer_inputs(Renderer& r)
{
    DocumentEngine& engine = r.engine;
    LayerUpdateInputs in(engine.animation_store, r.shadow);
    // A snapshot: a document that stops later needs newly built inputs for the layer update to see
    // it.
    in.document_stopped = document_stopped(r);
    in.layers_enabled = engine.layers_enabled != 0;
    // Layer code uses signed node ids and the engine unsigned ones, hence the cast at this border.
    in.layout = { engine.layout_document(),
        [&engine](std::int64_t node) { return engine.element_of(static_cast<std::uint64_t>(node)); } };
    in.viewport_width = engine.viewport_width;
    in.layout_generation = engine.layout_generation;
    in.device_pixel_ratio = engine.device_pixel_ratio;
    in.iteration_listened = r.input.listened_types.contains("animationiteration");
    // Building the inputs refreshes nothing. The list below is handed over as it stands, and the
    // callee asks for a refresh through this callback.
    in.refresh_paint_order = [&engine] { engine.refresh_paint_order(); };
    in.paint_background = [&engine](ElementId id) { return engine.paint_background(id); };
    in.paint_order = &engine.paint_order.list();
    in.overlaps = [&engine](std::optional<ElementId> element, Rect rect, ElementSet const& layered,
                      std::vector<std::int64_t>* covering, std::size_t limit) {
        return engine.paint_order.later_painted_overlaps(
            engine.layout_document(), element, rect, layered, covering, limit);
    };
    return in;
}

LayerFields layer_fields(DocumentEngine& e)
{
    // Filled by position, so the order must match the struct's declaration; two swapped members of
    // the same type would still compile. The layer update changes the engine's state through
    // these.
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
            // Has to precede the layer update below: layer_inputs reads this flag, and the update
            // must see a stopped document.
            r.shadow.paused = true;
            if (first_time) {
                // The stopped widget shows its effects reduced, painted afresh.
                engine.container().effects_reduced = true;
                engine.container().clear_paint_cache();
            }
            // Reads the clock again, since the stop may come later than the time the frame was
            // sampled at.
            run_layer_update(r, engine.clock_s());
            // needs_frame asks for no frame while the document is paused, so an owed relayout is
            // dropped rather than left pending.
            r.shadow.relayout_pending = false;
            engine.needs_compose = 1;
            engine.repaint_all = 1;
            // More than layer tracks has changed, as the full repaint requested above shows.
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
    // The bundle's type selects the other overload; passing the renderer would call this function
    // again.
    check_paint_limits(in);
}

void set_paint_policy(Renderer& r, PaintPolicy policy)
{
    auto in = paint_inputs(r);
    set_paint_policy(in, policy);
}

animations::CompositorModes compositor_modes(LayerMap const& layers)
{
    animations::CompositorModes modes;
    for (auto const& [node, layer] : layers) {
        // Baked layers slide their background position, the others move and fade.
        modes.emplace(node, layer.baked ? 1 : 0);
    }
    return modes;
}

namespace {

// The renderer and its documents as the animation step sees them.
class RendererAnimationDocument final : public animations::AnimationDocument {
public:
    explicit RendererAnimationDocument(Renderer& renderer)
        : m_r(renderer)
    {
    }

    // Also true for a paused or failed document, where is_frozen can be false.
    bool is_suspended() const override { return document_stopped(m_r); }
    bool is_frozen() const override { return m_r.shadow.frozen; }
    bool is_dark() const override { return m_r.shadow.prefers_dark; }

    std::vector<std::string> style_texts() const override
    {
        std::vector<shadow::Slot> slots;
        std::string joined;
        m_r.shadow.collect_style_sheets(0, slots, joined);
        // Each sheet closes with byte 1.
        std::vector<std::string> texts;
        std::size_t start = 0;
        // For "a{}", byte 1, "b{}", byte 1, the first mark is at 3 and gives "a{}"; the search
        // resumes at 4, finds the mark at 7 and gives "b{}". Two marks in a row give an empty
        // text, and text after the last mark is not returned.
        for (std::size_t end = joined.find('\x01'); end != std::string::npos; end = joined.find('\x01', start)) {
            texts.push_back(joined.substr(start, end - start));
            start = end + 1;
        }
        return texts;
    }

    std::string rewrite_media_queries(std::string_view text, bool dark) const override
    {
        return shadow::rewrite_color_scheme_queries(text, dark);
    }

    bool has_node(std::int64_t node) const override { return m_r.shadow.slot_of(node).has_value(); }

    Declarations collect_node_declarations(std::vector<std::string_view> const& properties,
        std::vector<std::string_view> const& triggers, std::vector<std::int64_t> const& nodes) override
    {
        // The query takes owned strings and unsigned ids, so the views are copied and the ids
        // cast; the answer's ids are cast back below.
        std::vector<std::string> const requested(properties.begin(), properties.end());
        std::vector<std::string> const trigger_names(triggers.begin(), triggers.end());
        std::vector<std::uint64_t> listed;
        for (auto node : nodes) {
            listed.push_back(static_cast<std::uint64_t>(node));
        }
        auto answer = query_node_properties(m_r.engine, requested, trigger_names, listed);
        Declarations out;
        // Keeps the answer's sequence with the values, so the caller can tell which state they
        // belong to.
        out.stamp = answer.sequence;
        for (auto& [node, values] : answer.nodes) {
            auto& entry = out.nodes[static_cast<std::int64_t>(node)];
            for (auto& [name, value] : values) {
                entry.emplace(name, std::move(value));
            }
        }
        return out;
    }

    animations::CompositorModes update_layers(double seconds) override
    {
        // The same preparation as in drive_frame: the context is set before the update runs.
        m_r.engine.animation_context = m_r.animation_context;
        run_layer_update(m_r, seconds);
        // Read after the update, so the modes match the layers it has just left in the map.
        return compositor_modes(m_r.engine.layer_map);
    }

    std::set<std::string, std::less<>> const& listened_events() const override
    {
        return m_r.engine.listened_animation_types;
    }
    std::vector<widget_sandbox::json::JsonValue>& outgoing_messages() override { return m_r.engine.pending_messages; }
    void apply_patch(animations::AnimationPatch patch) override { apply_animation_patch(m_r, std::move(patch)); }
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument.
    void check_paint_limits() override { renderer::check_paint_limits(m_r); }

private:
    Renderer& m_r;
};

}

void sync_node_animations(Renderer& r)
{
    // Installed once and kept by the sync state, so the engine it refers to must live as long as
    // that state is used. A source set beforehand stays.
    if (!r.animation_sync.time_source) {
        // The engine clock, so that a test's clock drives the declarations' start times too.
        r.animation_sync.time_source = [&engine = r.engine] { return engine.clock_ms(); };
    }
    RendererAnimationDocument document(r);
    animations::sync_node_animations(r.engine.animation_store, r.animation_sync, document);
    // Asked after the step, so it also holds when the step itself stopped the document.
    if (document.is_suspended()) {
        // No step ran; boxes a relayout added still meet the paint limits.
        check_paint_limits(r);
    }
}

void apply_animation_patch(Renderer& r, animations::AnimationPatch patch)
{
    AnimatedStyleMap map;
    for (auto& [node, properties] : patch) {
        // Indexing creates the entry, so a node with no properties still reaches the engine, with
        // an empty list. Names and values are moved out because the patch is this function's own.
        auto& values = map[node];
        values.reserve(properties.size());
        for (auto& property : properties) {
            values.emplace_back(std::move(property.name), std::move(property.value));
        }
    }
    r.engine.apply_patch(r.shadow, r.shadow_host(), std::move(map));
}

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
    // The commands are not read here; the overload works from the node ids and the layer inputs.
    return apply_style_fast_path(in, fields, nodes, e.clock_s());
}

void track_hot_style_nodes(Renderer& r, Commands const& commands, double now_s)
{
    DocumentEngine& e = r.engine;
    // Quick repeated restyles make a node hot: with three opacity changes in a row, the first two
    // leave the layer map empty and the third gives the node its layer.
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
void track_hot_svg_roots(Renderer& r, Commands const& commands)
{
    // The roots are found in the shadow document first, then counted. The counts stay on the
    // renderer between batches, while the hot set belongs to the engine.
    count_svg_roots(
        touched_svg_roots(r.shadow, commands), r.svg_change_counts, r.engine.hot_svg_roots, r.engine.layer_frame_key);
}

void dispatch_load_events(Renderer& r, Messages& messages)
{
    // Leaves the container untouched, its violations included, when no image waits.
    if (r.shadow.pending_images.empty()) {
        return;
    }
    document::WidgetContainer& container = r.engine.container();
    auto status = [&container](std::string_view source) {
        // Registering answers at once: the messenger decodes the image within the request.
        container.load_image(source);
        shadow::ImageStatus answer;
        if (auto const record = container.image_record(source)) {
            // Any one of the three marks is enough: an SVG with no image or canvas id is known
            // even at size 0 by 0. A source without a record keeps the default answer.
            answer.known = record->image_id != 0 || record->canvas_id != 0 || record->is_svg != 0;
            answer.image_id = record->image_id;
            answer.natural_width = record->width;
            answer.natural_height = record->height;
        }
        return answer;
    };
    auto events = shadow::take_image_events(r.shadow, status, [&container] { return container.take_violations(); });
    // An image still without a size is not kept waiting: its answer has come and holds no
    // size, and no later one follows; keeping its nodes would only grow with each batch.
    bool const suppressed = r.shadow.frozen || r.shadow.fatal;
    for (auto& record : events.records) {
        // The images have been taken from the shadow document by now even if events are
        // suppressed; emit_event gets the flag and the loop still runs.
        r.input.emit_event(suppressed, std::move(record), messages, true);
    }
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
    // The context type selects the overload that does the work. The client is lent as a raw
    // pointer, null when the renderer holds none, and ownership stays with the renderer.
    return answer_query(
        QueryContext { engine, renderer.shadow, renderer.client.get(), renderer.query_fonts,
            engine.pending_query_base64, static_cast<double>(engine.content_height), engine.device_pixel_ratio },
        query);
}

}
