#pragma once

#include <string>
#include <string_view>

#include "brindle/tamsin/parser_node.h"

namespace brindle::tamsin {

// The text dump of a parse tree in the html5lib tree-construction format:
// one node per line, "| " and two spaces per level, attributes sorted by name,
// `content` for the children of a template, "svg" and "math" prefixes on foreign
// names, adjacent text nodes joined. `input` is the text that was parsed (element
// names outside the tag table are cut from it).
std::string dump_tree(ParseOutput const& output, std::string_view input);

// The name an element is shown with: its tag name, or for a name outside the tag
// table the name as written (ASCII lowered); SVG names in their standard case.
std::string element_display_name(ElementContent const& element, std::string_view input);

}
