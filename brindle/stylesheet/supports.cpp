/*
 * Evaluates an @supports condition straight from its tokens, with no tree built in between.
 * parse_supports_condition handles one level of "not", "and" or "or" and hands each operand to
 * parse_supports_in_parens, which calls it back on the children of a parenthesised block. The
 * return value tells whether the syntax was accepted, while the answer travels in result. A
 * position advances only past what was parsed, so the outermost caller must check that nothing but
 * whitespace is left.
 */
#include "brindle/css/css_rule.h"
#include "brindle/stylesheet/style_sheet.h"

namespace brindle::stylesheet {

using css::CssToken;
using css::token_at;

namespace {

void skip_whitespace(std::span<CssToken const> tokens, std::size_t& position)
{
    while (position < tokens.size() && tokens[position].kind == css::kind_whitespace) {
        ++position;
    }
}

bool only_whitespace_from(std::span<CssToken const> tokens, std::size_t position)
{
    skip_whitespace(tokens, position);
    return position >= tokens.size();
}

}

// Leaves position on the keyword itself, not past it, which is why callers work on a copy and
// continue from peek + 1. A token that is not an identifier gives an empty string, which equals no
// keyword.
std::string read_supports_keyword(std::span<CssToken const> tokens, std::size_t& position)
{
    skip_whitespace(tokens, position);
    auto const& token = token_at(tokens, position);
    if (token.kind != css::kind_ident) {
        return {};
    }
    return css::ascii_lowercase(token.text);
}

// CSS Conditional Rules, <supports-condition>, decided while it is parsed.
bool parse_supports_condition(
    std::span<CssToken const> tokens, std::size_t& position, bool& result, StyleSheetContext& context)
{
    // 1. "not" and one operand.
    auto peek = position;
    if (read_supports_keyword(tokens, peek) == "not") {
        position = peek + 1;
        skip_whitespace(tokens, position);
        bool value = false;
        if (!parse_supports_in_parens(token_at(tokens, position), value, context)) {
            return false;
        }
        ++position;
        result = !value;
        return true;
    }
    // 2. The first operand.
    skip_whitespace(tokens, position);
    if (!parse_supports_in_parens(token_at(tokens, position), result, context)) {
        return false;
    }
    ++position;
    // 3. One connective for the whole level; trailing whitespace is not consumed.
    peek = position;
    auto connective = read_supports_keyword(tokens, peek);
    if (connective != "and" && connective != "or") {
        return true;
    }
    // 4. Every operand is parsed; there is no short-circuit.
    for (;;) {
        peek = position;
        // A different connective ends the level with position still before it. In "(a: b) and (c:
        // d) or (e: f)" the loop stops at "or", and the leftover tokens make the caller reject the
        // whole.
        if (read_supports_keyword(tokens, peek) != connective) {
            return true;
        }
        position = peek + 1;
        skip_whitespace(tokens, position);
        bool operand = false;
        if (!parse_supports_in_parens(token_at(tokens, position), operand, context)) {
            return false;
        }
        ++position;
        result = connective == "and" ? (result && operand) : (result || operand);
    }
}

bool parse_supports_in_parens(CssToken const& token, bool& result, StyleSheetContext& context)
{
    // 1. A function, such as selector(), tests false.
    if (token.kind == css::kind_function) {
        result = false;
        return true;
    }
    if (token.kind != css::kind_paren_block) {
        return false;
    }
    std::span<CssToken const> children = token.children;
    // 2.1 A nested condition.
    {
        // Kept apart from result because a failed attempt may already have written a value before
        // the declaration test takes over.
        bool nested = false;
        std::size_t position = 0;
        // For "(color: red)" this fails at once, since the identifier "color" is no operand, and
        // the block is then tried as a declaration.
        if (parse_supports_condition(children, position, nested, context) && only_whitespace_from(children, position)) {
            result = nested;
            return true;
        }
    }
    // 2.2 More than one declaration tests false.
    for (auto const& child : children) {
        if (child.kind == css::delim_semicolon) {
            result = false;
            return true;
        }
    }
    // 2.3 A declaration test: supported when the property's parser stores something.
    style::Style style;
    style::TypedStyleDeclarations target(style, context.table);
    css::parse_declaration_block(target, context.table, css::clone_css_tokens(children), "", &context.container);
    // An empty block also ends here: "()" stores nothing, so it is accepted and false.
    result = !style.properties.empty();
    return true;
}

}
