#include "brindle/tamsin/tokenizer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/char_ref.h"

namespace brindle::tamsin {

namespace {

using S = TokenizerState;
using K = ParseErrorKind;

constexpr std::int32_t eof = -1;
constexpr std::int32_t replacement = 0xFFFD;

constexpr std::size_t attribute_index_threshold = 16;

constexpr std::int32_t lower(std::int32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

constexpr auto const& run_byte_table = detail::run_byte_table;

// OPTIMIZATION: the bytes that the name and value states only append (and that
// keep the state as it is), for taking a stretch of them at once. Value 2 marks the
// whitespace among them, which moves the column differently.
enum class PlainClass { TagName, AttributeName, DoubleQuoted, SingleQuoted, Unquoted, Comment, RcdataText, RawText };

constexpr std::array<std::uint8_t, 256> plain_table(PlainClass kind)
{
    std::array<std::uint8_t, 256> table {};
    for (int b = 0x21; b < 0x7F; ++b) {
        table[b] = 1;
    }
    auto whitespace = [&] {
        table[' '] = 2;
        table['\t'] = 4;
        table['\n'] = 4;
        table['\f'] = 2;
    };
    switch (kind) {
    case PlainClass::TagName:
        table['/'] = 0;
        table['>'] = 0;
        break;
    case PlainClass::AttributeName:
        table['/'] = 0;
        table['>'] = 0;
        table['='] = 0;
        table['"'] = 0;
        table['\''] = 0;
        table['<'] = 0;
        break;
    case PlainClass::DoubleQuoted:
        whitespace();
        table['"'] = 0;
        table['&'] = 0;
        break;
    case PlainClass::SingleQuoted:
        whitespace();
        table['\''] = 0;
        table['&'] = 0;
        break;
    case PlainClass::Unquoted:
        for (char c : { '&', '>', '"', '\'', '<', '=', '`' }) {
            table[static_cast<unsigned char>(c)] = 0;
        }
        break;
    case PlainClass::Comment:
        whitespace();
        table['-'] = 0;
        break;
    case PlainClass::RcdataText:
        whitespace();
        table['<'] = 0;
        table['&'] = 0;
        break;
    case PlainClass::RawText:
        whitespace();
        table['<'] = 0;
        break;
    }
    return table;
}

constexpr auto const& tag_name_bytes = detail::tag_name_bytes;
static_assert(tag_name_bytes == plain_table(PlainClass::TagName));
constexpr auto attribute_name_bytes = plain_table(PlainClass::AttributeName);
constexpr auto double_quoted_bytes = plain_table(PlainClass::DoubleQuoted);
constexpr auto single_quoted_bytes = plain_table(PlainClass::SingleQuoted);
constexpr auto unquoted_bytes = plain_table(PlainClass::Unquoted);
constexpr auto comment_bytes = plain_table(PlainClass::Comment);
constexpr auto rcdata_text_bytes = plain_table(PlainClass::RcdataText);
constexpr auto raw_text_bytes = plain_table(PlainClass::RawText);

using detail::entries_of;
using detail::max_run_length;
using detail::run_field_bits;
using detail::run_field_mask;
constexpr auto const& run_byte_entries = detail::run_byte_entries;
constexpr auto rcdata_text_entries = entries_of(rcdata_text_bytes);
constexpr auto raw_text_entries = entries_of(raw_text_bytes);

}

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

void append_utf8_slow(std::string& text, std::int32_t c)
{
    auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
        text.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (u >> 6)));
        text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (u >> 12)));
        text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (u >> 18)));
        text.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

Tokenizer::Tokenizer(std::string_view input, ErrorList& errors, ParseCounters& counters)
    : m_cursor(input, errors)
    , m_errors(errors)
    , m_counters(counters)
{
}

void Tokenizer::error(ParseErrorKind kind)
{
    m_errors.record(ParseError { m_cursor.position(), kind, m_cursor.pos(),
        TokenizerDetail { m_cursor.current(), tokenizer_state_class(m_state) } });
}

void Tokenizer::emit_common(Token& token)
{
    if (!m_reconsume) {
        m_cursor.advance();
    }
    m_reconsume = false;
    auto end = m_cursor.position();
    if (end > m_token_start && m_cursor.input()[end - 1] == '\r') {
        end -= 1;
    }
    end_token_at(token, end);
}

void Tokenizer::emit_character(Token& token, std::int32_t c)
{
    if (m_in_cdata && c > 0) {
        token.type = TokenType::Cdata;
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
        token.type = TokenType::Whitespace;
    } else if (c == 0) {
        token.type = TokenType::Nul;
    } else if (c == eof) {
        token.type = TokenType::EndOfFile;
    } else {
        token.type = TokenType::Character;
    }
    token.code_point = c;
    emit_common(token);
}

void Tokenizer::emit_eof(Token& token)
{
    m_reconsume = true;
    emit_character(token, eof);
}

