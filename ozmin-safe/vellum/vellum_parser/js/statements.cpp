// Statements and declarations of the grammar.
#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"

namespace vellum::js {

using ast::DeclarationKind;

// The end token depends on `top_level`: a nested body stops at `}` and leaves it for the caller,
// while the top level stops only at the end of input, so a stray `}` there goes to the statement
// parser. A fatal error or an undetermined token ends either loop. Items are appended to `out` in
// source order.
void Parser::parse_directives_and_statements(NodeVector& out, bool top_level)
{
    // Directive prologue: the leading expression statements that are a lone string literal.
    bool prologue = true;
    auto const end_kind = top_level ? Kind::Eof : Kind::RCurly;
    while (!has_fatal() && !at(end_kind) && !at(Kind::Eof) && !at(Kind::Undetermined)) {
        // Judged on the token before parsing, because a directive must begin with the string
        // itself. `("use strict")` begins with `(`, so it ends the prologue here.
        if (prologue && !at(Kind::Str)) {
            prologue = false;
        }
        // Copied because parsing replaces `m_token`, and the offsets of the first token are needed
        // below both for the comparison and for the slice.
        Token const first = m_token;
        auto* statement = parse_statement_list_item(StatementContext::StatementList);
        if (prologue) {
            // A leading string token is not enough: `"a" + b` and `"a".length` also start with
            // one, but their expression is no StringLiteral with the span of that token. They stay
            // expression statements and end the prologue.
            if (statement->kind == NodeKind::ExpressionStatement && statement->a->kind == NodeKind::StringLiteral
                && statement->a->span == first.span()) {
                auto* directive = make(NodeKind::Directive, statement->span);
                // Slices the source between the quotes, so escapes stay as written. For a token
                // `'use strict'` from 10 to 22, this takes 10 characters from offset 11 and leaves
                // out the quotes at 10 and 21.
                directive->text = text_ref(m_lexer.source().substr(first.start + 1, first.end - first.start - 2));
                directive->a = statement->a;
                statement = directive;
            } else {
                prologue = false;
            }
        }
        // Only the items of a parse without errors so far: a failed parse is never analysed.
        if (top_level && m_options.on_top_level_item.call != nullptr && !has_fatal() && m_errors.empty()
            && m_lexer.errors().empty()) {
            // Runs after the directive replacement, so the callback is given the Directive node
            // and not the expression statement it was made from. The errors of the parser and
            // those of the lexer are kept in separate lists, hence the two tests above.
            m_options.on_top_level_item.call(m_options.on_top_level_item.data, *statement);
        }
        out.push_back(statement);
    }
}

// Tells the keyword `let` from an identifier of that name by looking at the next token, without
// consuming anything. An escaped `let` is refused as a keyword.
bool Parser::at_let_declaration(StatementContext context)
{
    if (!at(Kind::Let) || m_token.escaped) {
        return false;
    }
    Token const next = peek();
    // `let [` counts as a declaration in each context and even across a line break, so this test
    // comes before the one that looks at line breaks.
    if (next.kind == Kind::LBrack) {
        return true;
    }
    if (next.kind == Kind::LCurly || lexer::is_identifier_like(next.kind) || next.kind == Kind::Await
        || next.kind == Kind::Yield) {
        if (context != StatementContext::StatementList && context != StatementContext::Case) {
            // `let` then a line break in a single-statement position is an expression statement.
            return !next.is_on_new_line;
        }
        return true;
    }
    // What is left, such as `let = 1`, `let(x)` or `let;`, uses `let` as an ordinary identifier
    // and is read as an expression.
    return false;
}

// The word after `using` has to be on the same line: `using` followed by a line break and `x` is
// two expression statements. `using in obj` is refused too, since there `using` is the left
// operand.
bool Parser::at_using_declaration()
{
    if (!at(Kind::Using) || m_token.escaped) {
        return false;
    }
    Token const next = peek();
    // `using {` on one line is no expression, so it is read as the declaration it cannot be
    // (`using [` is a member access).
    return !next.is_on_new_line
        && (lexer::is_identifier_like(next.kind) || next.kind == Kind::Await || next.kind == Kind::LCurly)
        && next.kind != Kind::In && !(next.kind == Kind::Of && [&] {
               // `using of` starts a declaration only when a binding follows (`using of = x`).
               Token const third = peek2();
               return third.kind == Kind::In || third.kind == Kind::Of || third.kind == Kind::RParen;
           }());
}

// Needs three tokens on one line, `await`, `using` and a binding, because `await using` alone can
// be an await of a variable named `using`. `await using[x]` and `await using in x` therefore stay
// expressions. Where `await` is not enabled by the context, the answer is false at once.
bool Parser::at_await_using_declaration()
{
    if (!at(Kind::Await) || !(m_context & Context::Await)) {
        return false;
    }
    Token const next = peek();
    if (next.kind != Kind::Using || next.is_on_new_line || next.escaped) {
        return false;
    }
    Token const third = peek2();
    return !third.is_on_new_line
        && (lexer::is_identifier_like(third.kind) || third.kind == Kind::Await || third.kind == Kind::LCurly)
        && third.kind != Kind::In;
}

// A line break between the two words makes `async` an expression statement of its own, followed by
// a plain function, so `next` must be on the same line.
bool Parser::at_async_function()
{
    if (!at(Kind::Async) || m_token.escaped) {
        return false;
    }
    Token const next = peek();
    return next.kind == Kind::Function && !next.is_on_new_line;
}

// Handles the items that are allowed only in a statement list or a switch clause. In another
// context a declaration is passed to parse_statement, which parses the same text and reports it.
// Whatever is not recognised here also ends up there.
Node* Parser::parse_statement_list_item(StatementContext context)
{
    // Nested blocks and clauses come back through this method, so the depth is checked on entry. A
    // refused guard returns a placeholder node and not null, because callers such as
    // parse_directives_and_statements read the fields of the result.
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    auto const start = this->start();
    switch (kind()) {
    case Kind::Function: {
        if (context != StatementContext::StatementList && context != StatementContext::Case) {
            return parse_statement(context);
        }
        return parse_function(start, NodeKind::FunctionDeclaration, false, false);
    }
    case Kind::Class:
        if (context != StatementContext::StatementList && context != StatementContext::Case) {
            return parse_statement(context);
        }
        return parse_class(start, NodeKind::ClassDeclaration, true, nullptr);
    // Decorators stand before the thing they decorate, so they are read first and handed to
    // whichever parser follows. `start` was taken before them, so the span of the class or
    // interface begins at the first `@`.
    case Kind::At: {
        auto* decorators = parse_decorators();
        if (at(Kind::Export)) {
            return parse_export_declaration(decorators);
        }
        // `interface` counts as a keyword only when it is unescaped and the next token is on its
        // line. Otherwise control falls to the class test below, which reports the token.
        if (at(Kind::Interface) && !m_token.escaped && !peek().is_on_new_line) {
            return parse_interface_declaration(start, decorators);
        }
        if (!at(Kind::Class)) {
            report_unexpected();
            return placeholder();
        }
        return parse_class(start, NodeKind::ClassDeclaration, true, decorators);
    }
    case Kind::Const:
        if (context != StatementContext::StatementList && context != StatementContext::Case) {
            return parse_statement(context);
        }
        return parse_variable_declaration(start, DeclarationKind::Const, false);
    case Kind::Let:
        // Tests with the list context and not with `context`, so that a single-statement position
        // is passed on as well. parse_statement then repeats the test with the real context, where
        // a line break after `let` matters.
        if (at_let_declaration(StatementContext::StatementList)) {
            if (context != StatementContext::StatementList && context != StatementContext::Case) {
                return parse_statement(context);
            }
            return parse_variable_declaration(start, DeclarationKind::Let, false);
        }
        break;
    case Kind::Using:
        if (at_using_declaration()) {
            // `using` directly in a switch clause is reported but still parsed as a declaration,
            // so the cursor ends up behind it and the rest of the clause can be read.
            if (context == StatementContext::Case) {
                report_error(messages::using_in_case, span(), messages::lexical_in_statement_help);
            } else if (context != StatementContext::StatementList) {
                return parse_statement(context);
            }
            return parse_variable_declaration(start, DeclarationKind::Using, false);
        }
        break;
    case Kind::Await:
        if (at_await_using_declaration()) {
            if (context == StatementContext::Case) {
                report_error(messages::using_in_case, span(), messages::lexical_in_statement_help);
            } else if (context != StatementContext::StatementList) {
                return parse_statement(context);
            }
            return parse_variable_declaration(start, DeclarationKind::AwaitUsing, false);
        }
        break;
    case Kind::Async:
        if (at_async_function()) {
            if (context != StatementContext::StatementList && context != StatementContext::Case) {
                return parse_statement(context);
            }
            // Moves the cursor to `function`, where it also stands when parse_function is called
            // for a plain function. The `true` argument carries the fact that `async` was seen,
            // and `start` keeps it in the span.
            bump();
            return parse_function(start, NodeKind::FunctionDeclaration, true, false);
        }
        break;
    case Kind::Import: {
        Token const next = peek();
        // `import(x)` and `import.meta` are expressions, so only an `import` followed by something
        // else is a declaration.
        if (next.kind != Kind::LParen && next.kind != Kind::Dot) {
            return parse_import_declaration();
        }
        break;
    }
    case Kind::Export:
        return parse_export_declaration(nullptr);
    default:
        break;
    }
    return parse_statement(context);
}

// Parses one statement in any context. In a single-statement position a declaration is not
// allowed, but it is parsed in full before the error is recorded, so that the error covers the
// whole declaration and parsing goes on after it.
Node* Parser::parse_statement(StatementContext context)
{
    DepthGuard guard(*this);
    if (!guard.ok) {
        return placeholder();
    }
    auto const start = this->start();
    // True for the contexts If, Label and Single, that is for the body of an `if`, a label, a loop
    // or a `with`.
    bool const single = context != StatementContext::StatementList && context != StatementContext::Case;
    switch (kind()) {
    case Kind::LCurly:
        return parse_block();
    case Kind::Semicolon: {
        bump();
        return make(NodeKind::EmptyStatement, start);
    }
    case Kind::Var:
        bump();
        return parse_variable_declaration(start, DeclarationKind::Var, false);
    case Kind::If:
        return parse_if();
    case Kind::For:
        return parse_for();
    case Kind::While:
        return parse_while();
    case Kind::Do:
        return parse_do_while();
    case Kind::Continue:
        return parse_break_continue(NodeKind::ContinueStatement);
    case Kind::Break:
        return parse_break_continue(NodeKind::BreakStatement);
    case Kind::Return:
        return parse_return();
    case Kind::With:
        return parse_with();
    case Kind::Switch:
        return parse_switch();
    case Kind::Throw:
        return parse_throw();
    case Kind::Try:
        return parse_try();
    case Kind::Debugger:
        bump();
        asi();
        return make(NodeKind::DebuggerStatement, start);
    case Kind::Function: {
        // Annex B: a plain function declaration as the body of `if` in sloppy code; the
        // semantic analysis refuses the other positions.
        auto* function = parse_function(start, NodeKind::FunctionDeclaration, false, false);
        // The generator test comes first because the allowance for `if` and labels covers plain
        // functions only. `if (x) function* g() {}` gets the generator error, `while (x) function
        // f() {}` the function error, and `if (x) function f() {}` none.
        if (single) {
            if (function->has(ast::NodeFlags::Generator)) {
                report_error(messages::generator_in_statement, function->span);
            } else if (context != StatementContext::If && context != StatementContext::Label) {
                report_error(messages::function_in_statement, function->span, messages::function_in_statement_help);
            }
        }
        return function;
    }
    case Kind::Class: {
        auto* declaration = parse_class(start, NodeKind::ClassDeclaration, true, nullptr);
        // Reported without a test of `single`: parse_statement_list_item parses a class itself in
        // the list contexts, so what it passes on stands where a class is not allowed. The same
        // holds for `const` below.
        report_error(messages::class_in_statement, declaration->span, messages::class_in_statement_help);
        return declaration;
    }
    case Kind::Const: {
        auto* declaration = parse_variable_declaration(start, DeclarationKind::Const, false);
        report_error(messages::lexical_in_statement, declaration->span, messages::lexical_in_statement_help);
        return declaration;
    }
    case Kind::Let:
        // Uses the real context, so in `if (x) let` followed by a line break and `y`, the word
        // `let` is read as an expression and `y` becomes a separate statement.
        if (single && at_let_declaration(context)) {
            auto* declaration = parse_variable_declaration(start, DeclarationKind::Let, false);
            report_error(messages::lexical_in_statement, declaration->span, messages::lexical_in_statement_help);
            return declaration;
        }
        // An unescaped `let [` has already returned above, so this branch is for a `let` written
        // with an escape, which at_let_declaration refuses as a keyword.
        if (single && peek().kind == Kind::LBrack) {
            // ExpressionStatement lookahead: `let [` never starts an expression statement.
            auto* declaration = parse_variable_declaration(start, DeclarationKind::Let, false);
            report_error(messages::lexical_in_statement, declaration->span, messages::lexical_in_statement_help);
            return declaration;
        }
        break;
    case Kind::Async:
        if (single && at_async_function()) {
            bump();
            auto* function = parse_function(start, NodeKind::FunctionDeclaration, true, false);
            report_error(messages::async_function_in_statement, function->span);
            return function;
        }
        break;
    case Kind::Using:
        if (single && at_using_declaration()) {
            auto* declaration = parse_variable_declaration(start, DeclarationKind::Using, false);
            report_error(messages::lexical_in_statement, declaration->span, messages::lexical_in_statement_help);
            return declaration;
        }
        break;
    case Kind::Await:
        if (single && at_await_using_declaration()) {
            auto* declaration = parse_variable_declaration(start, DeclarationKind::AwaitUsing, false);
            report_error(messages::lexical_in_statement, declaration->span, messages::lexical_in_statement_help);
            return declaration;
        }
        break;
    case Kind::Import: {
        Token const next = peek();
        // An import declaration cannot be the body of another statement, so `if (x) import a from
        // "b"` is refused here, while `import(x)` and `import.meta` go on to the expression
        // parser.
        if (next.kind != Kind::LParen && next.kind != Kind::Dot) {
            report_unexpected();
            return placeholder();
        }
        break;
    }
    // parse_statement_list_item takes `export` before it calls this method, so here it stands
    // where a statement is needed. `enum` is a reserved word that begins no statement in either
    // place.
    case Kind::Export:
    case Kind::Enum:
        report_unexpected();
        return placeholder();
    default:
        break;
    }
    return parse_expression_or_labeled_statement(context);
}

// Finds labels in hindsight: the expression is parsed first, and if it turns out to be a lone
// identifier followed by `:`, its text is reused for the label. No lookahead is needed for the far
// more frequent expression statement.
Node* Parser::parse_expression_or_labeled_statement(StatementContext context)
{
    auto const start = this->start();
    // Noted together with `first` before parsing, because afterwards the cursor is behind the
    // expression.
    bool const maybe_label = lexer::is_identifier_like(kind()) || at(Kind::Await);
    Token const first = m_token;
    auto* expression = parse_expression();
    if (maybe_label && expression->kind == NodeKind::IdentifierReference && expression->span == first.span()
        && at(Kind::Colon)) {
        bump();
        auto* label = make(NodeKind::LabelIdentifier, first.span());
        label->text = expression->text;
        auto* statement = make(NodeKind::LabeledStatement, start);
        statement->a = label;
        // The Label context lets a plain function be the labelled body. In `a: b: x` the second
        // label is parsed by this call, so labels nest one inside the other.
        statement->b = parse_statement(StatementContext::Label);
        // The node was made before its body was parsed, so its end is moved here to the end of the
        // last consumed token. Without this the span would stop at the colon.
        statement->span.end = m_prev_end;
        (void)context;
        return statement;
    }
    asi();
    auto* statement = make(NodeKind::ExpressionStatement, start);
    statement->a = expression;
    return statement;
}

// Leaves the closing `}` to the caller, which reports it when the loop ended for another reason.
// Unlike parse_directives_and_statements this makes no directives, so `{ "use strict" }` holds an
// ordinary expression statement.
NodeVector Parser::parse_block_body()
{
    NodeVector body;
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof) && !at(Kind::Undetermined)) {
        body.push_back(parse_statement_list_item(StatementContext::StatementList));
    }
    return body;
}

