/*
 * Runs compiled programs over a subject held as bytes, UCS-2 or UTF-16. The general path is a
 * backtracking interpreter: it walks the instructions from one position, pushes an entry for each
 * choice or state change, and on failure pops entries, undoing captures and loop counts until one
 * gives a place to resume. Lookarounds run the same interpreter on a stack of their own. Two
 * further searches handle programs that are a single character run or a list of literals without
 * that stack. All of them draw on one budget, so a missing match can also mean that the budget ran
 * out, and callers must look at its state.
 */
#include "ozmin-safe/quarrow/executor.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/check.h"
#include "ozmin-safe/quarrow/case_tables.h"
#include "ozmin-safe/quarrow/literal_search.h"

namespace quarrow {

// Sizes the loop and group state to the program, so loop and group ids index it directly. The
// bottom entry marks where backtracking ends, and a run expects to find it in place.
MatchContext::MatchContext(RegexProgram const& matcher_program)
    : program(matcher_program)
    , loops(matcher_program.loop_count)
    , groups(matcher_program.group_count)
{
    stack.reserve(16);
    stack.push_back({ EntryKind::StackBottom, 0, 0, 0, 0, 0 });
}

// Prepares the context for another match without giving up its allocations. The order matters
// little except that the bottom entry must exist before the stack is cut to one.
void MatchContext::reset(std::uint64_t entry_limit, InterruptHook* interrupt)
{
    // A match that needed a deep stack does not keep its memory for the next ones.
    constexpr std::size_t kept_entries = 65536;
    if (stack.capacity() > kept_entries) {
        // Shrinking a vector does not release its memory, so an oversized stack is swapped for a
        // small one, which needs its own bottom entry.
        std::vector<BacktrackEntry> fresh;
        fresh.reserve(16);
        stack.swap(fresh);
        stack.push_back({ EntryKind::StackBottom, 0, 0, 0, 0, 0 });
    }
    for (auto const& spare : spare_stacks) {
        if (spare.capacity() > kept_entries) {
            // One oversized spare is enough to drop them all; they are created again when a
            // lookaround needs them.
            spare_stacks.clear();
            break;
        }
    }
    // Keeps just the bottom entry, whatever an earlier match left above it.
    stack.resize(1);
    std::fill(loops.begin(), loops.end(), LoopState {});
    std::fill(groups.begin(), groups.end(), GroupState {});
    budget = RegexBudget {};
    budget.entry_limit = entry_limit;
    budget.interrupt = interrupt;
    lookaround_depth = 0;
    first_run_end = 0;
}

namespace {

bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool is_word_char(char32_t c, bool unicode_icase)
{
    if (c < 128) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    // The two non-ASCII characters are the long s and the Kelvin sign, which fold to s and k.
    return unicode_icase && (c == 0x017F || c == 0x212A);
}

// The three readers. Each reads the character at a position (moving past it) or before it
// (moving back over it). Bytes and UCS-2 units read one unit per character.
template<typename Unit> struct UnitReader {
    Unit const* data;
    std::size_t length;

    // At the end of the subject both outputs stay untouched and false is returned, so callers can
    // try a read on a copy of the position and drop it.
    bool next(std::size_t& position, char32_t& c) const
    {
        if (position >= length) {
            return false;
        }
        c = data[position++];
        return true;
    }
    bool previous(std::size_t& position, char32_t& c) const
    {
        if (position == 0) {
            return false;
        }
        c = data[--position];
        return true;
    }
    char32_t unit(std::size_t position) const { return data[position]; }
};

// Bytes can stand for either kind of pattern, so the case mode is a run-time field here, while the
// two 16-bit readers fix it by type.
struct ByteReader : UnitReader<std::uint8_t> {
    CaseMode case_mode;
};

struct Ucs2Reader : UnitReader<char16_t> {
    static constexpr CaseMode case_mode = CaseMode::Legacy;
};

// Reads a surrogate pair as one character and a lone surrogate as itself. Moving forward and then
// back over the same text visits the same positions, provided the start is not inside a pair.
struct Utf16Reader {
    char16_t const* data;
    std::size_t length;
    static constexpr CaseMode case_mode = CaseMode::Unicode;

