#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brindle/css/css_token.h"

namespace brindle::css {

// Input preprocessing of CSS Syntax: form feed and CR (and CR LF) become LF, a zero
// byte becomes U+FFFD. Every caller applies it before tokenizing.
std::string preprocess_css_text(std::string_view bytes);

// Reads one code point of UTF-8 at `position` and advances past it. At the end of the
// bytes, or at a zero byte, yields 0 and does not advance. Continuation bytes are not
// validated (the input is already valid UTF-8); a stray byte, or a sequence that
// would give an ASCII code point, gives U+FFFD, so text that is not UTF-8 still
// tokenizes to its end.
std::uint32_t decode_utf8_code_point(std::string_view bytes, std::size_t& position);

// Appends `code_point` in UTF-8; surrogates and values above U+10FFFF are not appended.
void push_utf8_code_point(std::string& text, std::uint32_t code_point);

namespace detail {

// What the first byte of a token lets the inline reader do.
enum class CssFastStart : std::uint8_t { Other, Delim, Whitespace, Name, Digit, Dot, Hash, Minus };

// ASCII only: a delim that is a token of its own ("/" may start a comment), whitespace,
// a digit, a letter or "_", ".", "#", or "-".
inline constexpr auto css_fast_starts = [] {
    std::array<CssFastStart, 128> table {};
    for (std::size_t c = 1; c < 128; ++c) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (c == ' ' || c == '\n' || c == '\t') {
            table[c] = CssFastStart::Whitespace;
        } else if (digit) {
            table[c] = CssFastStart::Digit;
        } else if (c == '.') {
            table[c] = CssFastStart::Dot;
        } else if (c == '#') {
            table[c] = CssFastStart::Hash;
        } else if (c == '-') {
            table[c] = CssFastStart::Minus;
        } else if (letter) {
            table[c] = CssFastStart::Name;
        } else if (!digit && c != '"' && c != '\'' && c != '#' && c != '+' && c != '.' && c != '-' && c != '<'
            && c != '@' && c != '\\' && c != '/') {
            table[c] = CssFastStart::Delim;
        }
    }
    return table;
}();

inline constexpr std::array<CssFastStart, 128> css_no_fast_starts {};

// ASCII letters, digits, "_" and "-".
inline constexpr auto css_ascii_name_bytes = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 128; ++c) {
        table[static_cast<std::size_t>(c)]
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
    return table;
}();

}

// One tokenizer run over a preprocessed text (CSS Syntax tokenization).
class CssTokenizer {
public:
    explicit CssTokenizer(std::string text)
        : m_text(std::move(text))
    {
    }

    // Tokenizes the whole text from the start; no end-of-input token is stored.
    CssTokenList run();

