// Expressions of the grammar.
#include <array>
#include <optional>

#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/numeric_value.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace vellum::js {

using ast::AssignmentOperator;
using ast::BinaryOperator;
using ast::LogicalOperator;

namespace {

// The single place where a token kind is paired with its assignment operator. It runs at compile
// time to fill the table below. The empty answer means "no assignment here" to
// parse_assignment_expression and parse_yield, so a new assignment token has to be added here to
// be seen by both.
constexpr std::optional<AssignmentOperator> assignment_operator_of(Kind k)
{
    switch (k) {
    case Kind::Eq:
        return AssignmentOperator::Assign;
    case Kind::PlusEq:
        return AssignmentOperator::Addition;
    case Kind::MinusEq:
        return AssignmentOperator::Subtraction;
    case Kind::StarEq:
        return AssignmentOperator::Multiplication;
    case Kind::SlashEq:
        return AssignmentOperator::Division;
    case Kind::PercentEq:
        return AssignmentOperator::Remainder;
    case Kind::Star2Eq:
        return AssignmentOperator::Exponential;
    case Kind::ShiftLeftEq:
        return AssignmentOperator::ShiftLeft;
    case Kind::ShiftRightEq:
        return AssignmentOperator::ShiftRight;
    case Kind::ShiftRight3Eq:
        return AssignmentOperator::ShiftRightZeroFill;
    case Kind::PipeEq:
        return AssignmentOperator::BitwiseOr;
    case Kind::CaretEq:
        return AssignmentOperator::BitwiseXor;
    case Kind::AmpEq:
        return AssignmentOperator::BitwiseAnd;
    case Kind::Pipe2Eq:
        return AssignmentOperator::LogicalOr;
    case Kind::Amp2Eq:
        return AssignmentOperator::LogicalAnd;
    case Kind::Question2Eq:
        return AssignmentOperator::LogicalNullish;
    default:
        return std::nullopt;
    }
}

// OPTIMIZATION: one table load per assignment expression instead of a jump through the switch.
constexpr auto assignment_operators = []() {
    // One entry for each value of a byte, so that the lookup by std::uint8_t cannot leave the
    // table. Entries from kind_count upwards stay empty. More than 256 kinds would write past the
    // array during constant evaluation, which does not compile.
    std::array<std::optional<AssignmentOperator>, 256> table {};
    for (int k = 0; k < lexer::kind_count; ++k) {
        table[k] = assignment_operator_of(static_cast<Kind>(k));
    }
    return table;
}();

std::optional<AssignmentOperator> assignment_operator(Kind k)
{
    return assignment_operators[static_cast<std::uint8_t>(k)];
}

// What the binary loop needs to know of a token. Precedence 0 means that the token is no binary
// operator. `op` holds a LogicalOperator when `logical` is set and a BinaryOperator otherwise, so
// its number must not be read without the flag.
struct BinaryInfo {
    int precedence;
    bool logical;
    std::uint8_t op;
};

BinaryInfo binary_info(Kind k)
{
    switch (k) {
    case Kind::Question2:
        return { 1, true, static_cast<std::uint8_t>(LogicalOperator::Coalesce) };
    case Kind::Pipe2:
        return { 2, true, static_cast<std::uint8_t>(LogicalOperator::Or) };
    case Kind::Amp2:
        return { 3, true, static_cast<std::uint8_t>(LogicalOperator::And) };
    case Kind::Pipe:
        return { 4, false, static_cast<std::uint8_t>(BinaryOperator::BitwiseOr) };
    case Kind::Caret:
        return { 5, false, static_cast<std::uint8_t>(BinaryOperator::BitwiseXor) };
    case Kind::Amp:
        return { 6, false, static_cast<std::uint8_t>(BinaryOperator::BitwiseAnd) };
    case Kind::Eq2:
        return { 7, false, static_cast<std::uint8_t>(BinaryOperator::Equality) };
    case Kind::Neq:
        return { 7, false, static_cast<std::uint8_t>(BinaryOperator::Inequality) };
    case Kind::Eq3:
        return { 7, false, static_cast<std::uint8_t>(BinaryOperator::StrictEquality) };
    case Kind::Neq2:
        return { 7, false, static_cast<std::uint8_t>(BinaryOperator::StrictInequality) };
    case Kind::LAngle:
        return { 8, false, static_cast<std::uint8_t>(BinaryOperator::LessThan) };
    case Kind::LtEq:
        return { 8, false, static_cast<std::uint8_t>(BinaryOperator::LessEqualThan) };
    case Kind::RAngle:
        return { 8, false, static_cast<std::uint8_t>(BinaryOperator::GreaterThan) };
    case Kind::GtEq:
        return { 8, false, static_cast<std::uint8_t>(BinaryOperator::GreaterEqualThan) };
    case Kind::Instanceof:
        return { 8, false, static_cast<std::uint8_t>(BinaryOperator::Instanceof) };
    case Kind::In:
        return { 8, false, static_cast<std::uint8_t>(BinaryOperator::In) };
    case Kind::ShiftLeft:
        return { 9, false, static_cast<std::uint8_t>(BinaryOperator::ShiftLeft) };
    case Kind::ShiftRight:
        return { 9, false, static_cast<std::uint8_t>(BinaryOperator::ShiftRight) };
    case Kind::ShiftRight3:
        return { 9, false, static_cast<std::uint8_t>(BinaryOperator::ShiftRightZeroFill) };
    case Kind::Plus:
        return { 10, false, static_cast<std::uint8_t>(BinaryOperator::Addition) };
    case Kind::Minus:
        return { 10, false, static_cast<std::uint8_t>(BinaryOperator::Subtraction) };
    case Kind::Star:
        return { 11, false, static_cast<std::uint8_t>(BinaryOperator::Multiplication) };
    case Kind::Slash:
        return { 11, false, static_cast<std::uint8_t>(BinaryOperator::Division) };
    case Kind::Percent:
        return { 11, false, static_cast<std::uint8_t>(BinaryOperator::Remainder) };
    case Kind::Star2:
        return { 12, false, static_cast<std::uint8_t>(BinaryOperator::Exponential) };
    default:
        return { 0, false, 0 };
    }
}

// The kind is tested first because `op` holds numbers of different enums in different node kinds;
// the number alone would match unrelated nodes.
bool is_logical(Node const* node, LogicalOperator op)
{
    return node->kind == NodeKind::LogicalExpression && node->op == static_cast<std::uint8_t>(op);
}

}

int Parser::binary_precedence(Kind k) const { return binary_info(k).precedence; }

// Reads one or more assignment expressions separated by commas. A single one goes back unchanged;
// a SequenceExpression is made only when a comma follows. The caller's context holds for every
// item, so a caller inside brackets has to allow `in` itself.
Node* Parser::parse_expression()
{
    auto const start = this->start();
    auto* first = parse_assignment_expression();
    if (!at(Kind::Comma)) {
        return first;
    }
    NodeVector items { first };
    while (eat(Kind::Comma) && !has_fatal()) {
        items.push_back(parse_assignment_expression());
    }
    auto* sequence = make(NodeKind::SequenceExpression, start);
    sequence->list = make_list(items);
    return sequence;
}

// Allows `in` for one nested expression, even where the surrounding context forbids it, as in the
// head of a `for`. The scope object puts the old context back on return.
Node* Parser::parse_assignment_expression_with_in()
{
    ContextScope with_in(*this, Context::In, 0);
    return parse_assignment_expression();
}

