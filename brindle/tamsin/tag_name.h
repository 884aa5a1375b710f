#pragma once

#include <string>
#include <string_view>

#include "brindle/tamsin/token.h"

namespace brindle::tamsin {

// Tag names as the source text writes them. Every name outside the tag table shares
// `tag_unknown`, so elements and end tags of such names are told apart by these.

// The name in the source text of a start or end tag that `span` covers in `input`:
// the bytes after "<" (or "</") up to the first TAB, LF, FF, CR, space, "/" or ">".
// Empty without a span.
std::string_view written_tag_name(std::string_view input, OptionalSpan span);

// The written name that starts at byte `start` of `input`.
std::string_view written_tag_name_at(std::string_view input, std::size_t start);

// The name that the tokenizer reads from the written name `written`: ASCII letters
// lowered, NUL and what the input stream refuses or cannot decode as U+FFFD, in UTF-8.
std::string read_tag_name(std::string_view written);

// Whether two written names read as the same name.
bool same_written_tag_name(std::string_view a, std::string_view b);

// Whether the written name `written` reads as `read` (a name as the tokenizer holds it).
bool written_tag_name_reads_as(std::string_view written, std::string_view read);

}