    // Reads the next token into `token` (from the current position; a fresh tokenizer
    // starts at the beginning); false at the end of the text. `run` is this in a loop.
    bool next_token(CssToken& token);
    // `next_token` into a token as its default constructor leaves it (kind 0, no texts,
    // no children), which spares resetting it.
    // OPTIMIZATION: one-byte delims, whitespace and plain ASCII idents are read inline; the
    // other tokens out of line.
    bool next_token_into_fresh(CssToken& token) { return read_token_inline(token); }
    // `next_token_into_fresh`, always inlined: for the few loops that read most tokens.
    [[gnu::always_inline]] bool read_token_inline(CssToken& token)
    {
        auto const* bytes = m_text.c_str();
        auto start = m_position;
        auto c = static_cast<unsigned char>(bytes[start]);
        // Numbers meet below, so that their reader is inlined once.
        bool number = false;
        switch (c < 0x80 ? (*m_fast_starts)[c] : detail::CssFastStart::Other) {
        case detail::CssFastStart::Delim:
            m_mark = start;
            m_current = c;
            m_position = start + 1;
            token.kind = static_cast<std::int32_t>(c);
            token.source_text.assign_char_into_empty(static_cast<char>(c));
            return true;
        case detail::CssFastStart::Whitespace: {
            auto end = start + 1;
            while (bytes[end] == ' ' || bytes[end] == '\n' || bytes[end] == '\t') {
                ++end;
            }
            m_mark = start;
            m_current = c;
            m_position = end;
            token.kind = kind_whitespace;
            token.source_text.assign_into_empty(std::string_view(bytes + start, end - start));
            return true;
        }
        case detail::CssFastStart::Name:
            if (read_name_token(token, bytes, start, start + 1)) {
                return true;
            }
            break;
        case detail::CssFastStart::Minus: {
            // A number, a name (not "-->", which is a CDC), or the general steps.
            auto second = static_cast<unsigned char>(bytes[start + 1]);
            if ((second >= '0' && second <= '9')
                || (second == '.' && bytes[start + 2] >= '0' && bytes[start + 2] <= '9')) {
                number = true;
                break;
            }
            if (second == '-' && bytes[start + 2] == '>') {
                break;
            }
            if (second == '-' || (second < 0x80 && detail::css_fast_starts[second] == detail::CssFastStart::Name)) {
                if (read_name_token(token, bytes, start, start + 2)) {
                    return true;
                }
            }
            break;
        }
        case detail::CssFastStart::Digit:
            number = true;
            break;
        case detail::CssFastStart::Dot:
            // A "." before a digit starts a number; any other is a delim.
            if (bytes[start + 1] >= '0' && bytes[start + 1] <= '9') {
                number = true;
                break;
            }
            m_mark = start;
            m_current = c;
            m_position = start + 1;
            token.kind = '.';
            token.source_text.assign_char_into_empty('.');
            return true;
        case detail::CssFastStart::Hash: {
            // A hash of ASCII name bytes after "#" that starts with a letter, "_" or a digit
            // (only the first two make an id), ended by an ASCII byte other than "\\".
            auto first = static_cast<unsigned char>(bytes[start + 1]);
            bool digit = first >= '0' && first <= '9';
            if (!digit && (first >= 0x80 || detail::css_fast_starts[first] != detail::CssFastStart::Name)) {
                break;
            }
            auto end = start + 2;
            while (detail::css_ascii_name_bytes[static_cast<unsigned char>(bytes[end])]) {
                ++end;
            }
            auto next = static_cast<unsigned char>(bytes[end]);
            if (next >= 0x80 || next == '\\') {
                break;
            }
            m_position = end;
            m_mark = end;
            m_current = next;
            token.kind = kind_hash;
            token.hash_is_id = digit ? 0 : 1;
            token.text.assign_into_empty(std::string_view(bytes + start + 1, end - start - 1));
            token.source_text.assign_into_empty(std::string_view(bytes + start, end - start));
            return true;
        }
        case detail::CssFastStart::Other:
            break;
        }
        if (number && consume_plain_numeric_token(token, start)) {
            return true;
        }
        return next_token_out_of_line(token);
    }

    // Off: every token is read by the general steps alone, for tests that compare the
    // short paths with them.
    void set_short_paths_for_testing(bool on)
    {
        m_short_paths = on;
        m_fast_starts = on ? &detail::css_fast_starts : &detail::css_no_fast_starts;
    }

    // For readers that drop whitespace tokens and read single-byte delims without building
    // them. Skips what would come out as whitespace tokens and the comments around them;
    // true when some whitespace was among them (a comment alone gives no whitespace token).
    bool skip_whitespace_and_comments()
    {
        // The text's terminating zero ends the loop at the end.
        auto const* bytes = m_text.c_str();
        auto position = m_position;
        bool whitespace = false;
        for (;;) {
            auto b = static_cast<unsigned char>(bytes[position]);
            if (b > ' ') {
                if (b == '/' && bytes[position + 1] == '*') {
                    m_position = position;
                    consume_comments();
                    position = m_position;
                    continue;
                }
                break;
            }
            if (b == ' ' || b == '\n' || b == '\t') {
                whitespace = true;
                ++position;
                continue;
            }
            break;
        }
        m_position = position;
        return whitespace;
    }
    // The next token when it is an ident of ASCII name bytes that starts with a letter or
    // "_" and is followed by neither "(", "\\" nor a non-ASCII byte: its name, consumed as
    // reading the token would consume it. Empty, with nothing consumed, otherwise.
    std::string_view read_plain_ident()
    {
        auto const* bytes = m_text.c_str();
        auto start = m_position;
        auto c = static_cast<unsigned char>(bytes[start]);
        if (c >= 0x80 || (*m_fast_starts)[c] != detail::CssFastStart::Name) {
            return {};
        }
        auto end = start + 1;
        while (detail::css_ascii_name_bytes[static_cast<unsigned char>(bytes[end])]) {
            ++end;
        }
        auto next = static_cast<unsigned char>(bytes[end]);
        if (next >= 0x80 || next == '\\' || next == '(') {
            return {};
        }
        m_position = end;
        m_mark = end;
        m_current = next;
        return std::string_view(bytes + start, end - start);
    }
    // The preprocessed text being read, and the offset in it of the next byte to read.
    std::string_view text() const { return m_text; }
    std::size_t position() const { return m_position; }
    // The byte where the next token starts, once comments are skipped (0 at the end).
    unsigned char next_byte() const { return static_cast<unsigned char>(m_text.c_str()[m_position]); }
    // Consumes the next byte, which must be a delim that is a token of its own ("{", "}",
    // "(", ")", "[", "]", ",", ":", ";"): what reading that token would do.
    void skip_delim_byte()
    {
        m_mark = m_position;
        m_current = byte_at(m_position);
        ++m_position;
    }