Node* Parser::parse_block()
{
    auto const start = this->start();
    // Taken before `{` is consumed, so that expect_closing still has the position of the opening
    // bracket when the closing one is missing.
    auto const opener = span();
    expect(Kind::LCurly);
    auto body = parse_block_body();
    expect_closing(Kind::RCurly, opener);
    auto* block = make(NodeKind::BlockStatement, start);
    block->list = make_list(body);
    return block;
}

// With `for_statement` set, a missing initializer is not reported, since `for (const x of xs)` and
// `for (const x;;)` look alike at this point. parse_for makes the same checks once it knows which
// loop it has.
Node* Parser::parse_variable_declarator(DeclarationKind kind, bool for_statement)
{
    auto const start = this->start();
    Node* id = parse_binding_pattern();
    Node* init = nullptr;
    if (eat(Kind::Eq)) {
        init = parse_assignment_expression();
    } else if (!for_statement) {
        bool const pattern = id->kind == NodeKind::ObjectPattern || id->kind == NodeKind::ArrayPattern;
        // Patterns are tested first because they need an initializer whatever the keyword is: `var
        // [a];` is an error although `var a;` is not, and `const {a};` gets this one error and not
        // the `const` one as well.
        if (pattern) {
            report_error(messages::destructuring_without_initializer, id->span, messages::add_initializer_help);
        } else if (kind == DeclarationKind::Using || kind == DeclarationKind::AwaitUsing) {
            report_error(messages::using_without_initializer, id->span, messages::add_initializer_help);
        } else if (kind == DeclarationKind::Const) {
            report_error(messages::const_without_initializer, id->span, messages::add_initializer_help);
        }
    }
    // Stands outside the initializer branches because `using` takes no pattern even with an
    // initializer. `using {a} = b` gets this error alone, and `using {a};` gets it after the one
    // for the missing initializer.
    if ((kind == DeclarationKind::Using || kind == DeclarationKind::AwaitUsing)
        && (id->kind == NodeKind::ObjectPattern || id->kind == NodeKind::ArrayPattern)) {
        report_error(messages::using_binding_pattern, id->span);
    }
    auto* declarator = make(NodeKind::VariableDeclarator, start);
    declarator->op = static_cast<std::uint8_t>(kind);
    declarator->a = id;
    declarator->b = init;
    return declarator;
}

