#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Kept captures: bindings of enclosing functions that a function reads inside its loops and
// that nothing ever writes. Such a binding lives in an environment, and a read through its
// binding site costs a lookup; the compiler instead keeps a copy of its value in a value-stack
// slot of the reading function, reserved in the prologue (undefined until first read).
namespace ozmin::vm {

inline constexpr std::uint32_t max_kept_captures = 8;

// The references met inside loops of one function's own code, in source order (duplicates
// kept). The walk does not enter the parameter list, nested functions, arrows or classes.
struct KeptCaptureWalk {
    std::uint32_t loop_depth { 0 };
    std::vector<ReferenceId> references;
};

// Adds the loop references of one top-level statement of a function body to `walk`.
void collect_kept_captures(
    vellum::ast::Node const* statement, vellum::semantic::NodeTable const& nodes, KeptCaptureWalk& walk);

// Chooses, from the collected references in order, at most `max_kept_captures` symbols to
// keep for the function whose own scope is `function_scope`: resolved, declared outside the
// function and not at the top level, never written, no `with` or direct `eval` between, and
// either block-scoped (`let`, `const`, `class`) or declared by an ordinary function or
// non-async arrow that is neither async nor a generator.
std::vector<SymbolId> select_kept_captures(
    std::vector<ReferenceId> const& references, ScopeId function_scope, ScopeAnalysis& analysis);

// Both steps for one function (`FunctionDeclaration`, `FunctionExpression` or
// `ArrowFunctionExpression`): empty for async functions, generators and async arrows, which
// suspend and so may see a binding change between reads.
std::vector<SymbolId> kept_captures_of(vellum::ast::Node const* function, ScopeAnalysis& analysis);

}
