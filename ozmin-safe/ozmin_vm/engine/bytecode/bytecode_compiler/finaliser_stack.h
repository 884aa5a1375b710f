#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"

namespace ozmin::vm::bytecode {

// The kinds of open constructs whose abrupt exit needs instructions of its own, in tag order.
enum class FinaliserKind : uint8_t {
    Label = 0,
    LexicalScope = 1,
    VariableScope = 2,
    PrivateScope = 3,
    StackValue = 4,
    HeldStackValue = 5,
    ExceptionTarget = 6,
    IfStatement = 7,
    FinallyBody = 8,
    FinallyBlock = 9,
    Loop = 10,
    SwitchStatement = 11,
    Iterator = 12,
    DestructuringIterator = 13,
    ForOfIterator = 14,
    ForAwaitIterator = 15,
};

// A `break` or `continue` that leaves a `try` block with a `finally` block: its jump, to be
// pointed at a copy of the `finally` code, and the label it names (empty for none; a label is
// never empty), with which it is issued again after that copy.
struct FinallyExitJump {
    JumpIndex jump;
    std::string_view label;
};

// The jumps that leave a `try` block through its `finally` block, made when the first is
// recorded.
struct FinallyJumps {
    std::vector<FinallyExitJump> break_jumps;
    std::vector<FinallyExitJump> continue_jumps;
    // The operand positions of the `Jump`s of returns.
    std::vector<JumpIndex> return_jumps;
};

// The jumps that wait for the end of a labelled statement, loop or switch statement, and the
// labels that name it, made when the construct is entered.
struct JumpTargetData {
    // `Label`: its one label; loops and switch statements: the label set of the labelled
    // statements around them, outermost first (empty when not labelled).
    std::vector<std::string_view> labels;
    std::vector<JumpIndex> break_jumps;
    std::vector<JumpIndex> continue_jumps;
};

struct FinaliserEntry {
    FinaliserKind kind { FinaliserKind::Label };
    // Only `FinallyBlock` entries have one, and only once a jump was recorded.
    std::unique_ptr<FinallyJumps> finally_jumps;
    // `Label`, `Loop`, `SwitchStatement`, `ForOfIterator` and `ForAwaitIterator` entries have one.
    std::unique_ptr<JumpTargetData> targets;
};

// The stack of constructs open at the current emission point of one body that `break`,
// `continue`, `return` and exceptions must leave in order. Empty at the start and the end of
// every body. Popping the wrong kind or an empty stack is a broken invariant of the compiler.
class FinaliserStack {
public:
    // Most bodies nest a few constructs: they stay inside the stack object, allocating nothing.
    FinaliserStack() = default;
    void push(FinaliserKind kind) { m_entries.push_back({ kind, nullptr, nullptr }); }
    // Pushes an entry that breaks (and for loops continues) aim at, named by `labels`.
    void push_target(FinaliserKind kind, std::vector<std::string_view> labels)
    {
        m_entries.push_back(
            { kind, nullptr, std::make_unique<JumpTargetData>(JumpTargetData { std::move(labels), {}, {} }) });
    }
    // Pops the top entry, which must be of `kind`.
    FinaliserEntry pop(FinaliserKind kind);
    // Pops the top entry of whatever kind; the stack must not be empty.
    FinaliserEntry pop_any();
    // Pops the top entry when there is one (the value-stack entry pops tolerate an empty stack).
    void pop_if_any()
    {
        if (!m_entries.empty()) {
            m_entries.pop_back();
        }
    }

    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    // Entry `i` from the bottom.
    FinaliserEntry& at(size_t i) { return m_entries[i]; }
    FinaliserEntry const& at(size_t i) const { return m_entries[i]; }
    FinaliserEntry& top() { return at(size() - 1); }

private:
    absl::InlinedVector<FinaliserEntry, 16> m_entries;
};

// Emits the exit instructions of one entry kind. `completion_settled` is set when the completion
// value of the statements left no longer matters (always for a return); it changes the exits of
// `IfStatement` and `FinallyBody` only. A `FinallyBlock` is never exited this way.
void exit_entry(ExecutableContext& context, FinaliserKind kind, bool completion_settled);

// The exit sequences that statement compilers emit directly.
void exit_loop(ExecutableContext& context);
void close_destructuring_iterator(ExecutableContext& context);
void close_for_await_iterator(ExecutableContext& context);

}
