/*
 * Collects the names a script declares at its top level and copies them into strings, so that the
 * result does not depend on the tree's text. One pass over the statements takes the `let`, `const`
 * and class names; separate walks then take the `var` names, the top-level functions and, when a
 * scope analysis is given, the hoisted block functions. One name can land in several lists.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/script_declarations.h"

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declaration_instantiation.h"

namespace ozmin::vm::bytecode {

using vellum::ast::DeclarationKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;

ScriptDeclarationNames script_declaration_names(Node const& program, ScopeAnalysis const* analysis)
{
    ScriptDeclarationNames names;
    for (Node const* statement : program.list) {
        if (statement->kind == NodeKind::VariableDeclaration
            && DeclarationKind(statement->op) != DeclarationKind::Var) {
            bool const is_const = DeclarationKind(statement->op) == DeclarationKind::Const;
            for (Node const* declarator : statement->list) {
                for_each_bound_identifier(declarator->a, [&](Node const* identifier) {
                    names.lexical.push_back({ std::string(identifier->text_view()), is_const });
                });
            }
        } else if (statement->kind == NodeKind::ClassDeclaration && statement->a != nullptr) {
            // A class binding can be reassigned, so it is recorded as not const.
            names.lexical.push_back({ std::string(statement->a->text_view()), false });
        }
    }
    // For `var a; function f() {}` this walk puts `a` in both lists and the next loop adds `f` to
    // `var_names` and `function_names`, so `declared_var_names` holds `a` alone.
    for_each_var_declared_identifier(program.list, [&](Node const* identifier) {
        names.var_names.emplace_back(identifier->text_view());
        names.declared_var_names.emplace_back(identifier->text_view());
    });
    for (Node const* declaration : top_level_function_declarations(program.list)) {
        names.var_names.emplace_back(declaration->a->text_view());
        names.function_names.emplace_back(declaration->a->text_view());
    }
    if (analysis != nullptr && program.node_id != vellum::ast::no_node_id) {
        auto const scope = analysis->nodes().scope_of(NodeId::from_u32(program.node_id));
        if (scope.has_value()) {
            for (SymbolId symbol : analysis->hoisted_block_function_names(*scope)) {
                names.hoisted_function_names.emplace_back(analysis->scoping().symbol_name(symbol));
            }
        }
    }
    return names;
}

}