    // Moves on to `position` (not before the current one), past bytes a reader took as
    // tokens it knew without reading them again.
    void skip_read_bytes(std::size_t position)
    {
        m_position = position;
        m_mark = position;
    }

private:
    bool next_token_out_of_line(CssToken& token);
    // An ident or function token of ASCII name bytes from `start`, the bytes before `end`
    // known to be name bytes, ended by anything but "\\" or a non-ASCII byte (the text's
    // terminating zero ends it at the end), leaving the state `consume_name` would; false,
    // with nothing changed, otherwise (and for "url(" in any case).
    [[gnu::always_inline]] bool read_name_token(CssToken& token, char const* bytes, std::size_t start, std::size_t end)
    {
        while (detail::css_ascii_name_bytes[static_cast<unsigned char>(bytes[end])]) {
            ++end;
        }
        auto next = static_cast<unsigned char>(bytes[end]);
        if (next < 0x80 && next != '\\' && next != '(') {
            m_position = end;
            m_mark = end;
            m_current = next;
            token.kind = kind_ident;
            // Both from the text: reading `token.text` just stored would defeat store
            // forwarding.
            token.text.assign_into_empty(std::string_view(bytes + start, end - start));
            token.source_text.assign_into_empty(std::string_view(bytes + start, end - start));
            return true;
        }
        if (next == '('
            && !(end - start == 3 && (bytes[start] | 0x20) == 'u' && (bytes[start + 1] | 0x20) == 'r'
                && (bytes[start + 2] | 0x20) == 'l')) {
            m_position = end + 1;
            m_mark = end;
            m_current = next;
            token.kind = kind_function_token;
            token.text.assign_into_empty(std::string_view(bytes + start, end - start));
            token.source_text.assign_into_empty(std::string_view(bytes + start, end + 1 - start));
            return true;
        }
        return false;
    }
    std::uint32_t consume()
    {
        m_mark = m_position;
        // OPTIMIZATION: ASCII is read without the decoder.
        if (m_position < m_text.size()) {
            auto b = static_cast<unsigned char>(m_text[m_position]);
            if (b != 0 && b < 0x80) {
                ++m_position;
                m_current = b;
                return b;
            }
        }
        m_current = decode_utf8_code_point(m_text, m_position);
        return m_current;
    }
    void reconsume() { m_position = m_mark; }
    std::uint32_t peek(std::size_t ahead = 0) const;
    unsigned char byte_at(std::size_t position) const
    {
        return position < m_text.size() ? static_cast<unsigned char>(m_text[position]) : 0;
    }
    bool next_would_start_identifier() const;
    bool next_would_start_number() const;