// Tries the forms that only lookahead can tell apart first: `yield`, then arrows with one bare
// parameter. What remains is read as a unary and binary expression, and the next token decides
// whether it was the test of a conditional, the target of an assignment or the whole result.
// Parenthesized arrow heads are handled further down, from parse_primary.
Node* Parser::parse_assignment_expression()
{
    DepthGuard guard(*this);
    // Failure is answered with a placeholder node and not with null, so callers can read the
    // `kind` of a result without testing the pointer first.
    if (!guard.ok) {
        return placeholder();
    }
    auto const start = this->start();
    if (at(Kind::Yield) && !m_token.escaped) {
        if (m_context & Context::Yield) {
            return parse_yield();
        }
        // Outside a generator `yield` is a name, unless an operand follows on the same line:
        // then it reads as the operator that it cannot be here.
        Token const next = peek();
        if (!next.is_on_new_line && lexer::starts_operand(next.kind)) {
            // The span covers the five letters of `yield`; the word is known to be unescaped here,
            // so its source length is 5.
            report_error(
                messages::yield_outside_generator, { start, start + 5 }, messages::yield_outside_generator_help);
            // The error is not fatal. With the Yield context set, the operand is parsed as it
            // would be in a generator, so a nested `yield` in it is taken as an operator without a
            // second report.
            ContextScope const in_generator(*this, Context::Yield, 0);
            return parse_yield();
        }
    }
    // Arrow functions with one plain parameter: `x => ...`, `async x => ...`.
    if ((lexer::is_identifier_like(kind()) || at(Kind::Await)) && (at(Kind::Async) || arrow_may_follow())) {
        Token const next = peek();
        // Where the Await context holds, `await` is the operator and cannot name a parameter, so
        // `await => 1` is left to the unary path.
        if (next.kind == Kind::Arrow && !(at(Kind::Await) && (m_context & Context::Await))) {
            if (next.is_on_new_line) {
                report_fatal(messages::newline_before_arrow, next.span(), messages::newline_before_arrow_help);
                return placeholder();
            }
            auto* id = parse_binding_identifier();
            // The parameter list has no parentheses of its own here, so it takes the span of its
            // only name.
            auto* params = make(NodeKind::FormalParameters, id->span);
            params->op = static_cast<std::uint8_t>(ast::ParameterKind::ArrowFormalParameters);
            params->list = make_list({ id });
            return finish_arrow(start, params, false);
        }
        if (at(Kind::Async) && !m_token.escaped && !next.is_on_new_line
            && (lexer::is_identifier_like(next.kind) || next.kind == Kind::Await)) {
            // Two tokens of lookahead tell `async x => 1` from `async` used as a name. Nothing has
            // been consumed yet, so when no arrow follows the ordinary path starts again from
            // `async`.
            Token const third = peek2();
            if (third.kind == Kind::Arrow) {
                bump();
                if (third.is_on_new_line) {
                    report_fatal(messages::newline_before_arrow, third.span(), messages::newline_before_arrow_help);
                    return placeholder();
                }
                // ECMA-262 AsyncArrowBindingIdentifier: BindingIdentifier[?Yield, +Await].
                Node* id;
                {
                    // The scope ends before finish_arrow runs, because that method works out the
                    // context of the body from the surrounding one.
                    ContextScope const async_name(*this, Context::Await, 0);
                    id = parse_binding_identifier();
                }
                auto* params = make(NodeKind::FormalParameters, id->span);
                params->op = static_cast<std::uint8_t>(ast::ParameterKind::ArrowFormalParameters);
                params->list = make_list({ id });
                return finish_arrow(start, params, true);
            }
        }
    }
    Node* left = parse_unary();
    // The grammar gives an arrow function no operators after it, so it skips the binary,
    // conditional and assignment steps below.
    if (left->kind == NodeKind::ArrowFunctionExpression) {
        return left;
    }
    // Minimum 0 admits every binary operator, since the levels start at 1. The whole binary
    // expression is thus read before `?` is looked at, and in `a || b ? c : d` the test is `a ||
    // b`.
    left = parse_binary(start, left, 0);
    if (at(Kind::Question)) {
        return parse_conditional(start, left);
    }
    if (auto op = assignment_operator(kind())) {
        // Plain `=` alone may take an array or object pattern on its left, as in `[a, b] = c`. The
        // compound operators read the old value first and need a simple target.
        bool const simple = *op != AssignmentOperator::Assign;
        if ((*op == AssignmentOperator::LogicalOr || *op == AssignmentOperator::LogicalAnd
                || *op == AssignmentOperator::LogicalNullish)
            && left->kind == NodeKind::CallExpression) [[unlikely]] {
            // The run-time ReferenceError that sloppy code keeps for `f() = 1` and `f() += 1`
            // does not extend to the logical assignments: an early error.
            report_fatal(messages::cannot_assign, left->span);
            return placeholder();
        }
        // The left side was read as an expression and is turned into a target only now that the
        // operator is known. This comes before the right side is parsed, so problems of the target
        // are found ahead of those in the value.
        auto* target = to_assignment_target(left, simple);
        bump();
        // Recursion makes assignment group to the right: `a = b = c` is `a = (b = c)`.
        auto* value = parse_assignment_expression();
        auto* assignment = make(NodeKind::AssignmentExpression, start);
        assignment->op = static_cast<std::uint8_t>(*op);
        assignment->a = target;
        assignment->b = value;
        return assignment;
    }
    return left;
}

// Called at `?` with the test already parsed; `start` is where the test begins, so the node covers
// it too. The middle part always allows `in`, while the last part keeps the caller's context. Both
// parts are assignment expressions, so `a ? b : c ? d : e` nests in the last part.
Node* Parser::parse_conditional(std::uint32_t start, Node* test)
{
    auto const question = span();
    bump();
    Node* consequent = parse_assignment_expression_with_in();
    if (!at(Kind::Colon)) {
        // When the lexer could not make out the token, or the source ended with lexer errors, a
        // missing `:` is not the cause, so the general report is used. The list parsers below make
        // the same distinction.
        if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
            report_unexpected();
            return placeholder();
        }
        // Kept out of line because building the message needs several temporary strings, which
        // would otherwise enlarge the frame of a method that recurses.
        [&]() __attribute__((noinline, cold))
        {
            set_fatal_error(
                make_diagnostic(fill_message(messages::expected_found, { ":", lexer::kind_display_text(kind()) }))
                    .with_label(span(), fill_message(messages::expected_label, { ":" }), true)
                    .with_label({ start, question.end }, std::string(messages::conditional_starts_here)));
        }
        ();
        return placeholder();
    }
    bump();
    Node* alternate = parse_assignment_expression();
    auto* conditional = make(NodeKind::ConditionalExpression, start);
    conditional->a = test;
    conditional->b = consequent;
    conditional->c = alternate;
    return conditional;
}

// Reads one right operand together with the operators that bind tighter than `min_precedence`. A
// private name is let in because `a || #x in b` is valid: with minimum 2 the `in` at 8 is taken
// here. In `a + #x in b` the minimum is 10, so the bare `#x` comes back and the caller refuses it.
Node* Parser::parse_binary_operand(std::uint32_t start, int min_precedence)
{
    Node* operand = at(Kind::PrivateIdentifier) ? parse_private_identifier() : parse_unary();
    return parse_binary(start, operand, min_precedence);
}

// Precedence climbing: the loop folds operators above `min_precedence` into `left` and leaves the
// others to the caller. Each turn makes `left` the left child of a new node, so a long `a + b + c`
// grows the tree through the loop and not through recursion on the left side.
Node* Parser::parse_binary_operators(std::uint32_t start, Node* left, int min_precedence)
{
    if (left->kind == NodeKind::ArrowFunctionExpression) {
        return left;
    }
    while (!has_fatal()) {
        // A `>` may be the first character of a longer operator such as `>>`, `>=` or `>>=`, and
        // has to be rescanned before its precedence is looked up: `>` has 8 and `>>` has 9. If it
        // turns out to be an assignment operator, its precedence is 0, the loop ends and
        // parse_assignment_expression takes it.
        if (at(Kind::RAngle)) {
            m_token = m_lexer.rescan_greater(m_token);
        }
        // In a context without In, as in the head of `for (x in y)`, the word belongs to the
        // statement and must be left unconsumed.
        if (at(Kind::In) && !(m_context & Context::In)) {
            break;
        }
        auto const info = binary_info(kind());
        if (info.precedence == 0) {
            if ((at(Kind::As) || at(Kind::Satisfies)) && !m_token.escaped && !m_token.is_on_new_line) {
                // The typed dialect's `x as T` and `x satisfies T`: never ECMAScript. The type is
                // read first, so its own errors come before this one; the parse goes on.
                bool const as = at(Kind::As);
                bump();
                read_type();
                if (has_fatal()) {
                    return placeholder();
                }
                report_error(as ? messages::type_assertion : messages::type_satisfaction, { start, m_prev_end }, {},
                    as ? "8016" : "8037");
                // No node is made for the type: `left` stays the expression before `as` or
                // `satisfies`, and the loop looks for the next operator.
                continue;
            }
            break;
        }
        bool const right_assoc = kind() == Kind::Star2;
        // On equal precedence a left-associative operator stops and a right-associative one goes
        // on. For `a - b - c` the inner call has minimum 10, meets the second `-` at 10 and
        // returns `b`, which gives `(a - b) - c`.
        if (right_assoc ? info.precedence < min_precedence : info.precedence <= min_precedence) {
            break;
        }
        // The one valid use of a bare private name as an operand is on the left of `in`, so `#x +
        // 1` stops here before its right side is read.
        if (left->kind == NodeKind::PrivateIdentifier && kind() != Kind::In) {
            report_fatal(messages::unexpected_private_identifier, left->span);
            return placeholder();
        }
        // The grammar forbids `-a ** b` and `await a ** b`, since it is unclear whether the prefix
        // or the power applies first. Parentheses have to settle it.
        if (right_assoc && (left->kind == NodeKind::UnaryExpression || left->kind == NodeKind::AwaitExpression)) {
            bool const unary = left->kind == NodeKind::UnaryExpression;
            report_fatal(messages::unexpected_exponentiation, left->span,
                fill_message(messages::exponentiation_help, { unary ? "unary" : "await" }));
            return placeholder();
        }
        Kind const operator_kind = kind();
        bump();
        // Remembered from before the operand is parsed, so that an arrow standing directly after
        // the operator can be told from one in parentheses.
        auto const right_start = this->start();
        Node* right;
        if (right_assoc) [[unlikely]] {
            // The right operand of `**` nests (`a ** b ** c` is `a ** (b ** c)`): one unit each.
            DepthGuard guard(*this);
            if (!guard.ok) {
                return placeholder();
            }
            // One less than its own level, so that a following `**` is accepted: for `a ** b ** c`
            // the inner call gets 11, and 12 is not below it. A `*` at 11 is not above it and ends
            // the operand, so `a ** b * c` is `(a ** b) * c`.
            right = parse_binary_operand(right_start, info.precedence - 1);
        } else {
            right = parse_binary_operand(right_start, info.precedence);
        }
        if (right->kind == NodeKind::PrivateIdentifier) {
            report_fatal(messages::unexpected_private_identifier, right->span);
            return placeholder();
        }
        // An arrow function is an AssignmentExpression, never the operand of a binary operator
        // (`a in () => {}`); a parenthesized one starts after its parenthesis.
        if (right->kind == NodeKind::ArrowFunctionExpression && right->span.start == right_start) [[unlikely]] {
            report_fatal(messages::unexpected_token, right->span);
            return placeholder();
        }
        if (info.logical) {
            auto const op = static_cast<LogicalOperator>(info.op);
            bool mixed = false;
            if (op == LogicalOperator::Coalesce) {
                mixed = is_logical(left, LogicalOperator::Or) || is_logical(left, LogicalOperator::And)
                    || is_logical(right, LogicalOperator::Or) || is_logical(right, LogicalOperator::And);
            } else {
                mixed = is_logical(left, LogicalOperator::Coalesce) || is_logical(right, LogicalOperator::Coalesce);
            }
            if (mixed) {
                report_fatal(messages::mixed_coalesce, { start, m_prev_end }, messages::mixed_coalesce_help);
                return placeholder();
            }
            auto* node = make(NodeKind::LogicalExpression, start);
            node->op = info.op;
            node->a = left;
            node->b = right;
            left = node;
            continue;
        }
        // With a private name on the left the operator is known to be `in`, because the others
        // were refused above. The test gets a node kind of its own, since its left side is a name
        // and not a value.
        if (left->kind == NodeKind::PrivateIdentifier) {
            if (right->kind == NodeKind::PrivateInExpression && right->span.start == right_start) {
                report_error(messages::private_in_right_side, right->span);
            }
            auto* node = make(NodeKind::PrivateInExpression, start);
            node->a = left;
            node->b = right;
            left = node;
            continue;
        }
        (void)operator_kind;
        auto* node = make(NodeKind::BinaryExpression, start);
        node->op = info.op;
        node->a = left;
        node->b = right;
        left = node;
    }
    // At the outermost level nothing can still follow to make the private name valid. On an inner
    // level it is returned as it is, and the caller's check of its right operand refuses it.
    if (left->kind == NodeKind::PrivateIdentifier && min_precedence == 0) {
        report_fatal(messages::unexpected_private_identifier, left->span);
        return placeholder();
    }
    return left;
}

