// The cover grammar (expressions reinterpreted as targets and parameters), binding patterns
// and formal parameter lists.
#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"

namespace vellum::js {

// Parentheses are stripped and the bare inner node is returned, so `(a) = 1` yields the identifier
// itself and the tree keeps no wrapper. Anything that is not a name, a member access or a plain
// call ends in a fatal error and a placeholder, array and object literals included.
Node* Parser::to_simple_target(Node* expression)
{
    Node* inner = expression;
    while (inner->kind == NodeKind::ParenthesizedExpression) {
        inner = inner->a;
    }
    switch (inner->kind) {
    case NodeKind::IdentifierReference:
    case NodeKind::StaticMemberExpression:
    case NodeKind::ComputedMemberExpression:
    case NodeKind::PrivateFieldExpression:
        return inner;
    // The comparison with `expression` holds only if no parentheses were stripped, so `f() = 1`
    // passes while `(f()) = 1` is refused, and so is an optional call such as `a?.()`.
    case NodeKind::CallExpression:
        // Annex B: in sloppy code a call as an assignment target throws a ReferenceError at
        // run time; strict code refuses it in the semantic analysis.
        if (!inner->has(ast::NodeFlags::Optional) && inner == expression) {
            return inner;
        }
        break;
    default:
        break;
    }
    // An earlier fatal error is kept rather than replaced. The span is that of the whole
    // expression, parentheses included, not of the stripped node.
    if (!has_fatal()) {
        report_fatal(messages::cannot_assign, expression->span);
    }
    return placeholder();
}

// The rest element of a literal turned into a pattern: its argument must be something that can
// be assigned to (in an array, a nested pattern too), and no comma may follow it.
void Parser::check_rest_target(Node* spread, bool in_array)
{
    // This only inspects the argument and converts nothing; the caller converts it afterwards. A
    // parenthesized literal, as in `[...([a])] = x`, therefore passes here but is refused by
    // to_simple_target during the conversion.
    Node const* inner = spread->a;
    while (inner->kind == NodeKind::ParenthesizedExpression) {
        inner = inner->a;
    }
    switch (inner->kind) {
    case NodeKind::IdentifierReference:
    case NodeKind::StaticMemberExpression:
    case NodeKind::ComputedMemberExpression:
    case NodeKind::PrivateFieldExpression:
        break;
    case NodeKind::ArrayExpression:
    case NodeKind::ObjectExpression:
        // An object rest may not hold a nested pattern, so with `in_array` false a literal falls
        // through to the same error as any other bad argument.
        if (in_array) {
            break;
        }
        [[fallthrough]];
    default:
        report_error(messages::invalid_rest_argument, spread->a->span);
        break;
    }
    // The flag only says that a comma followed the spread. The node does not hold the comma's
    // position, so it is searched for again in the source, from the end of the spread.
    if (spread->has(ast::NodeFlags::Tail)) {
        report_rest_trailing_comma(comma_after(spread->span.end));
    }
}

void Parser::report_rest_trailing_comma(Span comma)
{
    // The error is recorded with push_error and is not fatal, so the conversion of the pattern
    // goes on after it.
    push_error(make_diagnostic(fill_message(messages::trailing_comma, { messages::rest_trailing_comma_subject }), comma)
                   .with_help(std::string(messages::trailing_comma_help)));
}

// ECMA-262 AsyncArrowHead: the parameters of `async (...) =>` were read as call arguments
// outside [Await]; as ArrowFormalParameters[+Await] none of their names may be `await`.
void Parser::report_await_bindings(Node* pattern)
{
    if (m_context & Context::Await) {
        return; // The arguments were read with [Await]: every `await` name is reported.
    }
    // An explicit stack replaces recursion, so a deeply nested pattern costs vector space here and
    // not call stack.
    NodeVector pending { pattern };
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        // Null entries are expected: array holes are stored as null, and a pattern without a rest
        // element has a null `a`, which is pushed below without a test.
        if (!node) {
            continue;
        }
        switch (node->kind) {
        case NodeKind::BindingIdentifier:
            if (node->text_view() == "await") {
                report_error(fill_message(messages::reserved_in_async, { "await" }), node->span);
            }
            break;
        case NodeKind::AssignmentPattern:
        case NodeKind::RestElement:
        case NodeKind::PatternProperty:
            // Only the part that can bind names is followed. For a property that is the value `b`,
            // as the key `a` binds nothing: `{ await: x }` is accepted. For a default it is the
            // target `a`, and the initializer in `b` is not walked.
            pending.push_back(node->kind == NodeKind::PatternProperty ? node->b : node->a);
            break;
        case NodeKind::ArrayPattern:
        case NodeKind::ObjectPattern:
            // The rest goes in first and the elements in reverse, because the stack hands back the
            // last one pushed. For `[x, y, ...z]` the pushes are z, y, x and the visits x, y, z,
            // so errors come out in source order.
            pending.push_back(node->a);
            for (std::uint32_t i = node->list.size; i > 0; --i) {
                pending.push_back(node->list[i - 1]);
            }
            break;
        // Other kinds are dropped without a walk, a FormalParameters node among them, so
        // parameters have to be handed in as single patterns.
        default:
            break;
        }
    }
}

