#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The end of the run of bytes from `at` on that `table` admits, a byte at a time.
unsigned char const* skip_run(unsigned char const* at, unsigned char const* end, std::array<bool, 256> const& table)
{
    while (at < end && table[*at]) {
        ++at;
    }
    return at;
}

#if defined(__SSE2__)
// Which of the sixteen bytes are word bytes, as bits.
unsigned word_bits(__m128i bytes)
{
    auto const in_range = [](__m128i values, char low, char count) {
        // Unsigned `values - low < count` as a signed compare after moving `low` to -128.
        auto const moved = _mm_add_epi8(values, _mm_set1_epi8(static_cast<char>(0x80 - low)));
        return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    __m128i const letter = in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    __m128i const digit = in_range(bytes, '0', 10);
    __m128i const other = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('$')), _mm_cmplt_epi8(bytes, _mm_setzero_si128())));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), other)));
}

// Which of the sixteen bytes are white space the scan skips, as bits.
unsigned space_bits(__m128i bytes)
{
    __m128i const blank
        = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    __m128i const control = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\f')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
}
#endif

// The runs of bytes the scan skips whole.
enum class ByteRun { Word, Space };

// The end of the run of `run` bytes from `at` on. Sixteen bytes a step while that many are
// left, so that a typical word takes one step and no loop exit to mispredict.
template<ByteRun run>
[[gnu::always_inline]] inline unsigned char const* skip_byte_run(unsigned char const* at, unsigned char const* end)
{
#if defined(__SSE2__)
    while (end - at >= 16) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
        unsigned const bits = run == ByteRun::Word ? word_bits(bytes) : space_bits(bytes);
        if (bits != 0xFFFF) {
            return at + std::countr_one(bits);
        }
        at += 16;
    }
#endif
    return skip_run(at, end, run == ByteRun::Word ? word_byte_table : space_byte_table);
}

// The end of the word whose bytes run on from `at`.
[[gnu::always_inline]] inline unsigned char const* skip_word(unsigned char const* at, unsigned char const* end)
{
    return skip_byte_run<ByteRun::Word>(at, end);
}