// Reads prefix operators by recursion, so `!-a` is `!(-a)`. Without one it goes on to
// parse_update. `await` and `<` have exits of their own; an `await` that serves as a name takes
// the same way as any other operand.
Node* Parser::parse_unary()
{
    auto const start = this->start();
    std::optional<ast::UnaryOperator> op;
    switch (kind()) {
    case Kind::Plus:
        op = ast::UnaryOperator::Plus;
        break;
    case Kind::Minus:
        op = ast::UnaryOperator::Minus;
        break;
    case Kind::Bang:
        op = ast::UnaryOperator::LogicalNot;
        break;
    case Kind::Tilde:
        op = ast::UnaryOperator::BitwiseNot;
        break;
    case Kind::Typeof:
        op = ast::UnaryOperator::Typeof;
        break;
    case Kind::Void:
        op = ast::UnaryOperator::Void;
        break;
    case Kind::Delete:
        op = ast::UnaryOperator::Delete;
        break;
    case Kind::Await:
        if (m_token.escaped) {
            break;
        }
        if (m_context & Context::Await) {
            return parse_await(start);
        }
        // Outside async code `await` is a name, unless an operand follows on the same line
        // (`await using` and `await of` keep it a name): then it reads as the operator.
        if (Token const next = peek(); !next.is_on_new_line && next.kind != Kind::Using && next.kind != Kind::Of
            && lexer::starts_operand(next.kind)) {
            report_error(messages::await_outside_async, span(), messages::await_outside_async_help);
            // Sets the context that was found missing, so the operand is read as in async code:
            // `await await x` is reported once, for the first word.
            ContextScope const in_async(*this, Context::Await, 0);
            return parse_await(start);
        }
        break;
    case Kind::LAngle:
        return parse_jsx_attempt();
    default:
        break;
    }
    if (!op) {
        return parse_update();
    }
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    bump();
    auto const argument_start = this->start();
    auto* argument = parse_unary();
    // parse_primary lets a private name through when `in` follows, so `!#x in a` arrives here with
    // `#x` as the operand of `!`, which is not allowed.
    if (argument->kind == NodeKind::PrivateIdentifier) {
        report_fatal(messages::unexpected_private_identifier, argument->span);
        return placeholder();
    }
    // Comparing the starts tells a bare arrow from a parenthesized one. In `!() => 1` the argument
    // and the arrow both start at 1, which is refused; in `!(() => 1)` the argument starts at 1
    // and the arrow at 2.
    if (argument->kind == NodeKind::ArrowFunctionExpression && argument->span.start == argument_start) [[unlikely]] {
        report_fatal(messages::unexpected_token, argument->span);
        return placeholder();
    }
    auto* node = make(NodeKind::UnaryExpression, start);
    node->op = static_cast<std::uint8_t>(*op);
    node->a = argument;
    return node;
}

// The caller has decided that `await` is the operator; this method does not look at the context.
// The operand is a unary expression, so `await a + b` is `(await a) + b`.
Node* Parser::parse_await(std::uint32_t start)
{
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    bump();
    auto const argument_start = this->start();
    auto* argument = parse_unary();
    if (argument->kind == NodeKind::ArrowFunctionExpression && argument->span.start == argument_start) [[unlikely]] {
        report_fatal(messages::unexpected_token, argument->span);
        return placeholder();
    }
    auto* node = make(NodeKind::AwaitExpression, start);
    node->a = argument;
    return node;
}

// Reads `++a`, `a++` or a plain operand. The prefix form parses a whole unary expression first and
// leaves it to to_simple_target to settle whether that can be updated. The Prefix flag is the only
// thing that tells `++a` from `a++` in the tree.
Node* Parser::parse_update()
{
    auto const start = this->start();
    if (at(Kind::Plus2) || at(Kind::Minus2)) {
        DepthGuard guard(*this);
        if (!guard.ok) {
            return placeholder();
        }
        auto const op = at(Kind::Plus2) ? ast::UpdateOperator::Increment : ast::UpdateOperator::Decrement;
        bump();
        auto* argument = parse_unary();
        auto* node = make(NodeKind::UpdateExpression, start);
        node->op = static_cast<std::uint8_t>(op);
        node->flags |= ast::NodeFlags::Prefix;
        node->a = to_simple_target(argument);
        return node;
    }
    auto* expression = parse_lhs();
    // A line break before `++` or `--` ends the operand, so `a` followed by `++b` on the next line
    // is two statements and not `a++` and `b`.
    if ((at(Kind::Plus2) || at(Kind::Minus2)) && !m_token.is_on_new_line
        && expression->kind != NodeKind::ArrowFunctionExpression) {
        auto const op = at(Kind::Plus2) ? ast::UpdateOperator::Increment : ast::UpdateOperator::Decrement;
        auto* target = to_simple_target(expression);
        bump();
        auto* node = make(NodeKind::UpdateExpression, start);
        node->op = static_cast<std::uint8_t>(op);
        node->a = target;
        return node;
    }
    return expression;
}

// Reads the base of an operand and then its member accesses, calls and templates. Arrow functions
// and private names are returned before that step: an arrow takes no call after it, and a private
// name is judged by the binary loop.
Node* Parser::parse_lhs()
{
    auto const start = this->start();
    Node* object;
    if (at(Kind::New)) {
        object = parse_new();
    } else if (at(Kind::Super)) {
        object = parse_super();
    } else if (at(Kind::Import)) {
        object = parse_import_expression_or_meta(start);
    } else {
        object = parse_primary();
    }
    if (object->kind == NodeKind::ArrowFunctionExpression || object->kind == NodeKind::PrivateIdentifier) {
        return object;
    }
    // OPTIMIZATION: most operands have no member access or call after them; those skip the
    // loop's frame (which would answer the same object).
    switch (kind()) {
    case Kind::Dot:
    case Kind::QuestionDot:
    case Kind::LBrack:
    case Kind::NoSubstitutionTemplate:
    case Kind::TemplateHead:
    case Kind::LParen:
        break;
    default:
        return object;
    }
    // Each operand starts its own chain state; it becomes true at the first `?.`, and the
    // ChainExpression depends on it.
    bool in_chain = false;
    return parse_member_or_call(start, object, true, in_chain);
}

Node* Parser::parse_super()
{
    auto const start = this->start();
    bump();
    auto* node = make(NodeKind::Super, start);
    // `super` is no value by itself and needs a call or a member access. The error is not fatal
    // and the node is kept. Whether the surrounding function allows `super` is not decided here.
    if (!at(Kind::LParen) && !at(Kind::Dot) && !at(Kind::LBrack)) {
        report_error(messages::bare_super, node->span, messages::bare_super_help);
    }
    return node;
}