// `start` is the declaration's first token; for `var` the keyword is already consumed.
Node* Parser::parse_variable_declaration(std::uint32_t start, DeclarationKind kind, bool for_statement)
{
    // The keyword is two tokens for `await using` and one for `const`, `let` and `using`. Callers
    // of these kinds must leave the cursor on its first token.
    if (kind == DeclarationKind::AwaitUsing) {
        bump();
        bump();
    } else if (kind != DeclarationKind::Var) {
        bump();
    }
    NodeVector declarators;
    // At least one declarator is read, so the list is not empty even when the name is missing. The
    // fatal test comes before `eat`, so no comma is consumed once parsing has stopped.
    do {
        declarators.push_back(parse_variable_declarator(kind, for_statement));
    } while (!has_fatal() && eat(Kind::Comma));
    // In a loop head the next token may be `of`, `in` or the first `;`. It belongs to parse_for,
    // so no semicolon may be consumed or demanded here.
    if (!for_statement) {
        asi();
    }
    auto* declaration = make(NodeKind::VariableDeclaration, start);
    declaration->op = static_cast<std::uint8_t>(kind);
    declaration->list = make_list(declarators);
    return declaration;
}

Node* Parser::parse_if()
{
    auto const start = this->start();
    bump();
    auto const opener = span();
    expect(Kind::LParen);
    auto* test = parse_expression();
    expect_closing(Kind::RParen, opener);
    auto* consequent = parse_statement(StatementContext::If);
    Node* alternate = nullptr;
    // The innermost `if` looks for `else` first, so in `if (a) if (b) x; else y` the `else` goes
    // to `if (b)` and the outer statement keeps a null `c`.
    if (eat(Kind::Else)) {
        alternate = parse_statement(StatementContext::If);
    }
    auto* statement = make(NodeKind::IfStatement, start);
    statement->a = test;
    statement->b = consequent;
    statement->c = alternate;
    return statement;
}

