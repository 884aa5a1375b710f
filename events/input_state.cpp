/*
 * Decides which events may reach the script and holds back moves, so that a burst between two
 * frames becomes one message per key. An event passes wants_event, then either waits in
 * coalesced_events or is wrapped and appended to `out` behind the moves that came before it. The
 * queue and the private index are changed together here, because the index holds positions in the
 * queue. Host messages replace the sets and flags that the filter and the pointer code read.
 */
#include "events/input_state.h"

#include <cmath>

namespace events {

namespace {

constexpr std::string_view always_delivered[]
    = { "click", "error", "load", "toggle", "animationstart", "animationend", "transitionend" };

constexpr std::string_view delivered_when_listened[] = { "pointerdown", "pointerup", "pointermove", "pointercancel",
    "pointerover", "pointerout", "pointerenter", "pointerleave", "mousedown", "mouseup", "mousemove", "mouseover",
    "mouseout", "mouseenter", "mouseleave", "dblclick", "contextmenu", "animationiteration" };

double number_or_zero(JsonValue const* value) { return value && value->is_number() ? value->as_number() : 0; }

// The set is emptied before the array is checked, so a missing or malformed list leaves an empty
// set, not the old one.
void replace_set(std::unordered_set<std::string>& set, JsonValue const* array)
{
    set.clear();
    if (!array || !array->is_array()) {
        return;
    }
    for (auto const& element : array->as_array()) {
        if (element.is_string()) {
            set.insert(element.as_string());
        }
    }
}

bool bool_or_false(JsonValue const& message, std::string_view key)
{
    JsonValue const* value = message.get(key);
    return value && value->is_bool() && value->as_bool();
}

}

JsonValue event_message(JsonValue event, bool trusted)
{
    JsonValue message = JsonValue::object();
    message.set_str("type", "event");
    message.set("ev", std::move(event));
    message.set_bool("trusted", trusted);
    return message;
}

std::int64_t json_integer_or_zero(JsonValue const* value)
{
    if (!value || !value->is_number()) {
        return 0;
    }
    double const number = value->as_number();
    if (std::isnan(number)) {
        return 0;
    }
    // 2^63 is exact as a double and INT64_MAX is not, so the bound is 2^63 with >=. Casting a
    // value outside the range would be undefined behaviour.
    if (number >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    // The comparison is strict because -2^63 itself fits and may go on to the cast.
    if (number < -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(number);
}

bool InputState::wants_event(std::string_view name) const
{
    for (std::string_view always : always_delivered) {
        if (name == always) {
            return true;
        }
    }
    for (std::string_view listened : delivered_when_listened) {
        if (name == listened) {
            return listened_types.contains(std::string(name));
        }
    }
    return false;
}

void InputState::emit_event(bool fatal, JsonValue event, std::vector<JsonValue>& out, bool trusted)
{
    if (fatal) {
        return;
    }
    JsonValue const* type_value = event.get("type");
    std::string const type = type_value && type_value->is_string() ? type_value->as_string() : std::string();
    if (!wants_event(type)) {
        return;
    }
    if (type == "pointermove" || type == "mousemove") {
        std::string key = type + ":" + std::to_string(json_integer_or_zero(event.get("pointerId")));
        auto found = m_coalesced_index.find(key);
        if (found != m_coalesced_index.end()) {
            JsonValue& pending = coalesced_events[found->second].second;
            // Movement adds up while every other field comes from the newer event: movementX 2,
            // then 3, waits as 5. Both sums are read before `pending` is overwritten.
            double const x = number_or_zero(event.get("movementX")) + number_or_zero(pending.get("movementX"));
            double const y = number_or_zero(event.get("movementY")) + number_or_zero(pending.get("movementY"));
            event.set_f64("movementX", x);
            event.set_f64("movementY", y);
            pending = std::move(event);
            return;
        }
        // The size before the append is the index the new entry will get. The key is copied here
        // and moved on the next line, so the two lines cannot change places.
        m_coalesced_index.emplace(key, coalesced_events.size());
        coalesced_events.emplace_back(std::move(key), std::move(event));
        return;
    }
    // The waiting moves go out first, so the script sees them before the press or release that
    // followed them.
    flush_coalesced(out);
    out.push_back(event_message(std::move(event), trusted));
}

void InputState::flush_coalesced(std::vector<JsonValue>& out)
{
    auto pending = std::move(coalesced_events);
    coalesced_events.clear();
    m_coalesced_index.clear();
    for (auto& entry : pending) {
        out.push_back(event_message(std::move(entry.second), true));
    }
}

void InputState::discard_pending()
{
    pointers.clear();
    discard_outbox();
    hover_node = 0;
}

void InputState::discard_outbox()
{
    coalesced_events.clear();
    m_coalesced_index.clear();
}

void InputState::apply_input_options(JsonValue const& message)
{
    JsonValue const* type = message.get("type");
    if (!type || !type->is_string()) {
        return;
    }
    if (type->as_string() == "listen") {
        replace_set(listened_types, message.get("types"));
    } else if (type->as_string() == "preventDefault") {
        replace_set(prevent_keys, message.get("keys"));
    } else if (type->as_string() == "arbitrate") {
        bubble_enabled = bool_or_false(message, "bubble");
        // Touch mode depends on bubble: "touch" true with "bubble" false leaves it off.
        touch_mode = bubble_enabled && bool_or_false(message, "touch");
        rtl_layout = bool_or_false(message, "rtl");
    }
}

}
