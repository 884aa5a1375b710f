#pragma once

#include <cstdint>

#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_semantic/scoping.h"

// What a function's own code needs of its function environment record beyond its bindings,
// asked before its prologue is emitted: whether `this`, `super` and `new.target` must stay
// reachable (for a nested arrow function or a direct eval), and whether the `arguments`
// object can be referred to at all, and from a nested arrow function. It does not look into
// nested functions, methods, field initializers or static blocks (they have environments of
// their own). The semantic analysis records it on the function's scope as it walks the
// program; the separate walk below, with an explicit stack, is the reference its flags are
// tested against.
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

// What the semantic analysis recorded on the scope of a function or arrow.
inline FunctionEnvironmentUse function_environment_use_of(
    vellum::semantic::Scoping const& scoping, vellum::semantic::ScopeId function_scope)
{
    namespace flags = vellum::semantic::ScopeFlags;
    std::uint16_t const scope_flags = scoping.scope_flags(function_scope);
    FunctionEnvironmentUse use;
    use.needs_this_environment = (scope_flags & flags::NeedsThisEnvironment) != 0;
    use.uses_arguments = (scope_flags & flags::UsesArguments) != 0;
    use.arguments_in_nested_scope = (scope_flags & flags::ArgumentsInArrow) != 0;
    use.has_loop = (scope_flags & flags::HasLoop) != 0;
    return use;
}

// The reference walk of a function: its formal parameter list (`FormalParameters`) and then its body
// (`FunctionBody`); either may be null.
FunctionEnvironmentUse analyze_function_environment_use(
    vellum::ast::Node const* formal_parameters, vellum::ast::Node const* body);

// The same walk over one expression (a class field initializer), adding to `use`; its flags
// only go from false to true.
void analyze_expression_environment_use(vellum::ast::Node const* expression, FunctionEnvironmentUse& use);

}
