/*
 * Sizes a syntax tree before tables are built for it: one walk yields the numbers of nodes,
 * scopes, symbols and references as 32-bit values. The walk is a set of mutually recursive methods
 * on one counter object, split by what an identifier means in that position: a use in expressions
 * and assignment targets, a declaration in binding patterns. Children are visited from last to
 * first, and some nodes are added by arithmetic without a visit. A caller can count a whole
 * program in one call, or feed top-level items one at a time and ask for the total afterwards;
 * both ways share the same per-item walk and the same overflow check.
 */
#include "ozmin-safe/vellum/vellum_semantic/stats.h"

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_parser/nesting.h"
#include "ozmin-safe/vellum/vellum_semantic/stop_texts.h"

namespace vellum::semantic {

namespace {

using ast::Node;
using Kind = ast::NodeKind;

// The counting twin of the builder's walk: the same nodes, scopes, bindings and references,
// without any table.
//
// OPTIMIZATION: the parser makes every node after its children, so the arena holds the tree in
// post-order, and a walk that takes the children from last to first reads it backwards in
// one stream that the hardware prefetcher follows; the forward walk jumps to the start of
// every subtree and waits for memory at most nodes. The counts do not depend on the order.
class Counter {
public:
    // OPTIMIZATION: 64-bit counters take plain increments (no tree in memory comes near 2^64
    // nodes); `result` makes the 32-bit overflow check once per counter, before anything
    // reads the counts, so the stop is the same as a check at every increment.
    std::uint64_t nodes { 1 };
    // No method visits the program node itself, so nodes and scopes start at 1 to account for it.
    // `add_item` sets both to 0 because it measures an item on its own.
    std::uint64_t scopes { 1 };
    // Counts declaring occurrences, not distinct names: `var a, a;` adds 2, since nothing here
    // looks names up.
    std::uint64_t symbols { 0 };
    std::uint64_t references { 0 };
    // Past the bound the count stops descending: the builder then meets the same bound and
    // reports it, so an undercount only sizes tables that are dropped.
    StackCheck m_stack;

    // An amount above 1 covers children that are counted without being visited, such as a label or
    // a property name.
    void node(std::uint32_t amount = 1) { nodes += amount; }
    void scope() { ++scopes; }
    // A binding is a node as well as a symbol, so callers must not add another node for the
    // identifier. `reference` works the same way.
    void binding()
    {
        node();
        ++symbols;
    }
    void reference()
    {
        node();
        ++references;
    }
    Stats result() const
    {
        // The largest count that passes is 4294967295. The check has to come before the casts
        // below, which would otherwise silently drop the high bits.
        for (auto const count : { nodes, scopes, symbols, references }) {
            if (count > 0xFFFFFFFFu) [[unlikely]] {
                base::check_failed(statistics_overflow_text);
            }
        }
        return { static_cast<std::uint32_t>(nodes), static_cast<std::uint32_t>(scopes),
            static_cast<std::uint32_t>(symbols), static_cast<std::uint32_t>(references) };
    }

    // Directives stand only in the prologue, so each counts where it is met (reading the first
    // item to find the prologue's end would be one more jump back through the arena).
    // The reverse walk's next item after item `i - 1`: its load starts before the walk of
    // item `i - 1`'s subtree, which lies between the two in the arena.
    static void prefetch_next(ast::NodeList list, std::uint32_t i)
    {
        // With i at 1 there is no further item, and i - 2 would wrap around as an unsigned value.
        // In a list of three, i = 3 walks item 2 and prefetches item 1, i = 2 walks item 1 and
        // prefetches item 0, and i = 1 prefetches nothing.
        if (i >= 2) {
            list.prefetch(i - 2);
        }
    }