void Tokenizer::emit_tag(Token& token)
{
    if (m_is_start_tag) {
        token.type = TokenType::StartTag;
        token.tag = m_tag;
        // OPTIMIZATION: a swap, so that the array the token had (emptied by its
        // reader) serves the next tag without a new allocation.
        token.attributes.swap(m_attributes);
        m_attributes.clear();
        token.self_closing = m_self_closing;
        m_last_start_tag = m_tag;
        if (m_tag == tag_unknown) {
            m_last_start_tag_name.swap(m_unknown_tag_name);
        }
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
    m_temporary_buffer.clear();
    emit_common(token);
}

void Tokenizer::emit_doctype(Token& token)
{
    token.type = TokenType::Doctype;
    token.doctype = std::move(m_doctype);
    m_doctype = DoctypeRecord {};
    emit_common(token);
}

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
    m_tag = tag_id_of(m_tag_buffer);
    if (m_tag == tag_unknown && m_is_start_tag) {
        m_unknown_tag_name.swap(m_tag_buffer);
    }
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

bool Tokenizer::is_appropriate_end_tag() const
{
    return m_last_start_tag != tag_none && m_last_start_tag == tag_id_of(m_tag_buffer)
        && (m_last_start_tag != tag_unknown || m_tag_buffer == m_last_start_tag_name);
}

void Tokenizer::remember_unknown_start_tag(std::string_view written)
{
    m_last_start_tag_name.resize(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        m_last_start_tag_name[i] = to_ascii_lower(written[i]);
    }
}

void Tokenizer::set_last_start_tag(std::string_view name)
{
    m_last_start_tag = tag_id_of(name);
    m_last_start_tag_name = m_last_start_tag == tag_unknown ? std::string(name) : std::string();
}

// Moves the position over `bytes` (no CR, no refused code point, UTF-8 only in
// well-formed sequences), with the line and column updates single steps would make.
// `special` says whether the bytes hold an LF or a TAB, `continuation` how many of
// them continue a UTF-8 sequence (no column of their own).
void Tokenizer::skip_scanned(std::string_view bytes, bool special, std::size_t continuation)
{
    if (!special) {
        m_cursor.skip_plain_ascii(
            bytes.size(), 0, m_cursor.pos().column + static_cast<std::uint32_t>(bytes.size() - continuation));
        return;
    }
    std::uint32_t lines = 0;
    std::uint32_t column = m_cursor.pos().column;
    auto tab_stop = m_cursor.tab_stop();
    for (char c : bytes) {
        if (c == '\n') {
            lines += 1;
            column = 1;
        } else if (c == '\t') {
            column = tab_stop * (column / tab_stop + 1);
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            column += 1;
        }
    }
    m_cursor.skip_plain_ascii(bytes.size(), lines, column);
}

void Tokenizer::take_plain(std::array<std::uint8_t, 256> const& table, bool lower_letters, bool to_temporary)
{
    auto input = m_cursor.input();
    auto start = m_cursor.position();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    std::size_t i = start;
    std::uint8_t seen = 0;
    while (i < end) {
        auto kind = table[data[i]];
        if (kind == 0) {
            break;
        }
        seen |= kind;
        ++i;
    }
    auto n = i - start;
    if (n == 0) {
        return;
    }
    count_steps(m_state, static_cast<std::uint32_t>(n > UINT32_MAX ? UINT32_MAX : n));
    auto bytes = input.substr(start, n);
    if (to_temporary) {
        m_temporary_buffer.append(bytes);
    } else {
        if (m_tag_buffer.empty() && !m_buffer_started) {
            m_buffer_start = start;
            m_buffer_start_pos = m_cursor.pos();
            m_buffer_started = true;
        }
        if (lower_letters) {
            auto old_size = m_tag_buffer.size();
            m_tag_buffer.append(bytes);
            for (auto k = old_size; k < m_tag_buffer.size(); ++k) {
                m_tag_buffer[k] = to_ascii_lower(m_tag_buffer[k]);
            }
        } else {
            m_tag_buffer.append(bytes);
        }
    }
    skip_scanned(bytes, (seen & 4) != 0);
}

// Whether the byte at the cursor can start a run of `table`: the call is skipped at
// the usual "<" right after a tag. In the data state a reference or UTF-8 may start one.
bool Tokenizer::starts_run(std::array<std::uint8_t, 256> const& table) const
{
    auto position = m_cursor.position();
    if (position >= m_cursor.end()) {
        return false;
    }
    auto byte = static_cast<unsigned char>(m_cursor.input()[position]);
    return table[byte] != 0 || (&table == &run_byte_table && (byte == '&' || byte >= 0x80));
}

void Tokenizer::clear_token_attributes(Token& token) { token.attributes.clear(); }

namespace {

// One attribute of a plain tag: where its name starts and ends, and its quotes.
struct PlainAttribute {
    std::size_t name;
    std::size_t name_end;
    std::size_t open_quote;
    std::size_t close_quote;
    // "&amp;" references in the value.
    std::size_t references;
};

constexpr std::size_t max_plain_attributes = 8;

// The bytes of a double-quoted value that keep the tag on one line at one column per
// byte: printable ASCII and the space, without the quote and "&".
constexpr auto plain_value_bytes = [] {
    std::array<std::uint8_t, 256> table {};
    for (int b = 0x20; b < 0x7F; ++b) {
        table[b] = 1;
    }
    table['"'] = 0;
    table['&'] = 0;
    return table;
}();

// Where the bytes from `p` that `plain_value_bytes` marks end (at most `end`).
// OPTIMIZATION: sixteen bytes a step where SSE2 is there.
std::size_t skip_plain_value(unsigned char const* data, std::size_t p, std::size_t end)
{
#if defined(__SSE2__)
    auto const space = _mm_set1_epi8(' ');
    auto const del = _mm_set1_epi8(0x7F);
    auto const quote = _mm_set1_epi8('"');
    auto const amp = _mm_set1_epi8('&');
    while (end - p >= 16) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(data + p));
        // Signed, "below the space" takes in the controls and every byte from 0x80.
        auto other = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, amp)));
        auto other_bits = static_cast<unsigned>(_mm_movemask_epi8(other));
        if (other_bits != 0) {
            return p + static_cast<unsigned>(__builtin_ctz(other_bits));
        }
        p += 16;
    }
#endif
    while (p < end && plain_value_bytes[data[p]] != 0) {
        ++p;
    }
    return p;
}

bool same_lowered(unsigned char const* data, PlainAttribute const& a, PlainAttribute const& b)
{
    if (a.name_end - a.name != b.name_end - b.name) {
        return false;
    }
    for (std::size_t i = 0; i < a.name_end - a.name; ++i) {
        if (to_ascii_lower(static_cast<char>(data[a.name + i]))
            != to_ascii_lower(static_cast<char>(data[b.name + i]))) {
            return false;
        }
    }
    return true;
}

}

