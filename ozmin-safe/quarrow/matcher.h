#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ozmin-safe/quarrow/budget.h"
#include "ozmin-safe/quarrow/executor.h"
#include "ozmin-safe/quarrow/program.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_tree.h"

// The matcher's two entry points: compiling a pattern into a program and running a program
// over a subject from a start position.
namespace quarrow {

// Compiles a pattern (WTF-8 bytes: lone surrogates in their three-byte form) under its flags
// text (any of "dgimsuvy"; the parser checks it). The pattern is parsed once by the pattern
// grammar's parser, whose tree is lowered, optimised and emitted. The error is the SyntaxError
// message: the parser's, or one of the capture group and loop limits.
base::Result<std::shared_ptr<RegexProgram const>, std::string> compile_pattern(
    std::string_view pattern, std::string_view flags);

// The same from a tree the parser has made of the pattern under `flags`.
base::Result<std::shared_ptr<RegexProgram const>, std::string> compile_tree(
    vellum::regular_expression::Pattern const& pattern, RegexFlags flags);

// Flags of a flags text the parser has accepted.
RegexFlags flags_from_text(std::string_view flags);

using Capture = std::optional<std::pair<std::size_t, std::size_t>>;

struct MatchOutcome {
    enum class Kind : std::uint8_t { Match, NoMatch, Aborted };
    Kind kind { Kind::NoMatch };
    // Match: the whole match and each group's capture, in code units of the subject.
    std::size_t start { 0 };
    std::size_t end { 0 };
    std::vector<Capture> captures;
    // Why an aborted match stopped.
    BudgetState state { BudgetState::Running };
};

struct MatchLimits {
    std::uint64_t entry_limit { max_entry_limit };
    InterruptHook* interrupt { nullptr };
};

// The working state of matches, kept between them so that finding every match of a program
// allocates once. It serves one program at a time (another program replaces its state).
class MatchScratch {
public:
    MatchScratch();
    ~MatchScratch();
    MatchScratch(MatchScratch const&) = delete;
    MatchScratch& operator=(MatchScratch const&) = delete;

    MatchContext& context_for(RegexProgram const& program);
    // Drops the state (before the program it served goes away).
    void clear() { m_context.reset(); }

private:
    std::unique_ptr<MatchContext> m_context;
};

// Runs `program` over `subject` from `start`: once there when `sticky`, else at every
// position up to and including the end, advancing one character (a surrogate pair under the
// UTF-16 form), until the first match. A unicode-mode start inside a surrogate pair moves back
// onto its high half. One budget covers all positions. Positions the program cannot start at
// are skipped without cost.
MatchOutcome match(
    RegexProgram const& program, Subject const& subject, std::size_t start, bool sticky, MatchLimits limits = {});
// The same in the working state of `scratch`.
MatchOutcome match(RegexProgram const& program, Subject const& subject, std::size_t start, bool sticky,
    MatchLimits limits, MatchScratch& scratch);

// Where a batch of matches stopped: Match when it is full (`next` is where the search goes on),
// NoMatch when no match is left, Aborted when the last search aborted (`state` tells why).
struct MatchBatch {
    MatchOutcome::Kind kind;
    BudgetState state;
    std::size_t next;
};

// Up to `count` more matches of a search for every match from `start`, appended to `ranges`:
// each as `match` (not sticky) finds it from where the last one ended, an empty match moving
// on by one character (a surrogate pair under the UTF-16 form). Each match has its own budget.
// The subject is shorter than 2^32 - 1 units.
MatchBatch match_batch(RegexProgram const& program, Subject const& subject, std::size_t start, MatchLimits limits,
    MatchScratch& scratch, std::vector<MatchRange>& ranges, std::size_t count);

}