    void item(Node const* item)
    {
        // Directives must be caught before `statement`, whose switch has no case for them and
        // would count nothing. That is why program, function and arrow bodies go through
        // `directives_and_statements`, while blocks, switch clauses and static blocks use plain
        // `statements`.
        if (item->kind == Kind::Directive) {
            node(2);
        } else {
            statement(item);
        }
    }
    void directives_and_statements(ast::NodeList list)
    {
        // The index runs one above the item so that the unsigned loop can end at 0 without
        // wrapping; an empty list runs no iteration. The other reverse loops have the same shape.
        for (std::uint32_t i = list.size; i > 0; --i) {
            prefetch_next(list, i);
            item(list[i - 1]);
        }
    }
    void statements(ast::NodeList list)
    {
        for (std::uint32_t i = list.size; i > 0; --i) {
            prefetch_next(list, i);
            statement(list[i - 1]);
        }
    }

    void statement(Node const* s)
    {
        // Recursion through the tree passes `statement`, `expression`, `pattern` or `target`, and
        // these four hold the depth check. A new recursive path must go through one of them too,
        // or deep input could run past the bound unnoticed.
        if (!m_stack.exhausted()) [[likely]] {
            statement_level(s);
        }
    }
    void statement_level(Node const* s)
    {
        switch (s->kind) {
        case Kind::ExpressionStatement:
        case Kind::ThrowStatement:
            node();
            expression(s->a);
            return;
        case Kind::BlockStatement:
            node();
            scope();
            statements(s->list);
            return;
        case Kind::EmptyStatement:
        case Kind::DebuggerStatement:
            node();
            return;
        // The body gets a scope of its own beyond any block scope: `with (o) {}` adds two scopes,
        // one here and one for the block.
        case Kind::WithStatement:
            node();
            scope();
            statement(s->b);
            expression(s->a);
            return;
        case Kind::ReturnStatement:
            node();
            if (s->a != nullptr) {
                expression(s->a);
            }
            return;
        // The second node is the label, which is neither a symbol nor a reference. Jumps treat it
        // alike: `break;` is 1 node, `break outer;` is 2.
        case Kind::LabeledStatement:
            node(2);
            statement(s->b);
            return;
        case Kind::BreakStatement:
        case Kind::ContinueStatement:
            node(s->a != nullptr ? 2 : 1);
            return;
        case Kind::IfStatement:
            node();
            if (s->c != nullptr) {
                if_branch(s->c);
            }
            if_branch(s->b);
            expression(s->a);
            return;
        // One scope serves the whole switch; clauses add a node but no scope. The default clause
        // has no test, hence the null check. `switch (x) { case 1: break; default: }` gives 6
        // nodes: the switch, two clauses, the break, the literal and x.
        case Kind::SwitchStatement:
            node();
            scope();
            for (std::uint32_t i = s->list.size; i > 0; --i) {
                prefetch_next(s->list, i);
                Node const* clause = s->list[i - 1];
                node();
                statements(clause->list);
                if (clause->a != nullptr) {
                    expression(clause->a);
                }
            }
            expression(s->a);
            return;
        case Kind::TryStatement:
            node();
            if (s->c != nullptr) {
                statement(s->c);
            }
            // The handler opens a scope for its parameter, and its body block then opens another.
            // `try {} catch (e) {}` therefore adds 3 scopes and 1 symbol, plus 6 nodes: the try,
            // two blocks, the handler, the parameter and the name e.
            if (Node const* handler = s->b) {
                node();
                scope();
                statement(handler->b);
                if (handler->a != nullptr) {
                    node();
                    pattern(handler->a);
                }
            }
            statement(s->a);
            return;
        case Kind::WhileStatement:
            node();
            statement(s->b);
            expression(s->a);
            return;
        // The fields are swapped compared with `while`: here a is the body and b the condition,
        // following source order. Walking b first keeps the reverse order.
        case Kind::DoWhileStatement:
            node();
            expression(s->b);
            statement(s->a);
            return;
        // The loop has one scope in addition to that of a block body, so `for (;;) {}` counts 2
        // nodes and 2 scopes. The three header parts may be null; the body may not.
        case Kind::ForStatement:
            node();
            scope();
            statement(s->d);
            if (s->c != nullptr) {
                expression(s->c);
            }
            if (s->b != nullptr) {
                expression(s->b);
            }
            if (s->a != nullptr) {
                for_init(s->a);
            }
            return;
        case Kind::ForInStatement:
        case Kind::ForOfStatement:
            node();
            scope();
            statement(s->c);
            expression(s->b);
            // A declaration on the left creates symbols, while anything else is assigned to and
            // creates references. `for (x of xs) {}` gives 2 references and no symbol.
            if (s->a->kind == Kind::VariableDeclaration) {
                statement(s->a);
            } else {
                target(s->a);
            }
            return;
        // The declaration and each declarator are separate nodes. `let a = 1, b;` counts 6: the
        // declaration, two declarators, the literal and two bindings.
        case Kind::VariableDeclaration:
            node();
            for (std::uint32_t i = s->list.size; i > 0; --i) {
                prefetch_next(s->list, i);
                Node const* declarator = s->list[i - 1];
                node();
                if (declarator->b != nullptr) {
                    expression(declarator->b);
                }
                pattern(declarator->a);
            }
            return;
        case Kind::FunctionDeclaration:
            function(s);
            return;
        case Kind::ClassDeclaration:
            class_(s);
            return;
        case Kind::ImportDeclaration:
            node();
            for (Node const* specifier : s->list) {
                // A named import carries an imported name besides its local binding; the other
                // specifiers have just the binding. `import { a as b } from "m"` counts 5 nodes:
                // the declaration, the specifier, both names and, from the unconditional node
                // after the loop, the module string. The symbol is b alone.
                if (specifier->kind == Kind::ImportSpecifier) {
                    node();
                    export_name(specifier->a);
                    binding();
                } else {
                    node();
                    binding();
                }
            }
            node();
            if (s->b != nullptr) {
                with_clause(s->b);
            }
            return;
        case Kind::ExportNamedDeclaration:
            node();
            if (s->a != nullptr) {
                statement(s->a);
            }
            for (Node const* specifier : s->list) {
                node();
                export_name(specifier->a);
                node(); // The exported name is never a reference.
            }
            // The module string exists only in the re-exporting form, so unlike in an import its
            // node is conditional.
            if (s->b != nullptr) {
                node();
            }
            if (s->c != nullptr) {
                with_clause(s->c);
            }
            return;
        case Kind::ExportDefaultDeclaration:
            node();
            // Functions and classes have to be dispatched here, because `expression` has no case
            // for the declaration kinds and would count nothing for them.
            if (s->a->kind == Kind::FunctionDeclaration) {
                function(s->a);
            } else if (s->a->kind == Kind::ClassDeclaration) {
                class_(s->a);
            } else {
                expression(s->a);
            }
            return;
        case Kind::ExportAllDeclaration:
            node();
            if (s->a != nullptr) {
                export_name(s->a);
            }
            node();
            if (s->c != nullptr) {
                with_clause(s->c);
            }
            return;
        default:
            return;
        }
    }