// `while ( Expression ) Statement` and `with ( Expression ) Statement`: the keyword,
// the parenthesised expression as `a` and the body as `b`.
Node* Parser::parse_parenthesized_head_and_body(NodeKind node_kind)
{
    auto const start = this->start();
    bump();
    auto const opener = span();
    expect(Kind::LParen);
    auto* head = parse_expression();
    expect_closing(Kind::RParen, opener);
    // The Single context makes a function declaration in this place an error, unlike in the body
    // of an `if`.
    auto* body = parse_statement(StatementContext::Single);
    auto* statement = make(node_kind, start);
    statement->a = head;
    statement->b = body;
    return statement;
}

Node* Parser::parse_while() { return parse_parenthesized_head_and_body(NodeKind::WhileStatement); }

// The fields follow the source order, so `a` is the body and `b` the test, the reverse of what a
// `while` statement holds. Code that handles both kinds must not mix them up.
Node* Parser::parse_do_while()
{
    auto const start = this->start();
    bump();
    auto* body = parse_statement(StatementContext::Single);
    expect(Kind::While);
    auto const opener = span();
    expect(Kind::LParen);
    auto* test = parse_expression();
    expect_closing(Kind::RParen, opener);
    // ECMA-262 automatic semicolon insertion: a semicolon is inserted after do-while's ")".
    eat(Kind::Semicolon);
    auto* statement = make(NodeKind::DoWhileStatement, start);
    statement->a = body;
    statement->b = test;
    return statement;
}