// OPTIMIZATION: a start tag of the usual written form, `<name a="v" b="w">`: one
// space before each attribute, plain ASCII names, "=" and a double-quoted value of
// plain bytes on the same line, no name twice, no more than eight attributes. The
// whole tag is checked before anything changes; then the same attributes, spans,
// positions, counts and token come out as from the single steps. Anything else is
// left to them. `stop` is the space after the tag name.
bool Tokenizer::try_plain_attribute_tag(Token& token, TagId tag, std::size_t name, std::size_t stop)
{
    auto input = m_cursor.input();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    std::array<PlainAttribute, max_plain_attributes> found;
    std::size_t count = 0;
    auto p = stop;
    while (true) {
        // `p` is on the space before an attribute.
        if (count == max_plain_attributes) {
            return false;
        }
        auto& a = found[count];
        a.references = 0;
        a.name = p + 1;
        p = a.name;
        while (p < end && attribute_name_bytes[data[p]] != 0) {
            ++p;
        }
        a.name_end = p;
        if (a.name_end == a.name || p + 1 >= end || data[p] != '=' || data[p + 1] != '"') {
            return false;
        }
        a.open_quote = p + 1;
        p = a.open_quote + 1;
        // Plain bytes but no LF or TAB: the whole tag stays on one line at one column
        // step per byte. Of references only "&amp;", the usual one in a link.
        while (true) {
            p = skip_plain_value(data, p, end);
            if (p < end && data[p] == '&' && end - p > 5 && std::memcmp(data + p, "&amp;", 5) == 0) {
                a.references += 1;
                p += 5;
            } else {
                break;
            }
        }
        if (p + 1 >= end || data[p] != '"') {
            return false;
        }
        a.close_quote = p;
        for (std::size_t i = 0; i < count; ++i) {
            if (same_lowered(data, found[i], a)) {
                return false;
            }
        }
        ++count;
        p += 1;
        if (data[p] == '>') {
            break;
        }
        if (data[p] != ' ') {
            return false;
        }
    }
    auto close = p;
    auto open = m_cursor.position();
    auto start = m_cursor.pos();
    auto pos_at = [&](std::size_t at) {
        auto delta = static_cast<std::uint32_t>(at - open);
        return TextPosition { start.line, start.column + delta, start.offset + delta };
    };
    auto state_count = [&](S state, std::size_t by) { count_steps(state, static_cast<std::uint32_t>(by)); };
    // "<" in the data state; the first letter in tag open, the rest and the space in
    // tag name; per attribute its first letter in before attribute name, the rest and
    // "=" in attribute name, the quote in before attribute value, the value and the
    // closing quote in the double-quoted value (an "&amp;" there as one step, the
    // reference another), the space or ">" after it. NOTE: as for plain tags, the
    // temporary buffer, the cursor's mark and the tag buffer's start are not kept.
    state_count(S::TagOpen, 1);
    state_count(S::TagName, stop - name);
    // The attributes go straight into the token's array, whose room serves again.
    auto& attributes = token.attributes;
    attributes.clear();
    attributes.reserve(count);
    // The steps of all attributes, counted once per state (a saturating count takes
    // a sum as it takes its parts).
    std::size_t name_steps = 0;
    std::size_t value_steps = 0;
    std::size_t reference_steps = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto const& a = found[i];
        auto name_length = a.name_end - a.name;
        name_steps += name_length;
        value_steps += a.close_quote - a.open_quote - 4 * a.references;
        reference_steps += a.references;
        auto& attribute = attributes.emplace_back();
        attribute.name.resize(name_length);
        auto* lowered = attribute.name.data();
        for (std::size_t k = 0; k < name_length; ++k) {
            lowered[k] = to_ascii_lower(static_cast<char>(data[a.name + k]));
        }
        attribute.name_span = SourceSpan { a.name, name_length };
        attribute.name_begin_pos = pos_at(a.name);
        attribute.name_end_pos = pos_at(a.name_end);
        auto const* value = reinterpret_cast<char const*>(data + a.open_quote + 1);
        auto value_length = a.close_quote - a.open_quote - 1;
        if (a.references == 0) {
            attribute.value.assign(value, value_length);
        } else {
            attribute.value.reserve(value_length);
            std::size_t k = 0;
            while (true) {
                auto const* amp = static_cast<char const*>(std::memchr(value + k, '&', value_length - k));
                auto piece_end = amp ? static_cast<std::size_t>(amp - value) : value_length;
                attribute.value.append(value + k, piece_end - k);
                if (!amp) {
                    break;
                }
                attribute.value.push_back('&');
                k = piece_end + 5;
            }
        }
        attribute.value_span = SourceSpan { a.open_quote, a.close_quote + 1 - a.open_quote };
        attribute.value_begin_pos = pos_at(a.open_quote);
        attribute.value_end_pos = pos_at(a.close_quote + 1);
    }
    state_count(S::BeforeAttributeName, count);
    state_count(S::AttributeName, name_steps);
    state_count(S::BeforeAttributeValue, count);
    state_count(S::AttributeValueDoubleQuoted, value_steps);
    if (reference_steps != 0) {
        state_count(S::CharRefInAttributeValue, reference_steps);
    }
    state_count(S::AfterAttributeValueQuoted, count);
    // What `emit_tag` does, the cursor moving over the ">" as well: the span ends at
    // it, no CR to trim.
    m_cursor.skip_plain_ascii(close + 1 - open, 0, start.column + static_cast<std::uint32_t>(close + 1 - open));
    m_state = S::Data;
    token.type = TokenType::StartTag;
    token.tag = tag;
    token.self_closing = false;
    m_last_start_tag = tag;
    if (tag == tag_unknown) {
        remember_unknown_start_tag(input.substr(name, stop - name));
    }
    end_token_at(token, close + 1);
    return true;
}

// OPTIMIZATION: a comment of the usual written form, `<!--text-->`: text that does
// not start with ">" and holds no "-", CR, NUL or byte outside ASCII. The whole
// comment is checked before anything changes; then the same counts, position and
// token come out as from the single steps ("<" in data, "!" in tag open, "--" in
// markup declaration open, the first byte in comment start, the others and the
// first "-" in comment, the second "-" in comment end dash, ">" in comment end).
// NOTE: as for plain tags, the temporary buffer and the cursor's mark are not kept.
bool Tokenizer::try_plain_comment(Token& token)
{
    auto input = m_cursor.input();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    auto open = m_cursor.position();
    auto text = open + 4;
    if (end - open < 8 || std::memcmp(data + open, "<!--", 4) != 0 || data[text] == '>'
        || comment_bytes[data[text]] == 0) {
        return false;
    }
    auto p = text;
    std::uint8_t seen = 0;
    while (p < end && comment_bytes[data[p]] != 0) {
        seen |= comment_bytes[data[p]];
        ++p;
    }
    if (end - p < 3 || std::memcmp(data + p, "-->", 3) != 0) {
        return false;
    }
    auto length = p - text;
    count_steps(S::TagOpen, 1);
    count_steps(S::MarkupDeclarationOpen, 1);
    count_steps(S::CommentStart, 1);
    count_steps(S::Comment, static_cast<std::uint32_t>(length));
    count_steps(S::CommentEndDash, 1);
    count_steps(S::CommentEnd, 1);
    auto close = p + 3;
    skip_scanned(input.substr(open, close - open), (seen & 4) != 0);
    m_state = S::Data;
    token.type = TokenType::Comment;
    token.comment.assign(reinterpret_cast<char const*>(data + text), length);
    // What `emit_common` does after the ">": the span ends at it, no CR to trim.
    end_token_at(token, close);
    return true;
}

