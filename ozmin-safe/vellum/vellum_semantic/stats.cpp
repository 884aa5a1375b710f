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
class Counter {
public:
    // OPTIMIZATION: 64-bit counters take plain increments (no tree in memory comes near 2^64
    // nodes); `result` makes the 32-bit overflow check once per counter, before anything
    // reads the counts, so the stop is the same as a check at every increment.
    std::uint64_t nodes { 1 };
    std::uint64_t scopes { 1 };
    std::uint64_t symbols { 0 };
    std::uint64_t references { 0 };
    // Past the bound the count stops descending: the builder then meets the same bound and
    // reports it, so an undercount only sizes tables that are dropped.
    StackCheck m_stack;

    void node(std::uint32_t amount = 1) { nodes += amount; }
    void scope() { ++scopes; }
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
        for (auto const count : { nodes, scopes, symbols, references }) {
            if (count > 0xFFFFFFFFu) [[unlikely]] {
                base::check_failed(statistics_overflow_text);
            }
        }
        return { static_cast<std::uint32_t>(nodes), static_cast<std::uint32_t>(scopes),
            static_cast<std::uint32_t>(symbols), static_cast<std::uint32_t>(references) };
    }

    void directives_and_statements(ast::NodeList list)
    {
        std::uint32_t i = 0;
        while (i < list.size && list[i]->kind == Kind::Directive) {
            ++i;
        }
        node(2 * i);
        for (; i < list.size; ++i) {
            statement(list[i]);
        }
    }
    void statements(ast::NodeList list)
    {
        for (Node const* item : list) {
            statement(item);
        }
    }

    void statement(Node const* s)
    {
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
        case Kind::WithStatement:
            node();
            scope();
            expression(s->a);
            statement(s->b);
            return;
        case Kind::ReturnStatement:
            node();
            if (s->a != nullptr) {
                expression(s->a);
            }
            return;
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
            expression(s->a);
            if_branch(s->b);
            if (s->c != nullptr) {
                if_branch(s->c);
            }
            return;
        case Kind::SwitchStatement:
            node();
            scope();
            expression(s->a);
            for (Node const* clause : s->list) {
                node();
                if (clause->a != nullptr) {
                    expression(clause->a);
                }
                statements(clause->list);
            }
            return;
        case Kind::TryStatement:
            node();
            statement(s->a);
            if (Node const* handler = s->b) {
                node();
                scope();
                if (handler->a != nullptr) {
                    node();
                    pattern(handler->a);
                }
                statement(handler->b);
            }
            if (s->c != nullptr) {
                statement(s->c);
            }
            return;
        case Kind::WhileStatement:
            node();
            expression(s->a);
            statement(s->b);
            return;
        case Kind::DoWhileStatement:
            node();
            statement(s->a);
            expression(s->b);
            return;
        case Kind::ForStatement:
            node();
            scope();
            if (s->a != nullptr) {
                for_init(s->a);
            }
            if (s->b != nullptr) {
                expression(s->b);
            }
            if (s->c != nullptr) {
                expression(s->c);
            }
            statement(s->d);
            return;
        case Kind::ForInStatement:
        case Kind::ForOfStatement:
            node();
            scope();
            if (s->a->kind == Kind::VariableDeclaration) {
                statement(s->a);
            } else {
                target(s->a);
            }
            expression(s->b);
            statement(s->c);
            return;
        case Kind::VariableDeclaration:
            node();
            for (Node const* declarator : s->list) {
                node();
                pattern(declarator->a);
                if (declarator->b != nullptr) {
                    expression(declarator->b);
                }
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
            if (s->b != nullptr) {
                node();
            }
            if (s->c != nullptr) {
                with_clause(s->c);
            }
            return;
        case Kind::ExportDefaultDeclaration:
            node();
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

    void export_name(Node const* name)
    {
        if (name->kind == Kind::IdentifierReference) {
            reference();
        } else {
            node();
        }
    }

    void with_clause(Node const* clause) { node(1 + 3 * clause->list.size); }

    void function(Node const* f)
    {
        node();
        scope();
        if (f->a != nullptr) {
            binding();
        }
        parameters(f->b);
        if (f->c != nullptr) {
            node();
            directives_and_statements(f->c->list);
        }
    }

    void parameters(Node const* list)
    {
        node();
        for (Node const* parameter : list->list) {
            node();
            if (parameter->kind == Kind::AssignmentPattern) {
                pattern(parameter->a);
                expression(parameter->b);
            } else {
                pattern(parameter);
            }
        }
        if (list->a != nullptr) {
            node(2);
            pattern(list->a->a);
        }
    }

    void decorators(Node const* list)
    {
        if (list == nullptr) {
            return;
        }
        for (Node const* decorator : list->list) {
            node();
            expression(decorator->a);
        }
    }

    void class_(Node const* c)
    {
        node();
        decorators(c->c);
        if (c->a != nullptr) {
            binding();
        }
        scope();
        if (c->b != nullptr) {
            expression(c->b);
        }
        node();
        for (Node const* element : c->list) {
            node();
            if (element->kind == Kind::StaticBlock) {
                scope();
                statements(element->list);
                continue;
            }
            decorators(element->c);
            key(element->a, element->has(ast::NodeFlags::Computed));
            if (element->kind == Kind::MethodDefinition) {
                function(element->b);
            } else if (element->b != nullptr) {
                expression(element->b);
            }
        }
    }

    void key(Node const* k, bool computed)
    {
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
        for (Node const* argument : list) {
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
        for (Node const* part : literal->list) {
            if (part->kind == Kind::TemplateElement) {
                node();
            } else {
                expression(part);
            }
        }
    }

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
        case Kind::Super:
            return true;
        default:
            return false;
        }
    }

    // OPTIMIZATION: the nodes lie in the arena in source order, so a walk from left to right
    // reads memory forwards. A short chain (most of them) recurses in that order; a longer one
    // counts its right-hand parts first and continues the loop down its first child instead of
    // recursing (counting does not depend on the order), and so do prefix operators.
    static bool is_short_chain(Node const* link)
    {
        int links = 1;
        for (Node const* next = link->a; is_chain_link(next->kind); next = next->a) {
            if (++links > 8) {
                return false;
            }
        }
        return true;
    }
    static bool is_chain_link(Kind kind)
    {
        return kind == Kind::BinaryExpression || kind == Kind::LogicalExpression || kind == Kind::CallExpression
            || kind == Kind::ComputedMemberExpression || kind == Kind::StaticMemberExpression
            || kind == Kind::PrivateFieldExpression || kind == Kind::TaggedTemplateExpression;
    }

    // The links of a left-deep chain (and of prefix operators) continue the loop with their
    // first child instead of recursing; counting does not depend on the order.
    void expression_level(Node const* e)
    {
        for (;;) {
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
                for (Node const* element : e->list) {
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
                parameters(e->b);
                node();
                directives_and_statements(e->c->list);
                return;
            case Kind::AssignmentExpression:
                node();
                target(e->a);
                expression(e->b);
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
                node();
                if (is_short_chain(e)) {
                    expression(e->a);
                    expression(e->b);
                    return;
                }
                expression(e->b);
                e = e->a;
                continue;
            case Kind::ConditionalExpression:
                node();
                expression(e->a);
                expression(e->b);
                expression(e->c);
                return;
            case Kind::SequenceExpression:
                node();
                for (Node const* item : e->list) {
                    expression(item);
                }
                return;
            case Kind::CallExpression:
                node();
                if (is_short_chain(e)) {
                    expression(e->a);
                    arguments(e->list);
                    return;
                }
                arguments(e->list);
                e = e->a;
                continue;
            case Kind::NewExpression:
                node();
                expression(e->a);
                arguments(e->list);
                return;
            case Kind::ImportExpression:
                node();
                expression(e->a);
                if (e->b != nullptr) {
                    expression(e->b);
                }
                return;
            case Kind::YieldExpression:
                node();
                if (e->a != nullptr) {
                    expression(e->a);
                }
                return;
            case Kind::PrivateInExpression:
                node(2);
                expression(e->b);
                return;
            case Kind::ComputedMemberExpression:
                node();
                if (is_short_chain(e)) {
                    expression(e->a);
                    expression(e->b);
                    return;
                }
                expression(e->b);
                e = e->a;
                continue;
            case Kind::StaticMemberExpression:
            case Kind::PrivateFieldExpression:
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
                if (is_short_chain(e)) {
                    expression(e->a);
                    template_literal(e->b);
                    return;
                }
                template_literal(e->b);
                e = e->a;
                continue;
            case Kind::ObjectExpression:
                node();
                for (Node const* property : e->list) {
                    node();
                    if (property->kind == Kind::SpreadElement) {
                        expression(property->a);
                    } else {
                        key(property->a, property->has(ast::NodeFlags::Computed));
                        expression(property->b);
                    }
                }
                return;
            case Kind::ObjectPattern:
            case Kind::ArrayPattern:
                target(e);
                return;
            default:
                return;
            }
        }
    }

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
            for (Node const* property : p->list) {
                node();
                key(property->a, property->has(ast::NodeFlags::Computed));
                pattern(property->b);
            }
            if (p->a != nullptr) {
                node();
                pattern(p->a->a);
            }
            return;
        case Kind::ArrayPattern:
            node();
            for (Node const* element : p->list) {
                if (element != nullptr) {
                    pattern(element);
                }
            }
            if (p->a != nullptr) {
                node();
                pattern(p->a->a);
            }
            return;
        case Kind::AssignmentPattern:
            node();
            pattern(p->a);
            expression(p->b);
            return;
        case Kind::RestElement:
            node();
            pattern(p->a);
            return;
        default:
            return;
        }
    }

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
            for (Node const* element : t->list) {
                if (element != nullptr) {
                    target_maybe_default(element);
                }
            }
            if (t->a != nullptr) {
                node();
                target(t->a->a);
            }
            return;
        case Kind::ObjectPattern:
            node();
            for (Node const* property : t->list) {
                node();
                Node const* value = property->b;
                if (property->has(ast::NodeFlags::Shorthand)) {
                    reference();
                    if (value->kind == Kind::AssignmentPattern) {
                        expression(value->b);
                    }
                } else {
                    key(property->a, property->has(ast::NodeFlags::Computed));
                    target_maybe_default(value);
                }
            }
            if (t->a != nullptr) {
                node();
                target(t->a->a);
            }
            return;
        default:
            expression(t);
            return;
        }
    }

    void target_maybe_default(Node const* t)
    {
        if (t->kind == Kind::AssignmentPattern) {
            node();
            target(t->a);
            expression(t->b);
            return;
        }
        target(t);
    }
};

}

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
