#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ozmin-safe/quarrow/code_point_set.h"
#include "ozmin-safe/quarrow/regex_node.h"

// The compiled matcher program: a flat list of instructions that the backtracking executor
// interprets, with the tables and counts the instructions refer to.
namespace quarrow {

enum class Op : std::uint8_t {
    Goal,
    Char,
    StartOfLine,
    EndOfLine,
    MatchAny,
    MatchAnyExceptLineTerminator,
    EnterLoop,
    LoopAgain,
    Loop1CharBody,
    Jump,
    Alt,
    BeginCaptureGroup,
    EndCaptureGroup,
    ResetCaptureGroup,
    BackRef,
    Bracket,
    AsciiBracket,
    Lookahead,
    Lookbehind,
    WordBoundary,
    WordBoundaryUnicodeICase,
    CharSet,
    JustFail,
};

// One instruction. Operands by kind:
// - Char: `operand` the code point. Bracket: `operand` the bracket table index.
// - StartOfLine, EndOfLine: `flag` multiline. WordBoundary*: `flag` invert. BackRef: `operand`
//   the group index, `flag` icase.
// - EnterLoop: `id` the loop id, `operand` the exit, `min`/`max`, `flag` greedy. LoopAgain:
//   `operand` the index of its EnterLoop. Loop1CharBody: `min`/`max`, `flag` greedy; its body
//   is the next instruction.
// - Jump: `operand` the target. Alt: `operand` the secondary.
// - Begin/End/ResetCaptureGroup: `id` the group index.
// - Lookahead, Lookbehind: `flag` negate, `id`/`end_group` the groups of the body,
//   `operand` the continuation.
// - CharSet: `set` four code points. AsciiBracket: `bitmap` bit c of byte c / 8.
struct RegexInstruction {
    Op op { Op::JustFail };
    bool flag { false };
    std::uint16_t id { 0 };
    std::uint16_t end_group { 0 };
    std::uint32_t operand { 0 };
    union {
        struct {
            std::uint64_t min;
            std::uint64_t max;
        } loop;
        char32_t set[4];
        std::uint8_t bitmap[16];
    };

    RegexInstruction()
        : loop { 0, 0 }
    {
    }
};
static_assert(sizeof(RegexInstruction) == 32);

struct BracketRanges {
    std::vector<CodePointRange> ranges;
    bool invert { false };
};

struct RegexProgram {
    std::vector<RegexInstruction> instructions;
    std::vector<BracketRanges> brackets;
    std::uint32_t loop_count { 0 };
    std::uint32_t group_count { 0 };
    // Empty when no group has a name, else one entry per group (empty for unnamed ones).
    std::vector<std::string> group_names;
    RegexFlags flags;
    // OPTIMIZATION: the ASCII units a match can start with (bit c of byte c / 8), when the
    // program's first instruction decides it; `any_start` otherwise. Non-ASCII units may start a
    // match unless `ascii_start_only`.
    bool any_start { true };
    bool ascii_start_only { false };
    std::uint8_t start_bitmap[16] {};
    // OPTIMIZATION: the ASCII literal every match starts with (possibly empty), and the code
    // unit every match starts with when that is one character below the surrogates (0: none).
    std::string literal_prefix;
    char16_t first_unit { 0 };
};

// A text listing of the instructions, one per line (`3 Alt 7`), for tests.
std::string dump_program(RegexProgram const& program);

}
