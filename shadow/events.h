#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// A details element opened or closed by a click on its summary.
struct DetailsToggle {
    NodeId details { 0 };
    bool opened { false };
};

// Finds the summary at or above the clicked node (stopping at a node whose
// "<id>:click" key is in `prevented_clicks`); when it is the first summary child of a
// details element, toggles that element's "open" attribute. A connected details element
// clears `patchable`; `relayout_pending` is set.
std::optional<DetailsToggle> toggle_details(
    ShadowDocument& document, NodeId clicked, std::set<std::string> const& prevented_clicks);

// The "toggle" record of a details element whose top left corner is at the origin.
JsonValue toggle_event_json(
    ShadowDocument const& document, DetailsToggle const& toggle, float origin_x, float origin_y);

// What the image loader says of a source.
struct ImageStatus {
    bool known { false };
    uint32_t image_id { 0 };
    float natural_width { 0 };
    float natural_height { 0 };
};

// The outcome of one pass over the pending images.
struct ImageEvents {
    // "load" and "error" records, in order.
    std::vector<JsonValue> records;
    // Images whose size is not known yet, with the node that waits for it.
    std::vector<std::pair<uint32_t, NodeId>> waiting;
};

// Takes `pending_images` and, once for every img still there with a non-empty "src" (the
// last such attribute), asks `status` about the source (cut at its first zero byte) and moves
// the loader's queued texts (`take_loader_messages`) to `pending_violations`: a known
// image with a size gives "load", one without waits, an unknown one gives "error".
ImageEvents take_image_events(ShadowDocument& document, std::function<ImageStatus(std::string_view)> const& status,
    std::function<std::vector<std::string>()> const& take_loader_messages);

}
