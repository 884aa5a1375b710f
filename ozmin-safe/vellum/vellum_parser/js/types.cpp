// The type reader of the typed dialect, for the few places where a plain script or module still
// meets a type: after `as` and `satisfies`, inside an index signature, and in the body and
// heritage of an interface declaration after decorators. Such a source is refused in any case;
// the reader consumes the type so that the errors of its malformed parts are reported in order,
// and builds no nodes.
#include <limits>

#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"

namespace vellum::js {

namespace {

// How far the function-type test reads past a parameter pattern; a longer pattern is read as a
// parenthesized type (the source is refused either way).
constexpr std::uint32_t function_type_lookahead_tokens = 4096;

// Includes `[` for computed names. The member and parameter readers apply it to the next token to
// tell a modifier from a name: in `readonly x` a name follows, in `readonly: T` it does not, so
// there `readonly` is the name.
bool starts_property_name(Kind kind)
{
    return lexer::is_identifier_name(kind) || kind == Kind::Str || lexer::is_numeric_literal(kind)
        || kind == Kind::LBrack || kind == Kind::PrivateIdentifier;
}

bool is_opening_bracket(Kind kind)
{
    return kind == Kind::LParen || kind == Kind::LBrack || kind == Kind::LCurly || kind == Kind::LAngle;
}

bool is_closing_bracket(Kind kind)
{
    return kind == Kind::RParen || kind == Kind::RBrack || kind == Kind::RCurly || kind == Kind::RAngle;
}

}

// The lexer state, the current token and the end of the previous one together make up the cursor,
// so all three are saved.
Parser::TypeCheckpoint Parser::type_checkpoint() const { return { m_lexer.save(), m_token, m_prev_end }; }

// Moves the cursor back but leaves `m_errors` as it is. Code between a checkpoint and its rewind
// should therefore only step over tokens and not call the reading methods, which report errors.
void Parser::rewind(TypeCheckpoint const& checkpoint)
{
    m_lexer.restore(checkpoint.lexer);
    m_token = checkpoint.token;
    m_prev_end = checkpoint.prev_end;
}

// Steps over one group, starting with the cursor on its opening bracket, as both callers make
// sure. Brackets are counted and not matched by kind. For `{ a: [b] }` the depth goes 1, 2, 1, 0
// and the loop ends after seven tokens.
bool Parser::skip_bracketed(std::uint32_t token_limit)
{
    std::uint32_t depth = 0;
    std::uint32_t tokens = 0;
    do {
        if (is_opening_bracket(kind())) {
            ++depth;
        } else if (is_closing_bracket(kind())) {
            --depth;
        }
        bump_name();
        // The result is false as soon as the limit is passed, and the cursor is then left
        // somewhere inside the group. A caller that sets a limit has to rewind.
        if (++tokens > token_limit) {
            return false;
        }
    } while (depth > 0 && !has_fatal() && !at(Kind::Eof) && !at(Kind::Undetermined));
    return true;
}

// The returned shape says whether the type as a whole is an array or a tuple, which
// read_type_operator needs to judge `readonly`. Everything else, a conditional type included, is
// Other.
Parser::TypeShape Parser::read_type()
{
    DepthGuard guard(*this);
    if (!guard.ok) {
        return TypeShape::Other;
    }
    auto const shape = read_union_type();
    if (!at(Kind::Extends) || m_token.is_on_new_line || has_fatal()) {
        return shape;
    }
    // A conditional type: the type after `extends` is read without a conditional of its own.
    bump();
    read_union_type();
    expect(Kind::Question);
    read_type();
    expect(Kind::Colon);
    // Both branches are full types, so a chain such as `A extends B ? C : D extends E ? F : G`
    // nests in its last branch.
    read_type();
    return TypeShape::Other;
}

// The shape of the first member survives only when it is the whole type: `string[]` gives Array,
// while `string[] | null` and `| string[]` give Other. read_intersection_type does the same with
// `&`.
Parser::TypeShape Parser::read_union_type()
{
    bool const leading = eat(Kind::Pipe);
    auto shape = read_intersection_type();
    while (at(Kind::Pipe) && !has_fatal()) {
        bump();
        read_intersection_type();
        shape = TypeShape::Other;
    }
    return leading ? TypeShape::Other : shape;
}

// Called for each member of a union, which makes `&` bind tighter than `|`: `A | B & C` is a union
// whose second member is an intersection.
Parser::TypeShape Parser::read_intersection_type()
{
    bool const leading = eat(Kind::Amp);
    auto shape = read_type_operator();
    while (at(Kind::Amp) && !has_fatal()) {
        bump();
        read_type_operator();
        shape = TypeShape::Other;
    }
    return leading ? TypeShape::Other : shape;
}

// `keyof`, `unique` and `readonly` before a type, read as a run so that a long run costs no
// recursion; only the innermost operator sees the shape of the type itself.
Parser::TypeShape Parser::read_type_operator()
{
    absl::InlinedVector<std::pair<Kind, std::uint32_t>, 4> operators;
    while ((at(Kind::KeyOf) || at(Kind::Unique) || at(Kind::Readonly)) && !m_token.escaped && !has_fatal()) {
        operators.emplace_back(kind(), start());
        bump();
    }
    auto const shape = read_postfix_type();
    // Goes from the innermost operator outwards, so the errors of a run come out in that order. In
    // `readonly readonly T[]` the second `readonly` stands directly before the array and passes;
    // the first is not innermost and is reported, from its own start to the end of the type.
    for (std::size_t i = operators.size(); i > 0; --i) {
        auto const [operator_kind, operator_start] = operators[i - 1];
        bool const innermost = i == operators.size();
        if (operator_kind == Kind::Readonly
            && !(innermost && (shape == TypeShape::Array || shape == TypeShape::Tuple))) {
            report_error(messages::readonly_type_operand, { operator_start, m_prev_end }, {}, "1354");
        }
    }
    // A type with an operator in front no longer counts as an array, so in `readonly (readonly
    // T[])` the outer operator is reported.
    return operators.empty() ? shape : TypeShape::Other;
}

Parser::TypeShape Parser::read_postfix_type()
{
    auto shape = read_primary_type();
    // The last suffix decides the shape: `T[K][]` is an array, `T[][K]` is not. A `[` on a new
    // line is left alone, since in a type literal or an interface it can begin the next member.
    while (at(Kind::LBrack) && !m_token.is_on_new_line && !has_fatal()) {
        bump();
        if (eat(Kind::RBrack)) {
            shape = TypeShape::Array;
            continue;
        }
        read_type();
        expect(Kind::RBrack);
        shape = TypeShape::Other;
    }
    return shape;
}

Parser::TypeShape Parser::read_primary_type()
{
    if (has_fatal()) {
        return TypeShape::Other;
    }
    switch (kind()) {
    case Kind::LParen:
        // A parenthesis opens either a parameter list or a grouped type, and only reading ahead
        // can tell them apart.
        if (at_function_type()) {
            read_function_type();
            return TypeShape::Other;
        }
        {
            auto const opener = span();
            bump();
            // The shape passes through the parentheses, so `readonly (T[])` is accepted just as
            // `readonly T[]` is.
            auto const shape = read_type();
            expect_closing(Kind::RParen, opener);
            return shape;
        }
    case Kind::LAngle:
        read_function_type();
        return TypeShape::Other;
    case Kind::New:
        read_function_type();
        return TypeShape::Other;
    case Kind::LBrack:
        read_tuple_type();
        return TypeShape::Tuple;
    case Kind::LCurly:
        read_object_type();
        return TypeShape::Other;
    case Kind::Import:
        read_import_type();
        return TypeShape::Other;
    case Kind::Typeof:
        bump();
        // `typeof import("a")` has an import type as its operand; any other operand is read as a
        // dotted name, with type arguments if they follow.
        if (at(Kind::Import)) {
            read_import_type();
            return TypeShape::Other;
        }
        read_type_name();
        return TypeShape::Other;
    case Kind::Infer:
        bump();
        if (!lexer::is_identifier_like(kind()) && !at(Kind::Await) && !at(Kind::Yield)) {
            report_unexpected();
            return TypeShape::Other;
        }
        bump_name();
        return TypeShape::Other;
    case Kind::Minus:
        bump();
        // A minus sign belongs only to a negative number literal, so `-1` is a type and `-T` is
        // refused.
        if (!lexer::is_numeric_literal(kind())) {
            report_unexpected();
            return TypeShape::Other;
        }
        bump();
        return TypeShape::Other;
    case Kind::Str:
        bump();
        return TypeShape::Other;
    case Kind::NoSubstitutionTemplate:
        bump();
        return TypeShape::Other;
    case Kind::TemplateHead:
        read_template_type();
        return TypeShape::Other;
    case Kind::Abstract:
        // `abstract` is a modifier only before `new`. Otherwise it leaves the switch and is read
        // below as the name of a type.
        if (peek().kind == Kind::New) {
            bump();
            read_function_type();
            return TypeShape::Other;
        }
        break;
    default:
        break;
    }
    if (lexer::is_numeric_literal(kind())) {
        bump();
        return TypeShape::Other;
    }
    if (!lexer::is_identifier_name(kind())) {
        report_unexpected();
        return TypeShape::Other;
    }
    // Keyword types, `this`, literal words and type references with dotted names.
    read_type_name();
    return TypeShape::Other;
}

void Parser::read_type_name()
{
    if (!lexer::is_identifier_name(kind())) {
        report_unexpected();
        return;
    }
    bump_name();
    while (at(Kind::Dot) && !has_fatal()) {
        bump();
        // A private name may follow a dot, as in `typeof a.#b`. It is a token kind of its own, so
        // it is consumed here and not by parse_identifier_name.
        if (at(Kind::PrivateIdentifier)) {
            bump();
        } else {
            parse_identifier_name();
        }
    }
    // A `<` on a new line is not taken as the start of type arguments, because it can begin the
    // next member, a call signature with type parameters.
    if (at(Kind::LAngle) && !m_token.is_on_new_line) {
        read_type_arguments();
    }
}

void Parser::read_type_arguments()
{
    auto const opener = span();
    bump(); // <
    // An empty list is reported with a span over both brackets, then `>` is consumed so that
    // reading continues behind it.
    if (at(Kind::RAngle)) {
        report_error(messages::empty_type_arguments, { opener.start, m_token.end }, {}, "1099");
        bump();
        return;
    }
    // After a comma the loop goes straight back to read_type, so a trailing comma as in `A<B,>` is
    // refused at `>`. read_type_parameters tests for `>` first and so allows one.
    while (!has_fatal()) {
        read_type();
        if (!at(Kind::Comma)) {
            break;
        }
        bump();
    }
    if (!at(Kind::RAngle)) {
        report_list_error(">", opener);
        return;
    }
    bump();
}

void Parser::read_type_parameters()
{
    auto const opener = span();
    bump(); // <
    while (!has_fatal() && !at(Kind::RAngle) && !at(Kind::Eof)) {
        // A word counts as a modifier only while an identifier follows it. In `<in out T>` both
        // words are skipped and `T` is the name, while in `<out>` the word `out` is itself the
        // name.
        while ((at(Kind::In) || at(Kind::Out) || at(Kind::Const)) && lexer::is_identifier_like(peek().kind)) {
            bump();
        }
        if (!lexer::is_identifier_like(kind())) {
            report_unexpected();
            return;
        }
        bump_name();
        if (eat(Kind::Extends)) {
            read_type();
        }
        if (eat(Kind::Eq)) {
            read_type();
        }
        if (at(Kind::RAngle)) {
            break;
        }
        if (!at(Kind::Comma)) {
            report_list_error(">", opener);
            return;
        }
        bump();
    }
    expect(Kind::RAngle);
}

// Whether the "(" at the cursor opens the parameters of a function type rather than a
// parenthesized type: read ahead past the first parameter's name and rewind.
bool Parser::at_function_type()
{
    auto const checkpoint = type_checkpoint();
    bump(); // (
    bool result = false;
    // `()` and `(...` cannot be grouped types, so they settle the question without a look at what
    // follows.
    if (at(Kind::RParen) || at(Kind::Dot3)) {
        result = true;
    } else {
        bool named = false;
        if (lexer::is_identifier_name(kind())) {
            bump_name();
            named = true;
        } else if (at(Kind::LBrack) || at(Kind::LCurly)) {
            // OPTIMIZATION: bounded, so that nested heads cannot each scan the rest of the source.
            named = skip_bracketed(function_type_lookahead_tokens);
        }
        if (named && !has_fatal()) {
            // Any of these after the first name or pattern means a parameter list, as in `(a: T)`,
            // `(a, b)`, `(a?: T)` or `(a = 1)`. With another token, such as the `|` in `(A | B)`,
            // the type is a grouped one.
            if (at(Kind::Colon) || at(Kind::Comma) || at(Kind::Question) || at(Kind::Eq)) {
                result = true;
            } else if (at(Kind::RParen)) {
                // `(a)` can still be either. Only the arrow behind it makes `(a) => T` a function
                // type, while `(A)[]` stays a grouped type with a suffix.
                bump();
                result = at(Kind::Arrow);
            }
        }
    }
    // Each path above ends here, so the cursor is back on `(` whatever the answer is.
    rewind(checkpoint);
    return result;
}

// `(...) => T`, `<T>(...) => T`, `new (...) => T`.
void Parser::read_function_type()
{
    // `new` is optional because the same method reads plain function types. In `abstract new` the
    // first word has already been consumed by read_primary_type.
    eat(Kind::New);
    if (at(Kind::LAngle)) {
        read_type_parameters();
    }
    read_signature_parameters();
    expect(Kind::Arrow);
    read_return_type();
}

void Parser::read_signature_parameters()
{
    if (!at(Kind::LParen)) {
        // Called only for its error, since the test above has shown that the parenthesis is
        // missing. Other methods below report a missing opening bracket in the same way.
        expect(Kind::LParen);
        return;
    }
    auto const opener = span();
    bump();
    while (!has_fatal() && !at(Kind::RParen) && !at(Kind::Eof)) {
        // In `(readonly x: T)` the word is skipped as a modifier. In `(readonly: T)` a colon
        // follows, which starts no property name, so the word is left to be read as the parameter
        // name.
        while (
            (at(Kind::Public) || at(Kind::Private) || at(Kind::Protected) || at(Kind::Readonly) || at(Kind::Override))
            && starts_property_name(peek().kind)) {
            bump();
        }
        eat(Kind::Dot3);
        if (at(Kind::LBrack) || at(Kind::LCurly)) {
            // No limit is needed here: the pattern is consumed for good and not read a second
            // time, so the cost stays in line with its length.
            skip_bracketed(std::numeric_limits<std::uint32_t>::max());
        } else if (lexer::is_identifier_name(kind())) {
            bump_name();
        } else {
            report_unexpected();
            return;
        }
        eat(Kind::Question);
        if (eat(Kind::Colon)) {
            read_type();
        }
        if (eat(Kind::Eq)) {
            parse_assignment_expression_with_in();
        }
        if (at(Kind::RParen)) {
            break;
        }
        if (!at(Kind::Comma)) {
            report_list_error(")", opener);
            return;
        }
        bump();
    }
    expect_closing(Kind::RParen, opener);
}

// A return type, which may be a type predicate: `x is T`, `asserts x`, `asserts x is T`.
void Parser::read_return_type()
{
    // `asserts` begins a predicate only when a name follows on the same line. Otherwise it is the
    // name of a type and is read as such further down.
    if (at(Kind::Asserts) && !m_token.escaped) {
        Token const next = peek();
        if (!next.is_on_new_line && lexer::is_identifier_name(next.kind)) {
            bump();
            bump_name();
            if (eat(Kind::Is)) {
                read_type();
            }
            return;
        }
    }
    if (lexer::is_identifier_name(kind())) {
        Token const next = peek();
        // For `x is T` the name and `is` are consumed here, and the read_type below then reads
        // `T`. Without the predicate that call reads the whole return type.
        if (next.kind == Kind::Is && !next.is_on_new_line) {
            bump_name();
            bump();
        }
    }
    read_type();
}

void Parser::read_template_type()
{
    bump(); // the template head
    while (!has_fatal()) {
        read_type();
        if (!at(Kind::RCurly)) {
            expect(Kind::RCurly);
            return;
        }
        // The lexer has delivered `}` as a plain bracket, so the text from its start is scanned
        // again as the next piece of the template, up to another `${` or the closing backtick.
        m_token = m_lexer.rescan_template_continuation(m_token.start, m_token.is_on_new_line);
        if (at(Kind::Undetermined)) {
            report_unexpected();
            return;
        }
        // Noted before `bump` replaces the token. A template with two types has one middle piece
        // and then a tail, and only the tail ends the loop.
        bool const tail = at(Kind::TemplateTail);
        bump();
        if (tail) {
            return;
        }
    }
}

void Parser::read_tuple_type()
{
    auto const opener = span();
    bump(); // [
    // Holds the first rest element, to which the error for a later optional element points back.
    std::optional<Span> rest_element;
    while (!has_fatal() && !at(Kind::RBrack) && !at(Kind::Eof)) {
        auto const element_start = start();
        bool rest = false;
        bool optional = false;
        auto const labelled = [&] {
            if (!lexer::is_identifier_name(kind())) {
                return false;
            }
            Token const next = peek();
            // The third token is needed because `?` has two meanings: `[a?: T]` is a labelled
            // optional element, while `[A?]` is an optional element without a label.
            return next.kind == Kind::Colon || (next.kind == Kind::Question && peek2().kind == Kind::Colon);
        };
        if (at(Kind::Dot3)) {
            rest = true;
            bump();
            if (labelled()) {
                bump_name();
                optional = eat(Kind::Question);
                expect(Kind::Colon);
            }
            read_type();
            if (at(Kind::Question)) {
                optional = true;
                bump();
            }
            // Both `...a?: T` and `...T?` lead here. The error waits until the element has been
            // read, so that its span covers the whole of it; the two label errors below do the
            // same.
            if (optional) {
                report_error(messages::tuple_optional_rest, { element_start, m_prev_end }, {}, "5085");
            }
        } else if (labelled()) {
            bump_name();
            optional = eat(Kind::Question);
            expect(Kind::Colon);
            if (at(Kind::Dot3)) {
                bump();
                rest = true;
                read_type();
                report_error(messages::tuple_rest_after_label, { element_start, m_prev_end }, {}, "5087");
            } else {
                read_type();
                if (at(Kind::Question)) {
                    optional = true;
                    bump();
                    report_error(messages::tuple_optional_after_type, { element_start, m_prev_end }, {}, "5086");
                }
            }
        } else {
            read_type();
            if (at(Kind::Question)) {
                optional = true;
                bump();
            }
        }
        Span const element { element_start, m_prev_end };
        // An element that is both rest and optional counts as a rest element. The order matters
        // only one way: `[A?, ...B[]]` is accepted, and `[...A[], B?]` is reported with labels on
        // both elements.
        if (rest) {
            if (!rest_element) {
                rest_element = element;
            }
        } else if (optional && rest_element) {
            push_error(make_diagnostic(std::string(messages::tuple_optional_after_rest))
                           .with_label(element, std::string(messages::optional_element_here))
                           .with_label(*rest_element, std::string(messages::rest_element_seen_here))
                           .with_code("1266"));
        }
        if (at(Kind::RBrack) || has_fatal()) {
            break;
        }
        if (!at(Kind::Comma)) {
            report_list_error("]", opener);
            return;
        }
        bump();
    }
    expect_closing(Kind::RBrack, opener);
}

// `{ ... }`: a mapped type or an object type literal of members.
void Parser::read_object_type()
{
    auto const opener = span();
    bump(); // {
    bool mapped = false;
    // A sign at this place can only belong to `+readonly` or `-readonly` of a mapped type, so no
    // lookahead is needed.
    if (at(Kind::Plus) || at(Kind::Minus)) {
        mapped = true;
    } else if (at(Kind::LBrack) || at(Kind::Readonly)) {
        // With `readonly` in front, the deciding `in` is one token further than peek2 reaches, so
        // the cursor is moved and put back. `{ [K in T]: U }` is a mapped type, `{ [k: string]: U
        // }` a type literal with an index signature.
        auto const checkpoint = type_checkpoint();
        eat(Kind::Readonly);
        mapped = at(Kind::LBrack) && lexer::is_identifier_like(peek().kind) && peek2().kind == Kind::In;
        rewind(checkpoint);
    }
    if (mapped) {
        if (at(Kind::Plus) || at(Kind::Minus)) {
            bump();
        }
        eat(Kind::Readonly);
        expect(Kind::LBrack);
        bump_name();
        expect(Kind::In);
        read_type();
        if (at(Kind::As) && !m_token.escaped) {
            bump();
            read_type();
        }
        expect(Kind::RBrack);
        // After a sign the question mark is required, as in `-?`; without a sign it is optional.
        if (at(Kind::Plus) || at(Kind::Minus)) {
            bump();
            expect(Kind::Question);
        } else {
            eat(Kind::Question);
        }
        if (eat(Kind::Colon)) {
            read_type();
        }
        // A mapped type has a single member, so at most one separator is taken and the closing
        // brace must follow.
        if (!eat(Kind::Semicolon)) {
            eat(Kind::Comma);
        }
        expect_closing(Kind::RCurly, opener);
        return;
    }
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
        read_type_member();
        if (has_fatal() || at(Kind::RCurly)) {
            break;
        }
        // A line break separates members as well as `;` or `,` does. It is seen on the token that
        // follows, which is left in place for the next member.
        if (eat(Kind::Semicolon) || eat(Kind::Comma) || m_token.is_on_new_line) {
            continue;
        }
        report_unexpected();
        return;
    }
    expect_closing(Kind::RCurly, opener);
}