    bool next(std::size_t& position, char32_t& c) const
    {
        if (position >= length) {
            return false;
        }
        char32_t u = data[position++];
        if (is_high_surrogate(u) && position < length && is_low_surrogate(data[position])) {
            // Each half carries ten bits. D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in
            // hexadecimal.
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(data[position]) - 0xDC00);
            ++position;
        }
        c = u;
        return true;
    }
    bool previous(std::size_t& position, char32_t& c) const
    {
        if (position == 0) {
            return false;
        }
        char32_t u = data[--position];
        // Going back, a low half joins only with a high half directly before it. The test for
        // position > 0 keeps the lookup inside the subject.
        if (is_low_surrogate(u) && position > 0 && is_high_surrogate(data[position - 1])) {
            --position;
            u = 0x10000 + ((char32_t(data[position]) - 0xD800) << 10) + (u - 0xDC00);
        }
        c = u;
        return true;
    }
    char32_t unit(std::size_t position) const { return data[position]; }
};

template<typename Reader, bool Forward> bool read(Reader const& in, std::size_t& position, char32_t& c)
{
    if constexpr (Forward) {
        return in.next(position, c);
    } else {
        return in.previous(position, c);
    }
}

bool bracket_contains(BracketRanges const& bracket, char32_t c)
{
    auto const& ranges = bracket.ranges;
    // Finds the first range that starts after c; as ranges are sorted and disjoint, only the one
    // before it can hold c. With 61-63 and 70-72, the value 65 leads to 61-63, whose end is too
    // small, so it is outside. An empty inverted bracket accepts everything.
    auto found = std::upper_bound(ranges.begin(), ranges.end(), c,
        [](char32_t value, CodePointRange const& range) { return value < range.first; });
    bool inside = found != ranges.begin() && std::prev(found)->last >= c;
    return inside != bracket.invert;
}

// Whether a single-character instruction takes `c`.
inline bool takes(RegexProgram const& program, RegexInstruction const& ins, char32_t c)
{
    switch (ins.op) {
    case Op::Char:
        return c == ins.operand;
    case Op::MatchAny:
        return true;
    case Op::MatchAnyExceptLineTerminator:
        return !is_line_terminator(c);
    case Op::Bracket:
        return bracket_contains(program.brackets[ins.operand], c);
    case Op::AsciiBracket:
        // The range test comes first and keeps the byte index at 15 or below.
        return c < 128 && (ins.bitmap[c >> 3] >> (c & 7)) & 1;
    case Op::CharSet:
        return c == ins.set[0] || c == ins.set[1] || c == ins.set[2] || c == ins.set[3];
    default:
        base::check_failed("Missing SCM: a Loop1CharBody body that is not a single-character instruction");
    }
}

// Reader and direction are template parameters, so each combination has its own code and the inner
// loops test neither. A runner lasts for one run; captures, loop state and the stack live in the
// shared context.
template<typename Reader, bool Forward> class Runner {
public:
    Runner(MatchContext& context, Reader const& in)
        : m_context(context)
        , m_in(in)
        , m_program(context.program)
        , m_code(context.program.instructions.data())
    {
    }

    // Expects the stack to hold only its bottom entry and leaves it so. Returns the end position,
    // or nothing on failure or a spent budget. An ordinary failure has undone its captures by
    // popping; a stop for budget has not.
    std::optional<std::size_t> run(std::uint32_t ip, std::size_t pos);

private:
    // The run of a Loop1CharBody at `pos`: whether `min` characters match, and the near and
    // far ends (the far end also when they do not).
    bool char_run(std::uint32_t ip, std::size_t pos, std::size_t& near_end, std::size_t& far_end) const
    {
        auto const& loop = m_code[ip];
        auto const& body = m_code[ip + 1];
        std::uint64_t count = 0;
        std::size_t at = pos;
        // OPTIMIZATION: a byte subject read forward over a bitmap or a character needs no decoding.
        if constexpr (std::is_same_v<Reader, ByteReader> && Forward) {
            std::size_t limit = m_in.length;
            // The maximum is compared with what is left instead of being added to the position, so
            // an unbounded maximum cannot overflow. With length 10, position 4 and maximum 3, the
            // limit becomes 7.
            if (loop.loop.max < limit - at) {
                limit = at + loop.loop.max;
            }
            if (body.op == Op::AsciiBracket) {
                while (at < limit) {
                    std::uint8_t c = m_in.data[at];
                    if (c >= 128 || !((body.bitmap[c >> 3] >> (c & 7)) & 1)) {
                        break;
                    }
                    ++at;
                }
            } else if (body.op == Op::MatchAny) {
                at = limit;
            } else if (body.op == Op::MatchAnyExceptLineTerminator) {
                // A byte subject holds only the line terminators LF and CR.
                at = find_byte_class(m_in.data, at, limit, line_terminator_ranges(), true);
            } else {
                while (at < limit && takes(m_program, body, m_in.data[at])) {
                    ++at;
                }
            }
            far_end = at;
            if (at - pos < loop.loop.min) {
                return false;
            }
            // A byte is one character here, so the near end follows by plain addition.
            near_end = pos + loop.loop.min;
            return true;
        }
        // OPTIMIZATION: a run of any character but the line terminators (or of any at all) over
        // code units ends at the first terminator unit, which is never half of a surrogate
        // pair. Over UTF-16 a pair is one character, so the units bound the count only from
        // above: an upper bound inside the run takes the walk below.
        if constexpr (!std::is_same_v<Reader, ByteReader> && Forward) {
            std::size_t room = m_in.length - pos;
            // A character takes at least one unit, so a maximum of at least the remaining units
            // can never cut the run short.
            bool unbounded = loop.loop.max >= room;
            if ((body.op == Op::MatchAnyExceptLineTerminator || body.op == Op::MatchAny)
                && (unbounded || std::is_same_v<Reader, Ucs2Reader>)) {
                std::size_t limit = unbounded ? m_in.length : pos + loop.loop.max;
                at = body.op == Op::MatchAny ? limit : find_line_terminator(m_in.data, pos, limit);
                far_end = at;
                if constexpr (std::is_same_v<Reader, Ucs2Reader>) {
                    if (at - pos < loop.loop.min) {
                        return false;
                    }
                    near_end = pos + loop.loop.min;
                    return true;
                } else {
                    // The near end lies `min` characters in.
                    std::size_t near = pos;
                    // A pair counts as one character but two units, so the minimum has to be
                    // walked and cannot be added to the position.
                    for (std::uint64_t n = 0; n < loop.loop.min; ++n) {
                        char32_t c = 0;
                        if (near >= at || !m_in.next(near, c)) {
                            return false;
                        }
                    }
                    near_end = near;
                    return true;
                }
            }
        }
        while (count < loop.loop.max) {
            // The read works on a copy, so a refused character, even one of two units, is not
            // consumed.
            std::size_t next = at;
            char32_t c = 0;
            if (!read<Reader, Forward>(m_in, next, c) || !takes(m_program, body, c)) {
                break;
            }
            at = next;
            ++count;
            // Records the near end in passing. A minimum of zero never equals the count after an
            // increment, which is why it is handled after the loop.
            if (count == loop.loop.min) {
                near_end = at;
            }
        }
        far_end = at;
        if (count < loop.loop.min) {
            return false;
        }
        if (loop.loop.min == 0) {
            near_end = pos;
        }
        return true;
    }

    // Moves the position over a repeat of the group's text, and leaves it alone on failure.
    bool back_reference(RegexInstruction const& ins, std::size_t& pos)
    {
        BASE_CHECK(ins.operand < m_context.groups.size());
        GroupState group = m_context.groups[ins.operand];
        // A group that has not taken part, or is still open, matches the empty string, as
        // ECMAScript defines.
        if (group.start == unset_position || group.end == unset_position) {
            return true;
        }
        std::size_t length = group.end - group.start;
        // The length is paid for before comparing, since one instruction may look at a long text.
        // A refusal sets the abort flag, so that the run stops instead of backtracking.
        if (!m_context.budget.charge(length, m_context.stack.size())) {
            m_aborted = true;
            return false;
        }
        if (!ins.flag) {
            if constexpr (Forward) {
                // Compared as a difference, so the sum of position and length is not needed and
                // cannot overflow.
                if (m_in.length - pos < length) {
                    return false;
                }
                for (std::size_t i = 0; i < length; ++i) {
                    if (m_in.unit(group.start + i) != m_in.unit(pos + i)) {
                        return false;
                    }
                }
                pos += length;
            } else {
                if (pos < length) {
                    return false;
                }
                for (std::size_t i = 0; i < length; ++i) {
                    // Going backward the repeat ends at the position: with position 7 and length
                    // 3, units 4 to 6 are compared. Both texts are still read left to right, which
                    // gives the same answer.
                    if (m_in.unit(group.start + i) != m_in.unit(pos - length + i)) {
                        return false;
                    }
                }
                pos -= length;
            }
            return true;
        }
        // Character by character by canonical form, in the run's direction.
        std::size_t from = Forward ? group.start : group.end;
        // A separate position is advanced, and it is copied back only when the whole group has
        // matched.
        std::size_t at = pos;
        while (Forward ? from < group.end : from > group.start) {
            char32_t a = 0;
            char32_t b = 0;
            read<Reader, Forward>(m_in, from, a);
            if (!read<Reader, Forward>(m_in, at, b)) {
                return false;
            }
            // Equal characters skip the table lookup; only differing ones are brought to canonical
            // form.
            if (a != b && canonicalize(a, m_in.case_mode) != canonicalize(b, m_in.case_mode)) {
                return false;
            }
        }
        pos = at;
        return true;
    }

    // Looks at both neighbours whatever the run's direction. The edges of the subject count as
    // non-word, so an empty subject has no boundary.
    bool word_boundary(std::size_t pos, bool unicode_icase) const
    {
        bool before = false;
        bool after = false;
        if (pos > 0) {
            std::size_t p = pos;
            char32_t c = 0;
            m_in.previous(p, c);
            before = is_word_char(c, unicode_icase);
        }
        if (pos < m_in.length) {
            std::size_t p = pos;
            char32_t c = 0;
            m_in.next(p, c);
            after = is_word_char(c, unicode_icase);
        }
        return before != after;
    }

    bool lookaround(RegexInstruction const& ins, std::uint32_t ip, std::size_t pos);

    // Whether a guarded Alt's primary can start at `pos`: the next character is one it can read.
    bool guard_admits(RegexInstruction const& ins, std::size_t pos) const
    {
        std::size_t at = pos;
        char32_t c = 0;
        if (!read<Reader, Forward>(m_in, at, c)) {
            return false;
        }
        // ASCII is decided exactly by the bitmap, while all other characters share one hint bit. A
        // yes may therefore still fail in the primary, but a no is final.
        return c < 128 ? (ins.bitmap[c >> 3] >> (c & 7)) & 1 : (ins.hint & hint_non_ascii) != 0;
    }

    // May reallocate the stack, so a reference to an entry must not be used after this call.
    void push(BacktrackEntry entry) { m_context.stack.push_back(entry); }

    MatchContext& m_context;
    Reader const& m_in;
    RegexProgram const& m_program;
    RegexInstruction const* m_code;
    // Separates a stop for budget from a failed match. Once set, the run ends with no result and
    // does not pop its entries one by one.
    bool m_aborted { false };
};

// Runs the body as a match of its own at the current position and reports only whether the
// assertion holds. The body's remaining choices disappear with its stack, so later failure cannot
// backtrack into it. Captures made in a positive body stay but can be undone; otherwise they are
// put back before returning.
template<typename Reader, bool Forward>
bool Runner<Reader, Forward>::lookaround(RegexInstruction const& ins, std::uint32_t ip, std::size_t pos)
{
    auto& context = m_context;
    BASE_CHECK(ins.id <= ins.end_group && ins.end_group <= context.groups.size());
    // The groups of the body as they were, to undo the body's captures.
    std::vector<GroupState> saved(context.groups.begin() + ins.id, context.groups.begin() + ins.end_group);
    // One spare stack for each nesting depth, so a lookaround tried at many positions reuses its
    // allocation.
    if (context.spare_stacks.size() <= context.lookaround_depth) {
        context.spare_stacks.resize(context.lookaround_depth + 1);
    }
    std::vector<BacktrackEntry> outer;
    outer.swap(context.spare_stacks[context.lookaround_depth]);
    outer.clear();
    outer.push_back({ EntryKind::StackBottom, 0, 0, 0, 0, 0 });
    // From here outer holds the suspended stack of the surrounding run, and the body works on the
    // fresh one.
    context.stack.swap(outer);
    std::uint64_t set_aside = outer.size();
    std::uint64_t before = context.budget.base_entries;
    // Entries of suspended stacks still take memory, so they are added to the budget's base while
    // the body runs. The sum sticks at the maximum instead of wrapping round.
    context.budget.base_entries = before + set_aside < before ? UINT64_MAX : before + set_aside;
    ++context.lookaround_depth;
    std::optional<std::size_t> matched;
    // The direction comes from the instruction and not from this runner: a lookahead inside a
    // lookbehind reads forward again.
    if (ins.op == Op::Lookahead) {
        matched = Runner<Reader, true>(context, m_in).run(ip + 1, pos);
    } else {
        matched = Runner<Reader, false>(context, m_in).run(ip + 1, pos);
    }
    --context.lookaround_depth;
    context.budget.base_entries = before;
    context.stack.swap(outer);
    // The swap before this one gave the surrounding run its stack back; this one returns the
    // body's stack to the spare slot. The depth has already been lowered, so it names the same
    // slot as at the start.
    outer.swap(context.spare_stacks[context.lookaround_depth]);
    auto restore = [&] { std::copy(saved.begin(), saved.end(), context.groups.begin() + ins.id); };
    // Must come before the result is judged. A spent budget also yields no match, and a negative
    // assertion would otherwise take that for success.
    if (context.budget.state != BudgetState::Running) {
        restore();
        m_aborted = true;
        return false;
    }
    if (ins.flag || !matched) {
        restore();
        // A negative assertion holds when nothing matched, a positive one when something did. Here
        // a positive one has failed, and both sides are false.
        return matched.has_value() != ins.flag;
    }
    // The captures stand, but if the surrounding run later backtracks past this point, these
    // entries bring back the earlier values.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        push({ EntryKind::RestoreGroup, std::uint16_t(ins.id + i), 0, 0, saved[i].start, saved[i].end });
    }
    return true;
}

