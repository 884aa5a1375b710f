#include "ozmin-safe/quarrow/matcher.h"

#include <cstring>

#include "ozmin-safe/quarrow/emitter.h"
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

namespace {

bool starts_here(RegexProgram const& program, char32_t unit)
{
    if (unit < 128) {
        return (program.start_bitmap[unit >> 3] >> (unit & 7)) & 1;
    }
    return !program.ascii_start_only;
}

// The next byte position from `from` (inclusive) where a match may start, or the length.
std::size_t next_byte_candidate(RegexProgram const& program, std::span<std::uint8_t const> bytes, std::size_t from)
{
    std::size_t length = bytes.size();
    if (!program.literal_prefix.empty()) {
        auto const& prefix = program.literal_prefix;
        if (from >= length) {
            return length;
        }
        void const* hit = memmem(bytes.data() + from, length - from, prefix.data(), prefix.size());
        return hit == nullptr ? length : std::size_t(static_cast<std::uint8_t const*>(hit) - bytes.data());
    }
    if (program.any_start) {
        return from;
    }
    while (from < length && !starts_here(program, bytes[from])) {
        ++from;
    }
    return from;
}

}

MatchOutcome match(
    RegexProgram const& program, Subject const& subject, std::size_t start, bool sticky, MatchLimits limits)
{
    MatchOutcome outcome;
    std::size_t length = subject.length();
    if (start > length) {
        return outcome;
    }
    bool pairs = subject.form == SubjectForm::Utf16;
    if (pairs && start > 0 && start < length && subject.units[start] >= 0xDC00 && subject.units[start] <= 0xDFFF
        && subject.units[start - 1] >= 0xD800 && subject.units[start - 1] <= 0xDBFF) {
        --start;
    }
    MatchContext context(program);
    context.budget.entry_limit = limits.entry_limit;
    context.budget.interrupt = limits.interrupt;
    bool program_can_fail_empty = program.instructions.size() == 1 && program.instructions[0].op == Op::JustFail;
    std::size_t position = start;
    std::optional<std::size_t> end;
    while (true) {
        if (!sticky) {
            if (subject.form == SubjectForm::Bytes) {
                position = next_byte_candidate(program, subject.bytes, position);
            } else if (program.first_unit != 0) {
                // OPTIMIZATION: a unit the program must start with is found by a scan; a
                // surrogate pair never holds it, so the scan cannot stop inside one.
                std::u16string_view units(subject.units.data(), length);
                std::size_t hit = units.find(program.first_unit, position);
                position = hit == std::u16string_view::npos ? length : hit;
            } else if (!program.any_start) {
                while (position < length && !starts_here(program, subject.units[position])) {
                    ++position;
                    if (pairs && position < length && subject.units[position] >= 0xDC00
                        && subject.units[position] <= 0xDFFF && subject.units[position - 1] >= 0xD800
                        && subject.units[position - 1] <= 0xDBFF) {
                        ++position;
                    }
                }
            }
        }
        if (!program_can_fail_empty) {
            end = run_forward(context, subject, 0, position);
        }
        if (end || context.budget.state != BudgetState::Running || sticky || position >= length) {
            break;
        }
        if (pairs && position + 1 < length && subject.units[position] >= 0xD800 && subject.units[position] <= 0xDBFF
            && subject.units[position + 1] >= 0xDC00 && subject.units[position + 1] <= 0xDFFF) {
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
