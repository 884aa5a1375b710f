#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Array literals and untagged template literals.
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

}
