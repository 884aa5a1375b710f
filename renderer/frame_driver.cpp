/*
 * Orders the renderer's work for a frame and for a relayout. drive_frame runs either a short
 * deferred pass or the full one and returns the messages it collected; after_commands wraps a
 * relayout with focus repair, time accounting and the name-limit check. Both note the fatal and
 * paint-limited states before they start and give them to discard_after_change at the end, so a
 * state that flipped meanwhile can be told from one already there. A relayout pushes a scope that
 * its caller must pop.
 */
#include "renderer/frame_driver.h"

#include <cmath>

#include "animations/census.h"
#include "brindle/hit/hit_test.h"
#include "events/settle_steps.h"
#include "renderer/frame_hooks.h"
#include "renderer/pointer_input.h"

namespace renderer {

namespace {

void hold_timer(Renderer& r, Messages& messages)
{
    if (is_stopped(r.shadow)) {
        return;
    }
    route_hold(r, messages);
}

}

void flush_pending_events(Renderer& r, Messages& messages) { r.input.flush_coalesced(messages); }

void report_resizes(Renderer& r, Messages& messages)
{
    events::ResizeSources sources;
    DocumentEngine& engine = r.engine;
    // Measures when asked, so the box comes from the layout document of that moment. A node
    // without an element gives no size, which differs from a size of 0 by 0.
    sources.element_size = [&engine](std::uint64_t node) -> std::optional<std::pair<float, float>> {
        auto* document = engine.layout_document();
        auto element = engine.element_of(node);
        if (!document || !element) {
            return std::nullopt;
        }
        auto const box = brindle::hit::element_bounding_box(*document, *element);
        return std::pair { box.width, box.height };
    };
    sources.queued_messages = &engine.pending_messages;
    events::report_resizes(r.resize_observed, r.shadow, sources, messages);
}

void discard_after_change(Renderer& r, bool was_fatal, bool was_paint_limited)
{
    events::discard_on_state_change(r.input, was_fatal, was_paint_limited, r.shadow);
}

bool needs_frame(Renderer& r)
{
    // These states win over owed work: a paused document with a relayout pending still asks for no
    // frame.
    if (is_stopped(r.shadow) || is_paint_limited(r.shadow) || r.shadow.failed) {
        return false;
    }
    if (r.shadow.relayout_pending || !r.input.coalesced_events.empty()) {
        return true;
    }
    return animations::animations_any_running(r.engine.animation_store, r.engine.clock_s(), {});
}

void relayout(Renderer& r, bool in_place_allowed)
{
    DocumentEngine& engine = r.engine;
    WorkScope scope = engine.open_frame_scope();
    WorkScope const names = engine.open_name_scope();
    // One record carries both openings: the frame's start time and the name counts. after_commands
    // reads both from it after the pop.
    scope.names_at_open = names.names_at_open;
    scope.name_bytes_at_open = names.name_bytes_at_open;
    engine.scope_stack.push_back(scope);
    // Cleared before the work, so that a request raised while it runs is not wiped here.
    r.shadow.relayout_pending = false;
    if (!engine.hot_style_nodes.empty()) {
        engine.layer_frame_key = 0;
    }
    engine.sync_document(r.shadow, r.shadow_host(), in_place_allowed);
    r.shadow.layout_dirty = false;
    // A new layout document: no earlier painting of it may be reused.
    ++engine.layout_generation;
    engine.needs_compose = 1;
    engine.paint_dirty = 1;
    // Must come last: the layer inputs it leads to take the layout document and generation set
    // above.
    sync_node_animations(r);
}

void sync_live_nodes(Renderer& r)
{
    events::FocusedControl& focus = r.focus;
    if (focus.focused_node == 0) {
        return;
    }
    // A control the batch removed or cut off loses focus without events.
    auto const slot = r.shadow.slot_of(static_cast<shadow::NodeId>(focus.focused_node));
    if (slot && shadow::is_connected(r.shadow.slots, *slot)) {
        return;
    }
    focus = events::FocusedControl {};
    // The counter lives outside the focus state because the reset wipes the state's own copy. With
    // the counter at 4, the emptied state gets generation 5.
    focus.generation = ++r.focus_generation;
    r.focus_record.reset();
    // after_commands copied the old node here before the relayout, so it has to be cleared as
    // well.
    r.engine.focused_node = 0;
}

void after_commands(Renderer& r, bool in_place_allowed)
{
    bool const was_fatal = r.shadow.fatal;
    bool const was_paint_limited = r.shadow.paused;
    // The focused control is drawn by the messenger: the document shows it restyled.
    r.engine.focused_node = r.focus.focused_node;
    // Needed before the relayout, which ends by syncing the animations.
    r.engine.animation_context = r.animation_context;
    relayout(r, in_place_allowed);
    sync_live_nodes(r);
    BASE_CHECK(!r.engine.scope_stack.empty());
    // Copied before the pop, which would leave a reference to it dangling.
    WorkScope const scope = r.engine.scope_stack.back();
    r.engine.scope_stack.pop_back();
    r.engine.check_name_limit(r.shadow, r.shadow_host(), scope);
    r.engine.record_frame_time(scope.start_s);
    discard_after_change(r, was_fatal, was_paint_limited);
}

void flush_relayout(Renderer& r, Messages* messages)
{
    // Without an owed relayout not even the size is compared. Null `messages` sends the report to
    // the engine's queue.
    if (r.shadow.relayout_pending) {
        after_commands(r, true);
        resize(r.engine, messages);
    }
}

void resize(DocumentEngine& engine, Messages* out)
{
    // Exact equality. DEVIATION: a NaN reports as 0, so that it makes one report rather
    // than one a call.
    auto const number = [](double value) { return std::isnan(value) ? 0.0 : value; };
    std::array<double, 4> const now { number(engine.viewport_width), number(engine.document_height),
        static_cast<double>(engine.content_height), number(engine.device_pixel_ratio) };
    if (now == engine.last_report) {
        return;
    }
    engine.last_report = now;
    widget_sandbox::json::JsonValue message = widget_sandbox::json::JsonValue::object();
    message.set_str("type", "size");
    message.set_f64("width", now[0]);
    message.set_f64("height", now[1]);
    message.set_f64("innerWidth", now[0]);
    // This is the content height, while "height" is the document's: a document of 620.5 with
    // content height 600 reports height 620.5 and innerHeight 600.
    message.set_i32("innerHeight", engine.content_height);
    message.set_f64("dpr", now[3]);
    (out ? *out : engine.pending_messages).push_back(std::move(message));
}

Messages drive_frame(Renderer& r)
{
    DocumentEngine& engine = r.engine;
    WorkScope const names = engine.open_name_scope();
    Messages messages;
    bool const was_fatal = r.shadow.fatal;
    bool const was_paint_limited = is_paint_limited(r.shadow);
    hold_timer(r, messages);
    // Backing off: only what must not wait.
    if (engine.should_defer(r.pointer.last_input_s)) {
        flush_pending_events(r, messages);
        report_resizes(r, messages);
        engine.check_name_limit(r.shadow, r.shadow_host(), names);
        discard_after_change(r, was_fatal, was_paint_limited);
        return messages;
    }
    WorkScope const frame = engine.open_frame_scope();
    // Runs ahead of sampling and the resize reports so that both meet the new boxes.
    flush_relayout(r, &messages);
    flush_pending_events(r, messages);
    // Tested only now because the relayout above can itself pause the document through the paint
    // limits.
    if (!is_stopped(r.shadow) && !r.shadow.failed && !is_paint_limited(r.shadow)) {
        double const t = engine.clock_s();
        bool const running = animations::animations_any_running(engine.animation_store, t, {});
        // With nothing running, a frame still samples once the due time is reached: due at 12.5,
        // it skips at 12.4 and samples at 12.5.
        if (running || t >= engine.next_sample_at_s) {
            engine.animation_context = r.animation_context;
            // Precedes sampling, which takes its compositor modes from the layer map updated here.
            run_layer_update(r, t);
            auto patch
                = animations::sample_animation_frame(engine.animation_store, t, compositor_modes(engine.layer_map));
            animations::dispatch_animation_events(
                engine.animation_store, engine.listened_animation_types, engine.pending_messages, is_stopped(r.shadow));
            apply_animation_patch(r, std::move(patch));
            check_paint_limits(r);
            resize(engine, &messages);
        }
    }
    report_resizes(r, messages);
    engine.record_frame_time(frame.start_s);
    engine.check_name_limit(r.shadow, r.shadow_host(), names);
    discard_after_change(r, was_fatal, was_paint_limited);
    return messages;
}

}
