#pragma once

namespace vellum {

// The internal stops of the allocators: broken invariants, never reachable from a source
// text within the engine's memory limit.
inline constexpr char const* arena_exhausted_text = "string arena exhausted";
inline constexpr char const* slot_written_twice_text
    = "internal error: entered unreachable code: string arena slot written twice";
inline constexpr char const* allocation_failed_text = "memory allocation failed";

}