void Parser::read_type_member()
{
    if (at(Kind::LParen) || at(Kind::LAngle)) {
        read_signature_rest();
        return;
    }
    if (at(Kind::New)) {
        Token const next = peek();
        // `new` begins a construct signature only before `(` or `<`. In `new: T` or `new?: T` it
        // is the name of a property.
        if (next.kind == Kind::LParen || next.kind == Kind::LAngle) {
            bump();
            read_signature_rest();
            return;
        }
    }
    // Modifier words (and `get` or `set`) before a member name.
    while (lexer::is_identifier_name(kind()) && modifier_kind_of_token(kind()) != ModifierKind::None
        && starts_property_name(peek().kind) && !has_fatal()) {
        // A word is skipped only while another name follows, so the last one stays as the member
        // name: in `readonly readonly: T` the first is the modifier and the second the name.
        bump();
    }
    // `get x(): T` is an accessor, while in `get(): T` the parenthesis shows that `get` is the
    // name of a method.
    if ((at(Kind::Get) || at(Kind::Set)) && starts_property_name(peek().kind)) {
        bump();
    }
    if (at(Kind::LBrack)) {
        // A bracket opens either an index signature or a computed name such as
        // `[Symbol.iterator]`, whose content is read as an expression.
        if (at_index_signature()) {
            read_index_signature_member();
            return;
        }
        bump();
        parse_assignment_expression_with_in();
        expect(Kind::RBrack);
    } else if (starts_property_name(kind())) {
        bump_name();
    } else {
        report_unexpected();
        return;
    }
    eat(Kind::Question);
    if (at(Kind::LParen) || at(Kind::LAngle)) {
        read_signature_rest();
    } else if (eat(Kind::Colon)) {
        read_type();
    }
}

