#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

std::optional<ExpressionResult> compile_operator_expression(vellum::ast::Node const&, CompileContext&)
{
    return std::nullopt;
}

std::optional<ExpressionResult> compile_expression_without_value(vellum::ast::Node const&, CompileContext&)
{
    return std::nullopt;
}

}