// The interpreter loop: each instruction either advances and continues, or clears ok and falls
// through to the backtracking below. Some cases advance the instruction pointer even when they
// fail, which is harmless because resuming overwrites it.
template<typename Reader, bool Forward>
std::optional<std::size_t> Runner<Reader, Forward>::run(std::uint32_t ip, std::size_t pos)
{
    auto& stack = m_context.stack;
    auto& budget = m_context.budget;
    auto& loops = m_context.loops;
    auto& groups = m_context.groups;
    for (;;) {
        if (!budget.take_step(stack.size()) || m_aborted) {
            stack.resize(1);
            return std::nullopt;
        }
        RegexInstruction const& ins = m_code[ip];
        bool ok = true;
        switch (ins.op) {
        case Op::Goal:
            // The first path to reach a Goal wins, so the untried choices are dropped.
            stack.resize(1);
            return pos;
        case Op::Char:
        case Op::MatchAny:
        case Op::MatchAnyExceptLineTerminator:
        case Op::Bracket:
        case Op::AsciiBracket:
        case Op::CharSet: {
            char32_t c = 0;
            std::size_t next = pos;
            ok = read<Reader, Forward>(m_in, next, c) && takes(m_program, ins, c);
            if (ok) {
                pos = next;
                ++ip;
            }
            break;
        }
        case Op::StartOfLine: {
            ok = pos == 0;
            if (!ok && ins.flag) {
                std::size_t p = pos;
                char32_t c = 0;
                // The position is not zero here, so there is a character before it to read.
                m_in.previous(p, c);
                ok = is_line_terminator(c);
            }
            ++ip;
            break;
        }
        case Op::EndOfLine: {
            ok = pos == m_in.length;
            if (!ok && ins.flag) {
                std::size_t p = pos;
                char32_t c = 0;
                // The position is short of the end here, so there is a character to read.
                m_in.next(p, c);
                ok = is_line_terminator(c);
            }
            ++ip;
            break;
        }
        case Op::EnterLoop:
        case Op::LoopAgain: {
            // Both instructions share this code. LoopAgain carries the index of its EnterLoop,
            // where the limits, the exit and the id are found.
            std::uint32_t enter = ins.op == Op::EnterLoop ? ip : ins.operand;
            RegexInstruction const& loop = m_code[enter];
            BASE_CHECK(loop.op == Op::EnterLoop);
            LoopState& state = loops[loop.id];
            if (ins.op == Op::EnterLoop) {
                // The reset is undone by backtracking too: a loop nested in another one is
                // entered again by each outer iteration, and backtracking into an earlier outer
                // iteration must find the inner loop's count as that iteration left it.
                push({ EntryKind::RestoreLoop, loop.id, 0, 0, state.iterations, state.entry });
                state.iterations = 0;
            }
            std::size_t n = state.iterations;
            // An optional iteration that consumed nothing is refused, or the loop would repeat for
            // ever. For (?:a?)* before b, the first iteration matches empty at its entry position,
            // fails here, and backtracking leaves the loop through its exit.
            if (n > loop.loop.min && pos == state.entry) {
                ok = false;
                break;
            }
            if (n >= loop.loop.max) {
                ip = loop.operand;
                break;
            }
            // Iterations still owed offer no way out, so only the old state is saved and no exit
            // is pushed.
            if (n < loop.loop.min) {
                push({ EntryKind::RestoreLoop, loop.id, 0, 0, state.iterations, state.entry });
                state = { n + 1, pos };
                ip = enter + 1;
                break;
            }
            if (loop.flag) {
                // The exit goes under the state entry. Backtracking then first restores the count
                // and after that resumes at the exit, as if this iteration had not begun.
                push({ EntryKind::ResumeAt, 0, loop.operand, pos, 0, 0 });
                push({ EntryKind::RestoreLoop, loop.id, 0, 0, state.iterations, state.entry });
                state = { n + 1, pos };
                ip = enter + 1;
                break;
            }
            // A lazy loop leaves first. The entry keeps what is needed to run one more iteration
            // from this position if the rest fails.
            push({ EntryKind::EnterNonGreedyLoop, loop.id, enter, pos, state.iterations, state.entry });
            state.entry = pos;
            ip = loop.operand;
            break;
        }
        case Op::Loop1CharBody: {
            std::size_t near_end = pos;
            std::size_t far_end = pos;
            ok = char_run(ip, pos, near_end, far_end);
            if constexpr (Forward) {
                if (ip == m_program.first_run_ip) {
                    // Recorded even when the run is too short, so a caller can learn how far the
                    // program's first run reached.
                    m_context.first_run_end = far_end;
                }
            }
            if (!ok) {
                break;
            }
            std::size_t distance = Forward ? far_end - pos : pos - far_end;
            // A run is one instruction however long it is, so its length is charged on top of the
            // step.
            if (!budget.charge(distance, stack.size())) {
                ok = false;
                break;
            }
            // With a single possible end, or when the hint rules out giving characters back, no
            // entry is pushed.
            if (near_end == far_end || (ins.hint & hint_possessive)) {
                pos = far_end;
            } else if (ins.flag) {
                // For a{1,3} on aaa the near end is 1 and the far end 3. Greedy goes on at 3 and
                // can later try 2 and 1; lazy starts at 1 and can later try 2 and 3. One entry
                // stands for all these ends.
                push({ EntryKind::GreedyCharRun, 0, ip + 2, 0, near_end, far_end });
                pos = far_end;
            } else {
                push({ EntryKind::NonGreedyCharRun, 0, ip + 2, 0, near_end, far_end });
                pos = near_end;
            }
            // Skips the body instruction, which was read as data and is not executed by itself.
            ip += 2;
            break;
        }
        case Op::Jump:
            ip = ins.operand;
            break;
        case Op::Alt:
            if ((ins.hint & hint_guarded) && !guard_admits(ins, pos)) {
                // OPTIMIZATION: the primary would fail before it reads; no entry for it.
                ip = ins.operand;
                break;
            }
            // The primary follows directly; the other side waits on the stack with the position
            // from before the choice.
            push({ EntryKind::ResumeAt, 0, ins.operand, pos, 0, 0 });
            ++ip;
            break;
        case Op::BeginCaptureGroup: {
            GroupState& group = groups[ins.id];
            // Saves both ends although only one is written now, so that the matching end
            // instruction needs no entry of its own. A backward run meets the right edge of the
            // group first, and the two ends swap roles.
            push({ EntryKind::RestoreGroup, ins.id, 0, 0, group.start, group.end });
            (Forward ? group.start : group.end) = pos;
            ++ip;
            break;
        }
        case Op::EndCaptureGroup:
            (Forward ? groups[ins.id].end : groups[ins.id].start) = pos;
            ++ip;
            break;
        case Op::ResetCaptureGroup: {
            GroupState& group = groups[ins.id];
            // The cleared values are saved, because a failed iteration must give back the captures
            // of the one before it.
            push({ EntryKind::RestoreGroup, ins.id, 0, 0, group.start, group.end });
            group = {};
            ++ip;
            break;
        }
        case Op::BackRef:
            ok = back_reference(ins, pos);
            ++ip;
            break;
        case Op::Lookahead:
        case Op::Lookbehind:
            ok = lookaround(ins, ip, pos);
            // Goes past the nested Goal. The position was passed by value, so the assertion
            // consumes nothing.
            ip = ins.operand;
            break;
        case Op::WordBoundary:
        case Op::WordBoundaryUnicodeICase:
            // The flag inverts the test, which gives the non-boundary assertion.
            ok = word_boundary(pos, ins.op == Op::WordBoundaryUnicodeICase) != ins.flag;
            ++ip;
            break;
        case Op::JustFail:
            ok = false;
            break;
        }
        if (ok) {
            continue;
        }
        if (m_aborted) {
            stack.resize(1);
            return std::nullopt;
        }
        // Backtrack: pop entries until one says where to resume.
        for (bool resumed = false; !resumed;) {
            BASE_CHECK(!stack.empty());
            BacktrackEntry& top = stack.back();
            switch (top.kind) {
            // The bottom entry is not popped, so the stack is ready for the next run from another
            // start.
            case EntryKind::StackBottom:
                return std::nullopt;
            case EntryKind::ResumeAt:
                ip = top.ip;
                pos = top.position;
                stack.pop_back();
                resumed = true;
                break;
            // Undo entries restore one piece of state and let the popping go on; entries that
            // resume end it.
            case EntryKind::RestoreLoop:
                loops[top.id] = { top.a, top.b };
                stack.pop_back();
                break;
            case EntryKind::RestoreGroup:
                groups[top.id] = { top.a, top.b };
                stack.pop_back();
                break;
            case EntryKind::EnterNonGreedyLoop: {
                BASE_CHECK(m_code[top.ip].op == Op::EnterLoop);
                // The fields are copied before the push below, which can move the stack and leave
                // the top reference dangling.
                std::uint16_t id = top.id;
                std::uint32_t enter = top.ip;
                std::size_t at = top.position;
                std::size_t saved_iterations = top.a;
                // The entry becomes an undo entry in place, holding the state from before the loop
                // was left. The one pushed above it holds the state with the new entry position.
                // Popped in that order, they take back first the added iteration and then the
                // visit to the loop.
                top.kind = EntryKind::RestoreLoop;
                push({ EntryKind::RestoreLoop, id, 0, 0, saved_iterations, at });
                loops[id] = { saved_iterations + 1, at };
                ip = enter + 1;
                pos = at;
                resumed = true;
                break;
            }
            case EntryKind::GreedyCharRun:
            case EntryKind::NonGreedyCharRun: {
                // The ends have met, so all lengths of this run have been tried.
                if (top.a == top.b) {
                    stack.pop_back();
                    break;
                }
                char32_t c = 0;
                bool greedy = top.kind == EntryKind::GreedyCharRun;
                // The far end lies after the near end in a forward run, before it in a backward one.
                bool step_back = greedy == Forward;
                std::size_t& end = greedy ? top.b : top.a;
                // Moves the end inside the stored entry by one whole character, so the entry stays
                // for the next failure and a surrogate pair is not split.
                bool moved = step_back ? m_in.previous(end, c) : m_in.next(end, c);
                BASE_CHECK(moved);
                ip = top.ip;
                pos = end;
                resumed = true;
                break;
            }
            }
        }
    }
}

