/*
 * Turns source text into tokens by looking up the next byte in a 256-entry handler table and
 * letting the chosen handler move m_offset and return a kind. first_token comes before next_token,
 * because it deals with a hashbang at offset 0 and marks the start of the source as a new line.
 * Some tokens depend on grammar context, so the rescan and JSX methods set or follow m_offset
 * themselves, outside the table. restore rewinds the position and cuts the error, comment and
 * whitespace lists back to a saved state, and an interrupt moves m_offset to the end so that
 * reading yields Eof. The free functions at the end classify comment text by its leading
 * characters and its legal marks.
 */
#include "ozmin-safe/vellum/vellum_parser/lexer/lexer.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/detail/lexer_handlers.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/unicode.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"

namespace vellum::lexer {

namespace {

// Entries start as invalid and are then overwritten, so a byte not named below, such as NUL or
// 0x7F, keeps the invalid handler and no slot is left null. Every byte from 0x80 up goes to one
// handler, since it takes more than the first byte to identify a non-ASCII character.
std::array<Handler, 256> make_handlers()
{
    using A = Lexer::Access;
    std::array<Handler, 256> table {};
    for (int b = 0; b < 256; ++b) {
        table[b] = &A::invalid;
    }
    table['\t'] = table[' '] = &A::space;
    table['\n'] = table['\r'] = &A::line_break;
    table[0x0B] = table[0x0C] = &A::irregular_space;
    table['!'] = &A::bang;
    table['%'] = &A::percent;
    table['&'] = &A::amp;
    table['*'] = &A::star;
    table['+'] = &A::plus;
    table['-'] = &A::minus;
    table['<'] = &A::langle;
    table['='] = &A::eq;
    table['?'] = &A::question;
    table['^'] = &A::caret;
    table['|'] = &A::pipe;
    table['('] = &A::lparen;
    table[')'] = &A::rparen;
    table[','] = &A::comma;
    table[':'] = &A::colon;
    table[';'] = &A::semicolon;
    table['@'] = &A::at;
    table['['] = &A::lbrack;
    table[']'] = &A::rbrack;
    table['{'] = &A::lcurly;
    table['}'] = &A::rcurly;
    table['~'] = &A::tilde;
    table['>'] = &A::rangle;
    table['/'] = &A::slash;
    table['.'] = &A::dot;
    for (int b = '0'; b <= '9'; ++b) {
        table[b] = &A::number;
    }
    table['"'] = table['\''] = &A::string_literal;
    table['`'] = &A::template_start;
    table['#'] = &A::private_name;
    for (int b = 'a'; b <= 'z'; ++b) {
        table[b] = &A::identifier;
    }
    for (int b = 'A'; b <= 'Z'; ++b) {
        table[b] = &A::identifier;
    }
    table['$'] = table['_'] = &A::identifier;
    table['\\'] = &A::backslash_identifier;
    for (int b = 0x80; b < 256; ++b) {
        table[b] = &A::non_ascii;
    }
    return table;
}

}

std::array<Handler, 256> const Lexer::Access::handlers = make_handlers();

Lexer::Lexer(std::string_view source, StringArena& arena, bool is_module, std::optional<InterruptCallback> callback)
    : m_source(source)
    , m_arena(arena)
    , m_is_module(is_module)
    , m_callback(callback)
{
    // Offsets are narrowed to 32 bits throughout this class. With the size at most 4294967295,
    // even the end offset survives the cast.
    BASE_CHECK(source.size() < (std::uint64_t { 1 } << 32));
}

// The lists only need truncating, because entries added after the state was taken sit at their
// ends. A list already shorter than its saved count is left as it is.
void Lexer::restore(State const& state)
{
    m_offset = state.offset;
    m_previous_kind = state.previous_kind;
    m_newline_since_token = state.newline_since_token;
    if (m_errors.size() > state.error_count) {
        m_errors.resize(state.error_count);
    }
    if (m_comments.size() > state.comment_count) {
        m_comments.resize(state.comment_count);
    }
    // The index must not point past the shortened list. With 5 comments all attached and a saved
    // count of 2, it drops from 5 to 2 and nothing is pending.
    if (m_first_unattached_comment > m_comments.size()) {
        m_first_unattached_comment = m_comments.size();
    }
    m_comments_pending = m_first_unattached_comment < m_comments.size();
    if (m_irregular_whitespace.size() > state.whitespace_count) {
        m_irregular_whitespace.resize(state.whitespace_count);
    }
    // The interrupted flag survives a rewind, but m_offset is now back inside the source. A count
    // of 1 makes the next next_token call check_interrupt, which moves the offset to the end
    // again.
    if (m_interrupted) {
        m_tokens_until_check = 1;
    }
}

// Rearms both limits first, the token count and the byte offset, so a long run of short tokens and
// a few very long ones both lead to a poll.
void Lexer::check_interrupt()
{
    m_tokens_until_check = interrupt_token_interval;
    std::uint64_t const threshold = m_offset + interrupt_byte_interval;
    // The sum is made in 64 bits and capped, since a wrapped 32-bit threshold would lie behind
    // m_offset and cause a poll on every token.
    m_check_at_offset = threshold > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(threshold);
    // Once a stop has been seen, the callback is not asked again.
    if (!m_interrupted && m_callback && m_callback->should_stop) {
        if (m_callback->should_stop(m_callback->data)) {
            m_interrupted = true;
        }
    }
    // Moving to the end makes the read that follows return Eof. The count of 1 brings each later
    // next_token back here, so Eof is repeated even if the offset was moved in between.
    if (m_interrupted) {
        m_tokens_until_check = 1;
        m_offset = m_source.size();
    }
}

// Loops until a handler returns something other than Skip. A handler that returns Skip must have
// advanced m_offset, or the loop would not end. m_token_start is set again on each pass, so it
// ends up at the token and not at the skipped text before it.
inline Kind Lexer::read_token_kind()
{
    auto const size = m_source.size();
    while (true) {
        // Steps over a single space without a table call, the usual gap between tokens. The size
        // test guarantees a byte after it; a second space, or one at the very end, goes through
        // the space handler.
        if (m_offset + 1 < size && m_source[m_offset] == ' ') {
            ++m_offset;
        }
        if (m_offset >= size) {
            m_token_start = static_cast<std::uint32_t>(size);
            return Kind::Eof;
        }
        m_token_start = static_cast<std::uint32_t>(m_offset);
        auto const byte = static_cast<unsigned char>(m_source[m_offset]);
        Kind const kind = Access::handlers[byte](*this);
        if (kind != Kind::Skip) {
            return kind;
        }
    }
}

void Lexer::finish_token(Token& token, Kind kind) { token = make_token(kind); }

// Gives all waiting comments the same token start. The index moves forward with them, so a later
// call does not attach them to another token.
void Lexer::attach_comments(std::uint32_t token_start)
{
    for (; m_first_unattached_comment < m_comments.size(); ++m_first_unattached_comment) {
        m_comments[m_first_unattached_comment].attached_to = token_start;
        m_comments[m_first_unattached_comment].placement = CommentPlacement::LeadingNext;
    }
    m_comments_pending = false;
}

// Reads the token at the start of the source without polling for an interrupt. A hashbang counts
// only as the first two bytes, and it returns before m_first_token_pending is set.
Token Lexer::first_token()
{
    Token token;
    m_token_flags |= flag_on_new_line;
    if (m_source.size() >= 2 && m_source[0] == '#' && m_source[1] == '!') {
        m_offset = 2;
        while (m_offset < m_source.size()) {
            unsigned size = 0;
            char32_t const c = decode_utf8(m_source.data(), m_source.size(), m_offset, size);
            // Decoding is needed because U+2028 and U+2029 end the line as well as the ASCII
            // breaks. The terminator is not consumed, so the next read meets it.
            if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) {
                break;
            }
            m_offset += size;
        }
        m_token_start = 0;
        finish_token(token, Kind::HashbangComment);
        token.start = 0;
        return token;
    }
    m_first_token_pending = true;
    Kind const kind = read_token_kind();
    finish_token(token, kind);
    return token;
}

