#pragma once

#include <string_view>

namespace helper::glue::texts {

// Sent as control 66 when the glue stops.
inline constexpr std::string_view message_before_open = "a renderer message came before Open";
inline constexpr std::string_view control_not_taken = "a control the widget helper does not take";
inline constexpr std::string_view second_open = "a second Open";
inline constexpr std::string_view open_did_not_decode = "an Open that did not decode";
inline constexpr std::string_view refill_did_not_decode = "a canvas refill that did not decode";
inline constexpr std::string_view press_before_open = "a press control came before Open";
inline constexpr std::string_view press_did_not_decode = "a press control that did not decode";
// The Open of a build without a renderer.
inline constexpr std::string_view renderer_not_built_in = "the renderer is not part of this build";

// Recorded in the remote client's failure slot by platform input.
inline constexpr std::string_view no_known_kind = "a platform message of no known kind or version";
// "a message of kind {} where platform input belongs".
inline constexpr std::string_view kind_not_input = "a message of kind {} where platform input belongs";
inline constexpr std::string_view input_did_not_decode = "a platform message that did not decode";

// The diagnostic of a host message that does not parse (kind, detail).
inline constexpr std::string_view diagnostic_kind = "renderer-message";
inline constexpr std::string_view unparsed_host_message = "unparsed host message";

}
