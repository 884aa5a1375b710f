/*
 * Derives from a finished instruction list the facts that let a search skip starts that cannot
 * match and backtracking that cannot help. The base is a walk that collects the characters the
 * program can read first from a given instruction; where it cannot tell, it answers with the
 * widest set, so a doubt costs speed and not matches. One pass puts hints on alternations and
 * loops, and later steps read those hints to recognise programs that are a single run. The rest
 * looks for literal prefixes and alternations of literals, separately for byte subjects and for
 * code units, and prepares their screens.
 */
#include "ozmin-safe/quarrow/start_analysis.h"

#include <algorithm>
#include <vector>

#include "ozmin-safe/quarrow/literal_search.h"

namespace quarrow {

namespace {

// Bounds the walk of one question, so that a program of many alternatives is analysed in
// linear time.
constexpr std::size_t walk_limit = 64;

// Bit c % 8 of byte c / 8: 'a' (97) is bit 1 of byte 12. The caller keeps c within the bitmap,
// below 128 for the ASCII one and below 256 for the high bytes.
void set_bit(std::uint8_t* bitmap, char32_t c) { bitmap[c / 8] |= std::uint8_t(1u << (c % 8)); }

void set_all_non_ascii(FirstSet& set)
{
    std::fill(std::begin(set.high), std::end(set.high), 0xFF);
    set.non_ascii = true;
    // The short list of units cannot stand for this many characters, so it stops being a full
    // account of the set.
    set.units_exact = false;
}

// The answer for anything the analysis cannot follow. With `empty` set as well, callers draw no
// conclusion from the set.
void set_everything(FirstSet& set)
{
    std::fill(std::begin(set.ascii), std::end(set.ascii), 0xFF);
    set_all_non_ascii(set);
    set.empty = true;
}

// Adds the non-ASCII characters `first` to `last` (from 128 on) to the high-byte filter.
void add_non_ascii(FirstSet& set, char32_t first, char32_t last)
{
    if (last < 128) {
        return;
    }
    set.non_ascii = true;
    first = std::max<char32_t>(first, 128);
    // Lists single units while the list can still be complete. It stops early even for a huge
    // range: 0xE9 to 0xEB stores 0xE9 and 0xEA, then 0xEB finds both places taken and clears
    // `units_exact`, which ends the loop.
    for (char32_t c = first; c <= last && set.units_exact; ++c) {
        bool known = false;
        for (std::size_t i = 0; i < set.unit_count; ++i) {
            known = known || set.units[i] == c;
        }
        if (known) {
            continue;
        }
        if (c >= 0xD800 || set.unit_count == 2) {
            set.units_exact = false;
        } else {
            set.units[set.unit_count++] = char16_t(c);
        }
    }
    // The filter works by high byte, so 0x3B1 to 0x3C9 sets just bit 3. Capping `last` at 0xFFFF
    // keeps the index below 256.
    for (char32_t high = first >> 8; high <= (std::min<char32_t>(last, 0xFFFF) >> 8) && first <= 0xFFFF; ++high) {
        set_bit(set.high, high);
    }
    // In UTF-16 such a character begins with a high surrogate, 0xD800 to 0xDBFF. All four high
    // bytes are set whatever the range, which may let extra starts through but loses none.
    if (last > 0xFFFF) {
        for (char32_t high = 0xD8; high <= 0xDB; ++high) {
            set_bit(set.high, high);
        }
    }
}

void add_character(FirstSet& set, char32_t c)
{
    if (c < 128) {
        set_bit(set.ascii, c);
    } else {
        add_non_ascii(set, c, c);
    }
}

// Adds what a single-character instruction takes; false when `ins` is none.
bool add_character_instruction(RegexProgram const& program, RegexInstruction const& ins, FirstSet& set)
{
    switch (ins.op) {
    case Op::Char:
        add_character(set, ins.operand);
        return true;
    case Op::CharSet:
        for (char32_t c : ins.set) {
            add_character(set, c);
        }
        return true;
    case Op::AsciiBracket:
        for (std::size_t i = 0; i < 16; ++i) {
            set.ascii[i] |= ins.bitmap[i];
        }
        return true;
    case Op::Bracket: {
        auto const& bracket = program.brackets[ins.operand];
        // The bracket's ASCII members are gathered apart from `set`, because inverting must apply
        // to this bracket alone and not to characters other paths have already added.
        std::uint8_t members[16] = {};
        for (auto const& range : bracket.ranges) {
            for (char32_t c = range.first; c <= range.last && c < 128; ++c) {
                set_bit(members, c);
            }
        }
        for (std::size_t i = 0; i < 16; ++i) {
            set.ascii[i] |= bracket.invert ? std::uint8_t(~members[i]) : members[i];
        }
        if (bracket.invert) {
            // Wider than the bracket, whose excluded non-ASCII characters stay in. A set that is
            // too large only makes the later tests more cautious.
            set_all_non_ascii(set);
        } else {
            for (auto const& range : bracket.ranges) {
                add_non_ascii(set, range.first, range.last);
            }
        }
        return true;
    }
    case Op::MatchAny:
        std::fill(std::begin(set.ascii), std::end(set.ascii), 0xFF);
        set_all_non_ascii(set);
        return true;
    case Op::MatchAnyExceptLineTerminator: {
        // Added to the set: a line terminator another path starts with stays in it.
        std::uint8_t members[16];
        std::fill(std::begin(members), std::end(members), 0xFF);
        members['\n' / 8] &= std::uint8_t(~(1u << ('\n' % 8)));
        members['\r' / 8] &= std::uint8_t(~(1u << ('\r' % 8)));
        for (std::size_t i = 0; i < 16; ++i) {
            set.ascii[i] |= members[i];
        }
        // This includes the line separators U+2028 and U+2029, again on the wide side.
        set_all_non_ascii(set);
        return true;
    }
    default:
        return false;
    }
}

// Has to name the same instructions that `add_character_instruction` accepts.
bool is_character_instruction(RegexInstruction const& ins)
{
    switch (ins.op) {
    case Op::Char:
    case Op::CharSet:
    case Op::AsciiBracket:
    case Op::Bracket:
    case Op::MatchAny:
    case Op::MatchAnyExceptLineTerminator:
        return true;
    default:
        return false;
    }
}

// Whether two single-character instructions take the same characters (a copy of a bracket has
// its own table entry).
bool same_characters(RegexProgram const& program, RegexInstruction const& a, RegexInstruction const& b)
{
    // Different kinds count as different even when they take the same characters, and so do sets
    // in another order. A false here merely forgoes a shortcut.
    if (a.op != b.op) {
        return false;
    }
    switch (a.op) {
    case Op::Char:
        return a.operand == b.operand;
    case Op::CharSet:
        return std::equal(std::begin(a.set), std::end(a.set), std::begin(b.set));
    case Op::AsciiBracket:
        return std::equal(std::begin(a.bitmap), std::end(a.bitmap), std::begin(b.bitmap));
    case Op::Bracket: {
        auto const& x = program.brackets[a.operand];
        auto const& y = program.brackets[b.operand];
        return x.invert == y.invert
            && std::equal(x.ranges.begin(), x.ranges.end(), y.ranges.begin(), y.ranges.end(),
                [](CodePointRange const& l, CodePointRange const& r) {
                    return l.first == r.first && l.last == r.last;
                });
    }
    case Op::MatchAny:
    case Op::MatchAnyExceptLineTerminator:
        return true;
    default:
        return false;
    }
}

// The character set of one single-character instruction alone.
// The characters a character instruction takes as ranges of code units (see `UnitRanges`):
// false when they are not so.
bool unit_ranges_of(RegexProgram const& program, RegexInstruction const& ins, UnitRanges& ranges)
{
    // Ranges are added one by one, so after a false return `ranges` may be partly filled and the
    // caller has to clear it.
    ranges = {};
    auto add = [&](char32_t first, char32_t last) {
        // The whole range must lie on one side of the surrogates; one that spans them or goes
        // beyond U+FFFF is refused, since its characters are not one unit each.
        bool unit = last < 0xD800 || (first > 0xDFFF && last <= 0xFFFF);
        if (!unit || ranges.count == UnitRanges::max_count) {
            return false;
        }
        ranges.first[ranges.count] = std::uint16_t(first);
        // The span is the distance and not the length: 'a' to 'z' is stored as first 97, span 25.
        ranges.span[ranges.count] = std::uint16_t(last - first);
        ++ranges.count;
        return true;
    };
    switch (ins.op) {
    case Op::Char:
        return add(ins.operand, ins.operand);
    case Op::CharSet:
        for (char32_t c : ins.set) {
            // The set repeats a character to fill its four places.
            bool seen = false;
            for (std::uint8_t i = 0; i < ranges.count; ++i) {
                seen = seen || (ranges.span[i] == 0 && ranges.first[i] == c);
            }
            if (!seen && !add(c, c)) {
                return false;
            }
        }
        return true;
    case Op::Bracket: {
        auto const& bracket = program.brackets[ins.operand];
        // The ranges of an inverted bracket are the characters it excludes, so they cannot be used
        // as they stand.
        if (bracket.invert || bracket.ranges.empty()) {
            return false;
        }
        for (auto const& range : bracket.ranges) {
            if (!add(range.first, range.last)) {
                return false;
            }
        }
        return true;
    }
    case Op::AsciiBracket:
        // Its runs of ASCII characters, each a range of single units.
        for (char32_t c = 0; c < 128;) {
            if (!((ins.bitmap[c >> 3] >> (c & 7)) & 1)) {
                ++c;
                continue;
            }
            char32_t first = c;
            while (c < 128 && ((ins.bitmap[c >> 3] >> (c & 7)) & 1)) {
                ++c;
            }
            // `c` now stands one past the run. With the digits and 'a' to 'f' set, the calls are
            // 48 to 57 and 97 to 102.
            if (!add(first, c - 1)) {
                return false;
            }
        }
        return ranges.count != 0;
    default:
        return false;
    }
}

FirstSet character_set_of(RegexProgram const& program, RegexInstruction const& ins)
{
    FirstSet set;
    if (!add_character_instruction(program, ins, set)) {
        // An instruction that reads no single character gets the widest set, so that nothing is
        // concluded from it.
        set_everything(set);
    }
    return set;
}

bool disjoint(FirstSet const& a, FirstSet const& b)
{
    // Non-ASCII characters are not compared one by one: two sets that each hold some count as
    // overlapping, even if one has just U+03B1 and the other just U+03B2.
    if (a.non_ascii && b.non_ascii) {
        return false;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        if (a.ascii[i] & b.ascii[i]) {
            return false;
        }
    }
    return true;
}

// The prefix position of a Char or CharSet: the units `keep` accepts, the others dropped when
// `may_drop`; false when the instruction is none of those, a unit would be dropped that may
// not be, or it keeps none or more than two.
template<typename Keep> bool prefix_unit_of(RegexInstruction const& ins, Keep keep, bool may_drop, PrefixUnit& unit)
{
    // Four places are enough, as a CharSet has four code points and Char one.
    char32_t kept[4];
    std::size_t count = 0;
    bool refused = false;
    auto add = [&](char32_t c) {
        if (!keep(c)) {
            // Dropping a unit that the subject could hold would lose matches, so without
            // `may_drop` one such unit refuses the whole position.
            refused = refused || !may_drop;
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (kept[i] == c) {
                return;
            }
        }
        kept[count++] = c;
    };
    if (ins.op == Op::Char) {
        add(ins.operand);
    } else if (ins.op == Op::CharSet) {
        for (char32_t c : ins.set) {
            add(c);
        }
    } else {
        return false;
    }
    if (refused || count == 0 || count > 2) {
        return false;
    }
    // With one unit kept both halves are the same, the `a` == `b` form. For a byte subject the set
    // k, K, U+212A (repeated) keeps k and K; for code units its three distinct members are too
    // many and the position is refused.
    unit = { char16_t(kept[0]), char16_t(kept[count - 1]) };
    return true;
}

// For a byte subject a unit of 128 or more never occurs, so it may be dropped; of code units
// only those below the surrogates read as one character in every reader.
template<typename Keep>
void find_prefix(RegexProgram const& program, Keep keep, bool may_drop, std::vector<PrefixUnit>& prefix, bool& whole)
{
    auto const& code = program.instructions;
    std::size_t at = 0;
    for (; at < code.size(); ++at) {
        PrefixUnit unit;
        if (!prefix_unit_of(code[at], keep, may_drop, unit)) {
            // The prefix ends at the first instruction that is no such position, which may leave
            // it empty. What was found before still holds as a prefix.
            break;
        }
        prefix.push_back(unit);
    }
    // `ab` followed by Goal is whole, but `ab*` has the prefix `a` and then a loop, so a hit there
    // still needs the executor. Groups rule it out because their captures would have to be filled
    // in.
    whole = !prefix.empty() && at < code.size() && code[at].op == Op::Goal && program.group_count == 0;
}

// The literals of a program that is `Alt`, literal, `Jump` to Goal, ..., the last literal,
// Goal, with no groups; false for any other program or a position `keep` cannot take as one
// unit. Literals that can never match (a position all of whose units `may_drop` drops) are
// left out.
template<typename Keep>
bool find_alternatives(
    RegexProgram const& program, Keep keep, bool may_drop, std::vector<std::vector<PrefixUnit>>& alternatives)
{
    // For 0 Alt 4, 1 a, 2 b, 3 Jump 6, 4 c, 5 d, 6 Goal, the first turn reads `ab`, ends at the
    // Jump to 6 and goes on at 4; the second reads `cd` and falls on 6 itself. Both ends are the
    // same Goal and two literals were counted, so the result is true. After a false return
    // `alternatives` may hold some literals already.
    auto const& code = program.instructions;
    if (program.group_count != 0 || code.empty() || code[0].op != Op::Alt) {
        return false;
    }
    std::uint32_t goal = UINT32_MAX;
    std::uint32_t at = 0;
    std::size_t literals = 0;
    while (true) {
        // The last branch has no Alt in front of it, which is how the walk knows where to stop.
        bool last = code[at].op != Op::Alt;
        std::uint32_t next = last ? 0 : code[at].operand;
        if (!last) {
            ++at;
        }
        std::vector<PrefixUnit> literal;
        bool possible = true;
        for (; at < code.size() && (code[at].op == Op::Char || code[at].op == Op::CharSet); ++at) {
            PrefixUnit unit;
            if (prefix_unit_of(code[at], keep, may_drop, unit)) {
                literal.push_back(unit);
                continue;
            }
            // Only a position none of whose units a byte subject holds is no refusal.
            bool any_kept = code[at].op == Op::Char
                ? keep(char32_t(code[at].operand))
                : std::any_of(std::begin(code[at].set), std::end(code[at].set), [&](char32_t c) { return keep(c); });
            // Refused when the subject could hold one of these units, for example when a position
            // keeps three. Otherwise the literal just cannot occur in a byte subject.
            if (!may_drop || any_kept) {
                return false;
            }
            // The walk goes on to the end of the literal, since the program's shape still has to
            // be checked.
            possible = false;
        }
        if (at >= code.size()) {
            return false;
        }
        // The last literal runs into Goal; an earlier one jumps to it. UINT32_MAX stands for any
        // other ending and fails the bounds test below.
        std::uint32_t end = last ? at : code[at].op == Op::Jump ? code[at].operand : UINT32_MAX;
        if (!last && code[at].op == Op::Goal) {
            end = at;
        }
        if (end >= code.size() || code[end].op != Op::Goal || (goal != UINT32_MAX && end != goal)) {
            return false;
        }
        goal = end;
        // Literals left out are counted too, so two that a byte subject cannot hold give true with
        // an empty list: an alternation, but one that never matches there.
        ++literals;
        if (possible) {
            alternatives.push_back(std::move(literal));
        }
        if (last) {
            break;
        }
        // The next branch must lie further on, which also guarantees that the loop ends.
        if (next <= at || next >= code.size()) {
            return false;
        }
        at = next;
    }
    return literals >= 2;
}

}

// Follows every path from `ip` up to the first character it reads and unites what it finds.
// `empty` is set when some path reaches Goal without reading, or when the walk gives up.
// Conditions met on the way are taken as passing, so the set may be too large but leaves out no
// possible first character.
FirstSet first_set(RegexProgram const& program, std::uint32_t ip)
{
    FirstSet set;
    auto const& code = program.instructions;
    std::vector<std::uint32_t> work { ip };
    std::vector<std::uint32_t> seen;
    std::size_t walked = 0;
    while (!work.empty()) {
        std::uint32_t at = work.back();
        work.pop_back();
        // Paths that join again, and loops whose body reads nothing, come back to instructions
        // already handled.
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) {
            continue;
        }
        // Running off the end or visiting a 65th instruction ends the walk with the widest set.
        // This also keeps the linear search through `seen` short.
        if (at >= code.size() || ++walked > walk_limit) {
            set_everything(set);
            return set;
        }
        seen.push_back(at);
        RegexInstruction const& ins = code[at];
        // A path ends at the first character it must read; what comes after does not matter here.
        if (add_character_instruction(program, ins, set)) {
            continue;
        }
        switch (ins.op) {
        case Op::Goal:
            set.empty = true;
            break;
        case Op::JustFail:
            break;
        case Op::StartOfLine:
        case Op::EndOfLine:
        case Op::WordBoundary:
        case Op::WordBoundaryUnicodeICase:
        case Op::BeginCaptureGroup:
        case Op::EndCaptureGroup:
        case Op::ResetCaptureGroup:
            // These read nothing themselves, so the first character is that of what follows.
            work.push_back(at + 1);
            break;
        case Op::Lookahead:
        case Op::Lookbehind:
            // Zero-width: what follows decides (the body only narrows it).
            work.push_back(ins.operand);
            break;
        case Op::Jump:
            work.push_back(ins.operand);
            break;
        case Op::Alt:
            work.push_back(ins.operand);
            work.push_back(at + 1);
            break;
        case Op::EnterLoop:
            // With a minimum of 0 the loop may be skipped, so its exit is a second way on.
            // Otherwise the body comes first, and if it can read nothing the walk reaches
            // LoopAgain, which leads to the exit.
            if (ins.loop.min == 0) {
                work.push_back(ins.operand);
            }
            work.push_back(at + 1);
            break;
        case Op::LoopAgain:
            if (ins.operand >= code.size()) {
                set_everything(set);
                return set;
            }
            // `ins.operand` is the EnterLoop, and that instruction's own operand is the exit; the
            // body starts right after it.
            work.push_back(code[ins.operand].operand);
            work.push_back(ins.operand + 1);
            break;
        case Op::Loop1CharBody:
            if (at + 1 >= code.size()) {
                set_everything(set);
                return set;
            }
            if (!add_character_instruction(program, code[at + 1], set)) {
                set_everything(set);
                return set;
            }
            // `a*b` can start with a or b, so the walk goes on past the loop and its body, at + 2.
            // With a minimum of 1 only a is possible.
            if (ins.loop.min == 0) {
                work.push_back(at + 2);
            }
            break;
        default:
            // A back reference may read anything, or nothing.
            set_everything(set);
            return set;
        }
    }
    return set;
}

