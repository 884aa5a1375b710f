/*
 * Decides who owns a pressed pointer, the widget or the messenger, and what the press lets the
 * widget keep. The tracker starts undecided; a long enough hold or the first move past the slop
 * sets `hold_outcome`, and `gesture_closed` ends the drag decision. Each update carries the
 * gesture and action numbers that the two name tables translate. The touch-action walk is separate
 * and keeps no state.
 */
#include "events/gesture_tracker.h"

#include <cmath>

namespace events {

namespace {

constexpr std::string_view gesture_names[] = { "press", "tap", "double-tap", "hold", "drag-x", "drag-y", "menu-click" };
constexpr std::string_view action_names[] = { "menu", "swipe", "scroll", "back", "menu" };

bool is_word_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "pan-x", "pan-left" or "pan-right" as a whole word of `text` (lower case).
bool has_horizontal_pan(std::string_view text)
{
    // Looks at each "pan-" in turn, so a glued one does not hide a later match: in "xpan-x
    // pan-left" the first is skipped and the second counts.
    for (std::size_t at = text.find("pan-"); at != std::string_view::npos; at = text.find("pan-", at + 1)) {
        if (at > 0 && is_word_byte(text[at - 1])) {
            continue;
        }
        std::string_view const rest = text.substr(at + 4);
        for (std::string_view direction :
            { std::string_view("x"), std::string_view("left"), std::string_view("right") }) {
            if (rest.starts_with(direction)
                && (rest.size() == direction.size() || !is_word_byte(rest[direction.size()]))) {
                return true;
            }
        }
    }
    return false;
}

std::string trimmed_lower(std::string_view text)
{
    auto is_space = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}

std::string_view gesture_name(std::uint8_t kind) { return kind < 7 ? gesture_names[kind] : gesture_names[0]; }

std::string_view action_name(std::uint8_t action) { return action < 5 ? action_names[action] : action_names[0]; }

std::optional<GestureUpdate> GestureTracker::hold_due(double t_ms)
{
    // The negated comparison also gives no hold when a time is not a number.
    if (hold_outcome != 0 || press_mode == 2 || !(t_ms - press_started_ms >= hold_ms)) {
        return std::nullopt;
    }
    // The arithmetic needs `hold_flag` to be 0 or 1: 1 gives owner 1 and action 4 (the widget's
    // menu), 0 gives owner 2 and action 0. `gesture_closed` is left alone, so a later drag can
    // still be examined.
    hold_outcome = static_cast<std::uint8_t>(2 - hold_flag);
    gesture_phase = 3;
    gesture_phase_detail = static_cast<std::uint8_t>(4 * hold_flag);
    return GestureUpdate { static_cast<std::uint8_t>(1 - hold_flag), edge_press, hold_outcome,
        static_cast<std::uint8_t>(hold_flag == 1 ? 1 : 2), gesture_phase_detail, 3 };
}

GestureUpdate GestureTracker::advance(double t_ms, double px, double y)
{
    // A hold, decided before any drag.
    if (auto hold = hold_due(t_ms)) {
        return *hold;
    }
    GestureUpdate const unchanged { 0, edge_press, hold_outcome, 2, gesture_phase_detail, gesture_phase };
    // Only the first move past the slop decides.
    if (gesture_closed != 0 || std::hypot(px - press_x, y - press_y) <= slop_px) {
        return unchanged;
    }
    // Set before the branches, so even a move that returns `unchanged` uses up the one drag
    // decision: after a widget hold, going sideways first rules out a later turn into scroll.
    gesture_closed = 1;
    double const ax = std::fabs(px - press_x);
    double const ay = std::fabs(y - press_y);
    // A hold the widget took turns into the chat's scroll when the finger goes vertical.
    if (hold_outcome == 1 && gesture_phase == 3) {
        if (ax > ay) {
            return unchanged;
        }
        hold_outcome = 2;
        gesture_phase = 5;
        gesture_phase_detail = 2;
        return GestureUpdate { 1, edge_press, 2, 2, 2, 5 };
    }
    // Here the messenger already owns the hold, so a drag must not deliver the pointer again.
    if (hold_outcome != 0) {
        return unchanged;
    }
    if (ax > ay) {
        gesture_phase = 4;
        // The widget keeps a sideways drag for a mouse-like press or a claimed x; otherwise it is
        // "back" from the edge and "swipe" elsewhere.
        if (press_mode == 2 || wants_x) {
            hold_outcome = 1;
            gesture_phase_detail = 4;
            return GestureUpdate { 0, edge_press, 1, 2, 4, 4 };
        }
        hold_outcome = 2;
        gesture_phase_detail = edge_press ? 3 : 1;
        return GestureUpdate { 1, edge_press, 2, 2, gesture_phase_detail, 4 };
    }
    // Also when either distance is not a number.
    gesture_phase = 5;
    // `wants_x` has no say here: a vertical touch drag goes to the messenger even when the widget
    // claimed sideways drags.
    if (press_mode == 2) {
        hold_outcome = 1;
        gesture_phase_detail = 4;
        return GestureUpdate { 0, edge_press, 1, 2, 4, 5 };
    }
    hold_outcome = 2;
    gesture_phase_detail = 2;
    return GestureUpdate { 1, edge_press, 2, 2, 2, 5 };
}

TouchClaim touch_claim_of(bool default_prevented, std::span<std::string const> touch_actions)
{
    // A prevented press claims sideways drags but not holds; only "none" below claims a hold.
    TouchClaim claim { default_prevented, false, false };
    for (std::string const& raw : touch_actions) {
        std::string const text = trimmed_lower(raw);
        if (text.empty() || text == "auto" || text == "manipulation") {
            continue;
        }
        if (text == "none") {
            claim.x = true;
            claim.hold = true;
            break;
        }
        // Any other text without a horizontal pan claims x, so "pan-y" and "pinch-zoom" both do.
        // The walk goes on, because an ancestor may still say "none".
        if (text.size() <= 3 || !has_horizontal_pan(text)) {
            claim.x = true;
        }
    }
    return claim;
}

}