// Each turn wraps `object` in one more node, so `a.b(c)` becomes a call whose callee is the member
// access, all sharing the same start. With `allow_call` false, as parse_new needs it, the loop
// stops at `(` and `?.` without consuming them.
Node* Parser::parse_member_or_call(std::uint32_t start, Node* object, bool allow_call, bool& in_chain)
{
    while (!has_fatal()) {
        switch (kind()) {
        case Kind::Dot: {
            bump();
            Node* property;
            NodeKind node_kind = NodeKind::StaticMemberExpression;
            if (at(Kind::PrivateIdentifier)) {
                property = parse_private_identifier();
                node_kind = NodeKind::PrivateFieldExpression;
            } else {
                // Reserved words are names after a dot, as in `a.class`, so an identifier name is
                // read here and not a reference.
                property = parse_identifier_name();
            }
            auto* member = make(node_kind, start);
            member->a = object;
            member->b = property;
            object = member;
            continue;
        }
        case Kind::QuestionDot: {
            // Left unconsumed for parse_new, which refuses an optional chain in its callee with
            // its own messages.
            if (!allow_call) {
                return object;
            }
            if (object->kind == NodeKind::Super) {
                report_unexpected();
                return placeholder();
            }
            in_chain = true;
            auto const question_dot = span();
            bump();
            // Numbers and strings pass this test although they are no property names:
            // parse_identifier_name below then reports the token itself and not the `?.`.
            // Templates pass as well, to get their own message.
            if (!at(Kind::LParen) && !at(Kind::LBrack) && !at(Kind::NoSubstitutionTemplate) && !at(Kind::TemplateHead)
                && !at(Kind::PrivateIdentifier) && !lexer::is_identifier_name(kind())
                && !lexer::is_numeric_literal(kind()) && !at(Kind::Str)) {
                report_fatal(messages::identifier_after_question_dot, question_dot,
                    messages::identifier_after_question_dot_help);
                return placeholder();
            }
            if (at(Kind::LParen)) {
                NodeVector arguments;
                parse_arguments(arguments);
                auto* call = make(NodeKind::CallExpression, start);
                call->a = object;
                call->list = make_list(arguments);
                // The Optional flag marks just the link written with `?.`. In `a?.b.c` the access
                // to `b` has it and the one to `c` does not; the ChainExpression around both shows
                // how far the short circuit reaches.
                call->flags |= ast::NodeFlags::Optional;
                object = call;
                continue;
            }
            if (at(Kind::LBrack)) {
                bump();
                Node* property;
                {
                    ContextScope with_in(*this, Context::In, 0);
                    property = parse_expression();
                }
                expect(Kind::RBrack);
                auto* member = make(NodeKind::ComputedMemberExpression, start);
                member->a = object;
                member->b = property;
                member->flags |= ast::NodeFlags::Optional;
                object = member;
                continue;
            }
            if (at(Kind::NoSubstitutionTemplate) || at(Kind::TemplateHead)) {
                report_fatal(messages::tagged_template_in_chain, span());
                return placeholder();
            }
            Node* property;
            NodeKind node_kind = NodeKind::StaticMemberExpression;
            if (at(Kind::PrivateIdentifier)) {
                property = parse_private_identifier();
                node_kind = NodeKind::PrivateFieldExpression;
            } else {
                property = parse_identifier_name();
            }
            auto* member = make(node_kind, start);
            member->a = object;
            member->b = property;
            member->flags |= ast::NodeFlags::Optional;
            object = member;
            continue;
        }
        case Kind::LBrack: {
            bump();
            Node* property;
            {
                // Brackets end the restriction on `in`, so `a[b in c]` is valid even in the head
                // of a `for`. The scope closes before the loop goes on with the outer context.
                ContextScope with_in(*this, Context::In, 0);
                property = parse_expression();
            }
            expect(Kind::RBrack);
            auto* member = make(NodeKind::ComputedMemberExpression, start);
            member->a = object;
            member->b = property;
            object = member;
            continue;
        }
        case Kind::NoSubstitutionTemplate:
        case Kind::TemplateHead: {
            // `in_chain` stays set for the rest of the chain, so a template is refused after a
            // later link too, and not only directly after `?.`.
            if (in_chain) {
                report_fatal(messages::tagged_template_in_chain, span());
                return placeholder();
            }
            auto* quasi = parse_template(object, true);
            auto* tagged = make(NodeKind::TaggedTemplateExpression, start);
            tagged->a = object;
            tagged->b = quasi;
            object = tagged;
            continue;
        }
        case Kind::LParen: {
            if (!allow_call) {
                return object;
            }
            NodeVector arguments;
            parse_arguments(arguments);
            auto* call = make(NodeKind::CallExpression, start);
            call->a = object;
            call->list = make_list(arguments);
            object = call;
            continue;
        }
        default:
            break;
        }
        break;
    }
    // One wrapper is made for the whole chain, however many `?.` it contains: `a?.b?.c` gets a
    // single ChainExpression on the outside. Resetting the flag keeps a caller from wrapping it
    // again.
    if (in_chain && allow_call) {
        auto* chain = make(NodeKind::ChainExpression, start);
        chain->a = object;
        in_chain = false;
        return chain;
    }
    return object;
}

// Called at `(`; the arguments are appended to `out`, and the returned pointer is null on every
// path. With `async_head` the list may turn out to be arrow parameters: at a modifier or decorator
// the method sets m_async_head_modifier and stops in front of it, leaving in `out` what was read
// before.
Node* Parser::parse_arguments(NodeVector& out, bool async_head)
{
    auto const opener = span();
    bump();
    ContextScope with_in(*this, Context::In, 0);
    while (!has_fatal() && !at(Kind::RParen) && !at(Kind::Eof)) {
        if (async_head && at_parameter_modifier_or_decorator()) [[unlikely]] {
            m_async_head_modifier = true;
            return nullptr;
        }
        if (at(Kind::Dot3)) {
            auto const start = this->start();
            bump();
            auto* spread = make(NodeKind::SpreadElement, start);
            spread->a = parse_assignment_expression();
            // The node was made before its argument was parsed, so its span ended at `...` and has
            // to be extended.
            spread->span.end = m_prev_end;
            out.push_back(spread);
        } else {
            out.push_back(parse_assignment_expression());
        }
        // A comma leads back to the loop condition, which accepts `)` directly after it. `f(a,)`
        // therefore has one argument and is no error.
        if (at(Kind::RParen)) {
            break;
        }
        if (!at(Kind::Comma)) {
            if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
                report_unexpected();
                return nullptr;
            }
            report_list_error(")", opener);
            return nullptr;
        }
        bump();
    }
    expect_closing(Kind::RParen, opener);
    return nullptr;
}

// Reads `new.target` or a constructor call. The callee takes member accesses but no call, so in
// `new a.b(c)` the `(c)` belongs to `new`. In `new new a(b)(c)` the inner `new` takes `(b)` and
// the outer one `(c)`.
Node* Parser::parse_new()
{
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    auto const start = this->start();
    auto const new_span = span();
    bump();
    if (at(Kind::Dot)) {
        bump();
        // Uses the span saved before `new` was consumed, because the current token is already past
        // the dot.
        auto* meta = make(NodeKind::IdentifierName, new_span);
        meta->text = text_ref("new");
        if (!at(Kind::Target) || m_token.escaped) {
            auto const end = m_token.end;
            report_fatal(messages::new_meta_property, { start, end });
            return placeholder();
        }
        auto* property = parse_identifier_name();
        auto* node = make(NodeKind::MetaProperty, start);
        node->a = meta;
        node->b = property;
        return node;
    }
    auto const callee_start = this->start();
    Node* callee;
    if (at(Kind::New)) {
        callee = parse_new();
    } else if (at(Kind::Super)) {
        report_fatal(messages::new_super, { start, m_token.end });
        return placeholder();
    } else if (at(Kind::Import)) {
        Token const next = peek();
        // `new import(` can be refused from the next token alone. `new import.source(...)` shows
        // itself only after parsing, hence the second test on the resulting node, while `new
        // import.meta.x()` is allowed.
        if (next.kind == Kind::LParen) {
            report_fatal(messages::new_import, span(), messages::new_import_help);
            return placeholder();
        }
        callee = parse_import_expression_or_meta(callee_start);
        if (callee->kind == NodeKind::ImportExpression) {
            report_fatal(messages::new_import, callee->span, messages::new_import_help);
            return placeholder();
        }
    } else {
        callee = parse_primary();
    }
    if (callee->kind == NodeKind::ArrowFunctionExpression || callee->kind == NodeKind::PrivateIdentifier) {
        report_unexpected();
        return placeholder();
    }
    bool in_chain = false;
    callee = parse_member_or_call(callee_start, callee, false, in_chain);
    if (at(Kind::QuestionDot)) {
        // `new a?.()` calls the chain at once; `new a?.b()` puts the chain inside the callee.
        report_fatal(
            peek().kind == Kind::LParen ? messages::new_optional_chain_direct : messages::new_optional_chain, span());
        return placeholder();
    }
    auto* node = make(NodeKind::NewExpression, start);
    node->a = callee;
    // The arguments are optional: `new a` is complete without parentheses and leaves the node's
    // list untouched.
    if (at(Kind::LParen)) {
        NodeVector arguments;
        parse_arguments(arguments);
        node->list = make_list(arguments);
    }
    node->span.end = m_prev_end;
    return node;
}

// Reads `import.meta`, `import(...)`, `import.source(...)` and `import.defer(...)`, with `start`
// at the word `import`. The last two go through the same argument code as the plain call and
// differ by the phase stored in the node.
Node* Parser::parse_import_expression_or_meta(std::uint32_t start)
{
    auto const import_span = span();
    bump();
    auto phase = ast::ImportPhase::Evaluation;
    if (at(Kind::Dot)) {
        bump();
        auto* meta = make(NodeKind::IdentifierName, import_span);
        meta->text = text_ref("import");
        if (at(Kind::Meta) && !m_token.escaped) {
            auto* property = parse_identifier_name();
            auto* node = make(NodeKind::MetaProperty, start);
            node->a = meta;
            node->b = property;
            // `import.meta` exists in modules only, so its span is kept and the source is marked
            // as having module syntax. A dynamic import is valid in scripts too: it is recorded
            // below without setting that mark.
            m_import_metas.push_back(node->span);
            m_has_module_syntax = true;
            return node;
        }
        if ((at(Kind::Source) || at(Kind::Defer)) && !m_token.escaped) {
            phase = at(Kind::Source) ? ast::ImportPhase::Source : ast::ImportPhase::Defer;
            bump();
            if (!at(Kind::LParen)) {
                // The token is known not to be `(`, so this call serves to report it.
                expect(Kind::LParen);
                return placeholder();
            }
        } else {
            report_fatal(messages::import_meta_property, { start, m_token.end });
            return placeholder();
        }
    }
    if (!at(Kind::LParen)) {
        report_unexpected();
        return placeholder();
    }
    auto const opener = span();
    bump();
    ContextScope with_in(*this, Context::In, 0);
    if (at(Kind::RParen)) {
        report_fatal(messages::import_requires_specifier, { start, m_token.end });
        return placeholder();
    }
    Node* source = parse_assignment_expression();
    Node* options = nullptr;
    // Commas may trail after either argument. `import(a,)` leaves the options null, `import(a,
    // b,)` is accepted, and in `import(a, b, c)` the parser stands at `c` instead of `)` and
    // reports the argument count.
    if (eat(Kind::Comma) && !at(Kind::RParen)) {
        options = parse_assignment_expression();
        eat(Kind::Comma);
    }
    if (!at(Kind::RParen)) {
        report_fatal(messages::import_arguments, { start, m_token.end });
        return placeholder();
    }
    expect_closing(Kind::RParen, opener);
    auto* node = make(NodeKind::ImportExpression, start);
    node->op = static_cast<std::uint8_t>(phase);
    node->a = source;
    node->b = options;
    // A second argument is accepted for the evaluation phase only. The check comes after the node
    // is made so that the error can cover the whole expression, and parsing goes on.
    if (options && phase != ast::ImportPhase::Evaluation) {
        report_error(messages::import_arguments, node->span);
    }
    m_dynamic_imports.push_back(node->span);
    return node;
}

