#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/parse_error.h"
#include "brindle/tamsin/source_cursor.h"
#include "brindle/tamsin/token.h"

namespace brindle::tamsin {

// The 68 tokenizer states, numbered in the order of the HTML tokenization section
// (W3C HTML5, 2014).
enum class TokenizerState : std::uint32_t {
    Data = 0,
    CharRefInData = 1,
    Rcdata = 2,
    CharRefInRcdata = 3,
    Rawtext = 4,
    ScriptData = 5,
    Plaintext = 6,
    TagOpen = 7,
    EndTagOpen = 8,
    TagName = 9,
    RcdataLessThan = 10,
    RcdataEndTagOpen = 11,
    RcdataEndTagName = 12,
    RawtextLessThan = 13,
    RawtextEndTagOpen = 14,
    RawtextEndTagName = 15,
    ScriptLessThan = 16,
    ScriptEndTagOpen = 17,
    ScriptEndTagName = 18,
    ScriptEscapeStart = 19,
    ScriptEscapeStartDash = 20,
    ScriptEscaped = 21,
    ScriptEscapedDash = 22,
    ScriptEscapedDashDash = 23,
    ScriptEscapedLessThan = 24,
    ScriptEscapedEndTagOpen = 25,
    ScriptEscapedEndTagName = 26,
    ScriptDoubleEscapeStart = 27,
    ScriptDoubleEscaped = 28,
    ScriptDoubleEscapedDash = 29,
    ScriptDoubleEscapedDashDash = 30,
    ScriptDoubleEscapedLessThan = 31,
    ScriptDoubleEscapeEnd = 32,
    BeforeAttributeName = 33,
    AttributeName = 34,
    AfterAttributeName = 35,
    BeforeAttributeValue = 36,
    AttributeValueDoubleQuoted = 37,
    AttributeValueSingleQuoted = 38,
    AttributeValueUnquoted = 39,
    CharRefInAttributeValue = 40,
    AfterAttributeValueQuoted = 41,
    SelfClosingStartTag = 42,
    BogusComment = 43,
    MarkupDeclarationOpen = 44,
    CommentStart = 45,
    CommentStartDash = 46,
    Comment = 47,
    CommentEndDash = 48,
    CommentEnd = 49,
    CommentEndBang = 50,
    Doctype = 51,
    BeforeDoctypeName = 52,
    DoctypeName = 53,
    AfterDoctypeName = 54,
    AfterDoctypePublicKeyword = 55,
    BeforeDoctypePublicIdentifier = 56,
    DoctypePublicIdentifierDoubleQuoted = 57,
    DoctypePublicIdentifierSingleQuoted = 58,
    AfterDoctypePublicIdentifier = 59,
    BetweenDoctypePublicAndSystemIdentifiers = 60,
    AfterDoctypeSystemKeyword = 61,
    BeforeDoctypeSystemIdentifier = 62,
    DoctypeSystemIdentifierDoubleQuoted = 63,
    DoctypeSystemIdentifierSingleQuoted = 64,
    AfterDoctypeSystemIdentifier = 65,
    BogusDoctype = 66,
    CdataSection = 67,
};

inline constexpr std::uint32_t tokenizer_state_count = 68;

namespace detail {

// The bytes that the tag name state only appends: printable ASCII but "/" and ">".
inline constexpr auto tag_name_bytes = [] {
    std::array<std::uint8_t, 256> table {};
    for (int b = 0x21; b < 0x7F; ++b) {
        table[b] = 1;
    }
    table['/'] = 0;
    table['>'] = 0;
    return table;
}();

// OPTIMIZATION: bytes that a text run may hold: printable ASCII other than "<" and
// "&", and TAB, LF, FF. Everything else goes through the state machine. 1 marks a
// character, 2 whitespace, 4 the whitespace that moves the column specially.
inline constexpr auto run_byte_table = [] {
    std::array<std::uint8_t, 256> table {};
    for (int b = 0x20; b < 0x7F; ++b) {
        table[b] = b == ' ' ? 2 : 1;
    }
    table['<'] = 0;
    table['&'] = 0;
    table['\t'] = 4;
    table['\n'] = 4;
    table['\f'] = 2;
    return table;
}();

// OPTIMIZATION: the same three text tables as entries to add up: 0 a stop, the top
// bit for a character (it only flips, touching no field), 1 for white space, and one
// more in the second field for an LF, in the third for a TAB. A run is cut at
// `max_run_length` bytes (the next token goes on with the text), so that no field
// can reach the next.
inline constexpr std::size_t max_run_length = std::size_t { 1 } << 20;
inline constexpr unsigned run_field_bits = 21;
inline constexpr std::uint64_t run_field_mask = (std::uint64_t { 1 } << run_field_bits) - 1;

constexpr std::array<std::uint64_t, 256> entries_of(std::array<std::uint8_t, 256> const& table)
{
    std::array<std::uint64_t, 256> entries {};
    for (std::size_t b = 0; b < 256; ++b) {
        switch (table[b]) {
        case 0:
            break;
        case 1:
            entries[b] = std::uint64_t { 1 } << 63;
            break;
        case 2:
            entries[b] = 1;
            break;
        default:
            entries[b] = 1 + (std::uint64_t { 1 } << (b == '\n' ? run_field_bits : 2 * run_field_bits));
            break;
        }
    }
    return entries;
}

inline constexpr auto run_byte_entries = entries_of(run_byte_table);

// Moves `i` over the bytes from `i` up to `limit` that `entries` marks as run bytes,
// adding their entries to `sum`; returns where it stopped. OPTIMIZATION: sixteen
// bytes a step where SSE2 is there: printable ASCII other than "<" and "&" (run bytes
// of every text table, their only white space the space) is taken up to the first
// other byte, which is then looked up alone.
[[gnu::always_inline]] inline std::size_t scan_run(unsigned char const* data, std::size_t i, std::size_t limit,
    std::array<std::uint64_t, 256> const& entries, std::uint64_t& sum)
{
#if defined(__SSE2__)
    // Adding 1 takes DEL to 0x80: one signed "below 0x21" then takes in the controls,
    // DEL and every byte from 0x80.
    auto const one = _mm_set1_epi8(1);
    auto const below = _mm_set1_epi8(0x21);
    auto const space = _mm_set1_epi8(' ');
    auto const less = _mm_set1_epi8('<');
    auto const amp = _mm_set1_epi8('&');
    auto const lane_numbers = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    auto add_lanes = [](__m128i lanes) {
        auto sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums))
            + static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    while (limit - i >= 16) {
        // Each byte lane counts the spaces of up to 255 blocks (a space subtracts its
        // -1) before the lanes are summed.
        auto blocks_end = i + 16 * std::min<std::size_t>((limit - i) / 16, 255);
        auto spaces = _mm_setzero_si128();
        unsigned other_bits = 0;
        auto bytes = _mm_setzero_si128();
        for (; i < blocks_end; i += 16) {
            bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(data + i));
            auto other = _mm_or_si128(_mm_cmplt_epi8(_mm_add_epi8(bytes, one), below),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, amp)));
            other_bits = static_cast<unsigned>(_mm_movemask_epi8(other));
            if (other_bits != 0) {
                break;
            }
            spaces = _mm_sub_epi8(spaces, _mm_cmpeq_epi8(bytes, space));
        }
        if (other_bits == 0) {
            sum += add_lanes(spaces);
            continue;
        }
        auto k = static_cast<unsigned>(__builtin_ctz(other_bits));
        auto before = _mm_cmplt_epi8(lane_numbers, _mm_set1_epi8(static_cast<char>(k)));
        spaces = _mm_sub_epi8(spaces, _mm_and_si128(_mm_cmpeq_epi8(bytes, space), before));
        sum += add_lanes(spaces);
        i += k;
        auto entry = entries[data[i]];
        if (entry == 0) {
            return i;
        }
        sum += entry;
        ++i;
    }
