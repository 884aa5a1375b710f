#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/utf8.h"

// The pattern text as a list of units that the grammar peeks at and backtracks over
// by index.
namespace vellum::regular_expression {

// One unit: a code point in unicode mode, a UTF-16 code unit otherwise. Both halves
// of a surrogate pair made from one astral character carry that character's span.
struct PatternUnit {
    std::uint32_t start; // Byte offsets in the pattern text.
    std::uint32_t end;
    std::uint32_t value;
};

class PatternReader {
public:
    // Decodes UTF-8 (lone surrogates in their three-byte form included, as the
    // engine's strings hold them). A byte that starts no valid sequence becomes one
    // U+FFFD unit, so no input is refused here. The text must be shorter than 4 GiB.
    PatternReader(std::string_view text, bool unicode_mode);

    struct Checkpoint {
        std::size_t index;
        std::uint32_t offset;
    };
    Checkpoint checkpoint() const { return { m_index, m_offset }; }
    void rewind(Checkpoint checkpoint)
    {
        m_index = checkpoint.index;
        m_offset = checkpoint.offset;
    }
    // Puts the reader before unit `index`.
    void seek(std::size_t index);

    std::size_t index() const { return m_index; }
    // Byte offset just after the last consumed unit.
    std::uint32_t offset() const { return m_offset; }
    bool at_end() const { return m_index >= m_units.size(); }
    std::span<PatternUnit const> units() const { return m_units; }
    std::string_view source() const { return m_source; }

    // The value of the unit `ahead` places on, or none past the end.
    std::optional<std::uint32_t> peek(std::size_t ahead = 0) const
    {
        if (m_index + ahead >= m_units.size()) {
            return std::nullopt;
        }
        return m_units[m_index + ahead].value;
    }
    bool peek_is(std::uint32_t value, std::size_t ahead = 0) const
    {
        auto unit = peek(ahead);
        return unit && *unit == value;
    }
    // Start offset of the next unit (the end of the text past the last one).
    std::uint32_t next_start() const;

    void advance(std::size_t count = 1);
    bool eat(std::uint32_t value)
    {
        if (!peek_is(value)) {
            return false;
        }
        advance();
        return true;
    }

    std::string_view slice(std::uint32_t start, std::uint32_t end) const { return m_source.substr(start, end - start); }

private:
    std::string_view m_source;
    std::vector<PatternUnit> m_units;
    std::size_t m_index { 0 };
    std::uint32_t m_offset { 0 };
};

// Decodes one UTF-8 sequence at `at` (lone surrogates accepted); returns the code
// point and its length, or U+FFFD and 1 for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `code_point` (surrogates in their three-byte form).
using base::append_utf8;

}
