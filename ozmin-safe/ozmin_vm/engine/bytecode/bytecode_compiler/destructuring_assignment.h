#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Destructuring assignment: array and object assignment patterns whose targets are any
// reference (identifiers, member expressions, nested patterns), on the left of `=` and as the
// left side of for-in and for-of.
namespace ozmin::vm::bytecode {

// ECMA-262 DestructuringAssignmentEvaluation of an array or object assignment pattern with the
// value in the result register. False when the emitted code always throws.
bool compile_assignment_pattern(vellum::ast::Node const& pattern, CompileContext& context);

}
