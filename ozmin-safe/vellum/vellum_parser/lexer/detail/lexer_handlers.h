/*
 * Turns the bytes at a lexer's cursor into tokens. Handlers of one signature sit in a table with
 * an entry for each byte value; they read from the cursor, move it past what they took and return
 * a Kind. White space and finished comments come back as Kind::Skip, while bad characters are
 * reported and come back as Kind::Undetermined. Words go through a fast ASCII scan and a hashed
 * keyword lookup, and drop to a decoding path at a backslash or a non-ASCII byte. The cursor,
 * token flags, errors, comment list and decoded names live in the Lexer, so handlers work together
 * through that shared state.
 */
#pragma once

// The lexer's handlers, shared by the files of the lexer; not for use outside it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ozmin-safe/vellum/vellum_parser/lexer/lexer.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/unicode.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"

namespace vellum::lexer {

namespace detail {

// A backslash and bytes from 0x80 up give false although both can begin an identifier, so callers
// have to test for them separately.
constexpr bool is_ascii_id_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
constexpr bool is_ascii_id_continue(unsigned char c) { return is_ascii_id_start(c) || (c >= '0' && c <= '9'); }

// Entries 128 to 255 keep their initial false. A scan by this table therefore stops at the first
// byte of a non-ASCII character, which has to be decoded before it can be judged.
constexpr std::array<bool, 256> make_id_continue_table()
{
    std::array<bool, 256> table {};
    for (int c = 0; c < 128; ++c) {
        table[c] = is_ascii_id_continue(static_cast<unsigned char>(c));
    }
    return table;
}
constexpr auto ascii_id_continue = make_id_continue_table();

// The first byte at or after `p` (before `end`) that is not an ASCII identifier character.
// OPTIMIZATION: sixteen bytes per step while that many remain, so that a typical name takes
// one step and no loop exit to mispredict.
inline unsigned char const* skip_ascii_id_continue(unsigned char const* p, unsigned char const* end)
{
#if defined(__SSE2__)
    auto const in_range = [](__m128i bytes, char low, char count) {
        // Unsigned `bytes - low < count` as a signed compare after moving `low` to -128.
        auto const moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - low)));
        // SSE2 compares bytes as signed numbers, hence the move. For 'a' and 26 the shift is 0x80
        // - 0x61 = 0x1F: 'a' becomes -128, 'z' becomes -103 and '{' becomes -102. The limit is
        // -128 + 26 = -102, so 'z' passes and '{' does not.
        return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    // The load below reads sixteen bytes at once, so it runs only while that many lie before
    // `end`; the table loop takes the rest.
    while (end - p >= 16) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z', so one range test covers both cases. The
        // neighbours stay out: '@' becomes '`' and '[' becomes '{'. Bit 7 is kept, so non-ASCII
        // bytes do not pass as letters.
        __m128i const letter = in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
        // Digits are tested on the unfolded bytes: with bit 0x20 set, the control bytes 0x10 to
        // 0x19 would turn into '0' to '9'.
        __m128i const digit = in_range(bytes, '0', 10);
        __m128i const other
            = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('$')));
        // Bit i of the mask stands for byte i. For a block that begins "foo = " bits 0 to 2 are
        // set and bit 3 is clear, so counting the ones from the low end gives 3, the length of the
        // name. Any mask other than 0xFFFF gives a count below 16.
        auto const id = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), other)));
        if (id != 0xFFFF) {
            return p + std::countr_one(id);
        }
        p += 16;
    }
#endif
    while (p < end && ascii_id_continue[*p]) {
        ++p;
    }
    return p;
}