Node* Parser::parse_return()
{
    auto const start = this->start();
    auto const keyword = span();
    bump();
    Node* argument = nullptr;
    // A line break after `return` ends the statement: `return` followed by `x` on the next line
    // returns nothing, and `x` is a statement of its own.
    if (!can_insert_semicolon()) {
        argument = parse_expression();
    }
    asi();
    // Tested after the argument has been parsed, so errors inside the argument come before this
    // one. The error still points at the keyword, whose span was saved for it.
    if (!(m_context & Context::Return)) {
        report_error(messages::return_outside_function, keyword, {}, "1108");
    }
    auto* statement = make(NodeKind::ReturnStatement, start);
    statement->a = argument;
    return statement;
}

Node* Parser::parse_break_continue(NodeKind kind)
{
    auto const start = this->start();
    bump();
    Node* label = nullptr;
    // A label must be on the same line as the keyword, so `break` with `foo` on the next line has
    // no label. `this->` is needed because the parameter `kind` hides the method. Whether the
    // label exists is not looked up here.
    if (!can_insert_semicolon() && (lexer::is_identifier_like(this->kind()) || at(Kind::Await))) {
        label = parse_label_identifier();
    }
    asi();
    auto* statement = make(kind, start);
    statement->a = label;
    return statement;
}

