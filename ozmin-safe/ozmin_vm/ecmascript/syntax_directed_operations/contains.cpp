/*
 * Answers the Contains queries by popping nodes off a vector, testing each one and then deciding
 * which of its children to push. The first match ends the walk; an empty stack means the construct
 * is absent. Function nodes push nothing, classes push only their outer parts, and the list form
 * starts a fresh walk for each statement.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/contains.h"

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace ozmin::vm {

namespace {

using vellum::ast::Node;
using AstKind = vellum::ast::NodeKind;

// The construct itself, at one node.
bool is_asked_construct(Node const* node, ContainsQuery query)
{
    switch (query) {
    case ContainsQuery::Arguments:
        // Only the name itself: a nested direct eval checks its own code when it runs.
        return node->kind == AstKind::IdentifierReference && node->text_view() == "arguments";
    case ContainsQuery::Await:
        return node->kind == AstKind::AwaitExpression;
    case ContainsQuery::NewTarget:
        return is_new_target(node);
    case ContainsQuery::SuperCall:
        // Looks at the direct callee only: in `super.x()` the callee is a member expression, so
        // that is a `SuperProperty` and no `SuperCall`.
        return node->kind == AstKind::CallExpression && node->a->kind == AstKind::Super;
    case ContainsQuery::SuperProperty:
        return (node->kind == AstKind::StaticMemberExpression || node->kind == AstKind::ComputedMemberExpression
                   || node->kind == AstKind::PrivateFieldExpression)
            && node->a->kind == AstKind::Super;
    }
    return false;
}

}

// `root` must not be null, since it is read without a check.
bool node_contains(Node const* root, ContainsQuery query)
{
    std::vector<Node const*> pending { root };
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        if (is_asked_construct(node, query)) {
            return true;
        }
        switch (node->kind) {
        case AstKind::FunctionDeclaration:
        case AstKind::FunctionExpression:
            // `continue` goes on with the next pending node, while a `break` from this switch
            // leads to the push of the children below.
            continue;
        case AstKind::ArrowFunctionExpression:
            // An `await` inside an arrow function belongs to that arrow, whereas `arguments`,
            // `super` and `new.target` are taken from the context around it.
            if (query == ContainsQuery::Await) {
                continue;
            }
            break;
        case AstKind::ClassDeclaration:
        case AstKind::ClassExpression:
            // What runs in the enclosing context: the heritage and the computed keys.
            push_class_outer_parts(node, pending);
            continue;
        default:
            break;
        }
        vellum::ast_visit::for_each_child(const_cast<Node*>(node), [&](Node* child) { pending.push_back(child); });
    }
    return false;
}

bool statement_list_contains(vellum::ast::NodeList statements, ContainsQuery query)
{
    for (Node const* statement : statements) {
        // Null entries are skipped here because `node_contains` does not accept them.
        if (statement != nullptr && node_contains(statement, query)) {
            return true;
        }
    }
    return false;
}

}
