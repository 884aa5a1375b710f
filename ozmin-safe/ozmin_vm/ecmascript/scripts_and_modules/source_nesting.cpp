#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"

#include <array>
#include <cstddef>
#include <vector>

namespace ozmin::vm {

namespace {

enum class FrameKind : std::uint8_t { Base, Paren, Bracket, Brace, Substitution };

struct Frame {
    std::uint32_t pending_operators { 0 };
    std::uint32_t pending_else { 0 };
    FrameKind kind { FrameKind::Base };
    // A `(` of an `if`, `for`, `while`, `with`, `switch` or `catch` head: a `/` after its `)`
    // starts a literal. A `{` of a block: a `/` after its `}` starts a literal.
    bool statement_head { false };
};

// What the last token says about a `{` that follows it.
enum class Last : std::uint8_t { StatementStart, HeadClose, Other };

// The bytes of words (identifier parts, numbers and everything past ASCII), as a table: the
// scan asks it of most bytes of a source.
constexpr std::array<bool, 256> word_byte_table = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c) {
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_'
            || c >= 0x80;
    }
    return table;
}();

bool is_word_byte(unsigned char c) { return word_byte_table[c]; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// What a keyword does to the scan; every other word does none of it.
struct WordTraits {
    // It deepens the tree: it adds a level to the frame it stands in.
    bool adds_level { false };
    // A `/` after it starts a regular-expression literal.
    bool expects_operand { false };
    // Its parenthesised head is followed by a statement.
    bool opens_head { false };
    // A `{` after it opens a block.
    bool opens_block { false };
    bool is_else { false };
    bool is_await { false };
};

WordTraits word_traits(std::string_view word)
{
    constexpr WordTraits none {};
    constexpr WordTraits operand_level { true, true, false, false, false, false };
    constexpr WordTraits head_level { true, false, true, false, false, false };
    // Every keyword here is lowercase and from 2 to 10 bytes long.
    if (word.size() < 2 || word.size() > 10 || word[0] < 'a' || word[0] > 'y') {
        return none;
    }
    switch (word.size()) {
    case 2:
        if (word == "if") {
            return head_level;
        }
        if (word == "do") {
            return { true, true, false, true, false, false };
        }
        return word == "in" || word == "of" ? operand_level : none;
    case 3:
        if (word == "for") {
            return head_level;
        }
        if (word == "try") {
            return { false, false, false, true, false, false };
        }
        return word == "new" ? operand_level : none;
    case 4:
        if (word == "with") {
            return head_level;
        }
        if (word == "else") {
            return { false, true, false, true, true, false };
        }
        return word == "void" || word == "case" ? operand_level : none;
    case 5:
        if (word == "while") {
            return head_level;
        }
        if (word == "catch") {
            return { false, false, true, false, false, false };
        }
        if (word == "await") {
            return { true, true, false, false, false, true };
        }
        return word == "yield" || word == "throw" ? operand_level : none;
    case 6:
        if (word == "switch") {
            return { false, false, true, false, false, false };
        }
        return word == "return" || word == "typeof" || word == "delete" ? operand_level : none;
    case 7:
        return word == "finally" ? WordTraits { false, false, false, true, false, false } : none;
    case 10:
        return word == "instanceof" ? operand_level : none;
    default:
        return none;
    }
}

class Scanner {
public:
    Scanner(std::string_view text, std::uint32_t limit)
        : m_text(text)
        , m_limit(limit)
    {
        m_frames.push_back({});
    }

    NestingScan run()
    {
        while (m_at < m_text.size()) {
            if (m_in_template) {
                scan_template_text();
            } else if (!skip_space_and_comments()) {
                scan_token();
            }
            if (m_depth > m_result.max_depth) {
                m_result.max_depth = m_depth;
                if (m_depth > m_limit) {
                    m_result.too_deep = true;
                    return m_result;
                }
            }
        }
        return m_result;
    }

private:
    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(m_text[at]); }
    bool has(std::size_t at) const { return at < m_text.size(); }
    Frame& top() { return m_frames.back(); }

    void add_level()
    {
        ++top().pending_operators;
        ++m_depth;
    }
    void release_operators()
    {
        m_depth -= top().pending_operators;
        top().pending_operators = 0;
    }
    void push(FrameKind kind, bool statement_head)
    {
        m_frames.push_back({ 0, 0, kind, statement_head });
        ++m_depth;
    }

    void scan_template_text()
    {
        auto const c = byte(m_at);
        if (c == '\\') {
            m_at += 2;
        } else if (c == '`') {
            ++m_at;
            m_in_template = false;
            m_regex_allowed = false;
            m_last = Last::Other;
            m_after_close_brace = false;
        } else if (c == '$' && has(m_at + 1) && byte(m_at + 1) == '{') {
            m_at += 2;
            push(FrameKind::Substitution, false);
            m_in_template = false;
            m_regex_allowed = true;
            m_last = Last::Other;
            m_after_close_brace = false;
        } else {
            ++m_at;
        }
    }

    // True when it skipped something; the caller then looks again.
    bool skip_space_and_comments()
    {
        auto const c = byte(m_at);
        if (is_space(c)) {
            // A run of white space at once: it changes nothing of the scan's state.
            ++m_at;
            while (has(m_at) && is_space(byte(m_at))) {
                ++m_at;
            }
            return true;
        }
        if (c == '/' && has(m_at + 1)) {
            if (byte(m_at + 1) == '*') {
                auto const end = m_text.find("*/", m_at + 2);
                m_at = end == std::string_view::npos ? m_text.size() : end + 2;
                return true;
            }
            if (byte(m_at + 1) == '/') {
                auto const end = m_text.find('\n', m_at + 2);
                m_at = end == std::string_view::npos ? m_text.size() : end;
                return true;
            }
        }
        return false;
    }

    void scan_token()
    {
        auto const c = byte(m_at);
        bool const word = is_word_byte(c);
        // A word after a `}` begins a new statement, unless it is the `else` of an `if`.
        std::string_view word_text;
        if (word) {
            auto end = m_at + 1;
            while (has(end) && is_word_byte(byte(end))) {
                ++end;
            }
            word_text = m_text.substr(m_at, end - m_at);
            if (m_after_close_brace && !is_digit(c) && word_text != "else") {
                release_operators();
            }
        }
        m_after_close_brace = false;
        if (word) {
            m_at += word_text.size();
            scan_word(word_text);
            return;
        }
        bool const head = m_head_pending;
        m_head_pending = false;
        switch (c) {
        case '"':
        case '\'':
            skip_string(c);
            m_regex_allowed = false;
            m_last = Last::Other;
            return;
        case '(':
        case '[':
            ++m_at;
            if (!m_regex_allowed) {
                add_level(); // A call or an index after an operand.
            }
            push(c == '(' ? FrameKind::Paren : FrameKind::Bracket, c == '(' && head);
            m_regex_allowed = true;
            m_last = Last::Other;
            return;
        case '{':
            ++m_at;
            push(FrameKind::Brace, m_last != Last::Other);
            m_regex_allowed = true;
            m_last = Last::StatementStart;
            return;
        case ')':
        case ']':
        case '}':
            ++m_at;
            close(c);
            return;
        case ',':
        case ';':
            ++m_at;
            release_operators();
            m_regex_allowed = true;
            m_last = c == ';' ? Last::StatementStart : Last::Other;
            return;
        case '`':
            ++m_at;
            if (!m_regex_allowed) {
                add_level(); // A tagged template.
            }
            m_in_template = true;
            return;
        case '/':
            if (m_regex_allowed && m_at >= m_division_until) {
                if (skip_regular_expression()) {
                    m_regex_allowed = false;
                    m_last = Last::Other;
                    return;
                }
            }
            break;
        default:
            break;
        }
        scan_operator(c);
    }

    void scan_word(std::string_view word)
    {
        WordTraits const traits = word_traits(word);
        bool const keeps_head = m_head_pending && traits.is_await; // `for await (`
        m_head_pending = keeps_head || traits.opens_head;
        if (traits.is_else) {
            ++top().pending_else;
            ++m_depth;
        } else if (traits.adds_level) {
            add_level();
        }
        m_regex_allowed = traits.expects_operand;
        m_last = traits.opens_block ? Last::StatementStart : Last::Other;
    }

    void scan_operator(unsigned char c)
    {
        ++m_at;
        if (c >= 0x80 || is_word_byte(c)) {
            return;
        }
        add_level();
        if ((c == '+' || c == '-') && has(m_at) && byte(m_at) == c) {
            // `++` or `--`: after an operand it is the postfix operator, and a `/` after it
            // divides.
            ++m_at;
            add_level();
            m_last = Last::Other;
            return; // `m_regex_allowed` stays what it was: false after an operand.
        }
        if (c == '>' && m_at >= 2 && byte(m_at - 2) == '=') {
            m_regex_allowed = true;
            m_last = Last::StatementStart; // The body of an arrow function.
            return;
        }
        m_regex_allowed = c != '.' || (has(m_at) && is_digit(byte(m_at)));
        m_last = Last::Other;
    }

    void close(unsigned char closer)
    {
        if (m_frames.size() == 1) {
            m_regex_allowed = closer == '}';
            m_after_close_brace = closer == '}';
            m_last = closer == '}' ? Last::StatementStart : Last::Other;
            return;
        }
        auto const frame = m_frames.back();
        m_frames.pop_back();
        m_depth -= frame.pending_operators + frame.pending_else + 1;
        if (frame.kind == FrameKind::Substitution && closer == '}') {
            m_in_template = true;
            return;
        }
        if (closer == '}') {
            m_regex_allowed = frame.statement_head;
            m_after_close_brace = true;
            m_last = Last::StatementStart;
        } else if (closer == ')' && frame.statement_head) {
            m_regex_allowed = true;
            m_last = Last::HeadClose;
        } else {
            m_regex_allowed = false;
            m_last = Last::Other;
        }
    }

    void skip_string(unsigned char quote)
    {
        ++m_at;
        while (has(m_at)) {
            auto const c = byte(m_at);
            if (c == quote) {
                ++m_at;
                return;
            }
            if (c == '\n') {
                return;
            }
            m_at += c == '\\' ? 2 : 1;
        }
    }

    // Skips a regular-expression literal at the `/` under the cursor, flags included. A
    // literal cannot hold a line break: one that reaches the end of its line was a division,
    // and the cursor stays; every `/` up to that line end is then a division too.
    bool skip_regular_expression()
    {
        auto at = m_at + 1;
        bool in_class = false;
        while (has(at)) {
            auto const c = byte(at);
            if (is_line_end(c)) {
                break;
            }
            if (c == '\\') {
                at += 2;
                continue;
            }
            if (c == '[') {
                in_class = true;
            } else if (c == ']') {
                in_class = false;
            } else if (c == '/' && !in_class) {
                ++at;
                while (has(at) && is_word_byte(byte(at))) {
                    ++at;
                }
                m_at = at;
                return true;
            }
            ++at;
        }
        m_division_until = at;
        return false;
    }

    std::string_view m_text;
    std::uint32_t m_limit;
    std::size_t m_at { 0 };
    std::uint32_t m_depth { 1 };
    std::vector<Frame> m_frames;
    // A `/` here begins a regular-expression literal.
    bool m_regex_allowed { true };
    bool m_in_template { false };
    bool m_after_close_brace { false };
    // The last word opened a statement head: the `(` after it is one.
    bool m_head_pending { false };
    Last m_last { Last::StatementStart };
    // Every `/` before this offset is a division (see `skip_regular_expression`).
    std::size_t m_division_until { 0 };
    NestingScan m_result;
};

}

NestingScan scan_source_nesting(std::string_view text, std::uint32_t limit) { return Scanner(text, limit).run(); }

}
