// Functions, classes and decorators.
#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"

namespace vellum::js {

namespace {

// Words of the typed dialect that stand before a class member there; in a plain source they
// are refused when a member follows them.
bool is_typed_modifier(Kind k)
{
    return k == Kind::Public || k == Kind::Private || k == Kind::Protected || k == Kind::Readonly || k == Kind::Abstract
        || k == Kind::Override || k == Kind::Declare;
}

}

Node* Parser::parse_function_body()
{
    auto const start = this->start();
    auto const opener = span();
    if (!at(Kind::LCurly)) {
        report_fatal(messages::expected_function_body, span(), messages::expected_function_body_help);
        return placeholder();
    }
    bump();
    NodeVector body;
    parse_directives_and_statements(body, false);
    expect_closing(Kind::RCurly, opener);
    auto* node = make(NodeKind::FunctionBody, start);
    node->list = make_list(body);
    return node;
}

Node* Parser::parse_function(std::uint32_t start, NodeKind kind, bool is_async, bool name_optional)
{
    bump(); // function
    bool const is_generator = eat(Kind::Star);
    Node* id = nullptr;
    if (lexer::is_identifier_like(this->kind()) || at(Kind::Await) || at(Kind::Yield)) {
        id = parse_binding_identifier();
    } else if (!name_optional) {
        if (at(Kind::LParen)) {
            report_fatal(messages::expected_function_name, span(), messages::expected_function_name_help);
        } else {
            report_unexpected();
        }
        return placeholder();
    }
    auto* function = make(kind, start);
    function->a = id;
    if (is_async) {
        function->flags |= ast::NodeFlags::Async;
    }
    if (is_generator) {
        function->flags |= ast::NodeFlags::Generator;
    }
    ContextScope scope(*this,
        static_cast<std::uint8_t>(
            Context::Return | Context::In | (is_generator ? Context::Yield : 0) | (is_async ? Context::Await : 0)),
        static_cast<std::uint8_t>(Context::TopLevel | Context::Decorator | (is_generator ? 0 : Context::Yield)
            | (is_async ? 0 : Context::Await)));
    function->b = parse_formal_parameters(ast::ParameterKind::FormalParameter);
    function->c = parse_function_body();
    function->span.end = m_prev_end;
    return function;
}

Node* Parser::parse_method_function(std::uint32_t start, bool is_async, bool is_generator, ast::ParameterKind params)
{
    auto* function = make(NodeKind::FunctionExpression, start);
    if (is_async) {
        function->flags |= ast::NodeFlags::Async;
    }
    if (is_generator) {
        function->flags |= ast::NodeFlags::Generator;
    }
    ContextScope scope(*this,
        static_cast<std::uint8_t>(
            Context::Return | Context::In | (is_generator ? Context::Yield : 0) | (is_async ? Context::Await : 0)),
        static_cast<std::uint8_t>(Context::TopLevel | Context::Decorator | (is_generator ? 0 : Context::Yield)
            | (is_async ? 0 : Context::Await)));
    function->b = parse_formal_parameters(params);
    function->c = parse_function_body();
    function->span.end = m_prev_end;
    return function;
}

void Parser::check_getter(Node* function)
{
    auto* params = function->b;
    if (params && params->kind == NodeKind::FormalParameters && (!params->list.empty() || params->a)) {
        report_error(messages::getter_parameters, params->span, messages::getter_parameters_help);
    }
}

void Parser::check_setter(Node* function)
{
    auto* params = function->b;
    if (!params || params->kind != NodeKind::FormalParameters) {
        return;
    }
    if (params->a) {
        report_error(messages::setter_rest, params->a->span);
        return;
    }
    if (params->list.size != 1) {
        report_error(messages::setter_parameter_count, params->span,
            params->list.empty() ? messages::setter_add_parameter_help : messages::setter_remove_parameters_help,
            "1049");
    }
}

Node* Parser::parse_decorators()
{
    auto const start = this->start();
    NodeVector decorators;
    while (at(Kind::At) && !has_fatal()) {
        auto const decorator_start = this->start();
        bump();
        Node* expression;
        if (at(Kind::LParen)) {
            auto const paren_start = this->start();
            auto const opener = span();
            bump();
            auto* inner = parse_expression();
            expect_closing(Kind::RParen, opener);
            expression = make(NodeKind::ParenthesizedExpression, paren_start);
            expression->a = inner;
        } else {
            auto const expression_start = this->start();
            if (!(lexer::is_identifier_like(kind()) || at(Kind::Await) || at(Kind::Yield))) {
                report_unexpected();
                break;
            }
            expression = parse_identifier_reference();
            while (at(Kind::Dot)) {
                bump();
                Node* property;
                NodeKind node_kind = NodeKind::StaticMemberExpression;
                if (at(Kind::PrivateIdentifier)) {
                    property = parse_private_identifier();
                    node_kind = NodeKind::PrivateFieldExpression;
                } else {
                    property = parse_identifier_name();
                }
                auto* member = make(node_kind, expression_start);
                member->a = expression;
                member->b = property;
                expression = member;
            }
            if (at(Kind::LParen)) {
                NodeVector arguments;
                parse_arguments(arguments);
                auto* call = make(NodeKind::CallExpression, expression_start);
                call->a = expression;
                call->list = make_list(arguments);
                expression = call;
            }
            if (at(Kind::LBrack) || at(Kind::QuestionDot) || at(Kind::NoSubstitutionTemplate)
                || at(Kind::TemplateHead)) {
                [&]() __attribute__((noinline, cold))
                {
                    set_fatal_error(make_diagnostic(
                        std::string(messages::decorator_parentheses), { expression_start, m_prev_end }));
                }
                ();
                break;
            }
        }
        auto* decorator = make(NodeKind::Decorator, decorator_start);
        decorator->a = expression;
        decorators.push_back(decorator);
    }
    auto* node = make(NodeKind::Decorators, start);
    node->list = make_list(decorators);
    return node;
}

// `extends` and `implements` clauses in any order and number: every clause past the first
// `extends` is an error, and so is every `implements` clause (a typed-dialect form).
Node* Parser::parse_heritage_clauses()
{
    Node* super_class = nullptr;
    bool have_extends = false;
    std::optional<Span> implements_clause;
    while (!has_fatal()) {
        if (at(Kind::Extends)) {
            if (have_extends) {
                report_error(messages::extends_seen, span(), {}, "1172");
            } else if (implements_clause) {
                report_extends_after_implements(*implements_clause);
            }
            have_extends = true;
            bump();
            super_class = parse_lhs();
            if (super_class->kind == NodeKind::ArrowFunctionExpression) {
                report_unexpected();
                return placeholder();
            }
            skip_type_arguments();
            while (at(Kind::Comma) && !has_fatal()) {
                bump();
                auto const extra_start = this->start();
                parse_lhs();
                report_error(
                    messages::single_base_class, { extra_start, m_prev_end }, messages::single_base_class_help, "1174");
                skip_type_arguments();
            }
        } else if (at(Kind::Implements)) {
            auto const keyword = span();
            if (implements_clause) {
                report_implements_seen(*implements_clause, keyword);
            }
            report_error(messages::implements_clause, keyword, {}, "8005");
            bump();
            do {
                if (!lexer::is_identifier_like(kind())) {
                    report_unexpected();
                    return placeholder();
                }
                bump_name();
                while (eat(Kind::Dot)) {
                    parse_identifier_name();
                }
                skip_type_arguments();
            } while (eat(Kind::Comma) && !has_fatal());
            if (!implements_clause) {
                implements_clause = Span { keyword.start, m_prev_end };
            }
        } else {
            break;
        }
    }
    return super_class;
}

// Type arguments after a heritage name are a typed-dialect form: an empty list has an error
// of its own, any list ends the parse.
void Parser::skip_type_arguments()
{
    if (!at(Kind::LAngle) || has_fatal()) {
        return;
    }
    Token const next = peek();
    if (next.kind == Kind::RAngle) {
        report_error(messages::empty_type_arguments, { start(), next.end }, {}, "1099");
    }
    report_unexpected();
}

void Parser::report_extends_after_implements(Span implements_clause)
{
    push_error(make_diagnostic(std::string(messages::extends_after_implements))
                   .with_label(implements_clause, std::string(messages::implements_found_here))
                   .with_label(span(), std::string(messages::extends_found_here), true)
                   .with_help(std::string(messages::extends_after_implements_help))
                   .with_code("1173"));
}

void Parser::report_implements_seen(Span first, Span keyword)
{
    push_error(make_diagnostic(std::string(messages::implements_seen))
                   .with_label(first)
                   .with_label(keyword)
                   .with_help(std::string(messages::implements_seen_help))
                   .with_code("1175"));
}

Node* Parser::parse_class(std::uint32_t start, NodeKind kind, bool name_optional, Node* decorators)
{
    bump(); // class
    Node* id = nullptr;
    if ((lexer::is_identifier_like(this->kind()) || at(Kind::Await) || at(Kind::Yield)) && !at(Kind::Implements)) {
        id = parse_binding_identifier();
    } else if (!name_optional) {
        report_unexpected();
        return placeholder();
    }
    Node* super_class = parse_heritage_clauses();
    if (has_fatal()) {
        return placeholder();
    }
    auto const opener = span();
    expect(Kind::LCurly);
    NodeVector elements;
    {
        ContextScope class_body(*this, 0, Context::Decorator);
        while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof) && !at(Kind::Undetermined)) {
            if (eat(Kind::Semicolon)) {
                continue;
            }
            elements.push_back(parse_class_element());
        }
    }
    expect_closing(Kind::RCurly, opener);
    auto* node = make(kind, start);
    node->a = id;
    node->b = super_class;
    node->c = decorators;
    node->list = make_list(elements);
    return node;
}