#endif
    while (i < limit) {
        auto entry = entries[data[i]];
        if (entry == 0) {
            break;
        }
        sum += entry;
        ++i;
    }
    return i;
}

}

// The class of a state that a tokenizer error's detail names.
std::int32_t tokenizer_state_class(TokenizerState state);

// Turns HTML input into tokens, one per call. Text comes out one code point per
// token (the tree builder joins it), except for the runs of `TokenType::TextRun`.
// One tokenizer per parse; it borrows the input, the error list and the counters.
class Tokenizer {
public:
    // `arena` backs the attribute lists it makes (the heap when null); a token it fills
    // best takes its list from the same arena, which saves a copy of the list a tag.
    Tokenizer(std::string_view input, ErrorList& errors, ParseCounters& counters, NodeArena* arena = nullptr);
    // Adds the steps not yet in the counters (see `m_steps`).
    ~Tokenizer();
    Tokenizer(Tokenizer const&) = delete;
    Tokenizer& operator=(Tokenizer const&) = delete;

    // Fills `token` with the next token; after the end of the input every call yields
    // another end-of-file token. `token`'s buffers are reused.
    // OPTIMIZATION: inline, a plain tag or a text run in the data state (the most
    // common tokens) is read without entering the general loop; what they cannot read
    // goes on there, where the loop would after its first check. Forced inline (and so
    // is `try_plain_tag`): the tree builder's in-body loop is past the size up to which
    // the compiler would inline them of its own accord.
    [[gnu::always_inline]] void next_token(Token& token)
    {
        if (m_state == TokenizerState::Data && m_held == 0) {
            if (m_cursor.current() == '<') {
                if (!m_reconsume) {
                    count_steps(TokenizerState::Data, 1);
                    if (try_plain_tag(token)) {
                        return;
                    }
                    start_token_at_cursor();
                    clear_temporary_buffer();
                    m_state = TokenizerState::TagOpen;
                    m_cursor.advance();
                    next_token_general(token, true);
                    return;
                }
            } else if (m_runs_allowed) {
                if (try_data_run(token)) {
                    return;
                }
                start_token_at_cursor();
                next_token_general(token, true);
                return;
            }
        }
        next_token_general(token, false);
    }

