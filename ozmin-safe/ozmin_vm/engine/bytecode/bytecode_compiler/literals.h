#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Array literals and template literals.
namespace ozmin::vm::bytecode {

// An array literal: with 1 to 65,535 elements and no spread or hole, the values pushed and
// `ArrayFromStack`; otherwise `ArrayCreate` with a capacity hint and one `ArrayPush`,
// `ArrayElision` or spread loop per element, under a handler that drops the half-built array
// when an element throws.
ExpressionResult compile_array_literal(vellum::ast::Node const& array, CompileContext& context);

// A template literal without tag: one string constant, or every part pushed (substitutions
// through `ToStringSubstitution` unless they are string or template literals) and
// `ConcatStrings`.
ExpressionResult compile_template_literal(vellum::ast::Node const& literal, CompileContext& context);

// A tagged template: a call of the tag (with its reference's this value) whose first argument
// is the site's template object, made once at compile time and kept as a constant, and whose
// other arguments are the substitutions.
ExpressionResult compile_tagged_template(vellum::ast::Node const& expression, CompileContext& context);

}
