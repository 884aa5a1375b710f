#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace ozmin::vm {

namespace {

enum class FrameKind : std::uint8_t { Base, Paren, Bracket, Brace, Substitution };

struct Frame {
    // The depth just after the frame opened: the levels added in it since are the depth above
    // this, less its `else` levels, so that adding a level touches the depth alone.
    std::uint32_t open_depth { 1 };
    std::uint32_t pending_else { 0 };
    FrameKind kind { FrameKind::Base };
    // A `(` of an `if`, `for`, `while`, `with`, `switch` or `catch` head: a `/` after its `)`
    // starts a literal. A `{` of a block: a `/` after its `}` starts a literal.
    bool statement_head { false };
};

// What the scan does with a byte that starts a token, as a table: one lookup sends every byte
// to its case.
enum class ByteClass : std::uint8_t {
    Other, // An operator or punctuator byte without a case of its own: it adds a level.
    Space,
    Word, // A letter, `$`, `_` or a byte of 0x80 or more.
    Digit,
    Quote,
    Open, // `(` or `[`.
    Brace,
    Close, // `)`, `]` or `}`.
    Separator, // `,` or `;`.
    Slash,
    Backquote,
    PlusMinus,
    Greater,
    Dot,
};

constexpr std::array<ByteClass, 256> byte_class_table = [] {
    std::array<ByteClass, 256> table {};
    for (int c = 0; c < 256; ++c) {
        ByteClass kind = ByteClass::Other;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || c >= 0x80) {
            kind = ByteClass::Word;
        } else if (c >= '0' && c <= '9') {
            kind = ByteClass::Digit;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            kind = ByteClass::Space;
        } else if (c == '"' || c == '\'') {
            kind = ByteClass::Quote;
        } else if (c == '(' || c == '[') {
            kind = ByteClass::Open;
        } else if (c == '{') {
            kind = ByteClass::Brace;
        } else if (c == ')' || c == ']' || c == '}') {
            kind = ByteClass::Close;
        } else if (c == ',' || c == ';') {
            kind = ByteClass::Separator;
        } else if (c == '/') {
            kind = ByteClass::Slash;
        } else if (c == '`') {
            kind = ByteClass::Backquote;
        } else if (c == '+' || c == '-') {
            kind = ByteClass::PlusMinus;
        } else if (c == '>') {
            kind = ByteClass::Greater;
        } else if (c == '.') {
            kind = ByteClass::Dot;
        }
        table[c] = kind;
    }
    return table;
}();

// The bytes of words (identifier parts, numbers and everything past ASCII).
constexpr std::array<bool, 256> word_byte_table = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c) {
        table[c] = byte_class_table[c] == ByteClass::Word || byte_class_table[c] == ByteClass::Digit;
    }
    return table;
}();

// The bytes that stop the skip of a quoted string or of template text.
constexpr std::array<bool, 256> string_stop_table = [] {
    std::array<bool, 256> table {};
    table['"'] = table['\''] = table['\\'] = table['\n'] = true;
    return table;
}();
constexpr std::array<bool, 256> template_stop_table = [] {
    std::array<bool, 256> table {};
    table['`'] = table['\\'] = table['$'] = true;
    return table;
}();

constexpr std::array<bool, 256> space_byte_table = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c) {
        table[c] = byte_class_table[c] == ByteClass::Space;
    }
    return table;
}();

// The end of the run of bytes from `at` on that `table` admits. Four bytes at a time while four
// are left, so that most bytes cost no bounds test.
unsigned char const* skip_run(unsigned char const* at, unsigned char const* end, std::array<bool, 256> const& table)
{
    while (end - at >= 4) {
        if (!table[at[0]]) {
            return at;
        }
        if (!table[at[1]]) {
            return at + 1;
        }
        if (!table[at[2]]) {
            return at + 2;
        }
        if (!table[at[3]]) {
            return at + 3;
        }
        at += 4;
    }
    while (at < end && table[*at]) {
        ++at;
    }
    return at;
}

