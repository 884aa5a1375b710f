#pragma once

#include <string_view>

namespace vellum::regular_expression::detail {

// One pass over a pattern that builds nothing and answers true only for the plain shapes
// most literals take: ASCII text, ".", "^", "$", "|", "*", "+", "?" (lazy forms included)
// after an atom, "(" and "(?:" groups, classes of characters, ranges and the escapes
// \d \D \s \S \w \W \b \B \f \n \r \t \v and of syntax characters and "/". A pattern it
// accepts is one the full grammar accepts with and without the u flag (each shape means
// the same in both); not for the v flag. False says nothing: the full parse then decides.
bool plain_pattern_accepted(std::string_view pattern);

}
