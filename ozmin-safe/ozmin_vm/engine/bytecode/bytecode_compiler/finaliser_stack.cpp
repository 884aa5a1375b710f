/*
 * Removes entries from the stack of open constructs and emits the instructions that leave one
 * construct early. The exit functions take a kind and not an entry, and they leave the stack as it
 * is, so a caller can emit the exits for a jump while the constructs stay open for the code that
 * follows. Popping is a separate step, taken when the construct itself ends, and a pop that does
 * not fit stops the engine.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/finaliser_stack.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::bytecode {

FinaliserEntry FinaliserStack::pop(FinaliserKind kind)
{
    if (m_entries.empty()) {
        engine_stop(texts::finaliser_stack_empty);
    }
    // Checked while the entry is still on the stack; only a matching entry is removed.
    if (m_entries.back().kind != kind) {
        engine_stop(texts::finaliser_kind_mismatch);
    }
    return pop_any();
}

FinaliserEntry FinaliserStack::pop_any()
{
    if (m_entries.empty()) {
        engine_stop(texts::finaliser_stack_empty);
    }
    // The entry owns its jump lists, so they are moved out to the caller before the slot is
    // destroyed.
    FinaliserEntry entry = std::move(m_entries.back());
    m_entries.pop_back();
    return entry;
}

// UpdateEmpty takes the loop's completion value off the value stack, so this must be emitted where
// that value is on top.
void exit_loop(ExecutableContext& context)
{
    context.add_instruction(Opcode::PopExceptionJumpTarget);
    context.add_instruction(Opcode::UpdateEmpty);
}

void close_destructuring_iterator(ExecutableContext& context)
{
    context.add_instruction(Opcode::PopExceptionJumpTarget);
    context.add_instruction(Opcode::IteratorClose);
}

// The exception target comes off before the iterator is closed. Otherwise an error thrown by the
// close would land in the loop's own handler, which closes the iterator again.
void close_for_await_iterator(ExecutableContext& context)
{
    context.add_instruction(Opcode::PopExceptionJumpTarget);
    context.add_instruction(Opcode::UpdateEmpty);
    context.add_instruction(Opcode::AsyncIteratorClose);
    context.add_constant(Opcode::VerifyIsObject, context.name_string(texts::return_not_object));
    context.add_instruction(Opcode::Store);
}

void exit_entry(ExecutableContext& context, FinaliserKind kind, bool completion_settled)
{
    switch (kind) {
    case FinaliserKind::Label:
    // The held value is taken off by the exit of the construct above it, as by UpdateEmpty for a
    // loop; a pop here would remove a second value.
    case FinaliserKind::HeldStackValue:
        return;
    case FinaliserKind::LexicalScope:
        context.add_instruction(Opcode::ExitDeclarativeEnvironment);
        return;
    case FinaliserKind::VariableScope:
        context.add_instruction(Opcode::ExitVariableEnvironment);
        return;
    case FinaliserKind::PrivateScope:
        context.add_instruction(Opcode::ExitPrivateEnvironment);
        return;
    case FinaliserKind::StackValue:
        context.add_instruction(Opcode::PopStack);
        return;
    case FinaliserKind::ExceptionTarget:
        context.add_instruction(Opcode::PopExceptionJumpTarget);
        return;
    case FinaliserKind::IfStatement:
        if (!completion_settled) {
            // Gives an `if` that is left with an empty completion the value undefined. The pair is
            // balanced: UpdateEmpty takes off the constant that was loaded.
            context.add_constant(Opcode::LoadConstant, Value::undefined());
            context.add_instruction(Opcode::UpdateEmpty);
        }
        return;
    case FinaliserKind::FinallyBody:
        if (!completion_settled) {
            context.add_constant(Opcode::LoadConstant, Value::undefined());
            context.add_instruction(Opcode::UpdateEmpty);
        }
        // Emitted in both cases, because this one takes off a value that was already on the stack
        // before the exit.
        context.add_instruction(Opcode::UpdateEmpty);
        return;
    case FinaliserKind::FinallyBlock:
        engine_stop(texts::finally_block_exited);
    case FinaliserKind::Loop:
        exit_loop(context);
        return;
    case FinaliserKind::SwitchStatement:
        context.add_instruction(Opcode::UpdateEmpty);
        return;
    // Drops the iterator without closing it. In a for-of this entry lies under the ForOfIterator
    // entry, whose exit closes the iterator but leaves it in place for this one to pop.
    case FinaliserKind::Iterator:
        context.add_instruction(Opcode::PopExceptionJumpTarget);
        context.add_instruction(Opcode::IteratorPop);
        return;
    case FinaliserKind::DestructuringIterator:
        close_destructuring_iterator(context);
        return;
    case FinaliserKind::ForOfIterator:
        context.add_instruction(Opcode::PopExceptionJumpTarget);
        context.add_instruction(Opcode::UpdateEmpty);
        context.add_instruction(Opcode::IteratorClose);
        return;
    case FinaliserKind::ForAwaitIterator:
        close_for_await_iterator(context);
        return;
    }
}

}
