#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ozmin-safe/quarrow/budget.h"
#include "ozmin-safe/quarrow/program.h"

// The backtracking executor: one run loop, specialised by reader and direction, over a
// program. Choice points push entries on one explicit stack; only lookarounds recurse, one
// native frame per nesting level (bounded by the pattern grammar's nesting limit).
namespace quarrow {

inline constexpr std::size_t unset_position = SIZE_MAX;

// How the executor reads the subject: its bytes (an all-ASCII subject, one character per
// byte), UTF-16 with surrogate pairs as one character (the unicode modes), or UCS-2 (each
// unit one character).
enum class SubjectForm : std::uint8_t { Bytes, Utf16, Ucs2 };

struct Subject {
    SubjectForm form { SubjectForm::Bytes };
    std::span<std::uint8_t const> bytes;
    std::span<char16_t const> units;
    // For byte subjects: compare back references by simple case folding (else the legacy form).
    bool unicode { false };

    std::size_t length() const { return form == SubjectForm::Bytes ? bytes.size() : units.size(); }
    // The code unit at `position` (below the length).
    char32_t unit_at(std::size_t position) const
    {
        return form == SubjectForm::Bytes ? bytes[position] : units[position];
    }
};

enum class EntryKind : std::uint8_t {
    StackBottom,
    ResumeAt,
    RestoreLoop,
    RestoreGroup,
    EnterNonGreedyLoop,
    GreedyCharRun,
    NonGreedyCharRun,
};

// One backtrack entry. ResumeAt: `ip`, `position`. RestoreLoop: `id`, the saved iterations and
// entry position in `a`, `b`. RestoreGroup: `id`, the saved start and end in `a`, `b`.
// EnterNonGreedyLoop: `ip` the EnterLoop, `position`, the saved loop state in `a`, `b`.
// Char runs: `ip` the continuation, near end `a`, far end `b`.
struct BacktrackEntry {
    EntryKind kind;
    std::uint16_t id;
    std::uint32_t ip;
    std::size_t position;
    std::size_t a;
    std::size_t b;
};
static_assert(sizeof(BacktrackEntry) == 32);

struct LoopState {
    std::size_t iterations { 0 };
    std::size_t entry { 0 };
};

struct GroupState {
    std::size_t start { unset_position };
    std::size_t end { unset_position };
};

// The working state of one match, reused across its start positions.
struct MatchContext {
    explicit MatchContext(RegexProgram const& matcher_program);

    // Ready for the next match of the program: no entries, unset groups, a fresh budget.
    void reset(std::uint64_t entry_limit, InterruptHook* interrupt);

    RegexProgram const& program;
    std::vector<BacktrackEntry> stack;
    std::vector<LoopState> loops;
    std::vector<GroupState> groups;
    RegexBudget budget;
    // Fresh stacks for lookaround bodies, one per nesting level, kept for reuse.
    std::vector<std::vector<BacktrackEntry>> spare_stacks;
    std::uint32_t lookaround_depth { 0 };
    // Where the program's first run (`first_run_ip`) ended in the current start's attempt.
    std::size_t first_run_end { 0 };
};

// Runs forward from instruction `ip` at `position`. On a match gives the end position, the
// group states holding the captures. No result means no match here; the budget's state tells
// a plain failure (`Running`) from an abort.
std::optional<std::size_t> run_forward(
    MatchContext& context, Subject const& subject, std::uint32_t ip, std::size_t position);

// For a program with `single_run`: the first run from `start` on of at least `run_min` of the
// body's characters (as many as `run_max` allows), its start written to `start` and its end
// given. Characters the start filter refuses are skipped unpaid, each run pays its length.
// `no_match` means none; the budget's state tells a plain failure from an abort.
inline constexpr std::size_t no_match = SIZE_MAX;
std::size_t search_single_run(
    RegexProgram const& program, RegexBudget& budget, Subject const& subject, std::size_t& start);

// For a program with the subject kind's `*_alternation`: the first start from `start` on where
// one of the literals occurs, the first of them there in order, its start written to `start`
// and its end given. Starts the filter refuses are skipped unpaid; a start pays a step for
// each literal tried and each unit compared. `no_match` as above.
std::size_t search_alternation(
    RegexProgram const& program, RegexBudget& budget, Subject const& subject, std::size_t& start);

}