Token Lexer::next_token()
{
    // Countdown and threshold. A count at or below one polls (the poll sets it again), so
    // the count never wraps.
    if (m_tokens_until_check <= 1 || m_check_at_offset <= m_offset) [[unlikely]] {
        // The poll comes before the read, so a stop takes effect in this same call, which then
        // returns Eof.
        check_interrupt();
    } else {
        --m_tokens_until_check;
    }
    return make_token(read_token_kind());
}

// Does the same as the overload above but fills the caller's token in place. A change to the
// polling in one belongs in both.
void Lexer::next_token(Token& out)
{
    // Countdown and threshold. A count at or below one polls (the poll sets it again), so
    // the count never wraps.
    if (m_tokens_until_check <= 1 || m_check_at_offset <= m_offset) [[unlikely]] {
        check_interrupt();
    } else {
        --m_tokens_until_check;
    }
    make_token_into(out, read_token_kind());
}

// Reads the longest operator beginning with ">" at a token known to start with that character,
// which is not tested here. For ">>>=" at 10, m_offset becomes 11, the three characters after it
// match, and the token ends at 14. Since m_offset is set from the token, anything lexed after it
// will be read again.
Token Lexer::rescan_greater(Token token)
{
    m_offset = token.start + 1;
    // Past the end this yields NUL, which matches none of the tests, so a ">" at the end of the
    // source stays RAngle.
    auto at = [&](std::uint64_t i) { return m_offset + i < m_source.size() ? m_source[m_offset + i] : '\0'; };
    Kind kind = Kind::RAngle;
    if (at(0) == '=') {
        kind = Kind::GtEq;
        m_offset += 1;
    } else if (at(0) == '>') {
        if (at(1) == '>') {
            if (at(2) == '=') {
                kind = Kind::ShiftRight3Eq;
                m_offset += 3;
            } else {
                kind = Kind::ShiftRight3;
                m_offset += 2;
            }
        } else if (at(1) == '=') {
            kind = Kind::ShiftRightEq;
            m_offset += 2;
        } else {
            kind = Kind::ShiftRight;
            m_offset += 1;
        }
    }
    token.kind = kind;
    token.end = static_cast<std::uint32_t>(m_offset);
    return token;
}

