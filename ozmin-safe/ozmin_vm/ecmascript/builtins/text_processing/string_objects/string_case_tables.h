#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ozmin::vm::case_tables {

// The full default case mappings and the two properties the Final_Sigma rule reads, generated
// by tools/unicode/make_case_tables.py from one Unicode version's data files.

// A code point whose mapping is not itself: `length` 0 means the single code point `value`;
// otherwise `length` code points of the pool from index `value`.
struct CaseEntry {
    uint32_t code_point;
    uint32_t value;
    uint32_t length;
};

struct CaseTable {
    // Sorted by code point.
    std::span<CaseEntry const> entries;
    std::span<uint32_t const> pool;
};

// An inclusive range of code points.
struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

extern CaseTable const lower_case;
extern CaseTable const upper_case;
// Sorted, disjoint ranges.
extern std::span<CodePointRange const> const cased;
extern std::span<CodePointRange const> const case_ignorable;
extern std::string_view const unicode_version;

}
