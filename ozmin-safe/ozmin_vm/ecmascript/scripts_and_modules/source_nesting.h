#pragma once

#include <cstdint>
#include <string_view>

#include "ozmin-safe/vellum/vellum_parser/nesting.h"

// The nesting pre-scan: one forward pass over the bytes of a source text that counts how deep
// its brackets and the operators and keywords that deepen the syntax tree nest, so that a text
// too deep for the recursive passes after the parse is refused in linear time, before any of
// them runs.
namespace ozmin::vm {

// The deepest count a source may reach; one more and it is refused.
inline constexpr std::uint32_t max_source_nesting = 3000;

struct NestingScan {
    // The deepest count met, up to the first one past the limit (where the scan stops).
    std::uint32_t max_depth { 1 };
    bool too_deep { false };
};

// Scans `text`. Never fails: unbalanced closers, unterminated strings, comments and literals
// end their constructs, and the parser reports the real syntax errors.
//
// The count is an estimate, never the parser's own: it must not come out lower than the real
// nesting of a valid source. Where a `/` may start a regular-expression literal or be a
// division, the scan reads it from the tokens before it: after `++` or `--` that follow an
// operand, after the `}` of an object literal or of a function or class body, and after a
// `)` other than that of an `if`, `for`, `while`, `with`, `switch` or `catch` head, a `/` is a
// division. A literal that runs into the end of its line was no literal (none can hold a line
// break): its `/` is read again as a division, and so is every later `/` of that line.
NestingScan scan_source_nesting(std::string_view text, std::uint32_t limit = max_source_nesting);

// The native-stack check of every recursive pass after the parse, the compiler's statement and
// expression compilation included: made once per pass on the thread that runs it (it reads
// the thread's own stack bounds), then asked at each level. When `exhausted()` answers true
// the pass stops and the compilation fails with "Source text nests too deeply to be parsed",
// a SyntaxError like any parse error; the reserve kept under the floor
// (`vellum::nesting_stack_reserve`) covers building that error.
using NativeStackCheck = vellum::StackCheck;

}
