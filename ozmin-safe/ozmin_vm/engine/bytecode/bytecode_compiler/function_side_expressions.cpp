/*
 * Dispatches the expression kinds that create functions, arrays, templates, objects and classes,
 * and `yield`, to their compilers. The result tells the caller whether a value is produced, the
 * code always throws, or the kind is not handled here.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/classes.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/generators.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/literals.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/object_literals.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

std::optional<ExpressionResult> compile_function_side_expression(
    vellum::ast::Node const& expression, CompileContext& context)
{
    using vellum::ast::NodeKind;
    switch (expression.kind) {
    case NodeKind::FunctionExpression:
        // Emits the instantiation but returns nothing, so the plain value result is stated
        // separately; arrows work alike.
        compile_function_instantiation(expression, context);
        return ExpressionResult::value();
    case NodeKind::ArrowFunctionExpression:
        compile_arrow_function_instantiation(expression, context);
        return ExpressionResult::value();
    case NodeKind::ArrayExpression:
        return compile_array_literal(expression, context);
    case NodeKind::TemplateLiteral:
        return compile_template_literal(expression, context);
    case NodeKind::TaggedTemplateExpression:
        return compile_tagged_template(expression, context);
    case NodeKind::ObjectExpression:
        return compile_object_literal(expression, context);
    case NodeKind::ClassExpression:
        // True means that the class code cannot complete normally, and the caller learns that no
        // value follows.
        if (compile_class(expression, context)) {
            return ExpressionResult::always_throws();
        }
        return ExpressionResult::value();
    case NodeKind::YieldExpression:
        return compile_yield(expression, context);
    default:
        // An empty result differs from a value: no code has been emitted, and the caller has to
        // compile the expression in another way.
        return std::nullopt;
    }
}

}
