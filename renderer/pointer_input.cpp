/*
 * Connects the renderer's pointer router to the document engine and the shadow document. Each
 * routing function builds a short-lived RendererPointerDocument, passes it to renderer.pointer
 * with the input state and the shadow, and the router calls back through it for look-ups, restyles
 * and relayouts. Whatever must last from one call to the next lives in the Renderer, since the
 * adapter holds only a reference and its open scopes. Focus changes made by focus_control merely
 * mark a relayout as pending; flush_relayout carries it out later.
 */
#include "renderer/pointer_input.h"

#include <vector>

#include "renderer/frame_driver.h"
#include "renderer/frame_hooks.h"
#include "shadow/events.h"

namespace renderer {

namespace {

using widget_sandbox::json::JsonValue;

// The router's view of the renderer: the document engine's look-ups and states, focus and
// activation on the shadow document, and the renderer's scopes and reports.
class RendererPointerDocument final : public events::PointerDocument {
public:
    explicit RendererPointerDocument(Renderer& renderer)
        : m_renderer(renderer)
    {
    }

    double now_ms() override { return m_renderer.engine.clock_ms(); }
    double viewport_width() override { return m_renderer.engine.viewport_width; }
    bool has_layout_document() override { return m_renderer.engine.layout_document() != nullptr; }
    events::NodeBox element_layer_box(double x, double y) override
    {
        auto const hit = m_renderer.engine.node_at(static_cast<float>(x), static_cast<float>(y));
        return { hit.node, hit.origin_x, hit.origin_y };
    }
    bool hover_hit_test(double x, double y) override
    {
        return m_renderer.engine.hover_hit_test(static_cast<float>(x), static_cast<float>(y));
    }
    bool pointer_state(events::PointerMode mode, double x, double y, bool keep_hover) override
    {
        return m_renderer.engine.pointer_state(
            static_cast<int>(mode), static_cast<float>(x), static_cast<float>(y), keep_hover);
    }
    bool clear_hover() override { return m_renderer.engine.clear_hover(); }
    std::pair<float, float> node_origin(std::int64_t node) override { return m_renderer.engine.node_origin(node); }
    bool node_is_mapped(std::int64_t node) override { return m_renderer.engine.node_is_mapped(node); }
    std::optional<std::string> touch_action(std::int64_t node) override { return m_renderer.engine.touch_action(node); }
    bool starts_selection(std::int64_t node) override { return m_renderer.engine.starts_selection(node); }
    std::optional<events::TextPosition> text_position_at(double x, double y) override
    {
        // The look-up reads the runs kept in the renderer, so they are brought up to date first;
        // otherwise a position could come from the text of an earlier layout.
        rebuild_text_runs(m_renderer.text_runs, m_renderer.engine);
        return selection_position_at(m_renderer.text_runs.runs, m_renderer.engine, x, y);
    }
    void take_container_requests() override { m_renderer.engine.flush_container_diagnostics(m_renderer.shadow); }
    void after_state_restyle() override
    {
        // The engine has its own copy of the focused node, which apply_focus_state reads, so it
        // must match before more styles are worked out.
        m_renderer.engine.focused_node = m_renderer.focus.focused_node;
        m_renderer.engine.paint_dirty = 1;
        m_renderer.engine.needs_compose = 1;
        m_renderer.engine.repaint_all = 1;
        // A :hover or :active rule may start or end animations and transitions.
        sync_node_animations(m_renderer);
    }
    void selection_repaint() override
    {
        // Unlike after_state_restyle, this leaves paint_dirty alone and syncs no animations,
        // because no style has changed.
        m_renderer.engine.needs_compose = 1;
        m_renderer.engine.repaint_all = 1;
    }
    // The glue applies the viewport before it routes input.
    void apply_viewport(std::vector<JsonValue>&) override { }
    void report_resizes(std::vector<JsonValue>& out) override { renderer::report_resizes(m_renderer, out); }
    void activation_behaviour(std::int64_t node, std::vector<JsonValue>& out) override
    {
        // A summary toggles its details unless the script prevents the click's default.
        std::set<std::string> prevented;
        // Keys have the form "node:type", so "2:click" is kept and "2:pointerdown" is passed over.
        for (auto const& key : m_renderer.input.prevent_keys) {
            if (key.ends_with(":click")) {
                prevented.insert(key);
            }
        }
        auto const toggle = shadow::toggle_details(m_renderer.shadow, node, prevented);
        if (!toggle) {
            return;
        }
        // The event carries the origin of the details element, not that of the clicked node.
        auto const [ox, oy] = m_renderer.engine.node_origin(toggle->details);
        m_renderer.input.emit_event(
            m_renderer.shadow.fatal, shadow::toggle_event_json(m_renderer.shadow, *toggle, ox, oy), out, true);
    }
    void focus_node(std::int64_t control, std::vector<JsonValue>& out) override
    {
        focus_control(m_renderer, control, out);
    }
    bool has_focus() override { return m_renderer.focus.focused_node != 0; }
    void leave_focus(std::vector<JsonValue>&) override
    {
        events::leave_focus(m_renderer.focus, m_renderer.focus_generation, m_renderer.shadow);
        m_renderer.focus_record.reset();
    }
    void relayout_now(std::vector<JsonValue>& out) override { flush_relayout(m_renderer, &out); }
    // Takes a null `out` when the caller wants no messages. Focus is copied to the engine first,
    // so that the relayout already styles for the current focus.
    void settle_layout(std::vector<JsonValue>* out) override
    {
        m_renderer.engine.focused_node = m_renderer.focus.focused_node;
        flush_relayout(m_renderer, out);
    }
    void open_name_scope() override { m_scopes.push_back(m_renderer.engine.open_name_scope()); }
    void close_name_scope() override
    {
        // Copied before pop_back destroys the entry. Scopes close in reverse order of opening, and
        // closing without an open one would read an empty vector.
        WorkScope const opened = m_scopes.back();
        m_scopes.pop_back();
        m_renderer.engine.check_name_limit(m_renderer.shadow, m_renderer.shadow_host(), opened);
    }

private:
    Renderer& m_renderer;
    // Open scopes, innermost last. They end with the adapter, so a scope must be closed within the
    // routing call that opened it.
    std::vector<WorkScope> m_scopes;
};

}

void focus_control(Renderer& renderer, std::int64_t control, Messages&)
{
    events::FocusedControl& focus = renderer.focus;
    // Focusing the same control again keeps its generation and its value_at_focus.
    if (focus.focused_node == static_cast<std::uint64_t>(control)) {
        return;
    }
    // The old control lets go first, because the lines below overwrite the same focus fields.
    events::leave_focus(focus, renderer.focus_generation, renderer.shadow);
    focus.focused_node = static_cast<std::uint64_t>(control);
    focus.generation = ++renderer.focus_generation;
    // The messenger draws the control over the widget's visible area.
    DocumentEngine& engine = renderer.engine;
    // Read before the relayout requested below, so the box is the one from the current layout. The
    // record stays empty when the control has no box.
    renderer.focus_record = engine.text_control_state(
        control, { 0, 0, static_cast<float>(engine.viewport_width), static_cast<float>(engine.content_height) });
    if (auto slot = renderer.shadow.slot_of(control)) {
        // `value` follows later edits, while value_at_focus keeps what the control held when focus
        // arrived.
        focus.value = renderer.shadow.control_value(*slot);
        focus.value_at_focus = focus.value;
        // No attribute was written: the note marks the control as changed, so the pending relayout
        // restyles it as focused.
        renderer.shadow.note_attribute_change(*slot, "style");
        renderer.shadow.layout_dirty = true;
        renderer.shadow.relayout_pending = true;
    }
}

void script_capture(Renderer& renderer, std::int64_t node, std::int64_t pointer, bool capture)
{
    RendererPointerDocument document(renderer);
    renderer.pointer.script_capture({ renderer.input, renderer.shadow, document }, node, pointer, capture);
}

Messages route_pointer(Renderer& renderer, events::PointerMessage const& message)
{
    RendererPointerDocument document(renderer);
    return renderer.pointer.route_pointer({ renderer.input, renderer.shadow, document }, message);
}

Messages route_hover(Renderer& renderer, events::HoverMessage const& message)
{
    RendererPointerDocument document(renderer);
    return renderer.pointer.route_hover({ renderer.input, renderer.shadow, document }, message);
}

void route_hold(Renderer& renderer, Messages& messages)
{
    RendererPointerDocument document(renderer);
    renderer.pointer.hold_timer({ renderer.input, renderer.shadow, document }, messages);
}

// The reply has no room for messages, yet the query may settle a waiting layout; the size report
// then waits in engine.pending_messages.
events::TouchClaim gesture_claims(Renderer& renderer, double x, double y)
{
    RendererPointerDocument document(renderer);
    return renderer.pointer.touch_claim_at({ renderer.input, renderer.shadow, document }, x, y);
}

}
