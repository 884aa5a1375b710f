#pragma once

#include <cstdint>

#include "ozmin-safe/vellum/vellum_ast/ast.h"

// The Contains walks that eval code's early errors ask before it is compiled (ECMA-262
// Contains, ContainsArguments): each answers whether a piece of the tree holds a construct,
// without entering the nodes that start a function context of their own. They read the tree
// only, and walk it with an explicit stack, so no depth costs native stack.
namespace ozmin::vm {

enum class ContainsQuery : std::uint8_t {
    // An identifier reference or assignment target named `arguments`.
    Arguments = 0,
    Await = 1,
    // `new.target`.
    NewTarget = 2,
    // `super(...)`.
    SuperCall = 3,
    // `super.x`, `super[x]`.
    SuperProperty = 4,
};

// Whether `node` (a statement, an expression, a pattern, a class element's key, a catch
// clause or a declaration) contains the construct. Function declarations and expressions,
// methods, accessors, field initializers and static blocks are not entered; arrow functions
// are, except for `Await`.
bool node_contains(vellum::ast::Node const* node, ContainsQuery query);

// The same over a list of statements.
bool statement_list_contains(vellum::ast::NodeList statements, ContainsQuery query);

}