Node* Parser::parse_throw()
{
    auto const start = this->start();
    auto const keyword = span();
    bump();
    // `throw` needs an operand, so a line break cannot end the statement as it does after
    // `return`. The error is fatal and points both at the keyword and at the token found on the
    // new line.
    if (m_token.is_on_new_line) {
        // Building the diagnostic in a cold function that is not inlined keeps its strings and
        // temporaries out of the frame of the parsing method.
        [&]() __attribute__((noinline, cold))
        {
            set_fatal_error(make_diagnostic(std::string(messages::newline_after_throw))
                                .with_label(keyword, std::string(messages::throw_starts_here))
                                .with_label(span(), std::string(messages::newline_not_expected)));
        }
        ();
        return placeholder();
    }
    auto* argument = parse_expression();
    asi();
    auto* statement = make(NodeKind::ThrowStatement, start);
    statement->a = argument;
    return statement;
}

Node* Parser::parse_try()
{
    auto const start = this->start();
    bump();
    auto* block = parse_block();
    Node* handler = nullptr;
    Node* finalizer = nullptr;
    if (at(Kind::Catch)) {
        auto const catch_start = this->start();
        bump();
        // Stays null for `catch {`, the form without a parameter. A parameter is a bare binding
        // pattern: no initializer is read after it, so `catch (e = 1)` fails at the closing
        // parenthesis.
        Node* param = nullptr;
        if (at(Kind::LParen)) {
            auto const opener = span();
            bump();
            param = parse_binding_pattern();
            expect_closing(Kind::RParen, opener);
        }
        auto* body = parse_block();
        handler = make(NodeKind::CatchClause, catch_start);
        handler->a = param;
        handler->b = body;
    }
    if (eat(Kind::Finally)) {
        finalizer = parse_block();
    }
    // After a fatal error the missing clauses only mean that parsing stopped early, so nothing is
    // added then. The error is not fatal and marks an empty span behind the block: for `try {}` at
    // offset 0, the span 6 to 6.
    if (!handler && !finalizer && !has_fatal()) {
        [&]() __attribute__((noinline, cold))
        {
            push_error(
                make_diagnostic(std::string(messages::missing_catch_or_finally), { block->span.end, block->span.end })
                    .with_help(std::string(messages::missing_catch_or_finally_help)));
        }
        ();
    }
    auto* statement = make(NodeKind::TryStatement, start);
    statement->a = block;
    statement->b = handler;
    statement->c = finalizer;
    return statement;
}

