#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "ozmin-safe/vellum/vellum_regular_expression/diagnostic.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_tree.h"

namespace vellum::regular_expression {

// What to check: a pattern without its slashes and its flags, with the offsets of
// both in the whole source so that diagnostics point into the script.
struct PatternParseInput {
    std::string_view pattern; // Empty stands for "(?:)".
    std::optional<std::string_view> flags; // None: no flags text (nothing checked).
    std::uint32_t pattern_offset { 0 }; // The literal check passes the offset after the opening slash.
    std::uint32_t flags_offset { 0 };
};

// Groups, lookarounds and classes may nest this deep; a deeper pattern is refused so
// that no input can exhaust the native stack.
inline constexpr std::uint32_t max_nesting_depth = 256;

// Checks a pattern and its flags against the ECMA-262 pattern grammar (with the
// web-compatibility grammar of Annex B outside unicode mode) and its early errors.
// Gives the pattern tree, whose names borrow `input.pattern` (the caller keeps it
// alive), or the first problem found. Any text is accepted as input; the pattern
// must be shorter than 4 GiB.
base::Result<Pattern, Diagnostic> parse_regexp_pattern(PatternParseInput const& input);

// The same for a whole regular-expression literal token as the lexer read it
// ("/body/flags", starting at `literal_offset` in the script): the pattern is the text
// between the first and the last slash, the flags what follows the last one.
// `literal` must start with "/" and hold a second "/".
base::Result<Pattern, Diagnostic> parse_regexp_literal(std::string_view literal, std::uint32_t literal_offset);

// Checks a whole regular-expression literal token as `parse_regexp_literal` does, without
// keeping the tree: none when it is valid, else the same first problem. The plainest
// patterns are recognised by one scan that builds nothing; every other one takes the full
// parse. Same preconditions as `parse_regexp_literal`.
std::optional<Diagnostic> check_regexp_literal(std::string_view literal, std::uint32_t literal_offset);

}