// The value of a hex digit in either case, or -1 for any other character. Callers must test for a
// negative result before they add it to a number.
inline int hex_value(char32_t c)
{
    if (c >= '0' && c <= '9') {
        return int(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return int(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return int(c - 'A' + 10);
    }
    return -1;
}

// U+2028 and U+2029 are absent because they end a line: `non_ascii` tests for them separately and
// updates the newline state as well.
inline bool is_irregular_whitespace(char32_t c)
{
    // DEVIATION: U+0085 and U+200B are not white space in ECMA-262 (Zs holds neither), so they
    // are not skipped here; U+200B is rejected as an invalid character and U+0085 likewise.
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000
        || c == 0xFEFF;
}

struct KeywordEntry {
    std::string_view text;
    Kind kind;
};

// The order is free, since a word is found by its hash. A new entry needs two to eleven bytes, the
// lengths that `keyword_kind` and `equal_word` accept, and a slot of its own in the hash table.
inline constexpr KeywordEntry keyword_entries[] = {
    { "await", Kind::Await },
    { "break", Kind::Break },
    { "case", Kind::Case },
    { "catch", Kind::Catch },
    { "class", Kind::Class },
    { "const", Kind::Const },
    { "continue", Kind::Continue },
    { "debugger", Kind::Debugger },
    { "default", Kind::Default },
    { "delete", Kind::Delete },
    { "do", Kind::Do },
    { "else", Kind::Else },
    { "enum", Kind::Enum },
    { "export", Kind::Export },
    { "extends", Kind::Extends },
    { "finally", Kind::Finally },
    { "for", Kind::For },
    { "function", Kind::Function },
    { "if", Kind::If },
    { "import", Kind::Import },
    { "in", Kind::In },
    { "instanceof", Kind::Instanceof },
    { "new", Kind::New },
    { "return", Kind::Return },
    { "super", Kind::Super },
    { "switch", Kind::Switch },
    { "this", Kind::This },
    { "throw", Kind::Throw },
    { "try", Kind::Try },
    { "typeof", Kind::Typeof },
    { "var", Kind::Var },
    { "void", Kind::Void },
    { "while", Kind::While },
    { "with", Kind::With },
    { "async", Kind::Async },
    { "from", Kind::From },
    { "get", Kind::Get },
    { "meta", Kind::Meta },
    { "of", Kind::Of },
    { "set", Kind::Set },
    { "target", Kind::Target },
    { "accessor", Kind::Accessor },
    { "source", Kind::Source },
    { "defer", Kind::Defer },
    { "abstract", Kind::Abstract },
    { "as", Kind::As },
    { "asserts", Kind::Asserts },
    { "assert", Kind::Assert },
    { "any", Kind::Any },
    { "boolean", Kind::Boolean },
    { "constructor", Kind::Constructor },
    { "declare", Kind::Declare },
    { "infer", Kind::Infer },
    { "intrinsic", Kind::Intrinsic },
    { "is", Kind::Is },
    { "keyof", Kind::KeyOf },
    { "module", Kind::Module },
    { "namespace", Kind::Namespace },
    { "never", Kind::Never },
    { "out", Kind::Out },
    { "readonly", Kind::Readonly },
    { "require", Kind::Require },
    { "number", Kind::Number },
    { "object", Kind::Object },
    { "satisfies", Kind::Satisfies },
    { "string", Kind::String },
    { "symbol", Kind::Symbol },
    { "type", Kind::Type },
    { "undefined", Kind::Undefined },
    { "unique", Kind::Unique },
    { "using", Kind::Using },
    { "unknown", Kind::Unknown },
    { "global", Kind::Global },
    { "bigint", Kind::BigInt },
    { "override", Kind::Override },
    { "implements", Kind::Implements },
    { "interface", Kind::Interface },
    { "let", Kind::Let },
    { "package", Kind::Package },
    { "private", Kind::Private },
    { "protected", Kind::Protected },
    { "public", Kind::Public },
    { "static", Kind::Static },
    { "yield", Kind::Yield },
    { "true", Kind::True },
    { "false", Kind::False },
    { "null", Kind::Null },
};

// Keywords by a perfect hash of their first two bytes, last byte and length: a word costs one
// probe and at most one comparison. The multiplier was searched for so that no two keywords
// share a slot of the 512 (checked below when the table is built).
inline constexpr std::uint32_t keyword_hash_multiplier = 0xFDC1A743u;
inline constexpr unsigned keyword_hash_bits = 9;

// Packs the three bytes and the length into 32 bits, multiplies modulo 2^32 and keeps the top nine
// bits, which gives a slot from 0 to 511. The key of "do" is 0x026F6F64: length 2, last 'o',
// second 'o', first 'd'. The word must have at least two bytes.
constexpr std::uint32_t keyword_hash(unsigned char first, unsigned char second, unsigned char last, std::size_t size)
{
    std::uint32_t const key = std::uint32_t { first } | (std::uint32_t { second } << 8) | (std::uint32_t { last } << 16)
        | (static_cast<std::uint32_t>(size) << 24);
    return (key * keyword_hash_multiplier) >> (32 - keyword_hash_bits);
}

// Slot to keyword: 0 for none, else the index in `keyword_entries` plus one.
struct KeywordTable {
    std::array<std::uint8_t, std::size_t { 1 } << keyword_hash_bits> slot {};
    // Becomes false once two entries fall into the same slot, and then stays false.
    bool perfect { true };
};

constexpr KeywordTable build_keyword_table()
{
    KeywordTable built;
    for (std::size_t i = 0; i < std::size(keyword_entries); ++i) {
        auto const text = keyword_entries[i].text;
        auto const at = keyword_hash(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]),
            static_cast<unsigned char>(text.back()), text.size());
        // The slot is tested before it is written: a value other than 0 means that an earlier
        // keyword already holds it, and the write below would hide that keyword.
        built.perfect = built.perfect && built.slot[at] == 0;
        built.slot[at] = static_cast<std::uint8_t>(i + 1);
    }
    return built;
}
inline constexpr KeywordTable keyword_table = build_keyword_table();
static_assert(keyword_table.perfect, "two keywords share a slot: search another multiplier");
// A slot holds the index plus one in eight bits, so the count has to stay within that range.
static_assert(std::size(keyword_entries) < 255);