// Doubles the frame stack; answers where the top frame now is. Out of line, so that the rare
// growth costs the scan loop no registers.
[[gnu::noinline]] Frame* grow_frames(std::vector<Frame>& frames, Frame* top)
{
    auto const height = std::size_t(top - frames.data());
    frames.resize(2 * frames.size());
    return frames.data() + height;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

// What a keyword does to the scan, as bits; every other word does none of it.
enum WordTrait : std::uint8_t {
    // It deepens the tree: it adds a level to the frame it stands in.
    adds_level = 1,
    // A `/` after it starts a regular-expression literal.
    expects_operand = 2,
    // Its parenthesised head is followed by a statement.
    opens_head = 4,
    // A `{` after it opens a block.
    opens_block = 8,
    is_else = 16,
    is_await = 32,
};

// The first `N` bytes at `at` as one number, in the order of memory.
template<std::size_t N> std::uint64_t word_key(unsigned char const* at)
{
    std::uint64_t key = 0;
    std::memcpy(&key, at, N);
    return key;
}

template<std::size_t N> constexpr std::uint64_t keyword_key(char const (&word)[N])
{
    std::array<unsigned char, 8> bytes {};
    for (std::size_t i = 0; i + 1 < N; ++i) {
        bytes[i] = static_cast<unsigned char>(word[i]);
    }
    return std::bit_cast<std::uint64_t>(bytes);
}

// By first byte, the lengths (as bits) of the keywords of `word_traits` that begin with it:
// one lookup turns away almost every other word.
constexpr std::array<std::uint16_t, 256> keyword_lengths = [] {
    std::array<std::uint16_t, 256> table {};
    for (std::string_view const word :
        { "if", "do", "in", "of", "for", "try", "new", "with", "else", "void", "case", "while", "catch", "await",
            "yield", "throw", "switch", "return", "typeof", "delete", "finally", "instanceof" }) {
        table[static_cast<unsigned char>(word[0])] |= std::uint16_t(1u << word.size());
    }
    return table;
}();

std::uint8_t word_traits(unsigned char const* word, std::size_t size)
{
    constexpr std::uint8_t operand_level = adds_level | expects_operand;
    constexpr std::uint8_t head_level = adds_level | opens_head;
    if (size > 10 || !((keyword_lengths[word[0]] >> size) & 1)) {
        return 0;
    }
    switch (size) {
    case 2: {
        auto const key = word_key<2>(word);
        if (key == keyword_key("if")) {
            return head_level;
        }
        if (key == keyword_key("do")) {
            return adds_level | expects_operand | opens_block;
        }
        return key == keyword_key("in") || key == keyword_key("of") ? operand_level : 0;
    }
    case 3: {
        auto const key = word_key<3>(word);
        if (key == keyword_key("for")) {
            return head_level;
        }
        if (key == keyword_key("try")) {
            return opens_block;
        }
        return key == keyword_key("new") ? operand_level : 0;
    }
    case 4: {
        auto const key = word_key<4>(word);
        if (key == keyword_key("with")) {
            return head_level;
        }
        if (key == keyword_key("else")) {
            return expects_operand | opens_block | is_else;
        }
        return key == keyword_key("void") || key == keyword_key("case") ? operand_level : 0;
    }
    case 5: {
        auto const key = word_key<5>(word);
        if (key == keyword_key("while")) {
            return head_level;
        }
        if (key == keyword_key("catch")) {
            return opens_head;
        }
        if (key == keyword_key("await")) {
            return adds_level | expects_operand | is_await;
        }
        return key == keyword_key("yield") || key == keyword_key("throw") ? operand_level : 0;
    }
    case 6: {
        auto const key = word_key<6>(word);
        if (key == keyword_key("switch")) {
            return opens_head;
        }
        return key == keyword_key("return") || key == keyword_key("typeof") || key == keyword_key("delete")
            ? operand_level
            : 0;
    }
    case 7:
        return word_key<7>(word) == keyword_key("finally") ? opens_block : 0;
    case 10:
        return std::memcmp(word, "instanceof", 10) == 0 ? operand_level : 0;
    default:
        return 0;
    }
}

// The scan keeps its whole state in locals of one loop, so that it stays in registers; the
// frames live in a vector, the top one reached through a pointer, so that opening and closing
// a bracket moves no frame.
class Scanner {
public:
    Scanner(std::string_view text, std::uint32_t limit)
        : m_begin(reinterpret_cast<unsigned char const*>(text.data()))
        , m_end(m_begin + text.size())
        , m_limit(limit)
    {
    }

    NestingScan run();

private:
    // Skips a regular-expression literal whose `/` is at `at`, flags included, and answers
    // where it ends. A literal cannot hold a line break: one that reaches the end of its line
    // was a division; then it answers null and sets `division_until` to that line end, so that
    // every `/` up to there is a division too.
    unsigned char const* skip_regular_expression(unsigned char const* at, unsigned char const*& division_until) const
    {
        ++at;
        bool in_class = false;
        while (at < m_end) {
            auto const c = *at;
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
                while (at < m_end && word_byte_table[*at]) {
                    ++at;
                }
                return at;
            }
            ++at;
        }
        division_until = at;
        return nullptr;
    }

    unsigned char const* m_begin;
    unsigned char const* m_end;
    std::uint32_t m_limit;
};

