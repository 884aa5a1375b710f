#pragma once

#include <cstdint>
#include <string_view>

#include "shadow/shadow_document.h"

namespace shadow {

// The pointer data of one event.
struct PointerSample {
    double client_x { 0 };
    double client_y { 0 };
    NodeId related_id { 0 };
    double movement_x { 0 };
    double movement_y { 0 };
    int32_t touch_index { 0 };
    int32_t button { 0 };
    int32_t buttons { 0 };
    int32_t modifiers { 0 };
    int32_t detail { 0 };
    bool is_primary { false };
    bool is_mouse { true };
};

// The record of a pointer, mouse, touch or toggle event, with the form state of its
// target (`origin_x`, `origin_y`: the target's top left corner).
JsonValue pointer_event_json(ShadowDocument const& document, std::string_view type, NodeId target, float origin_x,
    float origin_y, PointerSample const& sample);

}
