#include "ozmin-safe/quarrow/matcher.h"

#include <algorithm>
#include <cstring>

#include "base/check.h"
#include "ozmin-safe/quarrow/emitter.h"
#include "ozmin-safe/quarrow/literal_search.h"
#include "ozmin-safe/quarrow/lowering.h"
#include "ozmin-safe/quarrow/optimizer.h"
#include "ozmin-safe/quarrow/texts.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace quarrow {

RegexFlags flags_from_text(std::string_view flags)
{
    RegexFlags result;
    for (char c : flags) {
        switch (c) {
        case 'i':
            result.icase = true;
            break;
        case 'm':
            result.multiline = true;
            break;
        case 's':
            result.dot_all = true;
            break;
        case 'u':
            result.unicode = true;
            break;
        case 'v':
            result.unicode = true;
            result.unicode_sets = true;
            break;
        default:
            break;
        }
    }
    return result;
}

base::Result<std::shared_ptr<RegexProgram const>, std::string> compile_pattern(
    std::string_view pattern, std::string_view flags)
{
    namespace vr = vellum::regular_expression;
    auto parsed = vr::parse_regexp_pattern(vr::PatternParseInput { .pattern = pattern, .flags = flags });
    if (!parsed) {
        return parsed.error().message;
    }
    return compile_tree(*parsed, flags_from_text(flags));
}

base::Result<std::shared_ptr<RegexProgram const>, std::string> compile_tree(
    vellum::regular_expression::Pattern const& pattern, RegexFlags flags)
{
    auto lowered = lower_pattern(pattern, flags);
    if (!lowered) {
        return lowered.error();
    }
    ParsedRegex tree = lowered.release_value();
    optimize_ir(tree);
    if (count_loops(*tree.root) > 65535) {
        return std::string(texts::loop_limit);
    }
    return std::shared_ptr<RegexProgram const>(std::make_shared<RegexProgram>(emit_program(std::move(tree))));
}

MatchScratch::MatchScratch() = default;
MatchScratch::~MatchScratch() = default;

MatchContext& MatchScratch::context_for(RegexProgram const& program)
{
    if (!m_context || &m_context->program != &program || m_context->loops.size() != program.loop_count
        || m_context->groups.size() != program.group_count) {
        m_context = std::make_unique<MatchContext>(program);
    }
    return *m_context;
}