// Whether a match may start at the unit `u` by the program's start filter.
inline bool may_start(RegexProgram const& program, char32_t u)
{
    // Units from 128 up share one bit for each block of 256. For 4E2D the block is 4E, which is
    // bit 6 of byte 9. Such a yes covers the whole block, so it only means that a match is worth
    // trying.
    return u < 128 ? (program.start_bitmap[u >> 3] >> (u & 7)) & 1
                   : (program.start_high[u >> 11] >> ((u >> 8) & 7)) & 1;
}

// Finds the leftmost run long enough for a program that is one repeated character class. Each
// round skips to a possible beginning, extends it as far as allowed and accepts or moves on.
// Returns the end and sets start on success; otherwise start keeps its value.
template<typename Reader>
std::size_t single_run(RegexProgram const& program, RegexBudget& budget, Reader const& in, std::size_t& start)
{
    RegexInstruction const& body = program.instructions[program.run_body];
    std::uint64_t const min = program.run_min;
    std::uint64_t const max = program.run_max;
    std::size_t const length = in.length;
    std::size_t at = start;
    for (;;) {
        std::size_t begin = at;
        std::uint64_t count = 0;
        if constexpr (std::is_same_v<Reader, ByteReader>) {
            if (program.run_ranges_start) {
                // OPTIMIZATION: one screen finds both ends of a short run.
                at = find_run(in.data, at, length, program.run_ranges, begin);
                // The screen knows nothing of the maximum, so the end is cut back here. With begin
                // 4, maximum 3 and length 20, the run ends at 7 at the latest.
                std::size_t limit = max < length - begin ? begin + max : length;
                at = std::min(at, limit);
                count = at - begin;
            } else {
                // OPTIMIZATION: a class of a few byte ranges is screened sixteen bytes at a time.
                if (min > 0) {
                    // Characters the start filter refuses cannot begin a run: skipped unpaid.
                    if (program.start_ranges.count != 0) {
                        at = find_byte_class(in.data, at, length, program.start_ranges, true);
                    } else {
                        while (at < length && !may_start(program, in.unit(at))) {
                            ++at;
                        }
                    }
                }
                begin = at;
                std::size_t limit = max < length - at ? at + max : length;
                // An empty range list means that the class could not be put as a few ranges; the
                // bitmap or the general test takes over.
                if (program.run_ranges.count != 0) {
                    at = find_byte_class(in.data, at, limit, program.run_ranges, false);
                } else if (body.op == Op::AsciiBracket) {
                    while (at < limit) {
                        std::uint8_t c = in.data[at];
                        if (c >= 128 || !((body.bitmap[c >> 3] >> (c & 7)) & 1)) {
                            break;
                        }
                        ++at;
                    }
                } else {
                    while (at < limit && takes(program, body, in.data[at])) {
                        ++at;
                    }
                }
                count = at - begin;
            }
        } else if (program.start_ranges_ascii_only && program.run_ranges_ascii_only) {
            // OPTIMIZATION: a class of ASCII characters only, screened eight units at a time;
            // each of its characters is one unit, and no surrogate lies in it.
            if (min > 0) {
                at = find_unit_class(in.data, at, length, program.start_ranges, true);
            }
            begin = at;
            std::size_t limit = max < length - at ? at + max : length;
            at = find_unit_class(in.data, at, limit, program.run_ranges, false);
            count = at - begin;
        } else if (program.run_units.count != 0) {
            // OPTIMIZATION: a class of a few ranges of units, each of its characters one unit.
            std::size_t limit = 0;
            if (min > 0) {
                at = find_run(in.data, at, length, program.run_units, begin);
                limit = max < length - begin ? begin + max : length;
                at = std::min(at, limit);
            } else {
                begin = at;
                limit = max < length - at ? at + max : length;
                at = find_unit_ranges(in.data, at, limit, program.run_units, false);
            }
            count = at - begin;
        } else {
            if (min > 0) {
                while (at < length && !may_start(program, in.unit(at))) {
                    ++at;
                    if constexpr (std::is_same_v<Reader, Utf16Reader>) {
                        // Refusing a high half also skips its low half. Otherwise the search could
                        // begin in the middle of a pair and read half a character.
                        if (at < length && is_low_surrogate(in.unit(at)) && is_high_surrogate(in.unit(at - 1))) {
                            ++at;
                        }
                    }
                }
            }
            begin = at;
            while (count < max) {
                std::size_t next = at;
                char32_t c = 0;
                if (!in.next(next, c) || !takes(program, body, c)) {
                    break;
                }
                at = next;
                ++count;
            }
        }
        // The extra one makes empty and failed attempts cost something too. The 1 passed as stack
        // size stands for the bottom entry, as this search pushes nothing.
        if (!budget.charge(count + 1, 1)) {
            return no_match;
        }
        if (count >= min) {
            start = begin;
            return at;
        }
        // Every start up to here runs to this same end, too short: go on past it.
        if (at >= length) {
            return no_match;
        }
        // The run was too short, so it ended at a refused character and not at its maximum; no
        // longer run can contain that one. For \d{3,} on 12 345 the first run ends at 2, the space
        // is skipped, and the search goes on at 3.
        char32_t c = 0;
        in.next(at, c);
    }
}

