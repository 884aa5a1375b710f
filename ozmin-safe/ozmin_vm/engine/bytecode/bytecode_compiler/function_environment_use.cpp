/*
 * Walks the syntax tree of a function's parameters and body and sets flags for the uses of `this`,
 * `super`, `new.target`, `arguments`, direct eval and loops it meets. Both walks add to one
 * result, so a use in a parameter default counts like one in the body. An arrow function is
 * entered one level deeper, an ordinary nested function is not entered, and of a class just the
 * parts that run in the surrounding function's environment are visited.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"

#include <utility>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace ozmin::vm {

namespace {

using vellum::ast::Node;
using AstKind = vellum::ast::NodeKind;

void walk(Node const* root, FunctionEnvironmentUse& use)
{
    // Each entry carries the arrow depth of its node; the flags do not depend on the order.
    // On the native stack while the walk is small, as most functions' are.
    vellum::ast_visit::SmallStack<std::pair<Node const*, std::uint32_t>, 64> pending;
    pending.push_back({ root, use.arrow_depth });
    std::vector<Node const*> class_parts;
    while (!pending.empty()) {
        auto const entry = pending.back();
        pending.pop_back();
        Node const* node = entry.first;
        std::uint32_t const depth = entry.second;
        switch (node->kind) {
        case AstKind::IdentifierReference:
            if (node->text_view() == "arguments") {
                use.uses_arguments = true;
                use.arguments_in_nested_scope |= depth > 0;
            }
            continue;
        case AstKind::WhileStatement:
        case AstKind::DoWhileStatement:
        case AstKind::ForStatement:
        case AstKind::ForInStatement:
        case AstKind::ForOfStatement:
            // Only a loop at depth 0 belongs to the function itself. The break, unlike the
            // continues around it, lets the loop's children be visited too.
            use.has_loop |= depth == 0;
            break;
        case AstKind::ThisExpression:
            // At depth 0 `this` sets nothing, while in `() => this` it is met at depth 1 and sets
            // the flag.
            use.needs_this_environment |= depth > 0;
            continue;
        case AstKind::Super:
            use.needs_this_environment = true;
            continue;
        case AstKind::MetaProperty:
            use.needs_this_environment |= is_new_target(node);
            continue;
        case AstKind::CallExpression:
            // `eval?.(s)` is an indirect eval and sets nothing here. In either case the callee and
            // the call's arguments are still walked below.
            if (!node->has(vellum::ast::NodeFlags::Optional) && is_eval_callee(node->a)) {
                // DEVIATION: a direct eval may use `this`, `super` and `new.target` as well
                // as `arguments`, so it keeps the function environment too.
                use.uses_arguments = true;
                use.arguments_in_nested_scope = true;
                use.needs_this_environment = true;
            }
            break;
        case AstKind::ArrowFunctionExpression:
            // Without this check `depth + 1` would wrap to 0, and uses inside the arrow would pass
            // for the function's own.
            if (depth == UINT32_MAX) [[unlikely]] {
                base::check_failed("arrow depth overflow");
            }
            vellum::ast_visit::for_each_child(const_cast<Node*>(node), [&](Node* child) {
                pending.push_back({ child, depth + 1 });
            });
            continue;
        case AstKind::FunctionDeclaration:
        case AstKind::FunctionExpression:
            continue;
        case AstKind::ClassDeclaration:
        case AstKind::ClassExpression:
            // The vector is shared by all classes of the walk, so parts left from an earlier class
            // must go first. In `class C extends (arguments[0]) { m() { return arguments; } }` the
            // heritage is visited at the class's own depth and the method body is not.
            class_parts.clear();
            push_class_outer_parts(node, class_parts);
            for (Node const* part : class_parts) {
                pending.push_back({ part, depth });
            }
            continue;
        default:
            break;
        }
        vellum::ast_visit::for_each_child(const_cast<Node*>(node), [&](Node* child) {
            pending.push_back({ child, depth });
        });
    }
}

}

FunctionEnvironmentUse analyze_function_environment_use(Node const* formal_parameters, Node const* body)
{
    FunctionEnvironmentUse use;
    if (formal_parameters != nullptr) {
        walk(formal_parameters, use);
    }
    if (body != nullptr) {
        walk(body, use);
    }
    return use;
}

void analyze_expression_environment_use(Node const* expression, FunctionEnvironmentUse& use) { walk(expression, use); }

}