    void consume_comments();
    void consume_string_token(CssToken& token, std::uint32_t quote);
    std::uint32_t consume_escape();
    void consume_css_name(std::string& out);
    // The name at the position: a view of the text itself when it holds no escape or
    // non-ASCII code point, else of `m_scratch`.
    std::string_view consume_name();
    std::string_view slice(std::size_t start) const
    {
        return std::string_view(m_text).substr(start, m_position - start);
    }
    void consume_numeric_token(CssToken& token);
    // OPTIMIZATION: the whole token from `start` (a digit, or a sign or "." before one)
    // when it is digits with an optional fraction and then a unit of ASCII name bytes, a
    // "%" or nothing more (the common numbers); false, with nothing changed but `token`'s
    // unset fields, otherwise.
    [[gnu::always_inline]] bool consume_plain_numeric_token(CssToken& token, std::size_t start)
    {
        auto const* bytes = m_text.c_str();
        auto is_digit_byte = [](unsigned char b) { return b >= '0' && b <= '9'; };
        auto position = start;
        double sign = 1;
        if (bytes[position] == '+' || bytes[position] == '-') {
            sign = bytes[position] == '-' ? -1 : 1;
            ++position;
        }
        // Digits are summed as integers: up to 15 digits that is exactly what summing them in
        // doubles (value x 10 + digit) gives.
        constexpr std::size_t exact_digits = 15;
        std::uint64_t integer_part = 0;
        auto integer_start = position;
        while (is_digit_byte(static_cast<unsigned char>(bytes[position]))) {
            integer_part = integer_part * 10 + static_cast<std::uint64_t>(bytes[position] - '0');
            ++position;
        }
        auto integer_digits = position - integer_start;
        bool non_integer = false;
        std::uint64_t fraction = 0;
        std::size_t fraction_digits = 0;
        if (bytes[position] == '.' && is_digit_byte(static_cast<unsigned char>(bytes[position + 1]))) {
            non_integer = true;
            ++position;
            auto fraction_start = position;
            while (is_digit_byte(static_cast<unsigned char>(bytes[position]))) {
                fraction = fraction * 10 + static_cast<std::uint64_t>(bytes[position] - '0');
                ++position;
            }
            fraction_digits = position - fraction_start;
        }
        auto next = static_cast<unsigned char>(bytes[position]);
        // An exponent, a "-", an escape, a non-ASCII byte or a long number: the general path.
        if (next == '-' || next == '\\' || next >= 0x80 || integer_digits > exact_digits
            || fraction_digits > exact_digits) {
            return false;
        }
        if (next == 'e' || next == 'E') {
            auto after = static_cast<unsigned char>(bytes[position + 1]);
            if (is_digit_byte(after)
                || ((after == '+' || after == '-') && is_digit_byte(static_cast<unsigned char>(bytes[position + 2])))) {
                return false;
            }
        }
        auto unit_start = position;
        auto kind = kind_number;
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_') {
            while (detail::css_ascii_name_bytes[static_cast<unsigned char>(bytes[position])]) {
                ++position;
            }
            auto after = static_cast<unsigned char>(bytes[position]);
            if (after == '\\' || after >= 0x80) {
                return false;
            }
            kind = kind_dimension;
            token.text.assign_into_empty(std::string_view(bytes + unit_start, position - unit_start));
        } else if (next == '%') {
            ++position;
            kind = kind_percentage;
            non_integer = false;
        }
        token.kind = kind;
        token.non_integer = non_integer ? 1 : 0;
        // Without a fraction the formula gives the integer part with its sign (10 to the power
        // -0 is exactly 1, and 1 x 0 + i is i).
        // Signed conversions: at most 15 digits fit, and they convert in one instruction.
        auto integer_value = static_cast<double>(static_cast<std::int64_t>(integer_part));
        auto fraction_value = static_cast<double>(static_cast<std::int64_t>(fraction));
        token.number = fraction_digits == 0 ? static_cast<float>(integer_value * sign)
                                            : static_cast<float>(number_with_fraction(sign, integer_value,
                                                fraction_value, static_cast<double>(fraction_digits)));
        m_position = position;
        m_mark = position;
        m_current = static_cast<unsigned char>(bytes[position]);
        token.source_text.assign_into_empty(slice(start));
        return true;
    }
    // The value of a number with a fraction (CSS Syntax, convert a string to a number).
    static double number_with_fraction(double sign, double integer_part, double fraction, double fraction_digits);
    void consume_ident_like_token(CssToken& token);
    void consume_url_token(CssToken& token);
    void consume_bad_url_remnants();

    std::string m_text;
    std::size_t m_position { 0 };
    std::size_t m_mark { 0 };
    std::uint32_t m_current { 0 };
    // Where texts with escapes are built before they go into a token.
    std::string m_scratch;
    bool m_short_paths { true };
    // What the first byte of a token lets the inline reader do (all `Other` in tests of
    // the general steps).
    std::array<detail::CssFastStart, 128> const* m_fast_starts { &detail::css_fast_starts };
};

// CSS Syntax, "convert a string to a number", over the parts of a numeric token.
double css_string_to_number(std::string_view characters);

}
