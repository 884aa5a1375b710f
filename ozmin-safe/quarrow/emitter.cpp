/*
 * Flattens a regex tree into one array of instructions and can print that array as text. The
 * emitter pops work items from a stack: a node item appends instructions and may push its
 * children, and the other kinds run after a child to close what was opened before it. Forward
 * targets are unknown when an instruction is appended, so its index is kept and its operand is
 * filled in once the code after it has been placed. Once the tree is used up, the group names are
 * moved in and the finished program goes through the start analysis.
 */
#include "ozmin-safe/quarrow/emitter.h"

#include <cstdio>

#include "base/check.h"
#include "ozmin-safe/quarrow/start_analysis.h"

namespace quarrow {

namespace {

// The kinds other than EmitNode are continuations: each is pushed before the child it follows, so
// the last-in first-out stack runs it once that child and all its descendants have been emitted.
enum class WorkKind : std::uint8_t { EmitNode, CloseLoop, CloseLookaround, EndAlternative, PatchJumps, EndGroup };

// EndAlternative: `index` the Alt before alternative `alternative` of `node`, `list` its
// alternation's jump list. PatchJumps: `list`.
struct WorkItem {
    WorkKind kind;
    // Read according to the kind: the EnterLoop for CloseLoop, the look instruction for
    // CloseLookaround, the capture group's number for EndGroup. EmitNode ignores it.
    std::uint32_t index { 0 };
    std::uint32_t list { 0 };
    RegexNode const* node { nullptr };
    std::uint32_t alternative { 0 };
};

class Emitter {
public:
    explicit Emitter(RegexFlags flags)
        : m_flags(flags)
    {
        m_program.flags = flags;
    }

    void emit_nodes(RegexNode const& root)
    {
        m_work.push_back({ WorkKind::EmitNode, 0, 0, &root, 0 });
        while (!m_work.empty()) {
            // Copied, not referenced, because acting on the item can push to the same vector and
            // move its storage.
            WorkItem item = m_work.back();
            m_work.pop_back();
            act(item);
        }
    }

    // Hands the program out and leaves the emitter spent. The name table is stored only when at
    // least one group has a name, so a program with unnamed groups alone keeps an empty table
    // instead of one full of empty strings.
    RegexProgram finish(std::vector<std::string> names)
    {
        bool named = false;
        for (auto const& name : names) {
            named = named || !name.empty();
        }
        if (named) {
            m_program.group_names = std::move(names);
        }
        return std::move(m_program);
    }

    RegexProgram& program() { return m_program; }

private:
    // Returns the index of the new instruction. Callers keep that index for later patching, since
    // a reference into the vector would not survive the next append.
    std::uint32_t emit(RegexInstruction instruction)
    {
        auto index = std::uint32_t(m_program.instructions.size());
        m_program.instructions.push_back(instruction);
        return index;
    }
    std::uint32_t emit(Op op, std::uint32_t operand = 0, bool flag = false)
    {
        RegexInstruction instruction;
        instruction.op = op;
        instruction.operand = operand;
        instruction.flag = flag;
        return emit(instruction);
    }
    std::uint32_t here() const { return std::uint32_t(m_program.instructions.size()); }
    // The reference is good only until the next emit, which may reallocate the array.
    RegexInstruction& at(std::uint32_t index) { return m_program.instructions[index]; }

    // Fills all four slots so that the matcher can compare four times without a count. Three
    // members 61 62 63 are stored as 61 62 63 61; the repeated member changes nothing about what
    // matches. An empty set has no member to repeat and becomes JustFail.
    void emit_char_set(std::vector<char32_t> const& members)
    {
        if (members.empty()) {
            emit(Op::JustFail);
            return;
        }
        BASE_CHECK(members.size() <= 4);
        RegexInstruction instruction;
        instruction.op = Op::CharSet;
        for (std::size_t i = 0; i < 4; ++i) {
            instruction.set[i] = i < members.size() ? members[i] : members[0];
        }
        emit(instruction);
    }

