#pragma once

#include "ozmin-safe/quarrow/regex_node.h"

namespace quarrow {

// Rewrites the intermediate form in place without changing what it matches or captures: small
// classes become character sets, sequences are flattened, short loop minimums are unrolled,
// loops over one character take the fast loop form, empty nodes go and parts that can never
// match collapse. Six passes, each repeated until it changes nothing, in that order. The walks
// recurse; the parser bounds the nesting.
void optimize_ir(ParsedRegex& parsed);

// Whether a node can never match a character: an empty character set, or a bracket that holds
// nothing.
bool cannot_match(RegexNode const& node);

}