// The common end of the name parsers. It does not check the token, so the callers have to do that
// first. The span and the text must be read before bump_name, which replaces the current token.
Node* Parser::take_name_node(NodeKind node_kind)
{
    // Every name kind is a leaf: its text is its only payload.
    auto* node = make_leaf_node(m_nodes, node_kind, span());
    node->text = text_ref(token_value(m_token));
    bump_name();
    return node;
}

// A use of a name. `await` as a plain name is noted in m_await_identifier_seen, because that
// reading depends on the context. A word reserved in the current context is reported without
// stopping, and the node is made all the same.
Node* Parser::parse_identifier_reference()
{
    if (at(Kind::Await) && !(m_context & Context::Await)) [[unlikely]] {
        m_await_identifier_seen = true;
    }
    if ((at(Kind::Await) && (m_context & Context::Await)) || (at(Kind::Yield) && (m_context & Context::Yield)))
        [[unlikely]] {
        report_reserved_reference();
    }
    return take_name_node(NodeKind::IdentifierReference);
}

void Parser::report_reserved_reference()
{
    if (at(Kind::Await)) {
        report_error(fill_message(messages::reserved_in_async, { "await" }), span());
        return;
    }
    // The reserved word is still the current token here, so the one after it has to be peeked at.
    // In report_reserved_binding the word has already been consumed, and m_token is the next one.
    report_reserved_word(m_token, peek());
}

void Parser::report_reserved_binding(Token const& word) { report_reserved_word(word, m_token); }

void Parser::report_reserved_word(Token const& word, Token const& next)
{
    if (word.kind == Kind::Await) {
        report_error(fill_message(messages::reserved_in_async, { "await" }), word.span());
        return;
    }
    auto diagnostic = make_diagnostic(fill_message(messages::reserved_in_generator, { "yield" }), word.span());
    // An operand on the same line suggests that `yield` was meant as the operator, so the help is
    // added in that case alone.
    if (!next.is_on_new_line && lexer::starts_operand(next.kind)) {
        diagnostic.help = fill_message(messages::reserved_in_generator_help, { "yield" });
    }
    push_error(std::move(diagnostic));
}

// A name that is being declared. A token that cannot be a name is fatal, with a message of its own
// for `true`, `false` and `null`. A word that is reserved only by the current context is reported
// and still yields a node.
Node* Parser::parse_binding_identifier()
{
    if (!(lexer::is_identifier_like(kind()) || at(Kind::Await) || at(Kind::Yield))) {
        if (at(Kind::True) || at(Kind::False) || at(Kind::Null)) {
            [&]() __attribute__((noinline, cold))
            {
                set_fatal_error(make_diagnostic(
                    fill_message(messages::reserved_word_binding, { lexer::kind_display_text(kind()) }), span()));
            }
            ();
            return placeholder();
        }
        report_unexpected();
        return placeholder();
    }
    // ECMA-262 BindingIdentifier: `await` is no binding name where [Await] holds, nor `yield`
    // where [Yield] holds; the callers set the context each production asks for.
    if ((at(Kind::Await) && (m_context & (Context::Await | Context::StaticBlock)) == Context::Await)
        || (at(Kind::Yield) && (m_context & Context::Yield))) [[unlikely]] {
        // For `await` this is reached only when Await is set and StaticBlock is not: the mask
        // keeps both bits, and the comparison wants Await alone. For `yield` the Yield bit is
        // enough.
        report_reserved_reference();
    }
    return take_name_node(NodeKind::BindingIdentifier);
}

Node* Parser::parse_label_identifier() { return take_name_node(NodeKind::LabelIdentifier); }

// Reserved words are accepted here, since they are valid after a dot and as property keys. A
// shorthand property has to sort them out again from the key's token.
Node* Parser::parse_identifier_name()
{
    if (!lexer::is_identifier_name(kind())) {
        report_unexpected();
        return placeholder();
    }
    return take_name_node(NodeKind::IdentifierName);
}

Node* Parser::parse_private_identifier() { return take_name_node(NodeKind::PrivateIdentifier); }

Node* Parser::parse_string_literal()
{
    auto* node = make(NodeKind::StringLiteral, span());
    node->text = text_ref(token_value(m_token));
    if (m_token.lone_surrogates) {
        node->flags |= ast::NodeFlags::LoneSurrogates;
    }
    bump();
    return node;
}

Node* Parser::parse_literal()
{
    auto const start = this->start();
    Kind const k = kind();
    if (k == Kind::Str) {
        return parse_string_literal();
    }
    auto const text = m_lexer.source().substr(m_token.start, m_token.end - m_token.start);
    if (lexer::is_bigint_literal(k)) {
        auto* node = make(NodeKind::BigIntLiteral, span());
        std::string scratch;
        auto const digits = lexer::bigint_digits(text, scratch);
        // For `12n` the digits are one shorter than the text and have no separator, so the node
        // can point at `12` in the source. For `1_0n` the digits `10` are not a slice of the
        // source. They may lie in `scratch`, which ends with this method, so they are copied to
        // the arena.
        node->text
            = text_ref(digits.size() == text.size() - 1 && !m_token.has_separator ? text.substr(0, text.size() - 1)
                                                                                  : m_lexer.arena().store(digits));
        bump();
        return node;
    }
    auto* node = make(NodeKind::NumericLiteral, span());
    node->number = lexer::numeric_literal_value(text, k);
    bump();
    (void)start;
    return node;
}

Node* Parser::parse_regexp()
{
    // The lexer delivered `/` or `/=` as an operator. At the start of an operand it can only open
    // a regular expression, so the source is scanned again from the token's first character.
    m_token = m_lexer.rescan_regexp(m_token.start, m_token.is_on_new_line);
    if (at(Kind::Undetermined)) {
        report_unexpected();
        return placeholder();
    }
    auto const text = m_lexer.source().substr(m_token.start, m_token.end - m_token.start);
    // Flags contain no slash, so the last one closes the pattern even if the pattern has slashes
    // too. For `/a\/b/gi` it is at index 5: the pattern is the 4 characters from index 1, `a\/b`,
    // and the flags are `gi`.
    auto const last_slash = text.rfind('/');
    auto* node = make(NodeKind::RegExpLiteral, span());
    node->text = text_ref(text.substr(1, last_slash - 1));
    for (char c : text.substr(last_slash + 1)) {
        switch (c) {
        case 'g':
            node->flags |= ast::RegExpFlags::G;
            break;
        case 'i':
            node->flags |= ast::RegExpFlags::I;
            break;
        case 'm':
            node->flags |= ast::RegExpFlags::M;
            break;
        case 's':
            node->flags |= ast::RegExpFlags::S;
            break;
        case 'u':
            node->flags |= ast::RegExpFlags::U;
            break;
        case 'y':
            node->flags |= ast::RegExpFlags::Y;
            break;
        case 'd':
            node->flags |= ast::RegExpFlags::D;
            break;
        case 'v':
            node->flags |= ast::RegExpFlags::V;
            break;
        default:
            break;
        }
    }
    // The pattern check is optional and runs before bump, while m_token still gives the literal's
    // position for the offsets.
    if (m_options.parse_regexp_patterns) {
        check_regexp(text, m_token.start);
    }
    bump();
    return node;
}

// `offset` is the position of the literal in the source and is passed on so that the labels can
// refer to the source. An empty answer means there is nothing to report. A bad pattern is pushed
// as an ordinary error: the literal keeps its node and the parse goes on.
void Parser::check_regexp(std::string_view literal, std::uint32_t offset)
{
    // The scan-only check answers what the full pattern parse would, without building the tree.
    auto checked = regular_expression::check_regexp_literal(literal, offset);
    if (!checked) {
        return;
    }
    auto& error = *checked;
    Diagnostic diagnostic { std::move(error.message), {}, std::move(error.help), std::nullopt };
    if (error.labels) {
        for (auto& label : *error.labels) {
            // Labels arrive as offset and length and are stored as start and end: offset 10 with
            // length 3 becomes the span from 10 to 13.
            auto const start = static_cast<std::uint32_t>(label.offset);
            diagnostic.labels.push_back({ Span { start, static_cast<std::uint32_t>(start + label.length) },
                std::move(label.text), label.primary });
        }
    }
    push_error(std::move(diagnostic));
}