// The end of the white space that runs on from `at`.
unsigned char const* skip_space(unsigned char const* at, unsigned char const* end)
{
    return skip_byte_run<ByteRun::Space>(at, end);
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

// A keyword of `keyword_table`: its first eight bytes (zero past its end) as one number in the
// order of memory, its length and what it does, as bits and again one effect a byte (0 or 1),
// so that the scan applies each with a load and no shift or mask.
struct Keyword {
    std::uint64_t key { 0 };
    std::uint8_t size { 0 };
    std::uint8_t traits { 0 };
    // Adds a level: to the operator levels, or for an `else` to the frame's `else` count.
    std::uint8_t level { 0 };
    std::uint8_t operand { 0 };
    std::uint8_t head { 0 };
    std::uint8_t block { 0 };
    std::uint8_t else_word { 0 };
    std::uint8_t await_word { 0 };
};
static_assert(sizeof(Keyword) == 16);

constexpr std::uint64_t keyword_key(std::string_view word)
{
    std::array<unsigned char, 8> bytes {};
    for (std::size_t i = 0; i < word.size() && i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(word[i]);
    }
    return std::bit_cast<std::uint64_t>(bytes);
}

// The keywords sit in a table of 32 places by a multiplicative hash of their keys, no two in one
// place, so that a word costs one multiplication, one load and one compare, and no branch on
// its bytes.
constexpr std::uint64_t keyword_hash_factor = 0xf079897d83a52c77;
constexpr std::size_t keyword_slot(std::uint64_t key) { return std::size_t((key * keyword_hash_factor) >> 59); }

// A word of more than eight bytes with this trait matches only when its tail does too; the one
// such keyword is `instanceof`.
constexpr std::uint8_t long_keyword = 64;

// The 32 places, then 32 empty ones: a word that matches no keyword reads its effects from
// an empty place 32 on from its own, chosen without a branch.
constexpr std::array<Keyword, 64> keyword_table = [] {
    constexpr std::uint8_t operand_level = adds_level | expects_operand;
    constexpr std::uint8_t head_level = adds_level | opens_head;
    struct Entry {
        std::string_view word;
        std::uint8_t traits;
    };
    constexpr Entry entries[] = {
        { "if", head_level },
        { "do", adds_level | expects_operand | opens_block },
        { "in", operand_level },
        { "of", operand_level },
        { "for", head_level },
        { "try", opens_block },
        { "new", operand_level },
        { "with", head_level },
        { "else", expects_operand | opens_block | is_else },
        { "void", operand_level },
        { "case", operand_level },
        { "while", head_level },
        { "catch", opens_head },
        { "await", adds_level | expects_operand | is_await },
        { "yield", operand_level },
        { "throw", operand_level },
        { "switch", opens_head },
        { "return", operand_level },
        { "typeof", operand_level },
        { "delete", operand_level },
        { "finally", opens_block },
        { "instanceof", operand_level | long_keyword },
    };
    std::array<Keyword, 64> table {};
    for (auto const& entry : entries) {
        auto const key = keyword_key(entry.word);
        Keyword& place = table[keyword_slot(key)];
        if (place.size != 0) {
            throw "two keywords share a place: choose another hash factor";
        }
        auto const has = [&](std::uint8_t bits) { return std::uint8_t((entry.traits & bits) != 0); };
        place = { key, std::uint8_t(entry.word.size()), entry.traits, has(adds_level | is_else), has(expects_operand),
            has(opens_head), has(opens_block), has(is_else), has(is_await) };
    }
    return table;
}();

// What the word of `size` bytes at `word` does, from `key`, its first eight bytes (zero past
// its end): its keyword, or an empty place.
[[gnu::always_inline]] inline Keyword const& keyword_of(std::uint64_t key, unsigned char const* word, std::size_t size)
{
    auto const slot = keyword_slot(key);
    Keyword const& keyword = keyword_table[slot];
    // An index, not a conditional: a branch here would miss at every keyword.
    auto const miss = std::size_t((keyword.key != key) | (keyword.size != size));
    Keyword const& found = keyword_table[slot + (miss << 5)];
    if (found.traits & long_keyword) [[unlikely]] {
        return std::memcmp(word + 8, "of", 2) == 0 ? found : keyword_table[slot + 32];
    }
    return found;
}

// The first `size` bytes of `bytes` (all eight from eight on).
std::uint64_t word_head(std::uint64_t bytes, std::size_t size)
{
    auto const head = std::min<std::size_t>(size, 8);
    // Only the word's own bytes: a shift by 64 - 8 * head, never by 64.
    return bytes & (~std::uint64_t(0) >> (64 - 8 * head));
}

// The word that starts at `word` (its first byte a word byte): answers its end and sets
// `keyword` to what it does. `end` is the end of the text.
//
// OPTIMIZATION: while sixteen bytes are left from the word's start, one load gives both the
// word's end, when it is shorter than sixteen bytes, and its first eight bytes for the
// keyword key; a longer word or one near the end of the text takes the run skip and reads its
// key again.
[[gnu::always_inline]] inline unsigned char const* scan_word(
    unsigned char const* word, unsigned char const* end, Keyword const*& keyword)
{
#if defined(__SSE2__)
    if (end - word >= 16) [[likely]] {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(word));
        unsigned const bits = word_bits(bytes);
        if (bits != 0xFFFF) [[likely]] {
            auto const size = std::size_t(std::countr_one(bits));
            auto const key = word_head(std::uint64_t(_mm_cvtsi128_si64(bytes)), size);
            keyword = &keyword_of(key, word, size);
            return word + size;
        }
    }
#endif
    auto const* const word_end = skip_word(word + 1, end);
    auto const size = std::size_t(word_end - word);
    std::uint64_t key = 0;
    if (end - word >= 8) {
        std::memcpy(&key, word, 8);
        key = word_head(key, size);
    } else {
        std::memcpy(&key, word, std::min<std::size_t>(size, 8));
    }
    keyword = &keyword_of(key, word, size);
    return word_end;
}

// The scan keeps its whole state in locals of one function, so that it stays in registers; the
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

    // OPTIMIZATION: each token's case ends in a dispatch of its own (a computed jump through
    // `cases`), not in one shared switch: the processor predicts each of these jumps from the
    // token it follows, where one shared jump had to guess among every class at every token,
    // and the scan's time went to those misses.
    void* const cases[] = {
        &&other_byte,
        &&space,
        &&word,
        &&digit,
        &&quote,
        &&open,
        &&brace,
        &&close,
        &&separator,
        &&slash,
        &&backquote,
        &&plus_minus,
        &&greater,
        &&dot,
    };
    static_assert(std::size_t(ByteClass::Dot) == 13);
    unsigned char c = 0;

// The next token's case; a single space before it is stepped over without a dispatch.
#define OZMIN_NEXT_TOKEN()                                                                                             \
    do {                                                                                                               \
        if (at >= end) {                                                                                               \
            goto done;                                                                                                 \
        }                                                                                                              \
        at += *at == ' ';                                                                                              \
        if (at >= end) {                                                                                               \
            goto done;                                                                                                 \
        }                                                                                                              \
        c = *at;                                                                                                       \
        goto* cases[std::size_t(byte_class_table[c])];                                                                 \
    } while (false)