namespace {

bool starts_here(RegexProgram const& program, char32_t unit)
{
    if (unit < 128) {
        return (program.start_bitmap[unit >> 3] >> (unit & 7)) & 1;
    }
    return (program.start_high[unit >> 11] >> ((unit >> 8) & 7)) & 1;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The next position from `from` (inclusive) where a match may start, or the length.
std::size_t next_candidate(
    RegexProgram const& program, Subject const& subject, std::span<PrefixUnit const> prefix, std::size_t from)
{
    std::size_t length = subject.length();
    if (!prefix.empty()) {
        return subject.form == SubjectForm::Bytes ? find_prefix(subject.bytes, from, prefix, program.byte_probe)
                                                  : find_prefix(subject.units, from, prefix, program.unit_probe);
    }
    if (program.any_start) {
        return from;
    }
    if (subject.form == SubjectForm::Bytes) {
        auto const* bytes = subject.bytes.data();
        while (from < length && !starts_here(program, bytes[from])) {
            ++from;
        }
        return from;
    }
    if (program.start_units_exact) {
        return find_prefix(subject.units, from, std::span<PrefixUnit const>(&program.start_units, 1), PrefixProbe {});
    }
    auto const* units = subject.units.data();
    bool pairs = subject.form == SubjectForm::Utf16;
    while (from < length && !starts_here(program, units[from])) {
        ++from;
        if (pairs && from < length && is_low_surrogate(units[from]) && is_high_surrogate(units[from - 1])) {
            ++from;
        }
    }
    return from;
}

bool is_line_terminator(char32_t u) { return u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029; }

// The first start from `from` on that follows a line terminator (`from` is above 0 and what
// lies before it is none), or the length plus one.
std::size_t next_line_start(Subject const& subject, std::size_t from)
{
    std::size_t length = subject.length();
    if (subject.form == SubjectForm::Bytes) {
        return find_byte_class(subject.bytes.data(), from, length, line_terminator_ranges(), true) + 1;
    }
    // A terminator is one unit, never half of a surrogate pair.
    return find_line_terminator(subject.units.data(), from, length) + 1;
}

// Whether a search from a start that is not sticky needs only the literal and run searches:
// the pattern is its literal prefix, a single run or an alternation of literals.
bool is_search_only(RegexProgram const& program, Subject const& subject)
{
    bool bytes = subject.form == SubjectForm::Bytes;
    return (bytes ? program.byte_prefix_whole : program.unit_prefix_whole) || program.single_run
        || (bytes ? program.byte_alternation : program.unit_alternation);
}

// What one search of a search-only program found: a match's range, none, or an abort.
struct SearchHit {
    MatchOutcome::Kind kind { MatchOutcome::Kind::NoMatch };
    BudgetState state { BudgetState::Running };
    std::size_t start { 0 };
    std::size_t end { 0 };
};

// OPTIMIZATION: the search of a single run that `find_run` finds, when it is long enough and
// so short that its charge stays inside a fresh budget's first refill (nothing else is paid):
// no budget is kept. False when the general search must answer.
bool short_run(RegexProgram const& program, Subject const& subject, std::size_t start, SearchHit& hit)
{
    std::size_t length = subject.length();
    if (program.run_min == 0 || program.run_max < length || start > length) {
        return false;
    }
    std::size_t begin = 0;
    std::size_t end = 0;
    if (subject.form == SubjectForm::Bytes) {
        if (!program.run_ranges_start) {
            return false;
        }
        end = find_run(subject.bytes.data(), start, length, program.run_ranges, begin);
    } else {
        if (program.run_units.count == 0) {
            return false;
        }
        // Each of the run's characters is one unit, never a surrogate.
        end = find_run(subject.units.data(), start, length, program.run_units, begin);
    }
    if (begin == length) {
        return true;
    }
    std::size_t taken = end - begin;
    if (taken < program.run_min || taken + 1 >= steps_per_refill) {
        return false;
    }
    hit = { MatchOutcome::Kind::Match, BudgetState::Running, begin, end };
    return true;
}

// One search of a search-only program from `start` (not sticky, off a low surrogate). The run
// and literal searches need only a budget, not the executor's state.
SearchHit search_once(RegexProgram const& program, Subject const& subject, std::size_t start, MatchLimits limits)
{
    SearchHit hit;
    bool bytes = subject.form == SubjectForm::Bytes;
    std::size_t length = subject.length();
    if (bytes ? program.byte_prefix_whole : program.unit_prefix_whole) {
        // OPTIMIZATION: the pattern is its literal prefix: the search alone answers.
        auto const& prefix = bytes ? program.byte_prefix : program.unit_prefix;
        std::size_t found = next_candidate(program, subject, prefix, start);
        if (found < length) {
            hit = { MatchOutcome::Kind::Match, BudgetState::Running, found, found + prefix.size() };
        }
        return hit;
    }
    RegexBudget budget;
    budget.entry_limit = limits.entry_limit;
    budget.interrupt = limits.interrupt;
    std::size_t position = start;
    std::size_t end = program.single_run ? search_single_run(program, budget, subject, position)
                                         : search_alternation(program, budget, subject, position);
    if (budget.state != BudgetState::Running) {
        hit.kind = MatchOutcome::Kind::Aborted;
        hit.state = budget.state;
    } else if (end != no_match) {
        hit = { MatchOutcome::Kind::Match, BudgetState::Running, position, end };
    }
    return hit;
}

// Whether the matches of a batch are runs that a scanner finds: a single run whose
// characters are a few byte ranges that also start it, over a byte subject, or a few unit
// ranges of a run that is never empty, over the code units.
bool runs_by_scanner(RegexProgram const& program, Subject const& subject)
{
    if (!program.single_run) {
        return false;
    }
    if (subject.form != SubjectForm::Bytes) {
        // Runs that cannot be empty: an empty match over UTF-16 would move on by a pair.
        return program.run_units.count != 0 && program.run_min > 0;
    }
    return program.run_ranges.count != 0 && (program.run_min == 0 || program.run_ranges_start);
}

// The common case of `scan_runs`: runs of at least `min` (above 0) and at most
// `steps_per_refill` - 2 bytes, with no upper bound on the pattern's side, so that no charge
// reaches the budget's first refill and no budget need be kept. Appends up to `count` of them
// from `position` on, moving `position` past each; stops early, at the start of the last
// search, where a run is too short or too long, or none is left.
template<typename Unit, typename Ranges>
std::size_t scan_short_runs(Unit const* data, std::size_t length, Ranges const& classes, std::uint64_t min,
    std::size_t& position, MatchRange* out, std::size_t count)
{
    std::size_t found = 0;
    std::size_t base = position & ~std::size_t(63);
    if (position >= length) {
        return 0;
    }
    std::uint64_t inside = class_bits(data, length, base, classes);
    std::uint64_t from = ~std::uint64_t(0) << (position - base);
    while (found < count) {
        std::uint64_t starts = inside & from;
        while (starts == 0) {
            base += 64;
            if (base >= length) {
                return found;
            }
            inside = class_bits(data, length, base, classes);
            starts = inside;
        }
        std::size_t begin_base = base;
        std::uint64_t begin_bit = std::uint64_t(__builtin_ctzll(starts));
        std::uint64_t ends = ~inside & (~std::uint64_t(0) << begin_bit);
        while (ends == 0) {
            base += 64;
            if (base >= length) {
                break;
            }
            inside = class_bits(data, length, base, classes);
            ends = ~inside;
        }
        std::size_t begin = begin_base + begin_bit;
        std::size_t end = ends == 0 ? length : std::min(base + std::size_t(__builtin_ctzll(ends)), length);
        std::size_t taken = end - begin;
        if (taken < min || taken + 1 >= steps_per_refill) {
            return found;
        }
        out[found++] = { std::uint32_t(begin), std::uint32_t(end) };
        position = end;
        if (end >= length) {
            return found;
        }
        // The end's bit is inside the block at `base` (it is not past the subject).
        from = ~std::uint64_t(0) << (end - base);
    }
    return found;
}

// OPTIMIZATION: the batch of `runs_by_scanner`: one scan of the bytes finds where each run
// starts and ends. Each match pays as `search_single_run` does, under its own budget.
template<typename Unit, typename Ranges>
MatchBatch scan_runs(RegexProgram const& program, Unit const* data, std::size_t length, Ranges const& classes,
    std::size_t start, MatchLimits limits, std::vector<MatchRange>& ranges, std::size_t count)
{
    std::uint64_t const min = program.run_min;
    std::uint64_t const max = program.run_max;
    ClassScanner<Unit, Ranges> scanner(data, length, classes);
    std::size_t position = start;
    std::size_t n = 0;
    while (n < count) {
        if (min > 0 && max >= length) {
            // Room for no more runs than what is left can hold, at least `min` units each.
            std::size_t room = std::min<std::size_t>(count - n, (length - std::min(position, length)) / min + 1);
            std::size_t before = ranges.size();
            ranges.resize(before + room);
            std::size_t found = scan_short_runs(data, length, classes, min, position, ranges.data() + before, room);
            ranges.resize(before + found);
            n += found;
            if (n == count) {
                break;
            }
            if (found == room && position < length) {
                continue;
            }
        }
        // The general case, for one match.
        if (position > length) {
            return { MatchOutcome::Kind::NoMatch, BudgetState::Running, position };
        }
        RegexBudget budget;
        budget.entry_limit = limits.entry_limit;
        budget.interrupt = limits.interrupt;
        std::size_t at = position;
        std::size_t begin = at;
        for (;;) {
            if (min > 0) {
                at = scanner.find(at, true);
            }
            begin = at;
            std::size_t limit = max < length - at ? at + max : length;
            at = std::min(scanner.find(at, false), limit);
            std::uint64_t taken = at - begin;
            if (!budget.charge(taken + 1, 1)) {
                return { MatchOutcome::Kind::Aborted, budget.state, position };
            }
            if (taken >= min) {
                break;
            }
            // Too short: every start up to here ends at this same byte outside the class.
            if (at >= length) {
                return { MatchOutcome::Kind::NoMatch, BudgetState::Running, position };
            }
            ++at;
        }
        ranges.push_back({ std::uint32_t(begin), std::uint32_t(at) });
        ++n;
        position = at == begin ? at + 1 : at;
    }
    return { MatchOutcome::Kind::Match, BudgetState::Running, position };
}

// A start inside a surrogate pair of a UTF-16 subject moves back onto its high half.
std::size_t start_off_low_surrogate(Subject const& subject, std::size_t start)
{
    std::size_t length = subject.length();
    if (subject.form == SubjectForm::Utf16 && start > 0 && start < length && is_low_surrogate(subject.units[start])
        && is_high_surrogate(subject.units[start - 1])) {
        return start - 1;
    }
    return start;
}

}

MatchBatch match_batch(RegexProgram const& program, Subject const& subject, std::size_t start, MatchLimits limits,
    MatchScratch& scratch, std::vector<MatchRange>& ranges, std::size_t count)
{
    std::size_t length = subject.length();
    BASE_CHECK(length < MatchRange::absent);
    if (runs_by_scanner(program, subject)) {
        if (subject.form == SubjectForm::Bytes) {
            return scan_runs(program, subject.bytes.data(), length, program.run_ranges, start, limits, ranges, count);
        }
        // Each of the run's characters is one unit: no start moves off a low surrogate.
        return scan_runs(program, subject.units.data(), length, program.run_units, start, limits, ranges, count);
    }
    bool bytes = subject.form == SubjectForm::Bytes;
    if (bytes ? program.byte_prefix_whole : program.unit_prefix_whole) {
        // OPTIMIZATION: the pattern is its literal prefix: one search finds the batch. No unit
        // of the literal is a surrogate, so no start need move off a low surrogate.
        auto const& prefix = bytes ? program.byte_prefix : program.unit_prefix;
        // Room for no more than the rest of the subject can hold.
        std::size_t room = std::min(count, (length - std::min(start, length)) / prefix.size() + 1);
        std::size_t before = ranges.size();
        ranges.resize(before + room);
        std::size_t next = start;
        std::size_t found = bytes
            ? find_prefix_all(subject.bytes, start, prefix, program.byte_probe, ranges.data() + before, room, next)
            : find_prefix_all(subject.units, start, prefix, program.unit_probe, ranges.data() + before, room, next);
        ranges.resize(before + found);
        bool full = found == count;
        return { full ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch, BudgetState::Running, next };
    }
    bool search_only = is_search_only(program, subject);
    bool pairs = subject.form == SubjectForm::Utf16;
    std::size_t position = start;
    for (std::size_t n = 0; n < count; ++n) {
        if (position > length) {
            return { MatchOutcome::Kind::NoMatch, BudgetState::Running, position };
        }
        SearchHit hit;
        if (search_only) {
            hit = search_once(program, subject, start_off_low_surrogate(subject, position), limits);
        } else {
            auto outcome = match(program, subject, position, false, limits, scratch);
            hit = { outcome.kind, outcome.state, outcome.start, outcome.end };
        }
        if (hit.kind != MatchOutcome::Kind::Match) {
            return { hit.kind, hit.state, position };
        }
        ranges.push_back({ std::uint32_t(hit.start), std::uint32_t(hit.end) });
        position = hit.end;
        if (hit.end == hit.start) {
            // An empty match moves on by one character: a surrogate pair under the UTF-16 form.
            bool pair = pairs && position + 1 < length && is_high_surrogate(subject.units[position])
                && is_low_surrogate(subject.units[position + 1]);
            position += pair ? 2 : 1;
        }
    }
    return { MatchOutcome::Kind::Match, BudgetState::Running, position };
}

MatchOutcome match(
    RegexProgram const& program, Subject const& subject, std::size_t start, bool sticky, MatchLimits limits)
{
    MatchScratch scratch;
    return match(program, subject, start, sticky, limits, scratch);
}

namespace {

// OPTIMIZATION: the pattern is its literal prefix: the literal search alone answers. No unit of
// the literal is a surrogate, so a start inside a surrogate pair finds what a start on its high
// half would.
template<typename Unit>
__attribute__((always_inline)) inline MatchOutcome literal_match(
    std::span<Unit const> subject, std::size_t start, std::vector<PrefixUnit> const& prefix, PrefixProbe const& probe)
{
    MatchOutcome outcome;
    std::size_t found = find_prefix(subject, start, prefix, probe);
    if (found < subject.size()) {
        outcome.kind = MatchOutcome::Kind::Match;
        outcome.start = found;
        outcome.end = found + prefix.size();
    }
    return outcome;
}

// A search of a program that the literal and run searches answer without the executor's state.
__attribute__((always_inline)) inline MatchOutcome search_only_match(
    RegexProgram const& program, Subject const& subject, std::size_t start, MatchLimits const& limits)
{
    MatchOutcome outcome;
    if (start > subject.length()) {
        return outcome;
    }
    start = start_off_low_surrogate(subject, start);
    SearchHit hit;
    if (!program.single_run || !short_run(program, subject, start, hit)) {
        hit = search_once(program, subject, start, limits);
    }
    outcome.kind = hit.kind;
    outcome.state = hit.state;
    outcome.start = hit.start;
    outcome.end = hit.end;
    return outcome;
}

MatchOutcome match_in_general(RegexProgram const& program, Subject const& subject, std::size_t start, bool sticky,
    MatchLimits limits, MatchScratch& scratch);

}

MatchOutcome match(RegexProgram const& program, Subject const& subject, std::size_t start, bool sticky,
    MatchLimits limits, MatchScratch& scratch)
{
    if (!sticky) {
        if (subject.form == SubjectForm::Bytes) {
            if (program.byte_prefix_whole) {
                return literal_match(subject.bytes, start, program.byte_prefix, program.byte_probe);
            }
        } else if (program.unit_prefix_whole) {
            return literal_match(subject.units, start, program.unit_prefix, program.unit_probe);
        }
        if (is_search_only(program, subject)) {
            return search_only_match(program, subject, start, limits);
        }
    }
    return match_in_general(program, subject, start, sticky, limits, scratch);
}

namespace {

__attribute__((noinline)) MatchOutcome match_in_general(RegexProgram const& program, Subject const& subject,
    std::size_t start, bool sticky, MatchLimits limits, MatchScratch& scratch)
{
    MatchOutcome outcome;
    std::size_t length = subject.length();
    if (start > length) {
        return outcome;
    }
    bool pairs = subject.form == SubjectForm::Utf16;
    if (pairs && start > 0 && start < length && is_low_surrogate(subject.units[start])
        && is_high_surrogate(subject.units[start - 1])) {
        --start;
    }
    bool bytes = subject.form == SubjectForm::Bytes;
    MatchContext& context = scratch.context_for(program);
    context.reset(limits.entry_limit, limits.interrupt);
    bool program_can_fail_empty = program.instructions.size() == 1 && program.instructions[0].op == Op::JustFail;
    // OPTIMIZATION: a search for the literal prefix picks the start positions; the executor
    // goes on after the prefix.
    std::span<PrefixUnit const> prefix;
    if (!sticky) {
        prefix = bytes ? program.byte_prefix : program.unit_prefix;
    }
    std::size_t position = start;
    std::optional<std::size_t> end;
    while (true) {
        if (!sticky) {
            position = next_candidate(program, subject, prefix, position);
            if (!prefix.empty() && position >= length) {
                break;
            }
            if (program.line_starts_only && position > 0 && position <= length
                && !is_line_terminator(subject.unit_at(position - 1))) {
                // OPTIMIZATION: only a line start can begin a match: on to the next one.
                position = next_line_start(subject, position);
                if (position > length) {
                    break;
                }
                continue;
            }
        }
        context.first_run_end = 0;
        if (!prefix.empty()) {
            end = run_forward(context, subject, std::uint32_t(prefix.size()), position + prefix.size());
        } else if (!program_can_fail_empty) {
            end = run_forward(context, subject, 0, position);
        }
        if (end || context.budget.state != BudgetState::Running || sticky || position >= length) {
            break;
        }
        if (context.first_run_end > position) {
            // OPTIMIZATION: every start up to the far end runs the first run to the same end
            // and fails there alike.
            position = context.first_run_end;
            if (position >= length) {
                break;
            }
        }
        if (pairs && position + 1 < length && is_high_surrogate(subject.units[position])
            && is_low_surrogate(subject.units[position + 1])) {
            position += 2;
        } else {
            ++position;
        }
    }
    if (context.budget.state != BudgetState::Running) {
        outcome.kind = MatchOutcome::Kind::Aborted;
        outcome.state = context.budget.state;
        return outcome;
    }
    if (!end) {
        return outcome;
    }
    outcome.kind = MatchOutcome::Kind::Match;
    outcome.start = position;
    outcome.end = *end;
    outcome.captures.reserve(context.groups.size());
    for (auto const& group : context.groups) {
        if (group.start != unset_position && group.end != unset_position) {
            outcome.captures.emplace_back(std::make_pair(group.start, group.end));
        } else {
            outcome.captures.emplace_back();
        }
    }
    return outcome;
}

}

}
