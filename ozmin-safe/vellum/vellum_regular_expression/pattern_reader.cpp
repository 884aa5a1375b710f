/*
 * Turns pattern text into a flat list of units once, up front, and then moves an index over that
 * list. The constructor runs decode_utf8_at from sequence to sequence and stores each unit with
 * its byte span. Index and byte offset move together: seek and advance take the offset from the
 * end of the unit just before the index, which keeps positions in source bytes whatever the unit
 * size.
 */
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_reader.h"

#include <limits>
#include <string>

#include "base/check.h"

namespace vellum::regular_expression {

std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        return { lead, 1 };
    }
    if (lead >= 0xC2 && lead <= 0xDF && continuation(at + 1)) {
        return { static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F)), 2 };
    }
    if (lead >= 0xE0 && lead <= 0xEF && continuation(at + 1) && continuation(at + 2)) {
        char32_t value = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        // Refuses overlong forms: E0 80 80 would give 0, so it falls through and ends up as three
        // separate U+FFFD units.
        if (value >= 0x800) {
            return { value, 3 };
        }
    }
    if (lead >= 0xF0 && lead <= 0xF4 && continuation(at + 1) && continuation(at + 2) && continuation(at + 3)) {
        char32_t value = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6)
            | (byte(at + 3) & 0x3F);
        if (value >= 0x10000 && value <= 0x10FFFF) {
            return { value, 4 };
        }
    }
    return { 0xFFFD, 1 };
}

PatternReader::PatternReader(std::string_view text, bool unicode_mode)
    : m_source(text)
{
    BASE_CHECK(text.size() < std::numeric_limits<std::uint32_t>::max());
    m_units.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto [code_point, length] = decode_utf8_at(text, at);
        auto start = static_cast<std::uint32_t>(at);
        auto end = static_cast<std::uint32_t>(at + length);
        if (!unicode_mode && code_point > 0xFFFF) {
            // U+1F600 gives 0xF600 >> 10 = 0x3D, so 0xD83D, and then 0x200 | 0xDC00 = 0xDE00.
            m_units.push_back({ start, end, ((code_point - 0x10000) >> 10) + 0xD800 });
            m_units.push_back({ start, end, (code_point & 0x3FF) | 0xDC00 });
        } else {
            m_units.push_back({ start, end, code_point });
        }
        at += length;
    }
}

void PatternReader::seek(std::size_t index)
{
    BASE_CHECK(index <= m_units.size());
    m_index = index;
    m_offset = index == 0 ? 0 : m_units[index - 1].end;
}

std::uint32_t PatternReader::next_start() const
{
    if (at_end()) {
        return static_cast<std::uint32_t>(m_source.size());
    }
    return m_units[m_index].start;
}

void PatternReader::advance(std::size_t count)
{
    BASE_CHECK(m_index + count <= m_units.size());
    m_index += count;
    // At index 0 no unit comes before, so advance(0) there must leave the offset at 0.
    if (m_index > 0) {
        m_offset = m_units[m_index - 1].end;
    }
}

}
