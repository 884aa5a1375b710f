#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"

// The emitters behind the expression dispatch, one family per source file.
namespace ozmin::vm::bytecode {

// Operators, members, calls, assignments and updates; none for the kinds they do not compile.
std::optional<ExpressionResult> compile_operator_expression(
    vellum::ast::Node const& expression, CompileContext& context);

// Function and arrow expressions, literals of arrays, templates, objects and regular
// expressions, yield and classes; none for the kinds they do not compile.
std::optional<ExpressionResult> compile_function_side_expression(
    vellum::ast::Node const& expression, CompileContext& context);

// Assignments and updates whose value is not needed; none for every other kind.
std::optional<ExpressionResult> compile_expression_without_value(
    vellum::ast::Node const& expression, CompileContext& context);

}
