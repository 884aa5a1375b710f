#include "brindle/css/css_tokenizer.h"

#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindle::css {

namespace {

constexpr std::uint32_t replacement_character = 0xFFFD;

bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(std::uint32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint32_t hex_value(std::uint32_t c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

bool is_letter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_name_start(std::uint32_t c) { return is_letter(c) || c == '_' || c >= 0x80; }

bool is_name_code_point(std::uint32_t c) { return is_name_start(c) || is_digit(c) || c == '-'; }

bool is_whitespace(std::uint32_t c) { return c == '\t' || c == '\n' || c == ' '; }

bool is_non_printable(std::uint32_t c)
{
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// A "\" at the end of the text (second = 0) counts as a valid escape.
bool is_valid_escape(std::uint32_t first, std::uint32_t second) { return first == '\\' && second != '\n'; }

bool would_start_identifier(std::uint32_t first, std::uint32_t second, std::uint32_t third)
{
    if (first == '-') {
        return second == '-' || is_name_start(second) || is_valid_escape(second, third);
    }
    if (is_name_start(first)) {
        return true;
    }
    return is_valid_escape(first, second);
}

bool is_ascii_name_byte(unsigned char b) { return detail::css_ascii_name_bytes[b]; }

// How the first code point of a token decides its branch (ASCII only; every code point
// of 0x80 or more starts a name).
enum class FirstByte : std::uint8_t {
    End,
    Delim,
    Whitespace,
    Quote,
    Hash,
    PlusOrDot,
    Minus,
    Less,
    At,
    Backslash,
    Digit,
    NameStart,
};

constexpr auto first_byte_classes = [] {
    std::array<FirstByte, 128> table {};
    for (std::size_t c = 1; c < 128; ++c) {
        table[c] = FirstByte::Delim;
        if (c == '\t' || c == '\n' || c == ' ') {
            table[c] = FirstByte::Whitespace;
        } else if (c == '"' || c == '\'') {
            table[c] = FirstByte::Quote;
        } else if (c == '#') {
            table[c] = FirstByte::Hash;
        } else if (c == '+' || c == '.') {
            table[c] = FirstByte::PlusOrDot;
        } else if (c == '-') {
            table[c] = FirstByte::Minus;
        } else if (c == '<') {
            table[c] = FirstByte::Less;
        } else if (c == '@') {
            table[c] = FirstByte::At;
        } else if (c == '\\') {
            table[c] = FirstByte::Backslash;
        } else if (c >= '0' && c <= '9') {
            table[c] = FirstByte::Digit;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            table[c] = FirstByte::NameStart;
        }
    }
    table[0] = FirstByte::End;
    return table;
}();

// True when one of the eight bytes of `word` is zero.
bool has_zero_byte(std::uint64_t word) { return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0; }

}

std::string preprocess_css_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // OPTIMIZATION: copy the runs between the bytes that change at once.
        auto special = i;
#if defined(__SSE2__)
        // Sixteen bytes at a time where they hold none of the three.
        while (special + 16 <= bytes.size()) {
            auto block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes.data() + special));
            auto hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()), _mm_cmpeq_epi8(block, _mm_set1_epi8('\f'))),
                _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            if (mask != 0) {
                special += static_cast<std::size_t>(__builtin_ctz(mask));
                break;
            }
            special += 16;
        }
#endif
        while (special + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + special, sizeof word);
            if (has_zero_byte(word) || has_zero_byte(word ^ 0x0C0C0C0C0C0C0C0CULL)
                || has_zero_byte(word ^ 0x0D0D0D0D0D0D0D0DULL)) {
                break;
            }
            special += 8;
        }
        while (special < bytes.size() && bytes[special] != '\f' && bytes[special] != '\r' && bytes[special] != '\0') {
            ++special;
        }
        if (special == bytes.size()) {
            out.append(bytes.substr(i));
            break;
        }
        out.append(bytes.substr(i, special - i));
        char c = bytes[special];
        i = special + 1;
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out += '\n';
        // CR LF is one line feed.
        if (c == '\r' && i < bytes.size() && bytes[i] == '\n') {
            ++i;
        }
    }
    return out;
}