namespace {

// The width of the well-formed UTF-8 sequence at `data` (`size` bytes available) when
// it encodes a code point that the input stream takes as it is, so that single steps
// would read it without an error; 0 otherwise.
std::size_t allowed_utf8_width(unsigned char const* data, std::size_t size)
{
    Utf8Lead lead;
    if (!utf8_lead(data[0], lead)) {
        return 0;
    }
    auto needed = std::size_t { lead.needed };
    auto value = lead.value;
    auto low = lead.low;
    auto high = lead.high;
    if (size <= needed) {
        return 0;
    }
    for (std::size_t j = 1; j <= needed; ++j) {
        auto next = data[j];
        if (next < low || next > high) {
            return 0;
        }
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    return is_refused_code_point(value) ? 0 : needed + 1;
}

}

namespace {

}

// A data-state run from `start` whose bytes up to `i` are plain (their entries summed
// in `sum`) and that goes on over UTF-8 and the common references; each of those is
// one code point, one Character token of the single steps.
bool Tokenizer::try_extended_run(Token& token, std::size_t start, std::size_t i, std::size_t limit, std::uint64_t sum)
{
    auto input = m_cursor.input();
    auto const* text = input.data();
    auto const* data = reinterpret_cast<unsigned char const*>(text);
    // UTF-8 bytes after the first of their sequence, and the bytes of references
    // after their "&": neither is a code point of its own.
    std::size_t continuation = 0;
    std::size_t reference_bytes = 0;
    std::size_t references = 0;
    std::size_t decoded_up_to = start;
    while (i < limit) {
        if (data[i] >= 0x80) {
            auto width = allowed_utf8_width(data + i, limit - i);
            if (width == 0) {
                break;
            }
            continuation += width - 1;
            i += width;
        } else if (data[i] == '&') {
            // A reference the single steps would take without an error, as one character.
            // `i` < `limit` <= the input's size: no bounds to check.
            auto match = match_common_named_ref(std::string_view(text + i + 1, limit - i - 1));
            if (match.length == 0 || match.second != -1 || match.first <= ' ') {
                break;
            }
            if (references == 0) {
                token.run_decoded.clear();
            }
            token.run_decoded.append(text + decoded_up_to, i - decoded_up_to);
            append_utf8(token.run_decoded, match.first);
            references += 1;
            reference_bytes += match.length;
            i += 1 + match.length;
            decoded_up_to = i;
        } else {
            break;
        }
        i = detail::scan_run(data, i, limit, run_byte_entries, sum);
    }
    auto n = i - start;
    if (n < 2) {
        return false;
    }
    auto whitespace = static_cast<std::uint32_t>(sum & run_field_mask);
    bool special = ((sum >> run_field_bits) & ((run_field_mask << run_field_bits) | run_field_mask)) != 0;
    auto code_points = n - continuation - reference_bytes;
    count_steps(m_state, static_cast<std::uint32_t>(code_points > UINT32_MAX ? UINT32_MAX : code_points));
    if (references != 0) {
        count_steps(S::CharRefInData, static_cast<std::uint32_t>(references));
        token.run_decoded.append(text + decoded_up_to, i - decoded_up_to);
    }
    // NOTE: the cursor's mark is not left on the last reference's "&" as the
    // reference matcher would leave it: every state that reads the mark sets it first.
    skip_scanned(input.substr(start, n), special, continuation);
    emit_run(token, start, n, whitespace, static_cast<std::uint32_t>(code_points) - whitespace, references != 0);
    return true;
}

Tokenizer::Step Tokenizer::end_tag_name_state(Token& token, TokenizerState text_state)
{
    auto c = m_cursor.current();
    if (is_html_whitespace(c) || c == '/' || c == '>') {
        if (is_appropriate_end_tag()) {
            finish_tag_name();
            if (c == '>') {
                m_state = S::Data;
                emit_tag(token);
                return Step::Emitted;
            }
            m_state = c == '/' ? S::SelfClosingStartTag : S::BeforeAttributeName;
            return Step::Continue;
        }
    } else if (is_ascii_alpha(c)) {
        append_tag_buffer(lower(c));
        m_temporary_buffer.push_back(static_cast<char>(c));
        return Step::Continue;
    }
    m_state = text_state;
    abandon_tag();
    start_replay(token, m_cursor.position());
    return Step::Emitted;
}

void Tokenizer::next_token_general(Token& token, bool resumed)
{
    // 1.
    if (resumed) {
        // Taken by `next_token`.
    } else if (m_pending_char != -1) {
        auto c = m_pending_char;
        m_pending_char = -1;
        m_held &= static_cast<std::uint8_t>(~held_by_pending_char);
        m_reconsume = true;
        emit_character(token, c);
        return;
    }
    // 2.
    if (!resumed && m_replaying) {
        auto keep = m_reconsume;
        m_reconsume = false;
        emit_character(token, m_cursor.current());
        m_reconsume = keep;
        if (m_cursor.position() >= m_replay_end) {
            m_replaying = false;
            m_held &= static_cast<std::uint8_t>(~held_by_replay);
        }
        return;
    }
    // 3.
    while (true) {
        auto shortcut_state = (m_shortcuts && !resumed) ? m_state : S::BogusDoctype;
        resumed = false;
        switch (shortcut_state) {
        case S::Data:
            // `starts_run` for the data state, written out: this runs before every token.
            if (m_runs_allowed && m_cursor.position() < m_cursor.end()) {
                auto byte = static_cast<unsigned char>(m_cursor.input()[m_cursor.position()]);
                if ((run_byte_table[byte] != 0 || byte == '&' || byte >= 0x80) && try_data_run(token)) {
                    return;
                }
            }
            break;
        case S::Rcdata:
            if (m_runs_allowed && starts_run(rcdata_text_bytes) && try_text_run(token, rcdata_text_entries)) {
                return;
            }
            break;
        case S::Rawtext:
        case S::ScriptData:
        case S::Plaintext:
            if (m_runs_allowed && starts_run(raw_text_bytes) && try_text_run(token, raw_text_entries)) {
                return;
            }
            break;
        case S::TagName:
            take_plain(tag_name_bytes, true, false);
            break;
        case S::AttributeName:
            take_plain(attribute_name_bytes, true, false);
            break;
        case S::AttributeValueDoubleQuoted:
            take_plain(double_quoted_bytes, false, false);
            break;
        case S::AttributeValueSingleQuoted:
            take_plain(single_quoted_bytes, false, false);
            break;
        case S::AttributeValueUnquoted:
            take_plain(unquoted_bytes, false, false);
            break;
        case S::Comment:
            take_plain(comment_bytes, false, true);
            break;
        default:
            break;
        }
        count_steps(m_state, 1);
        auto c = m_cursor.current();
        switch (m_state) {
        case S::Data:
            if (c == '&') {
                m_state = S::CharRefInData;
                m_reconsume = true;
                break;
            }
            if (c == '<') {
                if (m_shortcuts && !m_reconsume && try_plain_tag(token)) {
                    return;
                }
                clear_temporary_buffer();
                m_state = S::TagOpen;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                emit_character(token, 0);
                return;
            }
            if (c == eof) {
                emit_eof(token);
                return;
            }
            emit_character(token, c);
            return;

        case S::CharRefInData:
        case S::CharRefInRcdata: {
            auto back = m_state == S::CharRefInData ? S::Data : S::Rcdata;
            auto result = consume_char_ref(m_cursor, m_errors, ' ', false);
            m_state = back;
            if (!result.has_value()) {
                emit_character(token, '&');
                return;
            }
            m_reconsume = true;
            m_pending_char = result.second;
            if (result.second != -1) {
                m_held |= held_by_pending_char;
            }
            emit_character(token, result.first);
            return;
        }

        case S::Rcdata:
            if (c == '&') {
                m_state = S::CharRefInRcdata;
                m_reconsume = true;
                break;
            }
            if (c == '<') {
                clear_temporary_buffer();
                m_state = S::RcdataLessThan;
                break;
            }
            [[fallthrough]];
        case S::Rawtext:
            if (m_state == S::Rawtext && c == '<') {
                clear_temporary_buffer();
                m_state = S::RawtextLessThan;
                break;
            }
            [[fallthrough]];
        case S::ScriptData:
            if (m_state == S::ScriptData && c == '<') {
                clear_temporary_buffer();
                m_state = S::ScriptLessThan;
                break;
            }
            [[fallthrough]];
        case S::Plaintext:
            if (c == 0) {
                error(K::UnexpectedNul);
                emit_character(token, replacement);
                return;
            }
            if (c == eof) {
                emit_eof(token);
                return;
            }
            emit_character(token, c);
            return;

        case S::TagOpen:
            if (c == '!') {
                m_state = S::MarkupDeclarationOpen;
                break;
            }
            if (c == '/') {
                m_state = S::EndTagOpen;
                break;
            }
            if (is_ascii_alpha(c)) {
                start_tag(true);
                m_state = S::TagName;
                break;
            }
            if (c == '?') {
                error(K::QuestionMarkTag);
                m_temporary_buffer.clear();
                m_state = S::BogusComment;
                m_reconsume = true;
                break;
            }
            error(K::InvalidFirstCharacterOfTagName);
            m_state = S::Data;
            m_reconsume = true;
            emit_character(token, '<');
            return;

        case S::EndTagOpen:
            if (is_ascii_alpha(c)) {
                start_tag(false);
                m_state = S::TagName;
                break;
            }
            if (c == '>') {
                error(K::MissingEndTagName);
                m_state = S::Data;
                // NOTE: "</>" makes no token, so the next token starts after it; its span
                // and position are then its own (a start tag's span is exactly its tag).
                m_cursor.advance();
                m_token_start = m_cursor.position();
                m_token_start_pos = m_cursor.pos();
                m_reconsume = true;
                break;
            }
            if (c == eof) {
                error(K::EofBeforeTagName);
                m_state = S::Data;
                start_replay(token, m_cursor.position());
                return;
            }
            error(K::InvalidFirstCharacterOfEndTagName);
            m_temporary_buffer.clear();
            m_state = S::BogusComment;
            m_reconsume = true;
            break;

        case S::TagName:
            if (is_html_whitespace(c)) {
                finish_tag_name();
                m_state = S::BeforeAttributeName;
                break;
            }
            if (c == '/') {
                finish_tag_name();
                m_state = S::SelfClosingStartTag;
                break;
            }
            if (c == '>') {
                finish_tag_name();
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_tag_buffer(replacement);
                break;
            }
            if (c == eof) {
                error(K::EofInTagName);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            append_tag_buffer(lower(c));
            break;

        case S::RcdataLessThan:
        case S::RawtextLessThan:
        case S::ScriptLessThan: {
            auto text = m_state == S::RcdataLessThan ? S::Rcdata
                : m_state == S::RawtextLessThan      ? S::Rawtext
                                                     : S::ScriptData;
            if (c == '/') {
                m_temporary_buffer.clear();
                m_script_buffer.clear();
                m_state = m_state == S::RcdataLessThan ? S::RcdataEndTagOpen
                    : m_state == S::RawtextLessThan    ? S::RawtextEndTagOpen
                                                       : S::ScriptEndTagOpen;
                break;
            }
            if (m_state == S::ScriptLessThan && c == '!') {
                m_state = S::ScriptEscapeStart;
                start_replay(token, m_cursor.position() + m_cursor.width());
                return;
            }
            m_state = text;
            m_reconsume = true;
            emit_character(token, '<');
            return;
        }

        case S::RcdataEndTagOpen:
        case S::RawtextEndTagOpen:
        case S::ScriptEndTagOpen:
        case S::ScriptEscapedEndTagOpen: {
            auto text = m_state == S::RcdataEndTagOpen ? S::Rcdata
                : m_state == S::RawtextEndTagOpen      ? S::Rawtext
                : m_state == S::ScriptEndTagOpen       ? S::ScriptData
                                                       : S::ScriptEscaped;
            if (is_ascii_alpha(c)) {
                start_tag(false);
                m_temporary_buffer.push_back(static_cast<char>(c));
                m_state = static_cast<S>(static_cast<std::uint32_t>(m_state) + 1);
                break;
            }
            m_state = text;
            start_replay(token, m_cursor.position());
            return;
        }

        case S::RcdataEndTagName:
            if (end_tag_name_state(token, S::Rcdata) == Step::Emitted) {
                return;
            }
            break;
        case S::RawtextEndTagName:
            if (end_tag_name_state(token, S::Rawtext) == Step::Emitted) {
                return;
            }
            break;
        case S::ScriptEndTagName:
            if (end_tag_name_state(token, S::ScriptData) == Step::Emitted) {
                return;
            }
            break;
        case S::ScriptEscapedEndTagName:
            if (end_tag_name_state(token, S::ScriptEscaped) == Step::Emitted) {
                return;
            }
            break;

        case S::ScriptEscapeStart:
            if (c == '-') {
                m_state = S::ScriptEscapeStartDash;
                emit_character(token, '-');
                return;
            }
            m_state = S::ScriptData;
            m_reconsume = true;
            break;
        case S::ScriptEscapeStartDash:
            if (c == '-') {
                m_state = S::ScriptEscapedDashDash;
                emit_character(token, '-');
                return;
            }
            m_state = S::ScriptData;
            m_reconsume = true;
            break;

        case S::ScriptEscaped:
        case S::ScriptEscapedDash:
        case S::ScriptEscapedDashDash: {
            auto state = m_state;
            if (c == '-') {
                m_state = state == S::ScriptEscaped ? S::ScriptEscapedDash : S::ScriptEscapedDashDash;
                emit_character(token, '-');
                return;
            }
            if (c == '<') {
                clear_temporary_buffer();
                m_state = S::ScriptEscapedLessThan;
                break;
            }
            if (c == '>' && state == S::ScriptEscapedDashDash) {
                m_state = S::ScriptData;
                emit_character(token, '>');
                return;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                m_state = S::ScriptEscaped;
                emit_character(token, replacement);
                return;
            }
            if (c == eof) {
                error(K::EofInScriptComment);
                if (state == S::ScriptEscaped) {
                    emit_eof(token);
                    return;
                }
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            m_state = S::ScriptEscaped;
            emit_character(token, c);
            return;
        }

        case S::ScriptEscapedLessThan:
            if (c == '/') {
                m_temporary_buffer.clear();
                m_script_buffer.clear();
                m_state = S::ScriptEscapedEndTagOpen;
                break;
            }
            if (is_ascii_alpha(c)) {
                m_temporary_buffer.clear();
                m_script_buffer.clear();
                m_script_buffer.push_back(static_cast<char>(lower(c)));
                m_state = S::ScriptDoubleEscapeStart;
                start_replay(token, m_cursor.position() + m_cursor.width());
                return;
            }
            m_state = S::ScriptEscaped;
            m_reconsume = true;
            emit_character(token, '<');
            return;

        case S::ScriptDoubleEscapeStart:
        case S::ScriptDoubleEscapeEnd: {
            bool start = m_state == S::ScriptDoubleEscapeStart;
            if (is_html_whitespace(c) || c == '/' || c == '>') {
                bool is_script = m_script_buffer == "script";
                if (start) {
                    m_state = is_script ? S::ScriptDoubleEscaped : S::ScriptEscaped;
                } else {
                    m_state = is_script ? S::ScriptEscaped : S::ScriptDoubleEscaped;
                }
                emit_character(token, c);
                return;
            }
            if (is_ascii_alpha(c)) {
                m_script_buffer.push_back(static_cast<char>(lower(c)));
                emit_character(token, c);
                return;
            }
            m_state = start ? S::ScriptEscaped : S::ScriptDoubleEscaped;
            m_reconsume = true;
            break;
        }

        case S::ScriptDoubleEscaped:
        case S::ScriptDoubleEscapedDash:
        case S::ScriptDoubleEscapedDashDash: {
            auto state = m_state;
            if (c == '-') {
                m_state = state == S::ScriptDoubleEscaped ? S::ScriptDoubleEscapedDash : S::ScriptDoubleEscapedDashDash;
                emit_character(token, '-');
                return;
            }
            if (c == '<') {
                m_state = S::ScriptDoubleEscapedLessThan;
                emit_character(token, '<');
                return;
            }
            if (c == '>' && state == S::ScriptDoubleEscapedDashDash) {
                m_state = S::ScriptData;
                emit_character(token, '>');
                return;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                m_state = S::ScriptDoubleEscaped;
                emit_character(token, replacement);
                return;
            }
            if (c == eof) {
                error(K::EofInScriptComment);
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            m_state = S::ScriptDoubleEscaped;
            emit_character(token, c);
            return;
        }

        case S::ScriptDoubleEscapedLessThan:
            if (c == '/') {
                m_temporary_buffer.clear();
                m_script_buffer.clear();
                m_state = S::ScriptDoubleEscapeEnd;
                emit_character(token, '/');
                return;
            }
            m_state = S::ScriptDoubleEscaped;
            m_reconsume = true;
            break;

        case S::BeforeAttributeName:
            if (is_html_whitespace(c)) {
                break;
            }
            if (c == '/') {
                m_state = S::SelfClosingStartTag;
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofInAttributeName);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                start_attribute_name(replacement);
            } else {
                if (c == '"' || c == '\'' || c == '<' || c == '=') {
                    error(K::UnexpectedCharacterInAttributeName);
                }
                start_attribute_name(lower(c));
            }
            m_state = S::AttributeName;
            break;

        case S::AttributeName:
            if (is_html_whitespace(c)) {
                finish_attribute_name();
                m_state = S::AfterAttributeName;
                break;
            }
            if (c == '/') {
                finish_attribute_name();
                m_state = S::SelfClosingStartTag;
                break;
            }
            if (c == '=') {
                finish_attribute_name();
                m_state = S::BeforeAttributeValue;
                break;
            }
            if (c == '>') {
                finish_attribute_name();
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofInAttributeName);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_tag_buffer(replacement);
                break;
            }
            if (c == '"' || c == '\'' || c == '<') {
                error(K::UnexpectedCharacterInAttributeName);
            }
            append_tag_buffer(lower(c));
            break;

        case S::AfterAttributeName:
            if (is_html_whitespace(c)) {
                break;
            }
            if (c == '/') {
                m_state = S::SelfClosingStartTag;
                break;
            }
            if (c == '=') {
                m_state = S::BeforeAttributeValue;
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofInAttributeName);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                start_attribute_name(replacement);
            } else {
                if (c == '"' || c == '\'' || c == '<') {
                    error(K::UnexpectedCharacterInAttributeName);
                }
                start_attribute_name(lower(c));
            }
            m_state = S::AttributeName;
            break;

        case S::BeforeAttributeValue:
            if (is_html_whitespace(c)) {
                break;
            }
            if (c == '"' || c == '\'') {
                m_tag_buffer.clear();
                m_buffer_start = m_cursor.position();
                m_buffer_start_pos = m_cursor.pos();
                m_buffer_started = true;
                m_state = c == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
                break;
            }
            if (c == '&') {
                m_state = S::AttributeValueUnquoted;
                m_reconsume = true;
                break;
            }
            if (c == '>') {
                error(K::MissingAttributeValue);
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofInUnquotedValue);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_value(replacement);
            } else {
                if (c == '<' || c == '=' || c == '`') {
                    error(K::UnexpectedCharacterInUnquotedValue);
                }
                append_value(c);
            }
            m_state = S::AttributeValueUnquoted;
            break;

        case S::AttributeValueDoubleQuoted:
        case S::AttributeValueSingleQuoted: {
            bool dq = m_state == S::AttributeValueDoubleQuoted;
            if (c == (dq ? '"' : '\'')) {
                m_state = S::AfterAttributeValueQuoted;
                break;
            }
            if (c == '&') {
                m_value_state = m_state;
                m_state = S::CharRefInAttributeValue;
                m_reconsume = true;
                break;
            }
            if (c == eof) {
                error(dq ? K::EofInDoubleQuotedValue : K::EofInSingleQuotedValue);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_value(replacement);
                break;
            }
            append_value(c);
            break;
        }

        case S::AttributeValueUnquoted:
            if (is_html_whitespace(c)) {
                finish_attribute_value();
                m_state = S::BeforeAttributeName;
                break;
            }
            if (c == '&') {
                m_value_state = m_state;
                m_state = S::CharRefInAttributeValue;
                m_reconsume = true;
                break;
            }
            if (c == '>') {
                finish_attribute_value();
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofInUnquotedValue);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_value(replacement);
                break;
            }
            if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') {
                error(K::UnexpectedCharacterInUnquotedValue);
            }
            append_value(c);
            break;