// The span of the first comma at or after `from`, past white space and comments.
Span Parser::comma_after(std::uint32_t from) const
{
    auto const source = m_lexer.source();
    auto at = static_cast<std::size_t>(from);
    while (at < source.size() && source[at] != ',') {
        if (source.compare(at, 2, "/*") == 0) {
            auto const end = source.find("*/", at + 2);
            // A block comment without an end moves the position to the end of the source, which
            // also ends the loop.
            at = end == std::string_view::npos ? source.size() : end + 2;
        } else if (source.compare(at, 2, "//") == 0) {
            while (at < source.size() && source[at] != '\n') {
                ++at;
            }
        } else {
            ++at;
        }
    }
    // Both ends are clamped to the source size, so a search that finds no comma gives an empty
    // span at the end of the source instead of one that runs past it.
    auto const start = static_cast<std::uint32_t>(std::min(at, source.size()));
    return { start, static_cast<std::uint32_t>(std::min(at + 1, source.size())) };
}

// ECMA-262 DestructuringAssignmentTarget: an element or property value of a pattern that is not
// itself a pattern must be a simple target; the web-compatible call target of `f() = 1` stops at
// the top level.
Node* Parser::to_nested_target(Node* element)
{
    // A default is looked through to its target. In `[f() = 1] = x` the call sits to the left of
    // an inner assignment, where it is tolerated as a top-level target, so it has to be refused
    // here.
    Node const* target = element->kind == NodeKind::AssignmentPattern ? element->a : element;
    if (target->kind == NodeKind::CallExpression) [[unlikely]] {
        report_fatal(messages::cannot_assign, target->span);
        return placeholder();
    }
    // A pattern with a default is handed back as it is, without converting its left side, so `a`
    // must already be a valid target when it gets here. Other elements are converted now, which is
    // where nested literals recurse.
    return element->kind == NodeKind::AssignmentPattern ? element : to_assignment_target(element, false);
}

