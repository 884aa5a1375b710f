// The tokenizer's buffers and the steps that emit its tokens. The state machine is in
// `tokenizer_states.cpp`, the bulk steps in `tokenizer_fast_paths.cpp`.
#include "brindle/tamsin/tokenizer.h"

#include "base/utf8.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/tag_name.h"
#include "brindle/tamsin/tokenizer_tables.h"

namespace brindle::tamsin {

namespace {

using detail::eof;
using detail::lower;
using K = ParseErrorKind;

// Past this many attributes, duplicates are found through `m_attribute_index`.
constexpr std::size_t attribute_index_threshold = 16;

}

// Groups the tokenizer states into the coarser classes that error details carry. The tests use the
// numeric values of TokenizerState and do not overlap, so their order is free, but renumbering the
// states changes the result: 40 gives class 1 and 41 gives class 9.
std::int32_t tokenizer_state_class(TokenizerState state)
{
    auto s = static_cast<std::uint32_t>(state);
    if (s == 0) {
        return 0;
    }
    if (s == 1 || s == 3 || s == 40) {
        return 1;
    }
    if (s == 2 || (s >= 10 && s <= 12)) {
        return 2;
    }
    if (s == 4 || (s >= 13 && s <= 15)) {
        return 3;
    }
    if (s == 6) {
        return 4;
    }
    if (s == 5 || (s >= 16 && s <= 32)) {
        return 5;
    }
    if ((s >= 7 && s <= 9) || s == 33) {
        return 6;
    }
    if (s == 42) {
        return 7;
    }
    if (s >= 34 && s <= 36) {
        return 8;
    }
    if ((s >= 37 && s <= 39) || s == 41) {
        return 9;
    }
    if (s == 43 || (s >= 45 && s <= 50)) {
        return 11;
    }
    if (s == 44 || (s >= 51 && s <= 66)) {
        return 12;
    }
    return 13;
}

void append_utf8_slow(std::string& text, std::int32_t c) { base::append_utf8(text, static_cast<char32_t>(c)); }

Tokenizer::Tokenizer(std::string_view input, ErrorList& errors, ParseCounters& counters, NodeArena* arena)
    : m_cursor(input, errors)
    , m_errors(errors)
    , m_counters(counters)
    , m_attributes(ArenaAllocator<Attribute>(arena))
{
    // A cursor that does not start at byte 0 has already passed over some input. m_held is a set
    // of bits, so this reason is kept beside others such as held_by_replay.
    if (m_cursor.position() != 0) {
        m_held |= held_by_input_start;
    }
}

// The step counters fill the tail of the counter range, one per state from tokenizer_base on; the
// build stops here when the two sizes no longer agree.
static_assert(ParseCounters::tokenizer_base + tokenizer_state_count == ParseCounters::count);

Tokenizer::~Tokenizer() { flush_step_counts(); }

// Each count is zeroed once added, so the flush at the end of input and the one in the destructor
// never count a step twice. The destructor's flush covers a tokenizer dropped before its end.
void Tokenizer::flush_step_counts()
{
    for (std::size_t state = 0; state < m_steps.size(); ++state) {
        m_counters.add(ParseCounters::tokenizer_base + state, m_steps[state]);
        m_steps[state] = 0;
    }
}

// Reads the cursor and m_state as they are now, so it has to run before the caller advances or
// changes state.
void Tokenizer::error(ParseErrorKind kind)
{
    m_errors.record(ParseError { m_cursor.position(), kind, m_cursor.pos(),
        TokenizerDetail { m_cursor.current(), tokenizer_state_class(m_state) } });
}

void Tokenizer::emit_common(Token& token)
{
    // Without m_reconsume the current character belongs to this token and is passed over; with it,
    // the character stays for the next one. The flag serves one token and is then reset.
    if (!m_reconsume) {
        m_cursor.advance();
    }
    m_reconsume = false;
    auto end = m_cursor.position();
    // Leaves a CR just before the cursor out of the span: for a token from byte 0 of "a\r\n" with
    // the cursor at 2, the end becomes 1. Comparing with the start first keeps end - 1 in range
    // and the length from going negative.
    if (end > m_token_start && m_cursor.input()[end - 1] == '\r') {
        end -= 1;
    }
    end_token_at(token, end);
}

void Tokenizer::emit_character(Token& token, std::int32_t c)
{
    // Comes first so that whitespace in a CDATA section is typed Cdata too; c > 0 lets NUL and the
    // end of input keep their own types there.
    if (m_in_cdata && c > 0) {
        token.type = TokenType::Cdata;
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
        token.type = TokenType::Whitespace;
    } else if (c == 0) {
        token.type = TokenType::Nul;
    } else if (c == eof) {
        token.type = TokenType::EndOfFile;
        // Readers of the counters look once the input has ended.
        flush_step_counts();
    } else {
        token.type = TokenType::Character;
    }
    token.code_point = c;
    emit_common(token);
}

void Tokenizer::emit_eof(Token& token)
{
    // Keeps emit_common from advancing, as there is no character left to pass over.
    m_reconsume = true;
    emit_character(token, eof);
}

void Tokenizer::emit_tag(Token& token)
{
    if (m_is_start_tag) {
        token.type = TokenType::StartTag;
        token.tag = m_tag;
        // OPTIMIZATION: a swap, so that the array the token had (emptied by its
        // reader) serves the next tag without a new allocation. Lists of two arenas
        // cannot swap: their entries move.
        if (token.attributes.get_allocator() == m_attributes.get_allocator()) [[likely]] {
            token.attributes.swap(m_attributes);
        } else {
            token.attributes.assign(
                std::make_move_iterator(m_attributes.begin()), std::make_move_iterator(m_attributes.end()));
        }
        // After the swap this is the token's former list; entries left in it would show up on the
        // next tag.
        m_attributes.clear();
        token.self_closing = m_self_closing;
        // Only emitted start tags are remembered, for is_appropriate_end_tag. The offset is needed
        // besides the id because unknown names share one id.
        m_last_start_tag = m_tag;
        m_last_start_tag_at = m_tag_name_start;
    } else {
        // End tags never carry attributes or a self-closing flag.
        token.type = TokenType::EndTag;
        token.tag = m_tag;
        token.attributes.clear();
        token.self_closing = false;
    }
    m_attributes.clear();
    clear_attribute_index();
    m_tag_buffer.clear();
    m_buffer_started = false;
    emit_common(token);
}

void Tokenizer::emit_comment(Token& token)
{
    token.type = TokenType::Comment;
    // The token's old buffer becomes the next temporary buffer: no copy, no allocation.
    token.comment.swap(m_temporary_buffer);
    // The swap left the token's previous comment here, which must not run into the next one.
    m_temporary_buffer.clear();
    emit_common(token);
}

void Tokenizer::emit_doctype(Token& token)
{
    token.type = TokenType::Doctype;
    token.doctype = std::move(m_doctype);
    // Moving leaves the flags as they were and the strings unspecified, so the next doctype needs
    // a fresh record.
    m_doctype = DoctypeRecord {};
    emit_common(token);
}

// Goes back to the cursor's mark to give out the characters up to replay_end as tokens of their
// own, the first of them right here. m_reconsume is cleared so that emitting it moves the cursor
// on. If that already reaches replay_end, as with a mark at 5, a one-byte character and an end of
// 6, the replay is over at once.
void Tokenizer::start_replay(Token& token, std::size_t replay_end)
{
    m_cursor.reset_to_mark();
    m_replay_end = replay_end;
    m_replaying = true;
    m_held |= held_by_replay;
    m_reconsume = false;
    auto c = m_cursor.current();
    emit_character(token, c);
    if (m_cursor.position() >= m_replay_end) {
        m_replaying = false;
        m_held &= static_cast<std::uint8_t>(~held_by_replay);
    }
}

void Tokenizer::start_tag(bool is_start)
{
    m_tag_buffer.clear();
    append_utf8(m_tag_buffer, lower(m_cursor.current()));
    // Outlives m_buffer_start, which every attribute name and value sets anew, so that emit_tag
    // can still tell where the name began.
    m_tag_name_start = m_cursor.position();
    m_buffer_start = m_cursor.position();
    m_buffer_start_pos = m_cursor.pos();
    m_buffer_started = true;
    m_attributes.clear();
    clear_attribute_index();
    m_drop_next_value = false;
    m_self_closing = false;
    m_is_start_tag = is_start;
}

void Tokenizer::append_tag_buffer(std::int32_t c)
{
    // The first character of a name or value fixes where its span starts; later ones only add
    // text.
    if (m_tag_buffer.empty() && !m_buffer_started) {
        m_buffer_start = m_cursor.position();
        m_buffer_start_pos = m_cursor.pos();
        m_buffer_started = true;
    }
    append_utf8(m_tag_buffer, c);
}

void Tokenizer::append_value(std::int32_t c) { append_tag_buffer(c); }

void Tokenizer::finish_tag_name()
{
    // tag_id_of matches exactly, so the buffer must hold lowered letters by now. The buffer is
    // then free for attribute names and values.
    m_tag = tag_id_of(m_tag_buffer);
    m_tag_buffer.clear();
    m_buffer_started = false;
}

void Tokenizer::start_attribute_name(std::int32_t c)
{
    m_tag_buffer.clear();
    m_buffer_started = false;
    append_tag_buffer(c);
}

void Tokenizer::finish_attribute_name()
{
    // A duplicate without a value may have left this set; the value of the attribute after it
    // would then be lost.
    m_drop_next_value = false;
    auto span_end = m_cursor.position();
    std::optional<std::size_t> existing;
    if (m_attributes.size() < attribute_index_threshold) {
        for (std::size_t i = 0; i < m_attributes.size(); ++i) {
            if (m_attributes[i].name == m_tag_buffer) {
                existing = i;
                break;
            }
        }
    } else {
        // An empty index means it is not built yet. The seventeenth name finds 16 attributes,
        // enters them as 0 to 15 and then itself as 16, its place in the list once appended.
        // Whatever clears m_attributes must clear the index as well, or it would report names of
        // an earlier tag.
        if (m_attribute_index.empty()) {
            for (std::size_t i = 0; i < m_attributes.size(); ++i) {
                m_attribute_index.emplace(m_attributes[i].name, static_cast<std::uint32_t>(i));
            }
        }
        if (auto it = m_attribute_index.find(m_tag_buffer); it != m_attribute_index.end()) {
            existing = it->second;
        } else {
            m_attribute_index.emplace(m_tag_buffer, static_cast<std::uint32_t>(m_attributes.size()));
        }
    }
    // The first attribute of a name wins. For id=1 id=2 the error carries index 0 for the kept one
    // and 1 for the place the second would have had, and finish_attribute_value then discards the
    // 2.
    if (existing) {
        m_errors.record(ParseError { m_buffer_start, K::DuplicateAttribute, m_buffer_start_pos,
            DuplicateAttributeDetail { m_tag_buffer, static_cast<std::uint32_t>(*existing),
                static_cast<std::uint32_t>(m_attributes.size()) } });
        m_drop_next_value = true;
        m_tag_buffer.clear();
        m_buffer_started = false;
        return;
    }
    auto length = span_end - m_buffer_start;
    if (length > 0 && m_cursor.input()[span_end - 1] == '\r') {
        length -= 1;
    }
    if (m_attributes.empty()) {
        // One allocation for the usual few attributes of a tag.
        m_attributes.reserve(4);
    }
    auto& attribute = m_attributes.emplace_back();
    attribute.name = m_tag_buffer;
    attribute.name_span = SourceSpan { m_buffer_start, length };
    // Stands for an attribute without a value; finish_attribute_value replaces it when there is
    // one.
    attribute.value_span = attribute.name_span;
    attribute.name_begin_pos = m_buffer_start_pos;
    attribute.name_end_pos = m_cursor.pos();
    m_tag_buffer.clear();
    m_buffer_started = false;
}

void Tokenizer::finish_attribute_value()
{
    if (m_drop_next_value) {
        m_drop_next_value = false;
        m_tag_buffer.clear();
        m_buffer_started = false;
        return;
    }
    if (!m_attributes.empty()) {
        auto& attribute = m_attributes.back();
        attribute.value = m_tag_buffer;
        auto span_end = m_cursor.position();
        // If nothing was appended the value is empty and its span has length 0 at the cursor: with
        // the cursor at byte 7 it is start 7, length 0.
        auto start = m_buffer_started ? m_buffer_start : span_end;
        auto length = span_end - start;
        if (length > 0 && m_cursor.input()[span_end - 1] == '\r') {
            length -= 1;
        }
        attribute.value_span = SourceSpan { start, length };
        attribute.value_begin_pos = m_buffer_started ? m_buffer_start_pos : m_cursor.pos();
        attribute.value_end_pos = m_cursor.pos();
    }
    m_tag_buffer.clear();
    m_buffer_started = false;
}

void Tokenizer::abandon_tag()
{
    m_attributes.clear();
    clear_attribute_index();
    m_tag_buffer.clear();
    m_buffer_started = false;
}

// Records the error while m_state still names the state inside the tag, then drops the unfinished
// tag without a token. The end of input is read again in the Data state.
Tokenizer::Step Tokenizer::eof_in_tag(ParseErrorKind kind)
{
    error(kind);
    abandon_tag();
    m_state = TokenizerState::Data;
    m_reconsume = true;
    return Step::Continue;
}

// Has to run before finish_tag_name empties the buffer. Equal ids settle it for known tags, but
// two different unknown names both have id 153, so their text is compared: with the name given to
// set_last_start_tag, or else with the start tag's name read again from the input.
bool Tokenizer::is_appropriate_end_tag() const
{
    if (m_last_start_tag == tag_none || m_last_start_tag != tag_id_of(m_tag_buffer)) {
        return false;
    }
    if (m_last_start_tag != tag_unknown) {
        return true;
    }
    if (m_last_start_tag_at == given_last_start_tag) {
        return m_tag_buffer == m_last_start_tag_name;
    }
    return written_tag_name_reads_as(written_tag_name_at(m_cursor.input(), m_last_start_tag_at), m_tag_buffer);
}

// Sets the last start tag without one in the input; the marker offset makes is_appropriate_end_tag
// use the given name. The next emitted start tag overwrites the id and the offset. The name should
// be in lower case, since "DIV" would get tag_unknown.
void Tokenizer::set_last_start_tag(std::string_view name)
{
    m_last_start_tag = tag_id_of(name);
    m_last_start_tag_name = name;
    m_last_start_tag_at = given_last_start_tag;
}

// Clearing keeps the list's capacity, which the swap in emit_tag hands on to the next tag.
void Tokenizer::clear_token_attributes(Token& token) { token.attributes.clear(); }

}