Node* Parser::parse_switch()
{
    auto const start = this->start();
    bump();
    auto const opener = span();
    expect(Kind::LParen);
    auto* discriminant = parse_expression();
    expect_closing(Kind::RParen, opener);
    auto const body_opener = span();
    expect(Kind::LCurly);
    NodeVector cases;
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
        auto const case_start = this->start();
        // Stays null for `default`, which is how the two kinds of clause are told apart in the
        // tree. A second `default` is kept like the first, with no error raised here.
        Node* test = nullptr;
        if (eat(Kind::Case)) {
            test = parse_expression();
        } else if (!eat(Kind::Default)) {
            // The loop condition does not test for an undetermined token, so it arrives here. It
            // gets the report for an unexpected token and not the message that a clause was
            // expected.
            if (at(Kind::Undetermined)) {
                report_unexpected();
                break;
            }
            [&]() __attribute__((noinline, cold))
            {
                set_fatal_error(make_diagnostic(std::string(messages::expected_switch_clause))
                                    .with_label(span(), std::string(messages::expected_switch_clause_label))
                                    .with_help(std::string(messages::expected_switch_clause_help)));
            }
            ();
            break;
        }
        expect(Kind::Colon);
        NodeVector consequent;
        while (!has_fatal() && !at(Kind::Case) && !at(Kind::Default) && !at(Kind::RCurly) && !at(Kind::Eof)
            && !at(Kind::Undetermined)) {
            // The Case context allows `let`, `const`, classes and functions but makes a `using`
            // directly in the clause an error. Inside braces the same `using` is accepted, because
            // parse_block_body goes back to the list context.
            consequent.push_back(parse_statement_list_item(StatementContext::Case));
        }
        auto* clause = make(NodeKind::SwitchCase, case_start);
        clause->a = test;
        clause->list = make_list(consequent);
        cases.push_back(clause);
    }
    expect_closing(Kind::RCurly, body_opener);
    auto* statement = make(NodeKind::SwitchStatement, start);
    statement->a = discriminant;
    statement->list = make_list(cases);
    return statement;
}

Node* Parser::parse_with() { return parse_parenthesized_head_and_body(NodeKind::WithStatement); }