// Widens a name to include hyphens, as JSX allows. For "data-id" at 0, the token ends at 4 on the
// hyphen, scanning resumes at 5 and the new end is 7. Without a hyphen directly after the token,
// neither the token nor m_offset changes.
Token Lexer::extend_jsx_identifier(Token token)
{
    auto const* data = m_source.data();
    auto const size = m_source.size();
    if (token.end >= size || data[token.end] != '-') {
        return token;
    }
    m_offset = token.end + 1;
    while (m_offset < size) {
        auto const c = static_cast<unsigned char>(data[m_offset]);
        if (c < 0x80) {
            if (!detail::ascii_id_continue[c] && c != '-') {
                break;
            }
            ++m_offset;
            continue;
        }
        unsigned length = 0;
        char32_t const code_point = decode_utf8(data, size, m_offset, length);
        // The zero-width non-joiner and joiner may continue a name. U+FFFD, the replacement
        // character, ends it without consulting is_id_continue.
        if (!(code_point == 0x200C || code_point == 0x200D || (code_point != 0xFFFD && is_id_continue(code_point)))) {
            break;
        }
        m_offset += length;
    }
    // The first part may have been lexed as a word, as in "class-name", but the whole is a plain
    // name.
    token.kind = Kind::Ident;
    token.escaped = false;
    token.end = static_cast<std::uint32_t>(m_offset);
    return token;
}

// Reads from the exact current offset without the handler table, because whitespace between JSX
// tags is part of the text. "ab{" gives JSXText for 0 to 2, leaving the brace for the next call,
// which returns LCurly.
Token Lexer::read_jsx_child()
{
    auto const size = m_source.size();
    m_token_start = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_offset, size));
    if (m_offset >= size) {
        return make_token(Kind::Eof);
    }
    char const first = m_source[m_offset];
    if (first == '<' || first == '{') {
        ++m_offset;
        return make_token(first == '<' ? Kind::LAngle : Kind::LCurly);
    }
    while (m_offset < size) {
        char const c = m_source[m_offset];
        if (c == '<' || c == '{') {
            return make_token(Kind::JSXText);
        }
        if (c == '>' || c == '}') {
            auto const at = static_cast<std::uint32_t>(m_offset);
            // The message gets the character and its HTML entity name, and the span is empty, at
            // the character itself. m_offset stays there too.
            m_errors.push_back(make_diagnostic(
                fill_message(messages::jsx_stray_character,
                    { std::string_view(&m_source[m_offset], 1), c == '>' ? std::string_view("gt") : "rbrace" }),
                Span { at, at }));
            // An end-of-file token that spans the text read.
            Token token = make_token(Kind::Eof);
            token.start = m_token_start;
            return token;
        }
        ++m_offset;
    }
    // Text that runs to the end of the source without meeting "<" or "{" is Eof, not JSXText, and
    // its start still covers the text.
    Token token = make_token(Kind::Eof);
    token.start = m_token_start;
    return token;
}

// An unknown start gives an empty view, which looks the same as a stored empty text.
// cooked_template below returns nullopt instead, so there the two can be told apart.
std::string_view Lexer::escaped_text(std::uint32_t start) const
{
    auto it = m_escaped_strings.find(start);
    return it == m_escaped_strings.end() ? std::string_view {} : it->second;
}