        case S::CharRefInAttributeValue: {
            std::int32_t allowed = m_value_state == S::AttributeValueDoubleQuoted ? '"'
                : m_value_state == S::AttributeValueSingleQuoted                  ? '\''
                                                                                  : '>';
            // The tag buffer holds the value; the matcher moves the cursor only. An
            // unquoted value that starts with the reference starts at the "&".
            if (m_tag_buffer.empty() && !m_buffer_started) {
                m_buffer_start = m_cursor.position();
                m_buffer_start_pos = m_cursor.pos();
                m_buffer_started = true;
            }
            auto result = consume_char_ref(m_cursor, m_errors, allowed, true);
            if (!result.has_value()) {
                append_value('&');
            } else {
                append_value(result.first);
                if (result.second != -1) {
                    append_value(result.second);
                }
                m_reconsume = true;
            }
            m_state = m_value_state;
            break;
        }

        case S::AfterAttributeValueQuoted:
            finish_attribute_value();
            if (is_html_whitespace(c)) {
                m_state = S::BeforeAttributeName;
                break;
            }
            if (c == '/') {
                m_state = S::SelfClosingStartTag;
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofAfterQuotedValue);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            error(K::MissingWhitespaceBetweenAttributes);
            m_state = S::BeforeAttributeName;
            m_reconsume = true;
            break;

