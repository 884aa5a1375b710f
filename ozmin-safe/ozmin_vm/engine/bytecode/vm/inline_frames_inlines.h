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
    // The callee takes the budget its caller has left after the call; until here the `Vm`'s
    // address and limit are still the caller's, so a failed entry leaves them as they were.
    size_t const remaining = caller_budget();
    m_vm->ip = 0;
    m_vm->limit = remaining + code_padding;
    recompute_fast_end();
    return {};
}

[[gnu::always_inline]] inline FrameRunner::InlineFrame& FrameRunner::push_inline_frame(
    size_t return_ip, size_t stack_height, size_t callee_base)
{
    if (m_depth == m_inline.size()) {
        m_inline.emplace_back();
    }
    InlineFrame& frame = m_inline[m_depth];
    ++m_depth;
    Vm& vm = *m_vm;
    frame.bytes = m_bytes;
    frame.constants = m_constants;
    frame.tables = m_tables;
    frame.code_length = m_code_length;
    frame.root_mark = m_root_mark;
    frame.return_ip = return_ip;
    frame.caller_stack_base = vm.stack.base();
    frame.caller_handler_base = vm.handler_base;
    frame.stack_height = stack_height;
    frame.argument_row.reset();
    frame.constructing = false;
    frame.drops_result = false;
    // A reference the caller holds in its register (an accessor's) waits where the collector
    // sees it, below the callee's references.
    frame.keeps_reference = vm.reference.has_value();
    if (frame.keeps_reference) [[unlikely]] {
        vm.reference_stack.push_back(std::move(*vm.reference));
        vm.reference.reset();
    }
    frame.reference_height = vm.reference_stack.size();
    frame.iterator_height = vm.iterator_stack.size();
    vm.handler_base = vm.exception_handler_stack.size();
    vm.stack.set_base(callee_base);
    vm.ip = return_ip;
    // The callee starts as a fresh frame does: an empty result register.
    vm.result = Value();
    stamp_registers(vm);
    return frame;
}

[[gnu::always_inline]] inline void FrameRunner::drop_inline_frame()
{
    // The callee's parts of the stacks are gone (or were never filled): the caller's bases and
    // registers come back.
    InlineFrame const& frame = innermost();
    Vm& vm = *m_vm;
    vm.stack.set_base(frame.caller_stack_base);
    vm.handler_base = frame.caller_handler_base;
    if (frame.keeps_reference) [[unlikely]] {
        if (vm.reference_stack.empty()) [[unlikely]] {
            engine_stop(texts::empty_reference_stack);
        }
        vm.reference = std::move(vm.reference_stack.back());
        vm.reference_stack.pop_back();
    }
    vm.ip = frame.return_ip;
    stamp_registers(vm);
    --m_depth;
}

[[gnu::always_inline]] inline Value FrameRunner::leave_inline_frame(size_t unused)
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
    // What the callee left on the shared stacks goes, as a fresh frame's `Vm` would.
    Vm& vm = *m_vm;
    vm.stack.truncate(frame.stack_height);
    if (vm.exception_handler_stack.size() > vm.handler_base) [[unlikely]] {
        vm.exception_handler_stack.resize(vm.handler_base);
    }
    if (vm.reference_stack.size() > frame.reference_height) [[unlikely]] {
        vm.reference_stack.resize(frame.reference_height);
    }
    if (vm.iterator_stack.size() > frame.iterator_height) [[unlikely]] {
        vm.iterator_stack.erase(
            vm.iterator_stack.begin() + std::ptrdiff_t(frame.iterator_height), vm.iterator_stack.end());
    }
    vm.reference.reset();
    vm.result = Value();
    vm.limit = frame.return_ip + unused + code_padding;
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
    bool const drops_result = innermost().drops_result;
    Value constructed = leave_inline_frame(unused_budget(next));
    m_vm->result = drops_result ? Value() : value.is_empty() ? Value::undefined() : value;
    // ECMA-262 [[Construct]]: a base constructor gives its this object unless it returns an object.
    if (!constructed.is_empty() && !m_vm->result.is_object()) {
        m_vm->result = constructed;
    }
    return m_vm->ip;
}

}