    void if_branch(Node const* branch)
    {
        // This scope comes on top of the function's own: `if (x) function f() {}` adds 2 scopes.
        // Calling `statement` directly on a branch would lose one.
        if (branch->kind == Kind::FunctionDeclaration) {
            scope(); // The implicit block of an if-body function.
        }
        statement(branch);
    }

    void for_init(Node const* init)
    {
        if (init->kind == Kind::VariableDeclaration) {
            statement(init);
        } else {
            expression(init);
        }
    }

    // The kind of the name node decides: an identifier reference counts as a use of a local name,
    // any other kind is a bare node.
    void export_name(Node const* name)
    {
        if (name->kind == Kind::IdentifierReference) {
            reference();
        } else {
            node();
        }
    }

    // One node for the clause and three for each entry, without visiting the entries: two
    // attributes give 1 + 3 * 2 = 7.
    void with_clause(Node const* clause) { node(1 + 3 * clause->list.size); }

    // Parameters and body share one scope, and a name adds a symbol for declarations and
    // expressions alike. `function f(a) {}` counts 6 nodes (function, body, parameter list,
    // parameter, a, f), 1 scope and 2 symbols. The parameters are prefetched first because the
    // walk of the body comes before them. A function without a body gets no body node.
    void function(Node const* f)
    {
        node();
        scope();
        __builtin_prefetch(f->b);
        if (f->c != nullptr) {
            node();
            directives_and_statements(f->c->list);
        }
        parameters(f->b);
        if (f->a != nullptr) {
            binding();
        }
    }

