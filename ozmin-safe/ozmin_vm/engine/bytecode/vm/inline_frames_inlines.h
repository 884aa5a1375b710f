#pragma once

// The frame records of inline calls: entered, left and returned from. Inline, for the call
// instruction's and the return instruction's paths in the two files of the frame loop that
// make them (`vm.cpp`, `calls.cpp`).
#include <algorithm>

#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm::bytecode {

[[gnu::always_inline]] inline void FrameRunner::load_code(ExecutableRecord const& running)
{
    // An inline frame's code is held by its executable (its context keeps the function): only
    // the outermost frame's is held here, which needs no count change per call.
    std::vector<uint8_t> const* code = running.code.get();
    if (code == nullptr || code->size() < code_padding || running.executable_code == nullptr) [[unlikely]] {
        engine_stop(texts::code_without_padding);
    }
    m_tables = running.executable_code.get();
    m_constants = &m_tables->constants;
    m_bytes = code->data();
    m_code_length = code->size();
}

[[gnu::always_inline]] inline JsResult<void> FrameRunner::enter_inline_frame(ExecutableRecord const& body)
{
    load_code(body);
    if (m_agent.step_budget < frame_entry_steps + 1) {
        m_agent.step_budget = 1;
        OZMIN_TRY_VOID(m_agent.check_limits());
    } else {
        m_agent.step_budget -= frame_entry_steps;
    }
    if (collection_due()) {
        collect_if_due();
    }
    if (m_agent.termination != TerminationState::Running) {
        return Thrown { termination_error() };
    }
    // The caller is the state parked last: its frame record names it.
    Vm* caller = innermost().caller;
    size_t const remaining = caller != nullptr ? caller->remaining_budget() : 0;
    m_vm->limit = m_vm->ip + remaining + code_padding;
    recompute_fast_end();
    return {};
}

[[gnu::always_inline]] inline FrameRunner::InlineFrame& FrameRunner::push_inline_frame(Vm& caller)
{
    if (m_depth == 0) {
        m_callers = m_interpreter.push_inline_callers();
    }
    if (m_depth == m_inline.size()) {
        m_inline.emplace_back().vm = m_interpreter.take_pooled_vm();
    }
    InlineFrame& frame = m_inline[m_depth];
    ++m_depth;
    frame.bytes = m_bytes;
    frame.constants = m_constants;
    frame.tables = m_tables;
    frame.code_length = m_code_length;
    frame.root_mark = m_root_mark;
    frame.caller = &caller;
    frame.argument_row.reset();
    frame.constructing = false;
    frame.drops_result = false;
    m_callers->callers.push_back(&caller);
    stamp_registers(caller);
    return frame;
}

[[gnu::always_inline]] inline void FrameRunner::drop_inline_frame()
{
    // The callee's `Vm` is still empty: nothing was put in it.
    Vm& caller = *innermost().caller;
    m_callers->callers.pop_back();
    stamp_registers(caller);
    --m_depth;
    if (m_depth == 0) {
        m_interpreter.pop_inline_callers(m_callers);
        m_callers = nullptr;
        // At most 64 idle records are kept.
        while (m_inline.size() > 64) {
            m_interpreter.give_back_vm(std::move(m_inline.back().vm));
            m_inline.pop_back();
        }
    }
}

[[gnu::always_inline]] inline Value FrameRunner::leave_inline_frame()
{
    // Taken apart in place; nothing below reads the innermost frame's executable.
    InlineFrame& frame = innermost();
    if (frame.argument_row.has_value()) {
        (void)m_agent.scoped_collections.release_values(*frame.argument_row);
    }
    if (m_agent.execution_context_stack.size() != frame.context + 1) [[unlikely]] {
        engine_stop(texts::inline_context_misused);
    }
    m_agent.execution_context_stack.pop_back();
    if (m_agent.scoped_roots.length() != m_root_mark) {
        m_agent.scoped_roots.truncate(m_root_mark);
    }
    m_root_mark = frame.root_mark;
    // The callee's `Vm` stays with the record, emptied; a value stack grown past 1024 places
    // gives its buffer up.
    reset_vm(*frame.vm);
    if (frame.vm->stack.capacity() > 1024) [[unlikely]] {
        ValueStack().swap(frame.vm->stack);
    }
    m_vm = frame.caller;
    m_bytes = frame.bytes;
    m_constants = frame.constants;
    m_tables = frame.tables;
    m_code_length = frame.code_length;
    bool const constructing = frame.constructing;
    drop_inline_frame();
    recompute_fast_end();
    Value constructed;
    if (constructing) {
        constructed = pop();
    }
    return constructed;
}

[[gnu::always_inline]] inline size_t FrameRunner::return_inline(Value value, size_t next)
{
    m_vm->ip = next;
    // What `Interpreter::return_unused_budget` does: the caller, parked last, is the frame's.
    InlineFrame const& frame = innermost();
    frame.caller->give_budget(unused_budget(next));
    bool const drops_result = frame.drops_result;
    Value constructed = leave_inline_frame();
    m_vm->result = drops_result ? Value() : value.is_empty() ? Value::undefined() : value;
    // ECMA-262 [[Construct]]: a base constructor gives its this object unless it returns an object.
    if (!constructed.is_empty() && !m_vm->result.is_object()) {
        m_vm->result = constructed;
    }
    return m_vm->ip;
}

}
