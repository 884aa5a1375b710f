/*
 * Decodes the code point the cursor stands on when the inline table in read_current cannot take
 * its byte as it is, and holds the moves of several steps. A decode leaves m_current and m_width
 * for advance to use; bad input gives U+FFFD, a recorded error and a width of at least 1, so a
 * walk keeps moving. The longer moves check the byte count first and then go through advance,
 * which keeps line and column right.
 */
#include "brindle/tamsin/source_cursor.h"

#include "base/check.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"

namespace brindle::tamsin {

SourceCursor::SourceCursor(std::string_view input, ErrorList& errors, std::uint32_t tab_stop)
    : m_input(input)
    , m_errors(&errors)
    , m_end(input.size())
    , m_tab_stop(tab_stop)
{
    // advance divides the column by the tab stop, so zero has to stop here.
    BASE_CHECK(tab_stop != 0);
    if (input.size() > UINT32_MAX) {
        // Offsets are 32-bit; the parse entry refuses nothing, so this is a broken promise.
        fatal(text_position_overflow);
    }
    // current() holds a value from construction on, and an error in the first code point is
    // recorded here already.
    read_current();
}

void SourceCursor::record(ParseErrorKind kind, std::size_t width)
{
    std::uint64_t packed = 0;
    // The first byte ends up highest: E2 82 packs to 0xE282.
    for (std::size_t i = 0; i < width && i < 8; ++i) {
        packed = (packed << 8) | static_cast<unsigned char>(m_input[m_position + i]);
    }
    m_errors->record(ParseError { m_position, kind, m_pos, packed });
}

// Unicode Standard, "Well-Formed UTF-8 Byte Sequences": the allowed range of the
// second byte depends on the first; later bytes are always 80..BF.
void SourceCursor::read_current_slow(unsigned char byte)
{
    if (byte < 0x80) {
        std::int32_t c = byte;
        if (c == '\r') {
            c = '\n';
            if (m_position + 1 < m_end && m_input[m_position + 1] == '\n') {
                // Stand on the LF: the CR is never delivered.
                m_position += 1;
                // The text offset moves along with m_position, so in a, CR, LF, b the b gets
                // offset 3.
                m_pos.offset += 1;
            }
            m_current = c;
            m_width = 1;
            return;
        }
        m_width = 1;
        if (is_refused_code_point(c)) {
            record(ParseErrorKind::InvalidUtf8, 1);
            m_current = 0xFFFD;
            return;
        }
        m_current = c;
        return;
    }
    Utf8Lead lead;
    if (!utf8_lead(byte, lead)) {
        // 80..C1 and F5..FF never start a sequence.
        m_width = 1;
        record(ParseErrorKind::InvalidUtf8, 1);
        m_current = 0xFFFD;
        return;
    }
    auto needed = lead.needed;
    auto value = lead.value;
    auto low = lead.low;
    auto high = lead.high;
    for (std::uint32_t j = 1; j <= needed; ++j) {
        if (m_position + j >= m_end) {
            m_width = static_cast<std::uint32_t>(m_end - m_position);
            record(ParseErrorKind::TruncatedUtf8, m_width);
            m_current = 0xFFFD;
            return;
        }
        auto next = static_cast<unsigned char>(m_input[m_position + j]);
        // For ED A0 80 the lead caps the second byte at 9F, so A0 fails at j = 1 with width 1; A0
        // and 80 are then read as bad leads of their own, three U+FFFD in all.
        if (next < low || next > high) {
            // The byte that broke the sequence starts the next code point.
            m_width = j;
            record(ParseErrorKind::InvalidUtf8, j);
            m_current = 0xFFFD;
            return;
        }
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    m_width = needed + 1;
    // Well-formed bytes can still give a refused code point: EF BF BE decodes to U+FFFE, and one
    // U+FFFD stands for all three bytes.
    if (is_refused_code_point(value)) {
        record(ParseErrorKind::InvalidUtf8, m_width);
        m_current = 0xFFFD;
        return;
    }
    m_current = value;
}

bool SourceCursor::consume_if_match(std::string_view literal, bool case_sensitive)
{
    if (m_position + literal.size() > m_end) {
        return false;
    }
    auto next = m_input.substr(m_position, literal.size());
    if (case_sensitive ? next != literal : !equals_ignoring_ascii_case(next, literal)) {
        return false;
    }
    // One advance per byte fits because the literal is ASCII.
    for (std::size_t i = 0; i < literal.size(); ++i) {
        advance();
    }
    return true;
}

void SourceCursor::advance_by(std::size_t n)
{
    if (n == 0 || m_position + n > m_end) {
        return;
    }
    // The check above counts bytes but the steps count code points; if wide ones use up the input
    // early, the remaining calls do nothing.
    for (std::size_t i = 0; i < n; ++i) {
        advance();
    }
}

}