    void parameters(Node const* list)
    {
        // The parameter list is a node even when it is empty.
        node();
        if (list->a != nullptr) {
            // A rest parameter has two wrapper nodes around its pattern, so the list `(...r)`
            // counts 4 nodes: the list, the two wrappers and r.
            node(2);
            pattern(list->a->a);
        }
        for (std::uint32_t i = list->list.size; i > 0; --i) {
            prefetch_next(list->list, i);
            Node const* parameter = list->list[i - 1];
            node();
            // The default is unpacked here because the parameter node already counted stands for
            // the whole `a = 1`. Passing it to `pattern` would count the assignment pattern as one
            // node more: the parameter is 3 nodes (parameter, literal, a), not 4.
            if (parameter->kind == Kind::AssignmentPattern) {
                expression(parameter->b);
                pattern(parameter->a);
            } else {
                pattern(parameter);
            }
        }
    }

    void decorators(Node const* list)
    {
        // A null list means no decorators. The list is not a node of its own, so it adds nothing.
        if (list == nullptr) {
            return;
        }
        for (std::uint32_t i = list->list.size; i > 0; --i) {
            prefetch_next(list->list, i);
            node();
            expression(list->list[i - 1]->a);
        }
    }

    void class_(Node const* c)
    {
        // One node for the class and one for its body. The scope further down is added whether or
        // not the class has a name, so `class A {}` counts 3 nodes, 1 scope and 1 symbol.
        node();
        node();
        for (std::uint32_t i = c->list.size; i > 0; --i) {
            // A method's function node lies before its parameters and body, far from the
            // method's own record: two elements ahead the element, one ahead its function.
            if (i >= 3) {
                c->list.prefetch(i - 3);
            }
            // Reading the kind touches element i - 2, which the previous iteration already
            // prefetched as its i - 3. With four elements, i = 4 fetches element 1 and i = 3 reads
            // it.
            if (i >= 2 && c->list[i - 2]->kind == Kind::MethodDefinition) {
                __builtin_prefetch(c->list[i - 2]->b);
            }
            Node const* element = c->list[i - 1];
            node();
            if (element->kind == Kind::StaticBlock) {
                scope();
                statements(element->list);
                // A static block has neither key nor decorators, so the steps below must be
                // skipped.
                continue;
            }
            // A method is two nodes, the element and its function, and the function brings its own
            // scope. A field may lack a value, and a value adds no scope.
            if (element->kind == Kind::MethodDefinition) {
                function(element->b);
            } else if (element->b != nullptr) {
                expression(element->b);
            }
            key(element->a, element->has(ast::NodeFlags::Computed));
            decorators(element->c);
        }
        if (c->b != nullptr) {
            expression(c->b);
        }
        scope();
        if (c->a != nullptr) {
            binding();
        }
        decorators(c->c);
    }

    void key(Node const* k, bool computed)
    {
        // The computed flag has to be tested first: in `{ [x]: 1 }` the key is a reference to x,
        // in `{ x: 1 }` just a name. Names must not reach `expression`, which has no case for them
        // and would count nothing; string and number keys do go there.
        if (computed) {
            expression(k);
        } else if (k->kind == Kind::IdentifierName || k->kind == Kind::PrivateIdentifier) {
            node();
        } else {
            expression(k);
        }
    }