// After a call, construct or method signature's start: type parameters, parameters, return type.
void Parser::read_signature_rest()
{
    if (at(Kind::LAngle)) {
        read_type_parameters();
    }
    read_signature_parameters();
    if (eat(Kind::Colon)) {
        read_return_type();
    }
}

// `[name: type]: type` in a type literal or an interface.
void Parser::read_index_signature_member()
{
    auto const start = this->start();
    bump(); // [
    std::uint32_t parameters = 0;
    while (!has_fatal() && !at(Kind::RBrack) && !at(Kind::Eof)) {
        if (!lexer::is_identifier_like(kind())) {
            report_unexpected();
            return;
        }
        bump_name();
        if (at(Kind::Question)) {
            report_error(messages::index_signature_question_mark, span(), {}, "1019");
            bump();
        }
        if (eat(Kind::Colon)) {
            read_type();
        }
        // Parameters are counted and not refused one by one, so `[a: A, b: B]: T` is read to its
        // end and gets a single error for the count of 2.
        ++parameters;
        if (!eat(Kind::Comma)) {
            break;
        }
    }
    expect(Kind::RBrack);
    // Once parsing has stopped, the count and the missing colon say nothing about the source, so
    // the rules below are not applied.
    if (has_fatal()) {
        return;
    }
    if (parameters != 1) {
        report_error(messages::index_signature_parameters, { start, m_prev_end }, {}, "1096");
    }
    if (!eat(Kind::Colon)) {
        report_error(messages::index_signature_type, { start, m_prev_end }, {}, "1021");
        return;
    }
    read_type();
}

