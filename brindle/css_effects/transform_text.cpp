/*
 * Reads a transform value straight from text into component value tokens, without a general CSS
 * tokenizer. The entry point checks the size and the character set and then hands the text to a
 * reader that walks it once from left to right and builds function tokens with their arguments as
 * children. It accepts a deliberately small grammar and returns false for everything else, with
 * the output left empty. Tokens reach the output only after the whole text has been read.
 */
#include "brindle/css_effects/transform_text.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace brindle::css_effects {

namespace {

// These limits bound the work and the memory for one text. The literal length also keeps the sums
// in number_value() far inside the range of a double, and six numbers are enough for matrix(), the
// longest argument list accepted.
constexpr std::size_t max_text_bytes = 512;
constexpr std::size_t max_functions = 32;
constexpr std::size_t max_numbers = 6;
constexpr std::size_t max_literal_bytes = 32;
constexpr double max_magnitude = 1000000000.0;

// Compared without regard to case, but the entries themselves must be in lower case. A name that
// is not listed makes the whole text fail.
constexpr std::array<std::string_view, 10> function_names
    = { "scale", "scalex", "scaley", "rotate", "translate", "translatex", "translatey", "skewx", "skewy", "matrix" };
constexpr std::array<std::string_view, 4> unit_names = { "deg", "rad", "turn", "px" };

// Plain ASCII tests that do not depend on the locale.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Only `text` is lowered, so `lower` must already be in lower case.
bool lower_equals(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower[i]) {
            return false;
        }
    }
    return true;
}

template<std::size_t N> bool one_of(std::string_view text, std::array<std::string_view, N> const& names)
{
    for (auto name : names) {
        if (lower_equals(text, name)) {
            return true;
        }
    }
    return false;
}

// The CSS number conversion: sign, integer digits, fraction digits; no exponent here.
double number_value(std::string_view literal)
{
    double sign = 1;
    std::size_t i = 0;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) {
        sign = literal[i] == '-' ? -1 : 1;
        ++i;
    }
    double integer = 0;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        integer = integer * 10 + (literal[i] - '0');
    }
    // Fraction digits are gathered as a whole number and divided once at the end. For "-12.25" the
    // parts are sign -1, integer 12, fraction 25 and scale 100, which gives -(12 + 0.25).
    double fraction = 0;
    double scale = 1;
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            fraction = fraction * 10 + (literal[i] - '0');
            scale *= 10;
        }
    }
    return sign * (integer + fraction / scale);
}

// Fills in only the kind and the source text; number, name or unit, and the integer flag are left
// to the caller.
css::CssToken make_token(std::int32_t kind, std::string_view source)
{
    css::CssToken token;
    token.kind = kind;
    token.source_text = css::CssText(source);
    return token;
}

// Holds a view of the text and one position that only moves forward, so the text must outlive the
// reader and run() is meant to be called once. After a failure the vector given to run() may hold
// functions read earlier.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    bool run(std::vector<css::CssToken>& functions)
    {
        skip_space();
        // "none" alone, when no function name continues it.
        if (m_position + 4 <= m_text.size() && lower_equals(m_text.substr(m_position, 4), "none")) {
            std::size_t after = m_position + 4;
            // For "none(" or "nonesuch" the word goes on, so it is left to the function loop,
            // which refuses it as an unknown name.
            bool continues = after < m_text.size()
                && (m_text[after] == '-' || is_digit(m_text[after]) || is_letter(m_text[after])
                    || m_text[after] == '(');
            if (!continues) {
                auto token = make_token(css::kind_ident, m_text.substr(m_position, 4));
                token.text = css::CssText(m_text.substr(m_position, 4));
                m_position = after;
                skip_space();
                // Only white space may follow, so "none scale(2)" fails.
                if (m_position != m_text.size()) {
                    return false;
                }
                functions.push_back(std::move(token));
                return true;
            }
        }
        // White space between functions is optional: "scale(2)rotate(45deg)" gives two tokens. The
        // loop succeeds only at the end of the text and with at least one function read.
        while (true) {
            skip_space();
            if (m_position == m_text.size()) {
                return !functions.empty();
            }
            std::size_t start = m_position;
            while (m_position < m_text.size() && is_letter(m_text[m_position])) {
                ++m_position;
            }
            auto name = m_text.substr(start, m_position - start);
            // The bracket must follow the name directly, so "scale (2)" fails. The count is tested
            // before the function is added, which makes the 33rd one fail.
            if (name.empty() || m_position == m_text.size() || m_text[m_position] != '('
                || functions.size() == max_functions || !one_of(name, function_names)) {
                return false;
            }
            ++m_position;
            css::CssToken function;
            function.kind = css::kind_function;
            // The name keeps the case it was written in, so whoever reads the token has to compare
            // it without regard to case.
            function.text = css::CssText(name);
            if (!read_arguments(function)) {
                return false;
            }
            functions.push_back(std::move(function));
        }
    }

