#pragma once

#include <cstdint>

#include "ozmin-safe/vellum/vellum_ast/ast.h"

// What a function's own code needs of its function environment record beyond its bindings,
// asked before its prologue is emitted: whether `this`, `super` and `new.target` must stay
// reachable (for a nested arrow function or a direct eval), and whether the `arguments`
// object can be referred to at all, and from a nested arrow function. The walk does not enter
// nested functions, methods, field initializers or static blocks (they have environments of
// their own), and uses an explicit stack.
namespace ozmin::vm {

struct FunctionEnvironmentUse {
    // How many arrow functions enclose the node being visited (walk state).
    std::uint32_t arrow_depth { 0 };
    // `super` or `new.target` anywhere, `this` inside an arrow function, or a direct eval.
    bool needs_this_environment { false };
    // `arguments` referenced anywhere (an assignment target too), or a direct eval.
    bool uses_arguments { false };
    // `arguments` referenced inside an arrow function, or a direct eval.
    bool arguments_in_nested_scope { false };
    // A loop statement outside nested arrow functions: without one the function keeps no
    // captures, whose reads are all inside loops of its own code.
    bool has_loop { false };
};

// The analysis of a function: its formal parameter list (`FormalParameters`) and then its body
// (`FunctionBody`); either may be null.
FunctionEnvironmentUse analyze_function_environment_use(
    vellum::ast::Node const* formal_parameters, vellum::ast::Node const* body);

// The same walk over one expression (a class field initializer), adding to `use`; its flags
// only go from false to true.
void analyze_expression_environment_use(vellum::ast::Node const* expression, FunctionEnvironmentUse& use);

}