// Turns an expression that has already been parsed into the target of an assignment. Literals are
// rebuilt as new pattern nodes, level by level through to_nested_target, while names and member
// accesses are reused. With `simple_only` set, array and object literals are refused, because
// to_simple_target does not accept them.
Node* Parser::to_assignment_target(Node* expression, bool simple_only)
{
    if (has_fatal()) {
        return placeholder();
    }
    if (simple_only) {
        return to_simple_target(expression);
    }
    switch (expression->kind) {
    case NodeKind::ArrayExpression: {
        auto* pattern = make(NodeKind::ArrayPattern, expression->span);
        NodeVector elements;
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            Node* element = expression->list[i];
            if (!element) {
                // A hole keeps its place as a null entry, so `[a, , b]` still gives three elements
                // and `b` stays at index 2.
                elements.push_back(nullptr);
                continue;
            }
            if (element->kind == NodeKind::SpreadElement) {
                // A spread can become a rest element only in the last place; anywhere else the
                // whole pattern is given up.
                if (i + 1 != expression->list.size) {
                    report_fatal(messages::spread_last, element->span);
                    return placeholder();
                }
                check_rest_target(element, true);
                auto* rest = make(NodeKind::RestElement, element->span);
                rest->a = to_assignment_target(element->a, false);
                // The rest element is stored in `a` and not in the list: `[x, ...y]` becomes a
                // list of one with the rest beside it. Code that walks a pattern has to look at
                // both.
                pattern->a = rest;
                continue;
            }
            // Inside a literal that becomes a pattern, an assignment means a default: `[a = 1]`
            // turns into an AssignmentPattern with target `a` and initializer `1`.
            if (element->kind == NodeKind::AssignmentExpression) {
                if (element->op != static_cast<std::uint8_t>(ast::AssignmentOperator::Assign)) {
                    // Recorded, and the default is kept as if written with `=`.
                    report_error(messages::only_equals_default, element->span, messages::only_equals_default_help);
                }
                auto* with_default = make(NodeKind::AssignmentPattern, element->span);
                with_default->a = element->a;
                with_default->b = element->b;
                elements.push_back(to_nested_target(with_default));
                continue;
            }
            elements.push_back(to_nested_target(element));
        }
        pattern->list = make_list(elements);
        return pattern;
    }
    case NodeKind::ObjectExpression: {
        auto* pattern = make(NodeKind::ObjectPattern, expression->span);
        NodeVector properties;
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            Node* property = expression->list[i];
            if (property->kind == NodeKind::SpreadElement) {
                if (i + 1 != expression->list.size) {
                    report_fatal(messages::spread_last, property->span);
                    return placeholder();
                }
                check_rest_target(property, false);
                auto* rest = make(NodeKind::RestElement, property->span);
                // to_simple_target is used here, not to_assignment_target as in the array case, so
                // a nested literal such as `{ ...{ a } } = x` cannot become a pattern.
                rest->a = to_simple_target(property->a);
                pattern->a = rest;
                continue;
            }
            // Methods, getters and setters have no value that could be assigned to, so only plain
            // `key: value` and shorthand properties go further.
            if (property->has(ast::NodeFlags::Method)
                || property->op != static_cast<std::uint8_t>(ast::PropertyKind::Init)) {
                report_fatal(messages::cannot_assign, property->span);
                return placeholder();
            }
            auto* target = make(NodeKind::PatternProperty, property->span);
            // Only these two flags carry over to the pattern; any others on the literal's property
            // are masked out.
            target->flags = property->flags & (ast::NodeFlags::Shorthand | ast::NodeFlags::Computed);
            target->a = property->a;
            Node* value = property->b;
            if (property->has(ast::NodeFlags::Shorthand)) {
                // `{ a = 1 }` is an error in an object literal but legal in a pattern. The note
                // kept under the property's start is removed now that the literal has turned out
                // to be a pattern.
                m_cover_initializers.erase(property->span.start);
                // A shorthand value is moved over without conversion, unlike the values after a
                // colon below.
                target->b = value;
            } else if (value->kind == NodeKind::AssignmentExpression) {
                if (value->op != static_cast<std::uint8_t>(ast::AssignmentOperator::Assign)) {
                    // Recorded, and the default is kept as if written with `=`.
                    report_error(messages::only_equals_default, value->span, messages::only_equals_default_help);
                }
                auto* with_default = make(NodeKind::AssignmentPattern, value->span);
                with_default->a = value->a;
                with_default->b = value->b;
                target->b = to_nested_target(with_default);
            } else {
                target->b = to_nested_target(value);
            }
            properties.push_back(target);
        }
        pattern->list = make_list(properties);
        return pattern;
    }
    // The expression has already been made into a pattern with a default, so there is nothing left
    // to convert.
    case NodeKind::AssignmentPattern:
        return expression;
    default:
        return to_simple_target(expression);
    }
}