    void arguments(ast::NodeList list)
    {
        for (std::uint32_t i = list.size; i > 0; --i) {
            prefetch_next(list, i);
            Node const* argument = list[i - 1];
            // Spread is unwrapped by the caller because `expression` has no case for it, and the
            // whole argument would go uncounted.
            if (argument->kind == Kind::SpreadElement) {
                node();
                expression(argument->a);
            } else {
                expression(argument);
            }
        }
    }

    void template_literal(Node const* literal)
    {
        node();
        for (std::uint32_t i = literal->list.size; i > 0; --i) {
            prefetch_next(literal->list, i);
            Node const* part = literal->list[i - 1];
            // Text pieces and substitutions share one list. A template with the text a, the
            // substitution x and the text b counts 4 nodes, of which x is a reference.
            if (part->kind == Kind::TemplateElement) {
                node();
            } else {
                expression(part);
            }
        }
    }

    // The argument must not be null, since its kind is read at once; callers test optional
    // children first.
    void expression(Node const* e)
    {
        if (!m_stack.exhausted()) [[likely]] {
            // OPTIMIZATION: names and literals, most operands, are counted here, without a call
            // into the walk's switch and its frame.
            if (e->kind == Kind::IdentifierReference) {
                reference();
                return;
            }
            if (is_leaf_literal(e->kind)) {
                node();
                return;
            }
            expression_level(e);
        }
    }
    static bool is_leaf_literal(Kind kind)
    {
        switch (kind) {
        case Kind::NullLiteral:
        case Kind::BooleanLiteral:
        case Kind::BigIntLiteral:
        case Kind::ThisExpression:
        case Kind::NumericLiteral:
        case Kind::StringLiteral:
        case Kind::RegExpLiteral:
        // `super`, like `this` above, is a single node and never a reference.
        case Kind::Super:
            return true;
        default:
            return false;
        }
    }