    // Emits one instruction for each character of the string. A character with a single case form
    // becomes Char, and one with two to four forms becomes CharSet, so k under ignore-case turns
    // into a set. An empty string emits nothing and therefore matches at once.
    void emit_folded_string(std::vector<char32_t> const& string, bool icase)
    {
        for (char32_t c : string) {
            CaseClosure closure;
            if (icase) {
                closure = case_fold_closure(c, m_flags.unicode ? CaseMode::Unicode : CaseMode::Legacy);
            } else {
                closure.members[0] = c;
                closure.count = 1;
            }
            BASE_CHECK(closure.count >= 1 && closure.count <= 4);
            if (closure.count == 1) {
                emit(Op::Char, closure.members[0]);
            } else {
                emit_char_set(std::vector<char32_t>(closure.members.begin(), closure.members.begin() + closure.count));
            }
        }
    }

    void emit_bracket(RegexNode const& node)
    {
        auto const& ranges = node.ranges.ranges();
        // The ranges are sorted, so checking the last one bounds them all. An inverted class takes
        // characters above 127 and cannot use the bitmap. An empty class that is not inverted can:
        // its bitmap stays zero and accepts nothing.
        bool ascii = !node.flag && (ranges.empty() || ranges.back().last < 128);
        if (ascii) {
            RegexInstruction instruction;
            instruction.op = Op::AsciiBracket;
            std::fill(std::begin(instruction.bitmap), std::end(instruction.bitmap), 0);
            for (auto range : ranges) {
                for (char32_t c = range.first; c <= range.last; ++c) {
                    // One bit for each character: d is 100, which is bit 4 of byte 12. The check
                    // above keeps c below 128, so the byte index is at most 15.
                    instruction.bitmap[c / 8] |= std::uint8_t(1u << (c % 8));
                }
            }
            emit(instruction);
            return;
        }
        // Other classes go into a side table, and the instruction carries only the index of its
        // entry there.
        m_program.brackets.push_back({ ranges, node.flag });
        emit(Op::Bracket, std::uint32_t(m_program.brackets.size() - 1));
    }

    void act(WorkItem const& item)
    {
        switch (item.kind) {
        case WorkKind::EmitNode:
            emit_node(*item.node);
            return;
        case WorkKind::CloseLoop: {
            std::uint32_t again = emit(Op::LoopAgain, item.index);
            BASE_CHECK(at(item.index).op == Op::EnterLoop);
            // The exit lies just after LoopAgain. For (?:ab)* the EnterLoop is at 0 and LoopAgain
            // at 3, so the exit is 4.
            at(item.index).operand = again + 1;
            return;
        }
        case WorkKind::CloseLookaround: {
            // This Goal ends only the nested run of the body. The outer run continues at the
            // look's operand, the instruction after it, and does not execute the Goal itself.
            std::uint32_t goal = emit(Op::Goal);
            BASE_CHECK(at(item.index).op == Op::Lookahead || at(item.index).op == Op::Lookbehind);
            at(item.index).operand = goal + 1;
            return;
        }
        case WorkKind::EndAlternative: {
            // Alt, alternative, Jump for each alternative but the last; the Alt's secondary is
            // the next Alt (or the last alternative), every Jump goes past the last.
            std::uint32_t jump = emit(Op::Jump);
            m_jump_lists[item.list].push_back(jump);
            BASE_CHECK(at(item.index).op == Op::Alt);
            at(item.index).operand = jump + 1;
            std::uint32_t next = item.alternative + 1;
            RegexNode const* next_child = item.node->children[next].get();
            // With one alternative left there is no further choice to offer, so it gets no Alt and
            // no Jump. The patching item goes under that alternative on the stack and thus runs
            // when its code is complete.
            if (next + 1 == item.node->children.size()) {
                m_work.push_back({ WorkKind::PatchJumps, 0, item.list, nullptr, 0 });
            } else {
                // The new Alt lands at jump + 1, exactly where the previous Alt was just told to
                // go, so nothing may be emitted between the two.
                std::uint32_t alt = emit(Op::Alt);
                m_work.push_back({ WorkKind::EndAlternative, alt, item.list, item.node, next });
            }
            m_work.push_back({ WorkKind::EmitNode, 0, 0, next_child, 0 });
            return;
        }
        case WorkKind::PatchJumps:
            for (std::uint32_t jump : m_jump_lists[item.list]) {
                BASE_CHECK(at(jump).op == Op::Jump);
                // Nothing has been emitted since the last alternative, so the next free index is
                // the common end. When the alternation closes the pattern, the Goal that follows
                // fills that index.
                at(jump).operand = here();
            }
            // Empties the list but keeps its slot, because other work items refer to lists by
            // position.
            m_jump_lists[item.list].clear();
            return;
        case WorkKind::EndGroup: {
            RegexInstruction end;
            end.op = Op::EndCaptureGroup;
            end.id = std::uint16_t(item.index);
            emit(end);
            return;
        }
        }
    }