template<std::size_t N> bool equal_bytes(char const* x, char const* y) { return std::memcmp(x, y, N) == 0; }

// Fixed-length comparisons, which the compiler turns into a few word compares.
inline bool equal_word(char const* x, char const* y, std::size_t size)
{
    // The cases must cover each keyword length. A length without a case compares as unequal, so a
    // longer keyword would be read as a plain identifier.
    switch (size) {
    case 2:
        return equal_bytes<2>(x, y);
    case 3:
        return equal_bytes<3>(x, y);
    case 4:
        return equal_bytes<4>(x, y);
    case 5:
        return equal_bytes<5>(x, y);
    case 6:
        return equal_bytes<6>(x, y);
    case 7:
        return equal_bytes<7>(x, y);
    case 8:
        return equal_bytes<8>(x, y);
    case 9:
        return equal_bytes<9>(x, y);
    case 10:
        return equal_bytes<10>(x, y);
    case 11:
        return equal_bytes<11>(x, y);
    default:
        return false;
    }
}

// The kind of a keyword, or Kind::Ident for any other word. Contextual words such as "of" or
// "type" get their own kind here too, whatever stands around them.
inline Kind keyword_kind(std::string_view w)
{
    // The shortest keywords have two bytes and the longest, "constructor", has eleven. The test
    // also has to come before the hash, which reads the second byte.
    if (w.size() < 2 || w.size() > 11) {
        return Kind::Ident;
    }
    auto const slot = keyword_table.slot[keyword_hash(static_cast<unsigned char>(w[0]),
        static_cast<unsigned char>(w[1]), static_cast<unsigned char>(w.back()), w.size())];
    if (slot == 0) {
        return Kind::Ident;
    }
    auto const& entry = keyword_entries[slot - 1];
    // A filled slot is no proof of a match: "cane" has the same first two bytes, last byte and
    // length as "case" and so reaches the same slot. The sizes are compared first because
    // `equal_word` reads `w.size()` bytes from both texts.
    if (entry.text.size() != w.size() || !equal_word(entry.text.data(), w.data(), w.size())) {
        return Kind::Ident;
    }
    return entry.kind;
}

inline std::string code_point_text(char32_t c)
{
    std::string text;
    append_utf8(text, c);
    return text;
}

}

using namespace detail;

using Handler = Kind (*)(Lexer&);

// Being nested in Lexer, these functions can reach its private members. They are static and take
// the lexer as an argument, so those with no further parameter fit the plain function pointer type
// Handler.
struct Lexer::Access {
    // Cursor helpers.
    static bool at_end(Lexer& l) { return l.m_offset >= l.m_source.size(); }
    // Past the end this gives 0, which lets the punctuators look ahead without a bounds check of
    // their own. A NUL byte in the source reads the same, so where the two must be told apart
    // `at_end` or `has` is needed.
    static unsigned char peek(Lexer& l, std::uint64_t ahead = 0)
    {
        return l.m_offset + ahead < l.m_source.size() ? static_cast<unsigned char>(l.m_source[l.m_offset + ahead]) : 0;
    }
    static bool has(Lexer& l, std::uint64_t ahead) { return l.m_offset + ahead < l.m_source.size(); }
    // At the end the result is 0x110000, one above the last Unicode code point, with size 0. It
    // can't be confused with a character of the source, but adding the size then does not move the
    // cursor.
    static char32_t peek_char(Lexer& l, unsigned& size)
    {
        if (at_end(l)) {
            size = 0;
            return 0x110000;
        }
        return decode_utf8(l.m_source.data(), l.m_source.size(), l.m_offset, size);
    }
    // Spans hold 32-bit positions while the cursor has 64 bits, so positions are exact only for
    // sources below 4 GiB.
    static std::uint32_t pos(Lexer& l) { return static_cast<std::uint32_t>(l.m_offset); }
    static void error(Lexer& l, std::string message, Span span)
    {
        l.m_errors.push_back(make_diagnostic(std::move(message), span));
    }
    static void invalid_character_error(Lexer& l, char32_t c, Span span)
    {
        error(l, fill_message(messages::invalid_character, { code_point_text(c) }), span);
    }