    // The links of a left-deep chain (and of prefix operators) continue the loop with their
    // first child instead of recursing.
    void expression_level(Node const* e)
    {
        for (;;) {
            // The same tests as in `expression` are needed again, because each `continue` brings
            // in a new first child that may be a leaf. For `a + b + c` the loop counts the outer
            // sum and c, moves to `a + b`, counts it and b, then ends on a: 5 nodes and 3
            // references without recursing down the left side.
            if (is_leaf_literal(e->kind)) {
                node();
                return;
            }
            switch (e->kind) {
            case Kind::TemplateLiteral:
                template_literal(e);
                return;
            case Kind::IdentifierReference:
                reference();
                return;
            case Kind::MetaProperty:
                node(3);
                return;
            case Kind::ArrayExpression:
                node();
                for (std::uint32_t i = e->list.size; i > 0; --i) {
                    prefetch_next(e->list, i);
                    Node const* element = e->list[i - 1];
                    // A null element is a hole, and in an array expression it is a node. Array
                    // patterns skip holes instead: `[a, , b]` is 4 nodes as an expression and 3 as
                    // a pattern.
                    if (element == nullptr) {
                        node();
                    } else if (element->kind == Kind::SpreadElement) {
                        node();
                        expression(element->a);
                    } else {
                        expression(element);
                    }
                }
                return;
            case Kind::ArrowFunctionExpression:
                node();
                scope();
                // This node is the body; `parameters` adds the one for the list, so `() => {}`
                // counts 3 nodes and 1 scope. The body is read without a null test, unlike in
                // `function`.
                node();
                directives_and_statements(e->c->list);
                parameters(e->b);
                return;
            case Kind::AssignmentExpression:
                node();
                __builtin_prefetch(e->a);
                expression(e->b);
                // The left side needs `target` so that destructuring is taken apart properly; a
                // plain name still counts as a reference, giving 2 for `x = y`.
                target(e->a);
                return;
            case Kind::AwaitExpression:
            case Kind::UnaryExpression:
            case Kind::ParenthesizedExpression:
            case Kind::ChainExpression:
                node();
                e = e->a;
                continue;
            case Kind::UpdateExpression:
                node();
                target(e->a);
                return;
            case Kind::BinaryExpression:
            case Kind::LogicalExpression:
            case Kind::ComputedMemberExpression:
                node();
                __builtin_prefetch(e->a);
                expression(e->b);
                e = e->a;
                continue;
            case Kind::ConditionalExpression:
                node();
                __builtin_prefetch(e->a);
                __builtin_prefetch(e->b);
                expression(e->c);
                expression(e->b);
                e = e->a;
                continue;
            case Kind::SequenceExpression:
                node();
                for (std::uint32_t i = e->list.size; i > 0; --i) {
                    prefetch_next(e->list, i);
                    expression(e->list[i - 1]);
                }
                return;
            case Kind::CallExpression:
            case Kind::NewExpression:
                node();
                __builtin_prefetch(e->a);
                arguments(e->list);
                e = e->a;
                continue;
            case Kind::ImportExpression:
                node();
                if (e->b != nullptr) {
                    expression(e->b);
                }
                e = e->a;
                continue;
            case Kind::YieldExpression:
                node();
                // A bare `yield` has no operand, and continuing the loop with null would read
                // through it.
                if (e->a == nullptr) {
                    return;
                }
                e = e->a;
                continue;
            case Kind::PrivateInExpression:
                // The private name on the left is the second node and no reference. The operand
                // still to be walked is b here, not a as in the other chained cases.
                node(2);
                e = e->b;
                continue;
            case Kind::StaticMemberExpression:
            case Kind::PrivateFieldExpression:
                // The second node is the property name, so `a.b` counts 3 nodes but 1 reference.
                // The computed form above walks its key as an expression instead.
                node(2);
                e = e->a;
                continue;
            case Kind::FunctionExpression:
                function(e);
                return;
            case Kind::ClassExpression:
                class_(e);
                return;
            case Kind::TaggedTemplateExpression:
                node();
                template_literal(e->b);
                e = e->a;
                continue;
            case Kind::ObjectExpression:
                node();
                for (std::uint32_t i = e->list.size; i > 0; --i) {
                    prefetch_next(e->list, i);
                    Node const* property = e->list[i - 1];
                    node();
                    // The node just counted stands for the spread itself, so here its operand is
                    // all that remains.
                    if (property->kind == Kind::SpreadElement) {
                        expression(property->a);
                    } else {
                        expression(property->b);
                        key(property->a, property->has(ast::NodeFlags::Computed));
                    }
                }
                return;
            case Kind::ObjectPattern:
            case Kind::ArrayPattern:
                // Names inside such a pattern are assigned to, not declared, so it goes to
                // `target` and not to `pattern`.
                target(e);
                return;
            default:
                return;
            }
        }
    }

    // Handles patterns that declare names: identifiers become symbols. Defaults and computed keys
    // inside them are ordinary expressions and may add references.
    void pattern(Node const* p)
    {
        if (!m_stack.exhausted()) [[likely]] {
            pattern_level(p);
        }
    }
    void pattern_level(Node const* p)
    {
        switch (p->kind) {
        case Kind::BindingIdentifier:
            binding();
            return;
        case Kind::ObjectPattern:
            node();
            // The rest element is kept outside the list and stands last in the source, so the
            // reverse walk takes it first. `{ a, ...r }` counts 6 nodes (pattern, rest, r,
            // property, a, its key) and 2 symbols.
            if (p->a != nullptr) {
                node();
                pattern(p->a->a);
            }
            for (std::uint32_t i = p->list.size; i > 0; --i) {
                prefetch_next(p->list, i);
                Node const* property = p->list[i - 1];
                node();
                pattern(property->b);
                key(property->a, property->has(ast::NodeFlags::Computed));
            }
            return;
        case Kind::ArrayPattern:
            node();
            if (p->a != nullptr) {
                node();
                pattern(p->a->a);
            }
            for (std::uint32_t i = p->list.size; i > 0; --i) {
                prefetch_next(p->list, i);
                if (Node const* element = p->list[i - 1]) {
                    pattern(element);
                }
            }
            return;
        case Kind::AssignmentPattern:
            node();
            expression(p->b);
            pattern(p->a);
            return;
        case Kind::RestElement:
            node();
            pattern(p->a);
            return;
        default:
            return;
        }
    }