// Tries the literals in order at each start and takes the first that fits, which is the priority
// an alternation has: a|ab on ab gives a. No stack is needed because a literal leaves nothing to
// come back to.
template<typename Unit>
std::size_t alternation(RegexProgram const& program, RegexBudget& budget, Unit const* data, std::size_t length,
    std::vector<std::vector<PrefixUnit>> const& alternatives, AlternationScreen const& screen, std::size_t& start)
{
    bool const filtered = !program.any_start;
    // The end of the subject is a valid start as well, since an empty literal can match there.
    for (std::size_t at = start; at <= length; ++at) {
        if (screen.count != 0) {
            // OPTIMIZATION: only starts that begin some literal are tried (each literal reads a
            // character); the others are skipped unpaid.
            at = find_screened(data, at, length, screen);
            if (at >= length) {
                return no_match;
            }
        } else if (filtered) {
            if constexpr (std::is_same_v<Unit, std::uint8_t>) {
                if (program.start_ranges.count != 0) {
                    at = find_byte_class(data, at, length, program.start_ranges, true);
                } else {
                    while (at < length && !may_start(program, data[at])) {
                        ++at;
                    }
                }
            } else {
                while (at < length && !may_start(program, data[at])) {
                    ++at;
                }
            }
            if (at >= length) {
                // Every literal of a filtered program reads a character.
                return no_match;
            }
        }
        std::uint64_t paid = 0;
        for (auto const& literal : alternatives) {
            ++paid;
            std::size_t size = literal.size();
            // Compared with what is left, so the comparison below stays inside the subject.
            if (size > length - at) {
                continue;
            }
            std::size_t i = 0;
            // Each place in a literal accepts either of two units, which lets one literal cover
            // two forms of a character.
            while (i < size && (data[at + i] == literal[i].a || data[at + i] == literal[i].b)) {
                ++i;
            }
            // The price is one for each literal tried plus the units that agreed, so long shared
            // beginnings are paid for.
            paid += i;
            if (i == size) {
                if (!budget.charge(paid, 1)) {
                    return no_match;
                }
                start = at;
                return at + size;
            }
        }
        if (!budget.charge(paid, 1)) {
            return no_match;
        }
    }
    return no_match;
}

