#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "brindle/tamsin/parse_error.h"
#include "brindle/tamsin/token.h"

namespace brindle::tamsin {

// Walks UTF-8 input one code point at a time with its position. Carriage returns
// become line feeds (CR LF counts once), refused code points and ill-formed bytes
// become U+FFFD with an error recorded. `mark` and `reset_to_mark` let the tokenizer
// and the character-reference matcher go back. One cursor per parse; it borrows the
// input and the error list, which outlive it.
class SourceCursor {
public:
    SourceCursor(std::string_view input, ErrorList& errors, std::uint32_t tab_stop = 8);

    std::int32_t current() const { return m_current; }
    std::size_t position() const { return m_position; }
    std::size_t end() const { return m_end; }
    std::uint32_t width() const { return m_width; }
    TextPosition pos() const { return m_pos; }
    std::size_t mark_position() const { return m_mark; }
    TextPosition mark_pos() const { return m_mark_pos; }
    std::string_view input() const { return m_input; }

    void advance()
    {
        if (m_current < 0) {
            return;
        }
        m_pos.offset += m_width;
        if (m_current == '\n') {
            m_pos.line += 1;
            m_pos.column = 1;
        } else if (m_current == '\t') {
            m_pos.column = m_tab_stop * (m_pos.column / m_tab_stop + 1);
        } else {
            m_pos.column += 1;
        }
        m_position += m_width;
        read_current();
    }

    void mark()
    {
        m_mark = m_position;
        m_mark_pos = m_pos;
    }
    void reset_to_mark()
    {
        m_position = m_mark;
        m_pos = m_mark_pos;
        read_current();
    }

    // Consumes `literal` when the next bytes are exactly it (or equal ignoring ASCII
    // letter case); otherwise moves nothing. `literal` is ASCII.
    bool consume_if_match(std::string_view literal, bool case_sensitive);
    // Advances `n` code points when `n` > 0 and `n` bytes remain; else nothing.
    void advance_by(std::size_t n);

    // OPTIMIZATION: moves over `n` bytes (no CR, no refused code point, UTF-8 only
    // in well-formed sequences) at once, with the line and column updates `advance`
    // would make. `lines` and `column_after` describe those bytes: LF count and the
    // column after.
    void skip_plain_ascii(std::size_t n, std::uint32_t lines, std::uint32_t column_after)
    {
        m_pos.offset += static_cast<std::uint32_t>(n);
        m_pos.line += lines;
        m_pos.column = column_after;
        m_position += n;
        read_current();
    }
    // OPTIMIZATION: `skip_plain_ascii` of `n` bytes without LF or TAB, the column
    // moving by `n`. Line and column are written as one 8-byte word: the next token's
    // start reads them back as one right after, and a load covering two smaller stores waits
    // for them to reach the cache instead of taking the value from the store.
    void skip_plain_ascii_on_line(std::size_t n)
    {
        if constexpr (std::endian::native == std::endian::little && offsetof(TextPosition, line) == 0
            && offsetof(TextPosition, column) == 4) {
            std::uint64_t line_and_column = 0;
            std::memcpy(&line_and_column, &m_pos, sizeof line_and_column);
            // The column wraps as a 32-bit sum would: its carry leaves the word.
            line_and_column += std::uint64_t { static_cast<std::uint32_t>(n) } << 32;
            // TextPosition is trivially copyable; only its default member values
            // make it non-trivial to construct.
            std::memcpy(static_cast<void*>(&m_pos), &line_and_column, sizeof line_and_column);
            m_pos.offset += static_cast<std::uint32_t>(n);
            m_position += n;
            read_current();
        } else {
            skip_plain_ascii(n, 0, m_pos.column + static_cast<std::uint32_t>(n));
        }
    }
    std::uint32_t tab_stop() const { return m_tab_stop; }

    void read_current()
    {
        if (m_position >= m_end) {
            m_current = -1;
            m_width = 0;
            return;
        }
        auto byte = static_cast<unsigned char>(m_input[m_position]);
        // OPTIMIZATION: printable ASCII, TAB, LF and FF decode to themselves.
        if (decodes_to_itself[byte] != 0) [[likely]] {
            m_current = byte;
            m_width = 1;
            return;
        }
        read_current_slow(byte);
    }

private:
    // The bytes that `read_current` takes as they are: printable ASCII, TAB, LF and FF.
    static constexpr auto decodes_to_itself = [] {
        std::array<std::uint8_t, 256> table {};
        for (int b = 0x20; b < 0x7F; ++b) {
            table[b] = 1;
        }
        table['\t'] = 1;
        table['\n'] = 1;
        table['\f'] = 1;
        return table;
    }();

    void read_current_slow(unsigned char byte);
    void record(ParseErrorKind kind, std::size_t width);

    std::string_view m_input;
    ErrorList* m_errors;
    std::size_t m_position { 0 };
    std::size_t m_mark { 0 };
    std::size_t m_end { 0 };
    std::uint32_t m_width { 0 };
    std::int32_t m_current { -1 };
    TextPosition m_pos { 1, 1, 0 };
    TextPosition m_mark_pos {};
    std::uint32_t m_tab_stop { 8 };
};

// True for the code points the input stream refuses (controls other than NUL, TAB,
// LF, FF and CR; noncharacters).
constexpr bool is_refused_code_point(std::int32_t c)
{
    return (c >= 1 && c <= 8) || c == 11 || (c >= 14 && c <= 31) || (c >= 127 && c <= 159)
        || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Unicode Standard, "Well-Formed UTF-8 Byte Sequences": what a lead byte needs. The
// allowed range of the second byte depends on the lead; later bytes are always 80..BF.
struct Utf8Lead {
    // Continuation bytes that follow.
    std::uint32_t needed { 0 };
    // The lead byte's bits of the code point.
    std::int32_t value { 0 };
    unsigned char low { 0x80 };
    unsigned char high { 0xBF };
};

// The needs of `byte` as a lead byte; false for a byte that starts no sequence (ASCII,
// 80..C1 and F5..FF).
constexpr bool utf8_lead(unsigned char byte, Utf8Lead& lead)
{
    lead = Utf8Lead {};
    if (byte >= 0xC2 && byte <= 0xDF) {
        lead.needed = 1;
        lead.value = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        lead.needed = 2;
        lead.value = byte & 0x0F;
        if (byte == 0xE0) {
            lead.low = 0xA0;
        } else if (byte == 0xED) {
            lead.high = 0x9F;
        }
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        lead.needed = 3;
        lead.value = byte & 0x07;
        if (byte == 0xF0) {
            lead.low = 0x90;
        } else if (byte == 0xF4) {
            lead.high = 0x8F;
        }
    } else {
        return false;
    }
    return true;
}

}