    // The counterpart of `pattern` for assignments: names become references and no symbol arises
    // from the target's own names.
    void target(Node const* t)
    {
        if (!m_stack.exhausted()) [[likely]] {
            target_level(t);
        }
    }
    void target_level(Node const* t)
    {
        switch (t->kind) {
        case Kind::IdentifierReference:
            reference();
            return;
        case Kind::ParenthesizedExpression:
            node();
            target(t->a);
            return;
        case Kind::ArrayPattern:
            node();
            if (t->a != nullptr) {
                node();
                target(t->a->a);
            }
            for (std::uint32_t i = t->list.size; i > 0; --i) {
                prefetch_next(t->list, i);
                if (Node const* element = t->list[i - 1]) {
                    target_maybe_default(element);
                }
            }
            return;
        case Kind::ObjectPattern:
            node();
            if (t->a != nullptr) {
                node();
                target(t->a->a);
            }
            for (std::uint32_t i = t->list.size; i > 0; --i) {
                prefetch_next(t->list, i);
                Node const* property = t->list[i - 1];
                node();
                Node const* value = property->b;
                // Shorthand is counted in condensed form: the property, the reference and any
                // default value, with no node for the key or the assignment pattern. In `({ x = 1
                // } = o)` the property gives 3 nodes; written as `{ x: x = 1 }` it gives 5.
                if (property->has(ast::NodeFlags::Shorthand)) {
                    reference();
                    if (value->kind == Kind::AssignmentPattern) {
                        expression(value->b);
                    }
                } else {
                    target_maybe_default(value);
                    key(property->a, property->has(ast::NodeFlags::Computed));
                }
            }
            return;
        default:
            // Member expressions land here. This cannot bounce back endlessly: `expression`
            // returns just the two pattern kinds to `target`, and both have their own case above.
            expression(t);
            return;
        }
    }

    void target_maybe_default(Node const* t)
    {
        // Defaults must be split off before `target`, which would pass an assignment pattern on to
        // `expression`, where no case matches and nothing is counted.
        if (t->kind == Kind::AssignmentPattern) {
            node();
            expression(t->b);
            target(t->a);
            return;
        }
        target(t);
    }
};

}

// Counts one top-level item with a fresh counter and adds the result to the running totals. The
// initial 1s are cleared first; otherwise every item would add another program node and scope. The
// 32-bit check waits for `result`.
void StatsCounter::add_item(ast::Node const& item)
{
    Counter counter;
    counter.nodes = 0;
    counter.scopes = 0;
    counter.item(&item);
    m_nodes += counter.nodes;
    m_scopes += counter.scopes;
    m_symbols += counter.symbols;
    m_references += counter.references;
}

// Loads the totals into a counter just to reuse its overflow check. The assignments replace the
// initial 1s, so the program's own node and scope are included only if the totals already hold
// them. The hashbang is added to the local copy, which leaves the totals unchanged and lets the
// method be called repeatedly.
Stats StatsCounter::result(bool has_hashbang) const
{
    Counter counter;
    counter.nodes = m_nodes + (has_hashbang ? 1 : 0);
    counter.scopes = m_scopes;
    counter.symbols = m_symbols;
    counter.references = m_references;
    return counter.result();
}

// Keeps the counter's initial 1s for the program: an empty one gives 1 node and 1 scope, or 2
// nodes and 1 scope with a hashbang.
Stats Stats::count(ast::Node const& program, bool has_hashbang)
{
    Counter counter;
    if (has_hashbang) {
        counter.node();
    }
    counter.directives_and_statements(program.list);
    return counter.result();
}

}