std::uint32_t decode_utf8_code_point(std::string_view bytes, std::size_t& position)
{
    if (position >= bytes.size()) {
        return 0;
    }
    auto lead = static_cast<unsigned char>(bytes[position]);
    if (lead == 0) {
        return 0;
    }
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t follow;
    std::uint32_t value;
    if (lead >= 0xC0 && lead <= 0xDF) {
        follow = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        follow = 3;
        value = lead & 0x07;
    } else {
        ++position;
        return replacement_character;
    }
    ++position;
    for (std::size_t i = 0; i < follow; ++i) {
        value <<= 6;
        if (position < bytes.size() && bytes[position] != 0) {
            value |= static_cast<unsigned char>(bytes[position]) & 0x3F;
            ++position;
        }
    }
    // An overlong form of an ASCII byte (or of zero) would let the readers that look at
    // bytes and the ones that look at code points disagree about where a token ends, and
    // a reader that takes no byte never ends; such a sequence is U+FFFD.
    if (value < 0x80) {
        return replacement_character;
    }
    return value;
}

void push_utf8_code_point(std::string& text, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            return;
        }
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point <= 0x10FFFF) {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::uint32_t CssTokenizer::peek(std::size_t ahead) const
{
    std::size_t position = m_position;
    std::uint32_t c = 0;
    for (std::size_t i = 0; i <= ahead; ++i) {
        // OPTIMIZATION: ASCII is read without the decoder.
        auto b = byte_at(position);
        if (b != 0 && b < 0x80) {
            c = b;
            ++position;
            continue;
        }
        c = decode_utf8_code_point(m_text, position);
        if (c == 0) {
            return 0;
        }
    }
    return c;
}

bool CssTokenizer::next_would_start_identifier() const
{
    // OPTIMIZATION: when the bytes that decide are ASCII other than "\\", they decide alone.
    auto first = byte_at(m_position);
    if (first != 0 && first < 0x80 && first != '\\') {
        if (first != '-') {
            return is_name_start(first);
        }
        auto second = byte_at(m_position + 1);
        if (second != 0 && second < 0x80 && second != '\\') {
            return second == '-' || is_name_start(second);
        }
    }
    return would_start_identifier(peek(0), peek(1), peek(2));
}

bool CssTokenizer::next_would_start_number() const
{
    auto first = byte_at(m_position);
    if (first == '+' || first == '-') {
        auto second = byte_at(m_position + 1);
        return is_digit(second) || (second == '.' && is_digit(byte_at(m_position + 2)));
    }
    if (first == '.') {
        return is_digit(byte_at(m_position + 1));
    }
    return is_digit(first);
}

void CssTokenizer::consume_comments()
{
    while (byte_at(m_position) == '/' && byte_at(m_position + 1) == '*') {
        auto end = m_text.find("*/", m_position + 2);
        m_position = end == std::string::npos ? m_text.size() : end + 2;
    }
}

// CSS Syntax, consume a string token.
void CssTokenizer::consume_string_token(CssToken& token, std::uint32_t quote)
{
    token.kind = kind_string;
    // OPTIMIZATION: a string of plain ASCII up to its closing quote is copied at once.
    auto start = m_position;
    for (;;) {
        auto b = byte_at(m_position);
        if (b == 0 || b >= 0x80 || b == quote || b == '\\' || b == '\n') {
            break;
        }
        ++m_position;
    }
    if (byte_at(m_position) == quote) {
        token.text.assign_unaliased(slice(start));
        m_mark = m_position;
        m_current = quote;
        ++m_position;
        return;
    }
    m_scratch.assign(slice(start));
    for (;;) {
        auto c = consume();
        if (c == 0 || c == quote) {
            token.text.assign_unaliased(m_scratch);
            return;
        }
        if (c == '\n') {
            // Not consumed: the newline starts the next token.
            reconsume();
            token.kind = kind_bad_string;
            return;
        }
        if (c == '\\') {
            auto next = peek();
            if (next == 0) {
                continue;
            }
            if (next == '\n') {
                consume();
                continue;
            }
            push_utf8_code_point(m_scratch, consume_escape());
            continue;
        }
        if (c < 0x80) {
            m_scratch += static_cast<char>(c);
        } else {
            m_scratch.append(m_text, m_mark, m_position - m_mark);
        }
    }
}

// CSS Syntax, consume an escaped code point (the "\" already consumed).
std::uint32_t CssTokenizer::consume_escape()
{
    auto c = consume();
    if (c == 0) {
        return replacement_character;
    }
    if (!is_hex_digit(c)) {
        return c;
    }
    std::uint32_t value = hex_value(c);
    for (int i = 0; i < 5 && is_hex_digit(byte_at(m_position)); ++i) {
        value = value * 16 + hex_value(byte_at(m_position));
        ++m_position;
    }
    if (is_whitespace(byte_at(m_position))) {
        ++m_position;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return replacement_character;
    }
    return value;
}

// CSS Syntax, consume an ident sequence.
void CssTokenizer::consume_css_name(std::string& out)
{
    for (;;) {
        // OPTIMIZATION: ASCII name bytes are copied without decoding.
        auto start = m_position;
        while (m_position < m_text.size()) {
            auto b = static_cast<unsigned char>(m_text[m_position]);
            if (is_ascii_name_byte(b)) {
                ++m_position;
                continue;
            }
            break;
        }
        out.append(m_text, start, m_position - start);
        auto c = consume();
        if (c == 0) {
            return;
        }
        if (is_name_code_point(c)) {
            out.append(m_text, m_mark, m_position - m_mark);
            continue;
        }
        if (c == '\\' && peek() != '\n') {
            push_utf8_code_point(out, consume_escape());
            continue;
        }
        reconsume();
        return;
    }
}

std::string_view CssTokenizer::consume_name()
{
    auto start = m_position;
    // OPTIMIZATION: no bounds check: the text's terminating zero is no name byte.
    auto const* bytes = m_text.c_str();
    while (is_ascii_name_byte(static_cast<unsigned char>(bytes[m_position]))) {
        ++m_position;
    }
    auto next = byte_at(m_position);
    if (next < 0x80 && next != '\\') {
        // The name ends here; the state is what reconsuming the next code point leaves.
        m_mark = m_position;
        m_current = next;
        return slice(start);
    }
    m_scratch.assign(slice(start));
    consume_css_name(m_scratch);
    return m_scratch;
}

namespace {

// pow(10, -digits). OPTIMIZATION: the common counts come from a table filled by the
// same pow calls once, so every result is the one pow gives.
double negative_power_of_ten(double digits)
{
    constexpr int table_size = 32;
    static auto const table = [] {
        std::array<double, table_size> powers {};
        for (int i = 0; i < table_size; ++i) {
            powers[static_cast<std::size_t>(i)] = std::pow(10.0, -static_cast<double>(i));
        }
        return powers;
    }();
    if (digits < table_size) {
        return table[static_cast<std::size_t>(digits)];
    }
    return std::pow(10.0, -digits);
}

// The last step of "convert a string to a number": the value of its parts, each digit
// sequence accumulated in a double (value x 10 + digit).
double number_from_parts(
    double sign, double integer_part, double fraction, double fraction_digits, double exponent_sign, double exponent)
{
    double mantissa = (negative_power_of_ten(fraction_digits) * fraction + integer_part) * sign;
    // NOTE: a zero mantissa stays zero; the formula alone would give 0 x infinity = NaN
    // for a huge exponent such as "0e999".
    if (mantissa == 0) {
        return mantissa;
    }
    // OPTIMIZATION: 10 to the power 0 is exactly 1 (C, pow), so no exponent changes nothing.
    if (exponent == 0) {
        return mantissa;
    }
    return std::pow(10.0, exponent_sign * exponent) * mantissa;
}

}

double css_string_to_number(std::string_view s)
{
    std::size_t i = 0;
    double sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        sign = s[i] == '-' ? -1 : 1;
        ++i;
    }
    double integer_part = 0;
    while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) {
        integer_part = integer_part * 10 + (s[i] - '0');
        ++i;
    }
    double fraction = 0;
    double fraction_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) {
            fraction = fraction * 10 + (s[i] - '0');
            fraction_digits += 1;
            ++i;
        }
    }
    double exponent_sign = 1;
    double exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            exponent_sign = s[i] == '-' ? -1 : 1;
            ++i;
        }
        while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) {
            exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
    }
    return number_from_parts(sign, integer_part, fraction, fraction_digits, exponent_sign, exponent);
}

