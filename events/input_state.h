#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "widget-sandbox/json/json_value.h"

namespace events {

using widget_sandbox::json::JsonValue;

// A pressed pointer, kept from its press to its release, cancel or hand-over; also the
// template of its events.
struct PointerRecord {
    // Client position of the press target's top left corner; offsets are measured from it.
    float origin_x { 0 };
    float origin_y { 0 };
    double press_x { 0 };
    double press_y { 0 };
    double x { 0 };
    double y { 0 };
    // Shadow node hit at the press (0 when none) and the node capturing the pointer.
    std::int64_t target { 0 };
    std::int64_t capture { 0 };
    // The position at the last dispatched move.
    double previous_x { 0 };
    double previous_y { 0 };
    std::int32_t pointer_id { 0 };
    std::int32_t modifiers { 0 };
    std::int32_t button { 0 };
    // Set once the pointer left the slop around the press position.
    std::uint8_t moved { 0 };
    std::uint8_t primary { 0 };
    // Events read pointerType "mouse" (pointerId 1), else "touch" (pointerId = id + 2).
    std::uint8_t mouse_like { 0 };
    // A hold was recognised for this pointer: its release clicks nothing.
    std::uint8_t held { 0 };
    // Not a mouse: its "pointerdown" and "mousedown" are untrusted.
    std::uint8_t touch_device { 0 };
};

// The input state of one widget's renderer: what the script listens to, the moves waiting
// for the next frame, and the pressed pointers. Belongs to the renderer's thread.
class InputState {
public:
    // The fixed filter: the names always delivered, the names delivered when listened, and
    // nothing else (touch, wheel, scroll, capture, focus and key events never).
    bool wants_event(std::string_view name) const;

    // Sends one event the script may receive as {"type":"event","ev":...,"trusted":...} to
    // `out`: nothing once the shadow document is fatal or when the filter refuses it;
    // pointer and mouse moves wait, one per kind and pointer with summed movement, until
    // the next other event or frame.
    void emit_event(bool fatal, JsonValue event, std::vector<JsonValue>& out, bool trusted);

    // Sends the waiting moves in order of first arrival, as trusted events.
    void flush_coalesced(std::vector<JsonValue>& out);

    // Forgets the pressed pointers, the waiting moves and the hovered node; sends nothing.
    void discard_pending();

    // Forgets the waiting moves; sends nothing.
    void discard_outbox();

    // Takes "listen", "preventDefault" and "arbitrate"; ignores every other message.
    void apply_input_options(JsonValue const& message);

    // Pending moves, in order of first arrival: key ("pointermove:3") and event.
    std::vector<std::pair<std::string, JsonValue>> coalesced_events;
    std::unordered_set<std::string> listened_types;
    // Texts of node id, ":" and event type whose default the script prevents.
    std::unordered_set<std::string> prevent_keys;
    bool bubble_enabled { false };
    bool touch_mode { false };
    bool rtl_layout { false };
    std::map<std::int32_t, PointerRecord> pointers;
    std::uint64_t hover_node { 0 };

private:
    // OPTIMIZATION: the position of each key in `coalesced_events`, so that a burst of moves
    // of many pointers between two frames is not a scan of the queue per move.
    std::unordered_map<std::string, std::size_t> m_coalesced_index;
};

// The message that carries an event to the script.
JsonValue event_message(JsonValue event, bool trusted);

// A JSON number as the signed 64-bit integer a key writes: truncated toward zero,
// saturated, NaN 0; anything but a number 0.
std::int64_t json_integer_or_zero(JsonValue const* value);

}
