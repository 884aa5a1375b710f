#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shadow/shadow_document.h"

namespace shadow {

// What the document container reports of a laid-out control.
struct ElementGeometry {
    std::string text;
    std::array<float, 4> box {};
    std::array<float, 4> clip {};
    float font_size { 16 };
    int32_t font_weight { 400 };
    uint32_t text_color { 0xff000000 };
    int32_t align_code { 0 };
    int32_t text_metric { 0 };
    bool style_flag { false };
    bool clipped { false };
};

// The renderer's record of the focused text control.
struct FocusedField {
    std::string style_text;
    std::string value;
    std::string placeholder;
    std::string input_type;
    NodeId node { 0 };
    uint64_t revision { 0 };
    std::array<float, 4> box {};
    std::array<float, 4> clip {};
    int32_t text_metric { 0 };
    float font_size { 16 };
    int32_t font_weight { 400 };
    uint32_t text_color { 0xff000000 };
    int32_t align_code { 0 };
    int32_t max_length { -1 };
    int32_t selection_start { -1 };
    int32_t selection_end { -1 };
    bool multi_line { false };
    bool clipped { false };
    bool style_flag { false };
    bool read_only { false };
    // The value when focus arrived, for the "change" check; kept when the record clears.
    std::string initial_value;
};

// The record with its focus counter; every change of the record steps the counter.
struct FocusState {
    FocusedField field;
    uint64_t counter { 0 };

    void step();
    // Every field to its empty value except `initial_value`, then a step.
    void clear();
};

// The geometry of a node's laid-out element (reading and updating `clip`), or none.
using ElementRect = std::function<std::optional<ElementGeometry>(NodeId node, std::array<float, 4>& clip)>;
// Raises a focus event ("focus", "focusin", "change", "blur", "focusout") for a node.
using RaiseFocusEvent = std::function<void(std::string_view type, NodeId node)>;

// {"type":type,"targetId":id} with the control's "value" when the node is known.
JsonValue focus_event_json(ShadowDocument const& document, std::string_view type, NodeId node);

// Moves focus to a node: a frozen document takes none, the focused node only steps the
// counter, another focus ends first; the record is filled from the node's attributes and
// geometry, and "focus" and "focusin" are raised.
void focus_node(FocusState& focus, ShadowDocument& document, NodeId node, ElementRect const& element_rect,
    RaiseFocusEvent const& raise);

// Ends the focus: the record clears and, while the node is known, its style is recorded
// as changed and "change" (when the value changed), "blur" and "focusout" are raised.
void leave_focus(FocusState& focus, ShadowDocument& document, RaiseFocusEvent const& raise);

// Keeps the record in step with layout: a removed or detached control clears it without
// events; a moved or restyled one steps the counter.
void sync_live_nodes(FocusState& focus, ShadowDocument const& document, ElementRect const& element_rect);

}