    // The tree builder switches to RCDATA, RAWTEXT, script data or PLAINTEXT.
    void set_state(TokenizerState state) { m_state = state; }
    TokenizerState state() const { return m_state; }
    // Whether the current node is foreign: only then does "<![CDATA[" open a section.
    void set_current_node_foreign(bool foreign) { m_current_node_is_foreign = foreign; }
    // Whether the next token may be a `TokenType::TextRun`.
    void set_runs_allowed(bool allowed) { m_runs_allowed = allowed; }
    // For tests and the tokenizer dump: the last emitted start tag, by its name, or by
    // its id when the tag table knows it.
    void set_last_start_tag(std::string_view name);
    void set_last_start_tag(TagId tag)
    {
        m_last_start_tag = tag;
        m_last_start_tag_name.clear();
        m_last_start_tag_at = given_last_start_tag;
    }
    void set_in_cdata_for_testing(bool in_cdata) { m_in_cdata = in_cdata; }
    // Tests compare the bulk steps and text runs against plain single steps.
    void set_shortcuts_for_testing(bool enabled)
    {
        m_shortcuts = enabled;
        m_held = static_cast<std::uint8_t>(enabled ? m_held & ~held_by_single_steps : m_held | held_by_single_steps);
    }

    SourceCursor const& cursor() const { return m_cursor; }

private:
    enum class Step { Continue, Emitted };

    void error(ParseErrorKind kind);
    void emit_character(Token& token, std::int32_t code_point);
    void emit_common(Token& token);
    // Ends a token of the state machine: its position, its span from its start up to
    // the byte `end`.
    [[gnu::always_inline]] void end_token_at(Token& token, std::size_t end)
    {
        token.position = m_token_start_pos;
        token.source_span.emplace(SourceSpan { m_token_start, end - m_token_start });
    }
    // Every token but the first starts where the cursor stood when the one before
    // ended; the state machine keeps where its token started, as it may go on past
    // bytes that make no token.
    void start_token_at_cursor()
    {
        m_token_start = m_cursor.position();
        m_token_start_pos = m_cursor.pos();
    }
    // OPTIMIZATION: a bulk step's token starts at the cursor, so it needs no kept
    // start: its position is the cursor's before the step moves it (taken by
    // `begin_bulk_token`), its span from `start` (the cursor's byte then) up to `end`.
    // In the state machine's loop a bulk step runs only while its token starts at the
    // cursor (`at_token_start`).
    [[gnu::always_inline]] void begin_bulk_token(Token& token) { token.position = m_cursor.pos(); }
    [[gnu::always_inline]] static void end_bulk_token(Token& token, std::size_t start, std::size_t end)
    {
        token.source_span.emplace(SourceSpan { start, end - start });
    }
    // Ends a start tag of `tag` (its name at `name`) read in bulk from its "<" at `open`,
    // at position `start`, to its ">" at `close`, as `emit_tag` ends one, the cursor moving
    // over the ">" as well: the span ends at it, no CR to trim.
    [[gnu::always_inline]] void end_bulk_start_tag(
        Token& token, TagId tag, std::size_t name, TextPosition start, std::size_t open, std::size_t close)
    {
        token.position = start;
        m_cursor.skip_plain_ascii_on_line(close + 1 - open);
        token.type = TokenType::StartTag;
        token.tag = tag;
        token.self_closing = false;
        m_last_start_tag = tag;
        m_last_start_tag_at = name;
        end_bulk_token(token, open, close + 1);
    }
    bool at_token_start() const { return m_token_start == m_cursor.position(); }
    void emit_tag(Token& token);
    void emit_comment(Token& token);
    void emit_doctype(Token& token);
    void emit_eof(Token& token);
    // Emits the bytes from the mark up to `replay_end` as characters, the first now.
    void start_replay(Token& token, std::size_t replay_end);