// Collects the text pieces and the expressions of a template alternately in one list, starting and
// ending with a piece: `a${b}c` gives the piece `a`, the expression `b` and the piece `c`.
// `tagged` matters for bad escapes only, which a tagged template may contain.
Node* Parser::parse_template(Node* tag, bool tagged)
{
    auto const start = this->start();
    NodeVector parts;
    auto element = [&](Token const& token, bool tail) {
        bool const head = token.kind == Kind::NoSubstitutionTemplate || token.kind == Kind::TemplateHead;
        // Cuts the delimiters off. Each piece opens with one character, a backtick or `}`; a head
        // or middle piece closes with the two of `${`, the others with one backtick. With the
        // backticks, `a${b}c` has a head token from 0 to 4, whose text is 1 to 2, and a tail token
        // from 5 to 8, whose text is 6 to 7.
        std::uint32_t const text_start = token.start + 1;
        std::uint32_t const text_end
            = token.end - ((token.kind == Kind::TemplateHead || token.kind == Kind::TemplateMiddle) ? 2 : 1);
        (void)head;
        auto* node = make(NodeKind::TemplateElement, Span { text_start, text_end });
        // The lexer is asked by the token's start whether it holds a cooked text. Without one the
        // source slice serves as the text, with no copy.
        if (auto cooked = m_lexer.cooked_template(token.start)) {
            if (cooked->valid) {
                node->text = text_ref(cooked->text);
            } else {
                node->text = text_ref({});
                node->flags |= ast::NodeFlags::InvalidCooked;
                if (!tagged) {
                    report_error(messages::bad_template_escape, node->span);
                }
            }
        } else {
            node->text = text_ref(m_lexer.source().substr(text_start, text_end - text_start));
        }
        if (tail) {
            node->flags |= ast::NodeFlags::Tail;
        }
        parts.push_back(node);
    };
    if (at(Kind::NoSubstitutionTemplate)) {
        element(m_token, true);
        bump();
    } else {
        element(m_token, false);
        bump();
        while (!has_fatal()) {
            {
                ContextScope with_in(*this, Context::In, 0);
                parts.push_back(parse_expression());
            }
            if (!at(Kind::RCurly)) {
                expect(Kind::RCurly);
                break;
            }
            // The lexer read `}` as a plain brace, since it does not know that a template is open.
            // The parser does, so it has the text scanned again from the brace as the next piece.
            // The earlier test for RCurly makes sure that there is a brace to start from.
            m_token = m_lexer.rescan_template_continuation(m_token.start, m_token.is_on_new_line);
            if (at(Kind::Undetermined)) {
                report_unexpected();
                break;
            }
            bool const tail = at(Kind::TemplateTail);
            element(m_token, tail);
            bump();
            if (tail) {
                break;
            }
        }
    }
    (void)tag;
    auto* node = make(NodeKind::TemplateLiteral, start);
    node->list = make_list(parts);
    return node;
}

// Reads elements, spreads and holes. A hole is stored as a null pointer, so whoever walks the list
// has to expect null. `[a,,b]` gives three entries with null in the middle, while `[a,]` gives
// one, because the comma after an element is consumed as a separator.
Node* Parser::parse_array_literal()
{
    auto const start = this->start();
    auto const opener = span();
    bump();
    NodeVector elements;
    ContextScope with_in(*this, Context::In, 0);
    while (!has_fatal() && !at(Kind::RBrack) && !at(Kind::Eof)) {
        if (at(Kind::Comma)) {
            bump();
            elements.push_back(nullptr);
            continue;
        }
        if (at(Kind::Dot3)) {
            auto const spread_start = this->start();
            bump();
            auto* spread = make(NodeKind::SpreadElement, spread_start);
            spread->a = parse_assignment_expression();
            spread->span.end = m_prev_end;
            elements.push_back(spread);
        } else {
            elements.push_back(parse_assignment_expression());
        }
        if (at(Kind::RBrack)) {
            break;
        }
        if (!at(Kind::Comma)) {
            if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
                report_unexpected();
                return placeholder();
            }
            report_list_error("]", opener);
            return placeholder();
        }
        bump();
        // A spread followed by a trailing comma cannot become a rest element.
        if (at(Kind::RBrack) && elements.back() && elements.back()->kind == NodeKind::SpreadElement) {
            elements.back()->flags |= ast::NodeFlags::Tail;
        }
    }
    expect_closing(Kind::RBrack, opener);
    auto* node = make(NodeKind::ArrayExpression, start);
    node->list = make_list(elements);
    return node;
}

// `computed` is written on every call, so the caller's old value does not matter. A private name
// is returned without an error, because it depends on the caller whether it is allowed. Keywords
// are accepted as keys through parse_identifier_name.
Node* Parser::parse_property_key(bool& computed)
{
    computed = false;
    switch (kind()) {
    case Kind::Str:
        return parse_string_literal();
    case Kind::LBrack: {
        computed = true;
        bump();
        Node* key;
        {
            ContextScope with_in(*this, Context::In, 0);
            key = parse_assignment_expression();
        }
        expect(Kind::RBrack);
        return key;
    }
    case Kind::PrivateIdentifier:
        return parse_private_identifier();
    default:
        if (lexer::is_numeric_literal(kind())) {
            return parse_literal();
        }
        return parse_identifier_name();
    }
}

// Reads one member of an object literal: a spread, a method or accessor, `key: value`, or a
// shorthand. Words such as `async` and `get` are taken as modifiers only after a look at the next
// token; then the key is read, and the token behind it decides the form.
Node* Parser::parse_object_property()
{
    auto const start = this->start();
    if (at(Kind::Dot3)) {
        bump();
        auto* spread = make(NodeKind::SpreadElement, start);
        spread->a = parse_assignment_expression();
        spread->span.end = m_prev_end;
        return spread;
    }
    bool is_async = false;
    bool is_generator = false;
    auto property_kind = ast::PropertyKind::Init;
    // The tokens that can stand directly after a key. If one of them follows `async`, `get` or
    // `set`, the word is itself the key, as in `{ get: 1 }`, `{ set() {} }` or `{ async }`.
    auto is_key_end = [](Token const& t) {
        return t.kind == Kind::Comma || t.kind == Kind::RCurly || t.kind == Kind::Colon || t.kind == Kind::LParen
            || t.kind == Kind::Eq;
    };
    // Modifier words other than a leading `async` are read only to be refused below.
    Modifiers modifiers;
    if (!at(Kind::Async) && modifier_kind_of_token(kind()) != ModifierKind::None) [[unlikely]] {
        parse_modifiers(modifiers, false, false);
        is_async = modifiers.has(ModifierKind::Async);
    }
    if (at(Kind::Async) && !m_token.escaped && !modifiers.flags) {
        Token const next = peek();
        // `async` must have its method name on the same line. The branch for `get` and `set` has
        // no such test, so their key may stand on the next line.
        if (!is_key_end(next) && !next.is_on_new_line) {
            is_async = true;
            bump();
        }
    } else if ((at(Kind::Get) || at(Kind::Set)) && !m_token.escaped) {
        Token const next = peek();
        if (!is_key_end(next)) {
            property_kind = at(Kind::Get) ? ast::PropertyKind::Get : ast::PropertyKind::Set;
            bump();
        }
    }
    // A `*` after `get` or `set` is not taken here, so it reaches parse_property_key, which
    // refuses it as a key.
    if (at(Kind::Star) && property_kind == ast::PropertyKind::Init) {
        is_generator = true;
        bump();
    }
    // The key's node no longer tells which keyword it was or whether it was written with escapes.
    // The shorthand checks below need both, so the token is copied before it is consumed.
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
    auto* property = make(NodeKind::Property, start);
    property->op = static_cast<std::uint8_t>(property_kind);
    property->a = key;
    if (computed) {
        property->flags |= ast::NodeFlags::Computed;
    }
    // This waits until the key has been read, because the token after it decides whether the
    // member is a method, and `async` is allowed on a method alone.
    if (modifiers.flags) [[unlikely]] {
        report_object_member_modifiers(modifiers,
            property_kind == ast::PropertyKind::Init
                && (is_async || is_generator || at(Kind::LParen) || at(Kind::LAngle)));
    }
    // After a modifier, `*`, `get` or `set` only a function can follow, so `(` is not required to
    // choose this branch. The function starts at the current token behind the key, while the
    // property's span goes back to its first modifier.
    if (is_async || is_generator || property_kind != ast::PropertyKind::Init || at(Kind::LParen)) {
        auto const params_kind = property_kind == ast::PropertyKind::Init ? ast::ParameterKind::UniqueFormalParameters
                                                                          : ast::ParameterKind::UniqueFormalParameters;
        auto* function = parse_method_function(this->start(), is_async, is_generator, params_kind);
        if (property_kind == ast::PropertyKind::Get) {
            check_getter(function);
        } else if (property_kind == ast::PropertyKind::Set) {
            check_setter(function);
        }
        property->b = function;
        // Accessors are already told apart by `op`; the Method flag separates `{ a() {} }` from `{
        // a: function () {} }`.
        if (property_kind == ast::PropertyKind::Init) {
            property->flags |= ast::NodeFlags::Method;
        }
        property->span.end = m_prev_end;
        return property;
    }
    if (eat(Kind::Colon)) {
        property->b = parse_assignment_expression();
        property->span.end = m_prev_end;
        return property;
    }
    // Shorthand: the key must be an identifier reference.
    if (computed || key->kind != NodeKind::IdentifierName
        || !(lexer::is_identifier_like(key_token.kind) || key_token.kind == Kind::Await
            || key_token.kind == Kind::Yield)) {
        // A reserved word written with escapes is still reserved and cannot serve as a shorthand
        // reference. It gets this error in addition to the report of the unexpected token.
        if (key->kind == NodeKind::IdentifierName && lexer::is_word(key_token.kind) && key_token.escaped) {
            report_error(messages::escaped_keyword, key_token.span());
        }
        report_unexpected();
        return placeholder();
    }
    // The shorthand name was read as a key and not through parse_identifier_reference, so that
    // method's handling of `await` and `yield` is repeated here.
    if (key_token.kind == Kind::Await && !(m_context & Context::Await)) [[unlikely]] {
        m_await_identifier_seen = true;
    }
    if ((key_token.kind == Kind::Await && (m_context & Context::Await))
        || (key_token.kind == Kind::Yield && (m_context & Context::Yield))) [[unlikely]] {
        report_error(key_token.kind == Kind::Await ? fill_message(messages::reserved_in_async, { "await" })
                                                   : fill_message(messages::reserved_in_generator, { "yield" }),
            key->span);
    }
    // A shorthand has two nodes with the same text and span: the key names the property, and the
    // reference names the variable.
    auto* reference = make(NodeKind::IdentifierReference, key->span);
    reference->text = key->text;
    property->flags |= ast::NodeFlags::Shorthand;
    if (at(Kind::Eq)) {
        // CoverInitializedName: valid only once the literal becomes a pattern.
        bump();
        auto* init = parse_assignment_expression_with_in();
        auto* pattern = make(NodeKind::AssignmentPattern, start);
        pattern->a = reference;
        pattern->b = init;
        property->b = pattern;
        property->span.end = m_prev_end;
        // Whether `{ a = 1 }` is valid is known only after the closing brace: `({ a = 1 } = b)`
        // is, `({ a = 1 })` is not. The span is therefore recorded under the property's start and
        // not reported here.
        m_cover_initializers[property->span.start] = property->span.end;
        return property;
    }
    property->b = reference;
    return property;
}