// CSS Syntax, consume a numeric token (bytes only: a number is ASCII).
void CssTokenizer::consume_numeric_token(CssToken& token)
{
    // OPTIMIZATION: the parts of the number are accumulated while its characters are
    // collected, as `css_string_to_number` would accumulate them from the collected text.
    double sign = 1;
    auto first = byte_at(m_position);
    if (first == '+' || first == '-') {
        sign = first == '-' ? -1 : 1;
        ++m_position;
    }
    double integer_part = 0;
    while (is_digit(byte_at(m_position))) {
        integer_part = integer_part * 10 + (byte_at(m_position) - '0');
        ++m_position;
    }
    bool non_integer = false;
    double fraction = 0;
    double fraction_digits = 0;
    if (byte_at(m_position) == '.' && is_digit(byte_at(m_position + 1))) {
        non_integer = true;
        m_position += 1;
        while (is_digit(byte_at(m_position))) {
            fraction = fraction * 10 + (byte_at(m_position) - '0');
            fraction_digits += 1;
            ++m_position;
        }
    }
    double exponent_sign = 1;
    double exponent = 0;
    auto e = byte_at(m_position);
    if (e == 'e' || e == 'E') {
        auto next = byte_at(m_position + 1);
        std::size_t digits_at = 0;
        if (is_digit(next)) {
            digits_at = m_position + 1;
        } else if ((next == '+' || next == '-') && is_digit(byte_at(m_position + 2))) {
            digits_at = m_position + 2;
            exponent_sign = next == '-' ? -1 : 1;
        }
        if (digits_at != 0) {
            non_integer = true;
            m_position = digits_at;
            while (is_digit(byte_at(m_position))) {
                exponent = exponent * 10 + (byte_at(m_position) - '0');
                ++m_position;
            }
        }
    }
    token.number
        = static_cast<float>(number_from_parts(sign, integer_part, fraction, fraction_digits, exponent_sign, exponent));
    if (next_would_start_identifier()) {
        token.kind = kind_dimension;
        token.non_integer = non_integer ? 1 : 0;
        token.text.assign_unaliased(consume_name());
        return;
    }
    if (byte_at(m_position) == '%') {
        ++m_position;
        token.kind = kind_percentage;
        token.non_integer = 0;
        return;
    }
    token.kind = kind_number;
    token.non_integer = non_integer ? 1 : 0;
}

