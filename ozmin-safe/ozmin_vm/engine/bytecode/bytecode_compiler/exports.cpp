/*
 * Emits the bytecode for `export default`, exported declarations and the module prologue. A
 * default value travels through the result register: when it is anonymous the name "default" is
 * loaded first, then the function, class or expression is compiled, and the result initialises a
 * binding resolved by name. `context.functions_in_module_prologue` decides whether an exported
 * default function is made at its statement or left to the prologue.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/exports.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/classes.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;

Node const* without_parentheses(Node const* expression)
{
    while (expression != nullptr && expression->kind == NodeKind::ParenthesizedExpression) {
        expression = expression->a;
    }
    return expression;
}

// Leaves the name in the result register and marks it as the pending function name, so the call
// must come directly before the function or class is compiled; code emitted between the two could
// overwrite the register.
void name_default(CompileContext& context)
{
    context.executable.add_constant(Opcode::StoreConstant, context.executable.name_string("default"));
    context.anonymous_function_name_source = 0;
}

void initialize_default_binding(CompileContext& context)
{
    // Expects the exported value in the result register. The resolve comes first because the
    // second instruction names no binding and works on the one just resolved.
    context.executable.add_instruction_with_identifier(
        Opcode::ResolveBinding, context.executable.name_string("*default*"));
    context.executable.add_instruction(Opcode::InitializeReferencedBinding);
}

}

bool is_anonymous_function_definition(Node const* expression)
{
    expression = without_parentheses(expression);
    if (expression == nullptr) {
        return false;
    }
    switch (expression->kind) {
    case NodeKind::ArrowFunctionExpression:
        return true;
    case NodeKind::FunctionExpression:
    case NodeKind::ClassExpression:
        // `a` is the name node, so `(class {})` counts as anonymous and `class C {}` does not.
        return expression->a == nullptr;
    default:
        return false;
    }
}

StatementResult compile_export_default(Node const& statement, CompileContext& context)
{
    Node const* exported = statement.a;
    switch (exported->kind) {
    case NodeKind::FunctionDeclaration:
        // The prologue makes this function and initialises its binding, so emitting it here too
        // would initialise that binding twice.
        if (context.functions_in_module_prologue) {
            return StatementResult::no_value();
        }
        if (exported->a == nullptr) {
            name_default(context);
        }
        compile_function_instantiation(*exported, context);
        initialize_default_binding(context);
        return StatementResult::no_value();
    case NodeKind::ClassDeclaration:
        if (exported->a == nullptr) {
            name_default(context);
        }
        if (compile_class(*exported, context)) {
            return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
        }
        initialize_default_binding(context);
        return StatementResult::no_value();
    default:
        break;
    }
    Node const* expression = without_parentheses(exported);
    if (is_anonymous_function_definition(expression)) {
        name_default(context);
    }
    bool const throws = compile_expression_to_value(*expression, context).throws();
    // Set before the test below, so that the 0 from `name_default` does not outlast this
    // expression even when it always throws.
    context.anonymous_function_name_source = 2;
    if (throws) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    initialize_default_binding(context);
    return StatementResult::no_value();
}

StatementResult compile_export_declaration(Node const& statement, CompileContext& context)
{
    Node const* declaration = statement.a;
    if (declaration == nullptr || declaration->kind == NodeKind::FunctionDeclaration) {
        return StatementResult::no_value();
    }
    return compile_statement(*declaration, context);
}

void compile_module_prologue(Node const& program, CompileContext& context)
{
    instantiate_program_functions(program, context, true);
    for (Node const* statement : program.list) {
        // Only `export default function` passes; a default class or expression is evaluated at its
        // own statement.
        if (statement->kind != NodeKind::ExportDefaultDeclaration
            || statement->a->kind != NodeKind::FunctionDeclaration) {
            continue;
        }
        Node const& function = *statement->a;
        if (function.a == nullptr) {
            name_default(context);
        }
        compile_function_instantiation(function, context);
        // `export default function f() {}` resolves `f` here, while an anonymous function resolves
        // `*default*`.
        Value const name
            = context.executable.name_string(function.a == nullptr ? "*default*" : function.a->text_view());
        context.executable.add_instruction_with_identifier(Opcode::ResolveBinding, name);
        context.executable.add_instruction(Opcode::InitializeReferencedBinding);
    }
    context.executable.add_instruction(Opcode::Return);
}

}