    void start_tag(bool is_start);
    void append_tag_buffer(std::int32_t code_point);
    void append_value(std::int32_t code_point);
    void finish_tag_name();
    void start_attribute_name(std::int32_t code_point);
    void finish_attribute_name();
    void finish_attribute_value();
    void abandon_tag();
    // HTML: end of input inside a tag: the error, the tag dropped, and the end reconsumed in the data state.
    Step eof_in_tag(ParseErrorKind kind);
    // Inline: at every tag.
    void clear_temporary_buffer()
    {
        m_temporary_buffer.clear();
        m_script_buffer.clear();
        m_cursor.mark();
    }
    void clear_attribute_index()
    {
        // A table once grown would otherwise reset its whole control array every time.
        if (!m_attribute_index.empty()) {
            m_attribute_index.clear();
        }
    }
    // `ParseCounters::bump` of a state's count, taken into `m_steps` first.
    void count_steps(TokenizerState state, std::uint32_t by);
    // Adds `m_steps` to the counters, saturating, and empties it.
    void flush_step_counts();
    bool is_appropriate_end_tag() const;
    bool starts_run(std::array<std::uint8_t, 256> const& table) const;
    // `resumed`: the inline step of `next_token` has been taken, the loop goes on
    // after the checks that begin it.
    void next_token_general(Token& token, bool resumed);
    bool try_data_run(Token& token);
    // Inline: the commonest token, read where `next_token` is.
    bool try_plain_tag(Token& token);
    void clear_token_attributes(Token& token);
    bool try_plain_attribute_tag(Token& token, TagId tag, std::size_t name, std::size_t stop);
    bool try_single_attribute_tag(Token& token, TagId tag, std::size_t name, std::size_t stop);
    bool try_two_attribute_tag(Token& token, TagId tag, std::size_t name, std::size_t stop, std::size_t first_name_end,
        std::size_t first_close_quote);
    bool try_plain_comment(Token& token);
    // `tag_id_of_written` through `m_tag_memo`.
    TagId tag_of_plain_name(unsigned char const* data, std::size_t length, std::size_t available);
    // `entries`: the run table of the state; only the data state's goes on over UTF-8
    // and references.
    bool try_text_run(Token& token, std::array<std::uint64_t, 256> const& entries);
    bool try_extended_run(Token& token, std::size_t start, std::size_t i, std::size_t limit, std::uint64_t sum);
    // `token`'s position is given (`begin_bulk_token`).
    void emit_run(Token& token, std::size_t start, std::size_t length, std::uint32_t whitespace,
        std::uint32_t characters, bool has_references);
    // OPTIMIZATION: takes the stretch of bytes from the cursor that `table` marks as
    // plain for the current state into the tag buffer (or the temporary buffer), as
    // the state's steps would one at a time.
    void take_plain(std::array<std::uint8_t, 256> const& table, bool lower_letters, bool to_temporary);
    void skip_scanned(std::string_view bytes, bool special, std::size_t continuation = 0);

