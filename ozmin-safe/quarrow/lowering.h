#pragma once

#include <string>

#include "base/result.h"
#include "ozmin-safe/quarrow/regex_node.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_tree.h"

namespace quarrow {

// Lowers a checked pattern tree into the intermediate form under `flags`: case-insensitive
// characters and classes become their case closures, classes and class-set expressions become
// code point sets and string sets, the sequences inside a lookbehind are reversed (so that a
// backward run meets them from the last to the first), and the root is the pattern followed
// by a Goal node. Capture group ids are dense from 0 in the order of their opening
// parentheses. Fails only with "Capture group count limit exceeded". Recursion follows the
// tree, whose nesting the parser bounds.
base::Result<ParsedRegex, std::string> lower_pattern(
    vellum::regular_expression::Pattern const& pattern, RegexFlags flags);

// The name of a group as written (`\u` escapes and surrogate pairs allowed), decoded to UTF-8.
std::string decode_group_name(std::string_view written);

}
