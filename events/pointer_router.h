#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/gesture_tracker.h"
#include "events/input_state.h"

namespace shadow {
struct ShadowDocument;
}

namespace events {

// One pointer message of the messenger, in client coordinates (CSS pixels).
struct PointerMessage {
    // 0 press, 1 move, 2 release, anything else cancel.
    std::int32_t phase { 0 };
    double x { 0 };
    double y { 0 };
    std::int32_t pointer_id { 0 };
    bool primary { false };
    bool mouse { false };
    std::int32_t modifiers { 0 };
    // 0 main, 1 auxiliary, 2 secondary.
    std::int32_t button { 0 };
};

// One hover message: kind 0 the unpressed mouse moved to (x, y), anything else it left.
struct HoverMessage {
    std::int32_t kind { 0 };
    double x { 0 };
    double y { 0 };
    std::int32_t modifiers { 0 };
};

// A shadow node under a point with the client position of its box's top left corner.
struct NodeBox {
    std::int64_t node { 0 };
    float origin_x { 0 };
    float origin_y { 0 };
};

// A place in the laid-out text, as the text hit test gives it.
struct TextPosition {
    std::uint64_t node { 0 };
    std::uint64_t offset { 0 };

    bool operator==(TextPosition const&) const = default;
};

// The interaction-state operations of the layout document: a press, a move, a release and
// a cancel of the main button.
enum class PointerMode : std::uint8_t { Press, Move, Release, Cancel };

// What the router asks of the renderer around it: the layout document's look-ups and
// states, focus, activation and the renderer's bookkeeping. Every "changed" result says a
// state change restyled something, so that the router calls `after_state_restyle`.
class PointerDocument {
public:
    virtual ~PointerDocument() = default;

    // The renderer clock in milliseconds.
    virtual double now_ms() = 0;
    virtual double viewport_width() = 0;
    virtual bool has_layout_document() = 0;
    // The node of the topmost element at a client point (0 when none) and its box origin.
    virtual NodeBox element_layer_box(double x, double y) = 0;
    // The hover state of the layout document moved to a point.
    virtual bool hover_hit_test(double x, double y) = 0;
    virtual bool pointer_state(PointerMode mode, double x, double y, bool keep_hover) = 0;
    virtual bool clear_hover() = 0;
    // The client origin of a node's element; (0, 0) without one.
    virtual std::pair<float, float> node_origin(std::int64_t node) = 0;
    virtual bool node_is_mapped(std::int64_t node) = 0;
    // The computed touch-action text of the node's element; none without one.
    virtual std::optional<std::string> touch_action(std::int64_t node) = 0;
    // Whether a press on the node's element starts a text selection: the computed
    // user-select, walked up while it is auto, reads text.
    virtual bool starts_selection(std::int64_t node) = 0;
    virtual std::optional<TextPosition> text_position_at(double x, double y) = 0;
    // Moves the layout side's queued platform requests to the shadow document.
    virtual void take_container_requests() = 0;
    virtual void after_state_restyle() = 0;
    // The selection changed: the next composition repaints everything.
    virtual void selection_repaint() = 0;
    virtual void apply_viewport(std::vector<JsonValue>& out) = 0;
    virtual void report_resizes(std::vector<JsonValue>& out) = 0;
    // A clicked node's activation behaviour (a summary toggles its details).
    virtual void activation_behaviour(std::int64_t node, std::vector<JsonValue>& out) = 0;
    virtual void focus_node(std::int64_t control, std::vector<JsonValue>& out) = 0;
    virtual bool has_focus() = 0;
    virtual void leave_focus(std::vector<JsonValue>& out) = 0;
    // Runs an owed relayout and reports the size.
    virtual void relayout_now(std::vector<JsonValue>& out) = 0;
    // Before a hit test: runs an owed relayout, its size report to `out` or, without one,
    // queued for the next report.
    virtual void settle_layout(std::vector<JsonValue>* out) = 0;
    // The name scope around an entry point; the close checks the widget's name limit.
    virtual void open_name_scope() = 0;
    virtual void close_name_scope() = 0;
};

// The parts of one widget's renderer that pointer and hover input work on.
struct RouterContext {
    InputState& input;
    shadow::ShadowDocument& shadow;
    PointerDocument& document;
};

// Turns the messenger's pointer and hover input into the script's pointer, mouse and click
// events (DOM order), captures, the layout document's hover and active states, focus on
// click, drag selection of text, and the decision whether a press is the widget's or the
// messenger's (taps, double taps, holds, drags, edge swipes, secondary-button menus).
// Belongs to the renderer's thread.
class PointerRouter {
public:
    static constexpr double double_tap_ms = 300;
    static constexpr double double_tap_px = 40;
    static constexpr double edge_px = 20;

    std::vector<JsonValue> route_pointer(RouterContext context, PointerMessage const& message);
    std::vector<JsonValue> route_hover(RouterContext context, HoverMessage const& message);
    // The frame driver's hold timer: decides a hold of the tracked press that is due.
    void hold_timer(RouterContext context, std::vector<JsonValue>& out);
    // What a press on the node would let the widget keep.
    TouchClaim touch_claim(RouterContext context, std::int64_t node);
    // The messenger's claim query for a client point.
    TouchClaim touch_claim_at(RouterContext context, double x, double y);
    // The script's capture calls: every pressed pointer of the script-visible id (1 for a
    // mouse, else the messenger's id + 2) is captured by the node, or released from it.
    void script_capture(RouterContext context, std::int64_t node, std::int64_t script_pointer_id, bool capture);

    GestureTracker tracker;
    std::uint8_t tap_pending { 0 };
    double last_tap_ms { 0 };
    double last_tap_x { 0 };
    double last_tap_y { 0 };
    std::int32_t primary_pointer_id { -1 };
    std::int32_t click_count { 1 };
    double last_input_s { -1e9 };
    TextPosition selection_anchor;
    TextPosition selection_focus;
    std::int32_t selection_pointer_id { -1 };
    double hover_x { 0 };
    double hover_y { 0 };

private:
    void press(RouterContext& context, PointerMessage const& message, std::vector<JsonValue>& out);
    void move(RouterContext& context, PointerRecord& record, std::vector<JsonValue>& out);
    void release_or_cancel(
        RouterContext& context, PointerRecord record, std::int32_t phase, std::vector<JsonValue>& out);
    void route_gesture_update(
        RouterContext& context, GestureUpdate const& update, std::int32_t pointer_id, std::vector<JsonValue>& out);
    void take_over_pointer(
        RouterContext& context, std::int32_t pointer_id, GestureUpdate const& update, std::vector<JsonValue>& out);
    void fire(RouterContext& context, std::string_view name, std::int64_t target, float origin_x, float origin_y,
        PointerRecord const& record, std::int32_t phase, std::vector<JsonValue>& out);
    void fire_hover(RouterContext& context, std::string_view name, std::int64_t target, HoverMessage const& message,
        double x, double y, double movement_x, double movement_y, std::int64_t related, std::vector<JsonValue>& out);
    double mirrored_x(RouterContext& context, double x);
    void state_changed(RouterContext& context, bool changed);
};

}
