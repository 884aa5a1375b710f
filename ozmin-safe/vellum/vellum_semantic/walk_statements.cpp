// The statement and module-item walk of the semantic builder.
#include "ozmin-safe/vellum/vellum_semantic/builder.h"
#include "ozmin-safe/vellum/vellum_semantic/edit_distance.h"

namespace vellum::semantic::detail {

using ast::DeclarationKind;

// Consumes the leading run of Directive nodes and hands back the index of the first node of
// another kind, so the caller can pass it to visit_statements as `first` for the same list. Two
// directives before three statements give 2; a list of directives alone gives list.size, an empty
// list 0.
void SemanticBuilder::visit_directives(ast::NodeList list, std::uint32_t& first_statement)
{
    std::uint32_t i = 0;
    for (; i < list.size && list[i]->kind == AstKind::Directive; ++i) {
        Node* directive = list[i];
        enter_ast(directive);
        // One directive in the tree becomes two semantic nodes, an outer one and a
        // DirectiveLiteral inside it, both tied to the same Node. The string check runs while the
        // literal is the current node, check_directive once the outer node is current again.
        enter_node(NodeKind::DirectiveLiteral, directive);
        if (m_check) {
            check_string_literal(directive, directive->span, directive->text_view());
        }
        leave_node();
        if (m_check) {
            check_directive(directive);
        }
        leave_node();
    }
    first_statement = i;
}

namespace {

// Starts loading the nodes of the statement `next` while the walk is in `statement`, the one
// before it in a list. The parser makes every node after its children, so the nodes of `next`
// lie in the arena between the two statements' own nodes: up to 32 KiB of them are asked for,
// the first the walk of `next` reads. Past the end of an arena chunk the addresses may be of
// no node at all; a prefetch of them loads nothing the walk uses and never faults.
void prefetch_between(Node const* statement, Node const* next)
{
    constexpr std::uintptr_t limit = 32 * 1024;
    auto const from = reinterpret_cast<std::uintptr_t>(statement);
    auto const to = reinterpret_cast<std::uintptr_t>(next);
    // A next statement at a lower address, as when it was put in another chunk, leaves no gap to
    // load; without this return the unsigned subtraction below would wrap to a huge distance.
    if (to <= from) {
        return;
    }
    // Addresses 0x1000 and 0x1200 are 512 bytes apart, so stop is 0x1200 and the loop asks for
    // 0x1040 up to 0x11C0, seven prefetches. A gap above 32768 bytes is cut to that length and
    // costs 511 prefetches at most.
    auto const stop = to - from > limit ? from + limit : to;
    for (auto at = from + 64; at < stop; at += 64) {
        __builtin_prefetch(reinterpret_cast<void const*>(at));
    }
}

}

void SemanticBuilder::visit_statements(ast::NodeList list, std::uint32_t first)
{
    for (std::uint32_t i = first; i < list.size; ++i) {
        // Tested before each statement, so an interruption raised deep inside one statement also
        // ends the walk of the siblings after it.
        if (m_interrupted) {
            return;
        }
        // Runs for the last statement too, with i + 1 equal to list.size; the test below guards
        // only the reads of list[i + 1].
        list.prefetch(i + 1);
        if (i + 1 < list.size) {
            // OPTIMIZATION: the walk of a statement that starts cold waits for memory at most
            // of its nodes; loading them during the statement before takes a tenth off the
            // analysis of the corpus.
            prefetch_between(list[i], list[i + 1]);
        }
        visit_statement(list[i]);
    }
}

void SemanticBuilder::visit_block(Node* block)
{
    enter_ast(block);
    // Has to be read before enter_scope, which makes the new scope the current one.
    auto const outer = m_current_scope;
    auto const scope = enter_scope(0);
    // A catch body shares one scope with the catch parameter for redeclarations.
    if ((m_result.scoping.scope_flags(outer) & ScopeFlags::CatchClause) != 0) {
        // Moves the parameter's bindings from the catch scope into the body's scope before any
        // statement is walked, so that in `catch (e) { let e; }` the inner declaration meets the
        // existing `e`. The symbols still name the old scope after the swap, which the loop
        // corrects; bindings and symbol scopes must agree.
        m_result.scoping.swap_bindings(outer, scope);
        for (auto const& [name, symbol] : m_result.scoping.bindings(scope)) {
            m_result.scoping.set_symbol_scope(symbol, scope);
        }
    }
    visit_statements(block->list);
    leave_scope();
    leave_node();
}

// Reports a function declaration that is the direct body of another statement; strict mode only
// selects the message. A null body is accepted, so visit_statement can pass an absent `else`
// branch unchecked. A function behind a label is not matched here but handled from visit_labeled.
void SemanticBuilder::check_function_as_body(Node* body)
{
    if (!m_check || body == nullptr || body->kind != AstKind::FunctionDeclaration) {
        return;
    }
    report(strict() ? semantic_error_function_in_strict_statement(body->span)
                    : semantic_error_function_in_sloppy_statement(body->span));
}

void SemanticBuilder::visit_if_branch(Node* branch)
{
    // ECMA-262 Annex B, FunctionDeclarations in IfStatement Statement Clauses: the function
    // behaves as if it stood in a block of its own.
    if (branch->kind == AstKind::FunctionDeclaration) {
        // Only a scope is opened, with no enter_ast, because the tree holds no block node here;
        // hence there is no leave_node to pair with it either.
        enter_scope(0);
        visit_statement(branch);
        leave_scope();
        return;
    }
    visit_statement(branch);
}

// Dispatches on the statement kind, and recurses through visit_block, visit_statements and the
// loop bodies. Each enter_ast must be matched by a leave_node, and each enter_scope by a
// leave_scope, on every path, since the checks read m_current_node and m_current_scope to learn
// where they stand.
void SemanticBuilder::visit_statement(Node* statement)
{
    if (m_interrupted) {
        return;
    }
    // Nested statements use native stack for each level. The test comes before any node or scope
    // is entered, so returning here leaves both balanced.
    if (!has_stack_for_level(statement->span)) {
        return;
    }
    switch (statement->kind) {
    case AstKind::ExpressionStatement:
        enter_ast(statement);
        visit_expression(statement->a);
        leave_node();
        return;
    case AstKind::BlockStatement:
        visit_block(statement);
        return;
    case AstKind::EmptyStatement:
    case AstKind::DebuggerStatement:
        enter_ast(statement);
        leave_node();
        return;
    case AstKind::WithStatement:
        enter_ast(statement);
        // The object expression is walked before the With scope opens, because its names are
        // looked up outside the object; only the body sees that scope.
        visit_expression(statement->a);
        enter_scope(ScopeFlags::With);
        visit_statement(statement->b);
        leave_scope();
        check_function_as_body(statement->b);
        if (m_check && strict()) {
            // The span covers just the keyword: `with` is four bytes, so a statement starting at
            // byte 10 is marked from 10 to 14.
            report(semantic_error_with_statement(Span { statement->span.start, statement->span.start + 4 }));
        }
        leave_node();
        return;
    case AstKind::ReturnStatement:
    case AstKind::ThrowStatement:
        enter_ast(statement);
        // A plain `return;` has no operand.
        if (statement->a != nullptr) {
            visit_expression(statement->a);
        }
        leave_node();
        return;
    case AstKind::LabeledStatement:
        visit_labeled(statement);
        return;
    case AstKind::BreakStatement:
    case AstKind::ContinueStatement:
        visit_break_continue(statement);
        return;
    case AstKind::IfStatement:
        enter_ast(statement);
        visit_expression(statement->a);
        visit_if_branch(statement->b);
        if (statement->c != nullptr) {
            visit_if_branch(statement->c);
        }
        // Sloppy mode allows a function declaration as a branch, which visit_if_branch gives its
        // own scope, so unlike the loop bodies the branches are checked in strict mode only.
        if (m_check && strict()) {
            check_function_as_body(statement->b);
            check_function_as_body(statement->c);
        }
        leave_node();
        return;
    case AstKind::SwitchStatement:
        visit_switch(statement);
        return;
    case AstKind::TryStatement:
        enter_ast(statement);
        visit_block(statement->a);
        // visit_block does not test m_interrupted itself, as visit_statement does, so the test is
        // made before the handler and again before the `finally` block.
        if (statement->b != nullptr && !m_interrupted) {
            visit_catch_clause(statement->b);
        }
        if (statement->c != nullptr && !m_interrupted) {
            visit_block(statement->c);
        }
        leave_node();
        return;
    case AstKind::WhileStatement:
        enter_ast(statement);
        note_environment_use(ScopeFlags::HasLoop, 0);
        visit_expression(statement->a);
        visit_statement(statement->b);
        check_function_as_body(statement->b);
        leave_node();
        return;
    case AstKind::DoWhileStatement:
        enter_ast(statement);
        note_environment_use(ScopeFlags::HasLoop, 0);
        // Children are walked in source order: here the body is `a` and the condition `b`, the
        // reverse of a while statement.
        visit_statement(statement->a);
        visit_expression(statement->b);
        check_function_as_body(statement->a);
        leave_node();
        return;
    case AstKind::ForStatement:
        enter_ast(statement);
        note_environment_use(ScopeFlags::HasLoop, 0);
        // One scope spans the initialiser, test, update and body, so the `i` of `for (let i = 0; i
        // < n; ++i)` is visible in all four and gone after the loop. The use of a loop is noted
        // before this, while the scope around the loop is still current.
        enter_scope(0);
        if (Node* init = statement->a) {
            if (init->kind == AstKind::VariableDeclaration) {
                visit_variable_declaration(init);
            } else {
                visit_expression(init);
            }
        }
        if (statement->b != nullptr) {
            visit_expression(statement->b);
        }
        if (statement->c != nullptr) {
            visit_expression(statement->c);
        }
        visit_statement(statement->d);
        leave_scope();
        check_function_as_body(statement->d);
        leave_node();
        return;
    case AstKind::ForInStatement:
    case AstKind::ForOfStatement:
        visit_for_in_of(statement);
        return;
    case AstKind::VariableDeclaration:
        visit_variable_declaration(statement);
        return;
    case AstKind::FunctionDeclaration:
        visit_function(statement, ScopeFlags::Function);
        return;
    case AstKind::ClassDeclaration:
        visit_class(statement);
        return;
    case AstKind::ImportDeclaration:
        visit_import(statement);
        return;
    case AstKind::ExportNamedDeclaration:
        visit_export_named(statement);
        return;
    case AstKind::ExportDefaultDeclaration:
        visit_export_default(statement);
        return;
    case AstKind::ExportAllDeclaration:
        visit_export_all(statement);
        return;
    default:
        // Only statements reach here in a tree the parser built.
        base::check_failed(unreachable_text);
    }
}

void SemanticBuilder::visit_for_in_of(Node* statement)
{
    enter_ast(statement);
    note_environment_use(ScopeFlags::HasLoop, 0);
    // Opened before either side of the head is walked, so in `for (let x of x)` the right-hand `x`
    // is walked inside the scope that already declares the loop's own `x`.
    enter_scope(0);
    Node* left = statement->a;
    if (left->kind == AstKind::VariableDeclaration) {
        visit_variable_declaration(left);
    } else {
        // Without a declaration the left side names something that exists already and is assigned
        // on each round, so it is walked as an assignment target and not as a plain expression.
        mark_write_if_simple(left);
        visit_assignment_target(left);
    }
    visit_expression(statement->b);
    visit_statement(statement->c);
    leave_scope();
    check_function_as_body(statement->c);
    if (m_check) {
        if (left->kind == AstKind::VariableDeclaration) {
            check_for_in_of_declaration(statement);
        }
        if (statement->kind == AstKind::ForOfStatement && statement->has(ast::NodeFlags::Await)) {
            // Climbs from the scope around the loop, whose own scope has been left by now. A
            // static block found first is an error; a Function scope found first ends the search,
            // so a `for await` in an async function nested in a static block is accepted. The
            // static block test comes before the stop test, and the outermost scope ends the loop
            // by having no parent.
            for (auto scope = m_current_scope;;) {
                auto const flags = m_result.scoping.scope_flags(scope);
                if ((flags & ScopeFlags::ClassStaticBlock) != 0) {
                    report(semantic_error_for_await_in_static_block(statement->span));
                    break;
                }
                auto const parent = m_result.scoping.scope_parent(scope);
                if ((flags & ScopeFlags::Function) != 0 || !parent) {
                    break;
                }
                scope = *parent;
            }
        }
    }
    leave_node();
}

void SemanticBuilder::visit_switch(Node* statement)
{
    enter_ast(statement);
    visit_expression(statement->a);
    // The discriminant is walked before this scope exists, so it cannot see names declared in the
    // clauses. All clauses share the one scope, which makes `case 1: let x; case 2: let x;` a
    // redeclaration.
    enter_scope(0);
    Node* first_default = nullptr;
    bool reported = false;
    for (Node* clause : statement->list) {
        if (m_interrupted) {
            // Leaves the loop instead of returning, so the scope and the node entered above are
            // still closed.
            break;
        }
        enter_ast(clause);
        if (clause->a != nullptr) {
            visit_expression(clause->a);
        } else if (first_default == nullptr) {
            // A clause without a test is a `default`. The first is kept to be shown in the error;
            // of three defaults the second is reported against the first and the third stays
            // silent.
            first_default = clause;
        } else if (m_check && !reported) {
            reported = true;
            report(semantic_error_duplicate_default(first_default->span, clause->span));
        }
        visit_statements(clause->list);
        leave_node();
    }
    leave_scope();
    leave_node();
}

void SemanticBuilder::visit_labeled(Node* statement)
{
    auto const id = enter_ast(statement);
    Node* label = statement->a;
    // Pushed before the body is walked, so that visit_break_continue can find the entry and set
    // its `used` mark. The id is kept because unreferenced_labels records nodes, not names.
    m_labels.push_back({ label->text_view(), id, false });
    enter_ast(label);
    if (m_check) {
        check_reserved_word(label->text_view(), label->span);
    }
    // The label's node closes before the body opens, making the body a child of the
    // LabeledStatement. check_jump_target depends on this when it climbs through parents.
    leave_node();
    visit_statement(statement->b);
    // Must be read before the pop. In `a: for (;;) break;` nothing names `a`, so its id is
    // recorded; `break a;` would have set the mark.
    if (m_labels.back().used == false) {
        m_result.unreferenced_labels.push_back(id);
    }
    m_labels.pop_back();
    if (m_check) {
        check_duplicate_label(statement);
        if (statement->b->kind == AstKind::FunctionDeclaration) {
            check_labelled_function(statement);
        }
    }
    leave_node();
}

void SemanticBuilder::visit_break_continue(Node* statement)
{
    enter_ast(statement);
    if (Node* label = statement->a) {
        auto const name = label->text_view();
        // Searches from the innermost label outwards, so the nearest of two equal names is marked.
        // Finding nothing is not an error here: validity is decided by check_jump_target alone.
        for (auto it = m_labels.rbegin(); it != m_labels.rend(); ++it) {
            if (it->name == name) {
                it->used = true;
                break;
            }
        }
        enter_ast(label);
        if (m_check) {
            check_reserved_word(name, label->span);
        }
        leave_node();
    }
    if (m_check) {
        check_jump_target(statement, statement->kind == AstKind::ContinueStatement);
    }
    leave_node();
}

// Finds the target of a jump by climbing the parents of m_current_node, which must therefore still
// be the break or continue node itself. It returns at the first ancestor that settles the
// question, either silently or after one report.
void SemanticBuilder::check_jump_target(Node* statement, bool is_continue)
{
    Node* label = statement->a;
    std::string_view const name = label != nullptr ? label->text_view() : std::string_view {};
    for (auto id = parent_of(m_current_node);; id = parent_of(id)) {
        auto const kind = kind_of(id);
        // A `switch` can end a `break` but not a `continue`: in `for (;;) switch (x) { case 1:
        // continue; }` the climb passes the switch and ends at the loop. A labelled jump passes
        // every loop and switch, since only a label can be its target.
        if (is_loop_kind(kind) || (!is_continue && kind == from_ast(AstKind::SwitchStatement))) {
            if (label == nullptr) {
                return;
            }
            continue;
        }
        if (kind == from_ast(AstKind::LabeledStatement)) {
            Node* labelled = node_of(id);
            if (label == nullptr || labelled->a->text_view() != name) {
                continue;
            }
            if (!is_continue) {
                return;
            }
            // ECMA-262 ContainsUndefinedContinueTarget: only labels that end on an iteration
            // statement, through any further labels, are continue targets.
            Node const* body = labelled->b;
            // For `a: b: for (;;) continue a;` the body of `a` is the labelled statement `b`, so
            // one step leads to the loop and nothing is reported. For `a: { continue a; }` the
            // body is a block, which is reported.
            while (body->kind == AstKind::LabeledStatement) {
                body = body->b;
            }
            if (!is_loop_kind(from_ast(body->kind))) {
                report(semantic_error_continue_non_iteration(labelled->a->span, label->span));
            }
            return;
        }
        // Labels and loops outside a function, arrow function or static block cannot be reached
        // from inside it, so the climb ends here with an error.
        if (is_function_kind(kind) || kind == from_ast(AstKind::ArrowFunctionExpression)
            || kind == from_ast(AstKind::StaticBlock)) {
            if (label != nullptr) {
                report(semantic_error_jump_across_function(label->span));
            } else {
                report(is_continue ? semantic_error_illegal_continue(statement->span)
                                   : semantic_error_illegal_break(statement->span));
            }
            return;
        }
        // Id 0 is the root, where the climb has to end. Reaching it means that no ancestor was a
        // valid target.
        if (id.value() == 0) {
            if (label != nullptr) {
                // A second climb gathers the labels in reach, nearest first, for the spelling
                // suggestion. None of them equals `name`, or the first climb would have returned;
                // doing this only now keeps valid jumps free of the cost.
                std::vector<std::string_view> candidates;
                for (auto up = parent_of(m_current_node); up.value() != 0; up = parent_of(up)) {
                    auto const up_kind = kind_of(up);
                    if (is_function_kind(up_kind) || up_kind == from_ast(AstKind::ArrowFunctionExpression)
                        || up_kind == from_ast(AstKind::StaticBlock)) {
                        break;
                    }
                    if (up_kind == from_ast(AstKind::LabeledStatement)) {
                        candidates.push_back(node_of(up)->a->text_view());
                    }
                }
                report(semantic_error_undefined_label(find_suggestion(name, candidates), label->span));
            } else {
                report(is_continue ? semantic_error_illegal_continue(statement->span)
                                   : semantic_error_illegal_break(statement->span));
            }
            return;
        }
    }
}

void SemanticBuilder::visit_variable_declaration(Node* declaration)
{
    enter_ast(declaration);
    auto const kind = static_cast<DeclarationKind>(declaration->op);
    // Everything other than `var` and `let` also gets the Const flag, so `using` and `await using`
    // are treated like `const` here.
    std::uint32_t const includes = kind == DeclarationKind::Var ? SymbolFlags::Var
        : kind == DeclarationKind::Let                          ? SymbolFlags::Lexical
                                                                : SymbolFlags::Lexical | SymbolFlags::Const;
    for (Node* declarator : declaration->list) {
        if (m_interrupted) {
            break;
        }
        enter_ast(declarator);
        // Names are declared before the pattern and the initialiser are walked, so in `let x = x`
        // the binding already exists when the right side is reached. Only `var` names take the
        // hoisting path, as they may belong to a scope further out.
        if (kind == DeclarationKind::Var) {
            hoist_var_names(declarator->a);
        } else {
            declare_pattern_names(declarator->a, includes, SymbolFlags::LexicalExcludes);
        }
        visit_binding_pattern(declarator->a);
        if (declarator->b != nullptr) {
            visit_expression(declarator->b);
        }
        leave_node();
        if (m_check && kind == DeclarationKind::Var) {
            auto const flags = scope_flags();
            bool const top = (flags & ScopeFlags::Top) != 0;
            // The check applies inside blocks and at the top of a module, but not at the top of a
            // script or directly in a function scope. So `{ function f() {} var f; }` is checked,
            // and the same two declarations at script level are not.
            if ((!top && (flags & ScopeFlags::Function) == 0) || (top && m_is_module)) {
                check_var_after_function(declarator);
            }
        }
    }
    if (m_check && (kind == DeclarationKind::Using || kind == DeclarationKind::AwaitUsing)) {
        if (!m_is_module && (scope_flags() & ScopeFlags::Top) != 0) {
            report(semantic_error_using_at_script_top(declaration->span));
        }
        if (kind == DeclarationKind::AwaitUsing) {
            // The same climb as for `for await` in visit_for_in_of: a static block is an error
            // unless a Function scope lies between.
            for (auto scope = m_current_scope;;) {
                auto const flags = m_result.scoping.scope_flags(scope);
                if ((flags & ScopeFlags::ClassStaticBlock) != 0) {
                    report(semantic_error_await_using_in_static_block(declaration->span));
                    break;
                }
                auto const parent = m_result.scoping.scope_parent(scope);
                if ((flags & ScopeFlags::Function) != 0 || !parent) {
                    break;
                }
                scope = *parent;
            }
        }
    }
    leave_node();
}

// Must run before the caller's leave_node, because it takes the parent of m_current_node as the
// place of the declaration; parent id 0 means top level. In a script only the first error is
// given, wherever the declaration stands.
void SemanticBuilder::check_module_position(Node* declaration, bool is_import)
{
    if (!m_check) {
        return;
    }
    auto const what = is_import ? ModuleSyntax::Import : ModuleSyntax::Export;
    // `import` and `export` both have six letters, so one length marks either keyword.
    Span const keyword { declaration->span.start, declaration->span.start + 6 };
    if (!m_is_module) {
        report(semantic_error_module_syntax_in_script(what, keyword));
    } else if (parent_of(m_current_node).value() != 0) {
        report(semantic_error_module_syntax_not_top_level(what, keyword));
    }
}

void SemanticBuilder::visit_import(Node* declaration)
{
    enter_ast(declaration);
    for (Node* specifier : declaration->list) {
        enter_ast(specifier);
        // In `import { a as b }` the specifier holds the imported name `a` and the local name `b`,
        // and only `b` is bound. The other specifier kinds have nothing but a local name, stored
        // in `a`.
        Node* local = specifier->kind == AstKind::ImportSpecifier ? specifier->b : specifier->a;
        auto const symbol = declare_binding(
            local->span, local->text_view(), m_current_scope, SymbolFlags::Import, SymbolFlags::ImportExcludes);
        // The symbol id is stored in the binding's node before visit_binding_pattern walks it;
        // visit_catch_clause keeps the same order for a simple parameter.
        local->node_id = symbol.value();
        if (specifier->kind == AstKind::ImportSpecifier) {
            visit_module_export_name(specifier->a);
        }
        visit_binding_pattern(local);
        leave_node();
    }
    visit_expression(declaration->a);
    if (declaration->b != nullptr) {
        visit_with_clause(declaration->b);
    }
    check_module_position(declaration, true);
    leave_node();
}

void SemanticBuilder::visit_export_named(Node* declaration)
{
    enter_ast(declaration);
    if (declaration->a != nullptr) {
        visit_statement(declaration->a);
    }
    if (declaration->b != nullptr) {
        visit_expression(declaration->b);
    }
    for (Node* specifier : declaration->list) {
        enter_ast(specifier);
        m_node_flags |= NodeFlagBits::ExportSpecifier;
        // Without a source module, `export { x }` refers to a local `x` that may be a value or a
        // type, so both flags are set. With `from`, the name belongs to the other module and no
        // flags are set.
        if (declaration->b == nullptr) {
            m_reference_flags = ReferenceFlags::Read | ReferenceFlags::Type;
        }
        visit_module_export_name(specifier->a);
        // Cleared at once, so the flags cannot carry over to a reference walked later.
        m_reference_flags = 0;
        if (specifier->b->kind == AstKind::IdentifierReference) {
            // The exported name written without `as` is the local name's node itself.
            enter_node(from_ast(AstKind::IdentifierName), specifier->b);
            leave_node();
        } else {
            visit_module_export_name(specifier->b);
        }
        // The complement is computed as an int, so it is cast back to the eight-bit width of the
        // flags.
        m_node_flags &= static_cast<std::uint8_t>(~NodeFlagBits::ExportSpecifier);
        leave_node();
    }
    if (declaration->c != nullptr) {
        visit_with_clause(declaration->c);
    }
    check_module_position(declaration, false);
    leave_node();
}

void SemanticBuilder::visit_export_default(Node* declaration)
{
    enter_ast(declaration);
    Node* exported = declaration->a;
    if (exported->kind == AstKind::FunctionDeclaration) {
        visit_function(exported, ScopeFlags::Function);
    } else if (exported->kind == AstKind::ClassDeclaration) {
        visit_class(exported);
    } else {
        // Only a bare name may stand for a type as well. `export default x` gets both flags, while
        // `export default x + 1` is walked as an ordinary expression.
        if (exported->kind == AstKind::IdentifierReference) {
            m_reference_flags = ReferenceFlags::Read | ReferenceFlags::Type;
        }
        visit_expression(exported);
    }
    check_module_position(declaration, false);
    leave_node();
}

void SemanticBuilder::visit_export_all(Node* declaration)
{
    enter_ast(declaration);
    if (declaration->a != nullptr) {
        visit_module_export_name(declaration->a);
    }
    visit_expression(declaration->b);
    if (declaration->c != nullptr) {
        visit_with_clause(declaration->c);
    }
    check_module_position(declaration, false);
    leave_node();
}

// Accepts the three forms a module name can take. An IdentifierReference is resolved like any
// other use, a string goes through visit_expression, and a plain name gets a node but creates no
// reference.
void SemanticBuilder::visit_module_export_name(Node* name)
{
    if (name->kind == AstKind::IdentifierReference) {
        visit_identifier_reference(name);
    } else if (name->kind == AstKind::StringLiteral) {
        visit_expression(name);
    } else {
        enter_ast(name);
        leave_node();
    }
}

void SemanticBuilder::visit_with_clause(Node* clause)
{
    enter_ast(clause);
    for (Node* attribute : clause->list) {
        enter_ast(attribute);
        visit_module_export_name(attribute->a);
        visit_expression(attribute->b);
        leave_node();
    }
    leave_node();
}

void SemanticBuilder::visit_catch_clause(Node* clause)
{
    enter_ast(clause);
    auto const scope = enter_scope(ScopeFlags::CatchClause);
    if (Node* parameter = clause->a) {
        // Entered before the symbol is created, since m_current_node is passed on as the declaring
        // node. It is tied to the clause, so the parameter's own node can be entered beneath it.
        enter_node(NodeKind::CatchParameter, clause);
        // A simple parameter is flagged Var and a destructured one Lexical, following Annex B:
        // `catch (e) { var e; }` is allowed, `catch ({ e }) { var e; }` is not.
        if (parameter->kind == AstKind::BindingIdentifier) {
            auto const symbol = m_result.scoping.create_symbol(parameter->span, parameter->text_view(),
                SymbolFlags::Var | SymbolFlags::CatchParam, scope, m_current_node);
            m_result.scoping.insert_binding(scope, parameter->text_view(), symbol);
            parameter->node_id = symbol.value();
        } else {
            declare_pattern_names(
                parameter, SymbolFlags::Lexical | SymbolFlags::CatchParam, SymbolFlags::LexicalExcludes);
        }
        auto const saved_start = m_parameter_start;
        // Marks where the parameter's own references begin in m_pending. They are resolved before
        // the body is walked, so the `b` in `catch ({ a = b }) { let b; }` cannot bind to the
        // body's `b`. The old mark is restored because a catch clause may sit in a function inside
        // another parameter list.
        m_parameter_start = m_pending.size();
        visit_binding_pattern(parameter);
        resolve_parameter_references(scope, true);
        m_parameter_start = saved_start;
        leave_node();
    }
    if (!m_interrupted) {
        visit_block(clause->b);
    }
    leave_scope();
    leave_node();
}

}
