#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace document {

// C's atoi over 64 bits: white space, one sign, digits; the magnitude saturates at 2^63 and
// the result is clamped to the signed range; no digits give 0.
std::int64_t cxx_atoi(std::string_view text);

// The pointer shape the messenger is told: the stored cursor lower-cased and trimmed when it
// is a CSS cursor keyword, else (and for a dead widget, `fallback`) "auto".
std::string cursor_keyword(std::string_view cursor, bool fallback);

// A set of small integers (element ids) as 64-bit words; it only grows.
class BitSet {
public:
    // Adds `bit`; the mask of its bit in its word.
    std::uint64_t insert(std::uint32_t bit);
    bool contains(std::uint32_t bit) const;
    std::vector<std::uint64_t> const& words() const { return m_words; }

private:
    std::vector<std::uint64_t> m_words;
};

}