// The same, after a token that may have deepened the count.
#define OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN()                                                                            \
    do {                                                                                                               \
        max_depth = std::max(max_depth, depth);                                                                        \
        if (max_depth > m_limit) [[unlikely]] {                                                                        \
            result.too_deep = true;                                                                                    \
            goto done;                                                                                                 \
        }                                                                                                              \
        OZMIN_NEXT_TOKEN();                                                                                            \
    } while (false)

    OZMIN_NEXT_TOKEN();

space:
    // A run of white space changes nothing of the scan's state. Most runs are one byte.
    ++at;
    if (at < end && space_byte_table[*at]) {
        at = skip_space(at + 1, end);
    }
    OZMIN_NEXT_TOKEN();

digit:
    // A number: no keyword, and no new statement after a `}`.
    at = skip_word(at + 1, end);
    after_close_brace = false;
    head_pending = false;
    regex_allowed = false;
    block_may_start = false;
    OZMIN_NEXT_TOKEN();

word : {
    Keyword const* keyword = nullptr;
    at = scan_word(at, end, keyword);
    // Without a branch on the word, which would miss at every keyword. A word after a `}`
    // begins a new statement, unless it is the `else` of an `if`; an `else` adds its level to
    // the frame's `else` count, any other keyword that deepens to its operator levels.
    bool const is_else_word = keyword->else_word != 0;
    auto const release = std::uint32_t(0) - std::uint32_t(after_close_brace & !is_else_word);
    depth = ((top->open_depth + top->pending_else) & release) | (depth & ~release);
    top->pending_else += keyword->else_word;
    depth += keyword->level;
    after_close_brace = false;
    head_pending = (head_pending & (keyword->await_word != 0)) // `for await (`
        | (keyword->head != 0);
    regex_allowed = keyword->operand != 0;
    block_may_start = keyword->block != 0;
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();
}

quote:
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
    OZMIN_NEXT_TOKEN();

open : {
    bool const head = start_other_token();
    ++at;
    if (!regex_allowed) {
        add_level(); // A call or an index after an operand.
    }
    push(c == '(' ? FrameKind::Paren : FrameKind::Bracket, c == '(' && head);
    regex_allowed = true;
    block_may_start = false;
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();
}

brace:
    start_other_token();
    ++at;
    push(FrameKind::Brace, block_may_start);
    regex_allowed = true;
    block_may_start = true;
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

close : {
    start_other_token();
    ++at;
    bool const closes_brace = c == '}';
    if (top == frames.data()) {
        regex_allowed = closes_brace;
        after_close_brace = closes_brace;
        block_may_start = closes_brace;
        OZMIN_NEXT_TOKEN();
    }
    Frame const frame = *top--;
    // Its pending operator and `else` levels go, and its own.
    depth = frame.open_depth - 1;
    if (frame.kind == FrameKind::Substitution && closes_brace) {
        skip_template_text();
        OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();
    }
    if (closes_brace) {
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
    OZMIN_NEXT_TOKEN();
}

separator:
    start_other_token();
    ++at;
    release_operators();
    regex_allowed = true;
    block_may_start = c == ';';
    OZMIN_NEXT_TOKEN();

backquote:
    start_other_token();
    ++at;
    if (!regex_allowed) {
        add_level(); // A tagged template.
    }
    if (depth > max_depth) {
        max_depth = depth;
        if (depth > m_limit) {
            result.too_deep = true;
            goto done;
        }
    }
    skip_template_text();
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

slash:
    if (at + 1 < end && (at[1] == '*' || at[1] == '/')) {
        std::string_view const rest(reinterpret_cast<char const*>(at + 2), std::size_t(end - at - 2));
        bool const block = at[1] == '*';
        auto const close = block ? rest.find("*/") : rest.find('\n');
        at = close == std::string_view::npos ? end : at + 2 + close + (block ? 2 : 0);
        OZMIN_NEXT_TOKEN();
    }
    if (regex_allowed && at >= division_until) {
        if (auto const* const literal_end = skip_regular_expression(at, division_until)) {
            start_other_token();
            at = literal_end;
            regex_allowed = false;
            block_may_start = false;
            OZMIN_NEXT_TOKEN();
        }
    }
    scan_operator(c, ByteClass::Slash);
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

other_byte:
    scan_operator(c, ByteClass::Other);
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

plus_minus:
    scan_operator(c, ByteClass::PlusMinus);
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

greater:
    scan_operator(c, ByteClass::Greater);
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

dot:
    scan_operator(c, ByteClass::Dot);
    OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN();

#undef OZMIN_CHECK_DEPTH_THEN_NEXT_TOKEN
#undef OZMIN_NEXT_TOKEN

done:
    result.max_depth = max_depth;
    return result;
}

}

NestingScan scan_source_nesting(std::string_view text, std::uint32_t limit) { return Scanner(text, limit).run(); }

}