// The outermost run goes forward; backward runners are made only by lookbehinds.
template<typename Reader>
std::optional<std::size_t> run_with(MatchContext& context, Reader const& reader, std::uint32_t ip, std::size_t position)
{
    return Runner<Reader, true>(context, reader).run(ip, position);
}

}

// Picks the reader that fits the form of the subject, so the form is tested once and not for each
// character.
std::size_t search_single_run(
    RegexProgram const& program, RegexBudget& budget, Subject const& subject, std::size_t& start)
{
    switch (subject.form) {
    case SubjectForm::Bytes:
        return single_run(program, budget,
            ByteReader { { subject.bytes.data(), subject.bytes.size() },
                subject.unicode ? CaseMode::Unicode : CaseMode::Legacy },
            start);
    case SubjectForm::Utf16:
        return single_run(program, budget, Utf16Reader { subject.units.data(), subject.units.size() }, start);
    case SubjectForm::Ucs2:
        return single_run(program, budget, Ucs2Reader { { subject.units.data(), subject.units.size() } }, start);
    }
    BASE_UNREACHABLE();
}

// Needs no readers, because literals are compared unit by unit. Only the width of a unit selects
// the list of literals and the screen.
std::size_t search_alternation(
    RegexProgram const& program, RegexBudget& budget, Subject const& subject, std::size_t& start)
{
    if (subject.form == SubjectForm::Bytes) {
        return alternation(program, budget, subject.bytes.data(), subject.bytes.size(), program.byte_alternatives,
            program.byte_screen, start);
    }
    // Every literal unit lies below the surrogates: the two unit readers agree on it.
    return alternation(program, budget, subject.units.data(), subject.units.size(), program.unit_alternatives,
        program.unit_screen, start);
}

// Makes one attempt at the given position and does not look for later starts. The context carries
// captures and budget between calls, so resetting it is up to the caller.
std::optional<std::size_t> run_forward(
    MatchContext& context, Subject const& subject, std::uint32_t ip, std::size_t position)
{
    switch (subject.form) {
    case SubjectForm::Bytes:
        return run_with(context,
            ByteReader { { subject.bytes.data(), subject.bytes.size() },
                subject.unicode ? CaseMode::Unicode : CaseMode::Legacy },
            ip, position);
    case SubjectForm::Utf16:
        return run_with(context, Utf16Reader { subject.units.data(), subject.units.size() }, ip, position);
    case SubjectForm::Ucs2:
        return run_with(context, Ucs2Reader { { subject.units.data(), subject.units.size() } }, ip, position);
    }
    BASE_UNREACHABLE();
}

}