// An expression from an arrow function's parenthesized head as a binding pattern.
Node* Parser::to_binding_pattern(Node* expression)
{
    // Bindings are stricter than assignment targets: member accesses and parenthesized names have
    // no case below, so `(a.b) => 0` and `((a)) => 0` end in the fatal error at the bottom.
    // Pattern kinds are accepted beside literals because part of the input may already be
    // converted, as the left side of `[a] = []` is.
    if (has_fatal()) {
        return placeholder();
    }
    switch (expression->kind) {
    case NodeKind::IdentifierReference: {
        // A new node is made and the reference is left unchanged; both use the same text and span.
        auto* id = make(NodeKind::BindingIdentifier, expression->span);
        id->text = expression->text;
        return id;
    }
    case NodeKind::AssignmentExpression: {
        // A compound operator, as in `(a += 1) => 0`, is fatal here, whereas to_assignment_target
        // records the error and keeps the default.
        if (expression->op != static_cast<std::uint8_t>(ast::AssignmentOperator::Assign)) {
            break;
        }
        auto* pattern = make(NodeKind::AssignmentPattern, expression->span);
        pattern->a = to_binding_pattern(expression->a);
        pattern->b = expression->b;
        return pattern;
    }
    case NodeKind::AssignmentPattern: {
        auto* pattern = make(NodeKind::AssignmentPattern, expression->span);
        // The outer node already has the right kind, but its left side may still hold references,
        // so it is rebuilt with a converted target. The initializer stays an ordinary expression.
        pattern->a = to_binding_pattern(expression->a);
        pattern->b = expression->b;
        return pattern;
    }
    case NodeKind::ArrayExpression:
    case NodeKind::ArrayPattern: {
        auto* pattern = make(NodeKind::ArrayPattern, expression->span);
        NodeVector elements;
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            Node* element = expression->list[i];
            if (!element) {
                elements.push_back(nullptr);
                continue;
            }
            if (element->kind == NodeKind::SpreadElement) {
                // A comma after the rest is fatal in a binding: `([...a,]) => 0` stops here, while
                // `[...a,] = x` only records an error.
                if (i + 1 != expression->list.size || element->has(ast::NodeFlags::Tail)) {
                    report_fatal(messages::rest_element_last, element->span);
                    return placeholder();
                }
                auto* rest = make(NodeKind::RestElement, element->span);
                rest->a = to_binding_pattern(element->a);
                // `...a = 1` was read as a spread of the assignment `a = 1`, which converts to a
                // pattern with a default. The kind is therefore tested after the conversion.
                if (rest->a->kind == NodeKind::AssignmentPattern) {
                    report_fatal(messages::rest_initializer, element->span);
                    return placeholder();
                }
                pattern->a = rest;
                continue;
            }
            elements.push_back(to_binding_pattern(element));
        }
        // In a literal the rest is a spread at the end of the list, handled in the loop. In a
        // finished pattern it sits in `a`, outside the list, and needs its own conversion.
        if (expression->kind == NodeKind::ArrayPattern && expression->a) {
            auto* rest = make(NodeKind::RestElement, expression->a->span);
            rest->a = to_binding_pattern(expression->a->a);
            pattern->a = rest;
        }
        pattern->list = make_list(elements);
        return pattern;
    }
    case NodeKind::ObjectExpression:
    case NodeKind::ObjectPattern: {
        auto* pattern = make(NodeKind::ObjectPattern, expression->span);
        NodeVector properties;
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            Node* property = expression->list[i];
            if (property->kind == NodeKind::SpreadElement) {
                if (i + 1 != expression->list.size || property->has(ast::NodeFlags::Tail)) {
                    report_fatal(messages::rest_element_last, property->span);
                    return placeholder();
                }
                // An object rest in a binding must be a plain name, so nested patterns, member
                // accesses and parenthesized names are all refused.
                if (property->a->kind != NodeKind::IdentifierReference) {
                    report_fatal(messages::invalid_rest_element, property->span, messages::invalid_rest_element_help);
                    return placeholder();
                }
                auto* rest = make(NodeKind::RestElement, property->span);
                rest->a = to_binding_pattern(property->a);
                pattern->a = rest;
                continue;
            }
            // The kind is tested first because this loop also sees PatternProperty nodes, when the
            // input is already an ObjectPattern; these skip the method and accessor test.
            if (property->kind == NodeKind::Property
                && (property->has(ast::NodeFlags::Method)
                    || property->op != static_cast<std::uint8_t>(ast::PropertyKind::Init))) {
                // This leaves only the loop, not the switch. The property is not added, and the
                // count check after the loop turns the shortfall into an error.
                break;
            }
            auto* target = make(NodeKind::PatternProperty, property->span);
            target->flags = property->flags & (ast::NodeFlags::Shorthand | ast::NodeFlags::Computed);
            target->a = property->a;
            if (property->has(ast::NodeFlags::Shorthand)) {
                m_cover_initializers.erase(property->span.start);
            }
            target->b = to_binding_pattern(property->b);
            properties.push_back(target);
        }
        if (expression->kind == NodeKind::ObjectPattern && expression->a) {
            auto* rest = make(NodeKind::RestElement, expression->a->span);
            rest->a = to_binding_pattern(expression->a->a);
            pattern->a = rest;
        }
        // A fatal error from a nested conversion is passed on before the count check, which would
        // otherwise report again for the same object.
        if (has_fatal()) {
            return placeholder();
        }
        // Detects a loop that stopped early. For `({ a, m() {}, b }) => 0` it ends at index 1 with
        // one property, and 1 + 0 differs from 3. A source that is already an ObjectPattern is
        // exempt, as its list never counted the rest.
        if (properties.size() + (pattern->a ? 1 : 0) != expression->list.size
            && expression->kind == NodeKind::ObjectExpression) {
            report_fatal(messages::unexpected_token, expression->span);
            return placeholder();
        }
        pattern->list = make_list(properties);
        return pattern;
    }
    case NodeKind::BindingIdentifier:
        return expression;
    default:
        break;
    }
    report_fatal(messages::unexpected_token, expression->span);
    return placeholder();
}

