// OPTIMIZATION: the tokenizer's bulk steps, which take in one call what the state
// machine would take in many single steps, with the same counts, positions, spans,
// errors and tokens: stretches of plain bytes in names, values and comments, plain
// start tags with attributes, plain comments and text runs over UTF-8 and references.
#include <bit>
#include <cstring>

#include "brindle/tamsin/tokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/check.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/char_ref.h"
#include "brindle/tamsin/tokenizer_tables.h"

namespace brindle::tamsin {

namespace {

using S = TokenizerState;
using detail::attribute_name_bytes;
using detail::comment_bytes;
using detail::run_byte_entries;
using detail::run_byte_table;
using detail::run_field_bits;
using detail::run_field_mask;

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

namespace {

// One attribute of a plain tag: where its name starts and ends, and its quotes.
struct PlainAttribute {
    std::size_t name;
    std::size_t name_end;
    std::size_t open_quote;
    std::size_t close_quote;
    // "&amp;" references in the value.
    std::size_t references;
    // Whether the name holds an upper-case ASCII letter.
    bool has_upper;
};

constexpr std::size_t max_plain_attributes = 8;

// What a string holds in its own buffer, without an allocation, in the standard
// libraries this builds with (15 bytes or more); only a matter of speed.
constexpr std::size_t short_string_size = 15;

// The bytes of an attribute name that the attribute name state only appends: 1, and
// 2 more for an upper-case ASCII letter, which it lowers.
constexpr auto plain_name_kinds = [] {
    std::array<std::uint8_t, 256> kinds {};
    for (std::size_t b = 0; b < kinds.size(); ++b) {
        if (attribute_name_bytes[b] != 0) {
            kinds[b] = (b >= 'A' && b <= 'Z') ? 3 : 1;
        }
    }
    return kinds;
}();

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

// The attribute of a plain tag whose name or value is not copied as a string's whole
// own buffer: apart, so that the tag's own road keeps only the copies of known size.
[[gnu::noinline]] Attribute& add_attribute(AttributeList& attributes, std::string_view name, SourceSpan name_span,
    std::string_view value, SourceSpan value_span, std::array<TextPosition, 4> const& at)
{
    return attributes.emplace_back(name, name_span, value, value_span, at[0], at[1], at[2], at[3]);
}

// Positions in a tag that lies on one line at one column per byte: a byte's is the "<"'s
// (`start`, at byte `open`) moved by the bytes from it (32-bit sums wrap alike in either
// order).
class OneLinePositions {
public:
    OneLinePositions(TextPosition start, std::size_t open)
        : m_line(start.line)
        , m_column_base(start.column - static_cast<std::uint32_t>(open))
        , m_offset_base(start.offset - static_cast<std::uint32_t>(open))
    {
    }
    [[gnu::always_inline]] TextPosition operator()(std::size_t at) const
    {
        auto const byte = static_cast<std::uint32_t>(at);
        return TextPosition { m_line, m_column_base + byte, m_offset_base + byte };
    }

private:
    std::uint32_t m_line;
    std::uint32_t m_column_base;
    std::uint32_t m_offset_base;
};

// Adds the attribute whose name lies from `at` to `at_end`, `="` after it, and whose value
// ends at the closing quote `quote`, name and value each copied as a string's whole own
// buffer (`short_string_size` bytes readable from each) and cut to its size; the name
// lowered where it holds an upper-case letter. The list has room for it.
[[gnu::always_inline]] inline void add_short_attribute(AttributeList& attributes, char const* chars,
    OneLinePositions const& pos_at, std::size_t at, std::size_t at_end, std::size_t quote, bool has_upper)
{
    auto const open_quote = at_end + 1;
    auto const value = open_quote + 1;
    // NOTE: true since the caller's `reserve`; see `try_plain_attribute_tag`.
    BASE_CHECK(attributes.size() != attributes.capacity());
    auto& attribute
        = attributes.emplace_back(std::string_view(chars + at, short_string_size), SourceSpan { at, at_end - at },
            std::string_view(chars + value, short_string_size), SourceSpan { open_quote, quote + 1 - open_quote },
            pos_at(at), pos_at(at_end), pos_at(open_quote), pos_at(quote + 1));
    attribute.name.resize(at_end - at);
    attribute.value.resize(quote - value);
    if (has_upper) {
        for (auto& c : attribute.name) {
            c = to_ascii_lower(c);
        }
    }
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
// left to them. `stop` is the space after the tag name; as in `try_plain_tag`, the
// state stays the data state. Flattened, so that the
// `emplace_back` of the usual attribute is inlined with the sizes of its copies known.
[[gnu::flatten]] bool Tokenizer::try_plain_attribute_tag(Token& token, TagId tag, std::size_t name, std::size_t stop)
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
        std::uint64_t word = 0;
        auto const has_word = std::endian::native == std::endian::little && end - p >= 8;
        if (has_word) {
            std::memcpy(&word, data + p, 8);
        }
        auto& memo = m_attribute_name_memo[p < end ? data[p] % attribute_name_memo_size : 0];
        if (has_word && (word & memo.mask) == memo.word) {
            // The name and the `="` as the memo's scan found them.
            a.has_upper = memo.has_upper;
            p += memo.length;
            a.name_end = p;
        } else {
            std::uint8_t kinds = 0;
            while (p < end && plain_name_kinds[data[p]] != 0) {
                kinds |= plain_name_kinds[data[p]];
                ++p;
            }
            a.has_upper = (kinds & 2) != 0;
            a.name_end = p;
            if (a.name_end == a.name || p + 1 >= end || data[p] != '=' || data[p + 1] != '"') {
                return false;
            }
            auto length = a.name_end - a.name;
            if (has_word && length <= 6) {
                memo.mask = length == 6 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << (8 * (length + 2))) - 1;
                memo.word = word & memo.mask;
                memo.length = static_cast<std::uint32_t>(length);
                memo.has_upper = a.has_upper;
            }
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
    auto take = [&](PlainAttribute const& a) {
        auto name_length = a.name_end - a.name;
        name_steps += name_length;
        value_steps += a.close_quote - a.open_quote - 4 * a.references;
        reference_steps += a.references;
        auto const* chars = reinterpret_cast<char const*>(data);
        auto value_length = a.close_quote - a.open_quote - 1;
        auto value_at = a.open_quote + 1;
        SourceSpan name_span { a.name, name_length };
        SourceSpan value_span { a.open_quote, a.close_quote + 1 - a.open_quote };
        // OPTIMIZATION: a name and a value that fit a string's own buffer are copied as
        // that buffer's whole size (the input goes on past them) and then cut: a copy
        // of a known size is a few moves, one of a size known only here is a call.
        auto const fits = a.references == 0 && name_length <= short_string_size && value_length <= short_string_size
            && end - value_at >= short_string_size;
        Attribute* added = nullptr;
        if (fits) [[likely]] {
            // NOTE: true since the `reserve` above; checked so that the compiler drops
            // `emplace_back`'s growth call, which would take the arguments below by
            // reference and so make them go through memory first.
            BASE_CHECK(attributes.size() != attributes.capacity());
            added = &attributes.emplace_back(std::string_view(chars + a.name, short_string_size), name_span,
                std::string_view(chars + value_at, short_string_size), value_span, pos_at(a.name), pos_at(a.name_end),
                pos_at(a.open_quote), pos_at(a.close_quote + 1));
            added->name.resize(name_length);
            added->value.resize(value_length);
        } else {
            // A value with references starts empty and is written below.
            added = &add_attribute(attributes, std::string_view(chars + a.name, name_length), name_span,
                std::string_view(chars + value_at, a.references == 0 ? value_length : 0), value_span,
                { pos_at(a.name), pos_at(a.name_end), pos_at(a.open_quote), pos_at(a.close_quote + 1) });
        }
        auto& attribute = *added;
        // OPTIMIZATION: lowered only when the scan saw an upper-case letter.
        if (a.has_upper) {
            for (auto& c : attribute.name) {
                c = to_ascii_lower(c);
            }
        }
        if (a.references != 0) {
            auto const* value = chars + a.open_quote + 1;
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
    };
    // OPTIMIZATION: the usual tag has one attribute; without the loop around it the
    // steps keep no loop state in the frame.
    if (count == 1) [[likely]] {
        take(found[0]);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            take(found[i]);
        }
    }
    state_count(S::BeforeAttributeName, count);
    state_count(S::AttributeName, name_steps);
    state_count(S::BeforeAttributeValue, count);
    state_count(S::AttributeValueDoubleQuoted, value_steps);
    if (reference_steps != 0) {
        state_count(S::CharRefInAttributeValue, reference_steps);
    }
    state_count(S::AfterAttributeValueQuoted, count);
    end_bulk_start_tag(token, tag, name, start, open, close);
    return true;
}

// OPTIMIZATION: the usual plain attribute tag, `<name a="v">`, one attribute whose
// name the memo knows (with its `="`) and whose name and value fit a string's own
// buffer: the same checks, counts and token as `try_plain_attribute_tag` makes, with
// no list of scanned attributes to fill and read back. A second attribute goes on to
// `try_two_attribute_tag` with the first one's scan; anything else goes to the general road.
[[gnu::flatten]] bool Tokenizer::try_single_attribute_tag(Token& token, TagId tag, std::size_t name, std::size_t stop)
{
    auto input = m_cursor.input();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    auto const name_at = stop + 1;
    if (std::endian::native != std::endian::little || end - name_at < 8) {
        return try_plain_attribute_tag(token, tag, name, stop);
    }
    std::uint64_t word = 0;
    std::memcpy(&word, data + name_at, 8);
    auto const& memo = m_attribute_name_memo[data[name_at] % attribute_name_memo_size];
    if ((word & memo.mask) != memo.word) {
        return try_plain_attribute_tag(token, tag, name, stop);
    }
    auto const name_end = name_at + memo.length;
    auto const open_quote = name_end + 1;
    auto const value_at = open_quote + 1;
    auto const close_quote = skip_plain_value(data, value_at, end);
    auto const name_length = std::size_t { memo.length };
    auto const value_length = close_quote - value_at;
    // The quote, then ">" (`close_quote` + 1 < `end`), and room to copy whole buffers.
    if (end - close_quote < 2 || data[close_quote] != '"' || value_length > short_string_size
        || end - value_at < short_string_size) {
        return try_plain_attribute_tag(token, tag, name, stop);
    }
    if (data[close_quote + 1] != '>') {
        return try_two_attribute_tag(token, tag, name, stop, name_end, close_quote);
    }
    auto const close = close_quote + 1;
    auto const open = m_cursor.position();
    auto const start = m_cursor.pos();
    OneLinePositions const pos_at(start, open);
    // The steps as `try_plain_attribute_tag` counts them for one attribute.
    count_steps(S::TagOpen, 1);
    count_steps(S::TagName, static_cast<std::uint32_t>(stop - name));
    count_steps(S::BeforeAttributeName, 1);
    count_steps(S::AttributeName, static_cast<std::uint32_t>(name_length));
    count_steps(S::BeforeAttributeValue, 1);
    count_steps(S::AttributeValueDoubleQuoted, static_cast<std::uint32_t>(close_quote - open_quote));
    count_steps(S::AfterAttributeValueQuoted, 1);
    auto& attributes = token.attributes;
    attributes.clear();
    attributes.reserve(1);
    add_short_attribute(
        attributes, reinterpret_cast<char const*>(data), pos_at, name_at, name_end, close_quote, memo.has_upper);
    end_bulk_start_tag(token, tag, name, start, open, close);
    return true;
}

// OPTIMIZATION: as `try_single_attribute_tag`, a tag of two such attributes,
// `<name a="v" b="w">`, the first scanned there (its name up to `first_name_end`, its
// value's closing quote at `first_close_quote`, a byte after it). Two names from
// different memo entries differ (so do their lowered first bytes); two from one entry
// are the same name. Anything else goes to the general road.
[[gnu::flatten, gnu::noinline]] bool Tokenizer::try_two_attribute_tag(Token& token, TagId tag, std::size_t name,
    std::size_t stop, std::size_t first_name_end, std::size_t first_close_quote)
{
    auto input = m_cursor.input();
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    auto end = input.size();
    auto const space = first_close_quote + 1;
    auto const name_at = space + 1;
    if (data[space] != ' ' || end - name_at < 8) {
        return try_plain_attribute_tag(token, tag, name, stop);
    }
    auto const& first_memo = m_attribute_name_memo[data[stop + 1] % attribute_name_memo_size];
    std::uint64_t word = 0;
    std::memcpy(&word, data + name_at, 8);
    auto const& memo = m_attribute_name_memo[data[name_at] % attribute_name_memo_size];
    if (&memo == &first_memo || (word & memo.mask) != memo.word) {
        return try_plain_attribute_tag(token, tag, name, stop);
    }
    auto const name_end = name_at + memo.length;
    auto const value_at = name_end + 2;
    auto const close_quote = skip_plain_value(data, value_at, end);
    if (end - close_quote < 2 || data[close_quote] != '"' || data[close_quote + 1] != '>'
        || close_quote - value_at > short_string_size || end - value_at < short_string_size) {
        return try_plain_attribute_tag(token, tag, name, stop);
    }
    auto const close = close_quote + 1;
    auto const open = m_cursor.position();
    auto const start = m_cursor.pos();
    OneLinePositions const pos_at(start, open);
    // The steps as `try_plain_attribute_tag` counts them for two attributes (from each
    // opening quote up to its closing one in the value state).
    count_steps(S::TagOpen, 1);
    count_steps(S::TagName, static_cast<std::uint32_t>(stop - name));
    count_steps(S::BeforeAttributeName, 2);
    count_steps(S::AttributeName, static_cast<std::uint32_t>(first_name_end - (stop + 1) + memo.length));
    count_steps(S::BeforeAttributeValue, 2);
    count_steps(S::AttributeValueDoubleQuoted,
        static_cast<std::uint32_t>(first_close_quote - first_name_end - 1 + close_quote - name_end - 1));
    count_steps(S::AfterAttributeValueQuoted, 2);
    auto& attributes = token.attributes;
    attributes.clear();
    attributes.reserve(2);
    auto const* chars = reinterpret_cast<char const*>(data);
    add_short_attribute(attributes, chars, pos_at, stop + 1, first_name_end, first_close_quote, first_memo.has_upper);
    add_short_attribute(attributes, chars, pos_at, name_at, name_end, close_quote, memo.has_upper);
    end_bulk_start_tag(token, tag, name, start, open, close);
    return true;
}

// OPTIMIZATION: a comment of the usual written form, `<!--text-->`: text that does
// not start with ">" and holds no "-", CR, NUL or byte outside ASCII. The whole
// comment is checked before anything changes; then the same counts, position and
// token come out as from the single steps ("<" in data, "!" in tag open, "--" in
// markup declaration open, the first byte in comment start, the others and the
// first "-" in comment, the second "-" in comment end dash, ">" in comment end).
// NOTE: as for plain tags, the temporary buffer and the cursor's mark are not kept,
// and the state stays the data state.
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
    begin_bulk_token(token);
    skip_scanned(input.substr(open, close - open), (seen & 4) != 0);
    token.type = TokenType::Comment;
    token.comment.assign(reinterpret_cast<char const*>(data + text), length);
    // What `emit_common` does after the ">": the span ends at it, no CR to trim.
    end_bulk_token(token, open, close);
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
    begin_bulk_token(token);
    skip_scanned(input.substr(start, n), special, continuation);
    emit_run(token, start, n, whitespace, static_cast<std::uint32_t>(code_points) - whitespace, references != 0);
    return true;
}

}