double CssTokenizer::number_with_fraction(double sign, double integer_part, double fraction, double fraction_digits)
{
    return number_from_parts(sign, integer_part, fraction, fraction_digits, 1, 0);
}

// CSS Syntax, consume an ident-like token.
void CssTokenizer::consume_ident_like_token(CssToken& token)
{
    token.text.assign_unaliased(consume_name());
    if (byte_at(m_position) != '(') {
        token.kind = kind_ident;
        return;
    }
    ++m_position;
    if (!equals_ignoring_ascii_case(token.text, "url")) {
        token.kind = kind_function_token;
        return;
    }
    while (is_whitespace(byte_at(m_position))) {
        ++m_position;
    }
    auto next = byte_at(m_position);
    if (next == '"' || next == '\'') {
        // Exactly one whitespace stays before the quote, as the standard's two-code-point
        // look-ahead leaves it.
        if (is_whitespace(byte_at(m_position - 1))) {
            --m_position;
        }
        token.kind = kind_function_token;
        return;
    }
    token.text.clear();
    m_scratch.clear();
    consume_url_token(token);
    if (token.kind == kind_url) {
        token.text.assign_unaliased(m_scratch);
    }
}

// CSS Syntax, consume a url token (after "url(" and its whitespace).
void CssTokenizer::consume_url_token(CssToken& token)
{
    token.kind = kind_url;
    for (;;) {
        auto c = consume();
        if (c == ')' || c == 0) {
            return;
        }
        if (is_whitespace(c)) {
            while (is_whitespace(byte_at(m_position))) {
                ++m_position;
            }
            auto next = peek();
            if (next == ')') {
                consume();
                return;
            }
            if (next == 0) {
                return;
            }
            consume_bad_url_remnants();
            token.kind = kind_bad_url;
            return;
        }
        if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
            consume_bad_url_remnants();
            token.kind = kind_bad_url;
            return;
        }
        if (c == '\\') {
            if (peek() == '\n') {
                consume_bad_url_remnants();
                token.kind = kind_bad_url;
                return;
            }
            push_utf8_code_point(m_scratch, consume_escape());
            continue;
        }
        m_scratch.append(m_text, m_mark, m_position - m_mark);
    }
}

// CSS Syntax, consume the remnants of a bad url.
void CssTokenizer::consume_bad_url_remnants()
{
    for (;;) {
        auto c = consume();
        if (c == ')' || c == 0) {
            return;
        }
        if (c == '\\' && peek() != '\n') {
            consume_escape();
        }
    }
}