Node* Parser::to_arrow_parameters(Node*, std::uint32_t start, Node* rest)
{
    // The span runs from the caller's `start` to the end of the last token consumed, so this must
    // be called before the parser moves on to later tokens.
    auto* params = make(NodeKind::FormalParameters, Span { start, m_prev_end });
    params->op = static_cast<std::uint8_t>(ast::ParameterKind::ArrowFormalParameters);
    if (rest) {
        // Only a plain name still needs converting to a binding; any other argument is kept as it
        // stands.
        rest->a = rest->a->kind == NodeKind::IdentifierReference ? to_binding_pattern(rest->a) : rest->a;
        params->a = rest;
    }
    return params;
}

Node* Parser::parse_binding_pattern()
{
    // Nested patterns come back through this method, by way of the array and object parsers and
    // parse_binding_element, so one guard here covers every level. It has to stay alive until the
    // return.
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    if (at(Kind::LBrack)) {
        return parse_array_binding_pattern();
    }
    if (at(Kind::LCurly)) {
        return parse_object_binding_pattern();
    }
    return parse_binding_identifier();
}

Node* Parser::parse_binding_element()
{
    // Taken before the target is read, so that the node for `a = 1` covers the name as well as the
    // default.
    auto const start = this->start();
    auto* target = parse_binding_pattern();
    if (at(Kind::Eq)) {
        bump();
        // A default allows the `in` operator even where the surrounding code does not, as in the
        // head of a `for` loop.
        auto* init = parse_assignment_expression_with_in();
        auto* pattern = make(NodeKind::AssignmentPattern, start);
        pattern->a = target;
        pattern->b = init;
        return pattern;
    }
    return target;
}

Node* Parser::parse_array_binding_pattern()
{
    auto const start = this->start();
    auto const opener = span();
    bump();
    NodeVector elements;
    Node* rest = nullptr;
    while (!has_fatal() && !at(Kind::RBrack) && !at(Kind::Eof)) {
        // A comma where an element should start is a hole. In `[a, , b]` the first comma is
        // consumed after `a` and the second lands here. In `[a,]` the closing bracket ends the
        // loop instead, so a trailing comma adds no element.
        if (at(Kind::Comma)) {
            bump();
            elements.push_back(nullptr);
            continue;
        }
        if (at(Kind::Dot3)) {
            auto const rest_start = this->start();
            bump();
            rest = make(NodeKind::RestElement, rest_start);
            rest->a = parse_binding_pattern();
            // The node was made before its argument was read, so its end has to be moved once the
            // argument is complete.
            rest->span.end = m_prev_end;
            if (at(Kind::Eq)) {
                report_fatal(messages::rest_initializer, span());
                return placeholder();
            }
            if (at(Kind::Comma)) {
                auto const comma = span();
                // One token of lookahead separates `[...a,]`, which is recorded and parsed on,
                // from `[...a, b]`, which is fatal.
                if (peek().kind != Kind::RBrack) {
                    report_fatal(messages::rest_element_last, comma);
                    return placeholder();
                }
                // `[...a,]`: recorded, and the pattern still stands.
                push_error(make_diagnostic(
                    fill_message(messages::trailing_comma, { messages::rest_trailing_comma_subject }), comma)
                               .with_help(std::string(messages::trailing_comma_help)));
                bump();
            }
            break;
        }
        elements.push_back(parse_binding_element());
        if (at(Kind::RBrack)) {
            break;
        }
        if (!at(Kind::Comma)) {
            // When the lexer is the cause of the trouble, the unexpected token is reported rather
            // than a missing comma or bracket.
            if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
                report_unexpected();
                return placeholder();
            }
            report_list_error("]", opener);
            return placeholder();
        }
        bump();
    }
    expect_closing(Kind::RBrack, opener);
    auto* pattern = make(NodeKind::ArrayPattern, start);
    pattern->a = rest;
    pattern->list = make_list(elements);
    return pattern;
}