private:
    void skip_space()
    {
        while (m_position < m_text.size() && is_space(m_text[m_position])) {
            ++m_position;
        }
    }

    // Starts just after the opening bracket and, on success, leaves the position just after the
    // closing one. Commas are kept as child tokens, while white space is dropped.
    bool read_arguments(css::CssToken& function)
    {
        std::size_t numbers = 0;
        while (true) {
            skip_space();
            if (m_position == m_text.size()) {
                return false;
            }
            char c = m_text[m_position];
            if (c == ')') {
                ++m_position;
                // Empty brackets, or brackets with nothing but commas, are refused.
                return numbers > 0;
            }
            if (c == ',') {
                auto comma = make_token(css::delim_comma, ",");
                function.children.push_back(std::move(comma));
                ++m_position;
                continue;
            }
            std::size_t start = m_position;
            if (c == '+' || c == '-') {
                ++m_position;
            }
            bool digits = false;
            bool fraction = false;
            while (m_position < m_text.size() && is_digit(m_text[m_position])) {
                ++m_position;
                digits = true;
            }
            // A point belongs to the number only when a digit follows. ".5" is therefore read
            // whole, while in "1." the number ends before the point and the check on the next
            // character fails.
            if (m_position + 1 < m_text.size() && m_text[m_position] == '.' && is_digit(m_text[m_position + 1])) {
                ++m_position;
                fraction = true;
                while (m_position < m_text.size() && is_digit(m_text[m_position])) {
                    ++m_position;
                }
                digits = true;
            }
            auto literal = m_text.substr(start, m_position - start);
            // A lone sign has no digits and fails here. The length is checked before the
            // conversion, which relies on it.
            if (!digits || literal.size() > max_literal_bytes) {
                return false;
            }
            double value = number_value(literal);
            if (!std::isfinite(value) || std::fabs(value) > max_magnitude) {
                return false;
            }
            css::CssToken token;
            if (m_position < m_text.size() && m_text[m_position] == '%') {
                ++m_position;
                token = make_token(css::kind_percentage, m_text.substr(start, m_position - start));
            } else if (m_position < m_text.size() && is_letter(m_text[m_position])) {
                std::size_t unit_start = m_position;
                // The run of letters has to be a known unit as a whole. This also rules out
                // exponents: in "1e3" the unit would be "e", which is not listed.
                while (m_position < m_text.size() && is_letter(m_text[m_position])) {
                    ++m_position;
                }
                auto unit = m_text.substr(unit_start, m_position - unit_start);
                // A digit or hyphen right after the unit would make it a longer name in CSS, so
                // "10px2" is refused instead of being read as 10px.
                if (!one_of(unit, unit_names)
                    || (m_position < m_text.size() && (m_text[m_position] == '-' || is_digit(m_text[m_position])))) {
                    return false;
                }
                token = make_token(css::kind_dimension, m_text.substr(start, m_position - start));
                token.text = css::CssText(unit);
                token.non_integer = fraction ? 1 : 0;
            } else {
                token = make_token(css::kind_number, literal);
                // The flag follows the spelling, not the value: "2.0" is marked as non-integer and
                // "2" is not.
                token.non_integer = fraction ? 1 : 0;
            }
            token.number = static_cast<float>(value);
            if (++numbers > max_numbers) {
                return false;
            }
            function.children.push_back(std::move(token));
            if (m_position < m_text.size()) {
                char next = m_text[m_position];
                // Numbers must be separated by white space or a comma, so "1-2" fails although
                // each half could be read alone.
                if (!is_space(next) && next != ')' && next != ',') {
                    return false;
                }
            }
        }
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
};

}

bool parse_transform_text(std::string_view text, css::CssTokenList& output)
{
    output.clear();
    if (text.empty() || text.size() > max_text_bytes) {
        return false;
    }
    // One character outside this set rejects the text before any parsing, so quotes, slashes,
    // escapes and non-ASCII bytes never get to the reader.
    for (char c : text) {
        if (!(is_letter(c) || is_digit(c) || is_space(c) || c == '%' || c == '(' || c == ')' || c == '+' || c == ','
                || c == '-' || c == '.')) {
            return false;
        }
    }
    // Collected apart from `output` so that a failure halfway through does not leave part of a
    // list behind.
    std::vector<css::CssToken> tokens;
    if (!Reader(text).run(tokens)) {
        return false;
    }
    for (auto& token : tokens) {
        output.push_back(std::move(token));
    }
    return true;
}

}
