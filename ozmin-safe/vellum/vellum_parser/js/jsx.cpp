// The JSX recognizer. The engine parses plain ECMAScript, where a "<" that starts an operand is
// always a syntax error; reading what follows as JSX tells the user whether they wrote JSX
// ("Unexpected JSX expression") or something else ("Unexpected token" at the "<"). Nothing it
// reads reaches the tree.
#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"

namespace vellum::js {

namespace {

// Shared by the attempt, the name reader and the child loop, so all three agree on which tokens
// can start a tag name.
bool is_jsx_name_kind(Kind kind) { return lexer::is_identifier_name(kind); }

}

// Call this with the "<" as the current token. What a rewind needs is saved before moving on. If
// the attempt ends without a fatal error, the text was JSX and one fatal error spans all of it;
// otherwise the parser goes back and reports the "<". The caller gets a placeholder either way.
Node* Parser::parse_jsx_attempt()
{
    auto const start = this->start();
    auto const lexer_state = m_lexer.save();
    auto const saved_token = m_token;
    auto const saved_prev_end = m_prev_end;
    auto const error_count = m_errors.size();
    auto const saved_context = m_context;
    bump_name();
    // A number, string or private name is let in here but refused by parse_jsx_identifier, so `<1`
    // ends in the same rewind as the last branch.
    if (is_jsx_name_kind(kind()) || lexer::is_numeric_literal(kind()) || at(Kind::Str) || at(Kind::PrivateIdentifier)) {
        parse_jsx_element(start, false);
    } else if (at(Kind::RAngle)) {
        parse_jsx_fragment(start, false);
    } else {
        report_unexpected();
    }
    m_context = saved_context;
    // Errors that were merely recorded, such as a mismatched closing tag, do not count here and
    // stay in the list beside the fatal one.
    if (!has_fatal()) {
        report_fatal(messages::jsx_disabled, Span { start, m_prev_end }, messages::jsx_disabled_help);
        return placeholder();
    }
    // An interrupted lexer keeps the fatal error already set; rewinding would replace it with a
    // syntax error at the "<".
    if (m_lexer.interrupted()) {
        return placeholder();
    }
    // Not JSX after all: back to the "<", with the attempt's errors gone.
    m_fatal_error.reset();
    m_fatal_errors_len = 0;
    // The minimum lets this resize only shrink the list, so it never pads it with blank errors.
    m_errors.resize(std::min(m_errors.size(), error_count));
    m_lexer.restore(lexer_state);
    m_token = saved_token;
    m_prev_end = saved_prev_end;
    report_unexpected();
    return placeholder();
}

Parser::JsxName Parser::parse_jsx_identifier()
{
    if (!is_jsx_name_kind(kind())) {
        report_unexpected();
        return {};
    }
    // An ordinary identifier token stops at a "-", so the token is widened before its span and
    // text are taken: `data-id` gives one name. Both must be read before bump_name replaces the
    // token.
    m_token = m_lexer.extend_jsx_identifier(m_token);
    JsxName name { span(), std::string(span().text_in(m_lexer.source())) };
    bump_name();
    return name;
}

// Joins the parts without the space between them, so `a . b` and `a.b` both give "a.b" and a
// closing tag can be compared by text. A name takes either dots or a single colon; after `a:b`, a
// further "." is left to the caller.
Parser::JsxName Parser::parse_jsx_element_name()
{
    auto name = parse_jsx_identifier();
    if (at(Kind::Dot)) {
        bool read_property = false;
        while (at(Kind::Dot)) {
            bump_name();
            if (has_fatal()) {
                break;
            }
            auto const property = parse_jsx_identifier();
            if (has_fatal()) {
                return {};
            }
            if (property.text.find('-') != std::string::npos) {
                report_fatal(messages::jsx_hyphen, property.span, messages::jsx_hyphen_help);
                return {};
            }
            name.text += "." + property.text;
            name.span.end = property.span.end;
            read_property = true;
        }
        if (!read_property) {
            report_unexpected();
            return {};
        }
        return name;
    }
    if (at(Kind::Colon)) {
        bump_name();
        auto const local = parse_jsx_identifier();
        name.text += ":" + local.text;
        name.span.end = m_prev_end;
    }
    return name;
}

// Consumes the expected token and reads the next one in child mode, where raw text can come back
// as JSXText. This goes round the usual bump, so m_prev_end has to be moved by hand or later spans
// would end too early.
void Parser::read_jsx_child(Kind expected)
{
    if (!at(expected)) {
        expect(expected);
        return;
    }
    m_prev_end = m_token.end;
    m_token = m_lexer.read_jsx_child();
}

// After a nested tag the parent's children go on, so the next token must be read in child mode.
// After an outermost tag or an attribute value, ordinary tokens follow.
void Parser::end_jsx_tag(bool nested)
{
    if (nested) {
        read_jsx_child(Kind::RAngle);
    } else {
        expect(Kind::RAngle);
    }
}

// Expects the "{" to be consumed already; `start` is its position. An empty `{}` is allowed
// between children but is an error as an attribute value.
void Parser::parse_jsx_expression_container(std::uint32_t start, bool in_children)
{
    if (at(Kind::RCurly)) {
        if (in_children) {
            read_jsx_child(Kind::RCurly);
            return;
        }
        // Consumed before the report so that the error's span takes in the closing brace.
        expect(Kind::RCurly);
        report_error(messages::jsx_empty_attribute, Span { start, m_prev_end }, {}, "17000");
        return;
    }
    (void)parse_expression();
    if (in_children) {
        read_jsx_child(Kind::RCurly);
    } else {
        expect(Kind::RCurly);
    }
}

void Parser::parse_jsx_attributes()
{
    // End of input needs no test here: parse_jsx_identifier refuses it and the fatal error stops
    // the loop.
    while (!has_fatal() && !at(Kind::Slash) && !at(Kind::RAngle)) {
        if (at(Kind::LCurly)) {
            // A spread attribute.
            bump();
            expect(Kind::Dot3);
            if (has_fatal()) {
                return;
            }
            (void)parse_assignment_expression();
            expect(Kind::RCurly);
            continue;
        }
        auto const name = parse_jsx_identifier();
        if (has_fatal()) {
            return;
        }
        if (at(Kind::Colon)) {
            bump_name();
            (void)parse_jsx_identifier();
        }
        if (!eat(Kind::Eq)) {
            continue;
        }
        auto const value_start = start();
        if (at(Kind::Str)) {
            bump();
        } else if (at(Kind::LCurly)) {
            bump();
            parse_jsx_expression_container(value_start, false);
        } else if (at(Kind::LAngle)) {
            bump_name();
            if (at(Kind::RAngle)) {
                // Passed as not nested, because more attributes or the end of the tag follow the
                // value, not child text.
                parse_jsx_fragment(value_start, false);
            } else {
                parse_jsx_element(value_start, false);
            }
        } else {
            report_unexpected();
        }
        (void)name;
    }
}

// Starts at the name, after the "<". The names are compared only once the children are read
// without a fatal error, since an empty result from parse_jsx_children can also mean failure.
void Parser::parse_jsx_element(std::uint32_t start, bool nested)
{
    (void)start;
    DepthGuard guard(*this);
    if (!guard.ok) {
        return;
    }
    auto const opening = parse_jsx_element_name();
    if (has_fatal()) {
        return;
    }
    parse_jsx_attributes();
    if (has_fatal()) {
        return;
    }
    if (eat(Kind::Slash)) {
        end_jsx_tag(nested);
        return;
    }
    // Children follow the opening tag at any depth, so child mode does not depend on `nested`,
    // which matters only for the ">" that ends the whole element.
    read_jsx_child(Kind::RAngle);
    auto const closing = parse_jsx_children(nested);
    if (has_fatal()) {
        return;
    }
    if (!closing) {
        // "</>" after an opening tag.
        report_unexpected();
        return;
    }
    if (closing->text != opening.text) {
        // Recorded: the element still reads as JSX, whose own error then ends the parse.
        push_error(make_diagnostic(fill_message(messages::jsx_closing_tag, { opening.text }))
                       .with_label(closing->span, fill_message(messages::jsx_closing_tag_label, { opening.text }), true)
                       .with_label(opening.span, std::string(messages::opened_here)));
    }
}

// Starts at the ">" of "<>". A closing tag that carries a name is recorded as an error at that
// tag, and reading goes on.
void Parser::parse_jsx_fragment(std::uint32_t start, bool nested)
{
    (void)start;
    DepthGuard guard(*this);
    if (!guard.ok) {
        return;
    }
    read_jsx_child(Kind::RAngle);
    auto const closing = parse_jsx_children(nested);
    if (!has_fatal() && closing) {
        report_error(messages::jsx_fragment_closing_tag, closing->span);
    }
}

// Reads up to and including the closing tag and returns its name. Empty means either "</>" or a
// failure, so callers must look at has_fatal first. `nested` describes the element that owns these
// children; child elements are themselves read as nested, which leaves the next token in child
// mode for this loop.
std::optional<Parser::JsxName> Parser::parse_jsx_children(bool nested)
{
    while (!has_fatal()) {
        if (at(Kind::LAngle)) {
            auto const tag_start = start();
            bump_name();
            if (is_jsx_name_kind(kind())) {
                parse_jsx_element(tag_start, true);
                continue;
            }
            if (at(Kind::RAngle)) {
                parse_jsx_fragment(tag_start, true);
                continue;
            }
            if (at(Kind::Slash)) {
                bump_name();
                if (at(Kind::RAngle)) {
                    end_jsx_tag(nested);
                    return std::nullopt;
                }
                auto name = parse_jsx_element_name();
                end_jsx_tag(nested);
                // Widened from the name to the whole tag, "<" to ">", so that error labels cover
                // all of it.
                name.span = Span { tag_start, m_prev_end };
                return name;
            }
            report_unexpected();
            break;
        }
        if (at(Kind::LCurly)) {
            auto const container_start = start();
            bump();
            if (eat(Kind::Dot3)) {
                (void)parse_expression();
                read_jsx_child(Kind::RCurly);
                continue;
            }
            parse_jsx_expression_container(container_start, true);
            continue;
        }
        if (at(Kind::JSXText)) {
            // Text children are read in child mode.
            m_prev_end = m_token.end;
            m_token = m_lexer.read_jsx_child();
            continue;
        }
        report_unexpected();
        break;
    }
    return std::nullopt;
}

}
