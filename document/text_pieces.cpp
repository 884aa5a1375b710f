/*
 * Splits UTF-8 text into clusters and spaces for measuring and line breaking. Two decoders feed
 * two separate rule sets: `split_clusters` reads leniently and uses the spacing rules, while
 * `cluster_boundaries` and `ClusterBoundaryCursor` read strictly, use the break rules and also
 * pair regional indicators. The last two must keep identical joining rules, since one finds all
 * offsets at once and the other finds them on demand. The split functions return views into the
 * caller's text, which must outlive them.
 */
#include "document/text_pieces.h"

#include <algorithm>

namespace document {

namespace {

struct CodePoint {
    std::uint32_t value { 0 };
    std::size_t length { 1 };
};

// Lenient: the lead byte alone decides the length; a sequence cut by the end takes what is
// left.
CodePoint decode_lenient(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    // A stray continuation byte (0x80 to 0xBF) falls through to length 4 here and so swallows up
    // to three bytes after it. `at` must lie inside the text.
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    // The mask follows the length after the cut, not the one the lead byte announced. E2 80 at the
    // end of a text is read as two bytes and gives (0x02 << 6) | 0 = 0x80.
    std::uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return { value, length };
}

// Strict enough to find code points: a lead byte needs its whole sequence, else the byte
// stands alone with its own value.
CodePoint decode_strict(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // Subtraction-free bounds check: a sequence ending exactly at the end of the text is still
    // whole. The bytes after the lead are not checked to be continuation bytes.
    if (length == 1 || at + length > text.size()) {
        return { lead, 1 };
    }
    std::uint32_t value = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return { value, length };
}

bool in(std::uint32_t c, std::uint32_t low, std::uint32_t high) { return c >= low && c <= high; }

bool extends_for_spacing(std::uint32_t c)
{
    return in(c, 0x300, 0x36F) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF)
        || in(c, 0xFE00, 0xFE0F) || in(c, 0xFE20, 0xFE2F) || in(c, 0x1F3FB, 0x1F3FF) || in(c, 0xE0020, 0xE007F)
        || c == 0x200D;
}

bool extends_for_breaks(std::uint32_t c)
{
    return in(c, 0x300, 0x36F) || in(c, 0x483, 0x489) || in(c, 0x591, 0x5BD) || in(c, 0x610, 0x61A)
        || in(c, 0x64B, 0x65F) || in(c, 0x900, 0x903) || in(c, 0x93A, 0x94F) || in(c, 0x1AB0, 0x1AFF)
        || in(c, 0x1DC0, 0x1DFF) || in(c, 0x200C, 0x200D) || in(c, 0x20D0, 0x20FF) || in(c, 0xFE00, 0xFE0F)
        || in(c, 0xFE20, 0xFE2F) || in(c, 0x1F3FB, 0x1F3FF) || in(c, 0xE0020, 0xE007F) || in(c, 0xE0100, 0xE01EF);
}

bool is_space_at(std::string_view text, std::size_t at, std::size_t& length)
{
    if (text[at] == ' ') {
        length = 1;
        return true;
    }
    // Stepping over the text byte by byte cannot match inside another character of valid UTF-8,
    // because C2 occurs there just as a lead byte.
    if (text[at] == '\xC2' && at + 1 < text.size() && text[at + 1] == '\xA0') {
        length = 2;
        return true;
    }
    return false;
}

}

std::vector<std::string_view> split_clusters(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::uint32_t previous = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto point = decode_lenient(text, at);
        // `at > 0` keeps the first piece from being empty, and a text that starts with a combining
        // mark keeps that mark in its first piece. `previous` carries the joiner forward, so the
        // code point after U+200D stays in the same piece.
        if (at > 0 && !extends_for_spacing(point.value) && previous != 0x200D) {
            pieces.push_back(text.substr(start, at - start));
            start = at;
        }
        previous = point.value;
        at += point.length;
    }
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

std::vector<std::string_view> split_at_spaces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (is_space_at(text, at, length)) {
            // Two spaces in a row, or one at the start, leave no run between them, and no empty
            // piece is added for it.
            if (at > start) {
                pieces.push_back(text.substr(start, at - start));
            }
            pieces.push_back(text.substr(at, length));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

ClusterBoundaryCursor::ClusterBoundaryCursor(std::string_view text, std::size_t start)
    : m_text(text)
    , m_start(std::min(start, text.size()))
    , m_position(m_start)
{
    m_found.push_back(m_start);
    // A start at the end of the text or on a NUL leaves just the 0th boundary, the start itself.
    // The joining state begins empty, so a start inside a cluster or an indicator pair would give
    // other boundaries than the whole text has.
    m_done = m_start >= text.size() || text[m_start] == '\0';
}

std::optional<std::uint64_t> ClusterBoundaryCursor::at(std::size_t index)
{
    // Scanning resumes where the last call stopped, and found offsets are kept, so asking for an
    // earlier index costs no decoding.
    while (index >= m_found.size() && !m_done) {
        if (m_text[m_position] == '\0') {
            // The text ends at its first NUL byte.
            if (m_position > m_start) {
                m_found.push_back(m_position);
            }
            m_done = true;
            break;
        }
        // The same rules as `cluster_boundaries`, which an ASCII text also meets byte by byte.
        auto point = decode_strict(m_text, m_position);
        bool const indicator = in(point.value, 0x1F1E6, 0x1F1FF);
        // An indicator joins when an odd number of them came directly before it. In a run of four,
        // the second and fourth join, which leaves two pairs.
        bool const joins
            = extends_for_breaks(point.value) || m_previous == 0x200D || (indicator && m_indicators % 2 == 1);
        if (m_position > m_start && !joins) {
            m_found.push_back(m_position);
        }
        m_indicators = indicator ? m_indicators + 1 : 0;
        m_previous = point.value;
        m_position += point.length;
        // The text's length is the last boundary. It is added here because the loop adds an offset
        // when it meets the code point that starts there, and none starts at the end.
        if (m_position >= m_text.size()) {
            m_found.push_back(m_text.size());
            m_done = true;
        }
    }
    if (index < m_found.size()) {
        return m_found[index];
    }
    return std::nullopt;
}

std::vector<std::uint64_t> cluster_boundaries(std::string_view text)
{
    std::vector<std::uint64_t> boundaries;
    bool printable = true;
    for (unsigned char c : text) {
        printable = printable && c >= 0x20 && c <= 0x7E;
    }
    // Printable ASCII has no joining code points, so each byte is a cluster and decoding can be
    // skipped. An empty text also comes this way and yields the single boundary 0.
    if (printable) {
        boundaries.reserve(text.size() + 1);
        for (std::size_t i = 0; i <= text.size(); ++i) {
            boundaries.push_back(i);
        }
        return boundaries;
    }
    boundaries.push_back(0);
    std::uint32_t previous = 0;
    std::size_t indicators = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto point = decode_strict(text, at);
        bool const indicator = in(point.value, 0x1F1E6, 0x1F1FF);
        bool const joins = extends_for_breaks(point.value) || previous == 0x200D || (indicator && indicators % 2 == 1);
        if (at > 0 && !joins) {
            boundaries.push_back(at);
        }
        indicators = indicator ? indicators + 1 : 0;
        previous = point.value;
        at += point.length;
    }
    if (!text.empty()) {
        boundaries.push_back(text.size());
    }
    return boundaries;
}

std::size_t count_spaces(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (is_space_at(text, at, length)) {
            ++count;
            at += length;
        } else {
            ++at;
        }
    }
    return count;
}

}
