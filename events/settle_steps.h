#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/input_state.h"

namespace shadow {
struct ShadowDocument;
}

namespace events {

// The focused form control of the renderer; `leave_focus` resets it to these defaults.
struct FocusedControl {
    std::string value;
    std::string placeholder;
    std::string input_type;
    std::string font_family;
    std::uint64_t focused_node { 0 };
    std::uint64_t generation { 0 };
    float font_size { 16 };
    std::int32_t font_weight { 400 };
    std::uint32_t color { 0xFF000000 };
    std::int32_t selection_start { 0 };
    std::uint32_t selection_end { 0xFFFFFFFF };
    std::int64_t caret { -1 };
    std::int32_t max_length { 0 };
    bool textarea { false };
    std::string value_at_focus;
};

// Takes focus away from the focused control: resets its state, raises the generation and,
// when the node is still live, marks its "style" attribute changed, the layout dirty and a
// relayout owed so that the document restyles it. No event is sent.
void leave_focus(FocusedControl& focus, std::uint64_t& focus_generation, shadow::ShadowDocument& shadow);

// The discard after a step: pending input goes when the shadow document turned fatal
// during the step, the waiting moves when it turned paused.
void discard_on_state_change(
    InputState& input, bool fatal_before, bool paused_before, shadow::ShadowDocument const& shadow);

// Whether the renderer wants another frame: never for a fatal, paused or failed document;
// for a dirty layout or waiting moves; else while animations run.
bool needs_frame(shadow::ShadowDocument const& shadow, InputState const& input, bool animations_running);

// What the resize report reads of the layout document.
struct ResizeSources {
    // The size of a node's bounding box, none when there is no laid-out document or the
    // node has no element (reported as 0 x 0).
    std::function<std::optional<std::pair<float, float>>(std::uint64_t node)> element_size;
    // The layout document's queued host messages, moved out in order.
    std::vector<JsonValue>* queued_messages { nullptr };
};

// Appends the "resize" message of the observed nodes whose size changed since their last
// report (ascending ids; none while the document is fatal or its layout dirty), then the
// queued host messages and a "violation" message per pending violation text.
void report_resizes(std::map<std::uint64_t, std::pair<float, float>>& resize_observed, shadow::ShadowDocument& shadow,
    ResizeSources const& sources, std::vector<JsonValue>& out);

}