// The three loop forms share their beginning, so the first part of the head is parsed before the
// form is known. The token after it decides: `of` or `in` leads to `finish_in_of`, and anything
// else is read as a loop with semicolons.
Node* Parser::parse_for()
{
    auto const start = this->start();
    bump();
    bool is_await = false;
    if (at(Kind::Await)) {
        // Reported without giving up: the loop is still read as `for await`, so the rest of its
        // head and its body are checked as usual.
        if (!(m_context & Context::Await)) {
            report_error(messages::await_outside_async, span(), messages::await_outside_async_help);
        }
        is_await = true;
        bump();
    }
    auto const opener = span();
    expect(Kind::LParen);
    Node* init = nullptr;
    auto const init_start = this->start();
    bool init_is_declaration = false;
    bool init_starts_with_let = false;
    bool init_is_async_identifier = false;
    {
        // With In removed from the context, `a in b` is not read as one binary expression, so `for
        // (a in b)` stops before `in`. The scope ends with this block, and the test, the update
        // and the body are parsed with the outer context again.
        ContextScope no_in(*this, 0, Context::In);
        if (at(Kind::Semicolon)) {
            // No initializer.
        } else if (at(Kind::Var)) {
            bump();
            init = parse_variable_declaration(init_start, DeclarationKind::Var, true);
            init_is_declaration = true;
        } else if (at(Kind::Const)) {
            init = parse_variable_declaration(init_start, DeclarationKind::Const, true);
            init_is_declaration = true;
        } else if (at(Kind::Let) && !m_token.escaped &&
            [&] {
                Token const next = peek();
                return next.kind == Kind::LBrack || next.kind == Kind::LCurly
                    || ((lexer::is_identifier_like(next.kind) || next.kind == Kind::Await || next.kind == Kind::Yield)
                        && !(next.kind == Kind::In || (next.kind == Kind::Of && false)));
            }()) {
            init = parse_variable_declaration(init_start, DeclarationKind::Let, true);
            init_is_declaration = true;
        } else if (at(Kind::Using) && at_using_declaration()) {
            init = parse_variable_declaration(init_start, DeclarationKind::Using, true);
            init_is_declaration = true;
        } else if (at_await_using_declaration()) {
            init = parse_variable_declaration(init_start, DeclarationKind::AwaitUsing, true);
            init_is_declaration = true;
        } else {
            // Noted before parsing because the rule looks at the first token and not at the
            // resulting tree: `for (let.x of xs)` is refused although its target is a member
            // access.
            init_starts_with_let = at(Kind::Let) && !m_token.escaped;
            // Only matters if `of` also follows the parsed expression. In `for (async of => {};;)`
            // the flag is set as well, but an arrow function is read and `;` comes next, so no
            // error follows from it.
            init_is_async_identifier = at(Kind::Async) && !m_token.escaped && peek().kind == Kind::Of;
            init = parse_expression();
        }
    }
    // Kept out of line: the loop's recursion passes through `parse_for` once per level.
    auto finish_in_of = [&](NodeKind node_kind) __attribute__((noinline))->Node*
    {
        bool const of = node_kind == NodeKind::ForOfStatement;
        Node* left = init;
        if (init_is_declaration) {
            auto const declaration_kind = static_cast<DeclarationKind>(init->op);
            if (!of && declaration_kind == DeclarationKind::Using) {
                report_error(messages::for_in_using, init->span, messages::for_await_needs_of_help);
            }
            if (!of && declaration_kind == DeclarationKind::AwaitUsing) {
                report_error(messages::for_in_await_using, init->span, messages::for_await_needs_of_help);
            }
            // The one initializer allowed is that of a `var` with a plain name in a `for-in` loop:
            // `for (var x = 1 in o)` passes, while `for (let x = 1 in o)`, `for (var [x] = 1 in
            // o)` and `for (var x = 1 of o)` are each reported.
            for (auto* declarator : init->list) {
                if (declarator->b
                    && (of || declaration_kind != DeclarationKind::Var
                        || declarator->a->kind != NodeKind::BindingIdentifier)) {
                    report_error(of ? messages::for_of_initializer : messages::for_in_initializer, declarator->span);
                }
            }
            if (init->list.size != 1) {
                report_error(
                    of ? messages::for_of_single_declaration : messages::for_in_single_declaration, init->span);
            }
        } else {
            if (of && init_starts_with_let) {
                report_error(messages::for_of_let, init->span);
            }
            if (of && init_is_async_identifier && !is_await) {
                report_error(messages::for_of_async, init->span, messages::for_of_async_help);
            }
            // The left side was parsed as a value, so it has to be converted to a target: in `for
            // ([a, b] of xs)` the array literal becomes something to assign to.
            left = to_assignment_target(init, false);
        }
        bump();
        // After `of` the grammar allows a single assignment expression, after `in` a full one.
        // `for (x in a, b)` is therefore valid, while `for (x of a, b)` fails at the comma when
        // the closing parenthesis is expected.
        Node* right = of ? parse_assignment_expression_with_in() : parse_expression();
        expect_closing(Kind::RParen, opener);
        auto* body = parse_statement(StatementContext::Single);
        auto* statement = make(node_kind, start);
        statement->a = left;
        statement->b = right;
        statement->c = body;
        if (is_await) {
            statement->flags |= ast::NodeFlags::Await;
        }
        return statement;
    };
    if (init && at(Kind::Of) && !m_token.escaped) {
        return finish_in_of(NodeKind::ForOfStatement);
    }
    // Must stay between the tests for `of` and `in`: `for await` exists only with `of`, and this
    // stops `for await (x in o)` before the next test would accept it.
    if (is_await) {
        report_fatal(messages::for_await_needs_of, span(), messages::for_await_needs_of_help);
        return placeholder();
    }
    if (init && at(Kind::In)) {
        return finish_in_of(NodeKind::ForInStatement);
    }
    // The loop is now known to have semicolons, so the checks that parse_variable_declarator
    // skipped are made up for here, in the same order of pattern, `const` and `using`.
    if (init_is_declaration) {
        for (auto* declarator : init->list) {
            auto const declaration_kind = static_cast<DeclarationKind>(init->op);
            if (declarator->b) {
                continue;
            }
            if (declarator->a->kind == NodeKind::ObjectPattern || declarator->a->kind == NodeKind::ArrayPattern) {
                report_error(
                    messages::destructuring_without_initializer, declarator->a->span, messages::add_initializer_help);
            } else if (declaration_kind == DeclarationKind::Const) {
                report_error(messages::const_without_initializer, declarator->a->span, messages::add_initializer_help);
            } else if (declaration_kind == DeclarationKind::Using || declaration_kind == DeclarationKind::AwaitUsing) {
                report_error(messages::using_without_initializer, declarator->a->span, messages::add_initializer_help);
            }
        }
    }
    expect(Kind::Semicolon);
    // The test and the update may be left out and are then null, like the first part. `for (;;)`
    // has null in `a`, `b` and `c` and only its body in `d`.
    Node* test = at(Kind::Semicolon) ? nullptr : parse_expression();
    expect(Kind::Semicolon);
    Node* update = at(Kind::RParen) ? nullptr : parse_expression();
    expect_closing(Kind::RParen, opener);
    auto* body = parse_statement(StatementContext::Single);
    auto* statement = make(NodeKind::ForStatement, start);
    statement->a = init;
    statement->b = test;
    statement->c = update;
    statement->d = body;
    return statement;
}

}
