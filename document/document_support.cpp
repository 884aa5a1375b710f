/*
 * Text and set helpers that accept any input without failing. The number parser and the cursor
 * lookup work on the text alone, without a locale or shared state, and turn what they cannot use
 * into a fixed result, 0 or "auto". The bit set is the one piece with state: inserting grows its
 * words on demand, and a lookup past their end reads as absent.
 */
#include "document/document_support.h"

#include <array>
#include <limits>

#include "css/value_text.h"

namespace document {

std::int64_t cxx_atoi(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && ((text[at] >= 0x09 && text[at] <= 0x0D) || text[at] == ' ')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr std::uint64_t limit = std::uint64_t(1) << 63;
    std::uint64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (magnitude < limit) {
            std::uint64_t const digit = static_cast<std::uint64_t>(text[at] - '0');
            // Tests before multiplying, so the product cannot wrap. With 922337203685477580 so
            // far, a digit 8 gives exactly 2^63, while a 9 exceeds the bound and sets the limit.
            // From then on the loop passes over the remaining digits without changing the
            // magnitude.
            magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
        }
    }
    if (negative) {
        // 2^63 has no positive signed form, so the minimum is returned directly instead of
        // negating a cast value.
        return magnitude >= limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

std::string cursor_keyword(std::string_view cursor, bool fallback)
{
    // CSS Basic User Interface, the cursor property's keywords.
    static constexpr std::array<std::string_view, 36> keywords { "auto", "default", "none", "context-menu", "help",
        "pointer", "progress", "wait", "cell", "crosshair", "text", "vertical-text", "alias", "copy", "move", "no-drop",
        "not-allowed", "grab", "grabbing", "e-resize", "n-resize", "ne-resize", "nw-resize", "s-resize", "se-resize",
        "sw-resize", "w-resize", "ew-resize", "ns-resize", "nesw-resize", "nwse-resize", "col-resize", "row-resize",
        "all-scroll", "zoom-in", "zoom-out" };
    if (cursor.empty() || fallback) {
        return "auto";
    }
    std::string lowered(cursor);
    // Lowers ASCII letters alone; bytes above 0x7F pass through unchanged and so match no keyword.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::string trimmed = css::css_trim(lowered);
    // The whole trimmed text must equal a keyword, so a list such as "url(x.png), pointer" gives
    // "auto" although it ends in one.
    for (std::string_view keyword : keywords) {
        if (trimmed == keyword) {
            return trimmed;
        }
    }
    // DEVIATION: any other text (a url(), a value with control bytes) never reaches the
    // messenger; the default shape stands in for it.
    return "auto";
}

// Bit 130 lands in word 2 (130 / 64) under mask 4 (130 % 64 = 2), and the set grows to three
// words, the new ones zero. The mask comes back the same whether or not the bit was already set.
std::uint64_t BitSet::insert(std::uint32_t bit)
{
    std::size_t const word = bit / 64;
    if (m_words.size() <= word) {
        m_words.resize(word + 1, 0);
    }
    std::uint64_t const mask = std::uint64_t(1) << (bit % 64);
    m_words[word] |= mask;
    return mask;
}

bool BitSet::contains(std::uint32_t bit) const
{
    std::size_t const word = bit / 64;
    // The size test runs first, so a bit past the last word is never read. The & binds tighter
    // than &&, which leaves the lowest bit of the shifted word as the answer.
    return word < m_words.size() && (m_words[word] >> (bit % 64)) & 1;
}

}