        case S::SelfClosingStartTag:
            if (c == '>') {
                m_self_closing = true;
                m_state = S::Data;
                emit_tag(token);
                return;
            }
            if (c == eof) {
                error(K::EofInSelfClosingTag);
                abandon_tag();
                m_state = S::Data;
                m_reconsume = true;
                break;
            }
            error(K::UnexpectedSolidusInTag);
            m_state = S::BeforeAttributeName;
            m_reconsume = true;
            break;

        case S::BogusComment: {
            // In one step: everything up to ">" or the end of the input.
            while (true) {
                auto d = m_cursor.current();
                if (d == '>') {
                    m_state = S::Data;
                    emit_comment(token);
                    return;
                }
                if (d == eof) {
                    m_state = S::Data;
                    m_reconsume = true;
                    emit_comment(token);
                    return;
                }
                append_utf8(m_temporary_buffer, d == 0 ? replacement : d);
                m_cursor.advance();
            }
        }

        case S::MarkupDeclarationOpen:
            if (m_cursor.consume_if_match("--", true)) {
                m_temporary_buffer.clear();
                m_state = S::CommentStart;
                m_reconsume = true;
                break;
            }
            if (m_cursor.consume_if_match("DOCTYPE", false)) {
                m_doctype = DoctypeRecord {};
                m_state = S::Doctype;
                m_reconsume = true;
                break;
            }
            if (m_current_node_is_foreign && m_cursor.consume_if_match("[CDATA[", true)) {
                m_in_cdata = true;
                m_state = S::CdataSection;
                m_reconsume = true;
                break;
            }
            error(K::IncorrectlyOpenedComment);
            m_temporary_buffer.clear();
            m_state = S::BogusComment;
            m_reconsume = true;
            break;