    void emit_node(RegexNode const& node)
    {
        switch (node.kind) {
        case NodeKind::Empty:
            return;
        case NodeKind::Goal:
            emit(Op::Goal);
            return;
        case NodeKind::Char:
            emit(Op::Char, node.value);
            return;
        case NodeKind::CharSet:
            emit_char_set(node.code_points);
            return;
        case NodeKind::Sequence:
            // Pushed in reverse so that the first child is popped, and emitted, first.
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
                m_work.push_back({ WorkKind::EmitNode, 0, 0, it->get(), 0 });
            }
            return;
        case NodeKind::Alternation: {
            BASE_CHECK(node.children.size() >= 2);
            std::uint32_t alt = emit(Op::Alt);
            // Each alternation gets its own list, so the jumps of one nested inside another are
            // not mixed with the outer ones.
            auto list = std::uint32_t(m_jump_lists.size());
            m_jump_lists.emplace_back();
            m_work.push_back({ WorkKind::EndAlternative, alt, list, &node, 0 });
            m_work.push_back({ WorkKind::EmitNode, 0, 0, node.children[0].get(), 0 });
            return;
        }
        case NodeKind::MatchAny:
            emit(Op::MatchAny);
            return;
        case NodeKind::MatchAnyExceptLineTerminator:
            emit(Op::MatchAnyExceptLineTerminator);
            return;
        case NodeKind::Anchor:
            emit(node.flag ? Op::EndOfLine : Op::StartOfLine, 0, node.second_flag);
            return;
        case NodeKind::WordBoundary:
            emit(node.second_flag ? Op::WordBoundaryUnicodeICase : Op::WordBoundary, 0, node.flag);
            return;
        case NodeKind::CaptureGroup: {
            ++m_program.group_count;
            // Names are indexed by group number. The table grows as needed, so the result does not
            // depend on the order in which groups are met; a lookbehind body can list them back to
            // front.
            if (m_names.size() <= node.value) {
                m_names.resize(node.value + 1);
            }
            m_names[node.value] = node.name.value_or(std::string());
            RegexInstruction begin;
            begin.op = Op::BeginCaptureGroup;
            begin.id = std::uint16_t(node.value);
            emit(begin);
            m_work.push_back({ WorkKind::EndGroup, node.value, 0, nullptr, 0 });
            m_work.push_back({ WorkKind::EmitNode, 0, 0, node.body(), 0 });
            return;
        }
        case NodeKind::BackRef:
            BASE_CHECK(node.value >= 1);
            // The node numbers groups from 1 and the program from 0, so a reference to group 1
            // gets operand 0.
            emit(Op::BackRef, node.value - 1, node.flag);
            return;
        case NodeKind::Bracket:
            emit_bracket(node);
            return;
        // Strings have no child nodes, so the whole set is laid out here without the work stack.
        // The shape is that of an alternation: the strings are tried in stored order, each but the
        // last behind an Alt.
        case NodeKind::StringSet: {
            if (node.strings.empty()) {
                emit(Op::JustFail);
                return;
            }
            std::vector<std::uint32_t> jumps;
            // Written as i + 1 < size to leave out the last string, which needs neither Alt nor
            // Jump.
            for (std::size_t i = 0; i + 1 < node.strings.size(); ++i) {
                std::uint32_t alt = emit(Op::Alt);
                emit_folded_string(node.strings[i], node.flag);
                std::uint32_t jump = emit(Op::Jump);
                jumps.push_back(jump);
                BASE_CHECK(at(alt).op == Op::Alt);
                at(alt).operand = jump + 1;
            }
            emit_folded_string(node.strings.back(), node.flag);
            for (std::uint32_t jump : jumps) {
                BASE_CHECK(at(jump).op == Op::Jump);
                at(jump).operand = here();
            }
            return;
        }
        case NodeKind::Lookaround: {
            RegexInstruction look;
            look.op = node.second_flag ? Op::Lookbehind : Op::Lookahead;
            look.flag = node.flag;
            // The groups of the body form a half-open range, so equal ends mean a body without
            // captures. The matcher uses the range to save and restore them.
            look.id = node.start_group;
            look.end_group = node.end_group;
            std::uint32_t index = emit(look);
            m_work.push_back({ WorkKind::CloseLookaround, index, 0, nullptr, 0 });
            m_work.push_back({ WorkKind::EmitNode, 0, 0, node.body(), 0 });
            return;
        }
        case NodeKind::Loop: {
            // Loop ids are 16 bits wide. The check lets ids 0 to 65,534 through, which makes
            // 65,535 loops.
            BASE_CHECK(m_next_loop_id < 65535);
            RegexInstruction enter;
            enter.op = Op::EnterLoop;
            enter.id = std::uint16_t(m_next_loop_id++);
            enter.loop = { node.quantifier.min, node.quantifier.max };
            enter.flag = node.quantifier.greedy;
            std::uint32_t index = emit(enter);
            ++m_program.loop_count;
            // The resets stand between EnterLoop and the body, and LoopAgain re-enters just after
            // EnterLoop. Each iteration therefore starts with the captures of its own groups
            // cleared, as ECMAScript requires.
            for (std::uint32_t group = node.start_group; group < node.end_group; ++group) {
                RegexInstruction reset;
                reset.op = Op::ResetCaptureGroup;
                reset.id = std::uint16_t(group);
                emit(reset);
            }
            m_work.push_back({ WorkKind::CloseLoop, index, 0, nullptr, 0 });
            m_work.push_back({ WorkKind::EmitNode, 0, 0, node.body(), 0 });
            return;
        }
        case NodeKind::Loop1CharBody: {
            RegexInstruction loop;
            loop.op = Op::Loop1CharBody;
            loop.loop = { node.quantifier.min, node.quantifier.max };
            loop.flag = node.quantifier.greedy;
            emit(loop);
            // The body must come out as exactly one instruction directly after the loop: the
            // matcher reads it at the next index and resumes two past the loop. A direct call
            // serves because a single-character node pushes no work.
            emit_node(*node.body());
            return;
        }
        }
        BASE_UNREACHABLE();
    }

public:
    std::vector<std::string> take_names() { return std::move(m_names); }

private:
    RegexFlags m_flags;
    RegexProgram m_program;
    std::vector<WorkItem> m_work;
    // Indices of Jumps still waiting for a target, one list for each alternation met so far.
    std::vector<std::vector<std::uint32_t>> m_jump_lists;
    std::vector<std::string> m_names;
    std::uint32_t m_next_loop_id { 0 };
};

}

