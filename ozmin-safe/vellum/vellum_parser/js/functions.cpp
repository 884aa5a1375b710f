// Functions, classes and decorators.
#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"

namespace vellum::js {

namespace {

// The words stand in the numeric order of ModifierKind, since modifier_word uses the kind as an
// index, and bit k of a flag mask belongs to word k. A new kind has to be added at the same place
// here, in the enum and in must_precede, or messages and conflicts will be about the wrong
// modifier.
constexpr std::array<std::string_view, modifier_kinds> modifier_words = { "declare", "private", "protected", "public",
    "static", "readonly", "abstract", "override", "async", "const", "in", "out", "default", "accessor", "export" };

// For each kind, the kinds that may not already stand before it: itself, and those it must precede.
constexpr std::array<std::uint16_t, modifier_kinds> must_precede = { 0x0001, 0x21FE, 0x21FE, 0x21FE, 0x21B0, 0x0020,
    0x20C0, 0x21A0, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4141 };

// One set bit for each kind, so masking with `~` and this constant drops the high bits that
// integer promotion adds.
constexpr std::uint16_t all_modifiers = (1u << modifier_kinds) - 1;
// The modifiers that ECMAScript gives a class member: every other one is refused.
constexpr std::uint16_t script_modifiers
    = modifier_bit(ModifierKind::Static) | modifier_bit(ModifierKind::Async) | modifier_bit(ModifierKind::Accessor);

// Builds a mask from a list of kinds, so that sets of modifiers can be tested with one `&`. A kind
// listed twice changes nothing, and an empty list gives 0.
constexpr std::uint16_t bits(std::initializer_list<ModifierKind> kinds)
{
    std::uint16_t out = 0;
    for (auto kind : kinds) {
        // `|` on 16-bit operands yields an int, hence the cast back.
        out = static_cast<std::uint16_t>(out | modifier_bit(kind));
    }
    return out;
}

// Whether a token can go on with a class member after a modifier.
bool can_start_member(Kind k)
{
    // The tokens missing here carry the meaning: when `(`, `=`, `;`, `}`, `?` or `:` follows, the
    // word before it is the member's own name, as in `static = 1` or `async() {}`. `{` is let
    // through, and parse_modifiers makes its own check for `static {`.
    return k == Kind::Ident || lexer::is_word(k) || k == Kind::Dot3 || lexer::is_numeric_literal(k) || k == Kind::Str
        || k == Kind::PrivateIdentifier || k == Kind::LBrack || k == Kind::LCurly || k == Kind::Star;
}

// "No modifiers are allowed here.", "Only 'x' modifier is allowed here." or the list of them.
std::string modifier_help(std::uint16_t allowed)
{
    // The words come out in table order whatever order the source used: a mask of Readonly and
    // Static gives "static, readonly".
    std::string words;
    int count = 0;
    for (std::size_t k = 0; k < modifier_kinds; ++k) {
        if (allowed & (1u << k)) {
            // The old value is tested, so the separator goes before every word but the first, and
            // afterwards count tells the three wordings apart.
            if (count++) {
                words += ", ";
            }
            words += modifier_words[k];
        }
    }
    if (count == 0) {
        return std::string(messages::no_modifiers_allowed_help);
    }
    if (count == 1) {
        return fill_message(messages::one_modifier_allowed_help, { words });
    }
    return std::string(messages::allowed_modifiers_help) + words;
}

}

// Turns a keyword token into its modifier, with None for any other token, which is what ends the
// loop in parse_modifiers. The spelling is not looked at here, so a caller has to check for
// escapes itself.
ModifierKind modifier_kind_of_token(Kind kind)
{
    switch (kind) {
    case Kind::Declare:
        return ModifierKind::Declare;
    case Kind::Private:
        return ModifierKind::Private;
    case Kind::Protected:
        return ModifierKind::Protected;
    case Kind::Public:
        return ModifierKind::Public;
    case Kind::Static:
        return ModifierKind::Static;
    case Kind::Readonly:
        return ModifierKind::Readonly;
    case Kind::Abstract:
        return ModifierKind::Abstract;
    case Kind::Override:
        return ModifierKind::Override;
    case Kind::Async:
        return ModifierKind::Async;
    case Kind::Const:
        return ModifierKind::Const;
    case Kind::In:
        return ModifierKind::In;
    case Kind::Out:
        return ModifierKind::Out;
    case Kind::Default:
        return ModifierKind::Default;
    case Kind::Accessor:
        return ModifierKind::Accessor;
    case Kind::Export:
        return ModifierKind::Export;
    default:
        return ModifierKind::None;
    }
}

std::string_view modifier_word(ModifierKind kind)
{
    // None has no word in the table, so it is answered before the value is used as an index.
    return kind == ModifierKind::None ? std::string_view {} : modifier_words[static_cast<std::size_t>(kind)];
}

// Takes a word as a modifier only if the token after it can go on with a member; otherwise the
// word is left as the current token, to be read as the name. In `static async foo() {}` both words
// are taken, while in `static async() {}` the loop stops at `async`, because `(` follows. Flags
// and positions are added to the caller's object, which may already hold some.
void Parser::parse_modifiers(Modifiers& modifiers, bool const_allowed, bool stop_before_static_block)
{
    while (!has_fatal()) {
        auto const modifier = modifier_kind_of_token(kind());
        // A keyword spelled with an escape does not count as a modifier and is left to be read as
        // a name.
        if (modifier == ModifierKind::None || m_token.escaped) {
            return;
        }
        // Where `const` is not allowed as a modifier it is left unread, without an error, for the
        // caller to deal with.
        if (modifier == ModifierKind::Const && !const_allowed) {
            return;
        }
        Token const next = peek();
        // `static` is apart from the other modifiers in that it still counts when the next token
        // is on a new line.
        if (modifier == ModifierKind::Static) {
            // A second `static` is the member's name; `static {` a static block.
            if ((stop_before_static_block && next.kind == Kind::LCurly) || modifiers.has(ModifierKind::Static)
                || !can_start_member(next.kind)) {
                return;
            }
        } else if (next.is_on_new_line || !can_start_member(next.kind)) {
            // A line break after any other modifier makes the word a name: `async`, a new line and
            // `foo() {}` give a field called async and then a method foo.
            return;
        }
        auto const index = static_cast<std::size_t>(modifier);
        // A conflict is reported but does not stop the loop. The modifier is still recorded, so
        // later checks see all that was written.
        if (modifiers.flags & must_precede[index]) [[unlikely]] {
            report_modifier_conflict(modifiers.flags, modifier, span());
        }
        modifiers.flags = static_cast<std::uint16_t>(modifiers.flags | modifier_bit(modifier));
        // The position is taken before bump, while the modifier is still the current token.
        // report_modifiers needs it for the order and span of its errors. For a repeated modifier
        // the later position wins.
        modifiers.positions[index] = start();
        bump();
    }
}

// Picks the message for a modifier that may not follow the ones in flags. The tests go from
// special to general: two accessibility words, then a repeat, then wrong order. flags must share a
// bit with the must_precede entry of the kind, which parse_modifiers has checked before the call.
void Parser::report_modifier_conflict(std::uint16_t flags, ModifierKind kind, Span at)
{
    auto const accessibility = bits({ ModifierKind::Private, ModifierKind::Protected, ModifierKind::Public });
    // This comes before the test for repeats, so `public public` is reported as a second
    // accessibility modifier, just like `private public`.
    if ((modifier_bit(kind) & accessibility) && (flags & accessibility)) {
        report_error(messages::accessibility_seen, at, messages::modifier_seen_help, "1028");
        return;
    }
    if (flags & modifier_bit(kind)) {
        report_error(
            fill_message(messages::modifier_seen, { modifier_word(kind) }), at, messages::modifier_seen_help, "1030");
        return;
    }
    auto const conflicting = flags & must_precede[static_cast<std::size_t>(kind)];
    // The lowest set bit names the other modifier, so with several conflicts it is the first in
    // table order, not in the source. For `readonly static x`, flags hold 0x20 and the entry for
    // static is 0x21B0; the common bit is 5, so the message says that static must precede
    // readonly. __builtin_ctz is undefined for 0, hence the precondition.
    auto const first = static_cast<ModifierKind>(__builtin_ctz(conflicting));
    report_error(
        fill_message(messages::modifier_must_precede, { modifier_word(kind), modifier_word(first) }), at, {}, "1029");
}

void Parser::report_modifiers(Modifiers const& modifiers, std::uint16_t kinds, std::string_view message,
    std::string_view code, std::string_view help, std::optional<std::uint16_t> allowed_help)
{
    // Pushes one error for each modifier that is both present and in kinds. The position is the
    // first half of each pair, because pairs compare by their first half first.
    std::array<std::pair<std::uint32_t, ModifierKind>, modifier_kinds> present;
    std::size_t count = 0;
    for (std::size_t k = 0; k < modifier_kinds; ++k) {
        if (modifiers.flags & kinds & (1u << k)) {
            present[count++] = { modifiers.positions[k], static_cast<ModifierKind>(k) };
        }
    }
    // Puts the errors in source order. `export declare x` has declare at index 0 and export at
    // index 14, yet export is reported first. Only the first count entries are filled, so the sort
    // stops there.
    std::sort(present.begin(), present.begin() + count);
    for (std::size_t i = 0; i < count; ++i) {
        auto const kind = present[i].second;
        auto diagnostic = make_diagnostic(fill_message(message, { modifier_word(kind) }), modifiers.span_of(kind));
        if (!code.empty()) {
            diagnostic.code = std::string(code);
        }
        // A list of allowed modifiers wins over a plain help text. It is an optional because an
        // empty mask has a meaning of its own: it gives the text that no modifiers are allowed.
        if (allowed_help) {
            diagnostic.help = modifier_help(*allowed_help);
        } else if (!help.empty()) {
            diagnostic.help = std::string(help);
        }
        push_error(std::move(diagnostic));
    }
}

// Every modifier that ECMAScript does not give a class member and that no check of its own
// reported: the typed dialect's checks alone would let such a member through.
void Parser::report_class_element_modifiers(Modifiers const& modifiers, std::uint16_t reported)
{
    // Taking out the bits in reported keeps a modifier from getting a second error after its more
    // specific one. Static, async and accessor are taken out too, so they get no error from this
    // call.
    report_modifiers(modifiers, static_cast<std::uint16_t>(all_modifiers & ~script_modifiers & ~reported),
        messages::modifier_not_here);
}

// Needs `{` as the current token; anything else is fatal and gives a placeholder. The context
// flags for `return`, `yield` and `await` are not set here, so the caller's ContextScope has to be
// in force already.
Node* Parser::parse_function_body()
{
    auto const start = this->start();
    // Kept from before the bump, so that expect_closing is given the brace that was opened.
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

// Starts with `function` as the current token. An `async` before it has been read by the caller,
// which is why start and is_async are passed in. The name is read first, then parameters and body
// under one shared context.
Node* Parser::parse_function(std::uint32_t start, NodeKind kind, bool is_async, bool name_optional)
{
    bump(); // function
    bool const is_generator = eat(Kind::Star);
    Node* id = nullptr;
    // `await` and `yield` are let through as names at this point, since whether they may be used
    // depends on the context that parse_binding_identifier runs in.
    if (lexer::is_identifier_like(this->kind()) || at(Kind::Await) || at(Kind::Yield)) {
        if (kind == NodeKind::FunctionExpression) {
            // ECMA-262: the name of a function expression is read with the function's own
            // [Yield] and [Await] (`function BindingIdentifier[~Yield, ~Await]`,
            // `function * BindingIdentifier[+Yield, ~Await]`, ...); a declaration's name
            // takes the surrounding ones.
            ContextScope const own_name(*this,
                static_cast<std::uint8_t>((is_generator ? Context::Yield : 0) | (is_async ? Context::Await : 0)),
                static_cast<std::uint8_t>((is_generator ? 0 : Context::Yield) | (is_async ? 0 : Context::Await)));
            id = parse_binding_identifier();
        } else {
            id = parse_binding_identifier();
        }
    } else if (!name_optional) {
        // A `(` straight after the keyword means that the name was left out, which gets a message
        // of its own. Any other token is just unexpected.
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
    // The scope covers the parameters as well as the body. Await and Yield are either added or
    // removed, not left as they were, so that nothing leaks in from outside: a plain function
    // inside an async generator loses both, and an async one gains Await and loses Yield.
    ContextScope scope(*this,
        static_cast<std::uint8_t>(
            Context::Return | Context::In | (is_generator ? Context::Yield : 0) | (is_async ? Context::Await : 0)),
        static_cast<std::uint8_t>(Context::TopLevel | Context::StaticBlock | Context::Decorator
            | (is_generator ? 0 : Context::Yield) | (is_async ? 0 : Context::Await)));
    function->b = parse_formal_parameters(ast::ParameterKind::FormalParameter);
    function->c = parse_function_body();
    // The node was made before its parameters and body were read, so its end has to be moved to
    // the last token consumed.
    function->span.end = m_prev_end;
    return function;
}

// The counterpart of parse_function for a method, whose name, `async`, `*` and `get` or `set` have
// already been read. It begins at the parameter list, and the resulting expression has no name:
// the key belongs to the method node. parse_class_element passes the position of `(` as start.
Node* Parser::parse_method_function(std::uint32_t start, bool is_async, bool is_generator, ast::ParameterKind params)
{
    auto* function = make(NodeKind::FunctionExpression, start);
    if (is_async) {
        function->flags |= ast::NodeFlags::Async;
    }
    if (is_generator) {
        function->flags |= ast::NodeFlags::Generator;
    }
    // These flags must stay in step with those in parse_function, as a method body follows the
    // same rules for `return`, `await` and `yield`.
    ContextScope scope(*this,
        static_cast<std::uint8_t>(
            Context::Return | Context::In | (is_generator ? Context::Yield : 0) | (is_async ? Context::Await : 0)),
        static_cast<std::uint8_t>(Context::TopLevel | Context::StaticBlock | Context::Decorator
            | (is_generator ? 0 : Context::Yield) | (is_async ? 0 : Context::Await)));
    function->b = parse_formal_parameters(params);
    function->c = parse_function_body();
    function->span.end = m_prev_end;
    return function;
}

// Runs after the whole function has been parsed, so a wrong parameter list gives an ordinary error
// and the member is kept. A rest parameter sits in `a`, outside the list, so both places must be
// empty.
void Parser::check_getter(Node* function)
{
    auto* params = function->b;
    if (params && params->kind == NodeKind::FormalParameters && (!params->list.empty() || params->a)) {
        report_error(messages::getter_parameters, params->span, messages::getter_parameters_help);
    }
}

// Accepts exactly one parameter that is not a rest parameter. A list node of any other kind is
// passed over without a report.
void Parser::check_setter(Node* function)
{
    auto* params = function->b;
    if (!params || params->kind != NodeKind::FormalParameters) {
        return;
    }
    // The rest parameter is not counted in the list. Returning here keeps `set x(...v)` from also
    // being reported for having 0 parameters.
    if (params->a) {
        report_error(messages::setter_rest, params->a->span);
        return;
    }
    // The help text follows the direction of the mistake: `set x()` is told to add a parameter,
    // `set x(a, b)` to remove some.
    if (params->list.size != 1) {
        report_error(messages::setter_parameter_count, params->span,
            params->list.empty() ? messages::setter_add_parameter_help : messages::setter_remove_parameters_help,
            "1049");
    }
}

// Reads a run of decorators into one Decorators node. Each is either `@(expression)` with any
// expression inside, or a name with dotted properties and at most one call at the end.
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
                // The decorator that could not be read is dropped, but the node is still made from
                // those before it.
                break;
            }
            expression = parse_identifier_reference();
            // Builds the chain from the left, each step wrapping the one before: `@a.b.c` becomes
            // (a.b).c. All of these nodes start at expression_start, so each span begins at the
            // first name.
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
            // An `if` and not a loop: one argument list is taken and then the decorator is
            // complete.
            if (at(Kind::LParen)) {
                NodeVector arguments;
                parse_arguments(arguments);
                auto* call = make(NodeKind::CallExpression, expression_start);
                call->a = expression;
                call->list = make_list(arguments);
                expression = call;
            }
            // An index, optional chain or template needs parentheses in a decorator, as in
            // `@(a[0])`. Without them the parse ends here with an error over the part read so far.
            if (at(Kind::LBrack) || at(Kind::QuestionDot) || at(Kind::NoSubstitutionTemplate)
                || at(Kind::TemplateHead)) {
                // The noinline and cold attributes keep the building of the message out of the
                // path taken by valid code.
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
Node* Parser::parse_heritage_clauses(InterfaceHeritage* interface)
{
    // Stays null when there is no `extends`, and also in interface mode, where the bases go into
    // the interface object instead. A clause that cannot be read gives a placeholder.
    Node* super_class = nullptr;
    bool have_extends = false;
    // Holds the first `implements` clause, which later errors point back to.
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
            // An interface may extend several types, each kept with its span. Type arguments are
            // read here, whereas after a class's base they are an error.
            if (interface) {
                // The later list replaces an earlier one.
                interface->extends.clear();
                while (!has_fatal()) {
                    auto const item_start = this->start();
                    auto* expression = parse_lhs();
                    if (at(Kind::LAngle) && !has_fatal()) {
                        read_type_arguments();
                    }
                    interface->extends.emplace_back(Span { item_start, m_prev_end }, expression);
                    if (!eat(Kind::Comma)) {
                        break;
                    }
                }
                continue;
            }
            // With more than one `extends` on a class, the last base is the one returned.
            super_class = parse_lhs();
            // An arrow function is not a left-hand-side expression, so it cannot be a base class
            // unless it is in parentheses.
            if (super_class->kind == NodeKind::ArrowFunctionExpression) {
                report_unexpected();
                return placeholder();
            }
            skip_type_arguments();
            // Further bases are parsed and thrown away so that each gets its own error: `extends
            // A, B, C` reports B and C and keeps A.
            while (at(Kind::Comma) && !has_fatal()) {
                bump();
                auto const extra_start = this->start();
                parse_lhs();
                report_error(
                    messages::single_base_class, { extra_start, m_prev_end }, messages::single_base_class_help, "1174");
                skip_type_arguments();
            }
        } else if (at(Kind::Implements)) {
            // Saved before the bump, as the errors and the clause's span all need the place of the
            // keyword.
            auto const keyword = span();
            if (implements_clause) {
                report_implements_seen(*implements_clause, keyword);
            }
            report_error(messages::implements_clause, keyword, {}, "8005");
            if (interface && !interface->implements_keyword) {
                interface->implements_keyword = keyword;
            }
            bump();
            // Reads a list of dotted names such as `I, ns.J`. The names are checked for shape but
            // not stored.
            do {
                if (!lexer::is_identifier_like(kind())) {
                    report_unexpected();
                    return placeholder();
                }
                bump_name();
                while (eat(Kind::Dot)) {
                    parse_identifier_name();
                }
                if (interface) {
                    if (at(Kind::LAngle)) {
                        read_type_arguments();
                    }
                } else {
                    skip_type_arguments();
                }
            } while (eat(Kind::Comma) && !has_fatal());
            // Set after the list has been read, so that the span runs from the keyword to the last
            // name. Later clauses do not replace it.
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
    // Does nothing unless `<` is the current token, so it can be called after every heritage name
    // without a check.
    if (!at(Kind::LAngle) || has_fatal()) {
        return;
    }
    Token const next = peek();
    // `<>` gets the error for an empty list and then also the one for an unexpected token.
    if (next.kind == Kind::RAngle) {
        report_error(messages::empty_type_arguments, { start(), next.end }, {}, "1099");
    }
    report_unexpected();
}

// Must be called while `extends` is still the current token, since the second label is taken from
// span().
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

// Reads a class from its keyword to the closing brace. The decorators were read before the
// keyword, so the caller passes them in to be stored on the node, along with the start position.
Node* Parser::parse_class(std::uint32_t start, NodeKind kind, bool name_optional, Node* decorators)
{
    bump(); // class
    Node* id = nullptr;
    // `implements` is ruled out as a name, so `class implements I {}` is taken as a class without
    // a name that has an implements clause.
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
        // The body is no longer part of a decorator even if the class itself stands inside one, so
        // that flag is removed until the closing brace.
        ContextScope class_body(*this, 0, Context::Decorator);
        // Stopping at the end of input or at an undetermined token leaves it to expect_closing to
        // deal with the missing brace.
        while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof) && !at(Kind::Undetermined)) {
            // A lone `;` is allowed between members and adds no element.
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

// Reads one member in a fixed order: decorators, modifiers, `get` or `set`, `*`, then the key. The
// token after the key decides between method and field. Static blocks and index signatures branch
// off before the key. Errors about modifiers wait until the member's kind is known, because the
// texts and codes depend on it.
Node* Parser::parse_class_element()
{
    // Classes can nest inside the methods and initializers of other classes, so each level passes
    // through the depth guard, and a failed guard gives a placeholder.
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    // Taken before the decorators, so the member's span includes them.
    auto const start = this->start();
    Node* decorators = at(Kind::At) ? parse_decorators() : nullptr;
    // If one of these follows `get` or `set`, that word is itself the name, as in `get() {}`, `get
    // = 1` or `get;`.
    auto is_name_end = [](Token const& t) {
        return t.kind == Kind::LParen || t.kind == Kind::Eq || t.kind == Kind::Semicolon || t.kind == Kind::RCurly
            || t.kind == Kind::Eof || t.kind == Kind::Question || t.kind == Kind::Bang || t.kind == Kind::Colon;
    };
    Modifiers modifiers;
    // `const` is let in here so that it can be reported below with its own text instead of being
    // mistaken for a name.
    parse_modifiers(modifiers, true, true);
    if (has_fatal()) {
        return placeholder();
    }
    // parse_modifiers has left this `static` unread because of the `{` after it. Modifiers already
    // collected, as in `readonly static {}`, have nothing to apply to and are all reported.
    if (at(Kind::Static) && !m_token.escaped && peek().kind == Kind::LCurly) {
        if (modifiers.flags) {
            report_modifiers(modifiers, all_modifiers, messages::modifiers_not_here, "1184");
        }
        bump();
        auto const opener = span();
        bump();
        NodeVector body;
        {
            // ECMA-262 reads a static block's statements with [+Await] and without [Yield] and
            // [Return], whatever function the class stands in.
            ContextScope block(*this, Context::In | Context::Await | Context::StaticBlock,
                static_cast<std::uint8_t>(Context::Yield | Context::Return | Context::TopLevel));
            body = parse_block_body();
        }
        expect_closing(Kind::RCurly, opener);
        auto* node = make(NodeKind::StaticBlock, start);
        node->list = make_list(body);
        // A static block cannot be decorated. Each decorator gets its own error, and the node does
        // not keep them.
        if (decorators) {
            for (auto* decorator : decorators->list) {
                report_error(messages::decorators_not_valid, decorator->span);
            }
        }
        return node;
    }
    bool const is_static = modifiers.has(ModifierKind::Static);
    bool const is_accessor = modifiers.has(ModifierKind::Accessor);
    bool const is_async = modifiers.has(ModifierKind::Async);
    bool const is_abstract = modifiers.has(ModifierKind::Abstract);
    // Kinds that a check of their own has reported; the rest of the typed dialect's are refused
    // once the member's kind is known.
    std::uint16_t reported = 0;
    if (modifiers.flags & ~script_modifiers) [[unlikely]] {
        if (modifiers.has(ModifierKind::Export)) {
            // `export` has the same text for every kind of member, so it can be reported before
            // the kind is known.
            report_modifiers(
                modifiers, modifier_bit(ModifierKind::Export), messages::modifier_not_on_class_element, "1031");
            reported |= modifier_bit(ModifierKind::Export);
        }
    }
    // Must be tested before the key is read, since a computed key also begins with `[`. Such a
    // signature ends the parse, so a placeholder is enough.
    if (at(Kind::LBrack) && at_index_signature()) [[unlikely]] {
        parse_index_signature(modifiers);
        return placeholder();
    }
    bool is_generator = false;
    auto method_kind = ast::MethodKind::Method;
    // After `accessor`, `get` is a plain name, and so is an escaped spelling of it.
    if ((at(Kind::Get) || at(Kind::Set)) && !m_token.escaped && !is_accessor) {
        Token const next = peek();
        // An accessor is never a generator: `get` then "*" on the next line is a field.
        if (!is_name_end(next) && !(next.kind == Kind::Star && next.is_on_new_line)) {
            method_kind = at(Kind::Get) ? ast::MethodKind::Get : ast::MethodKind::Set;
            bump();
        }
    }
    // `*` is taken just for plain methods. After `get` or `set` it is left in place and meets
    // parse_property_key.
    if (at(Kind::Star) && method_kind == ast::MethodKind::Method && !is_accessor) {
        is_generator = true;
        bump();
    }
    if (modifiers.flags & bits({ ModifierKind::Const, ModifierKind::In, ModifierKind::Out })) [[unlikely]] {
        // Two calls, because `const` and the pair `in` and `out` have different messages and
        // codes.
        report_modifiers(modifiers, modifier_bit(ModifierKind::Const), messages::class_member_const, "1248",
            messages::class_member_const_help);
        report_modifiers(modifiers, bits({ ModifierKind::In, ModifierKind::Out }),
            messages::modifier_on_type_parameter_only, "1274");
        reported |= bits({ ModifierKind::Const, ModifierKind::In, ModifierKind::Out });
    }
    bool computed = false;
    auto* key = parse_property_key(computed);
    if (has_fatal()) {
        return placeholder();
    }
    // Computed keys get no name, because the special names apply to literal ones: `'constructor'()
    // {}` is the constructor, `['constructor']() {}` an ordinary method.
    auto const key_name = (!computed && (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral))
        ? key->text_view()
        : std::string_view {};
    bool const named_key = !computed && (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral);
    if (key->kind == NodeKind::PrivateIdentifier && key->text_view() == "constructor") {
        report_error(messages::private_constructor, key->span);
    }
    // Checked before methods and fields part ways, so it covers both. A class already has a fixed
    // `prototype` property that a static member may not redefine.
    if (is_static && named_key && key_name == "prototype") {
        report_error(messages::static_prototype, key->span);
    }
    // `accessor x(` does not become a method; it goes on as a field and fails where the field
    // should end.
    if (at(Kind::LParen) && !is_accessor) {
        // `static constructor() {}` is an ordinary static method, so none of the checks below
        // apply to it.
        bool const is_constructor = !is_static && named_key && key_name == "constructor";
        if (is_constructor) {
            // The tests are independent, so `async *constructor() {}` gets two errors.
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
        // Done before the body is parsed, so these errors are pushed ahead of any from inside the
        // method.
        if (modifiers.flags & ~script_modifiers) [[unlikely]] {
            reported |= report_method_modifiers(modifiers, method_kind, is_constructor, key);
            report_class_element_modifiers(modifiers, reported);
        }
        auto* function
            = parse_method_function(this->start(), is_async, is_generator, ast::ParameterKind::UniqueFormalParameters);
        if (method_kind == ast::MethodKind::Get) {
            check_getter(function);
        } else if (method_kind == ast::MethodKind::Set) {
            check_setter(function);
        }
        // Has to wait until the body is parsed, because the error for `declare` points at its
        // span.
        if ((is_abstract || modifiers.has(ModifierKind::Declare)) && function->c && !has_fatal()) [[unlikely]] {
            report_bodied_typed_member(modifiers, method_kind, key, function);
        }
        auto* method = make(NodeKind::MethodDefinition, start);
        // `get constructor() {}` has been reported above but keeps its kind Get; only a plain
        // method becomes Constructor.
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
    // An accessor field passes this test even with `async`, since it is parsed as a field. For the
    // others the current token cannot be `(` here, so expect reports the missing one.
    if ((is_async && !is_accessor) || is_generator || method_kind != ast::MethodKind::Method) {
        // `get x` and friends need a parameter list.
        expect(Kind::LParen);
        return placeholder();
    }
    if (at(Kind::Question) || at(Kind::Bang)) [[unlikely]] {
        // Optional and definite marks belong to the typed dialect: only the two with texts of
        // their own are reported apart, the rest is an unexpected token.
        if (!parse_class_field_marks(modifiers, is_accessor)) {
            return placeholder();
        }
    }
    if (at(Kind::Colon)) {
        // Type annotations belong to the typed dialect.
        report_unexpected();
        return placeholder();
    }
    // Applies to static fields too, unlike the constructor check for methods above.
    if (named_key && key_name == "constructor") {
        [&]() __attribute__((noinline, cold))
        {
            push_error(make_diagnostic(
                std::string(is_accessor ? messages::accessor_constructor : messages::field_constructor), key->span));
        }
        ();
    }
    // Must run before `=` is eaten, because report_field_modifiers looks at the current token to
    // see whether an initializer follows.
    if (modifiers.flags & ~script_modifiers) [[unlikely]] {
        reported |= report_field_modifiers(modifiers, is_accessor, key);
        report_class_element_modifiers(modifiers, reported);
    }
    Node* value = nullptr;
    if (eat(Kind::Eq)) {
        // An initializer does not belong to the function around the class, so `return`, `yield`
        // and `await` permissions are taken away, while `in` is allowed as an operator again.
        ContextScope initializer(*this, Context::In,
            static_cast<std::uint8_t>(
                Context::Yield | Context::Await | Context::Return | Context::TopLevel | Context::StaticBlock));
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
    // Placed after the initializer because the error for `declare` points at the value's span.
    if (value && (is_abstract || modifiers.has(ModifierKind::Declare)) && !has_fatal()) [[unlikely]] {
        report_initialized_typed_field(modifiers, key, value);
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

// `[name:`, `[name?:` and `[]` start the typed dialect's index signature, never a computed key.
bool Parser::at_index_signature()
{
    // Looks ahead with the current token still at `[`, and consumes nothing. `[]` can be decided
    // from one token; a computed key needs an expression.
    Token const next = peek();
    if (next.kind == Kind::RBrack) {
        return true;
    }
    if (!lexer::is_identifier_like(next.kind)) {
        return false;
    }
    // `[key: string]` has `:` as its third token and is a signature; `[key]` has `]` there and is
    // a computed key.
    Token const third = peek2();
    if (third.kind == Kind::Colon) {
        return true;
    }
    if (third.kind != Kind::Question) {
        return false;
    }
    // `[a ? b : c]` is a computed key: only `?` straight before `:` makes the signature.
    auto const source = m_lexer.source();
    // The token after `?` is looked up in the source text itself, starting at the end of the `?`.
    // For `[a?: T]` the next character is `:`, so it is a signature; for `[a ? b : c]` it is `b`
    // after one space, so it is not.
    auto at = static_cast<std::size_t>(third.end);
    while (at < source.size() && (source[at] == ' ' || source[at] == '	')) {
        ++at;
    }
    return at < source.size() && source[at] == ':';
}

// Reads an index signature far enough to report what is wrong with its shape; the type
// annotation it must end with is a typed-dialect form and ends the parse.
void Parser::parse_index_signature(Modifiers const& modifiers)
{
    auto const start = this->start();
    bump(); // [
    // Counted instead of stored, since all that matters is whether there was exactly one.
    std::uint32_t parameters = 0;
    while (!has_fatal() && !at(Kind::RBrack) && !at(Kind::Eof)) {
        if (!lexer::is_identifier_like(kind())) {
            report_unexpected();
            return;
        }
        bump_name();
        // The mark is reported and then stepped over, so that later mistakes in the same signature
        // are found too.
        if (at(Kind::Question)) {
            report_error(messages::index_signature_question_mark, span(), {}, "1019");
            bump();
        }
        if (eat(Kind::Colon)) {
            read_type();
        }
        ++parameters;
        if (!eat(Kind::Comma)) {
            break;
        }
    }
    expect(Kind::RBrack);
    if (has_fatal()) {
        return;
    }
    // Both `[]` with 0 parameters and `[a: T, b: U]` with 2 end up here. The span runs from `[` to
    // `]`.
    if (parameters != 1) {
        report_error(messages::index_signature_parameters, { start, m_prev_end }, {}, "1096");
    }
    if (!at(Kind::Colon)) {
        report_fatal(messages::index_signature_type, { start, m_prev_end }, {}, "1021");
        return;
    }
    // Only `static` and `readonly` may stand on an index signature. The same mask serves for the
    // test and for the help text that lists what is allowed.
    auto const allowed = modifier_bit(ModifierKind::Static) | modifier_bit(ModifierKind::Readonly);
    if (modifiers.flags & ~allowed) {
        report_modifiers(modifiers, static_cast<std::uint16_t>(all_modifiers & ~allowed),
            messages::modifier_on_index_signature, "1071", {}, allowed);
    }
    // Reached with `:` as the current token, so even a well-formed signature ends in an error.
    report_unexpected();
}

// Moves past a type up to one of `ends` outside brackets.
void Parser::skip_type(std::initializer_list<Kind> ends)
{
    // One counter serves for all four kinds of bracket, without checking that they match. With `=`
    // as the end, `Map<K, V> = x` goes to depth 1 at `<`, back to 0 at `>` and stops on `=`.
    std::uint32_t depth = 0;
    while (!has_fatal() && !at(Kind::Eof) && !at(Kind::Undetermined)) {
        if (depth == 0 && std::find(ends.begin(), ends.end(), kind()) != ends.end()) {
            return;
        }
        if (at(Kind::LParen) || at(Kind::LBrack) || at(Kind::LCurly) || at(Kind::LAngle)) {
            ++depth;
        } else if (at(Kind::RParen) || at(Kind::RBrack) || at(Kind::RCurly) || at(Kind::RAngle)) {
            // A closing bracket at depth 0 belongs to something around the type, so it is left as
            // the current token. This also keeps the unsigned counter from going below 0.
            if (depth == 0) {
                return;
            }
            --depth;
        }
        bump_name();
    }
}

// Gives the key as it should read in a message. Names and strings use their text, and `[foo]`
// gives foo; any other key is quoted from the source as written.
std::string_view Parser::class_key_name(Node* key)
{
    if (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral
        || key->kind == NodeKind::IdentifierReference) {
        return key->text_view();
    }
    return key->span.text_in(m_lexer.source());
}

std::uint16_t Parser::report_method_modifiers(
    Modifiers const& modifiers, ast::MethodKind method_kind, bool is_constructor, Node* key)
{
    (void)key;
    // Collects the kinds that need no further error. The caller adds them to its own mask before
    // report_class_element_modifiers refuses the rest.
    std::uint16_t reported = 0;
    // A constructor has its own message for `declare`, so the general one below is skipped for it.
    if (is_constructor && modifiers.has(ModifierKind::Declare)) {
        report_error(messages::declare_constructor, modifiers.span_of(ModifierKind::Declare), {}, "1031");
        reported |= modifier_bit(ModifierKind::Declare);
    }
    if (method_kind == ast::MethodKind::Method) {
        // Used just for the help text; it does not decide which modifiers are reported.
        auto const allowed = bits({ ModifierKind::Private, ModifierKind::Protected, ModifierKind::Public,
            ModifierKind::Static, ModifierKind::Abstract, ModifierKind::Override, ModifierKind::Async });
        if (!is_constructor && modifiers.has(ModifierKind::Declare)) {
            report_modifiers(modifiers, modifier_bit(ModifierKind::Declare), messages::modifier_not_on_class_element,
                "1031", {}, allowed);
            reported |= modifier_bit(ModifierKind::Declare);
        }
        if (modifiers.has(ModifierKind::Readonly)) {
            report_modifiers(modifiers, modifier_bit(ModifierKind::Readonly), messages::modifier_on_property_only,
                "1024", {}, allowed);
            reported |= modifier_bit(ModifierKind::Readonly);
        }
    } else if (modifiers.flags & bits({ ModifierKind::Declare, ModifierKind::Async })) {
        report_modifiers(modifiers, bits({ ModifierKind::Declare, ModifierKind::Async }), messages::modifier_not_here);
        // Both bits are marked even if one of them was absent, which has no effect, as
        // report_modifiers looks only at modifiers that are present.
        reported |= bits({ ModifierKind::Declare, ModifierKind::Async });
    }
    // An abstract method always has a body here (one without is a fatal error): reported after it.
    if (modifiers.has(ModifierKind::Abstract)) {
        reported |= modifier_bit(ModifierKind::Abstract);
    }
    return reported;
}

// Gives the errors that report_method_modifiers put off. The function must have a body node, as
// its span is used; the caller checks this and that no fatal error has occurred. A member that is
// both abstract and declared gets both errors.
void Parser::report_bodied_typed_member(
    Modifiers const& modifiers, ast::MethodKind method_kind, Node* key, Node* function)
{
    if (modifiers.has(ModifierKind::Abstract)) {
        // Getters and setters have a text and code of their own, apart from methods.
        bool const method = method_kind == ast::MethodKind::Method || method_kind == ast::MethodKind::Constructor;
        report_error(fill_message(method ? messages::abstract_method_body : messages::abstract_accessor_body,
                         { class_key_name(key) }),
            key->span, {}, method ? "1245" : "1318");
    }
    if (modifiers.has(ModifierKind::Declare)) {
        report_error(messages::ambient_implementation, function->c->span, {}, "1183");
    }
}

// Returns the kinds that the general check must leave alone, because they were reported here or
// will be once the value is parsed. It needs the token after the field's name and marks to be the
// current one.
std::uint16_t Parser::report_field_modifiers(Modifiers const& modifiers, bool is_accessor, Node* key)
{
    (void)key;
    std::uint16_t reported = 0;
    if (is_accessor) {
        auto const refused = bits({ ModifierKind::Declare, ModifierKind::Readonly, ModifierKind::Async,
            ModifierKind::Const, ModifierKind::In, ModifierKind::Out, ModifierKind::Default, ModifierKind::Export });
        report_modifiers(modifiers, refused, messages::accessor_with_modifier, "1243", {},
            bits({ ModifierKind::Private, ModifierKind::Protected, ModifierKind::Public, ModifierKind::Static,
                ModifierKind::Abstract, ModifierKind::Override }));
        reported |= refused;
    }
    // Reported after the initializer when there is one.
    if (at(Kind::Eq)) {
        if (modifiers.has(ModifierKind::Abstract)) {
            reported |= modifier_bit(ModifierKind::Abstract);
        }
        // `declare readonly x = 1` is not put off, because report_initialized_typed_field is
        // silent about that pair. Its `declare` is left to the general check, which would
        // otherwise be skipped.
        if (modifiers.has(ModifierKind::Declare) && !modifiers.has(ModifierKind::Readonly)) {
            reported |= modifier_bit(ModifierKind::Declare);
        }
    }
    return reported;
}

void Parser::report_initialized_typed_field(Modifiers const& modifiers, Node* key, Node* value)
{
    if (modifiers.has(ModifierKind::Abstract)) {
        report_error(
            fill_message(messages::abstract_field_initializer, { class_key_name(key) }), key->span, {}, "1267");
    }
    // This condition must match the one in report_field_modifiers. If they differed, a `declare`
    // would be reported twice or not at all.
    if (modifiers.has(ModifierKind::Declare) && !modifiers.has(ModifierKind::Readonly)) {
        report_error(messages::ambient_initializer, value->span, {}, "1039");
    }
}

// `?` and `!` after a field's name: `?!` and an accessor's `?` have texts of their own, and are
// read past; any other mark ends the parse. Returns whether the parse goes on.
bool Parser::parse_class_field_marks(Modifiers const& modifiers, bool is_accessor)
{
    (void)modifiers;
    // A `!` without a `?` before it has no text of its own and ends the parse.
    if (!at(Kind::Question)) {
        report_unexpected();
        return false;
    }
    // Saved before the bumps, since both errors below start from the question mark.
    auto const question = span();
    Token const next = peek();
    if (next.kind == Kind::Bang) {
        bump();
        bump();
        // The end is moved by one to take in the `!`: a `?` at 5 to 6 gives a span of 5 to 7.
        report_error(messages::optional_and_definite, { question.start, question.end + 1 },
            messages::optional_and_definite_help);
    } else if (is_accessor) {
        bump();
    } else {
        report_unexpected();
        return false;
    }
    // Also reached after `?!`, so `accessor x?!` gets both errors, and the caller then goes on
    // with what follows the marks.
    if (is_accessor) {
        report_error(messages::optional_accessor, question, messages::optional_accessor_help, "1276");
    }
    return true;
}

}