void Parser::report_object_member_modifiers(Modifiers const& modifiers, bool method)
{
    // A method takes `async`; no other member takes a modifier.
    auto const allowed = method ? modifier_bit(ModifierKind::Async) : std::uint16_t { 0 };
    // The forbidden set is the mask of all modifier bits without the allowed ones. With three
    // kinds the full mask would be 111 in binary, and an `async` bit of 010 would leave 101.
    report_modifiers(modifiers, static_cast<std::uint16_t>(((1u << modifier_kinds) - 1) & ~allowed),
        messages::modifier_not_here, {}, {}, allowed);
}

Node* Parser::parse_object_literal()
{
    auto const start = this->start();
    auto const opener = span();
    bump();
    NodeVector properties;
    ContextScope with_in(*this, Context::In, 0);
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
        properties.push_back(parse_object_property());
        if (at(Kind::RCurly)) {
            break;
        }
        if (!at(Kind::Comma)) {
            // After a fatal error in the property the current token says nothing useful, so the
            // loop ends without adding a complaint about a missing comma.
            if (has_fatal()) {
                break;
            }
            if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
                report_unexpected();
                return placeholder();
            }
            report_list_error("}", opener);
            return placeholder();
        }
        bump();
        // As in arrays, a comma after a spread is valid in a literal but not after a rest element,
        // so it is marked for a possible conversion to a pattern.
        if (at(Kind::RCurly) && properties.back()->kind == NodeKind::SpreadElement) {
            properties.back()->flags |= ast::NodeFlags::Tail;
        }
    }
    expect_closing(Kind::RCurly, opener);
    auto* node = make(NodeKind::ObjectExpression, start);
    node->list = make_list(properties);
    return node;
}

// Tells whether the list being read can only be a parameter list. It looks at the current token
// and at most one more and consumes nothing, so both callers can go on with an ordinary expression
// on a false answer.
bool Parser::at_parameter_modifier_or_decorator()
{
    if (at(Kind::At)) {
        return true;
    }
    if (m_token.escaped || modifier_kind_of_token(kind()) == ModifierKind::None) {
        return false;
    }
    // A modifier is followed on its line by the parameter's name or pattern (or another
    // modifier); `(public) => 1` and `(public, a)` use the word as a name.
    Token const next = peek();
    return !next.is_on_new_line
        && (lexer::is_identifier_like(next.kind) || next.kind == Kind::Await || next.kind == Kind::Yield
            || next.kind == Kind::LCurly || next.kind == Kind::LBrack);
}

// Finishes an arrow whose list began as expressions and then reached a modifier or decorator. The
// items read so far are converted to patterns, and parse_parameter_items appends the rest of the
// list to the same vector. `opener` is the list's `(`, which the parameters' span and the closing
// check need.
Node* Parser::finish_arrow_from_items(std::uint32_t start, Span opener, NodeVector const& items, bool is_async)
{
    NodeVector parameters;
    for (auto* item : items) {
        // More items follow whatever was read before the modifier, so a spread among them cannot
        // be the last parameter.
        if (item->kind == NodeKind::SpreadElement) {
            // A rest parameter and a parameter after it.
            report_fatal(messages::rest_parameter_last, item->span);
            return placeholder();
        }
        parameters.push_back(to_binding_pattern(item));
        // These items were parsed as call arguments, where the async arrow's own Await context was
        // not set yet, so names bound to `await` are looked for afterwards.
        if (is_async) {
            report_await_bindings(parameters.back());
        }
    }
    Node* rest = nullptr;
    {
        // ECMA-262 AsyncArrowHead: async ArrowFormalParameters[~Yield, +Await].
        ContextScope const head(*this, is_async ? Context::Await : 0, is_async ? Context::Yield : 0);
        if (has_fatal() || !parse_parameter_items(parameters, rest, opener)) {
            return placeholder();
        }
    }
    auto* params = make(NodeKind::FormalParameters, Span { opener.start, m_prev_end });
    params->op = static_cast<std::uint8_t>(ast::ParameterKind::ArrowFormalParameters);
    params->a = rest;
    params->list = make_list(parameters);
    return finish_arrow(start, params, is_async);
}

// The common last step of the arrow forms. The parser stands at `=>` with the parameters built and
// consumed. The body gets a context of its own, so that `yield`, `await` and `return` in it refer
// to the arrow and not to the code around it.
Node* Parser::finish_arrow(std::uint32_t start, Node* params, bool is_async)
{
    // A line break before `=>` is forbidden by the grammar, so `(a)` followed by `=> b` on the
    // next line does not become an arrow.
    if (m_token.is_on_new_line) {
        report_fatal(messages::newline_before_arrow, span(), messages::newline_before_arrow_help);
        return placeholder();
    }
    expect(Kind::Arrow);
    auto* arrow = make(NodeKind::ArrowFunctionExpression, start);
    arrow->b = params;
    if (is_async) {
        arrow->flags |= ast::NodeFlags::Async;
    }
    std::uint8_t const await_bit = is_async ? Context::Await : 0;
    if (at(Kind::LCurly)) {
        // The second argument adds bits and the third clears them. A block body allows `return`
        // and `in`; Await is set for an async arrow and cleared for any other, so an arrow does
        // not inherit it from an enclosing async function.
        ContextScope body_context(*this, static_cast<std::uint8_t>(Context::Return | await_bit | Context::In),
            static_cast<std::uint8_t>(
                Context::Yield | (is_async ? 0 : Context::Await) | Context::TopLevel | Context::StaticBlock));
        arrow->c = parse_function_body();
    } else {
        // Unlike the block body this neither adds Return nor touches In: an expression body has no
        // delimiter of its own, so in the head of a `for` it must still stop at `in`.
        ContextScope body_context(*this, await_bit,
            static_cast<std::uint8_t>(
                Context::Yield | (is_async ? 0 : Context::Await) | Context::TopLevel | Context::StaticBlock));
        auto const body_start = this->start();
        auto* expression = parse_assignment_expression();
        // The expression is wrapped in a statement and a FunctionBody, so both kinds of arrow have
        // the same shape in the tree. The ExpressionBody flag tells `x => 1` from `x => { 1 }`,
        // which returns nothing.
        auto* statement = make(NodeKind::ExpressionStatement, body_start);
        statement->a = expression;
        auto* body = make(NodeKind::FunctionBody, body_start);
        body->list = make_list({ statement });
        arrow->c = body;
        arrow->flags |= ast::NodeFlags::ExpressionBody;
    }
    arrow->span.end = m_prev_end;
    return arrow;
}

// Reads the list as expressions and decides afterwards: if `=>` follows, the items are converted
// to binding patterns. Forms that only parameters allow, namely `()`, a trailing comma and
// `...rest`, are remembered on the way and refused once no arrow turns up.
Node* Parser::parse_parenthesized_or_arrow()
{
    auto const start = this->start();
    auto const opener = span();
    bump();
    NodeVector items;
    Node* rest = nullptr;
    std::optional<Span> trailing_comma;
    {
        // Closed before the arrow is finished, so that an expression body sees the context outside
        // the parentheses.
        ContextScope with_in(*this, Context::In, 0);
        while (!has_fatal() && !at(Kind::RParen) && !at(Kind::Eof)) {
            if (at_parameter_modifier_or_decorator()) [[unlikely]] {
                // Only parameters take modifiers or decorators: the items so far become
                // parameters and the rest of the list is read as parameters, which reports them.
                return finish_arrow_from_items(start, opener, items, false);
            }
            if (at(Kind::Dot3)) {
                auto const rest_start = this->start();
                bump();
                // A `...` cannot occur in a parenthesized expression, so its argument is read as a
                // binding pattern at once and needs no conversion.
                auto* argument = parse_binding_pattern();
                if (at(Kind::Eq)) {
                    report_fatal(messages::rest_initializer, span());
                    return placeholder();
                }
                rest = make(NodeKind::RestElement, rest_start);
                rest->a = argument;
                if (at(Kind::Comma)) {
                    // `(...a, b)` is fatal because a rest parameter must come last. In `(...a,)`
                    // just the comma is wrong, so it is reported and skipped and the parse goes
                    // on.
                    if (peek().kind != Kind::RParen) {
                        report_fatal(messages::rest_parameter_last, span());
                        return placeholder();
                    }
                    report_rest_trailing_comma(span());
                    bump();
                }
                break;
            }
            items.push_back(parse_assignment_expression());
            if (!at(Kind::Comma)) {
                break;
            }
            auto const comma = span();
            bump();
            // Not an error yet: `(a,) => 1` is valid and `(a,)` alone is not. The comma's span is
            // kept for the report below.
            if (at(Kind::RParen)) {
                trailing_comma = comma;
            }
        }
    }
    expect_closing(Kind::RParen, opener);
    if (has_fatal()) {
        return placeholder();
    }
    if (at(Kind::Arrow)) {
        // The span is set again after the conversion, so that it runs from `(` to the end of `)`,
        // the last token consumed.
        auto* params = to_arrow_parameters(nullptr, start, rest);
        NodeVector converted;
        for (auto* item : items) {
            converted.push_back(to_binding_pattern(item));
        }
        params->list = make_list(converted);
        params->span = { start, m_prev_end };
        return finish_arrow(start, params, false);
    }
    if (items.empty() && !rest) {
        report_fatal(messages::empty_parenthesized, { start, m_prev_end });
        return placeholder();
    }
    if (rest) {
        report_unexpected();
        return placeholder();
    }
    if (trailing_comma) {
        [&]() __attribute__((noinline, cold))
        {
            set_fatal_error(make_diagnostic(
                fill_message(messages::trailing_comma, { messages::parenthesized_trailing_comma_subject }),
                *trailing_comma)
                                .with_help(std::string(messages::trailing_comma_help)));
        }
        ();
        return placeholder();
    }
    Node* expression = items.front();
    if (items.size() > 1) {
        // The span runs from the first item to the last without the parentheses: for `(a, b)` it
        // is 1 to 5, not 0 to 6.
        expression = make(NodeKind::SequenceExpression, Span { items.front()->span.start, items.back()->span.end });
        expression->list = make_list(items);
    }
    // Without this option the parentheses leave no node, but the inner expression still starts
    // behind `(`. The comparisons of starts in the unary and binary code rely on that.
    if (!m_options.keep_parenthesized_expressions) {
        return expression;
    }
    auto* node = make(NodeKind::ParenthesizedExpression, start);
    node->a = expression;
    return node;
}

