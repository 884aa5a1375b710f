#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/quarrow/case_tables.h"

namespace quarrow {

inline constexpr char32_t max_code_point = 0x10FFFF;

// An inclusive range of code points.
struct CodePointRange {
    char32_t first;
    char32_t last;

    bool operator==(CodePointRange const&) const = default;
};

// A set of code points as ranges sorted by first code point, neither overlapping nor
// adjacent, within 0 to U+10FFFF.
class CodePointSet {
public:
    CodePointSet() = default;
    explicit CodePointSet(std::vector<CodePointRange> ranges);

    std::vector<CodePointRange> const& ranges() const { return m_ranges; }
    bool is_empty() const { return m_ranges.empty(); }
    bool contains(char32_t code_point) const;
    // How many code points, saturating at 2^32 - 1 (never reached within U+10FFFF).
    std::uint32_t size() const;

    // Inserts [first, last], merging with every range it overlaps or touches.
    void add_range(char32_t first, char32_t last);
    void add(char32_t code_point) { add_range(code_point, code_point); }
    void add_set(CodePointSet const& other);

    CodePointSet complement() const;
    CodePointSet intersection(CodePointSet const& other) const;
    CodePointSet difference(CodePointSet const& other) const;
    // Adds every code point whose canonical form is that of a member (ECMA-262 Canonicalize).
    void close_over_case(CaseMode mode);

    bool operator==(CodePointSet const&) const = default;

private:
    std::vector<CodePointRange> m_ranges;
};

// The class escapes \d, \s and \w; `unicode_icase` adds U+017F and U+212A to \w, the code
// points whose simple case folding is an ASCII word character.
enum class ClassEscapeKind : std::uint8_t { Digit, Space, Word };
CodePointSet class_escape_set(ClassEscapeKind kind, bool unicode_icase);

}
