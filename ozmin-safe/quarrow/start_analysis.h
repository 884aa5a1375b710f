#pragma once

#include <cstdint>

#include "ozmin-safe/quarrow/program.h"

// What a program can read first from an instruction on: the start filter of a match, the
// guards of alternatives, possessive character runs and the literal prefix. Every fact is a
// superset of what the executor can do, so a filter only skips work that would fail.
namespace quarrow {

struct FirstSet {
    std::uint8_t ascii[16] {};
    bool non_ascii { false };
    // Bit h: a non-ASCII character may start whose code unit (whose high surrogate beyond
    // U+FFFF) has high byte h.
    std::uint8_t high[32] {};
    // The non-ASCII characters when they are at most two below the surrogates (`exact`).
    char16_t units[2] {};
    std::uint8_t unit_count { 0 };
    bool units_exact { true };
    // May succeed (reach Goal) without reading a character, or the walk gave up.
    bool empty { false };
};

// The characters a run from `ip` can read first. Walks at most a bounded number of
// instructions; past that the answer is everything.
FirstSet first_set(RegexProgram const& program, std::uint32_t ip);

// Fills the program's start filter, literal prefixes and the instructions' hints.
void analyse_program(RegexProgram& program);

}