Node* Parser::parse_async_arrow_or_call(std::uint32_t start)
{
    // At `async` followed by "(" on the same line: a call of `async` or an async arrow's head.
    auto* callee = parse_identifier_reference();
    auto const opener = span();
    NodeVector arguments;
    {
        ContextScope with_in(*this, Context::In, 0);
        // The flag is a member of the parser, so it is cleared before the list is read; otherwise
        // a value from an earlier head could be taken for this one's.
        m_async_head_modifier = false;
        parse_arguments(arguments, true);
    }
    if (m_async_head_modifier) [[unlikely]] {
        // A parameter modifier or decorator: the head can only be the arrow's parameters.
        m_async_head_modifier = false;
        return finish_arrow_from_items(start, opener, arguments, true);
    }
    if (at(Kind::Arrow) && !has_fatal()) {
        NodeVector converted;
        Node* rest = nullptr;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            auto* argument = arguments[i];
            if (argument->kind == NodeKind::SpreadElement) {
                // Call arguments may have spreads anywhere, but as parameters only the last may be
                // one: `async(...a, b)` is a valid call and an invalid arrow head.
                if (i + 1 != arguments.size()) {
                    report_fatal(messages::rest_parameter_last, argument->span);
                    return placeholder();
                }
                rest = make(NodeKind::RestElement, argument->span);
                rest->a = to_binding_pattern(argument->a);
                // `async(...a = b)` is a valid call that spreads the result of an assignment. As a
                // parameter it would be a rest element with a default, which the grammar does not
                // have.
                if (rest->a->kind == NodeKind::AssignmentPattern) {
                    report_fatal(messages::rest_initializer, rest->a->span);
                    return placeholder();
                }
                // The arguments' closing `)` ends at the previous token's end.
                if (auto const comma = comma_after(argument->span.end); comma.end < m_prev_end) {
                    report_rest_trailing_comma(comma);
                }
                report_await_bindings(rest->a);
                continue;
            }
            converted.push_back(to_binding_pattern(argument));
            // The arguments were read before it was known that they are the parameters of an async
            // arrow, so a parameter named `await` is caught only now.
            report_await_bindings(converted.back());
        }
        auto* params = to_arrow_parameters(nullptr, callee->span.end, rest);
        params->list = make_list(converted);
        params->span = { callee->span.end, m_prev_end };
        return finish_arrow(start, params, true);
    }
    // No arrow followed, so `async` was an ordinary function name. Further accesses, as in
    // `async(a).b`, are read by parse_lhs around this result.
    auto* call = make(NodeKind::CallExpression, start);
    call->a = callee;
    call->list = make_list(arguments);
    return call;
}

// Called at `yield` once it is known to be the operator. The operand is optional, so the method
// has to tell from the next token whether one begins. The node is made first with the span of the
// word alone and extended when an operand is read.
Node* Parser::parse_yield()
{
    auto const start = this->start();
    bump();
    auto* node = make(NodeKind::YieldExpression, start);
    // An operand must start on the same line. The test comes before the one for `*`, so `yield` at
    // the end of a line is complete even if the next line begins with `*`.
    if (m_token.is_on_new_line) {
        return node;
    }
    if (at(Kind::Star)) {
        bump();
        node->flags |= ast::NodeFlags::Delegate;
        // After `yield*` the operand is required, so none of the tests for an empty `yield` apply.
        node->a = parse_assignment_expression();
        node->span.end = m_prev_end;
        return node;
    }
    // These tokens close or continue the surrounding construct and cannot begin an operand, so the
    // `yield` stands alone, as in `(yield)`, `[yield, a]` or `yield ? a : b`.
    switch (kind()) {
    case Kind::RParen:
    case Kind::RBrack:
    case Kind::RCurly:
    case Kind::Comma:
    case Kind::Semicolon:
    case Kind::Colon:
    case Kind::Eof:
    case Kind::Undetermined:
    case Kind::Question:
    case Kind::In:
    case Kind::Of:
    case Kind::TemplateMiddle:
    case Kind::TemplateTail:
        return node;
    default:
        break;
    }
    // A binary operator after `yield` means that there is no operand. The four exceptions can also
    // begin one: `+` and `-` as signs, `/` as a regular expression and `<` as the start of an
    // element.
    if (binary_precedence(kind()) > 0 && !at(Kind::Plus) && !at(Kind::Minus) && !at(Kind::Slash) && !at(Kind::LAngle)) {
        return node;
    }
    // `/=` can open a regular expression that begins with `=`, so it is the one assignment token
    // that may start an operand.
    if (assignment_operator(kind()) && !at(Kind::SlashEq)) {
        return node;
    }
    node->a = parse_assignment_expression();
    node->span.end = m_prev_end;
    return node;
}

// Reads an operand without any operators, chosen by its first token. Brackets, functions and
// classes lead back into the expression parser from here, and the guard at the top counts that
// nesting.
Node* Parser::parse_primary()
{
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    auto const start = this->start();
    switch (kind()) {
    case Kind::This: {
        bump();
        return make(NodeKind::ThisExpression, start);
    }
    case Kind::Null: {
        bump();
        return make(NodeKind::NullLiteral, start);
    }
    case Kind::True:
    case Kind::False: {
        bool const value = at(Kind::True);
        bump();
        auto* node = make(NodeKind::BooleanLiteral, start);
        if (value) {
            node->flags |= ast::NodeFlags::True;
        }
        return node;
    }
    case Kind::Str:
        return parse_string_literal();
    // In operand position neither token can mean division, so both are handed over to be scanned
    // again as a regular expression.
    case Kind::Slash:
    case Kind::SlashEq:
        return parse_regexp();
    case Kind::NoSubstitutionTemplate:
    case Kind::TemplateHead:
        return parse_template(nullptr, false);
    case Kind::LBrack:
        return parse_array_literal();
    case Kind::LCurly:
        return parse_object_literal();
    case Kind::LParen:
        return parse_parenthesized_or_arrow();
    case Kind::Function:
        return parse_function(start, NodeKind::FunctionExpression, false, true);
    case Kind::Class:
        return parse_class(start, NodeKind::ClassExpression, true, nullptr);
    case Kind::At: {
        auto* decorators = parse_decorators();
        if (!at(Kind::Class)) {
            report_unexpected();
            return placeholder();
        }
        return parse_class(start, NodeKind::ClassExpression, true, decorators);
    }
    case Kind::PrivateIdentifier: {
        // `#x` is an operand only in `#x in object`. One token of lookahead settles that; whether
        // an operator before it, as in `a + #x in b`, takes the name away is checked in the binary
        // loop.
        if (peek().kind != Kind::In) {
            report_fatal(messages::unexpected_private_identifier, span());
            return placeholder();
        }
        return parse_private_identifier();
    }
    case Kind::Async: {
        if (m_token.escaped) {
            return parse_identifier_reference();
        }
        // The next token must be on the same line for `async` to be a modifier. Otherwise, or if
        // neither `function` nor `(` follows, it is a plain name.
        Token const next = peek();
        if (next.kind == Kind::Function && !next.is_on_new_line) {
            bump();
            return parse_function(start, NodeKind::FunctionExpression, true, true);
        }
        if (next.kind == Kind::LParen && !next.is_on_new_line) {
            return parse_async_arrow_or_call(start);
        }
        return parse_identifier_reference();
    }
    case Kind::Await:
        if (m_context & Context::Await) {
            return parse_await(start);
        }
        return parse_identifier_reference();
    case Kind::Yield:
        return parse_identifier_reference();
    default:
        break;
    }
    if (lexer::is_identifier_like(kind())) {
        return parse_identifier_reference();
    }
    if (lexer::is_numeric_literal(kind())) {
        return parse_literal();
    }
    report_unexpected();
    // The placeholder lets the callers finish their nodes, while loops that test has_fatal() stop
    // at their next turn.
    return placeholder();
}

}