    // Trivia and invalid characters.
    static Kind invalid(Lexer& l)
    {
        // The whole character is consumed, not just its first byte, so that one bad character
        // gives one error and the next read starts on a character boundary.
        auto const start = pos(l);
        unsigned size = 0;
        char32_t const c = peek_char(l, size);
        l.m_offset += size;
        invalid_character_error(l, c, { start, pos(l) });
        return Kind::Undetermined;
    }
    static Kind space(Lexer& l)
    {
        ++l.m_offset;
        return Kind::Skip;
    }
    // Marks the next token as standing on a new line. Comments from `m_first_unattached_comment`
    // on are not yet tied to the previous token; if there are any, the last one is noted as
    // followed by a line break.
    static void mark_line_break(Lexer& l)
    {
        l.m_token_flags |= flag_on_new_line;
        if (l.m_first_unattached_comment < l.m_comments.size()) {
            l.m_comments.back().followed_by_newline = true;
        }
    }
    // A line terminator between tokens: comments since the last token that are still on its
    // line stay trailing comments of it.
    static void line_terminator(Lexer& l)
    {
        if (!l.m_newline_since_token && l.m_first_unattached_comment < l.m_comments.size()) [[unlikely]] {
            l.m_comments.back().followed_by_newline = true;
            l.m_first_unattached_comment = l.m_comments.size();
            l.m_comments_pending = false;
        }
        l.m_newline_since_token = true;
    }
    // The loop may pass further line breaks without calling the two functions again: no token or
    // comment lies between them, so a second call would change nothing.
    static Kind line_break(Lexer& l)
    {
        line_terminator(l);
        mark_line_break(l);
        ++l.m_offset;
        // OPTIMIZATION: indentation after a line break is skipped in one loop.
        auto const* data = l.m_source.data();
        auto const size = l.m_source.size();
        while (l.m_offset < size) {
            char const c = data[l.m_offset];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++l.m_offset;
            } else {
                break;
            }
        }
        return Kind::Skip;
    }
    static Kind irregular_space(Lexer& l)
    {
        // The span is one byte long, so this handler fits only white space of a single byte;
        // `non_ascii` records the longer characters.
        l.m_irregular_whitespace.push_back({ pos(l), pos(l) + 1 });
        ++l.m_offset;
        return Kind::Skip;
    }

    // Punctuators.
    static Kind single(Lexer& l, Kind kind)
    {
        ++l.m_offset;
        return kind;
    }
    static Kind lparen(Lexer& l) { return single(l, Kind::LParen); }
    static Kind rparen(Lexer& l) { return single(l, Kind::RParen); }
    static Kind comma(Lexer& l) { return single(l, Kind::Comma); }
    static Kind colon(Lexer& l) { return single(l, Kind::Colon); }
    static Kind semicolon(Lexer& l) { return single(l, Kind::Semicolon); }
    static Kind at(Lexer& l) { return single(l, Kind::At); }
    static Kind lbrack(Lexer& l) { return single(l, Kind::LBrack); }
    static Kind rbrack(Lexer& l) { return single(l, Kind::RBrack); }
    static Kind lcurly(Lexer& l) { return single(l, Kind::LCurly); }
    static Kind rcurly(Lexer& l) { return single(l, Kind::RCurly); }
    static Kind tilde(Lexer& l) { return single(l, Kind::Tilde); }
    // Taken alone even before another ">" or "=", so ">>" leaves the cursor on the second ">".
    // Nested type arguments such as `A<B<C>>` can thus be closed one at a time.
    static Kind rangle(Lexer& l) { return single(l, Kind::RAngle); }

    // Like the other operators below, this tests the longer spelling before the shorter one: "!=="
    // must give Neq2 and not Neq followed by "=".
    static Kind bang(Lexer& l)
    {
        if (peek(l, 1) == '=') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::Neq2;
            }
            l.m_offset += 2;
            return Kind::Neq;
        }
        return single(l, Kind::Bang);
    }
    static Kind percent(Lexer& l)
    {
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::PercentEq;
        }
        return single(l, Kind::Percent);
    }
    static Kind amp(Lexer& l)
    {
        if (peek(l, 1) == '&') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::Amp2Eq;
            }
            l.m_offset += 2;
            return Kind::Amp2;
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::AmpEq;
        }
        return single(l, Kind::Amp);
    }
    static Kind pipe(Lexer& l)
    {
        if (peek(l, 1) == '|') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::Pipe2Eq;
            }
            l.m_offset += 2;
            return Kind::Pipe2;
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::PipeEq;
        }
        return single(l, Kind::Pipe);
    }
    static Kind star(Lexer& l)
    {
        if (peek(l, 1) == '*') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::Star2Eq;
            }
            l.m_offset += 2;
            return Kind::Star2;
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::StarEq;
        }
        return single(l, Kind::Star);
    }
    static Kind plus(Lexer& l)
    {
        if (peek(l, 1) == '+') {
            l.m_offset += 2;
            return Kind::Plus2;
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::PlusEq;
        }
        return single(l, Kind::Plus);
    }
    static Kind minus(Lexer& l)
    {
        if (peek(l, 1) == '-') {
            // Annex B: "-->" at the start of a line is a single-line comment in scripts.
            if (peek(l, 2) == '>' && !l.m_is_module && (l.on_new_line() || pos(l) == 0 || only_trivia_before(l))) {
                return line_comment(l, 3);
            }
            l.m_offset += 2;
            return Kind::Minus2;
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::MinusEq;
        }
        return single(l, Kind::Minus);
    }
    // Whether only white space and comments precede the cursor in the whole source: the
    // first line counts as the start of a line for "-->".
    static bool only_trivia_before(Lexer& l) { return l.m_first_token_pending; }
    static Kind langle(Lexer& l)
    {
        if (peek(l, 1) == '!' && peek(l, 2) == '-' && peek(l, 3) == '-') {
            // In a script "<!--" opens a line comment anywhere on a line. In a module it is an
            // error at the start of a line, where it is still skipped as a comment so that its
            // text isn't read as code. Further along a module's line `a<!--b` falls through and
            // yields "<", with "!" and "--" still to be read.
            if (!l.m_is_module) {
                return line_comment(l, 4);
            }
            if (l.on_new_line() || l.m_first_token_pending) {
                error(l, std::string(messages::html_comment_in_module), { pos(l), pos(l) + 4 });
                return line_comment(l, 4);
            }
        }
        if (peek(l, 1) == '<') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::ShiftLeftEq;
            }
            l.m_offset += 2;
            return Kind::ShiftLeft;
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::LtEq;
        }
        return single(l, Kind::LAngle);
    }
    static Kind eq(Lexer& l)
    {
        if (peek(l, 1) == '=') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::Eq3;
            }
            l.m_offset += 2;
            return Kind::Eq2;
        }
        if (peek(l, 1) == '>') {
            l.m_offset += 2;
            return Kind::Arrow;
        }
        return single(l, Kind::Eq);
    }
    static Kind question(Lexer& l)
    {
        if (peek(l, 1) == '?') {
            if (peek(l, 2) == '=') {
                l.m_offset += 3;
                return Kind::Question2Eq;
            }
            l.m_offset += 2;
            return Kind::Question2;
        }
        // A digit after "?." means a conditional with a fraction: `a?.5:1` must read as "?" and
        // ".5". Only one character is consumed then, so the dot is left for the number.
        if (peek(l, 1) == '.' && !(peek(l, 2) >= '0' && peek(l, 2) <= '9')) {
            l.m_offset += 2;
            return Kind::QuestionDot;
        }
        return single(l, Kind::Question);
    }
    static Kind caret(Lexer& l)
    {
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::CaretEq;
        }
        return single(l, Kind::Caret);
    }
    // A regular expression is not recognised here: its opening "/" or "/=" comes back as an
    // operator, because the characters alone can't tell it from a division.
    static Kind slash(Lexer& l)
    {
        if (peek(l, 1) == '/') {
            return line_comment(l, 2);
        }
        if (peek(l, 1) == '*') {
            return block_comment(l);
        }
        if (peek(l, 1) == '=') {
            l.m_offset += 2;
            return Kind::SlashEq;
        }
        return single(l, Kind::Slash);
    }
    static Kind dot(Lexer& l)
    {
        // Both following dots are needed: ".." gives a single Dot and leaves the second one for
        // the next read.
        if (peek(l, 1) == '.' && peek(l, 2) == '.') {
            l.m_offset += 3;
            return Kind::Dot3;
        }
        if (peek(l, 1) >= '0' && peek(l, 1) <= '9') {
            // The cursor is still on the dot when the number is read.
            return number_after_dot(l);
        }
        return single(l, Kind::Dot);
    }

    // Comments.
    static void record_comment(Lexer& l, Comment::Kind kind, std::uint32_t start, bool multi_line = false)
    {
        // A rewind may read the same stretch again; the list keeps each comment once.
        if (!l.m_comments.empty() && start <= l.m_comments.back().span.start) {
            return;
        }
        Comment comment;
        comment.span = { start, pos(l) };
        comment.kind = kind;
        // The start of the source counts as the start of a line, so a comment before the first
        // token also has this set.
        comment.preceded_by_newline = l.on_new_line() || l.m_first_token_pending;
        bool const is_block = kind == Comment::Kind::Block;
        comment.shape = !is_block ? CommentShape::LineComment
            : multi_line          ? CommentShape::BlockMultiLine
                                  : CommentShape::BlockOneLine;
        std::uint32_t const content_end = is_block ? comment.span.end - 2 : comment.span.end;
        std::uint32_t const content_start = std::min(start + 2, content_end);
        comment.annotation
            = comment_annotation(l.m_source.substr(content_start, content_end - content_start), is_block);
        if (!is_block) {
            comment.followed_by_newline = true;
            // On the line of the previous token a line comment trails it, except after "=" or
            // "(" where it is free to lead the next token.
            if (!l.m_newline_since_token && l.m_previous_kind != Kind::Eq && l.m_previous_kind != Kind::LParen) {
                // The comment is not in the list yet, hence the plus one: with three comments
                // stored the index becomes 4, which is the size after the push, so nothing is left
                // pending. Earlier comments on the same line are tied to the previous token along
                // with it.
                l.m_first_unattached_comment = l.m_comments.size() + 1;
            }
            // A line comment uses up the rest of its line. Setting this now keeps
            // `line_terminator` from tying the comment to the previous token after all, so in `x =
            // // note` it stays free to lead the value on the next line.
            l.m_newline_since_token = true;
        }
        l.m_comments.push_back(comment);
        l.m_comments_pending = l.m_first_unattached_comment < l.m_comments.size();
    }
    // `opener` is the length of the opening mark: 2 for "//", 3 for "-->" and 4 for "<!--".
    static Kind line_comment(Lexer& l, unsigned opener)
    {
        auto const start = pos(l);
        l.m_offset += opener;
        auto const* data = l.m_source.data();
        auto const size = l.m_source.size();
        while (l.m_offset < size) {
            unsigned char const c = static_cast<unsigned char>(data[l.m_offset]);
            // The line break is left unread, so that its own handler runs next and updates the
            // newline state.
            if (c == '\n' || c == '\r') {
                break;
            }
            // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029, which end a line in
            // ECMAScript. Stepping by single bytes is enough, since 0xE2 cannot occur inside
            // another well-formed character.
            if (c == 0xE2 && l.m_offset + 2 < size && static_cast<unsigned char>(data[l.m_offset + 1]) == 0x80
                && (static_cast<unsigned char>(data[l.m_offset + 2]) == 0xA8
                    || static_cast<unsigned char>(data[l.m_offset + 2]) == 0xA9)) {
                break;
            }
            ++l.m_offset;
        }
        record_comment(l, Comment::Kind::Line, start);
        return Kind::Skip;
    }
    static Kind block_comment(Lexer& l)
    {
        auto const start = pos(l);
        l.m_offset += 2;
        auto const* data = l.m_source.data();
        auto const size = l.m_source.size();
        bool saw_line_break = false;
        bool multi_line = false;
        while (true) {
            if (l.m_offset >= size) {
                l.m_offset = size;
                error(l, std::string(messages::unterminated_comment), { start, pos(l) });
                // The end-of-file token must begin at the end of the source and not at the opening
                // of the comment. The open comment is reported but not added to the list.
                l.m_token_start = pos(l);
                return Kind::Eof;
            }
            unsigned char const c = static_cast<unsigned char>(data[l.m_offset]);
            if (c == '*' && l.m_offset + 1 < size && data[l.m_offset + 1] == '/') {
                l.m_offset += 2;
                break;
            }
            if (c == '\n' || c == '\r') {
                saw_line_break = true;
                multi_line = true;
            } else if (c == 0xE2 && l.m_offset + 2 < size && static_cast<unsigned char>(data[l.m_offset + 1]) == 0x80
                && (static_cast<unsigned char>(data[l.m_offset + 2]) == 0xA8
                    || static_cast<unsigned char>(data[l.m_offset + 2]) == 0xA9)) {
                // U+2028 and U+2029 put the next token on a new line but do not set `multi_line`,
                // so by themselves they leave the comment's shape at BlockOneLine.
                saw_line_break = true;
            }
            ++l.m_offset;
        }
        record_comment(l, Comment::Kind::Block, start, multi_line);
        // `mark_line_break` works on the last comment in the list, so this one has to be recorded
        // first. A comment that spans lines thus counts as a line break for the token after it.
        if (saw_line_break) {
            mark_line_break(l);
        }
        return Kind::Skip;
    }

    // Identifiers and words.
    static Kind identifier(Lexer& l)
    {
        auto const start = pos(l);
        auto const* data = reinterpret_cast<unsigned char const*>(l.m_source.data());
        auto const size = l.m_source.size();
        l.m_offset = static_cast<std::uint64_t>(skip_ascii_id_continue(data + l.m_offset + 1, data + size) - data);
        // Only these two can continue a name that the ASCII scan has left; any other byte ends the
        // word.
        if (l.m_offset < size && (data[l.m_offset] == '\\' || data[l.m_offset] >= 0x80)) {
            return identifier_slow(l, start);
        }
        // The word lies within the source: its view needs no bounds check.
        return keyword_kind(std::string_view(l.m_source.data() + start, l.m_offset - start));
    }
    // The identifier may hold non-ASCII characters or escapes from the cursor on.
    static Kind identifier_slow(Lexer& l, std::uint32_t start)
    {
        // Starts from what the caller has already accepted. For a name that begins with an escape
        // this is empty, and that is how the first escape comes to be judged by the rules for a
        // first character.
        std::string decoded(l.m_source.substr(start, l.m_offset - start));
        bool escaped = false;
        while (!at_end(l)) {
            unsigned char const b = peek(l);
            if (b < 0x80) {
                if (ascii_id_continue[b]) {
                    decoded.push_back(static_cast<char>(b));
                    ++l.m_offset;
                    continue;
                }
                if (b == '\\') {
                    escaped = true;
                    read_identifier_escape(l, decoded, decoded.empty());
                    continue;
                }
                break;
            }
            unsigned size = 0;
            char32_t const c = peek_char(l, size);
            // U+200C and U+200D, the zero-width joiners, may continue a name but not start one.
            // U+FFFD is refused since it also stands for bytes that could not be decoded.
            if (c == 0x200C || c == 0x200D || (c != 0xFFFD && is_id_continue(c))) {
                decoded.append(l.m_source.substr(l.m_offset, size));
                l.m_offset += size;
                continue;
            }
            break;
        }
        if (!escaped) {
            // The word may still be a keyword: in `if` followed directly by U+00A0 the non-ASCII
            // byte leads here, but it ends the word without being part of it.
            return keyword_kind(l.m_source.substr(start, l.m_offset - start));
        }
        l.m_token_flags |= flag_escaped;
        // The decoded name is filed under the offset where the name starts. `decoded` is a local
        // string, so its text goes into the lexer's arena.
        l.m_escaped_strings[start] = l.m_arena.store(decoded);
        Kind const kind = keyword_kind(decoded);
        // Contextual words spelled with escapes are plain identifiers: only their unescaped
        // spelling acts as a keyword (ECMA-262, 12.7 Names and Keywords). Reserved words keep
        // their kind and the grammar refuses the escape where the keyword is meant.
        if (kind == Kind::Ident || (kind >= Kind::Async && kind <= Kind::Yield) || kind == Kind::Await) {
            return Kind::Ident;
        }
        return kind;
    }
    static Kind backslash_identifier(Lexer& l)
    {
        auto const start = pos(l);
        return identifier_slow(l, start);
    }
    // A "\u" escape inside an identifier; appends the decoded character when it is allowed.
    static void read_identifier_escape(Lexer& l, std::string& decoded, bool at_start)
    {
        auto const escape_start = pos(l);
        ++l.m_offset;
        if (peek(l) != 'u') {
            // The character after the backslash is consumed whole, so that the next read doesn't
            // start in the middle of a multi-byte character.
            if (!at_end(l)) {
                unsigned size = 0;
                (void)peek_char(l, size);
                l.m_offset += size;
            }
            error(l, std::string(messages::invalid_unicode_escape), { escape_start + 1, pos(l) });
            return;
        }
        ++l.m_offset;
        auto const value = read_unicode_escape_body(l);
        // Surrogates are refused even when written with four valid digits: a name is made of whole
        // code points, so two escapes are not joined into a pair.
        if (!value || (*value >= 0xD800 && *value <= 0xDFFF)) {
            error(l, std::string(messages::invalid_unicode_escape), { escape_start + 1, pos(l) });
            return;
        }
        char32_t const c = *value;
        bool const ok = at_start ? (c < 0x80 ? is_ascii_id_start(static_cast<unsigned char>(c)) : is_id_start(c))
                                 : (c < 0x80 ? is_ascii_id_continue(static_cast<unsigned char>(c))
                                             : (c == 0x200C || c == 0x200D || is_id_continue(c)));
        if (!ok) {
            invalid_character_error(l, c, { pos(l), pos(l) });
            return;
        }
        append_utf8(decoded, c);
    }
    // After "\u": four hex digits or a braced code point up to U+10FFFF. None when malformed
    // (the digits read stay consumed).
    static std::optional<char32_t> read_unicode_escape_body(Lexer& l)
    {
        if (peek(l) == '{') {
            ++l.m_offset;
            std::uint32_t value = 0;
            bool any = false;
            bool too_big = false;
            while (!at_end(l)) {
                int const h = hex_value(peek(l));
                if (h < 0) {
                    break;
                }
                any = true;
                value = value * 16 + static_cast<std::uint32_t>(h);
                if (value > 0x10FFFF) {
                    too_big = true;
                    // Holding the value at 0x110000 keeps it from wrapping round to a valid one
                    // however many digits follow. The digits are still read up to the brace, and
                    // `too_big` then rejects the escape.
                    value = 0x110000;
                }
                ++l.m_offset;
            }
            // Empty braces and a missing closing brace are both malformed. Leading zeros are fine,
            // as there is no limit on the number of digits.
            if (!any || peek(l) != '}' || at_end(l)) {
                return std::nullopt;
            }
            ++l.m_offset;
            if (too_big) {
                return std::nullopt;
            }
            return static_cast<char32_t>(value);
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // With fewer than four digits the cursor stays on the character that broke the run, so
            // it is read again as ordinary source.
            int const h = at_end(l) ? -1 : hex_value(peek(l));
            if (h < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<std::uint32_t>(h);
            ++l.m_offset;
        }
        return static_cast<char32_t>(value);
    }

    // The token starts at the "#" and the name after it follows the rules for identifiers. The
    // kind found for the name is dropped, so `#if` is a private name and not a keyword.
    static Kind private_name(Lexer& l)
    {
        auto const start = pos(l);
        ++l.m_offset;
        if (at_end(l)) {
            error(l, std::string(messages::unexpected_end_of_file), { pos(l), pos(l) });
            return Kind::Undetermined;
        }
        unsigned char const b = peek(l);
        unsigned size = 0;
        char32_t const c = peek_char(l, size);
        bool const starts = b < 0x80 ? (is_ascii_id_start(b) || b == '\\') : (c != 0xFFFD && is_id_start(c));
        if (!starts) {
            // DEVIATION: a "#" that starts no name is reported and lexing goes on after it, so
            // that one stray character does not hide the rest of the source.
            invalid_character_error(l, c, { pos(l), pos(l) + size });
            return Kind::Undetermined;
        }
        auto const name_start = pos(l);
        // A backslash must not be passed over here: `identifier_slow` has to find the cursor on it
        // to decode the escape. A non-ASCII first character, already checked above, is skipped
        // instead.
        if (b < 0x80 && b != '\\') {
            (void)identifier(l);
        } else {
            if (b >= 0x80) {
                l.m_offset += size;
            }
            (void)identifier_slow(l, name_start);
        }
        if (l.m_token_flags & flag_escaped) {
            // The name was filed under its own start, one past the "#", but the token begins at
            // the "#". For a token at 10 the entry moves from 11 to 10, so that it can be found by
            // the token's start.
            auto node = l.m_escaped_strings.extract(name_start);
            if (!node.empty()) {
                l.m_escaped_strings[start] = node.mapped();
            }
        }
        return Kind::PrivateIdentifier;
    }

    // Non-ASCII first characters.
    static Kind non_ascii(Lexer& l)
    {
        auto const start = pos(l);
        unsigned size = 0;
        char32_t const c = peek_char(l, size);
        auto const* bytes = reinterpret_cast<unsigned char const*>(l.m_source.data()) + l.m_offset;
        // The decoder returns U+FFFD for malformed bytes too, so the raw bytes decide whether that
        // character really stands in the source. The size is tested first, which keeps the three
        // reads within the decoded character.
        bool const real_replacement
            = c == 0xFFFD && size == 3 && bytes[0] == 0xEF && bytes[1] == 0xBF && bytes[2] == 0xBD;
        if (c == 0xFFFD && !real_replacement) {
            // DEVIATION: bytes that start no well-formed UTF-8 character are reported as an
            // invalid character and skipped, instead of stopping the process.
            l.m_offset += size;
            error(l, fill_message(messages::invalid_character, { "\xEF\xBF\xBD" }), { start, pos(l) });
            return Kind::Undetermined;
        }
        if (real_replacement) {
            // DEVIATION: reported, and lexing goes on after the character, so that the rest
            // of the source is still checked.
            l.m_offset += size;
            error(l, std::string(messages::file_is_binary), { start, pos(l) });
            return Kind::Undetermined;
        }
        if (is_id_start(c)) {
            l.m_offset += size;
            // The first character is already checked and skipped, so the slow path copies it from
            // the source and goes on with the next one.
            return identifier_slow(l, start);
        }
        if (is_irregular_whitespace(c)) {
            l.m_offset += size;
            l.m_irregular_whitespace.push_back({ start, pos(l) });
            return Kind::Skip;
        }
        if (c == 0x2028 || c == 0x2029) {
            l.m_offset += size;
            // Does the work of `line_break` for the two Unicode line terminators, which are also
            // recorded as irregular white space.
            line_terminator(l);
            mark_line_break(l);
            l.m_irregular_whitespace.push_back({ start, pos(l) });
            return Kind::Skip;
        }
        l.m_offset += size;
        invalid_character_error(l, c, { start, pos(l) });
        return Kind::Undetermined;
    }

    // Literals.
    static Kind string_literal(Lexer& l);
    static Kind template_start(Lexer& l);
    static Kind template_segment(Lexer& l, std::uint32_t token_start, bool is_head);
    static bool read_escape(Lexer& l, std::string& out, bool in_template, bool& lone, std::vector<char32_t>* units);
    static Kind number(Lexer& l);
    static Kind number_after_dot(Lexer& l);
    static bool read_digits(Lexer& l, int radix, bool allow_separators);
    static Kind check_after_number(Lexer& l, Kind kind);
    static Kind read_exponent_and_suffix(Lexer& l, Kind kind);

    // With 256 entries any byte value is a valid index, so a lookup by the current byte needs no
    // range check.
    static std::array<Handler, 256> const handlers;
};

}