    // The end-tag-name states of RCDATA, RAWTEXT, script data and escaped script data.
    Step end_tag_name_state(Token& token, TokenizerState text_state);
    // One step of the state machine in `in_state` (the current state) of each family,
    // `c` the current code point (the character references read the cursor themselves).
    Step text_states(Token& token, TokenizerState in_state, std::int32_t c);
    Step script_escape_states(Token& token, TokenizerState in_state, std::int32_t c);
    Step tag_states(Token& token, TokenizerState in_state, std::int32_t c);
    Step char_ref_states(Token& token, TokenizerState in_state);
    Step comment_states(Token& token, TokenizerState in_state, std::int32_t c);
    Step doctype_states(Token& token, TokenizerState in_state, std::int32_t c);

    SourceCursor m_cursor;
    ErrorList& m_errors;
    ParseCounters& m_counters;
    // OPTIMIZATION: the steps per state not yet in `m_counters`, one plain addition a
    // count instead of a saturating one. A saturating sum of counts is the cap of their
    // plain sum, whatever their grouping, so the counters come out the same; they are
    // brought up to date at the end of the input and when the tokenizer goes. No sum
    // can wrap: a parse takes far fewer than 2^64 steps.
    std::array<std::uint64_t, tokenizer_state_count> m_steps {};

    TokenizerState m_state { TokenizerState::Data };
    bool m_reconsume { false };
    bool m_current_node_is_foreign { false };
    bool m_in_cdata { false };
    bool m_runs_allowed { false };
    bool m_shortcuts { true };
    std::int32_t m_pending_char { -1 };

    std::string m_temporary_buffer;
    std::size_t m_replay_end { 0 };
    bool m_replaying { false };
    // OPTIMIZATION: what keeps `next_token` from its inline entry besides the state, in
    // one byte: a replay, a pending character, single steps, a first token that does
    // not start at the cursor (the input begins with CR LF: the cursor stands on the LF).
    static constexpr std::uint8_t held_by_replay = 1;
    static constexpr std::uint8_t held_by_pending_char = 2;
    static constexpr std::uint8_t held_by_single_steps = 4;
    static constexpr std::uint8_t held_by_input_start = 8;
    std::uint8_t m_held { 0 };
    std::string m_script_buffer;

    // Where the token that the state machine reads starts.
    std::size_t m_token_start { 0 };
    TextPosition m_token_start_pos { 1, 1, 0 };

    std::string m_tag_buffer;
    std::size_t m_buffer_start { 0 };
    TextPosition m_buffer_start_pos {};
    bool m_buffer_started { false };
    TagId m_tag { tag_none };
    AttributeList m_attributes;
    // OPTIMIZATION: past a few attributes, their names by position, so that a tag with
    // very many attributes does not compare each new name with all earlier ones.
    absl::flat_hash_map<std::string, std::uint32_t> m_attribute_index;
    bool m_drop_next_value { false };
    TokenizerState m_value_state { TokenizerState::AttributeValueDoubleQuoted };
    TagId m_last_start_tag { tag_none };
    // Where the last start tag's name starts in the input, or `given_last_start_tag`
    // when a test gave it as `m_last_start_tag_name`. Names outside the tag table share
    // their id, and an end tag is appropriate only with the same name. OPTIMIZATION:
    // one store per start tag; the name is read only when an end tag asks.
    static constexpr std::size_t given_last_start_tag = SIZE_MAX;
    std::size_t m_last_start_tag_at { 0 };
    std::string m_last_start_tag_name;
    // Where the name of the tag being read starts.
    std::size_t m_tag_name_start { 0 };
    bool m_is_start_tag { false };
    bool m_self_closing { false };

    DoctypeRecord m_doctype;

