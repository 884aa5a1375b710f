// Input of any bytes as a sequence of JSON lines: host messages ("listen", "preventDefault",
// "arbitrate", anything else) and events, with frames and discards between them. Every
// message sent must be an event the filter admits, the waiting moves at most one per key.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "events/input_state.h"
#include "widget-sandbox/json/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    events::InputState state;
    std::vector<events::JsonValue> out;
    bool fatal = false;
    while (!input.empty()) {
        std::size_t const end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line == "frame") {
            state.flush_coalesced(out);
        } else if (line == "fatal") {
            fatal = true;
            state.discard_pending();
        } else if (line == "paused") {
            state.discard_outbox();
        } else if (auto value
            = widget_sandbox::json::json_parse_text(line, 32, widget_sandbox::json::LoneSurrogates::Replace)) {
            state.apply_input_options(*value);
            state.emit_event(fatal, std::move(*value), out, line.size() % 2 == 0);
        }
        std::unordered_set<std::string> keys;
        for (auto const& [key, event] : state.coalesced_events) {
            if (!keys.insert(key).second) {
                std::fprintf(stderr, "two waiting moves of one key\n");
                std::abort();
            }
        }
    }
    // Whatever the script listened to on the way, a sent event is one the filter can admit.
    events::InputState admits_all;
    for (auto name : { "pointerdown", "pointerup", "pointermove", "pointercancel", "pointerover", "pointerout",
             "pointerenter", "pointerleave", "mousedown", "mouseup", "mousemove", "mouseover", "mouseout", "mouseenter",
             "mouseleave", "dblclick", "contextmenu", "animationiteration" }) {
        admits_all.listened_types.insert(name);
    }
    for (auto const& message : out) {
        auto const* event = message.get("ev");
        auto const* type = event ? event->get("type") : nullptr;
        if (!type || !type->is_string() || !admits_all.wants_event(type->as_string())) {
            std::fprintf(stderr, "a refused event was sent\n");
            std::abort();
        }
    }
    return 0;
}