bool CssTokenizer::next_token(CssToken& token)
{
    // The record is reset field by field: its texts keep their buffers.
    token.kind = kind_none;
    token.text.clear();
    token.source_text.clear();
    token.number = 0;
    token.non_integer = 0;
    token.hash_is_id = 0;
    token.children.clear();
    return next_token_into_fresh(token);
}

bool CssTokenizer::next_token_out_of_line(CssToken& token)
{
    {
        // 1. Comments, only between tokens.
        if (byte_at(m_position) == '/') {
            consume_comments();
        }
        // 2. One token.
        auto start = m_position;
        auto c = consume();
        // OPTIMIZATION: the first byte picks the branch through a table (ASCII), and a
        // one-byte delim sets its texts directly.
        auto byte_class = c < 0x80 ? first_byte_classes[c] : FirstByte::NameStart;
        switch (byte_class) {
        case FirstByte::End:
            return false;
        case FirstByte::Delim:
            token.kind = static_cast<std::int32_t>(c);
            token.source_text.assign_char(static_cast<char>(c));
            return true;
        case FirstByte::Whitespace:
            while (is_whitespace(byte_at(m_position))) {
                ++m_position;
            }
            token.kind = kind_whitespace;
            break;
        case FirstByte::Quote:
            consume_string_token(token, c);
            break;
        case FirstByte::Hash:
            if (is_name_code_point(peek(0)) || is_valid_escape(peek(0), peek(1))) {
                token.kind = kind_hash;
                token.hash_is_id = next_would_start_identifier() ? 1 : 0;
                token.text.assign_unaliased(consume_name());
            } else {
                token.kind = '#';
            }
            break;
        case FirstByte::PlusOrDot:
            reconsume();
            if (next_would_start_number()) {
                // A "+" number is not tried inline (the other numbers were, before this).
                if (c == '+' && m_short_paths && consume_plain_numeric_token(token, start)) {
                    return true;
                }
                consume_numeric_token(token);
            } else {
                consume();
                token.kind = static_cast<std::int32_t>(c);
            }
            break;
        case FirstByte::Minus:
            reconsume();
            if (next_would_start_number()) {
                consume_numeric_token(token);
            } else {
                consume();
                auto next = peek(0);
                if (next == '-' && peek(1) == '>') {
                    m_position += 2;
                    token.kind = kind_cdc;
                } else if (next == '-' || next == '_' || is_letter(next) || next >= 0x80
                    || is_valid_escape(next, peek(1))) {
                    reconsume();
                    consume_ident_like_token(token);
                } else {
                    token.kind = '-';
                }
            }
            break;
        case FirstByte::Less:
            if (byte_at(m_position) == '!' && byte_at(m_position + 1) == '-' && byte_at(m_position + 2) == '-') {
                m_position += 3;
                token.kind = kind_cdo;
            } else {
                token.kind = '<';
            }
            break;
        case FirstByte::At:
            if (next_would_start_identifier()) {
                token.kind = kind_at_keyword;
                token.text.assign_unaliased(consume_name());
            } else {
                token.kind = '@';
            }
            break;
        case FirstByte::Backslash:
            if (byte_at(m_position) != '\n') {
                reconsume();
                consume_ident_like_token(token);
            } else {
                token.kind = '\\';
            }
            break;
        case FirstByte::Digit:
            m_position = start;
            consume_numeric_token(token);
            break;
        case FirstByte::NameStart:
            // Plain ASCII idents and function tokens were read inline, before this.
            reconsume();
            consume_ident_like_token(token);
            break;
        }
        // 3. The exact slice consumed. NOTE: copied from the text, not from `token.text`
        // (often the same bytes): reading bytes just stored defeats store forwarding.
        token.source_text.assign_unaliased(slice(start));
        return true;
    }
}

CssTokenList CssTokenizer::run()
{
    m_position = 0;
    m_mark = 0;
    m_current = 0;
    CssTokenList tokens;
    // OPTIMIZATION: CSS averages two or more bytes per token; one reservation spares
    // the repeated growth (and moving) of a large array.
    tokens.reserve(m_text.size() / 2 + 1);
    // OPTIMIZATION: each token is written in place.
    for (;;) {
        if (!next_token_into_fresh(tokens.emplace_back())) {
            tokens.pop_back();
            return tokens;
        }
    }
}

}