    // OPTIMIZATION: the ids of tag names of up to eight bytes read in one step, by
    // their bytes as written (one word, the bytes past the name zero): the lookup in
    // the tag table lowers and checks them first. A name holds no NUL, so an empty
    // entry (zero) matches none.
    struct TagMemo {
        std::uint64_t word { 0 };
        TagId tag { tag_none };
    };
    static constexpr std::size_t tag_memo_bits = 6;
    std::array<TagMemo, std::size_t { 1 } << tag_memo_bits> m_tag_memo {};
    // OPTIMIZATION: attribute names of up to six bytes that plain attribute tags
    // scanned, by their first byte, each with the `="` after it as one word under
    // `mask` (the bytes past them zero): most tags of a page name the same few
    // attributes, and the same bytes scan the same. An empty entry (a zero mask, a
    // word of one) matches none.
    struct AttributeNameMemo {
        std::uint64_t word { 1 };
        std::uint64_t mask { 0 };
        std::uint32_t length { 0 };
        bool has_upper { false };
    };
    // OPTIMIZATION: the tag names of up to seven bytes that plain tags scanned, each as
    // one word under `mask`, by their first two bytes, so that a tag written before
    // takes no scan and no lookup when the byte after it ends a name here (">" or a
    // space). The byte after is not part of the entry: a start tag with attributes, one
    // without and the end tag of that name share it. An empty entry (a zero mask, a
    // word of one) matches none.
    struct TagNameMemo {
        std::uint64_t word { 1 };
        std::uint64_t mask { 0 };
        std::uint32_t length { 0 };
        TagId tag { tag_none };
    };
    static constexpr std::size_t tag_name_memo_bits = 6;
    std::array<TagNameMemo, std::size_t { 1 } << tag_name_memo_bits> m_tag_name_memo {};
    static constexpr std::size_t attribute_name_memo_size = 8;
    std::array<AttributeNameMemo, attribute_name_memo_size> m_attribute_name_memo {};
};

inline TagId Tokenizer::tag_of_plain_name(unsigned char const* data, std::size_t length, std::size_t available)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 8 && available >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data, 8);
            if (length < 8) {
                word &= (std::uint64_t { 1 } << (8 * length)) - 1;
            }
            auto& memo = m_tag_memo[(word * 0x9E3779B97F4A7C15ull) >> (64 - tag_memo_bits)];
            if (memo.word != word) {
                memo.word = word;
                memo.tag = tag_id_of_written(data, length, available);
            }
            return memo.tag;
        }
    }
    return tag_id_of_written(data, length, available);
}

inline void Tokenizer::count_steps(TokenizerState state, std::uint32_t by)
{
    m_steps[static_cast<std::uint32_t>(state)] += by;
}

// OPTIMIZATION: a tag without attributes whose name is plain ASCII, "<name>" or
// "</name>", in one call, with the effects of the steps that the tag-open,
// end-tag-open and tag-name states would take one byte at a time: the same counts,
// tag and token. The "<" has had its data-state step and is not reconsumed; the
// state is the data state before and after. Forced inline, so that the caller of
// `next_token` reads the commonest token without a call.
[[gnu::always_inline]] inline bool Tokenizer::try_plain_tag(Token& token)
{
    auto input = m_cursor.input();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    auto open = m_cursor.position();
    auto name = open + 1;
    bool is_start = true;
    if (name < end && data[name] == '/') {
        is_start = false;
        name += 1;
    }
    if (name >= end || !is_ascii_alpha(data[name])) {
        return is_start && name < end && data[name] == '!' && try_plain_comment(token);
    }
    std::uint64_t word = 0;
    auto const has_word = std::endian::native == std::endian::little && end - name >= 8;
    if (has_word) {
        std::memcpy(&word, data + name, 8);
    }
    auto& memo = m_tag_name_memo[((word & 0xFFFF) * 0x9E3779B97F4A7C15ull) >> (64 - tag_name_memo_bits)];
    // A remembered name of at most seven bytes ends before the word's last byte.
    std::size_t stop = name + memo.length;
    TagId tag = tag_none;
    if (has_word && (word & memo.mask) == memo.word && (data[stop] == '>' || data[stop] == ' ')) {
        tag = memo.tag;
    } else {
        stop = name + 1;
        while (stop < end && detail::tag_name_bytes[data[stop]] != 0) {
            ++stop;
        }
        if (stop >= end || (data[stop] != '>' && data[stop] != ' ')) {
            return false;
        }
        // The tag id straight from the bytes, lowered.
        auto length = stop - name;
        tag = tag_of_plain_name(data + name, length, end - name);
        if (has_word && length <= 7) {
            memo.mask = (std::uint64_t { 1 } << (8 * length)) - 1;
            memo.word = word & memo.mask;
            memo.length = static_cast<std::uint32_t>(length);
            memo.tag = tag;
        }
    }
    // What follows the name of an end tag is left to the single steps.
    if (data[stop] == ' ' && !is_start) {
        return false;
    }
    auto length = stop - name;
    if (data[stop] == ' ') {
        return try_single_attribute_tag(token, tag, name, stop);
    }
    // The first letter in tag open (after "/" in end tag open), the rest and ">" in
    // tag name. NOTE: what the "<" and the name would leave in the temporary buffer,
    // the cursor's mark and the tag buffer's start is not kept: every state that reads
    // them sets them first, and the tag is done.
    count_steps(TokenizerState::TagOpen, 1);
    if (!is_start) {
        count_steps(TokenizerState::EndTagOpen, 1);
    }
    count_steps(TokenizerState::TagName, static_cast<std::uint32_t>(length));
    begin_bulk_token(token);
    auto width = stop + 1 - open;
    m_cursor.skip_plain_ascii_on_line(width);
    token.type = is_start ? TokenType::StartTag : TokenType::EndTag;
    token.tag = tag;
    if (!token.attributes.empty()) [[unlikely]] {
        clear_token_attributes(token);
    }
    token.self_closing = false;
    if (is_start) {
        m_last_start_tag = tag;
        m_last_start_tag_at = name;
    }
    // What `emit_common` does after the ">": the span ends at it, no CR to trim.
    end_bulk_token(token, open, stop + 1);
    return true;
}

