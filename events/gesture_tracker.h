#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace events {

// What a press turned out to be, in the order of `gesture_name`.
enum class GestureKind : std::uint8_t { Press, Tap, DoubleTap, Hold, DragX, DragY, MenuClick };

// "press", "tap", "double-tap", "hold", "drag-x", "drag-y", "menu-click"; "press" past the end.
std::string_view gesture_name(std::uint8_t kind);
// What the messenger should do: 0 and 4 "menu" (0 the messenger's, 4 the widget's), 1
// "swipe", 2 "scroll", 3 "back"; "menu" past the end.
std::string_view action_name(std::uint8_t action);

// One decision of the gesture tracker about a pressed pointer.
struct GestureUpdate {
    // 1: the messenger takes the pointer (when hand-over is on); 0 keep.
    std::uint8_t deliver { 0 };
    std::uint8_t edge { 0 };
    // 0 undecided, 1 the widget, 2 the messenger.
    std::uint8_t owner { 0 };
    // 1: the widget gets "contextmenu"; 0: the press completed a double tap; 2 otherwise.
    std::uint8_t menu { 2 };
    std::uint8_t action { 4 };
    std::uint8_t gesture { 0 };

    bool operator==(GestureUpdate const&) const = default;
};

// The gesture of the primary pointer, from its press on.
struct GestureTracker {
    static constexpr double hold_ms = 500;
    static constexpr double slop_px = 10;

    double press_started_ms { 0 };
    // x already mirrored for right-to-left layouts.
    double press_x { 0 };
    double press_y { 0 };
    std::uint8_t gesture_phase { 0 };
    std::uint8_t gesture_phase_detail { 4 };
    // 2 for a mouse-like press, which never holds.
    std::uint8_t press_mode { 0 };
    std::uint8_t hold_outcome { 0 };
    std::uint8_t wants_x { 0 };
    std::uint8_t wants_y { 0 };
    std::uint8_t hold_flag { 0 };
    std::uint8_t edge_press { 0 };
    std::uint8_t double_tap { 0 };
    // 0 inside the slop, 1 after leaving it, 2 no gesture tracked.
    std::uint8_t gesture_closed { 2 };

    // The decision at time `t_ms` with the pointer at (`px`, `y`): a hold once 500 ms passed
    // undecided (never for a mouse press), else the owner of the first drag past the slop.
    GestureUpdate advance(double t_ms, double px, double y);
    // The hold decision alone, as the frame driver makes it between messages; none when the
    // press is not due.
    std::optional<GestureUpdate> hold_due(double t_ms);
};

// What a press lets the widget keep: horizontal drags, vertical drags (never) and holds.
struct TouchClaim {
    bool x { false };
    bool y { false };
    bool hold { false };

    bool operator==(TouchClaim const&) const = default;
};

// The claim of a press from the computed touch-action texts of the node and its ancestors,
// nearest first, and whether the script prevents the node's "pointerdown" or "touchstart".
TouchClaim touch_claim_of(bool default_prevented, std::span<std::string const> touch_actions);

}