        case S::CommentStart:
        case S::CommentStartDash:
        case S::Comment:
        case S::CommentEndDash: {
            auto state = m_state;
            bool dash_pending = state == S::CommentStartDash || state == S::CommentEndDash;
            if (c == '-') {
                m_state = state == S::CommentStart ? S::CommentStartDash
                    : state == S::Comment          ? S::CommentEndDash
                                                   : S::CommentEnd;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                if (dash_pending) {
                    m_temporary_buffer.push_back('-');
                }
                append_utf8(m_temporary_buffer, replacement);
                m_state = S::Comment;
                break;
            }
            if (c == '>' && (state == S::CommentStart || state == S::CommentStartDash)) {
                error(K::AbruptOrInvalidComment);
                m_state = S::Data;
                emit_comment(token);
                return;
            }
            if (c == eof) {
                error(K::EofInComment);
                m_state = S::Data;
                m_reconsume = true;
                emit_comment(token);
                return;
            }
            if (dash_pending) {
                m_temporary_buffer.push_back('-');
            }
            append_utf8(m_temporary_buffer, c);
            m_state = S::Comment;
            break;
        }

        case S::CommentEnd:
            if (c == '>') {
                m_state = S::Data;
                emit_comment(token);
                return;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                m_temporary_buffer += "--";
                append_utf8(m_temporary_buffer, replacement);
                m_state = S::Comment;
                break;
            }
            if (c == '!') {
                error(K::IncorrectlyClosedComment);
                m_state = S::CommentEndBang;
                break;
            }
            if (c == '-') {
                error(K::DashesInCommentEnd);
                m_temporary_buffer.push_back('-');
                break;
            }
            if (c == eof) {
                error(K::EofInComment);
                m_state = S::Data;
                m_reconsume = true;
                emit_comment(token);
                return;
            }
            error(K::AbruptOrInvalidComment);
            m_temporary_buffer += "--";
            append_utf8(m_temporary_buffer, c);
            m_state = S::Comment;
            break;

        case S::CommentEndBang:
            if (c == '-') {
                m_temporary_buffer += "--!";
                m_state = S::CommentEndDash;
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_comment(token);
                return;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                m_temporary_buffer += "--!";
                append_utf8(m_temporary_buffer, replacement);
                m_state = S::Comment;
                break;
            }
            if (c == eof) {
                error(K::EofAfterCommentBang);
                m_state = S::Data;
                m_reconsume = true;
                emit_comment(token);
                return;
            }
            m_temporary_buffer += "--!";
            append_utf8(m_temporary_buffer, c);
            m_state = S::Comment;
            break;

