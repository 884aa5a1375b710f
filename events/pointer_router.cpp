/*
 * Turns pointer and hover messages into script events plus "gesture" and "bubble" messages, all in
 * one ordered `out`. route_pointer and route_hover open a name scope, bring viewport and layout up
 * to date, dispatch, close the scope and pass the earlier fatal and paused flags to
 * discard_on_state_change. A press stores a PointerRecord, moves update it, and a release, cancel
 * or take-over erases it. The primary pointer also drives the gesture tracker, whose updates can
 * end a press early. Records and the hovered node live in InputState; tap, selection and hover
 * positions live in the router.
 */
#include "events/pointer_router.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "events/settle_steps.h"
#include "shadow/events.h"
#include "shadow/shadow_document.h"

namespace events {

namespace {

// These are compared directly with the phase of a message, so they must keep the numbers its
// sender uses. Any value outside 0 to 2 ends up as a cancel.
constexpr std::int32_t phase_press = 0;
constexpr std::int32_t phase_move = 1;
constexpr std::int32_t phase_release = 2;
constexpr std::int32_t phase_cancel = 3;

// The result points into the map and is valid until that entry is erased. After a call that may
// drop pointers, the record has to be looked up again.
PointerRecord* find_record(InputState& input, std::int32_t pointer_id)
{
    auto found = input.pointers.find(pointer_id);
    return found == input.pointers.end() ? nullptr : &found->second;
}

// Builds the form the script sends in "preventDefault": node 42 and "pointerdown" give
// "42:pointerdown".
bool has_key(InputState const& input, std::int64_t node, std::string_view suffix)
{
    std::string key = std::to_string(node);
    key += ':';
    key += suffix;
    return input.prevent_keys.contains(key);
}

// The script-visible pointer id of a record.
std::int64_t script_pointer_id(PointerRecord const& record)
{
    // The id is widened before the addition, so the largest 32-bit id does not overflow. Touch id
    // 0 becomes 2, which keeps ids from 0 upwards apart from the mouse's 1.
    return record.mouse_like ? 1 : static_cast<std::int64_t>(record.pointer_id) + 2;
}

}

// The gesture tracker works on this value, so in a right-to-left layout its x runs from the right
// side: with a viewport 400 wide, 390 becomes 10. Script events and the "bubble" message keep the
// plain x.
double PointerRouter::mirrored_x(RouterContext& context, double x)
{
    return context.input.rtl_layout ? context.document.viewport_width() - x : x;
}

// Callers pass the result of a document call as `changed`, so that call has already run when the
// container requests are taken. The requests are taken even without a change, and before the
// restyle.
void PointerRouter::state_changed(RouterContext& context, bool changed)
{
    context.document.take_container_requests();
    if (changed) {
        context.document.after_state_restyle();
    }
}

// Builds one event from the record and passes it to the filter and the queue. The origin must
// belong to `target`: the one recorded at the press, that of a new hit, or node_origin for a
// capturing node.
void PointerRouter::fire(RouterContext& context, std::string_view name, std::int64_t target, float origin_x,
    float origin_y, PointerRecord const& record, std::int32_t phase, std::vector<JsonValue>& out)
{
    // OPTIMIZATION: an event the filter refuses is never built.
    if (!context.input.wants_event(name) || (record.mouse_like && name.starts_with("touch"))) {
        return;
    }
    shadow::PointerSample sample;
    sample.client_x = record.x;
    sample.client_y = record.y;
    // Movement counts from the last dispatched move, not the last message. With a press at x 100,
    // a move to 102 held back by the slop and a move to 120 that is sent, the event says 20 and
    // not 18.
    if (phase == phase_move) {
        sample.movement_x = record.x - record.previous_x;
        sample.movement_y = record.y - record.previous_y;
    }
    sample.button = phase == phase_move ? 0 : record.button;
    // While the pointer is down this is 2 for button 2 and 1 for any other button; after a release
    // or cancel it is 0. "contextmenu" is fired with the press phase, so it shows the button as
    // held.
    sample.buttons = phase == phase_press || phase == phase_move ? (record.button == 2 ? 2 : 1) : 0;
    sample.detail = name == "click" || name == "dblclick" ? click_count : 0;
    sample.modifiers = record.modifiers;
    sample.touch_index = record.pointer_id;
    sample.is_primary = record.primary != 0;
    sample.is_mouse = record.mouse_like != 0;
    JsonValue event = shadow::pointer_event_json(context.shadow, name, target, origin_x, origin_y, sample);
    // This follows the real device, not mouse_like: a mouse treated as touch still gives a trusted
    // "pointerdown", and a touch release or click is trusted too.
    bool const trusted = !(record.touch_device && (name == "pointerdown" || name == "mousedown"));
    context.input.emit_event(context.shadow.fatal, std::move(event), out, trusted);
}

std::vector<JsonValue> PointerRouter::route_pointer(RouterContext context, PointerMessage const& message)
{
    context.document.open_name_scope();
    // Both flags are read before any viewport or layout work, so a change caused by this very
    // message still shows in the comparison at the end.
    bool const fatal_before = context.shadow.fatal;
    bool const paused_before = context.shadow.paused;
    std::vector<JsonValue> out;
    last_input_s = context.document.now_ms() / 1000;
    context.document.apply_viewport(out);
    // The input meets the layout the batches so far made.
    if (!context.shadow.frozen) {
        context.document.settle_layout(&out);
        if (message.phase == phase_press) {
            press(context, message, out);
        } else if (PointerRecord* record = find_record(context.input, message.pointer_id)) {
            // The previous position is left as it is, because fire subtracts it to get the
            // movement. A message for a pointer without a record, such as one already taken over,
            // changes nothing here.
            record->x = message.x;
            record->y = message.y;
            record->modifiers = message.modifiers;
            if (message.phase == phase_move) {
                move(context, *record, out);
            } else {
                // The record is passed by value, since its map entry is erased inside the call.
                release_or_cancel(context, *record, message.phase == phase_release ? phase_release : phase_cancel, out);
            }
        }
    }
    context.document.close_name_scope();
    discard_on_state_change(context.input, fatal_before, paused_before, context.shadow);
    return out;
}

// The order matters: the record is stored, the "gesture" message goes out, the tracker is reset,
// the pressed state changes, the down events are fired, and the gesture update is routed last.
// That update may take the pointer over, so it needs the stored record, and its "pointercancel"
// has to follow the "pointerdown".
void PointerRouter::press(RouterContext& context, PointerMessage const& message, std::vector<JsonValue>& out)
{
    InputState& input = context.input;
    PointerDocument& document = context.document;
    // In touch mode a mouse press counts as touch, except with button 2, which stays mouse-like.
    // Outside touch mode each mouse press is mouse-like.
    bool const mouse_like = message.mouse && (!input.touch_mode || message.button == 2);
    NodeBox const hit = document.element_layer_box(message.x, message.y);
    PointerRecord record;
    record.origin_x = hit.origin_x;
    record.origin_y = hit.origin_y;
    record.press_x = record.x = record.previous_x = message.x;
    record.press_y = record.y = record.previous_y = message.y;
    record.target = hit.node;
    record.pointer_id = message.pointer_id;
    record.modifiers = message.modifiers;
    record.button = message.button;
    record.primary = message.primary;
    record.mouse_like = mouse_like;
    record.touch_device = !message.mouse;
    // A second press with the same id replaces the earlier record. The events below are built from
    // the local copy, so they do not depend on the entry surviving the restyle.
    input.pointers[message.pointer_id] = record;

    // The gesture of a primary press.
    std::optional<GestureUpdate> update;
    if (message.primary) {
        // This is read before the reset, since the comparison is lost afterwards. A primary press
        // drops the old selection even when it starts no new one, and the repaint is needed just
        // when there was something to clear.
        bool const had_selection = selection_anchor != selection_focus;
        selection_anchor = selection_focus = TextPosition {};
        selection_pointer_id = -1;
        // A script that prevents the press's default keeps its text from selecting.
        bool probed = false;
        bool prevented = false;
        if (message.button == 0 && mouse_like && hit.node != 0) {
            probed = true;
            // One matching key anywhere on the chain is enough, so a container can keep the text
            // inside it from being selected.
            for (std::int64_t node : context.shadow.ancestor_ids(hit.node)) {
                if (has_key(input, node, "pointerdown") || has_key(input, node, "mousedown")) {
                    prevented = true;
                    break;
                }
            }
        }
        bool selecting = false;
        if (probed && !prevented && document.has_layout_document() && document.node_is_mapped(hit.node)
            && document.starts_selection(hit.node)) {
            if (auto position = document.text_position_at(message.x, message.y)) {
                // Anchor and focus start out equal, which is an empty selection; it grows when a
                // move of this pointer changes the focus.
                selection_anchor = selection_focus = *position;
                selection_pointer_id = message.pointer_id;
                selecting = true;
            }
        }
        if (had_selection) {
            document.selection_repaint();
        }
        // A press that starts a selection uses a fixed claim and does not consult the touch
        // actions of the nodes.
        TouchClaim claim = selecting ? TouchClaim { true, false, false } : touch_claim(context, hit.node);
        JsonValue gesture = JsonValue::object();
        gesture.set_str("type", "gesture");
        gesture.set_bool("wants", claim.y);
        gesture.set_bool("x", claim.x);
        gesture.set_bool("y", claim.y);
        gesture.set_bool("hold", claim.hold);
        // The message is queued before the edge rule below, so the host gets the claim as it was
        // found; the emptied claim goes to the tracker alone.
        out.push_back(std::move(gesture));
        primary_pointer_id = message.pointer_id;
        double const t = document.now_ms();
        double const px = mirrored_x(context, message.x);
        // Both x values are mirrored ones, so they can be compared. The pending tap is used up at
        // once, whether it pairs or not: tap 1 arms, tap 2 pairs, and tap 3 counts as a single tap
        // again.
        tracker.double_tap = tap_pending == 1 && t - last_tap_ms <= double_tap_ms
            && std::hypot(px - last_tap_x, message.y - last_tap_y) <= double_tap_px;
        tap_pending = 0;
        // The distance is taken in mirrored x, so in a right-to-left layout this is the right-hand
        // edge. A mouse-like press is never an edge press.
        bool const edge = !mouse_like && px < edge_px;
        if (edge) {
            claim = TouchClaim {};
        }
        tracker.press_started_ms = t;
        tracker.press_x = px;
        tracker.press_y = message.y;
        tracker.gesture_phase = 0;
        tracker.gesture_phase_detail = 4;
        tracker.press_mode = mouse_like ? 2 : 0;
        tracker.hold_outcome = 0;
        tracker.wants_x = claim.x;
        tracker.wants_y = claim.y;
        tracker.hold_flag = claim.hold;
        tracker.edge_press = edge;
        // Zero opens the tracker for the new press. The value 2 marks it as finished, and then
        // neither moves nor the hold timer advance it.
        tracker.gesture_closed = 0;
        std::uint8_t const e = edge ? 1 : 0;
        // Button 2 settles the hold question at the press instead of waiting for time to pass, and
        // the outcome depends on whether the claim includes hold. Other presses start with outcome
        // 0, which a release needs to count as a tap.
        if (mouse_like && message.button == 2) {
            tracker.gesture_phase = 6;
            if (tracker.hold_flag) {
                tracker.hold_outcome = 1;
                update = GestureUpdate { 0, e, 1, 1, 4, 6 };
            } else {
                tracker.hold_outcome = 2;
                tracker.gesture_phase_detail = 0;
                update = GestureUpdate { 1, e, 2, 2, 0, 6 };
            }
        } else {
            update = GestureUpdate { 0, e, 0, 2, 4, 0 };
        }
    }
    // Button 0 alone changes the pressed state, and the release and take-over paths undo it under
    // the same condition. The restyle happens before the down events are built.
    if (message.button == 0) {
        state_changed(context, document.pointer_state(PointerMode::Press, message.x, message.y, false));
    }
    // A press that hits no node sends no events, but its record stays, so later moves and the
    // release still reach the gesture tracker.
    if (hit.node != 0) {
        fire(context, "pointerdown", hit.node, hit.origin_x, hit.origin_y, record, phase_press, out);
        fire(context, "mousedown", hit.node, hit.origin_x, hit.origin_y, record, phase_press, out);
        fire(context, "touchstart", hit.node, hit.origin_x, hit.origin_y, record, phase_press, out);
    }
    if (update) {
        route_gesture_update(context, *update, message.pointer_id, out);
    }
    document.report_resizes(out);
}

// The gesture update is computed first, from this position and time, but routed after the move
// events. If it takes the pointer over, the script sees the "pointermove" before the
// "pointercancel".
void PointerRouter::move(RouterContext& context, PointerRecord& live, std::vector<JsonValue>& out)
{
    PointerDocument& document = context.document;
    // The layout side may drop the pressed pointers (a failure while restyling), so the
    // record is worked on as a copy and written back while it is still pressed.
    PointerRecord record = live;
    std::int32_t const id = record.pointer_id;
    std::optional<GestureUpdate> update;
    if (id == primary_pointer_id && tracker.gesture_closed != 2) {
        update = tracker.advance(document.now_ms(), mirrored_x(context, record.x), record.y);
    }
    if (id == selection_pointer_id) {
        // This runs before the slop test, so a selection follows even small movements. An
        // unchanged text position causes no repaint.
        if (auto position = document.text_position_at(record.x, record.y); position && *position != selection_focus) {
            selection_focus = *position;
            document.selection_repaint();
        }
    }
    // No move events inside the slop.
    if (!record.moved && std::hypot(record.x - record.press_x, record.y - record.press_y) <= GestureTracker::slop_px) {
        if (update) {
            route_gesture_update(context, *update, id, out);
        }
        return;
    }
    // The flag stays set: once out of the slop, a pointer that returns to the press position still
    // sends moves, and a touch can no longer click. It is written to `live` now because that
    // reference may be gone after the restyle below.
    record.moved = 1;
    live.moved = 1;
    state_changed(context, document.has_layout_document() && document.hover_hit_test(record.x, record.y));
    // Touch moves stay with the node and origin of the press, while a mouse-like pointer is hit
    // tested again on each move.
    NodeBox event_target { record.target, record.origin_x, record.origin_y };
    if (record.mouse_like) {
        event_target = document.element_layer_box(record.x, record.y);
    }
    // A capture whose node left the layout document ends.
    if (record.capture != 0 && !document.node_is_mapped(record.capture)) {
        record.capture = 0;
    }
    // A capture redirects "pointermove" alone; "mousemove" still goes to the node chosen above.
    if (record.capture != 0) {
        auto const [cx, cy] = document.node_origin(record.capture);
        fire(context, "pointermove", record.capture, cx, cy, record, phase_move, out);
    } else if (event_target.node != 0) {
        fire(context, "pointermove", event_target.node, event_target.origin_x, event_target.origin_y, record,
            phase_move, out);
    }
    if (event_target.node != 0) {
        fire(context, "mousemove", event_target.node, event_target.origin_x, event_target.origin_y, record, phase_move,
            out);
    }
    fire(context, "touchmove", record.target, record.origin_x, record.origin_y, record, phase_move, out);
    // The entry is looked up again because the restyle may have dropped it. The previous position
    // moves on after the events are fired, since fire still needs the old one.
    if (PointerRecord* still = find_record(context.input, id)) {
        still->capture = record.capture;
        still->previous_x = record.x;
        still->previous_y = record.y;
    }
    if (update) {
        route_gesture_update(context, *update, id, out);
    }
}

// Works on its own copy because the map entry goes away halfway through. The gesture is settled
// first, as it may hand the pointer over and end the call. Otherwise the entry is erased, the
// pressed state is undone, and the up events follow, then perhaps a click with activation and
// focus. A cancel sends "pointercancel" and never clicks.
void PointerRouter::release_or_cancel(
    RouterContext& context, PointerRecord record, std::int32_t phase, std::vector<JsonValue>& out)
{
    PointerDocument& document = context.document;
    InputState& input = context.input;
    std::int32_t const id = record.pointer_id;
    // The gesture of the primary pointer.
    std::optional<GestureUpdate> update;
    if (id == primary_pointer_id) {
        if (phase == phase_release) {
            double const t = document.now_ms();
            std::uint8_t const old = tracker.gesture_closed;
            tracker.gesture_closed = 2;
            if (old != 2) {
                // The real tracker is already closed. The last step runs on a copy with the old
                // state put back, which yields the final update and hold outcome without opening
                // the tracker again.
                GestureTracker copy = tracker;
                copy.gesture_closed = old;
                GestureUpdate const advanced = copy.advance(t, mirrored_x(context, record.x), record.y);
                if (copy.hold_outcome == 0) {
                    if (tracker.double_tap) {
                        update = GestureUpdate { 0, tracker.edge_press, 1, 0, 4, 2 };
                    } else {
                        // A single tap arms the next press for pairing. The position kept is that
                        // of the press, in mirrored x, not that of the release.
                        tap_pending = 1;
                        last_tap_ms = t;
                        last_tap_x = tracker.press_x;
                        last_tap_y = tracker.press_y;
                        update = GestureUpdate { 0, tracker.edge_press, 1, 2, 4, 1 };
                    }
                } else {
                    update = advanced;
                }
            }
        } else {
            // A cancelled press closes the gesture and leaves no tap for the next press to pair
            // with.
            tracker.gesture_closed = 2;
            tap_pending = 0;
        }
        primary_pointer_id = -1;
    }
    // The messenger takes the pointer.
    if (update && update->deliver == 1 && input.bubble_enabled) {
        // This has to run while the entry is still in the map, because the take-over finds and
        // erases it itself. The early return means the script gets "pointercancel" in place of
        // "pointerup", and no click.
        take_over_pointer(context, id, *update, out);
        document.report_resizes(out);
        return;
    }
    if (input.pointers.erase(id) == 0) {
        return;
    }
    if (selection_pointer_id == id) {
        selection_pointer_id = -1;
    }
    if (record.button == 0) {
        bool const release = phase == phase_release;
        state_changed(context,
            document.pointer_state(release ? PointerMode::Release : PointerMode::Cancel, record.x, record.y,
                release && record.mouse_like));
    }
    // A capturing node that has left the layout has no origin to report, so the events fall back
    // to the usual target.
    if (record.target != 0 && record.capture != 0 && !document.node_is_mapped(record.capture)) {
        record.capture = 0;
    }
    if (phase == phase_release) {
        // The hit test comes after the pressed state was undone, so it sees the layout that the
        // restyle left.
        NodeBox const hit = document.element_layer_box(record.x, record.y);
        if (record.target != 0) {
            NodeBox const event_target
                = record.mouse_like ? hit : NodeBox { record.target, record.origin_x, record.origin_y };
            if (record.capture != 0) {
                auto const [cx, cy] = document.node_origin(record.capture);
                fire(context, "pointerup", record.capture, cx, cy, record, phase_release, out);
            } else if (event_target.node != 0) {
                fire(context, "pointerup", event_target.node, event_target.origin_x, event_target.origin_y, record,
                    phase_release, out);
            }
            if (event_target.node != 0) {
                fire(context, "mouseup", event_target.node, event_target.origin_x, event_target.origin_y, record,
                    phase_release, out);
            }
            fire(context, "touchend", record.target, record.origin_x, record.origin_y, record, phase_release, out);
            // A touch that left the slop never clicks.
            if (record.mouse_like || !record.moved) {
                // Press and release may end on different nodes. With a press on 5 and a release on
                // 8, live_node(5, 8) selects 5, otherwise live_node(8, 5) selects 8, and if both
                // refuse there is no click.
                std::int64_t click_target = 0;
                if (hit.node == record.target) {
                    click_target = hit.node;
                } else if (context.shadow.live_node(record.target, hit.node)) {
                    click_target = record.target;
                } else if (context.shadow.live_node(hit.node, record.target)) {
                    click_target = hit.node;
                }
                if (click_target != 0 && record.primary && record.button == 0 && !record.held) {
                    bool const twice = update && update->menu == 0;
                    // fire reads this count for the event's detail, so it is set before the first
                    // call. In a double tap both "click" and "dblclick" carry 2.
                    click_count = twice ? 2 : 1;
                    bool const at_target = click_target == record.target;
                    // The pressed node keeps the origin recorded at the press; if the click goes
                    // to the other node, the origin of the new hit is used.
                    float const ox = at_target ? record.origin_x : hit.origin_x;
                    float const oy = at_target ? record.origin_y : hit.origin_y;
                    fire(context, "click", click_target, ox, oy, record, phase_release, out);
                    if (twice) {
                        fire(context, "dblclick", click_target, ox, oy, record, phase_release, out);
                    }
                    document.activation_behaviour(click_target, out);
                    // Focus is settled after the activation. A click on something without an
                    // editable control takes the focus away from whatever had it.
                    if (std::int64_t const control = context.shadow.editable_control(click_target); control != 0) {
                        document.focus_node(control, out);
                    } else if (document.has_focus()) {
                        document.leave_focus(out);
                    }
                    // Checked last, so a relayout requested by the activation or the focus change
                    // is done before resizes are reported.
                    if (context.shadow.relayout_pending) {
                        document.relayout_now(out);
                    }
                }
            }
        }
    } else if (record.target != 0) {
        // A cancel makes no new hit test, even for a mouse-like pointer: it goes to the capturing
        // node or to the node of the press.
        if (record.capture != 0) {
            auto const [cx, cy] = document.node_origin(record.capture);
            fire(context, "pointercancel", record.capture, cx, cy, record, phase_cancel, out);
        } else {
            fire(context, "pointercancel", record.target, record.origin_x, record.origin_y, record, phase_cancel, out);
        }
        fire(context, "touchcancel", record.target, record.origin_x, record.origin_y, record, phase_cancel, out);
    }
    // The record is gone, and with it its capture; capture events never reach the script.
    document.report_resizes(out);
}

// An update can ask for a context menu, a take-over or both. The menu comes first because the
// take-over erases the record that the event is built from.
void PointerRouter::route_gesture_update(
    RouterContext& context, GestureUpdate const& update, std::int32_t pointer_id, std::vector<JsonValue>& out)
{
    if (update.menu == 1) {
        if (PointerRecord* found = find_record(context.input, pointer_id)) {
            if (update.gesture == static_cast<std::uint8_t>(GestureKind::Hold)) {
                // This is set on the stored entry, not on a copy, so that the later release finds
                // it and sends no click.
                found->held = 1;
            }
            PointerRecord const record = *found;
            if (record.capture != 0) {
                auto const [cx, cy] = context.document.node_origin(record.capture);
                fire(context, "contextmenu", record.capture, cx, cy, record, phase_press, out);
            } else if (record.target != 0) {
                fire(context, "contextmenu", record.target, record.origin_x, record.origin_y, record, phase_press, out);
            }
        }
    }
    if (update.deliver == 1 && context.input.bubble_enabled) {
        take_over_pointer(context, pointer_id, update, out);
    }
}

// Gives the pointer to the host: the script gets a cancel, then the "bubble" message follows.
// Without a record nothing happens, so a pointer is handed over at most once per press.
void PointerRouter::take_over_pointer(
    RouterContext& context, std::int32_t pointer_id, GestureUpdate const& update, std::vector<JsonValue>& out)
{
    auto found = context.input.pointers.find(pointer_id);
    if (found == context.input.pointers.end()) {
        return;
    }
    // Copied before the erase, because the cancel events and the "bubble" position still need it.
    PointerRecord const record = found->second;
    context.input.pointers.erase(found);
    // No double tap pairs with a press the messenger took.
    if (pointer_id == primary_pointer_id) {
        tracker.gesture_closed = 2;
        tap_pending = 0;
        primary_pointer_id = -1;
    }
    if (pointer_id == selection_pointer_id) {
        selection_pointer_id = -1;
    }
    if (record.button == 0) {
        state_changed(context, context.document.pointer_state(PointerMode::Cancel, record.x, record.y, false));
    }
    if (record.target != 0) {
        if (record.capture != 0) {
            auto const [cx, cy] = context.document.node_origin(record.capture);
            fire(context, "pointercancel", record.capture, cx, cy, record, phase_cancel, out);
        } else {
            fire(context, "pointercancel", record.target, record.origin_x, record.origin_y, record, phase_cancel, out);
        }
        fire(context, "touchcancel", record.target, record.origin_x, record.origin_y, record, phase_cancel, out);
    }
    // The capture went with the record. 7.
    JsonValue bubble = JsonValue::object();
    bubble.set_str("type", "bubble");
    bubble.set_str("action", action_name(update.action));
    bubble.set_str("gesture", gesture_name(update.gesture));
    bubble.set_f64("x", record.x);
    bubble.set_f64("y", record.y);
    bubble.set_bool("edge", update.edge != 0);
    out.push_back(std::move(bubble));
}

// Lets a hold be recognised while the pointer rests and no message arrives. A negative primary id
// means that no primary press is active. The id is passed on by value, so the routing still has it
// when a take-over resets the member to -1.
void PointerRouter::hold_timer(RouterContext context, std::vector<JsonValue>& out)
{
    if (primary_pointer_id < 0 || context.shadow.frozen || tracker.gesture_closed == 2) {
        return;
    }
    if (auto update = tracker.hold_due(context.document.now_ms())) {
        route_gesture_update(context, *update, primary_pointer_id, out);
    }
}

// Prevented defaults count for the node itself alone, whereas touch actions are collected along
// the whole chain, in chain order. Node 0 contributes no touch actions.
TouchClaim PointerRouter::touch_claim(RouterContext context, std::int64_t node)
{
    bool const prevented = has_key(context.input, node, "pointerdown") || has_key(context.input, node, "touchstart");
    std::vector<std::string> texts;
    if (node != 0) {
        for (std::int64_t at : context.shadow.ancestor_ids(node)) {
            if (auto text = context.document.touch_action(at)) {
                texts.push_back(std::move(*text));
            }
        }
    }
    return touch_claim_of(prevented, texts);
}

// Answers for a point without a press, so no record is made and the tracker stays as it is. The
// layout is settled without an output list, as there are no messages to return, and a fatal
// document gives the default claim.
TouchClaim PointerRouter::touch_claim_at(RouterContext context, double x, double y)
{
    context.document.open_name_scope();
    bool const fatal_before = context.shadow.fatal;
    bool const paused_before = context.shadow.paused;
    TouchClaim claim;
    if (!context.shadow.fatal) {
        context.document.settle_layout(nullptr);
        claim = touch_claim(context, context.document.element_layer_box(x, y).node);
    }
    context.document.close_name_scope();
    discard_on_state_change(context.input, fatal_before, paused_before, context.shadow);
    return claim;
}

// All mouse-like records share script id 1, so the loop goes through every record and does not
// stop at the first match. A release for node 7 leaves a capture by node 9 alone.
void PointerRouter::script_capture(
    RouterContext context, std::int64_t node, std::int64_t script_pointer_id_wanted, bool capture)
{
    std::vector<std::int32_t> ids;
    for (auto const& entry : context.input.pointers) {
        ids.push_back(entry.first);
    }
    // A capture asked for a node that is not in the layout is handled like a release of that node.
    bool const live = capture && context.document.node_is_mapped(node);
    for (std::int32_t id : ids) {
        PointerRecord* record = find_record(context.input, id);
        if (!record || script_pointer_id(*record) != script_pointer_id_wanted) {
            continue;
        }
        if (live) {
            record->capture = node;
        } else if (record->capture == node) {
            // A release, or a capture asked for a node without a live element.
            record->capture = 0;
        }
    }
}

// The counterpart of fire for a pointer that is not pressed: there is no record, so the sample is
// a primary mouse, and the event is trusted. The origin is read for each target, since enter and
// leave events go to several nodes.
void PointerRouter::fire_hover(RouterContext& context, std::string_view name, std::int64_t target,
    HoverMessage const& message, double x, double y, double movement_x, double movement_y, std::int64_t related,
    std::vector<JsonValue>& out)
{
    if (!context.input.wants_event(name)) {
        return;
    }
    auto const [ox, oy] = context.document.node_origin(target);
    shadow::PointerSample sample;
    sample.client_x = x;
    sample.client_y = y;
    sample.movement_x = movement_x;
    sample.movement_y = movement_y;
    sample.related_id = related;
    sample.modifiers = message.modifiers;
    sample.is_primary = true;
    sample.is_mouse = true;
    context.input.emit_event(
        context.shadow.fatal, shadow::pointer_event_json(context.shadow, name, target, ox, oy, sample), out, true);
}

// Compares the node under the mouse with the one stored by the last hover message and sends the
// crossing events for the difference, then the move itself. Any kind other than 0 means the mouse
// has left: the new node is 0, so the old chain gets its out and leave events.
std::vector<JsonValue> PointerRouter::route_hover(RouterContext context, HoverMessage const& message)
{
    PointerDocument& document = context.document;
    document.open_name_scope();
    bool const fatal_before = context.shadow.fatal;
    bool const paused_before = context.shadow.paused;
    std::vector<JsonValue> out;
    last_input_s = document.now_ms() / 1000;
    document.apply_viewport(out);
    if (!context.shadow.frozen) {
        document.settle_layout(&out);
        // discard_pending sets this back to 0. The next hover message then sends over and enter
        // events again, without an out for the forgotten node.
        std::int64_t const old_node = static_cast<std::int64_t>(context.input.hover_node);
        std::int64_t new_node = 0;
        // A leaving mouse brings no position into the events: they carry the last known one and a
        // movement of 0.
        double x = hover_x;
        double y = hover_y;
        double movement_x = 0;
        double movement_y = 0;
        bool const moving = message.kind == 0;
        if (!moving) {
            state_changed(context, document.clear_hover());
        } else {
            // The differences are taken before the stored position is overwritten: from x 10 to x
            // 14 gives 4.
            movement_x = message.x - hover_x;
            movement_y = message.y - hover_y;
            hover_x = x = message.x;
            hover_y = y = message.y;
            state_changed(context, document.has_layout_document() && document.hover_hit_test(x, y));
            new_node = document.element_layer_box(x, y).node;
        }
        // DOM order: out, leave (innermost first), over, enter (outermost first).
        if (new_node != old_node) {
            context.input.hover_node = static_cast<std::uint64_t>(new_node);
            std::vector<std::int64_t> const old_chain
                = old_node != 0 ? context.shadow.ancestor_ids(old_node) : std::vector<std::int64_t> {};
            std::vector<std::int64_t> const new_chain
                = new_node != 0 ? context.shadow.ancestor_ids(new_node) : std::vector<std::int64_t> {};
            // Nodes on both chains get neither leave nor enter. With chains 5, 3, 1 and 8, 3, 1,
            // node 5 gets the leave events, node 8 the enter events, and 3 and 1 nothing.
            std::unordered_set<std::int64_t> const old_set(old_chain.begin(), old_chain.end());
            std::unordered_set<std::int64_t> const new_set(new_chain.begin(), new_chain.end());
            if (old_node != 0) {
                fire_hover(context, "pointerout", old_node, message, x, y, movement_x, movement_y, new_node, out);
                fire_hover(context, "mouseout", old_node, message, x, y, movement_x, movement_y, new_node, out);
                for (std::int64_t node : old_chain) {
                    if (!new_set.contains(node)) {
                        fire_hover(context, "pointerleave", node, message, x, y, movement_x, movement_y, new_node, out);
                        fire_hover(context, "mouseleave", node, message, x, y, movement_x, movement_y, new_node, out);
                    }
                }
            }
            if (new_node != 0) {
                fire_hover(context, "pointerover", new_node, message, x, y, movement_x, movement_y, old_node, out);
                fire_hover(context, "mouseover", new_node, message, x, y, movement_x, movement_y, old_node, out);
                // The chain runs from the innermost node outwards, so it is walked backwards to
                // enter containers before their contents.
                for (auto at = new_chain.rbegin(); at != new_chain.rend(); ++at) {
                    if (!old_set.contains(*at)) {
                        fire_hover(context, "pointerenter", *at, message, x, y, movement_x, movement_y, old_node, out);
                        fire_hover(context, "mouseenter", *at, message, x, y, movement_x, movement_y, old_node, out);
                    }
                }
            }
        }
        // A move within one node skips the crossing events and comes straight here. These two pass
        // 0 as the related node, because nothing was crossed.
        if (new_node != 0 && moving) {
            fire_hover(context, "pointermove", new_node, message, x, y, movement_x, movement_y, 0, out);
            fire_hover(context, "mousemove", new_node, message, x, y, movement_x, movement_y, 0, out);
        }
        document.report_resizes(out);
    }
    document.close_name_scope();
    // The events are already in `out` at this point, so what is dropped here is state kept for
    // later, such as waiting moves.
    discard_on_state_change(context.input, fatal_before, paused_before, context.shadow);
    return out;
}

}
