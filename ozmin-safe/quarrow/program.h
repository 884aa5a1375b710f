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
// - Alt with `hint_guarded`: `bitmap` holds the ASCII characters the primary can start with.
struct RegexInstruction {
    Op op { Op::JustFail };
    bool flag { false };
    std::uint16_t id { 0 };
    std::uint16_t end_group { 0 };
    // OPTIMIZATION: facts the start analysis found (`hint_*`), none by default.
    std::uint8_t hint { 0 };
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

// Alt: the primary (with what follows it) must read a character first, one of `bitmap`'s or,
// with `hint_non_ascii`, any non-ASCII one; on any other, or at the end, only the secondary
// can match.
inline constexpr std::uint8_t hint_guarded = 1;
inline constexpr std::uint8_t hint_non_ascii = 2;
// Loop1CharBody: what follows the run can start with no character of the body and cannot
// succeed without reading one, so backtracking into the run always fails: only the far end
// is tried.
inline constexpr std::uint8_t hint_possessive = 4;

// One position of a literal prefix: the code units it takes (`b` == `a` for one).
struct PrefixUnit {
    char16_t a { 0 };
    char16_t b { 0 };
};

// An ASCII class as at most four byte ranges `first` to `first + span`, each bound repeated
// sixteen times for screening sixteen bytes at once.
struct ByteRanges {
    std::uint8_t count { 0 };
    alignas(16) std::uint8_t first[4][16] {};
    alignas(16) std::uint8_t span[4][16] {};
};

// Up to twelve ranges of code units below the surrogates or above them (enough for \s): a
// unit u lies in range i when u - first[i] <= span[i] (unsigned).
struct UnitRanges {
    static constexpr std::uint8_t max_count = 12;
    std::uint8_t count { 0 };
    std::uint16_t first[max_count] {};
    std::uint16_t span[max_count] {};
    // OPTIMIZATION: the screen of `screen_unit_ranges` (ranges in ascending order): a unit
    // below `rare_from` lies in a range only if it lies in one of the first `exact`, so that
    // the units of most text are classified by a few ranges and only a unit at `rare_from` or
    // above is tried against them all.
    std::uint8_t exact { 0 };
    std::uint16_t rare_from { 0 };
};

// The range [start, end) of a match in code units of a subject shorter than 2^32 - 1 units, or
// a capture that took no part (`start` is `absent`).
struct MatchRange {
    static constexpr std::uint32_t absent = UINT32_MAX;
    std::uint32_t start { absent };
    std::uint32_t end { absent };
};

// The two positions of a literal prefix its search screens by, `near` before `far` (or the
// same).
struct PrefixProbe {
    std::uint32_t near { 0 };
    std::uint32_t far { 0 };
    // OPTIMIZATION: the first `covered` positions (up to sixteen bytes of units) as two lanes,
    // each position's two units in `lane_a` and `lane_b`, so that a screened hit is checked
    // sixteen bytes at once: a unit passes when it equals its unit in either lane, the hit
    // when every unit under `care` (bit i: byte i) does. No lanes (`care` 0) when a unit does
    // not fit the subject's units.
    std::uint32_t covered { 0 };
    std::uint32_t care { 0 };
    // OPTIMIZATION: both screened positions take one unit each (`a` == `b`), so the screen
    // compares each once.
    bool exact { false };
    alignas(16) std::uint8_t lane_a[16] {};
    alignas(16) std::uint8_t lane_b[16] {};
};

// The screen of a search for an alternation of literals: a start passes when its unit (and,
// with `width` 2, the next one) takes the units of one of `count` terms, each the leading
// positions of some literal (count 0: no screen). Every literal starts with some term.
struct AlternationScreen {
    static constexpr std::uint8_t max_terms = 4;
    std::uint8_t count { 0 };
    std::uint8_t width { 1 };
    PrefixUnit first[max_terms];
    PrefixUnit second[max_terms];
    // Every term's positions take one unit each (`a` == `b`).
    bool one_unit { false };
    // The units of the terms repeated across sixteen bytes, in the subject's unit size:
    // [position][term][a or b].
    alignas(16) std::uint8_t lanes[2][max_terms][2][16] {};
};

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
    // OPTIMIZATION: the ASCII units a match can start with (bit c of byte c / 8), when what the
    // program reads first decides it; `any_start` otherwise (an empty match is possible).
    bool any_start { true };
    std::uint8_t start_bitmap[16] {};
    // Bit h: a non-ASCII code unit with high byte h may start a match (a high surrogate for a
    // character beyond U+FFFF).
    std::uint8_t start_high[32] {};
    // When only one or two code units below the surrogates can start a match, those units.
    PrefixUnit start_units;
    bool start_units_exact { false };
    // OPTIMIZATION: the literal every match starts with, one entry per leading Char or CharSet
    // instruction: as bytes of an ASCII subject (each unit below 128), and as code units
    // (each below the surrogates). `*_whole` when the prefix and then Goal is the whole
    // program (no groups): a prefix hit is the match.
    std::vector<PrefixUnit> byte_prefix;
    std::vector<PrefixUnit> unit_prefix;
    bool byte_prefix_whole { false };
    bool unit_prefix_whole { false };
    PrefixProbe byte_probe;
    PrefixProbe unit_probe;
    // OPTIMIZATION: a whole unit prefix each of whose positions takes one unit, as the bytes
    // of its UTF-8 form (empty otherwise): none of its units is a surrogate, so its matches
    // over a subject are where those bytes occur in the subject's WTF-8 form, without the
    // subject's UTF-16 units.
    std::vector<PrefixUnit> wtf8_literal;
    PrefixProbe wtf8_probe;
    // OPTIMIZATION: the program starts with copies of a character instruction and then a
    // possessive Loop1CharBody of the same body without an upper bound (`x+` unrolled is `x`
    // then `x*`): after a failed start that reached the run, every start up to the run's far
    // end fails too. `first_run_ip` is the Loop1CharBody's index, else none.
    std::uint32_t first_run_ip { UINT32_MAX };
    // OPTIMIZATION: the program starts with a multiline StartOfLine: a match can start only at
    // the subject's start or after a line terminator.
    bool line_starts_only { false };
    // OPTIMIZATION: the program is only copies of a character instruction, the last of them
    // possibly a greedy Loop1CharBody of it, then Goal (no groups): a search finds the first
    // run of at least `run_min` and at most `run_max` of the characters of instruction
    // `run_body`.
    bool single_run { false };
    std::uint64_t run_min { 0 };
    std::uint64_t run_max { 0 };
    std::uint32_t run_body { 0 };
    // OPTIMIZATION: the start bitmap, and the single run's characters in a byte subject, as
    // byte ranges (count 0: none, or more than four).
    ByteRanges start_ranges;
    ByteRanges run_ranges;
    // The same ranges hold for code units too: the class has no non-ASCII character.
    bool start_ranges_ascii_only { false };
    bool run_ranges_ascii_only { false };
    // A run of at least one character whose start the run ranges find too (the start ranges
    // are the same): `find_run` finds both its ends.
    bool run_ranges_start { false };
    // OPTIMIZATION: the single run's characters as ranges of code units, when they are at most
    // twelve ranges of characters below U+10000 and outside the surrogates: over UTF-16 and
    // UCS-2 each of them is one unit, and a unit is one of them when it lies in a range
    // (count 0: none).
    UnitRanges run_units;
    // OPTIMIZATION: the program is an alternation of two or more literals, each then Goal (no
    // groups): a search tries the literals in order at each start the filter lets through.
    // Per subject kind as the prefixes: a byte subject leaves out literals it can never hold;
    // `*_alternation` is false when some literal has a position that kind cannot take.
    bool byte_alternation { false };
    bool unit_alternation { false };
    std::vector<std::vector<PrefixUnit>> byte_alternatives;
    std::vector<std::vector<PrefixUnit>> unit_alternatives;
    // OPTIMIZATION: the starts the alternation search tries, screened sixteen (or eight) at once.
    AlternationScreen byte_screen;
    AlternationScreen unit_screen;
};

// A text listing of the instructions, one per line (`3 Alt 7`), for tests.
std::string dump_program(RegexProgram const& program);

}
