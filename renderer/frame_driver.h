#pragma once

#include <cstdint>

#include "renderer/renderer.h"

namespace renderer {

// The shadow document's states as the frame driver reads them.
inline bool is_stopped(shadow::ShadowDocument const& shadow) { return shadow.frozen; }
inline bool is_paint_limited(shadow::ShadowDocument const& shadow) { return shadow.paused; }

// Runs once for every frame the messenger asks for: the hold timer, the back-off, an owed
// relayout, the queued events, animation sampling with the layer update, the resize
// reports. Always returns; the caller decides on composition.
Messages drive_frame(Renderer& renderer);

// Lays the document out again with its own scopes and leaves them on the scope stack.
void relayout(Renderer& renderer, bool in_place_allowed);
// Keeps the focused control in step with the shadow document: a control no longer in it
// loses focus (state reset, generation raised) without events.
void sync_live_nodes(Renderer& renderer);
// The relayout after a command batch or a setting change, its scopes closed, then the
// discards when the document stopped or became paint-limited meanwhile.
void after_commands(Renderer& renderer, bool in_place_allowed);
// Runs an owed relayout and reports the size.
void flush_relayout(Renderer& renderer, Messages* messages);

// The queued script events, in order.
void flush_pending_events(Renderer& renderer, Messages& messages);
// The resize reports, the engine's queued messages and the document's violations.
void report_resizes(Renderer& renderer, Messages& messages);
// The discards after a step: pending input when the document stopped during it, queued
// events when it became paint-limited.
void discard_after_change(Renderer& renderer, bool was_fatal, bool was_paint_limited);
// Whether the renderer wants another frame.
bool needs_frame(Renderer& renderer);

// The size report: one "size" message when the viewport width, document height, content
// height or pixel ratio differ from the last report; to `out`, else to the engine's
// queued messages. Never relays out.
void resize(DocumentEngine& engine, Messages* out);

}