Node* Parser::parse_object_binding_pattern()
{
    auto const start = this->start();
    auto const opener = span();
    bump();
    NodeVector properties;
    Node* rest = nullptr;
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
        if (at(Kind::Dot3)) {
            auto const rest_start = this->start();
            bump();
            // The test is made before any node is built, so `{ ...[a] }` gets the specific rest
            // message. `await` and `yield` are let through to parse_binding_identifier.
            if (!(lexer::is_identifier_like(kind()) || at(Kind::Await) || at(Kind::Yield))) {
                report_fatal(messages::invalid_rest_element, span(), messages::invalid_rest_element_help);
                return placeholder();
            }
            rest = make(NodeKind::RestElement, rest_start);
            rest->a = parse_binding_identifier();
            rest->span.end = m_prev_end;
            // Any comma after an object rest is fatal, even directly before the closing brace,
            // unlike in the array form.
            if (at(Kind::Comma)) {
                report_fatal(messages::rest_element_last, span());
                return placeholder();
            }
            break;
        }
        auto const property_start = this->start();
        // Copied before the key is consumed, because the shorthand checks below need the token's
        // kind, which the key node does not carry.
        Token const key_token = m_token;
        bool computed = false;
        auto* key = parse_property_key(computed);
        if (key->kind == NodeKind::PrivateIdentifier) {
            [&]() __attribute__((noinline, cold))
            {
                set_fatal_error(
                    make_diagnostic(fill_message(messages::private_property_name, { key->text_view() }), key->span));
            }
            ();
            return placeholder();
        }
        auto* property = make(NodeKind::PatternProperty, property_start);
        property->a = key;
        if (computed) {
            property->flags |= ast::NodeFlags::Computed;
        }
        if (eat(Kind::Colon)) {
            property->b = parse_binding_element();
        } else {
            // Without a colon the key is also the name being bound, so strings, numbers, computed
            // keys and reserved words are refused: `{ if: x }` is legal, `{ if }` is not.
            if (computed || key->kind != NodeKind::IdentifierName
                || !(lexer::is_identifier_like(key_token.kind) || key_token.kind == Kind::Await
                    || key_token.kind == Kind::Yield)) {
                report_fatal(messages::unexpected_token, key->span);
                return placeholder();
            }
            // The shorthand name never goes through parse_binding_identifier, so reserved words
            // are checked here. The mask makes the `await` test true only if Await is set and
            // StaticBlock is not; with both set the result differs from Await and nothing is
            // reported.
            if ((key_token.kind == Kind::Await
                    && (m_context & (Context::Await | Context::StaticBlock)) == Context::Await)
                || (key_token.kind == Kind::Yield && (m_context & Context::Yield))) [[unlikely]] {
                report_reserved_binding(key_token);
            }
            property->flags |= ast::NodeFlags::Shorthand;
            // The key and the binding are separate nodes with the same text and span, so a
            // shorthand has the same shape as `{ a: a }`, apart from the flag.
            auto* id = make(NodeKind::BindingIdentifier, key->span);
            id->text = key->text;
            if (at(Kind::Eq)) {
                bump();
                auto* pattern = make(NodeKind::AssignmentPattern, property_start);
                pattern->a = id;
                pattern->b = parse_assignment_expression_with_in();
                // The pattern was made before its default was read, so its end is set afterwards;
                // for `{ a = 1 }` it then covers name and default.
                pattern->span.end = m_prev_end;
                property->b = pattern;
            } else {
                property->b = id;
            }
        }
        property->span.end = m_prev_end;
        properties.push_back(property);
        if (at(Kind::RCurly)) {
            break;
        }
        if (!at(Kind::Comma)) {
            if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
                report_unexpected();
                return placeholder();
            }
            report_list_error("}", opener);
            return placeholder();
        }
        bump();
    }
    expect_closing(Kind::RCurly, opener);
    auto* pattern = make(NodeKind::ObjectPattern, start);
    pattern->a = rest;
    pattern->list = make_list(properties);
    return pattern;
}

