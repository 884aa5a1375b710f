/*
 * These free functions keep no state of their own; they work on the shadow document, the input
 * state and the outgoing messages handed to them. `leave_focus` and `report_resizes` write to the
 * document, while `discard_on_state_change` and `needs_frame` only read its flags. `layout_dirty`
 * links them: `leave_focus` raises it for a live node, `needs_frame` then asks for a frame, and
 * `report_resizes` holds sizes back until it is lowered.
 */
#include "events/settle_steps.h"

#include "shadow/shadow_document.h"

namespace events {

void leave_focus(FocusedControl& focus, std::uint64_t& focus_generation, shadow::ShadowDocument& shadow)
{
    if (focus.focused_node == 0) {
        return;
    }
    // Copied out first, because the reset below zeroes `focused_node`.
    std::uint64_t const node = focus.focused_node;
    focus = FocusedControl {};
    ++focus_generation;
    // The reset zeroed this field too, so it is refilled from the caller's counter, which outlives
    // each reset.
    focus.generation = focus_generation;
    if (auto slot = shadow.slot_of(node)) {
        shadow.note_attribute_change(*slot, "style");
        shadow.layout_dirty = true;
        // The restyle is owed: the router relays out before it returns.
        shadow.relayout_pending = true;
    }
}

void discard_on_state_change(
    InputState& input, bool fatal_before, bool paused_before, shadow::ShadowDocument const& shadow)
{
    // Only the turn from clear to set discards; a flag that was already set leaves the input
    // alone.
    if (!fatal_before && shadow.fatal) {
        input.discard_pending();
    }
    if (!paused_before && shadow.paused) {
        input.discard_outbox();
    }
}

bool needs_frame(shadow::ShadowDocument const& shadow, InputState const& input, bool animations_running)
{
    if (shadow.fatal || shadow.paused || shadow.failed) {
        return false;
    }
    if (shadow.layout_dirty || !input.coalesced_events.empty()) {
        return true;
    }
    return animations_running;
}

void report_resizes(std::map<std::uint64_t, std::pair<float, float>>& resize_observed, shadow::ShadowDocument& shadow,
    ResizeSources const& sources, std::vector<JsonValue>& out)
{
    if (!resize_observed.empty() && !shadow.fatal && !shadow.layout_dirty) {
        JsonValue entries = JsonValue::array();
        for (auto& [node, stored] : resize_observed) {
            std::pair<float, float> size { 0, 0 };
            if (sources.element_size) {
                size = sources.element_size(node).value_or(std::pair<float, float> { 0, 0 });
            }
            // A stored { -1, -1 } differs even from 0 x 0, so a node without an element is
            // reported once and then skipped.
            if (size.first == stored.first && size.second == stored.second) {
                continue;
            }
            stored = size;
            JsonValue entry = JsonValue::object();
            // A double holds ids exactly up to 2^53.
            entry.set_f64("id", static_cast<double>(node));
            entry.set_f64("width", size.first);
            entry.set_f64("height", size.second);
            entries.push(std::move(entry));
        }
        if (!entries.as_array().empty()) {
            JsonValue message = JsonValue::object();
            message.set_str("type", "resize");
            message.set("entries", std::move(entries));
            out.push_back(std::move(message));
        }
    }
    if (sources.queued_messages) {
        for (auto& message : *sources.queued_messages) {
            out.push_back(std::move(message));
        }
        sources.queued_messages->clear();
    }
    auto texts = std::move(shadow.pending_violations);
    // A moved-from container has unspecified contents, so it is emptied explicitly; otherwise a
    // text could be reported twice.
    shadow.pending_violations.clear();
    for (auto& text : texts) {
        JsonValue message = JsonValue::object();
        message.set_str("type", "violation");
        message.set_str("detail", text);
        out.push_back(std::move(message));
    }
}

}