// `import("specifier", { with: { ... } }).Name<T>` as a type.
void Parser::read_import_type()
{
    bump(); // import
    if (!at(Kind::LParen)) {
        expect(Kind::LParen);
        return;
    }
    auto const opener = span();
    bump();
    if (at(Kind::Str)) {
        bump();
    } else {
        // A wrong argument is read as a type, so that the error can cover all of it and the rest
        // of the import type is still read.
        auto const argument_start = start();
        read_type();
        report_error(messages::string_literal_expected, { argument_start, m_prev_end }, {}, "1141");
    }
    // A comma directly before `)` is only a trailing one, so `import("a",)` has no options. A
    // further comma is allowed after the options object.
    if (eat(Kind::Comma) && !at(Kind::RParen)) {
        read_import_type_options();
        eat(Kind::Comma);
    }
    expect_closing(Kind::RParen, opener);
    while (at(Kind::Dot) && !has_fatal()) {
        bump();
        parse_identifier_name();
    }
    if (at(Kind::LAngle) && !m_token.is_on_new_line) {
        read_type_arguments();
    }
}

// The options object of an import type, `{ with: { key: "value" } }`; `outer` is false for the
// attributes object inside it.
void Parser::read_import_type_options(bool outer)
{
    if (!at(Kind::LCurly)) {
        expect(Kind::LCurly);
        return;
    }
    auto const opener = span();
    bump();
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
        if (at(Kind::Dot3)) {
            auto const spread_start = start();
            bump();
            parse_assignment_expression_with_in();
            report_error(messages::import_type_spread, { spread_start, m_prev_end });
        } else {
            auto const key = span();
            if (lexer::is_identifier_name(kind()) || at(Kind::Str)) {
                // On the outer level only an unescaped `with` or `assert` is expected as a key.
                // The attributes object inside takes any name or string.
                if (outer && !((at(Kind::With) || at(Kind::Assert)) && !m_token.escaped)) {
                    report_error(messages::import_type_with_expected, key);
                }
                bump_name();
            } else {
                if (at(Kind::LBrack)) {
                    bump();
                    parse_assignment_expression_with_in();
                    expect(Kind::RBrack);
                } else {
                    bump_name();
                }
                // Reported after the key has been consumed, so the span covers a computed key with
                // both of its brackets.
                report_error(messages::import_type_attribute_key, { key.start, m_prev_end });
            }
            expect(Kind::Colon);
            // Only the outer call recurses, and it passes false, so this goes one level deep. An
            // object that is the value of an attribute is read as an ordinary expression.
            if (outer && at(Kind::LCurly)) {
                read_import_type_options(false);
            } else {
                parse_assignment_expression_with_in();
            }
        }
        if (at(Kind::RCurly) || has_fatal()) {
            break;
        }
        if (!at(Kind::Comma)) {
            report_list_error("}", opener);
            return;
        }
        bump();
    }
    expect_closing(Kind::RCurly, opener);
}

