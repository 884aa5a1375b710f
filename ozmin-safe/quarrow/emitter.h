#pragma once

#include "ozmin-safe/quarrow/program.h"
#include "ozmin-safe/quarrow/regex_node.h"

namespace quarrow {

// Emits the program of an optimised intermediate form. Works off an explicit stack, so the
// pattern's depth never reaches the native stack. The caller has checked the loop limit
// (`count_loops` at most 65,535).
RegexProgram emit_program(ParsedRegex parsed);

// How many counted loops the emitter would make of a tree.
std::uint32_t count_loops(RegexNode const& node);

}
