/*
 * Keeps the wording of the frame reader's failures in one place, as compile-time templates whose
 * numbers are filled in when a failure is reported.
 */
#pragma once

#include <string_view>

namespace widget_sandbox::stream::texts {

// The frame reader's failure texts; each {} takes a number (see `base::fill_text`).
inline constexpr std::string_view ended_inside_size = "the stream ended inside a frame's size";
// The runtime takes 4 bytes and the kind 1, so this fits sizes 0 to 4.
inline constexpr std::string_view frame_too_small = "a frame of {} bytes, less than its runtime and kind";
// The frame's size comes first and the bound second: 9 and 8 read "a frame of 9 bytes, past the
// bound of 8".
inline constexpr std::string_view frame_past_bound = "a frame of {} bytes, past the bound of {}";
inline constexpr std::string_view ended_inside_frame = "the stream ended inside a frame";
inline constexpr std::string_view unknown_kind = "an unknown kind {}";
inline constexpr std::string_view other_side = "kind {} from the other side";
// The kind goes in first, then the runtime.
inline constexpr std::string_view not_the_connection = "kind {} on runtime {}, not the connection";
inline constexpr std::string_view not_a_runtime = "kind {} on the connection, not a runtime";
inline constexpr std::string_view field_past_end = "kind {} with a field past the frame's end";
inline constexpr std::string_view bad_bool = "kind {} with a bool of {}";
inline constexpr std::string_view bytes_after_fields = "kind {} with bytes after its fields";
inline constexpr std::string_view gesture_outside_int = "kind {} with a gesture outside int";
inline constexpr std::string_view sequence_below_one = "kind {} with a sequence below 1";
inline constexpr std::string_view binary_without_flag = "kind {} with binary bytes but no binary";

}