// Needs the final instruction list, with branch targets set, and analysis fields still at their
// defaults, because the literal and prefix lists are appended to. The order matters: hints come
// before the run tests that read them, the start set before its ranges, and the literals before
// their screens and probes.
void analyse_program(RegexProgram& program)
{
    auto& code = program.instructions;
    if (code.empty()) {
        return;
    }
    for (std::uint32_t ip = 0; ip < code.size(); ++ip) {
        RegexInstruction& ins = code[ip];
        if (ins.op == Op::Alt) {
            // The walk passes from the primary into what follows the alternation, so a primary
            // that can be empty is still guarded when the rest must read a character.
            FirstSet primary = first_set(program, ip + 1);
            if (!primary.empty) {
                ins.hint = std::uint8_t(hint_guarded | (primary.non_ascii ? hint_non_ascii : 0));
                // The bitmap shares its storage with the loop bounds and the character set,
                // neither of which Alt uses.
                std::copy(std::begin(primary.ascii), std::end(primary.ascii), ins.bitmap);
            }
        } else if (ins.op == Op::Loop1CharBody && ip + 1 < code.size()) {
            // Nothing backtracks into a greedy run that Goal follows either: the run has matched.
            FirstSet then = first_set(program, ip + 2);
            bool goal_next = ins.flag && ip + 2 < code.size() && code[ip + 2].op == Op::Goal;
            // In `a*b` the run cannot give back an a where b is wanted, so it is possessive; in
            // `a*ab` the next character may be an a and shorter runs must still be tried. A lazy
            // run before Goal does not qualify through `goal_next`, as it should stop early.
            if (goal_next || (!then.empty && disjoint(character_set_of(program, code[ip + 1]), then))) {
                ins.hint = hint_possessive;
            }
        }
    }
    program.line_starts_only = code[0].op == Op::StartOfLine && code[0].flag;
    // Leading copies of one character instruction, then maybe a run of it.
    std::uint32_t copies = 0;
    while (copies < code.size() && is_character_instruction(code[copies])
        && same_characters(program, code[copies], code[0])) {
        ++copies;
    }
    std::uint32_t after = copies;
    // No copies at all is fine too: `x*` alone is a run whose body has nothing to be compared
    // with.
    bool run = after + 1 < code.size() && code[after].op == Op::Loop1CharBody
        && (copies == 0 || same_characters(program, code[after + 1], code[0]));
    if (run) {
        after += 2;
        // Reads the hint set in the loop above. An upper bound would spoil the shortcut, since a
        // later start could then reach further than the failed one.
        if ((code[copies].hint & hint_possessive) && code[copies].loop.max == unbounded) {
            program.first_run_ip = copies;
        }
    }
    // A lazy run is excluded because it takes as few characters as it can, while the single-run
    // search takes as many as allowed.
    if (after < code.size() && code[after].op == Op::Goal && program.group_count == 0 && after > 0
        && (!run || code[copies].flag)) {
        program.single_run = true;
        program.run_body = run ? copies + 1 : 0;
        program.run_min = copies + (run ? code[copies].loop.min : 0);
        std::uint64_t run_max = run ? code[copies].loop.max : 0;
        // The copies add to both bounds: two copies and a run of 0 to 3 give 2 to 5. The test
        // comes before the addition, so a maximum near the top becomes unbounded and does not wrap
        // round.
        program.run_max = run_max == unbounded || run_max > unbounded - copies ? unbounded : copies + run_max;
    }

    FirstSet start = first_set(program, 0);
    // If a match can be empty it can start anywhere, and the filter stays off with `any_start`
    // true.
    if (!start.empty) {
        program.any_start = false;
        std::copy(std::begin(start.ascii), std::end(start.ascii), program.start_bitmap);
        std::copy(std::begin(start.high), std::end(start.high), program.start_high);
        bool no_ascii
            = std::all_of(std::begin(start.ascii), std::end(start.ascii), [](std::uint8_t b) { return b == 0; });
        if (no_ascii && start.units_exact && start.unit_count > 0) {
            // With a single unit both halves are that unit. The list does not record ASCII
            // characters, hence the test that there are none.
            program.start_units = { start.units[0], start.units[start.unit_count - 1] };
            program.start_units_exact = true;
        }
    }

    if (!program.any_start && byte_ranges_of(program.start_bitmap, program.start_ranges)) {
        program.start_ranges_ascii_only = std::all_of(
            std::begin(program.start_high), std::end(program.start_high), [](std::uint8_t b) { return b == 0; });
    }
    if (program.single_run) {
        // Exact for the ASCII characters, all a byte subject holds.
        FirstSet body = character_set_of(program, program.instructions[program.run_body]);
        program.run_ranges_ascii_only = byte_ranges_of(body.ascii, program.run_ranges) && !body.non_ascii;
        if (!unit_ranges_of(program, program.instructions[program.run_body], program.run_units)) {
            // A failed call may have left some ranges behind, and a partial list would miss
            // characters of the run.
            program.run_units = {};
        }
        screen_unit_ranges(program.run_units);
        // A run that may be empty can start before any character, so its ranges say nothing about
        // the start.
        program.run_ranges_start = program.run_min > 0 && program.run_ranges.count != 0
            && same_ranges(program.start_ranges, program.run_ranges);
    }
    // A byte subject holds no unit of 128 or more, so those may be dropped. For code units
    // dropping is off, and a position with a character from 0xD800 on refuses the whole
    // alternation.
    program.byte_alternation = find_alternatives(
        program, [](char32_t c) { return c < 128; }, true, program.byte_alternatives);
    program.unit_alternation = find_alternatives(
        program, [](char32_t c) { return c < 0xD800; }, false, program.unit_alternatives);
    // The search may have failed halfway; clearing keeps the screens below from being built on an
    // incomplete list.
    if (!program.byte_alternation) {
        program.byte_alternatives.clear();
    }
    if (!program.unit_alternation) {
        program.unit_alternatives.clear();
    }
    program.byte_screen = alternation_screen_of(program.byte_alternatives, 1);
    program.unit_screen = alternation_screen_of(program.unit_alternatives, 2);

    find_prefix(
        program, [](char32_t c) { return c < 128; }, true, program.byte_prefix, program.byte_prefix_whole);
    find_prefix(
        program, [](char32_t c) { return c < 0xD800; }, false, program.unit_prefix, program.unit_prefix_whole);
    program.byte_probe = prefix_probe(program.byte_prefix, 1);
    program.unit_probe = prefix_probe(program.unit_prefix, 2);
    bool exact = std::all_of(program.unit_prefix.begin(), program.unit_prefix.end(),
        [](PrefixUnit const& unit) { return unit.a == unit.b; });
    // Both conditions are needed: the literal has to be the entire match, and a position with two
    // choices could differ in the number or values of its bytes.
    if (program.unit_prefix_whole && exact && !program.unit_prefix.empty()) {
        for (PrefixUnit const& unit : program.unit_prefix) {
            char16_t c = unit.a;
            auto add = [&](unsigned byte) { program.wtf8_literal.push_back({ char16_t(byte), char16_t(byte) }); };
            if (c < 0x80) {
                add(c);
            } else if (c < 0x800) {
                // Two bytes below 0x800, so U+00E9 becomes C3 A9. The next branch writes three,
                // U+20AC becoming E2 82 AC; four are not needed, as prefix units lie below 0xD800.
                add(0xC0 | (c >> 6));
                add(0x80 | (c & 0x3F));
            } else {
                add(0xE0 | (c >> 12));
                add(0x80 | ((c >> 6) & 0x3F));
                add(0x80 | (c & 0x3F));
            }
        }
        // This probe is taken over the encoded bytes, whose positions differ from those of the
        // units once a character needs more than one byte.
        program.wtf8_probe = wtf8_prefix_probe(program.wtf8_literal);
    }
}

}