std::optional<CookedTemplate> Lexer::cooked_template(std::uint32_t start) const
{
    auto it = m_escaped_templates.find(start);
    if (it == m_escaped_templates.end()) {
        return std::nullopt;
    }
    return it->second;
}

namespace {

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix)
{
    // substr throws when the position is past the end, hence the bound. A position equal to the
    // size is valid and gives an empty rest.
    return at <= text.size() && text.substr(at).starts_with(prefix);
}

// An "@license" or "@preserve" anywhere a 9-byte tail still fits.
bool has_legal_mark(std::string_view content)
{
    if (content.size() < 9) {
        return false;
    }
    // Nine is the length of "@preserve", while "@license" has eight, so here it needs one more
    // byte after it. In "a @license" the last start tried is 1 and the mark at 2 is not reached;
    // with a trailing space it is.
    for (std::size_t i = 0; i + 9 <= content.size(); ++i) {
        if (content[i] == '@'
            && (starts_with_at(content, i + 1, "license") || starts_with_at(content, i + 1, "preserve"))) {
            return true;
        }
    }
    return false;
}

// "__PURE__" or "__NO_SIDE_EFFECTS__" at `at`.
std::optional<CommentAnnotation> marker_at(std::string_view content, std::size_t at)
{
    if (!starts_with_at(content, at, "__")) {
        return std::nullopt;
    }
    if (starts_with_at(content, at + 2, "PURE__")) {
        return CommentAnnotation::PureMarker;
    }
    if (starts_with_at(content, at + 2, "NO_SIDE_EFFECTS__")) {
        return CommentAnnotation::NoSideEffectsMarker;
    }
    return std::nullopt;
}

CommentAnnotation legal_or(std::string_view content, CommentAnnotation otherwise)
{
    return has_legal_mark(content) ? CommentAnnotation::LegalNotice : otherwise;
}

}

// The order of the tests sets the priority: a leading "!" wins, then a doc block, then the first
// character after whitespace. The "!" and "*" tests look at the very first byte, so a space before
// either sends the comment to the switch.
CommentAnnotation comment_annotation(std::string_view content, bool is_block)
{
    if (content.empty()) {
        return CommentAnnotation::Plain;
    }
    if (content[0] == '!') {
        return CommentAnnotation::LegalNotice;
    }
    if (is_block && content[0] == '*') {
        // A block made only of stars, such as a divider line, is not a doc block.
        auto const rest = content.find_first_not_of('*');
        if (rest == std::string_view::npos) {
            return CommentAnnotation::Plain;
        }
        if (content.size() < 9) {
            return CommentAnnotation::DocBlock;
        }
        return has_legal_mark(content) ? CommentAnnotation::DocBlockLegal : CommentAnnotation::DocBlock;
    }
    auto const p = content.find_first_not_of("\t\n\f\r ");
    if (p == std::string_view::npos) {
        return CommentAnnotation::Plain;
    }
    switch (content[p]) {
    case '@':
        if (starts_with_at(content, p + 1, "vite")) {
            return CommentAnnotation::BundlerIgnoreHint;
        }
        // Tested directly so that a bare "@license" with nothing after it counts, which
        // has_legal_mark would not find.
        if (starts_with_at(content, p + 1, "license") || starts_with_at(content, p + 1, "preserve")) {
            return CommentAnnotation::LegalNotice;
        }
        return marker_at(content, p + 1).value_or(legal_or(content, CommentAnnotation::Plain));
    case '#':
        // A marker outranks a legal mark: "#__PURE__ @license x" is a PureMarker.
        return marker_at(content, p + 1).value_or(legal_or(content, CommentAnnotation::Plain));
    case 'c':
    case 'i':
    case 'n':
    case 'v':
        // The case labels above are the first letters of these hints, so a hint with another first
        // letter also needs its own label.
        for (std::string_view hint : { "v8 ignore", "c8 ignore", "node:coverage", "istanbul ignore" }) {
            if (starts_with_at(content, p, hint)) {
                return CommentAnnotation::CoverageIgnore;
            }
        }
        return legal_or(content, CommentAnnotation::Plain);
    case 'w':
        // An uppercase letter must follow the seven of "webpack": "webpackChunkName" matches,
        // while "webpack config" is ordinary text.
        if (starts_with_at(content, p, "webpack") && p + 7 < content.size() && content[p + 7] >= 'A'
            && content[p + 7] <= 'Z') {
            return CommentAnnotation::BundlerChunkHint;
        }
        return legal_or(content, CommentAnnotation::Plain);
    default:
        return legal_or(content, CommentAnnotation::Plain);
    }
}

}