Node* Parser::parse_class_element()
{
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    auto const start = this->start();
    Node* decorators = at(Kind::At) ? parse_decorators() : nullptr;
    auto is_name_end = [](Token const& t) {
        return t.kind == Kind::LParen || t.kind == Kind::Eq || t.kind == Kind::Semicolon || t.kind == Kind::RCurly
            || t.kind == Kind::Eof || t.kind == Kind::Question || t.kind == Kind::Bang || t.kind == Kind::Colon;
    };
    bool is_static = false;
    if (at(Kind::Static) && !m_token.escaped) {
        Token const next = peek();
        if (next.kind == Kind::LCurly) {
            bump();
            auto const opener = span();
            bump();
            NodeVector body;
            {
                ContextScope block(*this, Context::In | Context::Await,
                    static_cast<std::uint8_t>(Context::Yield | Context::Return | Context::TopLevel));
                body = parse_block_body();
            }
            expect_closing(Kind::RCurly, opener);
            auto* node = make(NodeKind::StaticBlock, start);
            node->list = make_list(body);
            if (decorators) {
                for (auto* decorator : decorators->list) {
                    report_error(messages::decorators_not_valid, decorator->span);
                }
            }
            return node;
        }
        if (!is_name_end(next)) {
            is_static = true;
            bump();
        }
    }
    // Typed-dialect modifiers are not part of ECMAScript.
    if (is_typed_modifier(kind()) && !m_token.escaped) {
        Token const next = peek();
        if (!is_name_end(next) && !next.is_on_new_line) {
            [&]() __attribute__((noinline, cold))
            {
                set_fatal_error(make_diagnostic(
                    fill_message(messages::modifier_not_here, { lexer::kind_display_text(kind()) }), span()));
            }
            ();
            return placeholder();
        }
    }
    bool is_accessor = false;
    bool is_async = false;
    bool is_generator = false;
    auto method_kind = ast::MethodKind::Method;
    if (at(Kind::Accessor) && !m_token.escaped) {
        Token const next = peek();
        if (!is_name_end(next) && !next.is_on_new_line) {
            is_accessor = true;
            bump();
        }
    } else if (at(Kind::Async) && !m_token.escaped) {
        Token const next = peek();
        if (!is_name_end(next) && !next.is_on_new_line) {
            is_async = true;
            bump();
        }
    } else if ((at(Kind::Get) || at(Kind::Set)) && !m_token.escaped) {
        Token const next = peek();
        // An accessor is never a generator: `get` then "*" on the next line is a field.
        if (!is_name_end(next) && !(next.kind == Kind::Star && next.is_on_new_line)) {
            method_kind = at(Kind::Get) ? ast::MethodKind::Get : ast::MethodKind::Set;
            bump();
        }
    }
    if (at(Kind::Star) && method_kind == ast::MethodKind::Method && !is_accessor) {
        is_generator = true;
        bump();
    }
    Token const key_token = m_token;
    bool computed = false;
    auto* key = parse_property_key(computed);
    if (has_fatal()) {
        return placeholder();
    }
    auto const key_name = (!computed && (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral))
        ? key->text_view()
        : std::string_view {};
    bool const named_key = !computed && (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral);
    if (key->kind == NodeKind::PrivateIdentifier && key->text_view() == "constructor") {
        report_error(messages::private_constructor, key->span);
    }
    if (is_static && named_key && key_name == "prototype" && (at(Kind::LParen) || !is_accessor || is_accessor)) {
        report_error(messages::static_prototype, key->span);
    }
    (void)key_token;
    if (at(Kind::LParen) && !is_accessor) {
        bool const is_constructor = !is_static && named_key && key_name == "constructor";
        if (is_constructor) {
            if (is_async) {
                report_error(messages::async_constructor, key->span);
            }
            if (is_generator) {
                report_error(messages::generator_constructor, key->span);
            }
            if (method_kind != ast::MethodKind::Method) {
                report_error(messages::accessor_named_constructor, key->span);
            }
        }
        auto* function
            = parse_method_function(this->start(), is_async, is_generator, ast::ParameterKind::UniqueFormalParameters);
        if (method_kind == ast::MethodKind::Get) {
            check_getter(function);
        } else if (method_kind == ast::MethodKind::Set) {
            check_setter(function);
        }
        auto* method = make(NodeKind::MethodDefinition, start);
        method->op = static_cast<std::uint8_t>(
            is_constructor && method_kind == ast::MethodKind::Method ? ast::MethodKind::Constructor : method_kind);
        method->a = key;
        method->b = function;
        method->c = decorators;
        if (is_static) {
            method->flags |= ast::NodeFlags::Static;
        }
        if (computed) {
            method->flags |= ast::NodeFlags::Computed;
        }
        return method;
    }
    if (is_async || is_generator || method_kind != ast::MethodKind::Method) {
        // `get x` and friends need a parameter list.
        expect(Kind::LParen);
        return placeholder();
    }
    if (at(Kind::Question) || at(Kind::Bang) || at(Kind::Colon)) {
        // Optional and definite marks and type annotations belong to the typed dialect.
        report_unexpected();
        return placeholder();
    }
    if (named_key && key_name == "constructor") {
        [&]() __attribute__((noinline, cold))
        {
            push_error(make_diagnostic(
                std::string(is_accessor ? messages::accessor_constructor : messages::field_constructor), key->span));
        }
        ();
    }
    Node* value = nullptr;
    if (eat(Kind::Eq)) {
        ContextScope initializer(*this, Context::In,
            static_cast<std::uint8_t>(Context::Yield | Context::Await | Context::Return | Context::TopLevel));
        value = parse_assignment_expression();
    }
    // Fields end with ";", a line break, or "}".
    if (!eat(Kind::Semicolon) && !at(Kind::RCurly) && !at(Kind::Eof) && !m_token.is_on_new_line) {
        if (at(Kind::Undetermined)) {
            report_unexpected();
            return placeholder();
        }
        [&]() __attribute__((noinline, cold))
        {
            set_fatal_error(
                make_diagnostic(fill_message(messages::expected_found, { ";", lexer::kind_display_text(kind()) }))
                    .with_label(span(), fill_message(messages::expected_label, { ";" })));
        }
        ();
        return placeholder();
    }
    auto* field = make(is_accessor ? NodeKind::AccessorProperty : NodeKind::PropertyDefinition, start);
    field->a = key;
    field->b = value;
    field->c = decorators;
    if (is_static) {
        field->flags |= ast::NodeFlags::Static;
    }
    if (computed) {
        field->flags |= ast::NodeFlags::Computed;
    }
    return field;
}

}
