#pragma once

#include <string_view>

#include "brindle/tamsin/parser_node.h"

namespace brindle::tamsin {

// Parses a whole HTML document (UTF-8; malformed bytes become U+FFFD) into a flat node
// tree, by the HTML standard's tokenizer and tree construction with the scripting
// flag disabled. Never fails: every malformation is absorbed and recorded in the
// error list. Two limits stop a runaway document early (`stopped_early`): more than
// 400 open elements, or element copies charging more than the input length plus 1 MiB.
// The input is not copied: the output's spans index it, so the caller keeps it while
// it reads them.
ParseOutput parse_html(std::string_view input);

// The same parse with every bulk step and text run of the tokenizer turned off, one
// code point per step: tests check that both give the same output.
ParseOutput parse_html_in_single_steps_for_testing(std::string_view input);

}
