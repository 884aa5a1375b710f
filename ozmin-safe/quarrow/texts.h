#pragma once

#include <string_view>

// The matcher's own failure texts (compile limits beyond the pattern grammar).
namespace quarrow::texts {

inline constexpr std::string_view capture_group_limit = "Capture group count limit exceeded";
inline constexpr std::string_view loop_limit = "Loop count limit exceeded";

}
