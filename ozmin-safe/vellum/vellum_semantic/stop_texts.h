#pragma once

namespace vellum::semantic {

// The internal stops of the semantic analysis: broken invariants and exhausted 32-bit index
// ranges, which a source text within the engine's memory limit cannot reach. They end the
// process; they are never diagnostics.
inline constexpr char const* nonmax_overflow_text = "NonMaxU32 cannot hold u32::MAX";
inline constexpr char const* index_range_text = "assertion failed: idx <= Self::MAX";
inline constexpr char const* capacity_exceeded_text = "capacity exceeds index type range";
inline constexpr char const* index_out_of_bounds_text = "index out of bounds";
inline constexpr char const* program_not_first_text = "Program node must be the first node in the AST.";
inline constexpr char const* statistics_overflow_text = "attempt to add with overflow in the semantic statistics";
inline constexpr char const* redeclaration_unreachable_text
    = "internal error: entered unreachable code: The above step has already been checked, and it was first "
      "declared.";
inline constexpr char const* unreachable_text = "internal error: entered unreachable code";
inline constexpr char const* error_list_reentered_text = "already borrowed: the semantic error list was re-entered";

}
