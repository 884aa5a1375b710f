#pragma once

#include <string_view>

// The collector's own fixed texts, byte for byte (the shared ones are in `failure_texts.h`).
namespace ozmin::vm::gc::texts {

inline constexpr std::string_view vector_too_long = "heap vectors hold at most u32::MAX items";
inline constexpr std::string_view mark_bit_count = "assertion failed: count <= 64";
inline constexpr std::string_view length_mismatch = "assertion `left == right` failed";

}