NestingScan Scanner::run()
{
    NestingScan result;
    unsigned char const* at = m_begin;
    unsigned char const* const end = m_end;
    std::uint32_t depth = 1;
    std::uint32_t max_depth = 1;
    // The frames, the base frame first; `top` points at the last one.
    std::vector<Frame> frames(16);
    Frame* top = frames.data();
    Frame* last_room = top + frames.size() - 1;
    // A `/` here begins a regular-expression literal.
    bool regex_allowed = true;
    bool after_close_brace = false;
    // The last word opened a statement head: the `(` after it is one.
    bool head_pending = false;
    // A `{` here opens a block (the last token began a statement or closed a statement head).
    bool block_may_start = true;
    // Every `/` before this point is a division (see `skip_regular_expression`).
    unsigned char const* division_until = m_begin;

    // The top frame's pending operator levels are `depth - top->open_depth - top->pending_else`.
    auto add_level = [&] { ++depth; };
    auto release_operators = [&] { depth = top->open_depth + top->pending_else; };
    auto push = [&](FrameKind kind, bool statement_head) {
        if (top == last_room) [[unlikely]] {
            top = grow_frames(frames, top);
            last_room = frames.data() + frames.size() - 1;
        }
        ++depth;
        *++top = { depth, 0, kind, statement_head };
    };
    // Template text from `at` on: skipped up to its backquote, or up to a substitution, whose
    // frame it pushes, or to the end of the text.
    auto skip_template_text = [&] {
        for (;;) {
            while (at < end && !template_stop_table[*at]) {
                ++at;
            }
            if (at >= end) {
                return;
            }
            if (*at == '\\') {
                at += 2;
                continue;
            }
            if (*at == '`') {
                ++at;
                regex_allowed = false;
                block_may_start = false;
                after_close_brace = false;
                return;
            }
            if (at + 1 < end && at[1] == '{') {
                at += 2;
                push(FrameKind::Substitution, false);
                regex_allowed = true;
                block_may_start = false;
                after_close_brace = false;
                return;
            }
            ++at;
        }
    };
    // A token that is no word: the state a word would keep is reset; answers whether the token
    // follows a statement head's keyword.
    auto start_other_token = [&] {
        after_close_brace = false;
        bool const head = head_pending;
        head_pending = false;
        return head;
    };
    // The tail of an operator or punctuator byte `c` (of class `kind`) at `at`.
    auto scan_operator = [&](unsigned char c, ByteClass kind) {
        start_other_token();
        ++at;
        add_level();
        if (kind == ByteClass::PlusMinus && at < end && *at == c) {
            // `++` or `--`: after an operand it is the postfix operator, and a `/` after it
            // divides; `regex_allowed` stays what it was (false after an operand).
            ++at;
            add_level();
            block_may_start = false;
        } else if (kind == ByteClass::Greater && at - m_begin >= 2 && at[-2] == '=') {
            regex_allowed = true;
            block_may_start = true; // The body of an arrow function.
        } else {
            regex_allowed = kind != ByteClass::Dot || (at < end && is_digit(*at));
            block_may_start = false;
        }
    };

    while (at < end) {
        auto const c = *at;
        ByteClass const kind = byte_class_table[c];
        // Every byte has one of the classes, so the dispatch needs no range test.
        if (kind > ByteClass::Dot) {
            __builtin_unreachable();
        }
        switch (kind) {
        case ByteClass::Space:
            // A run of white space changes nothing of the scan's state. Most runs are one byte.
            ++at;
            if (at < end && space_byte_table[*at]) {
                at = skip_run(at + 1, end, space_byte_table);
            }
            continue;
        case ByteClass::Word:
        case ByteClass::Digit: {
            auto const* const word = at;
            at = skip_run(at + 1, end, word_byte_table);
            std::uint8_t const traits = word_traits(word, std::size_t(at - word));
            // A word after a `}` begins a new statement, unless it is the `else` of an `if`.
            if (after_close_brace && kind == ByteClass::Word && !(traits & is_else)) {
                release_operators();
            }
            after_close_brace = false;
            head_pending = (head_pending && (traits & is_await)) // `for await (`
                || (traits & opens_head);
            regex_allowed = traits & expects_operand;
            block_may_start = traits & opens_block;
            if (traits & is_else) {
                ++top->pending_else;
                ++depth;
            } else if (traits & adds_level) {
                add_level();
            } else {
                continue;
            }
            break;
        }
        case ByteClass::Quote:
            start_other_token();
            ++at;
            while (at < end) {
                auto const s = *at;
                if (!string_stop_table[s]) {
                    ++at;
                } else if (s == c) {
                    ++at;
                    break;
                } else if (s == '\n') {
                    break;
                } else {
                    at += s == '\\' ? 2 : 1;
                }
            }
            regex_allowed = false;
            block_may_start = false;
            continue;
        case ByteClass::Open: {
            bool const head = start_other_token();
            ++at;
            if (!regex_allowed) {
                add_level(); // A call or an index after an operand.
            }
            push(c == '(' ? FrameKind::Paren : FrameKind::Bracket, c == '(' && head);
            regex_allowed = true;
            block_may_start = false;
            break;
        }
        case ByteClass::Brace:
            start_other_token();
            ++at;
            push(FrameKind::Brace, block_may_start);
            regex_allowed = true;
            block_may_start = true;
            break;
        case ByteClass::Close: {
            start_other_token();
            ++at;
            bool const brace = c == '}';
            if (top == frames.data()) {
                regex_allowed = brace;
                after_close_brace = brace;
                block_may_start = brace;
                continue;
            }
            Frame const frame = *top--;
            // Its pending operator and `else` levels go, and its own.
            depth = frame.open_depth - 1;
            if (frame.kind == FrameKind::Substitution && brace) {
                skip_template_text();
                break;
            }
            if (brace) {
                regex_allowed = frame.statement_head;
                after_close_brace = true;
                block_may_start = true;
            } else if (c == ')' && frame.statement_head) {
                regex_allowed = true;
                block_may_start = true;
            } else {
                regex_allowed = false;
                block_may_start = false;
            }
            continue;
        }
        case ByteClass::Separator:
            start_other_token();
            ++at;
            release_operators();
            regex_allowed = true;
            block_may_start = c == ';';
            continue;
        case ByteClass::Backquote:
            start_other_token();
            ++at;
            if (!regex_allowed) {
                add_level(); // A tagged template.
            }
            if (depth > max_depth) {
                max_depth = depth;
                if (depth > m_limit) {
                    result.too_deep = true;
                    result.max_depth = max_depth;
                    return result;
                }
            }
            skip_template_text();
            break;
        case ByteClass::Slash:
            if (at + 1 < end && (at[1] == '*' || at[1] == '/')) {
                std::string_view const rest(reinterpret_cast<char const*>(at + 2), std::size_t(end - at - 2));
                bool const block = at[1] == '*';
                auto const close = block ? rest.find("*/") : rest.find('\n');
                at = close == std::string_view::npos ? end : at + 2 + close + (block ? 2 : 0);
                continue;
            }
            if (regex_allowed && at >= division_until) {
                if (auto const* const literal_end = skip_regular_expression(at, division_until)) {
                    start_other_token();
                    at = literal_end;
                    regex_allowed = false;
                    block_may_start = false;
                    continue;
                }
            }
            scan_operator(c, kind);
            break;
        default:
            scan_operator(c, kind);
            break;
        }
        if (depth > max_depth) {
            max_depth = depth;
            if (depth > m_limit) {
                result.too_deep = true;
                break;
            }
        }
    }
    result.max_depth = max_depth;
    return result;
}

}

NestingScan scan_source_nesting(std::string_view text, std::uint32_t limit) { return Scanner(text, limit).run(); }

}