        case S::Doctype:
            if (is_html_whitespace(c)) {
                m_state = S::BeforeDoctypeName;
                break;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            error(K::MissingWhitespaceAfterDoctype);
            m_doctype.force_quirks = true;
            m_state = S::BeforeDoctypeName;
            m_reconsume = true;
            break;

        case S::BeforeDoctypeName:
            if (is_html_whitespace(c)) {
                break;
            }
            if (c == '>') {
                error(K::MissingDoctypeNameOrIdentifier);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            m_temporary_buffer.clear();
            if (c == 0) {
                error(K::UnexpectedNul);
                m_doctype.force_quirks = true;
                append_utf8(m_temporary_buffer, replacement);
            } else {
                m_doctype.force_quirks = false;
                append_utf8(m_temporary_buffer, lower(c));
            }
            m_state = S::DoctypeName;
            break;

        case S::DoctypeName:
            if (is_html_whitespace(c) || c == '>' || c == eof) {
                m_doctype.name = m_temporary_buffer;
                m_temporary_buffer.clear();
                if (is_html_whitespace(c)) {
                    m_state = S::AfterDoctypeName;
                    break;
                }
                if (c == eof) {
                    error(K::EofInDoctype);
                    m_doctype.force_quirks = true;
                    m_reconsume = true;
                }
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_utf8(m_temporary_buffer, replacement);
                break;
            }
            m_doctype.force_quirks = false;
            append_utf8(m_temporary_buffer, lower(c));
            break;

        case S::AfterDoctypeName:
            if (is_html_whitespace(c)) {
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            if (m_cursor.consume_if_match("PUBLIC", false)) {
                m_state = S::AfterDoctypePublicKeyword;
                m_reconsume = true;
                break;
            }
            if (m_cursor.consume_if_match("SYSTEM", false)) {
                m_state = S::AfterDoctypeSystemKeyword;
                m_reconsume = true;
                break;
            }
            error(K::InvalidTextAfterDoctypeName);
            m_doctype.force_quirks = true;
            m_state = S::BogusDoctype;
            break;

        case S::AfterDoctypePublicKeyword:
        case S::AfterDoctypeSystemKeyword:
        case S::BeforeDoctypePublicIdentifier:
        case S::BeforeDoctypeSystemIdentifier: {
            auto state = m_state;
            bool is_public = state == S::AfterDoctypePublicKeyword || state == S::BeforeDoctypePublicIdentifier;
            bool after_keyword = state == S::AfterDoctypePublicKeyword || state == S::AfterDoctypeSystemKeyword;
            if (is_html_whitespace(c)) {
                if (after_keyword) {
                    m_state = is_public ? S::BeforeDoctypePublicIdentifier : S::BeforeDoctypeSystemIdentifier;
                }
                break;
            }
            if (c == '"' || c == '\'') {
                if (after_keyword) {
                    error(K::UnexpectedCharacterInDoctype);
                }
                m_temporary_buffer.clear();
                if (is_public) {
                    m_state
                        = c == '"' ? S::DoctypePublicIdentifierDoubleQuoted : S::DoctypePublicIdentifierSingleQuoted;
                } else {
                    m_state
                        = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted : S::DoctypeSystemIdentifierSingleQuoted;
                }
                break;
            }
            if (c == '>') {
                error(state == S::AfterDoctypePublicKeyword ? K::MissingDoctypeNameOrIdentifier
                                                            : K::BadDoctypeSystemIdentifier);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            error(K::UnexpectedCharacterInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::BogusDoctype;
            break;
        }

        case S::DoctypePublicIdentifierDoubleQuoted:
        case S::DoctypePublicIdentifierSingleQuoted:
        case S::DoctypeSystemIdentifierDoubleQuoted:
        case S::DoctypeSystemIdentifierSingleQuoted: {
            auto state = m_state;
            bool is_public
                = state == S::DoctypePublicIdentifierDoubleQuoted || state == S::DoctypePublicIdentifierSingleQuoted;
            std::int32_t quote
                = (state == S::DoctypePublicIdentifierDoubleQuoted || state == S::DoctypeSystemIdentifierDoubleQuoted)
                ? '"'
                : '\'';
            auto store = [&] {
                if (is_public) {
                    m_doctype.public_identifier = m_temporary_buffer;
                    m_doctype.public_id_present = true;
                } else {
                    m_doctype.system_identifier = m_temporary_buffer;
                    m_doctype.system_id_present = true;
                }
                m_temporary_buffer.clear();
            };
            if (c == quote) {
                store();
                m_state = is_public ? S::AfterDoctypePublicIdentifier : S::AfterDoctypeSystemIdentifier;
                break;
            }
            if (c == 0) {
                error(K::UnexpectedNul);
                append_utf8(m_temporary_buffer, replacement);
                break;
            }
            if (c == '>') {
                error(K::BadDoctypeSystemIdentifier);
                m_doctype.force_quirks = true;
                store();
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                store();
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            append_utf8(m_temporary_buffer, c);
            break;
        }

        case S::AfterDoctypePublicIdentifier:
        case S::BetweenDoctypePublicAndSystemIdentifiers: {
            bool after = m_state == S::AfterDoctypePublicIdentifier;
            if (is_html_whitespace(c)) {
                if (after) {
                    m_state = S::BetweenDoctypePublicAndSystemIdentifiers;
                }
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == '"' || c == '\'') {
                if (after) {
                    error(K::UnexpectedCharacterInDoctype);
                }
                m_temporary_buffer.clear();
                m_state = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted : S::DoctypeSystemIdentifierSingleQuoted;
                break;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            error(K::UnexpectedCharacterInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::BogusDoctype;
            break;
        }

        case S::AfterDoctypeSystemIdentifier:
            if (is_html_whitespace(c)) {
                break;
            }
            if (c == '>') {
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            error(K::UnexpectedCharacterInDoctype);
            m_state = S::BogusDoctype;
            break;

        case S::BogusDoctype:
            if (c == '>') {
                m_state = S::Data;
                emit_doctype(token);
                return;
            }
            if (c == eof) {
                m_state = S::Data;
                m_reconsume = true;
                emit_doctype(token);
                return;
            }
            break;

        case S::CdataSection:
            if (c == eof || m_cursor.consume_if_match("]]>", true)) {
                m_state = S::Data;
                m_in_cdata = false;
                m_reconsume = true;
                m_token_start = m_cursor.position();
                m_token_start_pos = m_cursor.pos();
                break;
            }
            emit_character(token, c);
            return;
        }
        if (m_reconsume) {
            m_reconsume = false;
        } else {
            m_cursor.advance();
        }
    }
}

}