// Loops with a single-character body are left out because they take no loop id and keep no state
// in the match context. Descends into every child with its own stack, so deep nesting is no
// problem here either.
std::uint32_t count_loops(RegexNode const& node)
{
    std::uint32_t count = 0;
    std::vector<RegexNode const*> work { &node };
    while (!work.empty()) {
        RegexNode const* next = work.back();
        work.pop_back();
        count += next->kind == NodeKind::Loop ? 1 : 0;
        for (auto const& child : next->children) {
            work.push_back(child.get());
        }
    }
    return count;
}

RegexProgram emit_program(ParsedRegex parsed)
{
    Emitter emitter(parsed.flags);
    emitter.emit_nodes(*parsed.root);
    auto names = emitter.take_names();
    // Cuts or pads the table to one entry for each emitted group. This has to happen before
    // finish, which moves the program, and the count with it, out of the emitter.
    names.resize(emitter.program().group_count);
    RegexProgram program = emitter.finish(std::move(names));
    // Runs last, when the jump targets are all in place and the analysis can follow them.
    analyse_program(program);
    return program;
}

namespace {

char const* op_name(Op op)
{
    switch (op) {
    case Op::Goal:
        return "Goal";
    case Op::Char:
        return "Char";
    case Op::StartOfLine:
        return "StartOfLine";
    case Op::EndOfLine:
        return "EndOfLine";
    case Op::MatchAny:
        return "MatchAny";
    case Op::MatchAnyExceptLineTerminator:
        return "MatchAnyExceptLineTerminator";
    case Op::EnterLoop:
        return "EnterLoop";
    case Op::LoopAgain:
        return "LoopAgain";
    case Op::Loop1CharBody:
        return "Loop1CharBody";
    case Op::Jump:
        return "Jump";
    case Op::Alt:
        return "Alt";
    case Op::BeginCaptureGroup:
        return "BeginCaptureGroup";
    case Op::EndCaptureGroup:
        return "EndCaptureGroup";
    case Op::ResetCaptureGroup:
        return "ResetCaptureGroup";
    case Op::BackRef:
        return "BackRef";
    case Op::Bracket:
        return "Bracket";
    case Op::AsciiBracket:
        return "AsciiBracket";
    case Op::Lookahead:
        return "Lookahead";
    case Op::Lookbehind:
        return "Lookbehind";
    case Op::WordBoundary:
        return "WordBoundary";
    case Op::WordBoundaryUnicodeICase:
        return "WordBoundaryUnicodeICase";
    case Op::CharSet:
        return "CharSet";
    case Op::JustFail:
        return "JustFail";
    }
    BASE_UNREACHABLE();
}

// The sentinel for no upper limit prints as a word, so the listing does not depend on its numeric
// value.
std::string count_text(std::uint64_t value) { return value == unbounded ? "inf" : std::to_string(value); }

}

