#pragma once

#include "events/pointer_router.h"
#include "renderer/renderer.h"

namespace renderer {

// The messenger's pointer input for the widget: pointer, mouse and click events, captures,
// hover and active states, focus on click and the gesture decisions.
Messages route_pointer(Renderer& renderer, events::PointerMessage const& message);
// An unpressed mouse moving over the widget or leaving it.
Messages route_hover(Renderer& renderer, events::HoverMessage const& message);
// The frame driver's hold timer for the tracked press.
void route_hold(Renderer& renderer, Messages& messages);
// The messenger's claim query for a point.
events::TouchClaim gesture_claims(Renderer& renderer, double x, double y);
// Moves focus to an editable control; focus events never reach the script, the control
// restyles.
void focus_control(Renderer& renderer, std::int64_t control, Messages& messages);
// The script's pointer capture calls for its pointer id (1 for a mouse, else the
// messenger's id + 2).
void script_capture(Renderer& renderer, std::int64_t node, std::int64_t pointer, bool capture);

}