Node* Parser::parse_formal_parameters(ast::ParameterKind kind)
{
    auto const start = this->start();
    auto const opener = span();
    expect(Kind::LParen);
    NodeVector parameters;
    Node* rest = nullptr;
    if (!parse_parameter_items(parameters, rest, opener)) {
        return placeholder();
    }
    // Made after the closing parenthesis has been consumed, so that the span can cover the whole
    // list, both parentheses included.
    auto* params = make(NodeKind::FormalParameters, start);
    params->op = static_cast<std::uint8_t>(kind);
    params->a = rest;
    params->list = make_list(parameters);
    return params;
}

// Expects the opening parenthesis to be consumed already and consumes the closing one itself.
// False means the list was given up and the caller must drop it. True does not rule out a fatal
// error: one raised inside a parameter ends the loop and still reaches the last return.
bool Parser::parse_parameter_items(NodeVector& parameters, Node*& rest, Span opener)
{
    while (!has_fatal() && !at(Kind::RParen) && !at(Kind::Eof)) {
        if (at(Kind::At)) {
            auto* decorators = parse_decorators();
            // Each decorator gets its own recorded error, and the parameter after them is still
            // parsed.
            for (auto* decorator : decorators->list) {
                report_error(messages::decorators_not_valid, decorator->span);
            }
        }
        if (at(Kind::Dot3)) {
            auto const rest_start = this->start();
            bump();
            rest = make(NodeKind::RestElement, rest_start);
            rest->a = parse_binding_pattern();
            rest->span.end = m_prev_end;
            if (at(Kind::Eq)) {
                report_fatal(messages::rest_initializer, span());
                return false;
            }
            if (at(Kind::Comma)) {
                auto const comma = span();
                // Both outcomes are fatal, so the comma can be consumed instead of peeked past.
                // `(...a,)` is reported at the comma and `(...a, b)` at the rest parameter.
                bump();
                if (at(Kind::RParen)) {
                    [&]() __attribute__((noinline, cold))
                    {
                        set_fatal_error(make_diagnostic(
                            fill_message(messages::trailing_comma, { messages::rest_trailing_comma_subject }), comma)
                                            .with_help(std::string(messages::trailing_comma_help)));
                    }
                    ();
                } else {
                    report_fatal(messages::rest_parameter_last, rest->span);
                }
                return false;
            }
            break;
        }
        if (modifier_kind_of_token(this->kind()) != ModifierKind::None) [[unlikely]] {
            parameters.push_back(parse_modified_parameter());
        } else {
            parameters.push_back(parse_binding_element());
        }
        if (at(Kind::RParen)) {
            break;
        }
        if (!at(Kind::Comma)) {
            report_list_error(")", opener);
            return false;
        }
        // After an ordinary parameter a trailing comma is fine: in `(a, b,)` the loop condition
        // then sees the closing parenthesis and stops.
        bump();
    }
    expect_closing(Kind::RParen, opener);
    return true;
}

// A parameter that may begin with modifier words: every one is refused (they belong to the typed
// dialect), and one that makes a parameter property refuses a pattern too.
Node* Parser::parse_modified_parameter()
{
    Modifiers modifiers;
    parse_modifiers(modifiers, false, false);
    if (modifiers.flags) {
        // The mask has one bit for each modifier kind, so every modifier found is covered; with
        // three kinds it would be 0b111.
        report_modifiers(modifiers, static_cast<std::uint16_t>((1u << modifier_kinds) - 1),
            messages::parameter_modifiers, "8012", messages::no_modifiers_allowed_help);
    }
    auto* element = parse_binding_element();
    auto const property = modifier_bit(ModifierKind::Private) | modifier_bit(ModifierKind::Protected)
        | modifier_bit(ModifierKind::Public) | modifier_bit(ModifierKind::Readonly)
        | modifier_bit(ModifierKind::Override);
    // Skipped after a fatal error, when the element may be only a placeholder.
    if ((modifiers.flags & property) && !has_fatal()) {
        // A default is looked through, so `private a = 1` counts as a plain name, while `private {
        // a } = b` gets this error on top of the modifier error above.
        auto const* target = element->kind == NodeKind::AssignmentPattern ? element->a : element;
        if (target && target->kind != NodeKind::BindingIdentifier) {
            report_error(messages::parameter_property_pattern, element->span, {}, "1187");
        }
    }
    return element;
}

}
