#pragma once

// The frame records of inline calls: entered, left and returned from, and the call of a script
// function that enters one. Inline, for the call instruction's and the return instruction's
// paths in the two files of the frame loop that make them (`vm.cpp`, `calls.cpp`).
#include <algorithm>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm::bytecode {

[[gnu::always_inline]] inline void FrameRunner::load_code(ExecutableRecord const& running)
{
    // An inline frame's code is held by its executable (its context keeps the function): only
    // the outermost frame's is held here, which needs no count change per call.
    CodeBytes const* code = running.code.get();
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

[[gnu::always_inline]] inline FrameRunner::InlineFrame& FrameRunner::next_inline_frame(
    size_t return_ip, size_t caller_base, size_t stack_height)
{
    if (m_depth == m_inline.size()) {
        m_inline.emplace_back();
    }
    InlineFrame& frame = m_inline[m_depth];
    ++m_depth;
    frame.bytes = m_bytes;
    frame.tables = m_tables;
    frame.code_length = m_code_length;
    frame.root_mark = m_root_mark;
    frame.return_ip = return_ip;
    frame.caller_stack_base = caller_base;
    frame.caller_handler_base = m_vm->handler_base;
    frame.stack_height = stack_height;
    frame.argument_row.reset();
    frame.constructing = false;
    frame.drops_result = false;
    return frame;
}

[[gnu::always_inline]] inline FrameRunner::InlineFrame& FrameRunner::push_inline_frame(
    size_t return_ip, size_t stack_height, size_t callee_base)
{
    Vm& vm = *m_vm;
    InlineFrame& frame = next_inline_frame(return_ip, vm.stack.base(), stack_height);
    // A reference the caller holds in its register (an accessor's) waits where the collector
    // sees it, below the callee's references.
    frame.keeps_reference = vm.reference.has_value();
    frame.special = frame.keeps_reference;
    if (frame.keeps_reference) [[unlikely]] {
        vm.reference_stack.push_back(std::move(*vm.reference));
        vm.reference.reset();
    }
    frame.reference_height = byte_height(vm.reference_stack);
    frame.iterator_height = byte_height(vm.iterator_stack);
    vm.handler_base = vm.exception_handler_stack.size();
    vm.stack.set_base(callee_base);
    vm.ip = return_ip;
    // The callee starts as a fresh frame does: an empty result register.
    vm.result = Value();
    stamp_registers(vm);
    return frame;
}

[[gnu::always_inline]] inline void FrameRunner::drop_inline_frame() { drop_frame(innermost()); }

[[gnu::always_inline]] inline void FrameRunner::drop_frame(InlineFrame const& frame)
{
    // The callee's parts of the stacks are gone (or were never filled): the caller's bases and
    // registers come back.
    Vm& vm = *m_vm;
    vm.stack.set_base(frame.caller_stack_base);
    vm.handler_base = frame.caller_handler_base;
    if (frame.special && frame.keeps_reference) [[unlikely]] {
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
    return leave_frame(innermost(), unused);
}

[[gnu::always_inline]] inline Value FrameRunner::leave_frame(InlineFrame& frame, size_t unused)
{
    // Taken apart in place; nothing below reads the innermost frame's executable.
    if (frame.special && frame.argument_row.has_value()) [[unlikely]] {
        (void)m_agent.scoped_collections.release_values(*frame.argument_row);
    }
    auto& contexts = m_agent.execution_context_stack;
    if (contexts.size() != frame.context + 1) [[unlikely]] {
        engine_stop(texts::inline_context_misused);
    }
    contexts.pop_back();
    if (m_agent.scoped_roots.length() != m_root_mark) {
        m_agent.scoped_roots.truncate(m_root_mark);
    }
    m_root_mark = frame.root_mark;
    // What the callee left on the shared stacks goes, as a fresh frame's `Vm` would.
    Vm& vm = *m_vm;
    // OPTIMIZATION: cut at the recorded heights without asking the sizes first (an erase of
    // nothing is a store).
    vm.stack.truncate(frame.stack_height);
    vm.exception_handler_stack.erase(
        vm.exception_handler_stack.begin() + std::ptrdiff_t(vm.handler_base), vm.exception_handler_stack.end());
    cut_to_byte_height(vm.reference_stack, frame.reference_height);
    cut_to_byte_height(vm.iterator_stack, frame.iterator_height);
    vm.reference.reset();
    vm.result = Value();
    vm.limit = frame.return_ip + unused + code_padding;
    m_bytes = frame.bytes;
    m_tables = frame.tables;
    m_constants = &m_tables->constants;
    m_code_length = frame.code_length;
    bool const constructing = frame.special && frame.constructing;
    drop_frame(frame);
    recompute_fast_end();
    Value constructed;
    if (constructing) [[unlikely]] {
        constructed = pop();
    }
    return constructed;
}

[[gnu::always_inline]] inline size_t FrameRunner::return_inline(Value value, size_t next)
{
    InlineFrame& frame = innermost();
    if (!frame.special) [[likely]] {
        (void)leave_frame(frame, unused_budget(next));
        m_vm->result = value.is_empty() ? Value::undefined() : value;
        return m_vm->ip;
    }
    bool const drops_result = frame.drops_result;
    Value constructed = leave_frame(frame, unused_budget(next));
    m_vm->result = drops_result ? Value() : value.is_empty() ? Value::undefined() : value;
    // ECMA-262 [[Construct]]: a base constructor gives its this object unless it returns an object.
    if (!constructed.is_empty() && !m_vm->result.is_object()) {
        m_vm->result = constructed;
    }
    return m_vm->ip;
}

[[gnu::always_inline]] inline JsResult<Value> FrameRunner::begin_call_in_place(
    Opcode opcode, size_t callee_at, size_t kept)
{
    if (opcode == Opcode::PopReferenceAndEvaluateCall) {
        if (m_vm->reference_stack.empty()) [[unlikely]] {
            engine_stop(texts::empty_reference_stack);
        }
        m_vm->reference = m_vm->reference_stack.back();
        m_vm->reference_stack.pop_back();
    }
    // Every call takes a step, so that unbounded recursion through any path meets the budget
    // (the limit check when the budget reaches 0, as `take_step` makes it).
    if (m_agent.step_budget > 1) [[likely]] {
        m_agent.step_budget -= 1;
    } else if (auto stepped = m_agent.take_step(); !stepped.has_value()) {
        m_vm->reference.reset();
        m_vm->stack.resize(kept);
        return JsResult<Value>(stepped.error());
    }
    Value this_value = Value::undefined();
    if (opcode == Opcode::EvaluateCallOnThis) {
        this_value = m_vm->stack[callee_at - 1];
    } else if (m_vm->reference.has_value()) {
        this_value = call_this_value(m_agent, *m_vm->reference);
    }
    m_vm->reference.reset();
    return this_value;
}

[[gnu::always_inline]] inline bool FrameRunner::enter_plain_call(uint16_t count, size_t next)
{
    // What `call_inline_in_place` would find on the way, all asked first, so that a decline
    // changes nothing: a plain function or arrow callee with its arguments counted, no
    // reference (so the this argument is undefined), a body without an environment of its own
    // whose arguments are its first slots, the call's step and the frame entry's within the
    // budget with no limit check due, no collection due, no termination, and room on the
    // context stack. A traced run keeps its nested frames.
    size_t const n = count;
    size_t const size = m_vm->stack.size();
    if (count == spread_count || size < n + 1 || m_trace || m_vm->reference.has_value()) {
        return false;
    }
    Value const callee = m_vm->stack[size - n - 1];
    if (callee.tag() != ValueTag::ECMAScriptFunction) {
        return false;
    }
    auto const function = ECMAScriptFunctionIndex::from_u32(callee.index());
    ECMAScriptFunctionHeapData const& record = m_agent.heap.ecmascript_functions[function];
    if (!runs_to_completion(record.function_kind) || record.constructor_status == ConstructorStatus::BaseClass
        || record.constructor_status == ConstructorStatus::DerivedClass) {
        return false;
    }
    ExecutableRecord const& body = m_agent.heap.executables[record.executable];
    auto& contexts = m_agent.execution_context_stack;
    size_t const context_count = contexts.size();
    if (body.environment_requirement != 2 || !body.argument_push_count.has_value()
        || m_agent.step_budget <= frame_entry_steps + 1 || collection_due()
        || m_agent.termination != TerminationState::Running || context_count == 0
        || context_count > max_execution_contexts) {
        return false;
    }
    size_t const kept = size - n - 1;
    CodeBytes const* code = body.code.get();
    if (code == nullptr || code->size() < code_padding || body.executable_code == nullptr) [[unlikely]] {
        engine_stop(texts::code_without_padding);
    }
    // OPTIMIZATION: the call's step and the frame entry's are taken together.
    m_agent.step_budget -= frame_entry_steps + 1;
    Vm& vm = *m_vm;
    size_t const base = vm.stack.base();
    InlineFrame& frame = next_inline_frame(next, base, base + kept);
    frame.reference_height = byte_height(vm.reference_stack);
    frame.iterator_height = byte_height(vm.iterator_stack);
    frame.context = context_count;
    frame.keeps_reference = false;
    frame.special = false;
    // The callee's part of the value stack starts at the arguments, its first slots where they
    // lie, as on the general road.
    vm.handler_base = vm.exception_handler_stack.size();
    vm.stack.set_base(base + kept + 1);
    vm.result = Value();
    stamp_registers(vm);
    // ECMA-262 OrdinaryCallBindThis with an undefined this argument, held in the context: none
    // for a lexical this, undefined for strict code, the realm's global this (read on first
    // use) for sloppy code.
    ThisMode const this_mode = record.this_mode;
    push_script_function_context(m_agent, function, record, record.environment, this_mode,
        this_mode == ThisMode::Strict ? Value::undefined() : Value());
    ValueStack& stack = vm.stack;
    size_t const k = *body.argument_push_count;
    if (k < n) {
        stack.erase(stack.begin() + std::ptrdiff_t(k), stack.end());
    } else if (k > n) {
        stack.resize(k, Value::undefined());
    }
    m_root_mark = m_agent.scoped_roots.length();
    m_tables = body.executable_code.get();
    m_constants = &m_tables->constants;
    m_bytes = code->data();
    m_code_length = code->size();
    // The callee takes the budget its caller has left after the call.
    size_t const remaining = vm.limit > next + code_padding ? vm.limit - next - code_padding : 0;
    vm.ip = 0;
    vm.limit = remaining + code_padding;
    // An inline frame never runs traced: the fast region ends at the budget or the code's end.
    m_fast_end = std::min(vm.limit, m_code_length);
    return true;
}

[[gnu::noinline]] inline FrameRunner::InlineEntry FrameRunner::call_inline_in_place(
    Opcode opcode, uint16_t count, size_t next, JsResult<void>& failure)
{
    size_t const n = count;
    size_t const size = m_vm->stack.size();
    bool const on_this = opcode == Opcode::EvaluateCallOnThis;
    if (count == spread_count || size < n + 1 + (on_this ? 1 : 0)) {
        return InlineEntry::NotInline;
    }
    // What `can_call_inline` asks, with the function's record read once for the whole call.
    Value const callee_value = m_vm->stack[size - n - 1];
    if (m_trace || callee_value.tag() != ValueTag::ECMAScriptFunction) {
        return InlineEntry::NotInline;
    }
    auto const function = ECMAScriptFunctionIndex::from_u32(callee_value.index());
    ECMAScriptFunctionHeapData const* record = &m_agent.heap.ecmascript_functions[function];
    if (!runs_to_completion(record->function_kind) || record->constructor_status == ConstructorStatus::BaseClass
        || record->constructor_status == ConstructorStatus::DerivedClass) {
        return InlineEntry::NotInline;
    }
    size_t const kept = size - n - 1 - (on_this ? 1 : 0);
    auto begun = begin_call_in_place(opcode, size - n - 1, kept);
    if (!begun.has_value()) {
        failure = JsResult<void>(begun.error());
        return InlineEntry::Failed;
    }
    Value const this_value = begun.value();
    size_t const callee_root_mark = m_agent.scoped_roots.length();
    // OPTIMIZATION: the callee's part of the value stack starts at the arguments, which are
    // therefore its first slots where they lie; the callee (and its this value) stay below
    // them, where the collector sees them, until the frame ends and the caller's part is cut
    // back to `kept`.
    size_t const base = m_vm->stack.base();
    InlineFrame& frame = push_inline_frame(next, base + kept, base + size - n);
    // OPTIMIZATION: a body that needs no environment of its own has its context pushed with
    // nothing allocated or rooted.
    // The records are read once on that road, where nothing moves them.
    ExecutableRecord const* body = &m_agent.heap.executables[record->executable];
    if (body->environment_requirement != 2 || !enter_closure_call_inline(m_agent, function, *record, this_value)) {
        // The callee and its arguments wait on the borrowed stack, where the collector keeps
        // them current, until the callee's context exists.
        auto entered = parked(next, [&] { return enter_ecmascript_call(m_agent, function, this_value); });
        if (!entered.has_value()) {
            drop_inline_frame();
            m_vm->stack.resize(kept);
            failure = JsResult<void>(entered.error());
            return InlineEntry::Failed;
        }
        // The function environment made on this road may have moved the records.
        Value const callee = m_vm->stack.all()[base + size - n - 1];
        record = &m_agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(callee.index())];
        body = &m_agent.heap.executables[record->executable];
    }
    frame.context = m_agent.execution_context_stack.size() - 1;
    ValueStack& stack = m_vm->stack;
    if (body->argument_push_count.has_value()) {
        // The first `k` slots are the arguments: extra ones go, missing ones are undefined.
        size_t const k = *body->argument_push_count;
        if (k < n) {
            stack.erase(stack.begin() + std::ptrdiff_t(k), stack.end());
        } else if (k > n) {
            stack.resize(k, Value::undefined());
        }
    } else {
        Value const* arguments = stack.data();
        frame.argument_row = m_agent.scoped_collections.push_values(std::vector<Value>(arguments, arguments + n));
        frame.special = true;
        stack.clear();
        m_vm->iterator_stack.push_back(IteratorStackEntry::slice(*frame.argument_row));
    }
    m_root_mark = callee_root_mark;
    // `body` still names the callee's record: nothing above made a heap record.
    auto checked = enter_inline_frame(*body);
    if (!checked.has_value()) {
        leave_inline_frame(caller_budget());
        failure = JsResult<void>(checked.error());
        return InlineEntry::Failed;
    }
    return InlineEntry::Entered;
}

}