// Inline: each caller names its table, so the checks on it fold away.
[[gnu::always_inline]] inline bool Tokenizer::try_text_run(Token& token, std::array<std::uint64_t, 256> const& entries)
{
    auto input = m_cursor.input();
    auto start = m_cursor.position();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    // One sum of the bytes' entries: white space in the low field, LF and TAB in the
    // next, which the cap on a run's length keeps from overflowing into each other.
    auto limit = end - start > detail::max_run_length ? start + detail::max_run_length : end;
    std::uint64_t sum = 0;
    auto i = detail::scan_run(data, start, limit, entries, sum);
    // Only the data state's runs go on over UTF-8 and references.
    if (i < limit && &entries == &detail::run_byte_entries && (data[i] == '&' || data[i] >= 0x80)) {
        return try_extended_run(token, start, i, limit, sum);
    }
    // OPTIMIZATION: the usual run, plain ASCII to its end, in a few steps; one of a single
    // byte too (the white space between tags), which the general loop takes in more.
    auto n = i - start;
    if (n == 0) {
        return false;
    }
    auto whitespace = static_cast<std::uint32_t>(sum & detail::run_field_mask);
    auto lines = static_cast<std::uint32_t>((sum >> detail::run_field_bits) & detail::run_field_mask);
    auto tabs = static_cast<std::uint32_t>((sum >> (2 * detail::run_field_bits)) & detail::run_field_mask);
    // `n` is at most `max_run_length`.
    count_steps(m_state, static_cast<std::uint32_t>(n));
    begin_bulk_token(token);
    if (lines == 0 && tabs == 0) {
        m_cursor.skip_plain_ascii_on_line(n);
    } else if (tabs == 0) {
        // Only LFs among the bytes that move the column: it counts from the last one.
        auto last_line_feed = i - 1;
        while (data[last_line_feed] != '\n') {
            --last_line_feed;
        }
        m_cursor.skip_plain_ascii(n, lines, static_cast<std::uint32_t>(i - last_line_feed));
    } else {
        skip_scanned(input.substr(start, n), true);
    }
    emit_run(token, start, n, whitespace, static_cast<std::uint32_t>(n) - whitespace, false);
    return true;
}

inline void Tokenizer::emit_run(Token& token, std::size_t start, std::size_t length, std::uint32_t whitespace,
    std::uint32_t characters, bool has_references)
{
    token.type = TokenType::TextRun;
    token.run_start = start;
    token.run_whitespace = whitespace;
    token.run_characters = characters;
    token.run_has_references = has_references;
    // A run holds no CR, so its span needs no trimming.
    // It ends at its last byte, not at the cursor: a CR LF after the run puts the
    // cursor on the LF.
    end_bulk_token(token, start, start + length);
}

// A byte that cannot start a run stops it at once: no run, as `starts_run` would say.
inline bool Tokenizer::try_data_run(Token& token) { return try_text_run(token, detail::run_byte_entries); }

void append_utf8_slow(std::string& text, std::int32_t code_point);

// Appends `code_point` to `text` as UTF-8.
inline void append_utf8(std::string& text, std::int32_t code_point)
{
    if (code_point >= 0 && code_point < 0x80) [[likely]] {
        text.push_back(static_cast<char>(code_point));
        return;
    }
    append_utf8_slow(text, code_point);
}

}
