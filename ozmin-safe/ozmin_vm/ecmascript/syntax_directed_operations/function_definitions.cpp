/*
 * Answers questions about functions, parameters and classes from the syntax tree, and for
 * `arguments` and slot names from the scope tables too. The tree walks keep their pending nodes on
 * an explicit stack instead of recursing, so deep sources cost no native stack. Walks that report
 * names push children in reverse to keep source order; those that only answer yes or no push in
 * any order and stop at the first node that decides.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"

#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace ozmin::vm {

namespace {

using vellum::ast::Node;
using AstKind = vellum::ast::NodeKind;

// Strips any number of nested parentheses, so `((eval))` yields the inner name. Null in gives null
// out.
Node const* skip_parentheses(Node const* node)
{
    while (node != nullptr && node->kind == AstKind::ParenthesizedExpression) {
        node = node->a;
    }
    return node;
}

// Function declarations need no mention: inside an expression they can stand only within the body
// of a function or class, and that outer node is found first.
bool is_closure(Node const* node)
{
    return node->kind == AstKind::ArrowFunctionExpression || node->kind == AstKind::FunctionExpression
        || node->kind == AstKind::ClassExpression;
}

template<typename F> void for_each_child_of(Node const* node, F&& f)
{
    // The visitor takes a mutable node, hence the cast; callers get each child back as const, so
    // the tree is only read.
    vellum::ast_visit::for_each_child(
        const_cast<Node*>(node), [&](Node* child) { f(static_cast<Node const*>(child)); });
}

// The root counts too, so an expression that is itself an arrow function answers true.
bool subtree_contains_closure(Node const* root)
{
    vellum::ast_visit::SmallStack<Node const*, 32> pending;
    pending.push_back(root);
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        if (is_closure(node)) {
            return true;
        }
        for_each_child_of(node, [&](Node const* child) { pending.push_back(child); });
    }
    return false;
}

}

// Both `eval(x)` and `(eval)(x)` qualify, but `obj.eval(x)` does not, since its callee is a member
// expression. A null callee gives false.
bool is_eval_callee(Node const* callee)
{
    callee = skip_parentheses(callee);
    return callee != nullptr && callee->kind == AstKind::IdentifierReference && callee->text_view() == "eval";
}

bool is_new_target(Node const* node)
{
    // Both words are compared, so that another meta property such as `import.meta` gives false.
    return node->kind == AstKind::MetaProperty && node->a->text_view() == "new" && node->b->text_view() == "target";
}

// Appends to the caller's stack without clearing it. Method bodies and field initializers are left
// out because they run in a context of their own: `class { f = arguments; }` adds nothing for `f`,
// while `class { [arguments]() {} }` adds the key. Parts come off the stack last first, so a
// caller must not rely on source order.
void push_class_outer_parts(Node const* class_node, std::vector<Node const*>& pending)
{
    if (class_node->c != nullptr) {
        pending.push_back(class_node->c);
    }
    if (class_node->b != nullptr) {
        pending.push_back(class_node->b);
    }
    for (Node const* element : class_node->list) {
        if (element == nullptr || element->kind == AstKind::StaticBlock) {
            continue;
        }
        if (element->c != nullptr) {
            pending.push_back(element->c); // The element's decorators.
        }
        // A key that is not computed is just a name and evaluates nothing, so it is not pushed.
        if (element->has(vellum::ast::NodeFlags::Computed)) {
            pending.push_back(element->a);
        }
    }
}

bool parameters_contain_closure(Node const* formal_parameters) { return subtree_contains_closure(formal_parameters); }

bool expression_contains_closure(Node const* expression) { return subtree_contains_closure(expression); }

// Calls `f` once for each name the pattern binds, in source order; a name bound twice is reported
// twice. Default values and property keys are not entered: `{ a, b: [c = d, ...e] }` reports `a`,
// `c` and `e`, but neither `b` nor `d`.
void for_each_bound_identifier(Node const* pattern, absl::FunctionRef<void(Node const*)> f)
{
    // Most patterns are one name: no walk.
    if (pattern->kind == AstKind::BindingIdentifier) {
        f(pattern);
        return;
    }
    // Children are pushed last first, so they come off the stack in source order.
    vellum::ast_visit::SmallStack<Node const*, 32> pending;
    pending.push_back(pattern);
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        switch (node->kind) {
        case AstKind::BindingIdentifier:
            f(node);
            break;
        case AstKind::AssignmentPattern:
        case AstKind::RestElement:
            pending.push_back(node->a);
            break;
        case AstKind::PatternProperty:
            pending.push_back(node->b);
            break;
        case AstKind::ObjectPattern:
        case AstKind::ArrayPattern:
            // Pushed before the list, so it is visited after it, which is where a rest element
            // stands in the source.
            if (node->a != nullptr) {
                pending.push_back(node->a);
            }
            // Counts down from the last element: a size of 3 reads 2, 1, 0 and a size of 0 reads
            // nothing. Null entries, such as the hole in `[a, , b]`, are skipped.
            for (auto i = node->list.size; i-- > 0;) {
                if (node->list[i] != nullptr) {
                    pending.push_back(node->list[i]);
                }
            }
            break;
        default:
            break;
        }
    }
}

// Follows statements only, so a `var` inside a nested function is not reported, and neither are
// `let` and `const`. Repeated declarations are reported each time. For example, `if (x) { var a; }
// else var b; for (var c of d) var e;` reports `a`, `b`, `c`, `e`.
void for_each_var_declared_identifier(vellum::ast::NodeList statements, absl::FunctionRef<void(Node const*)> f)
{
    // Pushed last first, so that statements come off the stack in source order.
    vellum::ast_visit::SmallStack<Node const*, 32> pending;
    auto const push = [&](Node const* node) {
        if (node != nullptr) {
            pending.push_back(node);
        }
    };
    auto const push_list = [&](vellum::ast::NodeList list) {
        for (auto i = list.size; i-- > 0;) {
            push(list[i]);
        }
    };
    // Accepts null because a `for` head may have no initializer.
    auto const is_var = [](Node const* node) {
        return node != nullptr && node->kind == AstKind::VariableDeclaration
            && static_cast<vellum::ast::DeclarationKind>(node->op) == vellum::ast::DeclarationKind::Var;
    };
    push_list(statements);
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        switch (node->kind) {
        case AstKind::VariableDeclaration:
            if (is_var(node)) {
                for (Node const* declarator : node->list) {
                    for_each_bound_identifier(declarator->a, f);
                }
            }
            break;
        case AstKind::BlockStatement:
        case AstKind::SwitchCase:
            push_list(node->list);
            break;
        case AstKind::SwitchStatement:
            push_list(node->list);
            break;
        case AstKind::IfStatement:
            // The else branch goes in first so that the other branch is visited before it; `push`
            // drops a missing else.
            push(node->c);
            push(node->b);
            break;
        case AstKind::WhileStatement:
        case AstKind::WithStatement:
            push(node->b);
            break;
        case AstKind::DoWhileStatement:
            push(node->a);
            break;
        case AstKind::ForStatement:
            // Body first, head second, so that `for (var i;;) var j;` reports `i` before `j`.
            push(node->d);
            if (is_var(node->a)) {
                push(node->a);
            }
            break;
        case AstKind::ForInStatement:
        case AstKind::ForOfStatement:
            push(node->c);
            if (is_var(node->a)) {
                push(node->a);
            }
            break;
        case AstKind::LabeledStatement:
            if (node->b->kind != AstKind::FunctionDeclaration) {
                push(node->b);
            }
            break;
        case AstKind::TryStatement:
            // Pushed in reverse: `try { var a; } catch (e) { var b; } finally { var c; }` reports
            // `a`, `b`, `c`. The parameter `e` is not a `var` name and is left out.
            push(node->c);
            if (node->b != nullptr) {
                push(node->b->b); // The catch body.
            }
            push(node->a);
            break;
        case AstKind::ExportNamedDeclaration:
            if (is_var(node->a)) {
                push(node->a);
            }
            break;
        default:
            break;
        }
    }
}

// False for patterns that bind nothing, such as `{}` or `[[]]`. The callback cannot stop the walk,
// so the whole pattern is visited even after the first name.
bool pattern_declares_name(Node const* pattern)
{
    bool found = false;
    for_each_bound_identifier(pattern, [&](Node const*) { found = true; });
    return found;
}

bool has_parameter_expressions(Node const* formal_parameters)
{
    // Most parameter lists are plain names: no walk. A default of the list itself answers at
    // once as well.
    if (formal_parameters->kind == AstKind::FormalParameters) {
        // Stays true only while the list has no `a` part and each parameter is a bare name. `(a, b
        // = 1)` returns true inside the loop, `(a, b)` returns false right after it, and `(a, { b
        // })` needs the walk below.
        bool plain = formal_parameters->a == nullptr;
        for (Node const* parameter : formal_parameters->list) {
            if (parameter->kind == AstKind::AssignmentPattern) {
                return true;
            }
            plain = plain && parameter->kind == AstKind::BindingIdentifier;
        }
        if (plain) {
            return false;
        }
    }
    vellum::ast_visit::SmallStack<Node const*, 32> pending;
    pending.push_back(formal_parameters);
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        // A computed key is an expression just like a default, so `({ [k]: v })` answers true and
        // `({ k: v })` does not.
        if (node->kind == AstKind::AssignmentPattern
            || (node->kind == AstKind::PatternProperty && node->has(vellum::ast::NodeFlags::Computed))) {
            return true;
        }
        for_each_child_of(node, [&](Node const* child) { pending.push_back(child); });
    }
    return false;
}

// Works as an allow list: each node must be of an accepted kind, and the first one that is not
// gives false. If `a` is in a named slot, `-a + 1` is accepted, while `a.b`, `a()` and `typeof a`
// are not. A node kind added to the tree later is refused until it gets a case here.
bool is_reference_free(Node const* expression, vellum::semantic::NodeTable const& nodes,
    vellum::semantic::Scoping const& scoping, absl::FunctionRef<bool(vellum::semantic::SymbolId)> in_named_slot,
    absl::FunctionRef<bool(vellum::semantic::OptionalId<vellum::semantic::SymbolId>)> is_slot_arguments)
{
    vellum::ast_visit::SmallStack<Node const*, 32> pending;
    pending.push_back(expression);
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        switch (node->kind) {
        case AstKind::BooleanLiteral:
        case AstKind::NullLiteral:
        case AstKind::NumericLiteral:
        case AstKind::BigIntLiteral:
        case AstKind::RegExpLiteral:
        case AstKind::StringLiteral:
            break;
        case AstKind::ParenthesizedExpression:
            pending.push_back(node->a);
            break;
        case AstKind::UnaryExpression: {
            auto const op = static_cast<vellum::ast::UnaryOperator>(node->op);
            if (op != vellum::ast::UnaryOperator::Plus && op != vellum::ast::UnaryOperator::Minus
                && op != vellum::ast::UnaryOperator::LogicalNot && op != vellum::ast::UnaryOperator::BitwiseNot) {
                return false;
            }
            pending.push_back(node->a);
            break;
        }
        case AstKind::BinaryExpression: {
            auto const op = static_cast<vellum::ast::BinaryOperator>(node->op);
            // Unlike the other binary operators, these two are refused whatever their operands
            // are.
            if (op == vellum::ast::BinaryOperator::In || op == vellum::ast::BinaryOperator::Instanceof) {
                return false;
            }
            pending.push_back(node->a);
            pending.push_back(node->b);
            break;
        }
        case AstKind::LogicalExpression:
            pending.push_back(node->a);
            pending.push_back(node->b);
            break;
        case AstKind::ConditionalExpression:
            pending.push_back(node->a);
            pending.push_back(node->b);
            pending.push_back(node->c);
            break;
        case AstKind::IdentifierReference: {
            // Without an id the name cannot be looked up in the table, so the answer falls to the
            // cautious side.
            if (node->node_id == vellum::ast::no_node_id) {
                return false;
            }
            auto const reference = nodes.reference_of(vellum::semantic::NodeId::from_u32(node->node_id));
            if (!reference) {
                return false;
            }
            auto const symbol = scoping.reference(*reference).symbol;
            if (symbol && in_named_slot(*symbol)) {
                break;
            }
            // Also reached when the name resolved to no symbol; the callback then receives an
            // empty id and has to decide on that.
            if (node->text_view() == "arguments" && is_slot_arguments(symbol)) {
                break;
            }
            return false;
        }
        default:
            return false;
        }
    }
    return true;
}

// Tells whether the name `arguments` means the function's own arguments object and not a declared
// binding. Without a function scope the answer is false; without a symbol nothing declares the
// name, so it is true.
bool arguments_is_slot_object(vellum::semantic::Scoping const& scoping,
    vellum::semantic::OptionalId<vellum::semantic::SymbolId> symbol,
    std::optional<vellum::semantic::ScopeId> arguments_function_scope)
{
    if (!arguments_function_scope) {
        return false;
    }
    if (!symbol) {
        return true;
    }
    // Climbs from the scope that declares the symbol to the outermost one. Take a global scope G,
    // the function F in it and a block B in F: a symbol declared in B or F meets F on the way and
    // gives false, since that binding hides the object. One declared in G does not meet F and
    // gives true, since the function's own object hides the outer binding.
    for (vellum::semantic::OptionalId<vellum::semantic::ScopeId> at = scoping.symbol_scope(*symbol); at;
         at = scoping.scope_parent(*at)) {
        if (*at == *arguments_function_scope) {
            return false;
        }
    }
    return true;
}

}
