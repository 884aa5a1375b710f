#pragma once

#include <string>
#include <string_view>

#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace vellum::ast {

// The text dump of a syntax tree: one node per line, indented by two spaces per level, each
// line "field: Kind (start, end)" followed by the node's operator, flags and value. Tests
// compare it against expected text.
std::string dump_tree(Node const* root);

}
