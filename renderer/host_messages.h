#pragma once

#include "renderer/renderer.h"

namespace renderer {

// A batch of more commands than this is refused whole.
inline constexpr std::size_t max_batch_commands = 200000;
inline constexpr std::string_view ops_limit_reason = "Ops limit exceeded";

// Applies one host message (command batches, script animations, theme, safe-area insets,
// paint policy, listened types, layout queries) and gives the renderer messages it made.
// Nothing once the link recorded a failure.
Messages handle_host_message(Renderer& renderer, widget_sandbox::json::JsonValue const& message);

}