// Prints one line for each instruction. Characters are in hexadecimal; indices, counts and group
// numbers are in decimal. The tests compare this text literally, so spacing matters.
std::string dump_program(RegexProgram const& program)
{
    std::string out;
    char buffer[64];
    for (std::size_t i = 0; i < program.instructions.size(); ++i) {
        auto const& instruction = program.instructions[i];
        out += std::to_string(i) + " " + op_name(instruction.op);
        switch (instruction.op) {
        case Op::Char:
            std::snprintf(buffer, sizeof buffer, " %x", unsigned(instruction.operand));
            out += buffer;
            break;
        case Op::CharSet:
            // All four slots are printed, including those that only repeat the first member.
            for (char32_t c : instruction.set) {
                std::snprintf(buffer, sizeof buffer, " %x", unsigned(c));
                out += buffer;
            }
            break;
        case Op::EnterLoop:
            out += " #" + std::to_string(instruction.id) + " " + count_text(instruction.loop.min) + " "
                + count_text(instruction.loop.max) + (instruction.flag ? " g" : " lazy") + " exit "
                + std::to_string(instruction.operand);
            break;
        case Op::Loop1CharBody:
            out += " " + count_text(instruction.loop.min) + " " + count_text(instruction.loop.max)
                + (instruction.flag ? " g" : " lazy");
            break;
        case Op::BeginCaptureGroup:
        case Op::EndCaptureGroup:
        case Op::ResetCaptureGroup:
            out += " " + std::to_string(instruction.id);
            break;
        case Op::Lookahead:
        case Op::Lookbehind:
            // The second number is the exclusive end of the group range, so a body without
            // captures prints an empty range such as 0-0.
            out += std::string(instruction.flag ? " not" : "") + " groups " + std::to_string(instruction.id) + "-"
                + std::to_string(instruction.end_group) + " next " + std::to_string(instruction.operand);
            break;
        case Op::StartOfLine:
        case Op::EndOfLine:
            out += instruction.flag ? " m" : "";
            break;
        case Op::WordBoundary:
        case Op::WordBoundaryUnicodeICase:
            out += instruction.flag ? " invert" : "";
            break;
        case Op::BackRef:
            out += " " + std::to_string(instruction.operand) + (instruction.flag ? " i" : "");
            break;
        case Op::Jump:
        case Op::Alt:
        case Op::LoopAgain:
        case Op::Bracket:
            out += " " + std::to_string(instruction.operand);
            break;
        // What remains prints its name alone. That includes AsciiBracket, so two different ASCII
        // classes look the same in a listing.
        default:
            break;
        }
        out += '\n';
    }
    return out;
}

}