// An interface declaration after decorators, which are refused first: a plain source never
// declares one, and the declaration is read only to report what else is wrong with it.
Node* Parser::parse_interface_declaration(std::uint32_t start, Node* decorators)
{
    refuse_decorators(decorators);
    bump(); // interface
    parse_binding_identifier();
    if (at(Kind::LAngle)) {
        read_type_parameters();
    }
    // The heritage clauses are collected here and judged only after the body, so errors inside the
    // body are reported before those about `implements` and `extends`.
    InterfaceHeritage heritage;
    parse_heritage_clauses(&heritage);
    if (!at(Kind::LCurly)) {
        expect(Kind::LCurly);
        return placeholder();
    }
    read_object_type();
    if (has_fatal()) {
        return placeholder();
    }
    if (heritage.implements_keyword) {
        report_error(messages::interface_implements, *heritage.implements_keyword, {}, "1176");
    }
    for (auto const& [item, expression] : heritage.extends) {
        // An identifier or a chain of static member accesses ending in one, parentheses looked through.
        Node* node = expression;
        // Follows `a` down to the innermost object: `x.y.z` and `(x).y` end at an identifier and
        // pass, while `f().y` ends at a call and is reported.
        while (node->kind == NodeKind::ParenthesizedExpression || node->kind == NodeKind::StaticMemberExpression) {
            node = node->a;
        }
        if (node->kind != NodeKind::IdentifierReference) {
            report_error(messages::interface_extends_name, item, {}, "2499");
        }
    }
    // No node kind stands for the interface, so an empty statement with its span takes its place,
    // and the caller gets a node to put into its list.
    return make(NodeKind::EmptyStatement, start);
}

}
