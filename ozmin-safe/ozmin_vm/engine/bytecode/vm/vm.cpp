#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/instanceof.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/inline_frames_inlines.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm_texts.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"

namespace ozmin::vm::bytecode {

Interpreter::Interpreter(Agent& agent, InterpreterOptions options)
    : m_agent(agent)
    , m_trace_execution(options.trace_execution)
    , m_trace_output(options.trace_output)
    , m_collector(options.collector)
    , m_fast_calls(options.fast_calls)
{
    if (m_agent.interpreter == nullptr) {
        m_agent.interpreter = this;
    }
}

Interpreter::~Interpreter()
{
    if (m_agent.interpreter == this) {
        m_agent.interpreter = nullptr;
    }
}

namespace {

// The parked `Vm` of a suspended state, or null for another kind of state.
ParkedVm* as_parked(SuspendedVm* state)
{
    return state != nullptr && state->interpreter_form() == ParkedVm::form ? static_cast<ParkedVm*>(state) : nullptr;
}

// Borrowed states kept for reuse: enough for the depth of ordinary recursion.
constexpr size_t pool_limit = 64;

}

Vm* held_vm(SuspendedVm* state)
{
    if (ParkedVm* parked = as_parked(state)) {
        return &parked->vm;
    }
    if (state != nullptr && state->interpreter_form() == BorrowedVm::form) {
        return static_cast<BorrowedVm*>(state)->vm;
    }
    return nullptr;
}

size_t Interpreter::borrow(Vm& vm)
{
    size_t depth = m_agent.suspended_vms.size();
    std::unique_ptr<BorrowedVm> borrowed;
    if (!m_borrowed_pool.empty()) {
        borrowed = std::move(m_borrowed_pool.back());
        m_borrowed_pool.pop_back();
        borrowed->vm = &vm;
    } else {
        borrowed = std::make_unique<BorrowedVm>(vm);
    }
    m_agent.suspended_vms.push_back(std::move(borrowed));
    stamp_registers(vm);
    return depth;
}

void Interpreter::give_back(Vm& vm, size_t depth)
{
    auto& states = m_agent.suspended_vms;
    SuspendedVm const* top = states.size() == depth + 1 ? states.back().get() : nullptr;
    if (top == nullptr || top->interpreter_form() != BorrowedVm::form || static_cast<BorrowedVm const*>(top)->vm != &vm)
        [[unlikely]] {
        engine_stop(texts::vm_stack_misused);
    }
    std::unique_ptr<SuspendedVm> state = std::move(states.back());
    states.pop_back();
    if (m_borrowed_pool.size() < pool_limit) {
        m_borrowed_pool.emplace_back(static_cast<BorrowedVm*>(state.release()));
    }
    // The collector kept the borrowed registers current, wherever the `Vm` lives.
    stamp_registers(vm);
}

Vm* Interpreter::parked_caller()
{
    if (m_agent.suspended_vms.empty()) {
        return nullptr;
    }
    return held_vm(m_agent.suspended_vms.back().get());
}

void Interpreter::return_unused_budget(size_t unused)
{
    if (Vm* caller = parked_caller()) {
        caller->give_budget(unused);
        return;
    }
    m_carry_over = uint32_t(std::min<size_t>(unused, instruction_budget_refill));
}

void Interpreter::trace(std::string_view line)
{
    if (m_trace_output != nullptr) {
        m_trace_output->append(line);
        m_trace_output->push_back('\n');
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

namespace {

// The encoded length of every byte as an opcode; the unassigned bytes count 1 and stop the
// engine in the dispatch.
constexpr std::array<uint8_t, 256> encoded_lengths = [] {
    std::array<uint8_t, 256> lengths {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        lengths[byte] = uint8_t(1 + operand_bytes(uint8_t(byte)));
    }
    return lengths;
}();

// The most bytes a fused method call (`call_fast_method_in_line`) spans from its first
// argument instruction to the end of its call: two arguments of the longest forms of
// `fused_method_argument`, then `EvaluateCallOnThis`. One check that this run lies in the fast
// region stands for a check at each instruction.
constexpr size_t fused_argument_reach
    = std::max(instruction_length(Opcode::LoadFromIndex) + instruction_length(Opcode::GetBindingAtSite)
            + instruction_length(Opcode::GetValueWithExpressionKey) + instruction_length(Opcode::Load),
        instruction_length(Opcode::StoreConstant) + instruction_length(Opcode::Load)
            + instruction_length(Opcode::GetValueFromIndex) + instruction_length(Opcode::ApplyBinaryOperatorAndMove));
static_assert(
    fused_argument_reach >= instruction_length(Opcode::GetIndexElementWithIndexKey) + instruction_length(Opcode::Load)
    && fused_argument_reach >= instruction_length(Opcode::LoadFromIndexLoadFromIndex)
    && fused_argument_reach >= instruction_length(Opcode::LoadBindingAtSite)
    && fused_argument_reach >= instruction_length(Opcode::ApplyBinaryOperatorToIndexWithConstant)
    && fused_argument_reach >= instruction_length(Opcode::LoadConstant));
constexpr size_t fused_call_reach = 2 * fused_argument_reach + instruction_length(Opcode::EvaluateCallOnThis);

// The forms of `fused_method_argument`, as `FusedArgumentForms` keeps them, with their operands:
// a slot (x); a pair of slots (x, y); a constant (c); an Integer operation of a slot and a
// constant (operator word, c, slot); of a constant and a slot (c, slot, operator word); a
// binding at a site (site); an element at the keys of two slots (x, y); an element of a slot
// at the key a binding holds (x, site).
enum class FusedForm : uint8_t {
    Slot,
    SlotPair,
    Constant,
    SlotWithConstant,
    ConstantWithSlot,
    SiteBinding,
    ElementOfSlots,
    ElementAtSite,
    // `ConstantWithSlot` whose operator word pushes a product (`4 * i`), which the warm road
    // works out without reading the word.
    ConstantTimesSlot,
};

// The longest run of a fused call that `FusedArgumentForms` names by two words of its bytes.
constexpr size_t kept_run_limit = 16;

[[gnu::always_inline]] inline uint64_t read_u64(uint8_t const* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// OPTIMIZATION: the step of an Array walked by index (`IteratorStepValue` and its
// `OrUndefined` form) to a present element, in the loop: the element is the result, and no
// script runs and nothing allocates, so the `Vm` is not parked. False leaves the step (the end
// of the walk, a hole, any other iterator) to `step_entry`, which runs it in full.
[[gnu::always_inline]] inline bool array_step_in_place(Vm& vm, Heap& heap)
{
    if (vm.iterator_stack.empty()) [[unlikely]] {
        return false;
    }
    IteratorStackEntry& entry = vm.iterator_stack.back();
    if (entry.kind != IteratorStackEntry::Kind::ArrayValues) {
        return false;
    }
    ElementsVector const elements = heap.arrays.elements(ArrayIndex::from_u32(entry.iterator.index()));
    if (entry.position >= elements.len) {
        return false;
    }
    auto const stored = heap.element_arrays.elements_vector_get(elements);
    if (entry.position >= stored.size() || stored[entry.position].is_empty()) {
        return false;
    }
    vm.result = stored[entry.position];
    entry.position += 1;
    return true;
}

// The operator number of addition in an operator word (`operator_word_number`).
constexpr uint8_t binary_addition_number = 0;

// The Integer addition of `integer_binary_operator` on its own, for the fused element forms'
// common `s += a[i]`: inline integers lie within 2^55, so the sum cannot overflow.
[[gnu::always_inline]] inline bool integer_add(int64_t x, int64_t y, Value& out)
{
    int64_t const r = x + y;
    if (r < -max_safe_integer || r > max_safe_integer) {
        return false;
    }
    out = Value::integer(r);
    return true;
}

// The operator number of the bitwise and in an operator word.
constexpr uint8_t binary_bitwise_and_number = binary_operator_number(Opcode::ApplyBitwiseAndBinaryOperator);
// The operator number of the multiplication in an operator word.
constexpr uint8_t binary_multiplication_number = binary_operator_number(Opcode::ApplyMultiplicationBinaryOperator);

// The Integer product of `integer_binary_operator` on its own: false when it is not an
// Integer (past the safe integers, or -0).
[[gnu::always_inline]] inline bool integer_product(int64_t x, int64_t y, Value& out)
{
    int64_t r = 0;
    if (__builtin_mul_overflow(x, y, &r) || (r == 0 && (x < 0 || y < 0)) || r < -max_safe_integer
        || r > max_safe_integer) {
        return false;
    }
    out = Value::integer(r);
    return true;
}

// The Integer operation of an operator word whose result is pushed, on two Integers, as the
// fused method call's argument forms read it: false for any other word or operand, or when
// `integer_binary_operator` declines. The bitwise and of a key mask (`m.get(i & 1023)`) is
// worked out here, ahead of the operator switch: its result is always an Integer.
[[gnu::always_inline]] inline bool pushed_integer_operation(uint16_t operator_bits, Value left, Value right, Value& out)
{
    uint8_t const number = operator_word_number(operator_bits);
    if (!operator_word_pushes(operator_bits) || number >= binary_operator_count || !left.is_integer()
        || !right.is_integer()) {
        return false;
    }
    if (number == binary_bitwise_and_number) {
        out = Value::integer(integer_low_32(left.inline_integer()) & integer_low_32(right.inline_integer()));
        return true;
    }
    // A scaled index (`4 * i`) is worked out here too, as `integer_binary_operator` does it: its
    // call out of the frame loop costs more than the product.
    if (number == binary_multiplication_number) {
        return integer_product(left.inline_integer(), right.inline_integer(), out);
    }
    return integer_binary_operator(number, left.inline_integer(), right.inline_integer(), out);
}

// The place of a present or empty element of an Array without element descriptors at a
// non-negative Integer key, in `place`, or false: the element handlers' in-line road. The
// reads ask the array's memo first (`Heap::ArrayElementMemo`); the stores read the record
// (`array_ops::KeepPlace`).
template<array_ops::KeepPlace use = array_ops::KeepPlace::Yes>
[[gnu::always_inline]] inline bool array_element_place(Heap& heap, Value base, Value key, Value*& place)
{
    if (base.tag() != ValueTag::Array || !key.is_integer() || key.inline_integer() < 0) {
        return false;
    }
    ArrayIndex const array = ArrayIndex::from_u32(base.index());
    uint64_t const at = uint64_t(key.inline_integer());
    if constexpr (use == array_ops::KeepPlace::Yes) {
        return array_ops::plain_element_place(heap, array, at, place);
    } else {
        return array_ops::plain_element_place_by_record<array_ops::KeepPlace::No>(heap, array, at, place);
    }
}

// The element of `base` at `key` as the element handlers read it in place: a present element
// of an Array without element descriptors, or an integer-keyed typed array element through the
// view cache. False (a hole, any other base or key) leaves the read to the general path.
[[gnu::always_inline]] inline bool element_in_place(Heap& heap, Value base, Value key, Value& out)
{
    if (Value* place = nullptr; array_element_place(heap, base, key, place)) {
        out = *place;
        return !out.is_empty();
    }
    return key.is_integer() && is_typed_array_tag(base.tag())
        && typed_array_read_cached(
            heap, base.tag(), TypedArrayIndex::from_u32(base.index()), key.inline_integer(), out);
}

// OPTIMIZATION: ECMA-262 TypedArray [[Get]] of an integer key in the frame loop, through the
// typed array's view cache; false leaves the read to the general path.
[[gnu::always_inline]] inline bool typed_array_get_in_place(Vm& vm, Heap& heap)
{
    Value const key = vm.result;
    if (!key.is_integer() || vm.stack.empty() || !is_typed_array_tag(vm.stack.back().tag())) {
        return false;
    }
    Value const base = vm.stack.back();
    Value element;
    if (!typed_array_read_cached(
            heap, base.tag(), TypedArrayIndex::from_u32(base.index()), key.inline_integer(), element)) {
        return false;
    }
    vm.stack.pop_back();
    vm.result = element;
    return true;
}

// OPTIMIZATION: ECMA-262 TypedArray [[Set]] of an integer key with the typed array as receiver
// in the frame loop, through the view cache; false leaves the store to the general path.
[[gnu::always_inline]] inline bool typed_array_put_in_place(Vm& vm, Heap& heap)
{
    size_t const depth = vm.stack.size();
    if (depth < 2 || !vm.stack[depth - 1].is_integer() || !is_typed_array_tag(vm.stack[depth - 2].tag())
        || vm.result.is_empty()) {
        return false;
    }
    Value const base = vm.stack[depth - 2];
    if (!typed_array_write_cached(heap, base.tag(), TypedArrayIndex::from_u32(base.index()),
            vm.stack[depth - 1].inline_integer(), vm.result)) {
        return false;
    }
    vm.stack.pop_back();
    vm.stack.pop_back();
    vm.result = Value();
    return true;
}

}

Value FrameRunner::termination_error()
{
    m_agent.step_budget = 1;
    return m_agent
        .throw_exception_with_message(ExceptionType::Error,
            m_agent.termination == TerminationState::Interrupted ? vm::texts::terminated_interrupted
                                                                 : vm::texts::terminated_oom)
        .value;
}

bool FrameRunner::collect_if_due()
{
    if (!collection_due()) {
        return false;
    }
    FrameCollector* collector = m_interpreter.m_collector;
    m_interpreter.with_vm_pushed(*m_vm, [&] {
        collector->collect(m_agent);
        return 0;
    });
    return true;
}

std::optional<ExecutionResult> FrameRunner::enter()
{
    if (!m_caller_checked_stack && m_agent.native_stack_exceeded()) {
        return ExecutionResult { ExecutionResult::Kind::Throw, m_agent.throw_stack_overflow().value, false, nullptr };
    }
    m_root_mark = m_agent.scoped_roots.length();
    if (m_agent.step_budget < frame_entry_steps + 1) {
        m_agent.step_budget = 1;
        auto checked = m_agent.check_limits();
        if (!checked.has_value()) {
            return ExecutionResult { ExecutionResult::Kind::Throw, checked.error().value, false, nullptr };
        }
    } else {
        m_agent.step_budget -= frame_entry_steps;
    }
    collect_if_due();
    if (m_agent.termination != TerminationState::Running) {
        return ExecutionResult { ExecutionResult::Kind::Throw, termination_error(), false, nullptr };
    }
    // A prepared call's runner enters the same executable each time, whose code and tables stay
    // where they are while the executable lives: loaded once.
    if (!m_caller_checked_stack || m_bytes == nullptr) {
        load_code();
    }
    size_t remaining = m_interpreter.m_carry_over;
    if (Vm* caller = m_interpreter.parked_caller()) {
        remaining = caller->remaining_budget();
    }
    m_vm->limit = m_vm->ip + remaining + code_padding;
    recompute_fast_end();
    return std::nullopt;
}

void FrameRunner::load_code()
{
    ExecutableRecord const& running = record();
    // A runner entered again with the same code (a prepared call's) keeps its count as it is.
    if (m_code != running.code) {
        m_code = running.code;
    }
    load_code(running);
}

std::optional<ExecutionResult> FrameRunner::unwind_throw(Value thrown, size_t at, size_t& pc)
{
    m_vm->ip = at;
    for (;;) {
        size_t const remaining = m_vm->limit > m_vm->ip ? m_vm->limit - m_vm->ip : 0;
        size_t handler_target = 0;
        if (handle_error(thrown, handler_target)) {
            m_vm->limit = handler_target + remaining;
            recompute_fast_end();
            pc = handler_target;
            return std::nullopt;
        }
        if (m_depth == 0) {
            return end_with_throw(thrown, m_vm->ip);
        }
        // The callee's frame ends with the throw; its caller looks for a handler after its call.
        leave_inline_frame(unused_budget(m_vm->ip));
    }
}

ExecutionResult FrameRunner::end_with_return(Value value, size_t next)
{
    m_vm->ip = next;
    m_interpreter.return_unused_budget(unused_budget(next));
    if (m_agent.termination != TerminationState::Running) {
        // A return never hides a termination: the frame ends with its error.
        return { ExecutionResult::Kind::Throw, termination_error(), false, nullptr };
    }
    if (m_trace) {
        m_interpreter.trace("Exiting function with result");
        m_interpreter.trace("");
    }
    return { ExecutionResult::Kind::Return, value.is_empty() ? Value::undefined() : value, false, nullptr };
}

ExecutionResult FrameRunner::end_with_throw(Value thrown, size_t at)
{
    m_vm->ip = at;
    m_interpreter.return_unused_budget(unused_budget(at));
    if (m_trace) {
        m_interpreter.trace("Exiting function with error");
        m_interpreter.trace("");
    }
    return { ExecutionResult::Kind::Throw, thrown, false, nullptr };
}

namespace {

// A suspended frame keeps little spare room: an empty stack gives its buffer up, and one with
// more than 8 places beyond its target (8 for short stacks, else twice the length) shrinks.
template<typename Stack> void trim_suspended(Stack& stack)
{
    if (stack.empty()) {
        Stack().swap(stack);
        return;
    }
    size_t target = 2 * stack.size() < 10 ? 8 : 2 * stack.size();
    if (target + 8 < stack.capacity()) {
        Stack smaller;
        smaller.reserve(target);
        for (auto& element : stack) {
            smaller.push_back(std::move(element));
        }
        stack.swap(smaller);
    }
}

}

ExecutionResult FrameRunner::end_with_suspension(size_t next, ExecutionResult::Kind kind, bool yielded_value)
{
    Value value = take_result();
    m_vm->ip = next;
    size_t unused = unused_budget(next);
    auto frame = std::make_unique<SuspendedFrame>();
    frame->ip = next;
    // The stacks move whole: no value is copied and none is left behind.
    frame->stack = std::move(m_vm->stack);
    frame->reference_stack = std::move(m_vm->reference_stack);
    frame->iterator_stack = std::move(m_vm->iterator_stack);
    frame->exception_handler_stack = std::move(m_vm->exception_handler_stack);
    m_vm->stack.clear();
    m_vm->reference_stack.clear();
    m_vm->iterator_stack.clear();
    m_vm->exception_handler_stack.clear();
    trim_suspended(frame->stack);
    trim_suspended(frame->reference_stack);
    trim_suspended(frame->iterator_stack);
    trim_suspended(frame->exception_handler_stack);
    if (m_trace && kind == ExecutionResult::Kind::Yield) {
        m_interpreter.trace("Yielding value from function " + constant_text(m_agent.heap, value));
        m_interpreter.trace("");
    }
    m_interpreter.return_unused_budget(unused);
    return { kind, value, yielded_value, std::move(frame) };
}

ExecutionResult FrameRunner::end_with_yield(size_t next, bool yielded_value)
{
    return end_with_suspension(next, ExecutionResult::Kind::Yield, yielded_value);
}

JsResult<ExecutionResult> FrameRunner::end_with_await(size_t next)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> awaited(m_agent.scoped_roots, take_result());
    engine_check(m_agent.promise_operations != nullptr, texts::unexpected_suspension);
    Value promise
        = OZMIN_TRY(parked(next, [&] { return m_agent.promise_operations->promise_resolve(m_agent, awaited.get()); }));
    m_vm->result = promise;
    return end_with_suspension(next, ExecutionResult::Kind::Await, false);
}

bool FrameRunner::handle_error(Value thrown, size_t& pc)
{
    // A termination passes every exception target.
    if (m_agent.termination != TerminationState::Running) {
        return false;
    }
    if (m_vm->exception_handler_stack.size() <= m_vm->handler_base) {
        return false;
    }
    CatchBlock block = m_vm->exception_handler_stack.back();
    m_vm->exception_handler_stack.pop_back();
    if (block.ignore_error_and_next_instruction) {
        pc = m_vm->ip + 1;
        if (m_trace) {
            m_interpreter.trace("Ignoring throw error and skipping to " + std::to_string(pc));
            m_interpreter.trace("");
        }
        return true;
    }
    auto& contexts = m_agent.execution_context_stack;
    if (contexts.empty() || !contexts.back().code.has_value()) [[unlikely]] {
        engine_stop(texts::not_script_context);
    }
    contexts.back().code->lexical_environment = block.lexical_environment;
    contexts.back().code->variable_environment = block.variable_environment;
    m_vm->result = thrown;
    pc = block.ip;
    if (m_trace) {
        m_interpreter.trace("Jumping to catch block in " + std::to_string(pc));
        m_interpreter.trace("");
    }
    return true;
}

JsResult<void> FrameRunner::jump(size_t next, size_t target)
{
    size_t remaining = m_vm->limit > next ? m_vm->limit - next : 0;
    m_vm->limit = target + remaining;
    if (target < next) {
        // A backward jump takes a step of the agent's budget, so that every loop reaches the
        // periodic limit check, and it is where allocation in a loop is collected.
        if (m_agent.step_budget > 1) {
            m_agent.step_budget -= 1;
        } else {
            OZMIN_TRY_VOID(m_agent.take_step());
        }
        m_vm->ip = target;
        if (collection_due() && collect_if_due() && m_agent.termination != TerminationState::Running) {
            m_vm->limit = target + code_padding;
        }
    }
    recompute_fast_end();
    return {};
}

// OPTIMIZATION: the loop's Integer paths and plain jumps return no `JsResult`: its flag byte,
// stored and read back as part of a wider word, stalls each return on store forwarding.
[[gnu::always_inline]] inline bool FrameRunner::integer_operator(uint8_t number)
{
    if (!m_vm->result.is_integer() || m_vm->stack.empty() || !m_vm->stack.back().is_integer()) {
        return false;
    }
    Value out;
    if (!integer_binary_operator(number, m_vm->stack.back().inline_integer(), m_vm->result.inline_integer(), out)) {
        return false;
    }
    m_vm->stack.pop_back();
    m_vm->result = out;
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::typed_array_read_at_constant(Value base, uint16_t key, Value& out)
{
    if (!is_typed_array_tag(base.tag()) || key >= m_constants->size() || !(*m_constants)[key].is_integer()) {
        return false;
    }
    return typed_array_read_cached(
        m_agent.heap, base.tag(), TypedArrayIndex::from_u32(base.index()), (*m_constants)[key].inline_integer(), out);
}

[[gnu::always_inline]] inline bool FrameRunner::typed_array_write_at_constant(Value base, uint16_t key, Value value)
{
    if (!is_typed_array_tag(base.tag()) || key >= m_constants->size() || !(*m_constants)[key].is_integer()) {
        return false;
    }
    return typed_array_write_cached(
        m_agent.heap, base.tag(), TypedArrayIndex::from_u32(base.index()), (*m_constants)[key].inline_integer(), value);
}

template<bool Write> [[gnu::always_inline]] inline bool FrameRunner::typed_array_element_reference(Value& value)
{
    if (!m_vm->reference.has_value()) {
        return false;
    }
    Reference const& reference = *m_vm->reference;
    uint8_t const kind = uint8_t(reference.kind) & ~uint8_t(1);
    if ((kind != uint8_t(ReferenceKind::Property) && kind != uint8_t(ReferenceKind::PropertyExpression))
        || !reference.name.is_integer() || !is_typed_array_tag(reference.base.tag())) {
        return false;
    }
    auto const typed_array = TypedArrayIndex::from_u32(reference.base.index());
    if constexpr (Write) {
        return !value.is_empty()
            && typed_array_write_cached(
                m_agent.heap, reference.base.tag(), typed_array, reference.name.inline_integer(), value);
    } else {
        return typed_array_read_cached(
            m_agent.heap, reference.base.tag(), typed_array, reference.name.inline_integer(), value);
    }
}

[[gnu::always_inline]] inline bool FrameRunner::number_operator(uint8_t number, size_t next)
{
    Value const right = m_vm->result;
    if (!right.is_number() || m_vm->stack.empty() || !m_vm->stack.back().is_number() || m_vm->reference.has_value()) {
        return false;
    }
    double out = 0;
    if (!number_binary_operator(
            number, number_operand(m_agent.heap, m_vm->stack.back()), number_operand(m_agent.heap, right), out)) {
        return false;
    }
    m_vm->stack.pop_back();
    if (m_sign_only_return && m_depth == 0 && m_bytes[next] == uint8_t(Opcode::Return)) [[unlikely]] {
        // Returned at once to a caller that reads only the sign: no heap number is made.
        m_vm->result = Value::integer(out > 0 ? 1 : out < 0 ? -1 : 0);
        return true;
    }
    m_vm->result = number_from_f64(m_agent.heap, out);
    return true;
}

// OPTIMIZATION: the commonest fused operator, a loop's `s += x` on Integers into a slot below
// the pushed left operand, in the loop: what `integer_fused_operator` makes of it, without its
// call and its switch on the opcode. False changes nothing.
[[gnu::always_inline]] inline bool FrameRunner::integer_add_and_move(uint16_t operator_bits)
{
    if (operator_word_number(operator_bits) != binary_addition_number || operator_word_pushes(operator_bits)) {
        return false;
    }
    size_t const slot_index = operator_word_slot(operator_bits);
    ValueStack& stack = m_vm->stack;
    if (slot_index + 1 >= stack.size()) {
        return false;
    }
    Value const left = stack.back();
    Value const right = m_vm->result;
    Value out;
    if (!left.is_integer() || !right.is_integer() || !integer_add(left.inline_integer(), right.inline_integer(), out)) {
        return false;
    }
    stack.pop_back();
    m_vm->result = Value();
    stack[slot_index] = out;
    return true;
}

inline bool FrameRunner::integer_fused_operator(Opcode opcode, uint32_t word)
{
    uint16_t const low = uint16_t(word);
    uint16_t const high = uint16_t(word >> 16);
    uint16_t const operator_bits = opcode == Opcode::ApplyBinaryOperatorWithConstant ? high : low;
    uint8_t const number = operator_word_number(operator_bits);
    uint16_t const slot_index = operator_word_slot(operator_bits);
    Value left;
    Value right;
    switch (opcode) {
    case Opcode::ApplyBinaryOperatorWithConstant:
        if (low >= m_constants->size()) {
            return false;
        }
        left = m_vm->result;
        right = (*m_constants)[low];
        break;
    case Opcode::ApplyBinaryOperatorToIndexWithConstant:
        if (slot_index >= m_vm->stack.size() || high >= m_constants->size()) {
            return false;
        }
        left = m_vm->stack[slot_index];
        right = (*m_constants)[high];
        break;
    case Opcode::ApplyBinaryOperatorToIndexWithResult:
        if (slot_index >= m_vm->stack.size()) {
            return false;
        }
        left = m_vm->stack[slot_index];
        right = m_vm->result;
        break;
    case Opcode::ApplyBinaryOperatorAndMove:
        // The left operand leaves the stack, so a slot target must lie below it.
        if (m_vm->stack.empty()
            || (!operator_word_pushes(operator_bits) && size_t(slot_index) + 1 >= m_vm->stack.size())) {
            return false;
        }
        left = m_vm->stack.back();
        right = m_vm->result;
        break;
    default:
        return false;
    }
    Value out;
    if (number >= binary_operator_count || !left.is_integer() || !right.is_integer()
        || !integer_binary_operator(number, left.inline_integer(), right.inline_integer(), out)) {
        return false;
    }
    if (opcode == Opcode::ApplyBinaryOperatorAndMove) {
        m_vm->stack.pop_back();
        m_vm->result = Value();
        if (operator_word_pushes(operator_bits)) {
            m_vm->stack.push_back(out);
        } else {
            m_vm->stack[slot_index] = out;
        }
        return true;
    }
    if (operator_word_pushes(operator_bits)) {
        m_vm->result = Value();
        m_vm->stack.push_back(out);
    } else {
        m_vm->result = out;
    }
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::plain_jump(size_t next, size_t target)
{
    bool const backward = target < next;
    // A loop's back edge is the jump taken most: the hints keep its step in line after the handler's
    // test, where GCC laid it out apart from the handler (a taken jump there and one back each pass).
    if (backward && (m_agent.step_budget <= 1 || collection_due())) [[unlikely]] {
        return false;
    }
    // What `jump` does when it takes its step inline and no collection is due.
    size_t const remaining = m_vm->limit > next ? m_vm->limit - next : 0;
    m_vm->limit = target + remaining;
    if (backward) [[likely]] {
        m_agent.step_budget -= 1;
        m_vm->ip = target;
    }
    recompute_fast_end();
    return true;
}

Value FrameRunner::primitive_operator(uint8_t number, Value left, Value right, size_t next)
{
    if (m_vm->reference.has_value()) [[unlikely]] {
        return parked(next, [&] { return try_primitive_binary_operator(m_agent, number, left, right); });
    }
    return try_primitive_binary_operator(m_agent, number, left, right);
}

JsResult<void> FrameRunner::binary_operator(uint8_t number, size_t next)
{
    Value right = take_result();
    Value left = pop();
    if (left.is_integer() && right.is_integer()) {
        Value out;
        if (integer_binary_operator(number, left.inline_integer(), right.inline_integer(), out)) {
            m_vm->result = out;
            return {};
        }
    }
    Value fast = primitive_operator(number, left, right, next);
    if (!fast.is_empty()) {
        m_vm->result = fast;
        return {};
    }
    if (number == 0 && left.is_string() && right.is_string()) {
        // Two strings need no ToPrimitive and run no script: no roots, and the `Vm` stays in
        // place unless a reference waits in its register. Only a failed check allocates (its
        // error), after which the operands are not read.
        if (m_vm->reference.has_value()) [[unlikely]] {
            m_vm->result = OZMIN_TRY(parked(next, [&] { return string_concat_checked(m_agent, left, right); }));
        } else {
            m_vm->result = OZMIN_TRY(string_concat_checked(m_agent, left, right));
        }
        return {};
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_left(m_agent.scoped_roots, left);
    Rooted<Value> rooted_right(m_agent.scoped_roots, right);
    Value value = OZMIN_TRY(
        parked(next, [&] { return apply_binary_operator(m_agent, number, rooted_left.get(), rooted_right.get()); }));
    m_vm->result = value;
    return {};
}

JsResult<void> FrameRunner::fused_operator(Opcode opcode, uint32_t word, size_t next)
{
    uint16_t low = uint16_t(word);
    uint16_t high = uint16_t(word >> 16);
    uint16_t operator_bits = opcode == Opcode::ApplyBinaryOperatorWithConstant ? high : low;
    uint8_t number = operator_word_number(operator_bits);
    if (number >= binary_operator_count) [[unlikely]] {
        engine_stop(texts::fused_without_operator);
    }
    bool push = operator_word_pushes(operator_bits);
    uint16_t slot_index = operator_word_slot(operator_bits);
    Value left;
    Value right;
    switch (opcode) {
    case Opcode::ApplyBinaryOperatorWithConstant:
        left = result_value();
        right = constant(low);
        break;
    case Opcode::ApplyBinaryOperatorToIndexWithConstant:
        left = slot(slot_index);
        right = constant(high);
        break;
    case Opcode::ApplyBinaryOperatorToIndexWithResult:
        left = slot(slot_index);
        right = result_value();
        break;
    default:
        if (m_vm->stack.empty()) [[unlikely]] {
            engine_stop(texts::get_empty_stack);
        }
        left = m_vm->stack.back();
        right = result_value();
        break;
    }
    Value outcome;
    if (number == 0 && opcode != Opcode::ApplyBinaryOperatorAndMove && left.is_string() && right.is_string()) {
        // OPTIMIZATION: two strings join at once, as `binary_operator` joins them, without the
        // operands' round trip through the stack and the result register (a failed join leaves
        // the stack as that path leaves it).
        if (m_vm->reference.has_value()) [[unlikely]] {
            outcome = OZMIN_TRY(parked(next, [&] { return string_concat_checked(m_agent, left, right); }));
        } else {
            outcome = OZMIN_TRY(string_concat_checked(m_agent, left, right));
        }
    } else if (!(left.is_integer() && right.is_integer()
                   && integer_binary_operator(number, left.inline_integer(), right.inline_integer(), outcome))) {
        double computed = 0;
        if (left.is_number() && right.is_number() && !m_vm->reference.has_value()
            && number_binary_operator(
                number, number_operand(m_agent.heap, left), number_operand(m_agent.heap, right), computed)) {
            // Two Numbers of + - * /, as `number_operator` computes them.
            outcome = number_from_f64(m_agent.heap, computed);
        } else {
            outcome = primitive_operator(number, left, right, next);
        }
    }
    if (outcome.is_empty()) {
        // The general path: the left operand on the stack, the right one in the result.
        if (opcode != Opcode::ApplyBinaryOperatorAndMove) {
            m_vm->stack.push_back(left);
        }
        m_vm->result = right;
        OZMIN_TRY_VOID(binary_operator(number, next));
        outcome = take_result();
    } else if (opcode == Opcode::ApplyBinaryOperatorAndMove) {
        m_vm->stack.pop_back();
    }
    if (opcode == Opcode::ApplyBinaryOperatorAndMove) {
        // The left operand is off the stack here.
        m_vm->result = Value();
        if (push) {
            m_vm->stack.push_back(outcome);
        } else {
            slot(slot_index) = outcome;
        }
        return {};
    }
    if (push) {
        m_vm->result = Value();
        m_vm->stack.push_back(outcome);
    } else {
        m_vm->result = outcome;
    }
    return {};
}

namespace {

// The four relational operators on two Integers.
bool integer_comparison(Opcode opcode, int64_t a, int64_t b)
{
    switch (opcode) {
    case Opcode::LessThan:
        return a < b;
    case Opcode::LessThanEquals:
        return a <= b;
    case Opcode::GreaterThan:
        return a > b;
    default:
        return a >= b;
    }
}

}

JsResult<bool> FrameRunner::compare_values(Opcode opcode, Value left, Value right, size_t next)
{
    if (left.is_integer() && right.is_integer()) {
        return integer_comparison(opcode, left.inline_integer(), right.inline_integer());
    }
    if (auto answer = try_relational_comparison(m_agent, opcode, left, right)) {
        return *answer;
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_left(m_agent.scoped_roots, left);
    Rooted<Value> rooted_right(m_agent.scoped_roots, right);
    return parked(next, [&] { return relational_comparison(m_agent, opcode, rooted_left.get(), rooted_right.get()); });
}

JsResult<void> FrameRunner::relational(Opcode opcode, size_t next)
{
    Value right = take_result();
    Value left = pop();
    bool answer = OZMIN_TRY(compare_values(opcode, left, right, next));
    m_vm->result = Value::boolean(answer);
    return {};
}

JsResult<void> FrameRunner::step_slot(uint32_t index, int delta, bool keep_old, bool set_result, size_t next)
{
    Value current = slot(index);
    if (current.is_integer()) {
        int64_t x = current.inline_integer();
        int64_t stepped = x + delta;
        if (stepped >= -max_safe_integer && stepped <= max_safe_integer) {
            slot(index) = Value::integer(stepped);
            if (set_result) {
                m_vm->result = Value::integer(keep_old ? x : stepped);
            }
            return {};
        }
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, current);
    Value old_value = OZMIN_TRY(parked(next, [&] { return to_numeric_value(m_agent, rooted.get()); }));
    Rooted<Value> old_numeric(m_agent.scoped_roots, old_value);
    Value stepped = OZMIN_TRY(numeric_step(m_agent, old_numeric.get(), delta));
    slot(index) = stepped;
    m_vm->result = set_result ? (keep_old ? old_numeric.get() : stepped) : Value();
    return {};
}

JsResult<void> FrameRunner::unary(Opcode opcode, size_t next)
{
    Value operand = take_result();
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, operand);
    Value value = OZMIN_TRY(parked(next, [&]() -> JsResult<Value> {
        Value v = rooted.get();
        switch (opcode) {
        case Opcode::UnaryMinus:
            return unary_minus(m_agent, v);
        case Opcode::BitwiseNot:
            return bitwise_not(m_agent, v);
        case Opcode::ToNumber:
            return ::ozmin::vm::to_number(m_agent, v);
        case Opcode::ToNumeric:
            return to_numeric_value(m_agent, v);
        case Opcode::ToObject:
            return ::ozmin::vm::to_object(m_agent, v);
        case Opcode::Increment:
        case Opcode::Decrement: {
            Value numeric = OZMIN_TRY(to_numeric_value(m_agent, v));
            return numeric_step(m_agent, numeric, opcode == Opcode::Increment ? 1 : -1);
        }
        default:
            engine_stop(texts::plain_not_handled);
        }
    }));
    m_vm->result = value;
    return {};
}

JsResult<std::optional<size_t>> FrameRunner::switch_jump(uint32_t slot_index, uint32_t table_index)
{
    auto const& tables = record().switch_tables;
    if (tables == nullptr || table_index >= tables->size()) {
        return std::optional<size_t>();
    }
    SwitchTableRecord const& table = (*tables)[table_index];
    Value value = slot(slot_index);
    // -0 is looked up as 0, as strict equality makes them one case.
    std::optional<int64_t> integer;
    if (value.is_integer()) {
        integer = value.inline_integer();
    } else if (value.is_number()) {
        double d = number_value(m_agent.heap, value);
        if (d == 0) {
            integer = 0;
        }
    }
    if (!table.dense.empty() && integer.has_value()) {
        int64_t k = *integer - table.minimum;
        if (k >= 0 && k < int64_t(table.dense.size()) && table.dense[size_t(k)] != 0) {
            return std::optional<size_t>(table.dense[size_t(k)]);
        }
        // A dense miss still tries the constant cases, which hold every case of the table.
    }
    for (auto const& [constant_index, target] : table.pairs) {
        if (constant_index >= m_constants->size() || (*m_constants)[constant_index].is_empty()) {
            continue;
        }
        if (is_strictly_equal(m_agent, (*m_constants)[constant_index], value)) {
            return std::optional<size_t>(target);
        }
    }
    return std::optional<size_t>();
}

JsResult<void> FrameRunner::throw_error(uint16_t kind)
{
    Value message = take_result();
    if (!message.is_string()) [[unlikely]] {
        engine_stop(texts::throw_error_not_string);
    }
    if (kind == 0xFFFF) {
        kind = uint16_t(ExceptionType::SyntaxError);
    }
    if (kind >= error_kind_count) [[unlikely]] {
        engine_stop(texts::invalid_error_kind);
    }
    return m_agent.throw_exception(ExceptionType(kind), std::string(string_bytes(m_agent.heap, message)));
}

JsResult<void> FrameRunner::to_string_operand(Opcode opcode, size_t next)
{
    Value value = take_result();
    if (value.is_primitive()) {
        // A Symbol throws its TypeError here.
        m_vm->result = OZMIN_TRY(to_string_primitive(m_agent, value));
        return {};
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, value);
    Value text = OZMIN_TRY(parked(next, [&]() -> JsResult<Value> {
        if (opcode == Opcode::ToStringSubstitution) {
            return to_string(m_agent, rooted.get());
        }
        // A `+` operand: ToPrimitive with no hint, then the primitive's text.
        Value primitive = OZMIN_TRY(to_primitive(m_agent, rooted.get(), PreferredType::None));
        return to_string_primitive(m_agent, primitive);
    }));
    m_vm->result = text;
    return {};
}

JsResult<void> FrameRunner::concat_strings(uint16_t count)
{
    if (count > m_vm->stack.size()) [[unlikely]] {
        engine_stop(texts::pop_empty_stack);
    }
    std::span<Value const> parts(m_vm->stack.data() + (m_vm->stack.size() - count), count);
    auto joined = OZMIN_TRY(string_concat_list(m_agent, parts, false));
    if (!joined.has_value()) {
        // Past the unchecked size: the length and memory checks may throw, nothing popped then.
        joined = OZMIN_TRY(string_concat_list(m_agent, parts, true));
    }
    m_vm->stack.resize(m_vm->stack.size() - count);
    m_vm->result = joined.value_or(Value::empty_string());
    return {};
}

JsResult<void> FrameRunner::has_property(size_t next)
{
    Value key = pop();
    Value object = take_result();
    if (!object.is_object()) {
        return throw_in_operator_type_error(m_agent, object);
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_key(m_agent.scoped_roots, key);
    Rooted<Value> rooted_object(m_agent.scoped_roots, object);
    bool answer = OZMIN_TRY(parked(next, [&]() -> JsResult<bool> {
        KeyAndCarried converted = OZMIN_TRY(to_property_key(m_agent, rooted_key.get(), rooted_object.get()));
        return Object::try_from(converted.carried)->internal_has_property(m_agent, converted.key);
    }));
    m_vm->result = Value::boolean(answer);
    return {};
}

namespace {

// Which comparison a compare-and-jump opcode makes, and whether it jumps when it holds.
struct IndexComparison {
    Opcode comparison;
    bool strict_equality;
    bool jump_when;
};

IndexComparison index_comparison(Opcode opcode)
{
    uint8_t n = uint8_t(opcode) - uint8_t(Opcode::JumpIfIndexNotLessThanConstant);
    // Pairs of (Constant, Index) forms in the order of the instruction table.
    static constexpr IndexComparison rows[10] = {
        { Opcode::LessThan, false, false },
        { Opcode::LessThanEquals, false, false },
        { Opcode::GreaterThan, false, false },
        { Opcode::GreaterThanEquals, false, false },
        { Opcode::Load, true, false },
        { Opcode::Load, true, true },
        { Opcode::LessThan, false, true },
        { Opcode::LessThanEquals, false, true },
        { Opcode::GreaterThan, false, true },
        { Opcode::GreaterThanEquals, false, true },
    };
    return rows[n / 2];
}

Opcode jump_comparison(Opcode opcode, bool& jump_when)
{
    switch (opcode) {
    case Opcode::JumpIfNotLessThan:
        jump_when = false;
        return Opcode::LessThan;
    case Opcode::JumpIfNotLessThanEquals:
        jump_when = false;
        return Opcode::LessThanEquals;
    case Opcode::JumpIfNotGreaterThan:
        jump_when = false;
        return Opcode::GreaterThan;
    case Opcode::JumpIfNotGreaterThanEquals:
        jump_when = false;
        return Opcode::GreaterThanEquals;
    case Opcode::JumpIfLessThan:
        jump_when = true;
        return Opcode::LessThan;
    case Opcode::JumpIfLessThanEquals:
        jump_when = true;
        return Opcode::LessThanEquals;
    case Opcode::JumpIfGreaterThan:
        jump_when = true;
        return Opcode::GreaterThan;
    default:
        jump_when = true;
        return Opcode::GreaterThanEquals;
    }
}

// Whether the typeof of `value` is the type name numbered `index` ("undefined", "boolean",
// "string", "symbol", "number", "bigint", "object", "function"); 8 and above never match.
bool typeof_is(Agent& agent, Value value, uint16_t index)
{
    switch (index) {
    case 0:
        return value.is_undefined();
    case 1:
        return value.is_boolean();
    case 2:
        return value.is_string();
    case 3:
        return value.is_symbol();
    case 4:
        return value.is_number();
    case 5:
        return value.is_bigint();
    case 6:
    case 7: {
        Value name = type_of(agent, value);
        return string_bytes(agent.heap, name) == (index == 6 ? "object" : "function");
    }
    default:
        return false;
    }
}

// Whether `text`, a typeof result, is the type name numbered `index` (as `typeof_is`).
bool typeof_text_is(Agent& agent, Value text, uint16_t index)
{
    static constexpr std::string_view names[8]
        = { "undefined", "boolean", "string", "symbol", "number", "bigint", "object", "function" };
    return index < 8 && string_bytes(agent.heap, text) == names[index];
}

bool slot_truth(Agent& agent, Value value)
{
    if (value.is_integer()) {
        return value.inline_integer() != 0;
    }
    return to_boolean(agent, value);
}

}

// The frame loop's dispatch. Under GCC and Clang each opcode's handler has a label, and the
// simple handlers end by decoding the next instruction and jumping to its handler through the
// table (threaded dispatch: one indirect jump per handler, which the processor predicts apart);
// elsewhere the switch dispatches them all and the same macros return to its top.
// OPTIMIZATION: under threaded dispatch the two 16-bit operands are split from the word at each
// handler's label, so that a handler which reads neither spends nothing on them and the
// dispatch itself keeps them out of its registers.
#if defined(__GNUC__)
#define OZMIN_VM_THREADED_DISPATCH 1
#define OZMIN_VM_LABEL(Name)                                                                                           \
    op_##Name : a = uint16_t(word);                                                                                    \
    b = uint16_t(word >> 16)
#define OZMIN_VM_DECODE_OPERANDS() (void)0
#else
#define OZMIN_VM_THREADED_DISPATCH 0
#define OZMIN_VM_LABEL(Name) (void)0
#define OZMIN_VM_DECODE_OPERANDS()                                                                                     \
    a = uint16_t(word);                                                                                                \
    b = uint16_t(word >> 16)
#endif
#define OZMIN_VM_DECODE()                                                                                              \
    opcode = Opcode(m_bytes[pc]);                                                                                      \
    word = read_u32(m_bytes + pc + 1);                                                                                 \
    OZMIN_VM_DECODE_OPERANDS();                                                                                        \
    next = pc + encoded_lengths[m_bytes[pc]]
// The end of a handler that leaves nothing for the loop's end: on to the instruction at `next`,
// decoded here while it lies in the fast region.
#if OZMIN_VM_THREADED_DISPATCH
#define OZMIN_VM_NEXT()                                                                                                \
    {                                                                                                                  \
        pc = next;                                                                                                     \
        if (pc + code_padding + 1 <= m_fast_end) [[likely]] {                                                          \
            OZMIN_VM_DECODE();                                                                                         \
            goto* dispatch_table[uint8_t(opcode)];                                                                     \
        }                                                                                                              \
        continue;                                                                                                      \
    }
#else
#define OZMIN_VM_NEXT()                                                                                                \
    {                                                                                                                  \
        pc = next;                                                                                                     \
        continue;                                                                                                      \
    }
#endif
// The end of a handler whose loop's back edge `count_back` may have taken: when it led back to
// the handler's own instruction (a loop of that one instruction), on at its label, whose opcode
// and operands are those just run, without the decode and the table's indirect jump; else on as
// `OZMIN_VM_NEXT` goes.
// OPTIMIZATION: the one-statement counting loop (`for (...) s += a[i]`) dispatches once a pass
// fewer. Used by the Array and Float64Array sums only: at the integer kinds' sum, GCC laid the
// typed-array store handler out with one more jump a pass.
#if OZMIN_VM_THREADED_DISPATCH
#define OZMIN_VM_AGAIN_OR_NEXT(Name)                                                                                   \
    {                                                                                                                  \
        if (next == pc && pc + code_padding + 1 <= m_fast_end) [[likely]] {                                            \
            next = pc + instruction_length(Opcode::Name);                                                              \
            goto op_##Name;                                                                                            \
        }                                                                                                              \
        OZMIN_VM_NEXT();                                                                                               \
    }
#else
#define OZMIN_VM_AGAIN_OR_NEXT(Name) OZMIN_VM_NEXT()
#endif
// The end of a handler that may have entered an inline frame: on at the first instruction of
// the body it entered, else through the loop's end (only directly inside a case of the
// dispatch switch, whose `break` it takes).
#define OZMIN_VM_ENTER_INLINE_OR_BREAK()                                                                               \
    if (m_entered_inline) {                                                                                            \
        m_entered_inline = false;                                                                                      \
        pc = m_vm->ip;                                                                                                 \
        continue;                                                                                                      \
    }                                                                                                                  \
    break
// OPTIMIZATION: in the typed-array roads of `s += a[i]`, after `count_back`: an edge back to
// the sum itself, as in that loop, takes the loop's next passes out of line, then goes on where
// they end; from the second fast pass in a row (`m_fast_sum`), so that a sum whose fast passes
// alternate with slow ones does not pay the entry at each.
#define OZMIN_VM_TYPED_SUM_PASSES()                                                                                    \
    if (next == pc) {                                                                                                  \
        if (m_bytes + pc == m_fast_sum) {                                                                              \
            next = typed_sum_passes(next);                                                                             \
        }                                                                                                              \
        m_fast_sum = m_bytes + pc;                                                                                     \
    }
// A taken jump to `to`: on at once when it needs no step call and no collection, else through
// the loop's end (only directly inside a case of the dispatch switch, whose `break` it takes).
#define OZMIN_VM_JUMP(to)                                                                                              \
    {                                                                                                                  \
        size_t const jump_to = (to);                                                                                   \
        if (plain_jump(next, jump_to)) {                                                                               \
            next = jump_to;                                                                                            \
            OZMIN_VM_NEXT();                                                                                           \
        }                                                                                                              \
        target = jump_to;                                                                                              \
        break;                                                                                                         \
    }

[[gnu::always_inline]] inline Binding* FrameRunner::declarative_site_binding(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site >= sites.size()) {
        return nullptr;
    }
    BindingSite const descriptor = BindingSite::from_bits(sites[site].site_bits);
    Value const name = sites[site].name;
    if (descriptor.hops() > BindingSite::max_hops || !name.is_string()) {
        return nullptr;
    }
    return declarative_binding_at_site(m_agent, descriptor, name);
}

[[gnu::always_inline]] inline bool FrameRunner::declarative_site_value(uint16_t site, Value& out)
{
    Binding const* binding = declarative_site_binding(site);
    if (binding == nullptr || binding->value.is_empty()) {
        return false;
    }
    out = binding->value;
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::read_site_in_loop(uint16_t site, Value& out)
{
    auto const& sites = m_tables->binding_sites;
    if (site < sites.size()) [[likely]] {
        BindingSite const descriptor = BindingSite::from_bits(sites[site].site_bits);
        Value const name = sites[site].name;
        if (descriptor.hops() <= BindingSite::max_hops) {
            // The hop walk, as `read_at_site` makes it: a miss or an uninitialized binding
            // answers nothing there either.
            Binding const* binding
                = name.is_string() ? declarative_binding_at_site(m_agent, descriptor, name) : nullptr;
            if (binding == nullptr || binding->value.is_empty()) {
                return false;
            }
            out = binding->value;
            return true;
        }
        if (descriptor.is_global_object() && name.is_string()
            && read_global_object_site(m_agent, descriptor, out, &m_global_place)) {
            return true;
        }
    }
    std::optional<Value> const read = read_at_site(site);
    if (!read) {
        return false;
    }
    out = *read;
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::step_binding_in_loop(uint32_t word, size_t& next)
{
    size_t const step_at = next + encoded_lengths[uint8_t(Opcode::ToNumeric)];
    size_t const store_at = step_at + encoded_lengths[uint8_t(Opcode::Increment)];
    if (store_at + code_padding + 1 > m_fast_end || m_bytes[next] != uint8_t(Opcode::ToNumeric)) {
        return false;
    }
    uint8_t const step = m_bytes[step_at];
    uint8_t const store = m_bytes[store_at];
    if ((step != uint8_t(Opcode::Increment) && step != uint8_t(Opcode::Decrement))
        || (store != uint8_t(Opcode::PutBindingAtSite) && store != uint8_t(Opcode::PutBindingAtSiteAndGet))
        || read_u32(m_bytes + store_at + 1) != word) {
        return false;
    }
    // The one walk finds the binding for the read and for the store, which the same site names.
    Binding* const binding = declarative_site_binding(uint16_t(word >> 16));
    if (binding == nullptr || !binding->is_mutable || !binding->value.is_integer()) {
        return false;
    }
    int64_t const x = binding->value.inline_integer();
    int64_t const stepped = step == uint8_t(Opcode::Increment) ? x + 1 : x - 1;
    if (stepped > max_safe_integer || stepped < -max_safe_integer) {
        return false;
    }
    binding->value = Value::integer(stepped);
    m_vm->reference.reset();
    m_vm->result = store == uint8_t(Opcode::PutBindingAtSiteAndGet) ? binding->value : Value();
    next = store_at + encoded_lengths[store];
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::count_back(size_t& next)
{
    // The two forms are neighbours: the constant bound first, then the slot bound.
    uint8_t const form = uint8_t(m_bytes[next] - uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant));
    if (form > 1 || next + code_padding + 1 > m_fast_end) {
        return false;
    }
    uint16_t const counter_slot = read_u16(m_bytes + next + 1);
    uint16_t const bound_operand = read_u16(m_bytes + next + 3);
    ValueStack& stack = m_vm->stack;
    if (counter_slot >= stack.size() || bound_operand >= (form != 0 ? stack.size() : m_constants->size())) {
        return false;
    }
    Value const counter = stack[counter_slot];
    Value const bound = form != 0 ? stack[bound_operand] : (*m_constants)[bound_operand];
    // A stepped counter below the bound is a safe integer, as the bound is: the handler's test of
    // the counter against the largest one is implied.
    if (!counter.is_integer() || !bound.is_integer() || counter.inline_integer() + 1 >= bound.inline_integer()) {
        return false;
    }
    // `plain_jump` changes nothing when it declines.
    size_t const target = read_u32(m_bytes + next + 5);
    if (!plain_jump(next + encoded_lengths[uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant)], target)) {
        return false;
    }
    stack[counter_slot] = Value::integer(counter.inline_integer() + 1);
    next = target;
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::store_site_in_loop(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site < sites.size()) [[likely]] {
        BindingSite const descriptor = BindingSite::from_bits(sites[site].site_bits);
        if (descriptor.hops() <= BindingSite::max_hops) {
            // The hop walk, as `store_at_site` makes it: only a mutable, initialized binding
            // takes the store.
            Value const name = sites[site].name;
            if (m_vm->result.is_empty() || !name.is_string()
                || !store_into(declarative_binding_at_site(m_agent, descriptor, name), m_vm->result)) {
                return false;
            }
            m_vm->result = Value();
            return true;
        }
    }
    return store_at_site(site);
}

[[gnu::always_inline]] inline bool FrameRunner::global_object_site_answers(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site >= sites.size() || !sites[site].name.is_string()) [[unlikely]] {
        return false;
    }
    GlobalObjectSitePlace const place
        = global_object_site_place(m_agent, BindingSite::from_bits(sites[site].site_bits));
    return place.store != nullptr && !place.store->flat[place.at].is_empty();
}

[[gnu::always_inline]] inline bool FrameRunner::resolve_global_object_site(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site >= sites.size() || !sites[site].name.is_string()) [[unlikely]] {
        return false;
    }
    if (global_object_site_place(m_agent, BindingSite::from_bits(sites[site].site_bits)).store == nullptr) {
        return false;
    }
    m_vm->reference = Reference::variable(
        Environment::global(m_agent.global_site_cache.global_environment), sites[site].name, code_state().strict);
    return true;
}

[[gnu::always_inline]] inline bool FrameRunner::store_at_global_object_site(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site >= sites.size() || !sites[site].name.is_string() || m_vm->result.is_empty()) [[unlikely]] {
        return false;
    }
    if (m_vm->reference.has_value()) {
        // Only a variable reference to the global environment that the cache belongs to (the
        // running realm's, which the cache's checks hold) is stored through the site.
        Reference const& reference = *m_vm->reference;
        if ((reference.kind != ReferenceKind::Variable && reference.kind != ReferenceKind::VariableStrict)
            || reference.environment != Environment::global(m_agent.global_site_cache.global_environment)) {
            return false;
        }
    }
    if (!write_global_object_site(m_agent, BindingSite::from_bits(sites[site].site_bits), m_vm->result)) {
        return false;
    }
    m_vm->result = Value();
    m_vm->reference.reset();
    return true;
}

[[gnu::always_inline]] inline Value* FrameRunner::own_place_in_loop(Value base, uint16_t cache_index, OwnPlaceUse use)
{
    if (base.tag() != ValueTag::Object) {
        return nullptr;
    }
    return cached_own_data_place(
        m_agent.heap, OrdinaryObjectIndex::from_u32(base.index()), cache_handle(cache_index), use);
}

[[gnu::always_inline]] inline Value const* FrameRunner::named_place_in_loop(
    Value base, uint16_t key, uint16_t cache_index)
{
    if (base.tag() == ValueTag::Object) {
        return own_place_in_loop(base, cache_index, OwnPlaceUse::Read);
    }
    // A key constant whose first byte shows what it is not is the string key as it stands;
    // only the receivers that own keys by their kind ask (a key outside the table knows nothing).
    OrdinaryObjectIndex const record = named_read_record_by(m_agent, base, [&] {
        if (key >= m_constants->size()) {
            return uint8_t(0);
        }
        Value const text = (*m_constants)[key];
        if (text.bits() == m_small_key_bits) {
            return m_small_key_facts;
        }
        uint8_t const facts = named_key_facts_of_constant(m_agent.heap, text);
        if (text.is_small_string()) {
            m_small_key_bits = text.bits();
            m_small_key_facts = facts;
        }
        return facts;
    });
    if (record.is_none()) {
        return nullptr;
    }
    // The record is a prototype's, whose many keys give it a private shape as a rule: its
    // holder-place memo answers first.
    uint32_t const cache = cache_handle(cache_index);
    Value const* place = cached_holder_place_by_memo(m_agent.heap, record, cache);
    if (place == nullptr) {
        place = cached_own_place_by_memo(m_agent.heap, record, cache);
    }
    return place == &memo_absent_place ? nullptr : place;
}

// OPTIMIZATION: the warm method call of a built-in with a fast id (`a.push(x)`, `m.get(k)`,
// `v.getInt32(i)`) in the loop: the callee's record read once, the this value and the
// arguments where they lie, and push's append made here behind the guard its entry takes
// (`has_plain_prototype_chain`), so that no entry is called for it; every other id asks its
// own entry in the installed table by id. The empty value declines, with nothing changed. `arguments` are copies of
// values that stay rooted where they lie (value stack, slots, constants, the elements of an
// Array or typed array in a slot) or Integers; no entry collects, so the copies stay good.
// `warm`: the call comes from a warm method memo whose id is `id` and whose realm is the
// running one, the function's realm; for push, the chain half of the guard held under the
// memo's stamp, so only the receiver's half and the elements of the memo's Array.prototype
// are read again.
[[gnu::always_inline]] inline Value FrameRunner::fast_method_answer(uint8_t id, RealmIndex function_realm,
    Value this_value, Value const* arguments, uint32_t count, WarmMethodMemo const* warm)
{
    if (id == fast_ids::array_prototype_push) {
        // push appends only onto Arrays of its own realm's prototype.
        if (count != 1 || this_value.tag() != ValueTag::Array
            || (warm == nullptr && function_realm != m_agent.running_realm_index())) {
            return Value();
        }
        ArrayIndex const array = ArrayIndex::from_u32(this_value.index());
        // The record's vector, read once: nothing below allocates, so the reference holds.
        ElementsVector& elements = m_agent.heap.arrays.elements_for_append(array);
        if (warm != nullptr) {
            // The memo's road has found the receiver without a backing object.
            if (!elements.len_writable || array_ops::vector_has_descriptors(m_agent.heap, elements)
                || m_agent.heap.arrays.elements(ArrayIndex::from_u32(warm->array_prototype)).len != 0) {
                return Value();
            }
        } else if (!array_ops::has_plain_prototype_chain(m_agent, array, elements)) {
            return Value();
        }
        uint64_t const length = elements.len;
        if (length + 1 >= array_ops::max_array_length || array_ops::append_crosses_block(length, length + 1)) {
            return Value();
        }
        if (array_ops::push_in_place(m_agent.heap, elements, arguments[0])) {
            return array_ops::index_value(length + 1);
        }
        // The vector is full: the entry grows it.
        return m_fast_entries[id](m_agent, id, this_value, ArgumentsList(arguments, 1));
    }
    // The other ids that answer only in their own realm (slice reads its realm's species memo
    // and default constructor); a warm memo's realm is the running one.
    if (warm == nullptr && fast_id_needs_own_realm(id) && function_realm != m_agent.running_realm_index()) {
        return Value();
    }
    // The id's own entry.
    static_assert(BuiltinFunctionHeapData::no_fast_id == fast_call_table_size);
    return m_fast_entries[id](
        m_agent, id, fast_id_takes_this(id) ? this_value : Value::undefined(), ArgumentsList(arguments, count));
}

// The call of `call_fast_on_this`, with the callee, its this value and its arguments on the
// value stack. The checks and the step are `try_fast_call`'s.
[[gnu::always_inline]] inline FrameRunner::FastOnThis FrameRunner::call_fast_on_this(uint16_t count)
{
    size_t const n = count;
    size_t const size = m_vm->stack.size();
    if (m_fast_entries == nullptr || n == spread_count || size < n + 2 || m_agent.step_budget <= 1) {
        return FastOnThis::Other;
    }
    Value* const callee_slot = m_vm->stack.data() + (size - n - 1);
    BuiltinFunctionHeapData const& function
        = m_agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(callee_slot->index())];
    uint8_t const id = function.fast_id;
    if (id >= BuiltinFunctionHeapData::no_fast_id) {
        return FastOnThis::Declined;
    }
    if (id == fast_ids::function_prototype_call) {
        return FastOnThis::Other;
    }
    Value const value = fast_method_answer(id, function.realm, callee_slot[-1], callee_slot + 1, uint32_t(n), nullptr);
    if (value.is_empty()) {
        return FastOnThis::Declined;
    }
    m_agent.step_budget -= 1;
    m_vm->stack.drop(n + 2);
    m_vm->reference.reset();
    m_vm->result = value;
    return FastOnThis::Answered;
}

// One argument of a fused method call, read as the instructions at `at` would make it: a slot
// (`LoadFromIndex`; two with `LoadFromIndexLoadFromIndex`), a constant, an Integer operation of
// a slot and a constant (`i & 1023`) or of a constant and a slot (`4 * i`), or an element of
// an Array or integer-keyed typed array read in place (`k[i]`) and pushed. Each of these
// instructions only reads slots and constants and pushes one value; a form that could throw,
// call script or read a hole declines. True: `arguments` and `count` hold the values and `at`
// is past the instructions; false: nothing of the frame changed. Away from the end the caller
// has found the bytes up to `fused_call_reach` past the first argument in the fast region, so
// the forms read them unchecked; `near_end`, each form checks the instructions it reads.
template<bool near_end, bool keep_forms>
[[gnu::always_inline]] inline bool FrameRunner::fused_method_argument(
    size_t& at, Value* arguments, uint16_t& count, FusedArgumentForms* kept)
{
    auto const in_fast_region
        = [this](size_t position) { return !near_end || position + code_padding + 1 <= m_fast_end; };
    // With `keep_forms`, each form that answers is written to `kept` as well.
    auto const keep = [kept](FusedForm form, uint16_t x, uint16_t y = 0, uint16_t z = 0) {
        if constexpr (keep_forms) {
            kept->forms[kept->form_count] = uint8_t(form);
            kept->operands[kept->form_count] = { x, y, z };
            kept->form_count += 1;
        } else {
            (void)kept;
        }
    };
    uint8_t const op = m_bytes[at];
    uint16_t const first = read_u16(m_bytes + at + 1);
    uint16_t const second = read_u16(m_bytes + at + 3);
    size_t const stack_size = m_vm->stack.size();
    switch (Opcode(op)) {
    case Opcode::LoadFromIndex: {
        if (first >= stack_size) {
            return false;
        }
        size_t const key_at = at + encoded_lengths[op];
        if (in_fast_region(key_at) && m_bytes[key_at] == uint8_t(Opcode::GetBindingAtSite)) {
            // `LoadFromIndex(x) GetBindingAtSite(name, site) GetValueWithExpressionKey Load`:
            // the element of slot x at the key a binding holds (`k[i]` with `i` in an
            // environment), read in place and pushed.
            size_t const get_at = key_at + encoded_lengths[uint8_t(Opcode::GetBindingAtSite)];
            size_t const load = get_at + encoded_lengths[uint8_t(Opcode::GetValueWithExpressionKey)];
            Value key;
            if (!in_fast_region(load) || m_bytes[get_at] != uint8_t(Opcode::GetValueWithExpressionKey)
                || m_bytes[load] != uint8_t(Opcode::Load)
                || !declarative_site_value(read_u16(m_bytes + key_at + 3), key)
                || !element_in_place(m_agent.heap, m_vm->stack[first], key, arguments[count])) {
                return false;
            }
            keep(FusedForm::ElementAtSite, first, read_u16(m_bytes + key_at + 3));
            count += 1;
            at = load + encoded_lengths[uint8_t(Opcode::Load)];
            return true;
        }
        keep(FusedForm::Slot, first);
        arguments[count++] = m_vm->stack[first];
        at = key_at;
        return true;
    }
    case Opcode::LoadBindingAtSite:
        // A binding that a hop-count site names, pushed (`m.set(k, i)` with `i` in an
        // environment); a global, a miss or an uninitialized binding declines.
        if (!declarative_site_value(second, arguments[count])) {
            return false;
        }
        keep(FusedForm::SiteBinding, second);
        count += 1;
        at += encoded_lengths[op];
        return true;
    case Opcode::LoadFromIndexLoadFromIndex:
        if (count != 0 || first >= stack_size || second >= stack_size) {
            return false;
        }
        keep(FusedForm::SlotPair, first, second);
        arguments[0] = m_vm->stack[first];
        arguments[1] = m_vm->stack[second];
        count = 2;
        at += encoded_lengths[op];
        return true;
    case Opcode::LoadConstant:
        if (first >= m_constants->size()) {
            return false;
        }
        keep(FusedForm::Constant, first);
        arguments[count++] = (*m_constants)[first];
        at += encoded_lengths[op];
        return true;
    case Opcode::ApplyBinaryOperatorToIndexWithConstant: {
        uint16_t const slot_index = operator_word_slot(first);
        if (slot_index >= stack_size || second >= m_constants->size()
            || !pushed_integer_operation(first, m_vm->stack[slot_index], (*m_constants)[second], arguments[count])) {
            return false;
        }
        keep(FusedForm::SlotWithConstant, first, second, slot_index);
        count += 1;
        at += encoded_lengths[op];
        return true;
    }
    case Opcode::StoreConstant: {
        // `StoreConstant(c) Load GetValueFromIndex(x) ApplyBinaryOperatorAndMove(op, pushed)`:
        // c op x, the constant on the left.
        size_t const load = at + encoded_lengths[op];
        size_t const get = load + encoded_lengths[uint8_t(Opcode::Load)];
        size_t const apply = get + encoded_lengths[uint8_t(Opcode::GetValueFromIndex)];
        if (!in_fast_region(apply) || m_bytes[load] != uint8_t(Opcode::Load)
            || m_bytes[get] != uint8_t(Opcode::GetValueFromIndex)
            || m_bytes[apply] != uint8_t(Opcode::ApplyBinaryOperatorAndMove)) {
            return false;
        }
        uint16_t const slot_index = read_u16(m_bytes + get + 1);
        if (first >= m_constants->size() || slot_index >= stack_size
            || !pushed_integer_operation(
                read_u16(m_bytes + apply + 1), (*m_constants)[first], m_vm->stack[slot_index], arguments[count])) {
            return false;
        }
        keep(FusedForm::ConstantWithSlot, first, slot_index, read_u16(m_bytes + apply + 1));
        count += 1;
        at = apply + encoded_lengths[uint8_t(Opcode::ApplyBinaryOperatorAndMove)];
        return true;
    }
    case Opcode::GetIndexElementWithIndexKey: {
        // The element read as the instruction reads it in place, then `Load` pushes it.
        size_t const load = at + encoded_lengths[op];
        if (!in_fast_region(load) || m_bytes[load] != uint8_t(Opcode::Load) || std::max(first, second) >= stack_size) {
            return false;
        }
        if (!element_in_place(m_agent.heap, m_vm->stack[first], m_vm->stack[second], arguments[count])) {
            return false;
        }
        keep(FusedForm::ElementOfSlots, first, second);
        count += 1;
        at = load + encoded_lengths[uint8_t(Opcode::Load)];
        return true;
    }
    default:
        return false;
    }
}

// OPTIMIZATION: a warm method load (`base.name`) whose call follows at once, with at most two
// arguments made by the forms of `fused_method_argument` (`a.push(i)`, `m.get(k[i])`,
// `m.set(i & 1023, v)`, `d.getInt32(4 * i)`), by a built-in with a fast id: the answer of
// `call_fast_on_this` without the instructions' stack traffic and dispatch. True: the call is
// answered and `next` is past it; the step is the call's. False changes nothing: the load goes
// on as usual. Only where the whole run lies in the fast region (so neither the budget check nor
// the trace sits between them); the instructions skipped cannot throw or jump, so a jump into
// the middle runs them as before. `site` says where the method came from: a warm method memo
// that answered for it (`call_warm_method`), or, on an Array, the place the load read it from,
// with the load's key and cache, for the memo that an answer leaves.
template<bool near_end>
[[gnu::always_inline]] inline bool FrameRunner::call_fast_method_in_line(
    Value base, Value method, size_t& next, MethodSite site)
{
    if constexpr (!near_end) {
        if (method.tag() != ValueTag::BuiltinFunction || m_fast_entries == nullptr || m_agent.step_budget <= 1) {
            return false;
        }
        // Each instruction lies in the code, its operands at most in the padding: the longest
        // run is checked once, and a site closer to the end (a method call in a short
        // function's last statement) checks each instruction as it reads it.
        if (next + fused_call_reach + code_padding + 1 > m_fast_end) [[unlikely]] {
            return call_fast_method_in_line<true>(base, method, next, site);
        }
    }
    size_t at = next;
    Value arguments[2];
    uint16_t count = 0;
    while (true) {
        if (near_end && at + code_padding + 1 > m_fast_end) {
            return false;
        }
        if (m_bytes[at] == uint8_t(Opcode::EvaluateCallOnThis)) {
            break;
        }
        if (count == 2 || !fused_method_argument<near_end, false>(at, arguments, count, nullptr)) {
            return false;
        }
    }
    size_t const call = at;
    if (read_u16(m_bytes + call + 1) != count) {
        return false;
    }
    size_t const after = call + encoded_lengths[uint8_t(Opcode::EvaluateCallOnThis)];
    if (near_end && after + code_padding + 1 > m_fast_end) {
        return false;
    }
    Value value;
    if (site.warm != nullptr) {
        // The memo was taken from an answer, so its id is a fast one other than
        // Function.prototype.call, and its realm, the function's, is the running one.
        value = fast_method_answer(
            site.warm->fast_id, RealmIndex::from_u32(site.warm->realm), base, arguments, count, site.warm);
        if (value.is_empty()) {
            return false;
        }
    } else {
        BuiltinFunctionHeapData const& function
            = m_agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(method.index())];
        uint8_t const id = function.fast_id;
        if (id >= BuiltinFunctionHeapData::no_fast_id || id == fast_ids::function_prototype_call) {
            return false;
        }
        // The stamp before the call: what the call changes raises it past the memo's. The memo
        // is filled before the call too (the receiver's handle is not used after the call,
        // which may allocate), and holds once the call answered.
        uint64_t const stamp = m_agent.heap.method_site_stamp();
        WarmMethodMemo* const memo
            = site.place != nullptr ? prepare_warm_method(base, method, id, function.realm, site) : nullptr;
        value = fast_method_answer(id, function.realm, base, arguments, count, nullptr);
        if (value.is_empty()) {
            return false;
        }
        if (memo != nullptr) {
            memo->stamp = stamp;
        }
    }
    m_agent.step_budget -= 1;
    m_vm->reference.reset();
    m_vm->result = value;
    next = after;
    return true;
}

// Fills the memo of the key's chain with what a method call on the Array `base` is about to
// take, not yet holding (the caller sets the stamp once the call answered): null when the read
// went through no prototype's record (an Array with a backing object, a key that an Array owns
// by its text) or the function's realm is not the running one (push's answer needs them to be
// the same).
WarmMethodMemo* FrameRunner::prepare_warm_method(
    Value base, Value method, uint8_t id, RealmIndex function_realm, MethodSite site)
{
    Heap& heap = m_agent.heap;
    if (base.tag() != ValueTag::Array || site.key >= m_constants->size()) {
        return nullptr;
    }
    RealmIndex const realm = m_agent.running_realm_index();
    if (function_realm != realm) {
        return nullptr;
    }
    uint8_t const facts = named_key_facts_of_constant(heap, (*m_constants)[site.key]);
    if (named_read_record_by(m_agent, base, [facts] { return facts; }).is_none()) {
        return nullptr;
    }
    uint32_t const chain = cache_handle(site.cache_index);
    WarmMethodMemo& memo = heap.warm_methods[chain % Heap::warm_method_count];
    memo.stamp = UINT64_MAX;
    memo.place = site.place;
    memo.method_bits = method.bits();
    memo.chain = chain;
    memo.realm = realm.value();
    memo.array_prototype = heap.realms[realm].array_base;
    memo.fast_id = id;
    return &memo;
}

// OPTIMIZATION: the method load at a warm method call site on an Array answered by the memo of
// its key's chain (`WarmMethodMemo`), without the read: the stamp, that the Array owns no
// property (no backing object), the realm and the value in the method's place are checked. A
// run of arguments that one of the memo's ways names by its bytes is made by the kept forms
// (no decode of the instructions and no search for the call); else the call is
// `call_fast_method_in_line`'s, and its forms are kept. False changes nothing.
[[gnu::always_inline]] inline bool FrameRunner::call_warm_method(Value base, uint16_t cache_index, size_t& next)
{
    Heap& heap = m_agent.heap;
    uint32_t const chain = cache_handle(cache_index);
    WarmMethodMemo& memo = heap.warm_methods[chain % Heap::warm_method_count];
    if (memo.stamp != heap.method_site_stamp() || memo.chain != chain
        || !heap.arrays.backing_object(ArrayIndex::from_u32(base.index())).is_none()
        || memo.realm != m_agent.running_realm_index().value()) {
        return false;
    }
    // A value written to the property without a shape change shows here.
    if (memo.place->bits() != memo.method_bits) {
        return false;
    }
    // The checks of `call_fast_method_in_line` but the callee's tag, which the bits above show:
    // the memo was taken for a built-in.
    if (m_fast_entries != nullptr && m_agent.step_budget > 1) {
        for (FusedArgumentForms const& kept : memo.arguments) {
            // The run and the words lie in the fast region (a run of at most 8 bytes reads its
            // first word twice, which the padding past the call holds).
            if (kept.length == 0 || next + kept.length + code_padding + 1 > m_fast_end
                || read_u64(m_bytes + next) != kept.head || read_u64(m_bytes + next + kept.tail_at) != kept.tail) {
                continue;
            }
            Value arguments[2];
            if (!arguments_by_forms(kept, arguments)) {
                return false;
            }
            Value const value = fast_method_answer(
                memo.fast_id, RealmIndex::from_u32(memo.realm), base, arguments, kept.count, &memo);
            if (value.is_empty()) {
                return false;
            }
            m_agent.step_budget -= 1;
            m_vm->reference.reset();
            m_vm->result = value;
            next += kept.length;
            return true;
        }
    }
    size_t const end = call_warm_method_by_reading(memo, base, next);
    if (end == 0) {
        return false;
    }
    next = end;
    return true;
}

[[gnu::noinline]] size_t FrameRunner::call_warm_method_by_reading(WarmMethodMemo& memo, Value base, size_t next)
{
    size_t const start = next;
    if (!call_fast_method_in_line<false>(base, Value::from_bits(memo.method_bits), next, MethodSite { &memo })) {
        return 0;
    }
    if (next - start <= kept_run_limit) {
        keep_fused_argument_forms(memo, start, next);
    }
    return next;
}

// The forms that read slots, constants and bindings in line; an element is read by a call of
// its own, which keeps its code out of the warm road's registers.
[[gnu::always_inline]] inline bool FrameRunner::argument_by_form(
    FusedArgumentForms const& kept, size_t form, size_t stack_size, Value& out)
{
    auto const [x, y, z] = kept.operands[form];
    switch (FusedForm(kept.forms[form])) {
    case FusedForm::Slot:
        if (x >= stack_size) {
            return false;
        }
        out = m_vm->stack[x];
        return true;
    case FusedForm::Constant:
        if (x >= m_constants->size()) {
            return false;
        }
        out = (*m_constants)[x];
        return true;
    case FusedForm::SlotWithConstant:
        return z < stack_size && y < m_constants->size()
            && pushed_integer_operation(x, m_vm->stack[z], (*m_constants)[y], out);
    case FusedForm::ConstantWithSlot:
        return x < m_constants->size() && y < stack_size
            && pushed_integer_operation(z, (*m_constants)[x], m_vm->stack[y], out);
    case FusedForm::SiteBinding:
        return declarative_site_value(x, out);
    case FusedForm::ConstantTimesSlot: {
        if (x >= m_constants->size() || y >= stack_size) {
            return false;
        }
        Value const left = (*m_constants)[x];
        Value const right = m_vm->stack[y];
        return left.is_integer() && right.is_integer()
            && integer_product(left.inline_integer(), right.inline_integer(), out);
    }
    default:
        return argument_by_element(kept.forms[form], x, y, stack_size, out);
    }
}

[[gnu::noinline]] bool FrameRunner::argument_by_element(
    uint8_t form, uint16_t x, uint16_t y, size_t stack_size, Value& out)
{
    switch (FusedForm(form)) {
    case FusedForm::ElementOfSlots:
        return std::max(x, y) < stack_size && element_in_place(m_agent.heap, m_vm->stack[x], m_vm->stack[y], out);
    case FusedForm::ElementAtSite: {
        Value key;
        return x < stack_size && declarative_site_value(y, key)
            && element_in_place(m_agent.heap, m_vm->stack[x], key, out);
    }
    default:
        return false;
    }
}

[[gnu::always_inline]] inline bool FrameRunner::arguments_by_forms(FusedArgumentForms const& kept, Value* arguments)
{
    size_t const stack_size = m_vm->stack.size();
    if (kept.one_slot != 0) {
        uint16_t const slot = kept.operands[0][0];
        if (slot >= stack_size) {
            return false;
        }
        arguments[0] = m_vm->stack[slot];
        return true;
    }
    if (kept.form_count == 0) {
        return true;
    }
    // Form i makes argument i, but a pair of slots, which makes both and is the only form then
    // (`fused_method_argument` takes it as the first).
    if (kept.forms[0] == uint8_t(FusedForm::SlotPair)) {
        uint16_t const x = kept.operands[0][0];
        uint16_t const y = kept.operands[0][1];
        if (x >= stack_size || y >= stack_size) {
            return false;
        }
        arguments[0] = m_vm->stack[x];
        arguments[1] = m_vm->stack[y];
        return true;
    }
    if (!argument_by_form(kept, 0, stack_size, arguments[0])) {
        return false;
    }
    return kept.form_count == 1 || argument_by_form(kept, 1, stack_size, arguments[1]);
}

// Reads the run again as `call_fast_method_in_line` read it, keeping each form; a run that does
// not read the same way (its values may have changed with the call) keeps nothing.
[[gnu::noinline]] void FrameRunner::keep_fused_argument_forms(WarmMethodMemo& memo, size_t start, size_t end)
{
    size_t const length = end - start;
    if (length == 0 || length > kept_run_limit || end + code_padding + 1 > m_fast_end) {
        return;
    }
    FusedArgumentForms kept {};
    Value arguments[2];
    uint16_t count = 0;
    size_t at = start;
    while (m_bytes[at] != uint8_t(Opcode::EvaluateCallOnThis)) {
        if (at >= end || count == 2 || !fused_method_argument<true, true>(at, arguments, count, &kept)) {
            return;
        }
    }
    if (at + encoded_lengths[uint8_t(Opcode::EvaluateCallOnThis)] != end || read_u16(m_bytes + at + 1) != count) {
        return;
    }
    kept.length = uint8_t(length);
    kept.tail_at = uint8_t(length > 8 ? length - 8 : 0);
    kept.head = read_u64(m_bytes + start);
    kept.tail = read_u64(m_bytes + start + kept.tail_at);
    kept.count = uint8_t(count);
    kept.one_slot = kept.form_count == 1 && kept.forms[0] == uint8_t(FusedForm::Slot) ? 1 : 0;
    for (uint8_t form = 0; form < kept.form_count; ++form) {
        // `pushed_integer_operation` of a product, with the word's checks made here.
        uint16_t const word = kept.operands[form][2];
        if (kept.forms[form] == uint8_t(FusedForm::ConstantWithSlot) && operator_word_pushes(word)
            && operator_word_number(word) == binary_multiplication_number) {
            kept.forms[form] = uint8_t(FusedForm::ConstantTimesSlot);
        }
    }
    memo.arguments[1] = memo.arguments[0];
    memo.arguments[0] = kept;
}

// The method load `base.key` of `LoadPropertyWithCachePushThis` and its slot form on the Array
// `base`, whose load ends at `next`, in the loop: the warm method memo's road, else the read of
// `named_place_in_loop` and the fused call. Out of the frame loop on purpose: in line, these
// roads' values took the registers of the loop's own state (the position, the decoded word),
// which every instruction then kept in memory; `next` goes in and out by value, so that its
// address is never taken, the answer comes back in two registers (`MethodLoad`), and the cold
// part is a call of its own, so that the warm road's frame stays small.
[[gnu::noinline]] FrameRunner::MethodLoad FrameRunner::load_method_in_loop(
    Value base, uint16_t key, uint16_t cache_index, size_t next)
{
    if (call_warm_method(base, cache_index, next)) {
        return { next, Value().bits() };
    }
    return load_method_by_place(base, key, cache_index, next);
}

// The same for `LoadIndexPropertyWithCachePushThis`, whose base is in a slot: a warm call that
// ends where a back edge may lead to the load again (`a.push(i)` as a loop's body) takes the
// loop's next passes out of line, then goes on where they end.
[[gnu::noinline]] FrameRunner::MethodLoad FrameRunner::load_slot_method_in_loop(
    Value base, uint16_t key, uint16_t cache_index, size_t next)
{
    size_t const argument_at = next;
    if (call_warm_method(base, cache_index, next)) {
        if (next == argument_at + push_run_length && m_bytes + argument_at != m_not_push_loop) {
            next = push_passes(argument_at - instruction_length(Opcode::LoadIndexPropertyWithCachePushThis), next);
        }
        return { next, Value().bits() };
    }
    return load_method_by_place(base, key, cache_index, next);
}

[[gnu::noinline]] FrameRunner::MethodLoad FrameRunner::load_method_by_place(
    Value base, uint16_t key, uint16_t cache_index, size_t next)
{
    Value const* place = named_place_in_loop(base, key, cache_index);
    if (place == nullptr) {
        return { 0, Value().bits() };
    }
    Value const method = *place;
    if (call_fast_method_in_line<false>(base, method, next, MethodSite { nullptr, place, key, cache_index })) {
        return { next, Value().bits() };
    }
    return { next, method.bits() };
}

// The labels of the threaded dispatch split the operands (`OZMIN_VM_LABEL`), so that a chain of
// case labels that share one handler has a statement between each two of them: the chains are
// deliberate, and every other fall-through in the loop is marked.
#if OZMIN_VM_THREADED_DISPATCH
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
ExecutionResult FrameRunner::run()
{
    if (auto ended = enter()) {
        return std::move(*ended);
    }
    RootScope frame_roots(m_agent.scoped_roots);
    size_t pc = m_vm->ip;
    Value thrown;
    if (m_entry_throw) {
        // A throw into a suspended frame: its handler, or the end of the frame unrun.
        m_entry_throw = false;
        Value entry_throw = take_result();
        size_t remaining = m_vm->limit > pc ? m_vm->limit - pc : 0;
        size_t handler_target = 0;
        if (!handle_error(entry_throw, handler_target)) {
            return end_with_throw(entry_throw, pc);
        }
        m_vm->limit = handler_target + remaining;
        recompute_fast_end();
        pc = handler_target;
    }
    // The decoded instruction and what its handler leaves for the common end of the loop.
    Opcode opcode {};
    uint32_t word = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    size_t next = 0;
    // Set by a handler that throws; `next` is where the budget is counted from.
    JsResult<void> outcome {};
    // The target of a taken jump, else `no_jump`.
    constexpr size_t no_jump = SIZE_MAX;
    size_t target = no_jump;
    bool cold = false;
#if OZMIN_VM_THREADED_DISPATCH
    // Every byte's handler; a simple handler dispatches the next instruction itself
    // (`OZMIN_VM_NEXT`), which leaves `outcome`, `target` and `cold` as the loop set them.
    static void* const dispatch_table[256] = {
#define OZMIN_VM_HANDLER_ADDRESS(Name, ...) &&op_##Name,
        OZMIN_VM_INSTRUCTIONS(OZMIN_VM_HANDLER_ADDRESS)
#undef OZMIN_VM_HANDLER_ADDRESS
            && op_unassigned,
    };
    static_assert(opcode_count == 255);
#endif
    for (;;) {
        if (pc + code_padding + 1 > m_fast_end) [[unlikely]] {
            // The checked path: the end of the code, the budget refill and the trace.
            if (pc + code_padding >= m_code_length) {
                m_vm->ip = pc;
                if (m_agent.termination != TerminationState::Running) {
                    if (m_depth != 0) {
                        size_t handler = 0;
                        if (auto ended = unwind_throw(termination_error(), pc, handler)) {
                            return std::move(*ended);
                        }
                        pc = handler;
                        continue;
                    }
                    m_interpreter.return_unused_budget(unused_budget(pc));
                    return { ExecutionResult::Kind::Throw, termination_error(), false, nullptr };
                }
                if (m_depth != 0) {
                    pc = return_inline(Value::undefined(), pc);
                    continue;
                }
                return end_with_return(Value::undefined(), pc);
            }
            uint8_t byte = m_bytes[pc];
            if (!is_assigned_opcode(byte)) [[unlikely]] {
                engine_stop(texts::invalid_bytecode);
            }
            if (pc + 1 + operand_bytes(byte) > m_code_length - code_padding) [[unlikely]] {
                engine_stop(texts::operand_in_padding);
            }
            if (pc + code_padding >= m_vm->limit) {
                m_vm->ip = pc;
                auto checked = m_agent.check_limits();
                if (!checked.has_value()) {
                    // A termination error: never caught.
                    size_t handler = 0;
                    if (auto ended = unwind_throw(checked.error().value, pc, handler)) {
                        return std::move(*ended);
                    }
                    pc = handler;
                    continue;
                }
                m_vm->limit = pc + instruction_budget_refill + code_padding;
                if (collect_if_due() && m_agent.termination != TerminationState::Running) {
                    m_vm->limit = pc + code_padding;
                    size_t handler = 0;
                    if (auto ended = unwind_throw(termination_error(), pc, handler)) {
                        return std::move(*ended);
                    }
                    pc = handler;
                    continue;
                }
                recompute_fast_end();
            }
            if (m_trace) {
                m_interpreter.trace(std::string("Executing: ") + std::string(opcode_name(byte)));
            }
        }
        outcome = {};
        target = no_jump;
        cold = false;
        OZMIN_VM_DECODE();
#if OZMIN_VM_THREADED_DISPATCH
        goto* dispatch_table[uint8_t(opcode)];
#endif
        switch (opcode) {
        case Opcode::Load:
            OZMIN_VM_LABEL(Load);
            m_vm->stack.push_back(take_result());
            OZMIN_VM_NEXT();
        case Opcode::LoadCopy:
            OZMIN_VM_LABEL(LoadCopy);
            m_vm->stack.push_back(result_value());
            OZMIN_VM_NEXT();
        case Opcode::Store:
            OZMIN_VM_LABEL(Store);
            m_vm->result = pop();
            OZMIN_VM_NEXT();
        case Opcode::StoreCopy:
            OZMIN_VM_LABEL(StoreCopy);
            if (m_vm->stack.empty()) [[unlikely]] {
                engine_stop(texts::get_empty_stack);
            }
            m_vm->result = m_vm->stack.back();
            OZMIN_VM_NEXT();
        case Opcode::PopStack:
            OZMIN_VM_LABEL(PopStack);
            (void)pop();
            OZMIN_VM_NEXT();
        case Opcode::LoadReplace:
            OZMIN_VM_LABEL(LoadReplace);
            if (!m_vm->result.is_empty()) {
                if (m_vm->stack.empty()) [[unlikely]] {
                    engine_stop(texts::replace_empty_stack);
                }
                m_vm->stack.back() = take_result();
            }
            OZMIN_VM_NEXT();
        case Opcode::UpdateEmpty:
            OZMIN_VM_LABEL(UpdateEmpty);
            {
                Value popped = pop();
                if (m_vm->result.is_empty()) {
                    m_vm->result = popped;
                }
                OZMIN_VM_NEXT();
            }
        case Opcode::Empty:
            OZMIN_VM_LABEL(Empty);
            m_vm->result = Value();
            OZMIN_VM_NEXT();
        case Opcode::LoadStoreSwap:
            OZMIN_VM_LABEL(LoadStoreSwap);
            {
                cold = true;
                Value taken = take_result();
                m_vm->result = pop();
                m_vm->stack.push_back(taken);
                break;
            }
        case Opcode::Swap:
            OZMIN_VM_LABEL(Swap);
            cold = true;
            if (m_vm->stack.size() < 2) [[unlikely]] {
                engine_stop(texts::pop_empty_stack);
            }
            std::swap(m_vm->stack[m_vm->stack.size() - 1], m_vm->stack[m_vm->stack.size() - 2]);
            break;
        case Opcode::StoreConstant:
            OZMIN_VM_LABEL(StoreConstant);
            m_vm->result = constant(a);
            OZMIN_VM_NEXT();
        case Opcode::LoadConstant:
            OZMIN_VM_LABEL(LoadConstant);
            m_vm->stack.push_back(constant(a));
            OZMIN_VM_NEXT();
        case Opcode::StoreConstantWide:
            OZMIN_VM_LABEL(StoreConstantWide);
            cold = true;
            m_vm->result = wide_constant(word);
            break;
        case Opcode::LoadConstantWide:
            OZMIN_VM_LABEL(LoadConstantWide);
            cold = true;
            m_vm->stack.push_back(wide_constant(word));
            break;
        case Opcode::PutValueToIndex:
            OZMIN_VM_LABEL(PutValueToIndex);
            {
                Value value = take_result();
                slot(a) = value;
                OZMIN_VM_NEXT();
            }
        case Opcode::GetValueFromIndex:
            OZMIN_VM_LABEL(GetValueFromIndex);
            m_vm->result = slot(a);
            OZMIN_VM_NEXT();
        case Opcode::LoadFromIndex:
            OZMIN_VM_LABEL(LoadFromIndex);
            m_vm->stack.push_back(slot(a));
            m_vm->result = Value();
            OZMIN_VM_NEXT();
        case Opcode::LoadBindingAtSite:
            OZMIN_VM_LABEL(LoadBindingAtSite);
            // OPTIMIZATION: as GetBindingAtSite, with the value pushed.
            if (Value read; read_site_in_loop(b, read)) {
                m_vm->reference.reset();
                m_vm->result = Value();
                m_vm->stack.push_back(read);
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            // A getter's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::ResolveGlobalAtSite:
            OZMIN_VM_LABEL(ResolveGlobalAtSite);
            // OPTIMIZATION: the reference of a global object site that the global site cache
            // answers is made in the loop; any other resolves.
            if (resolve_global_object_site(b)) {
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            break;
        case Opcode::GetPropertyWithCache:
            OZMIN_VM_LABEL(GetPropertyWithCache);
            // OPTIMIZATION: the cached own data properties of the common forms are read and
            // written in the loop, and so are the cached prototype reads of receivers that own
            // no such key; anything else goes the ordinary way.
            if (Value const* place = named_place_in_loop(m_vm->result, a, b)) {
                m_vm->reference.reset();
                m_vm->result = *place;
                OZMIN_VM_NEXT();
            }
            if (Value element; typed_array_read_at_constant(m_vm->result, a, element)) {
                m_vm->reference.reset();
                m_vm->result = element;
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::GetIndexPropertyWithCache:
            OZMIN_VM_LABEL(GetIndexPropertyWithCache);
        case Opcode::LoadIndexPropertyWithCache:
            OZMIN_VM_LABEL(LoadIndexPropertyWithCache);
            if (uint16_t const index = read_u16(m_bytes + pc + 5); index < m_vm->stack.size()) {
                Value element;
                Value const* place = named_place_in_loop(m_vm->stack[index], a, b);
                if (place == nullptr && typed_array_read_at_constant(m_vm->stack[index], a, element)) {
                    place = &element;
                }
                if (place != nullptr) {
                    m_vm->reference.reset();
                    if (opcode == Opcode::GetIndexPropertyWithCache) {
                        m_vm->result = *place;
                    } else {
                        Value const read = *place;
                        m_vm->result = Value();
                        m_vm->stack.push_back(read);
                    }
                    OZMIN_VM_NEXT();
                }
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::LoadPropertyWithCachePushThis:
            OZMIN_VM_LABEL(LoadPropertyWithCachePushThis);
            // OPTIMIZATION: a method load (`a.push`, `m.get`) that the caches answer stays in
            // the loop: the base, then the method, on the value stack; a fast built-in called
            // at once answers here.
            // An ordinary object's method (`Math.abs`) is read in line as `named_place_in_loop`
            // reads it, an Array's (`a.push`) by `load_method_in_loop`, and every other
            // receiver's in line.
            {
                Value const base = m_vm->result;
                Value const* place = nullptr;
                if (base.tag() == ValueTag::Object) {
                    place = own_place_in_loop(base, b, OwnPlaceUse::Read);
                } else if (base.tag() == ValueTag::Array) {
                    if (MethodLoad const load = load_method_in_loop(base, a, b, next); !load.missed()) {
                        if (load.called()) {
                            next = load.next;
                            OZMIN_VM_NEXT();
                        }
                        m_vm->reference.reset();
                        m_vm->stack.push_back(base);
                        m_vm->stack.push_back(load.method());
                        m_vm->result = Value();
                        OZMIN_VM_NEXT();
                    }
                } else {
                    place = named_place_in_loop(base, a, b);
                }
                if (place != nullptr) {
                    Value const read = *place;
                    if (call_fast_method_in_line<false>(base, read, next, MethodSite {})) {
                        OZMIN_VM_NEXT();
                    }
                    m_vm->reference.reset();
                    m_vm->stack.push_back(base);
                    m_vm->stack.push_back(read);
                    m_vm->result = Value();
                    OZMIN_VM_NEXT();
                }
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::LoadIndexPropertyWithCachePushThis:
            OZMIN_VM_LABEL(LoadIndexPropertyWithCachePushThis);
            if (uint16_t const index = read_u16(m_bytes + pc + 5); index < m_vm->stack.size()) {
                Value const base = m_vm->stack[index];
                Value const* place = nullptr;
                if (base.tag() == ValueTag::Object) {
                    place = own_place_in_loop(base, b, OwnPlaceUse::Read);
                } else if (base.tag() == ValueTag::Array) {
                    if (MethodLoad const load = load_slot_method_in_loop(base, a, b, next); !load.missed()) {
                        if (load.called()) {
                            next = load.next;
                            OZMIN_VM_NEXT();
                        }
                        m_vm->reference.reset();
                        m_vm->result = Value();
                        m_vm->stack.push_back(base);
                        m_vm->stack.push_back(load.method());
                        OZMIN_VM_NEXT();
                    }
                } else {
                    place = named_place_in_loop(base, a, b);
                }
                if (place != nullptr) {
                    Value const read = *place;
                    // OPTIMIZATION: a DataView method call that is a counting loop's body runs
                    // the loop's passes out of line, then goes on where they end.
                    if (base.tag() == ValueTag::DataView) {
                        if (size_t const end = data_view_passes(pc, read); end != no_view_passes) {
                            next = end;
                            OZMIN_VM_NEXT();
                        }
                    }
                    if (call_fast_method_in_line<false>(base, read, next, MethodSite {})) {
                        OZMIN_VM_NEXT();
                    }
                    m_vm->reference.reset();
                    m_vm->result = Value();
                    m_vm->stack.push_back(base);
                    m_vm->stack.push_back(read);
                    OZMIN_VM_NEXT();
                }
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::PutPropertyWithCache:
            OZMIN_VM_LABEL(PutPropertyWithCache);
            if (!m_vm->stack.empty() && !m_vm->result.is_empty()) {
                if (Value* place = own_place_in_loop(m_vm->stack.back(), b, OwnPlaceUse::Write)) {
                    *place = m_vm->result;
                    m_vm->result = Value();
                    m_vm->stack.pop_back();
                    OZMIN_VM_NEXT();
                }
                if (typed_array_write_at_constant(m_vm->stack.back(), a, m_vm->result)) {
                    m_vm->result = Value();
                    m_vm->stack.pop_back();
                    OZMIN_VM_NEXT();
                }
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::PutIndexPropertyWithCache:
            OZMIN_VM_LABEL(PutIndexPropertyWithCache);
            if (uint16_t const index = read_u16(m_bytes + pc + 5);
                index < m_vm->stack.size() && !m_vm->result.is_empty()) {
                if (Value* place = own_place_in_loop(m_vm->stack[index], b, OwnPlaceUse::Write)) {
                    *place = m_vm->result;
                    m_vm->result = Value();
                    OZMIN_VM_NEXT();
                }
                if (typed_array_write_at_constant(m_vm->stack[index], a, m_vm->result)) {
                    m_vm->result = Value();
                    OZMIN_VM_NEXT();
                }
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::CheckGlobalAtSite:
            OZMIN_VM_LABEL(CheckGlobalAtSite);
            // OPTIMIZATION: a global object site that the global site cache answers needs no
            // reference (the store after it writes through the site); any other resolves.
            if (global_object_site_answers(b)) {
                m_vm->reference.reset();
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            break;
        case Opcode::PutValueAtSite:
            OZMIN_VM_LABEL(PutValueAtSite);
            // OPTIMIZATION: a store through a global object site that the global site cache
            // answers stays in the loop; any other goes the ordinary way.
            if (store_at_global_object_site(b)) {
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            // A setter's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::PutBindingAtSite:
            OZMIN_VM_LABEL(PutBindingAtSite);
        case Opcode::PutGlobalAtSite:
            OZMIN_VM_LABEL(PutGlobalAtSite);
            // OPTIMIZATION: a store its site takes stays in the loop; any other goes the
            // ordinary way.
            if (store_site_in_loop(b)) {
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            // A setter's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::GetBindingAtSite:
            OZMIN_VM_LABEL(GetBindingAtSite);
            if (step_binding_in_loop(word, next)) {
                OZMIN_VM_NEXT();
            }
            [[fallthrough]];
        case Opcode::GetGlobalAtSite:
            OZMIN_VM_LABEL(GetGlobalAtSite);
            // OPTIMIZATION: a read its site answers stays in the loop; a miss resolves the name.
            if (Value read; read_site_in_loop(b, read)) {
                m_vm->reference.reset();
                if (next + code_padding + 1 <= m_fast_end && m_bytes[next] == uint8_t(Opcode::Load)) {
                    // The `Load` after it (a callee on its way to a call) is run here: the value
                    // goes straight onto the stack. Only inside the fast region, as the
                    // dispatch would run it, so the budget and the trace see nothing else.
                    m_vm->result = Value();
                    m_vm->stack.push_back(read);
                    next += 1;
                    OZMIN_VM_NEXT();
                }
                m_vm->result = read;
                OZMIN_VM_NEXT();
            }
            outcome = read_after_site_miss(opcode, pc, next);
            // A getter's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::LoadFromIndexStoreConstant:
            OZMIN_VM_LABEL(LoadFromIndexStoreConstant);
            m_vm->stack.push_back(slot(a));
            m_vm->result = constant(b);
            OZMIN_VM_NEXT();
        case Opcode::LoadFromIndexGetFromIndex:
            OZMIN_VM_LABEL(LoadFromIndexGetFromIndex);
            m_vm->stack.push_back(slot(a));
            m_vm->result = slot(b);
            OZMIN_VM_NEXT();
        case Opcode::LoadFromIndexLoadFromIndex:
            OZMIN_VM_LABEL(LoadFromIndexLoadFromIndex);
            m_vm->stack.push_back(slot(a));
            m_vm->stack.push_back(slot(b));
            OZMIN_VM_NEXT();
        case Opcode::IncrementIndex:
            OZMIN_VM_LABEL(IncrementIndex);
        case Opcode::DecrementIndex:
            OZMIN_VM_LABEL(DecrementIndex);
            outcome = step_slot(a, opcode == Opcode::IncrementIndex ? 1 : -1, false, false, next);
            break;
        case Opcode::StepIndex:
            OZMIN_VM_LABEL(StepIndex);
            outcome = step_slot(
                a & step_slot_mask, (a & step_decrement) ? -1 : 1, (a & step_keeps_value_before) != 0, true, next);
            break;
        case Opcode::TruncateStack:
            OZMIN_VM_LABEL(TruncateStack);
            cold = true;
            if (m_vm->stack.size() > a) {
                m_vm->stack.resize(a);
            }
            break;
        case Opcode::Jump:
            OZMIN_VM_LABEL(Jump);
            trace_jump("Jumping to ", word);
            OZMIN_VM_JUMP(word);
        case Opcode::JumpIfNot:
            OZMIN_VM_LABEL(JumpIfNot);
        case Opcode::JumpIfTrue:
            OZMIN_VM_LABEL(JumpIfTrue);
            {
                bool truth = to_boolean(m_agent, take_result());
                if (truth == (opcode == Opcode::JumpIfTrue)) {
                    trace_jump(opcode == Opcode::JumpIfTrue ? "Comparison succeeded, jumping to "
                                                            : "Comparison failed, jumping to ",
                        word);
                    OZMIN_VM_JUMP(word);
                }
                OZMIN_VM_NEXT();
            }
        case Opcode::JumpIfTrueKeep:
            OZMIN_VM_LABEL(JumpIfTrueKeep);
        case Opcode::JumpIfNotKeep:
            OZMIN_VM_LABEL(JumpIfNotKeep);
        case Opcode::JumpIfNotNullishKeep:
            OZMIN_VM_LABEL(JumpIfNotNullishKeep);
            {
                Value const& value = result_value();
                bool taken = opcode == Opcode::JumpIfNotNullishKeep
                    ? !(value.is_null() || value.is_undefined())
                    : to_boolean(m_agent, value) == (opcode == Opcode::JumpIfTrueKeep);
                if (taken) {
                    target = word;
                } else {
                    m_vm->result = Value();
                }
                break;
            }
        case Opcode::JumpToCase:
            OZMIN_VM_LABEL(JumpToCase);
            {
                auto found = switch_jump(a, b);
                if (found.has_value()) {
                    target = found.value().value_or(no_jump);
                } else {
                    outcome = found.error();
                }
                break;
            }
        case Opcode::Return:
            OZMIN_VM_LABEL(Return);
            if (m_depth != 0) {
                if (m_agent.termination != TerminationState::Running) {
                    // A return never hides a termination.
                    outcome = Thrown { termination_error() };
                    break;
                }
                next = return_inline(m_vm->result, next);
                OZMIN_VM_NEXT();
            }
            return end_with_return(m_vm->result, next);
        case Opcode::Yield:
            OZMIN_VM_LABEL(Yield);
        case Opcode::YieldValue:
            OZMIN_VM_LABEL(YieldValue);
            if (m_depth != 0) [[unlikely]] {
                // Only generator bodies yield, and they never run inline.
                engine_stop(texts::inline_frame_suspended);
            }
            if (m_agent.termination != TerminationState::Running) {
                m_interpreter.return_unused_budget(unused_budget(next));
                return { ExecutionResult::Kind::Throw, termination_error(), false, nullptr };
            }
            return end_with_yield(next, opcode == Opcode::YieldValue);
        case Opcode::AsyncIteratorClose:
            OZMIN_VM_LABEL(AsyncIteratorClose);
        case Opcode::AsyncIteratorCloseWithError:
            OZMIN_VM_LABEL(AsyncIteratorCloseWithError);
            {
                // Followed by VerifyIsObject and Store (4 bytes), or by PopExceptionJumpTarget and
                // Store (2 bytes) with an error being propagated: skipped when nothing is awaited.
                bool const with_error = opcode == Opcode::AsyncIteratorCloseWithError;
                cold = true;
                JsResult<std::optional<Value>> awaited = async_iterator_close(next, with_error);
                if (awaited.is_error()) {
                    outcome = awaited.error();
                    break;
                }
                if (!awaited.value().has_value()) {
                    target = next + (with_error ? 2 : 4);
                    break;
                }
                if (m_agent.termination != TerminationState::Running) {
                    m_interpreter.return_unused_budget(unused_budget(next));
                    return { ExecutionResult::Kind::Throw, termination_error(), false, nullptr };
                }
                m_vm->stack.push_back(m_vm->result.is_empty() ? Value::undefined() : m_vm->result);
                if (with_error) {
                    // A rejection resumes as a throw that this handler drops, after its own pop.
                    auto& contexts = m_agent.execution_context_stack;
                    if (contexts.empty() || !contexts.back().code.has_value()) [[unlikely]] {
                        engine_stop(texts::not_script_context);
                    }
                    CodeState const& code = *contexts.back().code;
                    m_vm->exception_handler_stack.push_back(
                        { 0, code.lexical_environment, code.variable_environment, true });
                }
                m_vm->result = *awaited.value();
                return end_with_suspension(next, ExecutionResult::Kind::Await, false);
            }
        case Opcode::Await:
            OZMIN_VM_LABEL(Await);
            {
                if (m_agent.termination != TerminationState::Running) {
                    m_interpreter.return_unused_budget(unused_budget(next));
                    return { ExecutionResult::Kind::Throw, termination_error(), false, nullptr };
                }
                JsResult<ExecutionResult> suspended = end_with_await(next);
                if (suspended.is_error()) {
                    cold = true;
                    outcome = suspended.error();
                    break;
                }
                return std::move(suspended.value());
            }
        case Opcode::PushExceptionJumpTarget:
            OZMIN_VM_LABEL(PushExceptionJumpTarget);
            {
                auto& contexts = m_agent.execution_context_stack;
                if (contexts.empty() || !contexts.back().code.has_value()) [[unlikely]] {
                    engine_stop(texts::not_script_context);
                }
                CodeState const& code = *contexts.back().code;
                m_vm->exception_handler_stack.push_back(
                    { word, code.lexical_environment, code.variable_environment, false });
                OZMIN_VM_NEXT();
            }
        case Opcode::PopExceptionJumpTarget:
            OZMIN_VM_LABEL(PopExceptionJumpTarget);
            if (m_vm->exception_handler_stack.size() <= m_vm->handler_base) [[unlikely]] {
                engine_stop(texts::empty_handler_stack);
            }
            m_vm->exception_handler_stack.pop_back();
            OZMIN_VM_NEXT();
        case Opcode::Throw:
            OZMIN_VM_LABEL(Throw);
            cold = true;
            outcome = Thrown { take_result() };
            break;
        case Opcode::ThrowError:
            OZMIN_VM_LABEL(ThrowError);
            cold = true;
            outcome = throw_error(a);
            break;
        case Opcode::Debug:
            OZMIN_VM_LABEL(Debug);
            cold = true;
            if (m_trace) {
                m_interpreter.trace("Debug: Vm { ip: " + std::to_string(pc)
                    + ", stack: " + std::to_string(m_vm->stack.size()) + ", depth: " + std::to_string(m_depth) + " }");
            }
            break;
        case Opcode::ApplyAdditionBinaryOperator:
            OZMIN_VM_LABEL(ApplyAdditionBinaryOperator);
            // OPTIMIZATION: with the operator known here, its Integer form is a plain addition.
            if (integer_operator(0)) {
                OZMIN_VM_NEXT();
            }
            [[fallthrough]];
        case Opcode::ApplySubtractionBinaryOperator:
            OZMIN_VM_LABEL(ApplySubtractionBinaryOperator);
        case Opcode::ApplyMultiplicationBinaryOperator:
            OZMIN_VM_LABEL(ApplyMultiplicationBinaryOperator);
        case Opcode::ApplyDivisionBinaryOperator:
            OZMIN_VM_LABEL(ApplyDivisionBinaryOperator);
        case Opcode::ApplyRemainderBinaryOperator:
            OZMIN_VM_LABEL(ApplyRemainderBinaryOperator);
        case Opcode::ApplyExponentialBinaryOperator:
            OZMIN_VM_LABEL(ApplyExponentialBinaryOperator);
        case Opcode::ApplyShiftLeftBinaryOperator:
            OZMIN_VM_LABEL(ApplyShiftLeftBinaryOperator);
        case Opcode::ApplyShiftRightBinaryOperator:
            OZMIN_VM_LABEL(ApplyShiftRightBinaryOperator);
        case Opcode::ApplyShiftRightZeroFillBinaryOperator:
            OZMIN_VM_LABEL(ApplyShiftRightZeroFillBinaryOperator);
        case Opcode::ApplyBitwiseORBinaryOperator:
            OZMIN_VM_LABEL(ApplyBitwiseORBinaryOperator);
        case Opcode::ApplyBitwiseXORBinaryOperator:
            OZMIN_VM_LABEL(ApplyBitwiseXORBinaryOperator);
        case Opcode::ApplyBitwiseAndBinaryOperator:
            OZMIN_VM_LABEL(ApplyBitwiseAndBinaryOperator);
            if (integer_operator(binary_operator_number(opcode))
                || number_operator(binary_operator_number(opcode), next)) {
                OZMIN_VM_NEXT();
            }
            outcome = binary_operator(binary_operator_number(opcode), next);
            break;
        case Opcode::ApplyBinaryOperatorToIndexWithConstant:
            OZMIN_VM_LABEL(ApplyBinaryOperatorToIndexWithConstant);
            // OPTIMIZATION: a slot plus or minus an Integer constant (`k - 1`, `i + 1`), as
            // `integer_fused_operator` makes it.
            if (uint8_t const number = operator_word_number(a); number <= 1) {
                uint16_t const index = operator_word_slot(a);
                ValueStack& stack = m_vm->stack;
                if (index < stack.size() && b < m_constants->size()) {
                    Value const left = stack[index];
                    Value const right = (*m_constants)[b];
                    if (left.is_integer() && right.is_integer()) {
                        int64_t const x = left.inline_integer();
                        int64_t const y = right.inline_integer();
                        int64_t const r = number == 0 ? x + y : x - y;
                        if (r >= -max_safe_integer && r <= max_safe_integer) {
                            if (operator_word_pushes(a)) {
                                m_vm->result = Value();
                                stack.push_back(Value::integer(r));
                            } else {
                                m_vm->result = Value::integer(r);
                            }
                            OZMIN_VM_NEXT();
                        }
                    } else if (number == 0 && left.is_heap_string() && right.is_small_string()
                        && !m_vm->reference.has_value()) {
                        // OPTIMIZATION: a text built by appending a short constant (`s + 'x'`),
                        // joined as `fused_operator` joins it when the shared buffer has room:
                        // nothing can fail or collect there, so no call of the general road.
                        Value const joined = string_append_in_room(m_agent, left, right);
                        if (!joined.is_empty()) {
                            if (operator_word_pushes(a)) {
                                m_vm->result = Value();
                                stack.push_back(joined);
                            } else if (next + code_padding + 1 <= m_fast_end
                                && m_bytes[next] == uint8_t(Opcode::PutValueToIndex)) {
                                // The store of `s = s + 'x'` after it is run here: the join goes
                                // straight to its slot. Only inside the fast region, as the
                                // dispatch would run it, so the budget and the trace see nothing
                                // else.
                                m_vm->result = Value();
                                slot(read_u16(m_bytes + next + 1)) = joined;
                                next += encoded_lengths[uint8_t(Opcode::PutValueToIndex)];
                            } else {
                                m_vm->result = joined;
                            }
                            OZMIN_VM_NEXT();
                        }
                    }
                }
            }
            [[fallthrough]];
        case Opcode::ApplyBinaryOperatorWithConstant:
            OZMIN_VM_LABEL(ApplyBinaryOperatorWithConstant);
        case Opcode::ApplyBinaryOperatorToIndexWithResult:
            OZMIN_VM_LABEL(ApplyBinaryOperatorToIndexWithResult);
        case Opcode::ApplyBinaryOperatorAndMove:
            OZMIN_VM_LABEL(ApplyBinaryOperatorAndMove);
            if (opcode == Opcode::ApplyBinaryOperatorAndMove && integer_add_and_move(uint16_t(word))) {
                OZMIN_VM_NEXT();
            }
            if (integer_fused_operator(opcode, word)) {
                OZMIN_VM_NEXT();
            }
            outcome = fused_operator(opcode, word, next);
            break;
        case Opcode::LessThan:
            OZMIN_VM_LABEL(LessThan);
        case Opcode::LessThanEquals:
            OZMIN_VM_LABEL(LessThanEquals);
        case Opcode::GreaterThan:
            OZMIN_VM_LABEL(GreaterThan);
        case Opcode::GreaterThanEquals:
            OZMIN_VM_LABEL(GreaterThanEquals);
            outcome = relational(opcode, next);
            break;
        case Opcode::IsStrictlyEqual:
            OZMIN_VM_LABEL(IsStrictlyEqual);
            {
                Value right = take_result();
                Value left = pop();
                m_vm->result = Value::boolean(is_strictly_equal(m_agent, left, right));
                OZMIN_VM_NEXT();
            }
        case Opcode::IsStrictlyEqualConstant:
            OZMIN_VM_LABEL(IsStrictlyEqualConstant);
            m_vm->result = Value::boolean(is_strictly_equal(m_agent, take_result(), constant(a)));
            OZMIN_VM_NEXT();
        case Opcode::IsLooselyEqual:
            OZMIN_VM_LABEL(IsLooselyEqual);
            {
                Value right = take_result();
                Value left = pop();
                auto equal = parked(next, [&] { return is_loosely_equal(m_agent, left, right); });
                if (equal.has_value()) {
                    m_vm->result = Value::boolean(equal.value());
                } else {
                    outcome = equal.error();
                }
                break;
            }
        case Opcode::IsNullOrUndefined:
            OZMIN_VM_LABEL(IsNullOrUndefined);
            {
                Value value = take_result();
                m_vm->result = Value::boolean(value.is_null() || value.is_undefined());
                OZMIN_VM_NEXT();
            }
        case Opcode::IsNull:
            OZMIN_VM_LABEL(IsNull);
            m_vm->result = Value::boolean(take_result().is_null());
            OZMIN_VM_NEXT();
        case Opcode::IsUndefined:
            OZMIN_VM_LABEL(IsUndefined);
            m_vm->result = Value::boolean(take_result().is_undefined());
            OZMIN_VM_NEXT();
        case Opcode::IsObject:
            OZMIN_VM_LABEL(IsObject);
            cold = true;
            m_vm->result = Value::boolean(take_result().is_object());
            break;
        case Opcode::LogicalNot:
            OZMIN_VM_LABEL(LogicalNot);
            m_vm->result = Value::boolean(!to_boolean(m_agent, take_result()));
            OZMIN_VM_NEXT();
        case Opcode::Typeof:
            OZMIN_VM_LABEL(Typeof);
            // A pending reference (typeof of a name) is read on the generic path, where an
            // unresolvable name gives "undefined" instead of a ReferenceError.
            if (m_vm->reference.has_value()) {
                outcome = reference_instruction(opcode, a, next);
                break;
            }
            m_vm->result = type_of(m_agent, take_result());
            break;
        case Opcode::UnaryMinus:
            OZMIN_VM_LABEL(UnaryMinus);
        case Opcode::BitwiseNot:
            OZMIN_VM_LABEL(BitwiseNot);
        case Opcode::ToNumber:
            OZMIN_VM_LABEL(ToNumber);
        case Opcode::ToNumeric:
            OZMIN_VM_LABEL(ToNumeric);
        case Opcode::ToObject:
            OZMIN_VM_LABEL(ToObject);
        case Opcode::Increment:
            OZMIN_VM_LABEL(Increment);
        case Opcode::Decrement:
            OZMIN_VM_LABEL(Decrement);
            {
                Value const& value = result_value();
                Value fast;
                if (value.is_integer()) {
                    int64_t x = value.inline_integer();
                    switch (opcode) {
                    case Opcode::Increment:
                        fast = x < max_safe_integer ? Value::integer(x + 1) : Value();
                        break;
                    case Opcode::Decrement:
                        fast = x > -max_safe_integer ? Value::integer(x - 1) : Value();
                        break;
                    case Opcode::ToNumber:
                    case Opcode::ToNumeric:
                        fast = value;
                        break;
                    case Opcode::BitwiseNot:
                        fast = Value::integer(~int32_t(uint32_t(uint64_t(x))));
                        break;
                    default:
                        break;
                    }
                }
                if (!fast.is_empty()) {
                    m_vm->result = fast;
                    OZMIN_VM_NEXT();
                }
                outcome = unary(opcode, next);
                break;
            }
        case Opcode::JumpIfNotLessThan:
            OZMIN_VM_LABEL(JumpIfNotLessThan);
        case Opcode::JumpIfNotLessThanEquals:
            OZMIN_VM_LABEL(JumpIfNotLessThanEquals);
        case Opcode::JumpIfNotGreaterThan:
            OZMIN_VM_LABEL(JumpIfNotGreaterThan);
        case Opcode::JumpIfNotGreaterThanEquals:
            OZMIN_VM_LABEL(JumpIfNotGreaterThanEquals);
        case Opcode::JumpIfLessThan:
            OZMIN_VM_LABEL(JumpIfLessThan);
        case Opcode::JumpIfLessThanEquals:
            OZMIN_VM_LABEL(JumpIfLessThanEquals);
        case Opcode::JumpIfGreaterThan:
            OZMIN_VM_LABEL(JumpIfGreaterThan);
        case Opcode::JumpIfGreaterThanEquals:
            OZMIN_VM_LABEL(JumpIfGreaterThanEquals);
            {
                bool jump_when = false;
                Opcode comparison = jump_comparison(opcode, jump_when);
                Value right = take_result();
                Value left = pop();
                if (left.is_integer() && right.is_integer()) {
                    if (integer_comparison(comparison, left.inline_integer(), right.inline_integer()) == jump_when) {
                        OZMIN_VM_JUMP(word);
                    }
                    OZMIN_VM_NEXT();
                }
                auto answer = compare_values(comparison, left, right, next);
                if (!answer.has_value()) {
                    outcome = answer.error();
                } else if (answer.value() == jump_when) {
                    target = word;
                }
                break;
            }
        case Opcode::JumpIfNotStrictlyEqual:
            OZMIN_VM_LABEL(JumpIfNotStrictlyEqual);
        case Opcode::JumpIfStrictlyEqual:
            OZMIN_VM_LABEL(JumpIfStrictlyEqual);
            {
                Value right = take_result();
                Value left = pop();
                if (is_strictly_equal(m_agent, left, right) == (opcode == Opcode::JumpIfStrictlyEqual)) {
                    target = word;
                }
                break;
            }
        case Opcode::JumpIfNotLooselyEqual:
            OZMIN_VM_LABEL(JumpIfNotLooselyEqual);
        case Opcode::JumpIfLooselyEqual:
            OZMIN_VM_LABEL(JumpIfLooselyEqual);
            {
                Value right = take_result();
                Value left = pop();
                auto equal = parked(next, [&] { return is_loosely_equal(m_agent, left, right); });
                if (!equal.has_value()) {
                    outcome = equal.error();
                } else if (equal.value() == (opcode == Opcode::JumpIfLooselyEqual)) {
                    target = word;
                }
                break;
            }
        case Opcode::JumpIfIndexNotLessThanConstant:
            OZMIN_VM_LABEL(JumpIfIndexNotLessThanConstant);
        case Opcode::JumpIfIndexNotLessThanIndex:
            OZMIN_VM_LABEL(JumpIfIndexNotLessThanIndex);
        case Opcode::JumpIfIndexNotLessThanEqualsConstant:
            OZMIN_VM_LABEL(JumpIfIndexNotLessThanEqualsConstant);
        case Opcode::JumpIfIndexNotLessThanEqualsIndex:
            OZMIN_VM_LABEL(JumpIfIndexNotLessThanEqualsIndex);
        case Opcode::JumpIfIndexNotGreaterThanConstant:
            OZMIN_VM_LABEL(JumpIfIndexNotGreaterThanConstant);
        case Opcode::JumpIfIndexNotGreaterThanIndex:
            OZMIN_VM_LABEL(JumpIfIndexNotGreaterThanIndex);
        case Opcode::JumpIfIndexNotGreaterThanEqualsConstant:
            OZMIN_VM_LABEL(JumpIfIndexNotGreaterThanEqualsConstant);
        case Opcode::JumpIfIndexNotGreaterThanEqualsIndex:
            OZMIN_VM_LABEL(JumpIfIndexNotGreaterThanEqualsIndex);
        case Opcode::JumpIfIndexNotStrictlyEqualConstant:
            OZMIN_VM_LABEL(JumpIfIndexNotStrictlyEqualConstant);
        case Opcode::JumpIfIndexNotStrictlyEqualIndex:
            OZMIN_VM_LABEL(JumpIfIndexNotStrictlyEqualIndex);
        case Opcode::JumpIfIndexStrictlyEqualConstant:
            OZMIN_VM_LABEL(JumpIfIndexStrictlyEqualConstant);
        case Opcode::JumpIfIndexStrictlyEqualIndex:
            OZMIN_VM_LABEL(JumpIfIndexStrictlyEqualIndex);
        case Opcode::JumpIfIndexLessThanConstant:
            OZMIN_VM_LABEL(JumpIfIndexLessThanConstant);
        case Opcode::JumpIfIndexLessThanIndex:
            OZMIN_VM_LABEL(JumpIfIndexLessThanIndex);
        case Opcode::JumpIfIndexLessThanEqualsConstant:
            OZMIN_VM_LABEL(JumpIfIndexLessThanEqualsConstant);
        case Opcode::JumpIfIndexLessThanEqualsIndex:
            OZMIN_VM_LABEL(JumpIfIndexLessThanEqualsIndex);
        case Opcode::JumpIfIndexGreaterThanConstant:
            OZMIN_VM_LABEL(JumpIfIndexGreaterThanConstant);
        case Opcode::JumpIfIndexGreaterThanIndex:
            OZMIN_VM_LABEL(JumpIfIndexGreaterThanIndex);
        case Opcode::JumpIfIndexGreaterThanEqualsConstant:
            OZMIN_VM_LABEL(JumpIfIndexGreaterThanEqualsConstant);
        case Opcode::JumpIfIndexGreaterThanEqualsIndex:
            OZMIN_VM_LABEL(JumpIfIndexGreaterThanEqualsIndex);
            {
                // OPTIMIZATION: a loop's `i < n` forms on Integers, as the general form below
                // makes them.
                if ((opcode == Opcode::JumpIfIndexLessThanConstant || opcode == Opcode::JumpIfIndexNotLessThanConstant)
                    && a < m_vm->stack.size() && b < m_constants->size()) {
                    Value const left = m_vm->stack[a];
                    Value const right = (*m_constants)[b];
                    if (left.is_integer() && right.is_integer()) {
                        m_vm->result = Value();
                        if ((left.inline_integer() < right.inline_integer())
                            == (opcode == Opcode::JumpIfIndexLessThanConstant)) {
                            OZMIN_VM_JUMP(read_u32(m_bytes + pc + 5));
                        }
                        OZMIN_VM_NEXT();
                    }
                }
                IndexComparison row = index_comparison(opcode);
                bool by_index = ((uint8_t(opcode) - uint8_t(Opcode::JumpIfIndexNotLessThanConstant)) & 1) != 0;
                Value left = slot(a);
                Value right = by_index ? slot(b) : constant(b);
                m_vm->result = Value();
                bool holds = false;
                if (row.strict_equality) {
                    holds = is_strictly_equal(m_agent, left, right);
                } else if (left.is_integer() && right.is_integer()) {
                    holds = integer_comparison(row.comparison, left.inline_integer(), right.inline_integer());
                } else {
                    auto answer = compare_values(row.comparison, left, right, next);
                    if (!answer.has_value()) {
                        outcome = answer.error();
                        break;
                    }
                    holds = answer.value();
                }
                if (holds == row.jump_when) {
                    OZMIN_VM_JUMP(read_u32(m_bytes + pc + 5));
                }
                OZMIN_VM_NEXT();
            }
        case Opcode::IncrementIndexJumpIfLessThanConstant:
            OZMIN_VM_LABEL(IncrementIndexJumpIfLessThanConstant);
        case Opcode::IncrementIndexJumpIfLessThanIndex:
            OZMIN_VM_LABEL(IncrementIndexJumpIfLessThanIndex);
            {
                // OPTIMIZATION: the counting loop's own forms (`i < 10`, `i < n`), on Integers, as
                // the group below makes them.
                bool const by_index = opcode == Opcode::IncrementIndexJumpIfLessThanIndex;
                ValueStack& stack = m_vm->stack;
                if (a < stack.size() && b < (by_index ? stack.size() : m_constants->size())) {
                    Value& counter = stack[a];
                    Value const bound = by_index ? stack[b] : (*m_constants)[b];
                    if (counter.is_integer() && bound.is_integer() && counter.inline_integer() < max_safe_integer) {
                        int64_t const x = counter.inline_integer() + 1;
                        counter = Value::integer(x);
                        m_vm->result = Value();
                        if (x < bound.inline_integer()) {
                            OZMIN_VM_JUMP(read_u32(m_bytes + pc + 5));
                        }
                        OZMIN_VM_NEXT();
                    }
                }
            }
            [[fallthrough]];
        case Opcode::IncrementIndexJumpIfLessThanEqualsConstant:
            OZMIN_VM_LABEL(IncrementIndexJumpIfLessThanEqualsConstant);
        case Opcode::IncrementIndexJumpIfLessThanEqualsIndex:
            OZMIN_VM_LABEL(IncrementIndexJumpIfLessThanEqualsIndex);
        case Opcode::DecrementIndexJumpIfGreaterThanConstant:
            OZMIN_VM_LABEL(DecrementIndexJumpIfGreaterThanConstant);
        case Opcode::DecrementIndexJumpIfGreaterThanIndex:
            OZMIN_VM_LABEL(DecrementIndexJumpIfGreaterThanIndex);
        case Opcode::DecrementIndexJumpIfGreaterThanEqualsConstant:
            OZMIN_VM_LABEL(DecrementIndexJumpIfGreaterThanEqualsConstant);
        case Opcode::DecrementIndexJumpIfGreaterThanEqualsIndex:
            OZMIN_VM_LABEL(DecrementIndexJumpIfGreaterThanEqualsIndex);
            {
                uint8_t n = uint8_t(opcode) - uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant);
                static constexpr Opcode comparisons[4]
                    = { Opcode::LessThan, Opcode::LessThanEquals, Opcode::GreaterThan, Opcode::GreaterThanEquals };
                Opcode comparison = comparisons[n / 2];
                int delta = n < 4 ? 1 : -1;
                {
                    // Integers: the step and the comparison without a call.
                    Value& counter = slot(a);
                    Value const bound = (n & 1) != 0 ? slot(b) : constant(b);
                    if (counter.is_integer() && bound.is_integer()) {
                        int64_t const x = counter.inline_integer() + delta;
                        if (x >= -max_safe_integer && x <= max_safe_integer) {
                            counter = Value::integer(x);
                            int64_t const y = bound.inline_integer();
                            bool const holds = n < 2 ? x < y : n < 4 ? x <= y : n < 6 ? x > y : x >= y;
                            m_vm->result = Value();
                            if (holds) {
                                OZMIN_VM_JUMP(read_u32(m_bytes + pc + 5));
                            }
                            OZMIN_VM_NEXT();
                        }
                    }
                }
                outcome = step_slot(a, delta, false, false, next);
                if (!outcome.has_value()) {
                    break;
                }
                // Read after the step, whose general path may have run script.
                Value right = (n & 1) != 0 ? slot(b) : constant(b);
                auto answer = compare_values(comparison, slot(a), right, next);
                if (!answer.has_value()) {
                    outcome = answer.error();
                } else if (answer.value()) {
                    target = read_u32(m_bytes + pc + 5);
                }
                m_vm->result = Value();
                break;
            }
        case Opcode::JumpIfResultComparesWithConstant:
            OZMIN_VM_LABEL(JumpIfResultComparesWithConstant);
            {
                uint32_t jump_target = read_u32(m_bytes + pc + 5);
                bool holds = false;
                bool jump_when = true;
                bool read_by_typeof = a > 9 && m_vm->reference.has_value();
                if (read_by_typeof) {
                    // `typeof name === "…"`: the name is read as the typeof operator reads it, so an
                    // unresolvable one gives "undefined" instead of a ReferenceError.
                    outcome = reference_instruction(Opcode::Typeof, a, next);
                    if (!outcome.has_value()) {
                        break;
                    }
                }
                Value value = take_result();
                if (a <= 9) {
                    Value right = constant(b);
                    jump_when = a < 4 || a == 8;
                    if (a >= 8) {
                        holds = is_strictly_equal(m_agent, value, right);
                    } else {
                        static constexpr Opcode comparisons[4] = { Opcode::LessThan, Opcode::LessThanEquals,
                            Opcode::GreaterThan, Opcode::GreaterThanEquals };
                        auto answer = compare_values(comparisons[a % 4], value, right, next);
                        if (!answer.has_value()) {
                            outcome = answer.error();
                            break;
                        }
                        holds = answer.value();
                    }
                } else {
                    jump_when = a == comparison_typeof_equals;
                    holds = read_by_typeof ? typeof_text_is(m_agent, value, b) : typeof_is(m_agent, value, b);
                }
                if (holds == jump_when) {
                    target = jump_target;
                }
                break;
            }
        case Opcode::ToStringOperand:
            OZMIN_VM_LABEL(ToStringOperand);
        case Opcode::ToStringSubstitution:
            OZMIN_VM_LABEL(ToStringSubstitution);
            {
                Value const& value = result_value();
                if (value.is_string()) {
                    break;
                }
                outcome = to_string_operand(opcode, next);
                break;
            }
        case Opcode::ConcatStrings:
            OZMIN_VM_LABEL(ConcatStrings);
            outcome = concat_strings(a);
            break;
        case Opcode::InstanceofOperator:
            OZMIN_VM_LABEL(InstanceofOperator);
            {
                Value target_value = take_result();
                Value value = pop();
                RootScope scope(m_agent.scoped_roots);
                Rooted<Value> rooted_value(m_agent.scoped_roots, value);
                Rooted<Value> rooted_target(m_agent.scoped_roots, target_value);
                auto answer = parked(
                    next, [&] { return instanceof_operator(m_agent, rooted_value.get(), rooted_target.get()); });
                if (answer.has_value()) {
                    m_vm->result = Value::boolean(answer.value());
                } else {
                    outcome = answer.error();
                }
                break;
            }
        case Opcode::HasProperty:
            OZMIN_VM_LABEL(HasProperty);
            cold = true;
            outcome = has_property(next);
            break;
        case Opcode::JumpIfIndexNot:
            OZMIN_VM_LABEL(JumpIfIndexNot);
        case Opcode::JumpIfIndexTrue:
            OZMIN_VM_LABEL(JumpIfIndexTrue);
            {
                bool truth = slot_truth(m_agent, slot(a));
                m_vm->result = Value();
                if (truth == (opcode == Opcode::JumpIfIndexTrue)) {
                    OZMIN_VM_JUMP(read_u32(m_bytes + pc + 5));
                }
                OZMIN_VM_NEXT();
            }
        case Opcode::GetValueWithExpressionKey:
            OZMIN_VM_LABEL(GetValueWithExpressionKey);
            if (typed_array_get_in_place(*m_vm, m_agent.heap)) {
                OZMIN_VM_NEXT();
            }
            outcome = reference_instruction(opcode, a, next);
            break;
        case Opcode::GetIndexElementWithIndexKey:
            OZMIN_VM_LABEL(GetIndexElementWithIndexKey);
            {
                // OPTIMIZATION: ECMA-262 TypedArray [[Get]] of an integer key through the view
                // cache, with object and key read from their slots.
                // A present element of an Array without element descriptors is read in place.
                Value const base = slot(a);
                Value const key = slot(b);
                // The reader's switch on the kind declines every other tag.
                if (key.is_integer()
                    && typed_array_read_cached(m_agent.heap, base.tag(), TypedArrayIndex::from_u32(base.index()),
                        key.inline_integer(), m_vm->result)) {
                    OZMIN_VM_NEXT();
                }
                if (Value* place = nullptr; array_element_place(m_agent.heap, base, key, place) && !place->is_empty()) {
                    m_vm->result = *place;
                    OZMIN_VM_NEXT();
                }
                outcome = slot_element_get(a, b, next);
                break;
            }
        case Opcode::ApplyBinaryOperatorToIndexWithElement:
            OZMIN_VM_LABEL(ApplyBinaryOperatorToIndexWithElement);
            {
                // OPTIMIZATION: an Array element read in place or an integer typed-array element
                // read through the view cache, and an integer operation with the left slot, stored
                // in the word's slot.
                uint16_t const base_slot = read_u16(m_bytes + pc + 5);
                uint16_t const key_slot = read_u16(m_bytes + pc + 7);
                uint16_t const out_slot = operator_word_slot(a);
                size_t const depth = m_vm->stack.size();
                // One check of the four slots against the frame instead of one each. Their bitwise or is
                // at least the largest of them and costs fewer steps, so it answers first.
                if ((base_slot | key_slot | b | out_slot) < depth
                    || std::max({ base_slot, key_slot, b, out_slot }) < depth) [[likely]] {
                    Value* const frame = m_vm->stack.data();
                    Value const base = frame[base_slot];
                    Value const key = frame[key_slot];
                    Value element;
                    if (Value* place = nullptr; array_element_place(m_agent.heap, base, key, place)) {
                        element = *place;
                        // The sum (`s += a[i]`) of Integers first: nothing between the reads and
                        // the store can move the frame.
                        Value const left = frame[b];
                        Value out;
                        if (operator_word_number(a) == binary_addition_number && left.is_integer()
                            && element.is_integer()
                            && integer_add(left.inline_integer(), element.inline_integer(), out)) {
                            frame[out_slot] = out;
                            m_vm->result = Value();
                            count_back(next);
                            OZMIN_VM_AGAIN_OR_NEXT(ApplyBinaryOperatorToIndexWithElement);
                        }
                    } else if (key.is_integer()) {
                        // The reader's switch on the kind declines every other tag.
                        int64_t raw = 0;
                        double x = 0;
                        CachedNumber const read = typed_array_read_number_cached(m_agent.heap, base.tag(),
                            TypedArrayIndex::from_u32(base.index()), key.inline_integer(), raw, x);
                        bool whole = read == CachedNumber::Integer;
                        if (read == CachedNumber::Double && operator_word_number(a) == binary_addition_number
                            && m_vm->stack[b].is_integer()) {
                            // The sum (`s += a[i]`) of an Integer and a Float64Array element in
                            // doubles, as the addition of Numbers makes it (the Integer's double is
                            // exact): a sum that is a whole double of 32-bit range other than -0 is
                            // the Integer its `number_from_f64` gives. One whole-number test of the
                            // sum instead of one of the element and the range test of an integer
                            // sum; any other sum goes on below.
                            if (int64_t n = 0;
                                element_f64_is_small_integer(double(m_vm->stack[b].inline_integer()) + x, n)) {
                                m_vm->stack[out_slot] = Value::integer(n);
                                m_vm->result = Value();
                                count_back(next);
                                OZMIN_VM_TYPED_SUM_PASSES();
                                OZMIN_VM_NEXT();
                            }
                        }
                        if (read == CachedNumber::Double) {
                            // A whole double takes the integer road below; any other is made a Number.
                            whole = element_f64_is_small_integer(x, raw);
                            if (!whole) {
                                element = number_from_f64(m_agent.heap, x);
                            }
                        }
                        if (whole) {
                            // The sum (`s += a[i]`) of an integer element, before any Value is made of it.
                            Value const left = m_vm->stack[b];
                            Value out;
                            if (operator_word_number(a) == binary_addition_number && left.is_integer()
                                && integer_add(left.inline_integer(), raw, out)) {
                                m_vm->stack[out_slot] = out;
                                m_vm->result = Value();
                                count_back(next);
                                OZMIN_VM_TYPED_SUM_PASSES();
                                OZMIN_VM_NEXT();
                            }
                            element = Value::integer(raw);
                        }
                    }
                    if (!element.is_empty()) {
                        Value const left = m_vm->stack[b];
                        uint8_t const number = operator_word_number(a);
                        Value out;
                        // The addition (`s += a[i]`) first, ahead of the operator switch.
                        if (left.is_integer() && element.is_integer()
                            && (number == binary_addition_number
                                    ? integer_add(left.inline_integer(), element.inline_integer(), out)
                                    : number < binary_operator_count
                                        && integer_binary_operator(
                                            number, left.inline_integer(), element.inline_integer(), out))) {
                            m_vm->stack[out_slot] = out;
                            m_vm->result = Value();
                            count_back(next);
                            OZMIN_VM_NEXT();
                        }
                    }
                    outcome = slot_element_operator(pc, element, next);
                    break;
                }
                outcome = slot_element_operator(pc, Value(), next);
                break;
            }
        case Opcode::PutIndexElementWithIndexKey:
            OZMIN_VM_LABEL(PutIndexElementWithIndexKey);
            {
                // OPTIMIZATION: ECMA-262 TypedArray [[Set]] of an integer key with the typed array
                // as receiver, through the view cache, with object and key read from their slots.
                // A present element of an Array without element descriptors is overwritten in
                // place (an own writable data property).
                Value const base = slot(a);
                Value const key = slot(b);
                // The writer's switch on the kind declines every other tag, and it takes only Integers
                // and Numbers, so an empty result is declined there.
                if (key.is_integer()
                    && typed_array_write_cached(m_agent.heap, base.tag(), TypedArrayIndex::from_u32(base.index()),
                        key.inline_integer(), m_vm->result)) {
                    m_vm->result = Value();
                    if (count_back(next) && next + code_padding + 1 <= m_fast_end
                        && m_bytes[next] == uint8_t(Opcode::GetValueFromIndex) && m_bytes + next != m_not_store_loop) {
                        // OPTIMIZATION: an edge back to a read, as in `a[i] = v`: the loop's
                        // next passes out of line, then on where they end.
                        next = typed_store_passes(next);
                    }
                    OZMIN_VM_NEXT();
                }
                if (Value* place = nullptr;
                    array_element_place<array_ops::KeepPlace::No>(m_agent.heap, base, key, place) && !place->is_empty()
                    && !m_vm->result.is_empty()) {
                    *place = m_vm->result;
                    m_vm->result = Value();
                    count_back(next);
                    OZMIN_VM_NEXT();
                }
                outcome = slot_element_put(a, b, next);
                break;
            }
        case Opcode::PutValueWithExpressionKey:
            OZMIN_VM_LABEL(PutValueWithExpressionKey);
            if (typed_array_put_in_place(*m_vm, m_agent.heap)) {
                OZMIN_VM_NEXT();
            }
            outcome = reference_instruction(opcode, a, next);
            break;
        case Opcode::GetValue:
            OZMIN_VM_LABEL(GetValue);
        case Opcode::GetValueKeepReference:
            OZMIN_VM_LABEL(GetValueKeepReference);
        case Opcode::PutValue:
            OZMIN_VM_LABEL(PutValue);
        case Opcode::PushReference:
            OZMIN_VM_LABEL(PushReference);
        case Opcode::PopReference:
            OZMIN_VM_LABEL(PopReference);
        case Opcode::PushReferenceAndLoad:
            OZMIN_VM_LABEL(PushReferenceAndLoad);
        case Opcode::DropReference:
            OZMIN_VM_LABEL(DropReference);
        case Opcode::EvaluatePropertyAccessWithIdentifierKey:
            OZMIN_VM_LABEL(EvaluatePropertyAccessWithIdentifierKey);
        case Opcode::EvaluatePropertyAccessWithExpressionKey:
            OZMIN_VM_LABEL(EvaluatePropertyAccessWithExpressionKey);
        case Opcode::GetValueWithIndexKey:
            OZMIN_VM_LABEL(GetValueWithIndexKey);
        case Opcode::ResolveThisBinding:
            OZMIN_VM_LABEL(ResolveThisBinding);
        case Opcode::CreateImmutableBinding:
            OZMIN_VM_LABEL(CreateImmutableBinding);
        case Opcode::CreateMutableBinding:
            OZMIN_VM_LABEL(CreateMutableBinding);
        case Opcode::InitializeReferencedBinding:
            OZMIN_VM_LABEL(InitializeReferencedBinding);
            outcome = reference_instruction(opcode, a, next);
            break;
        case Opcode::ResolveBinding:
            OZMIN_VM_LABEL(ResolveBinding);
        case Opcode::Delete:
            OZMIN_VM_LABEL(Delete);
        case Opcode::EnterDeclarativeEnvironment:
            OZMIN_VM_LABEL(EnterDeclarativeEnvironment);
        case Opcode::EnterCatchEnvironment:
            OZMIN_VM_LABEL(EnterCatchEnvironment);
        case Opcode::EnterObjectEnvironment:
            OZMIN_VM_LABEL(EnterObjectEnvironment);
        case Opcode::ExitDeclarativeEnvironment:
            OZMIN_VM_LABEL(ExitDeclarativeEnvironment);
        case Opcode::ExitVariableEnvironment:
            OZMIN_VM_LABEL(ExitVariableEnvironment);
        case Opcode::SetVariableBinding:
            OZMIN_VM_LABEL(SetVariableBinding);
            cold = true;
            outcome = reference_instruction(opcode, a, next);
            break;
        case Opcode::CreatePerIterationEnvironment:
            OZMIN_VM_LABEL(CreatePerIterationEnvironment);
            {
                // ECMA-262 CreatePerIterationEnvironment: the loop's environment holds exactly
                // the per-iteration bindings of its head, all initialized, so the new one is a
                // copy of the whole record over the same outer environment, with its bindings
                // at the same positions and hop counts (the loop's sites stay valid). The result
                // register is left empty.
                // OPTIMIZATION: made here, not through the switch of `reference_instruction`;
                // the end of a cold instruction runs only for a collection that is due.
                Environment const env = code_state().lexical_environment;
                if (env.kind != EnvironmentKind::Declarative) [[unlikely]] {
                    engine_stop(texts::per_iteration_not_declarative);
                }
                m_vm->result = Value();
                Environment const copy = copy_declarative_environment(m_agent, env);
                code_state().lexical_environment = copy;
                if (!collection_due() && m_agent.scoped_roots.length() == m_root_mark) {
                    OZMIN_VM_NEXT();
                }
                cold = true;
                break;
            }
        case Opcode::EvaluateCall:
            OZMIN_VM_LABEL(EvaluateCall);
        case Opcode::PopReferenceAndEvaluateCall:
            OZMIN_VM_LABEL(PopReferenceAndEvaluateCall);
        case Opcode::EvaluateCallOnThis:
            OZMIN_VM_LABEL(EvaluateCallOnThis);
            // OPTIMIZATION: a built-in callee whose fast entry answers (`a.push(x)`, `Number(t)`)
            // skips the script roads of a call; a script callee that runs inline skips the
            // other roads.
            if (a != spread_count && m_vm->stack.size() > a) {
                ValueTag const callee_tag = m_vm->stack[m_vm->stack.size() - a - 1].tag();
                if (callee_tag == ValueTag::BuiltinFunction) {
                    FastOnThis const fast
                        = opcode == Opcode::EvaluateCallOnThis ? call_fast_on_this(a) : FastOnThis::Other;
                    if (fast == FastOnThis::Answered || (fast == FastOnThis::Other && try_fast_call(opcode, a))) {
                        OZMIN_VM_NEXT();
                    }
                } else if (callee_tag == ValueTag::ECMAScriptFunction && opcode == Opcode::EvaluateCall
                    && enter_plain_call(a, next)) {
                    // On at once at the callee's first instruction, the start of its code.
                    next = 0;
                    OZMIN_VM_NEXT();
                }
            }
            switch (call_inline_in_place(opcode, a, next, outcome)) {
            case InlineEntry::Entered:
                // On at once at the callee's first instruction, the start of its code.
                next = 0;
                OZMIN_VM_NEXT();
            case InlineEntry::Failed:
                break;
            case InlineEntry::NotInline:
                outcome = call_instruction(opcode, a, next);
                break;
            }
            // The callee's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::EvaluateNew:
            OZMIN_VM_LABEL(EvaluateNew);
            outcome = call_instruction(opcode, a, next);
            // The callee's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::InstantiateArrowFunctionExpression:
            OZMIN_VM_LABEL(InstantiateArrowFunctionExpression);
        case Opcode::InstantiateOrdinaryFunctionExpression:
            OZMIN_VM_LABEL(InstantiateOrdinaryFunctionExpression);
            {
                // OPTIMIZATION: the closure is made here, not through the switch of
                // `call_instruction`; the end of a cold instruction runs only for a collection
                // that is due or temporary roots left to drop.
                JsResult<Value> made
                    = instantiate_function(a, opcode == Opcode::InstantiateArrowFunctionExpression, next);
                if (!made.has_value()) {
                    outcome = made.error();
                    cold = true;
                    break;
                }
                m_vm->result = made.value();
                if (!collection_due() && m_agent.scoped_roots.length() == m_root_mark) {
                    OZMIN_VM_NEXT();
                }
                cold = true;
                break;
            }
        case Opcode::EvaluateSuper:
            OZMIN_VM_LABEL(EvaluateSuper);
        case Opcode::GetSuperConstructor:
            OZMIN_VM_LABEL(GetSuperConstructor);
        case Opcode::DirectEvalCall:
            OZMIN_VM_LABEL(DirectEvalCall);
        case Opcode::GetNewTarget:
            OZMIN_VM_LABEL(GetNewTarget);
        case Opcode::ImportMeta:
            OZMIN_VM_LABEL(ImportMeta);
        case Opcode::ImportCall:
            OZMIN_VM_LABEL(ImportCall);
        case Opcode::VerifyIsObject:
            OZMIN_VM_LABEL(VerifyIsObject);
            cold = true;
            outcome = call_instruction(opcode, a, next);
            break;
        case Opcode::ArrayCreate:
            OZMIN_VM_LABEL(ArrayCreate);
        case Opcode::ArrayFromStack:
            OZMIN_VM_LABEL(ArrayFromStack);
        case Opcode::ArrayPush:
            OZMIN_VM_LABEL(ArrayPush);
        case Opcode::ArrayElision:
            OZMIN_VM_LABEL(ArrayElision);
        case Opcode::ObjectCreate:
            OZMIN_VM_LABEL(ObjectCreate);
        case Opcode::ObjectCreateWithShape:
            OZMIN_VM_LABEL(ObjectCreateWithShape);
        case Opcode::ObjectDefineProperty:
            OZMIN_VM_LABEL(ObjectDefineProperty);
        case Opcode::ObjectDefineMethod:
            OZMIN_VM_LABEL(ObjectDefineMethod);
        case Opcode::ObjectDefineGetter:
            OZMIN_VM_LABEL(ObjectDefineGetter);
        case Opcode::ObjectDefineSetter:
            OZMIN_VM_LABEL(ObjectDefineSetter);
        case Opcode::ObjectSetPrototype:
            OZMIN_VM_LABEL(ObjectSetPrototype);
        case Opcode::CopyDataProperties:
            OZMIN_VM_LABEL(CopyDataProperties);
        case Opcode::InstantiateRegExpLiteral:
            OZMIN_VM_LABEL(InstantiateRegExpLiteral);
            cold = true;
            outcome = literal_instruction(opcode, a, b, next);
            break;
        case Opcode::ResolveBindingWithCache:
            OZMIN_VM_LABEL(ResolveBindingWithCache);
        case Opcode::GetValueWithCache:
            OZMIN_VM_LABEL(GetValueWithCache);
            if (Value element; typed_array_element_reference<false>(element)) {
                m_vm->reference.reset();
                m_vm->result = element;
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::PutValueWithCache:
            OZMIN_VM_LABEL(PutValueWithCache);
            if (typed_array_element_reference<true>(m_vm->result)) {
                m_vm->reference.reset();
                m_vm->result = Value();
                OZMIN_VM_NEXT();
            }
            outcome = cache_instruction(opcode, pc, next);
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::GetValueWithCacheKeepReference:
            OZMIN_VM_LABEL(GetValueWithCacheKeepReference);
        case Opcode::GetPropertyWithCacheKeepReference:
            OZMIN_VM_LABEL(GetPropertyWithCacheKeepReference);
        case Opcode::LoadPropertyWithCachePushReference:
            OZMIN_VM_LABEL(LoadPropertyWithCachePushReference);
        case Opcode::GetThisPropertyWithCache:
            OZMIN_VM_LABEL(GetThisPropertyWithCache);
        case Opcode::GetThisPropertyWithCacheKeepReference:
            OZMIN_VM_LABEL(GetThisPropertyWithCacheKeepReference);
        case Opcode::GetIndexPropertyWithCacheKeepReference:
            OZMIN_VM_LABEL(GetIndexPropertyWithCacheKeepReference);
        case Opcode::GetKeptPropertyWithCache:
            OZMIN_VM_LABEL(GetKeptPropertyWithCache);
        case Opcode::ResolveBindingAtSite:
            OZMIN_VM_LABEL(ResolveBindingAtSite);
        case Opcode::GetBindingAtSiteOnce:
            OZMIN_VM_LABEL(GetBindingAtSiteOnce);
        case Opcode::LoadBindingAtSiteOnce:
            OZMIN_VM_LABEL(LoadBindingAtSiteOnce);
        case Opcode::PutBindingAtSiteAndGet:
            OZMIN_VM_LABEL(PutBindingAtSiteAndGet);
        case Opcode::StepValueWithCache:
            OZMIN_VM_LABEL(StepValueWithCache);
            outcome = cache_instruction(opcode, pc, next);
            // An accessor's body may start here.
            OZMIN_VM_ENTER_INLINE_OR_BREAK();
        case Opcode::IteratorStepValue:
            OZMIN_VM_LABEL(IteratorStepValue);
        case Opcode::IteratorStepValueOrUndefined:
            OZMIN_VM_LABEL(IteratorStepValueOrUndefined);
            // Only the two steps come here; the other iteration instructions start below.
            if (array_step_in_place(*m_vm, m_agent.heap)) {
                OZMIN_VM_NEXT();
            }
            [[fallthrough]];
        case Opcode::EnumerateObjectProperties:
            OZMIN_VM_LABEL(EnumerateObjectProperties);
        case Opcode::GetIteratorSync:
            OZMIN_VM_LABEL(GetIteratorSync);
        case Opcode::GetIteratorAsync:
            OZMIN_VM_LABEL(GetIteratorAsync);
        case Opcode::IteratorCallNextMethod:
            OZMIN_VM_LABEL(IteratorCallNextMethod);
        case Opcode::IteratorComplete:
            OZMIN_VM_LABEL(IteratorComplete);
        case Opcode::IteratorValue:
            OZMIN_VM_LABEL(IteratorValue);
        case Opcode::IteratorThrow:
            OZMIN_VM_LABEL(IteratorThrow);
        case Opcode::IteratorReturn:
            OZMIN_VM_LABEL(IteratorReturn);
        case Opcode::IteratorRestIntoArray:
            OZMIN_VM_LABEL(IteratorRestIntoArray);
        case Opcode::IteratorClose:
            OZMIN_VM_LABEL(IteratorClose);
        case Opcode::IteratorCloseWithError:
            OZMIN_VM_LABEL(IteratorCloseWithError);
        case Opcode::IteratorPop:
            OZMIN_VM_LABEL(IteratorPop);
            {
                cold = true;
                // A target of its own: `target` keeps out of memory when its address is never taken.
                std::optional<size_t> jumped;
                outcome = iteration_instruction(opcode, word, next, jumped);
                target = jumped.value_or(no_jump);
                break;
            }
        case Opcode::BeginSimpleObjectBindingPattern:
            OZMIN_VM_LABEL(BeginSimpleObjectBindingPattern);
        case Opcode::BeginSimpleArrayBindingPattern:
            OZMIN_VM_LABEL(BeginSimpleArrayBindingPattern);
        case Opcode::BindArguments:
            OZMIN_VM_LABEL(BindArguments);
        case Opcode::CreateUnmappedArgumentsObject:
            OZMIN_VM_LABEL(CreateUnmappedArgumentsObject);
        case Opcode::CopyDataPropertiesIntoObject:
            OZMIN_VM_LABEL(CopyDataPropertiesIntoObject);
            {
                cold = true;
                std::optional<size_t> jumped;
                outcome = pattern_instruction(opcode, a, b, next, jumped);
                target = jumped.value_or(no_jump);
                break;
            }
        case Opcode::BindingPatternBind:
            OZMIN_VM_LABEL(BindingPatternBind);
        case Opcode::BindingPatternBindNamed:
            OZMIN_VM_LABEL(BindingPatternBindNamed);
        case Opcode::BindingPatternBindToIndex:
            OZMIN_VM_LABEL(BindingPatternBindToIndex);
        case Opcode::BindingPatternBindRest:
            OZMIN_VM_LABEL(BindingPatternBindRest);
        case Opcode::BindingPatternBindRestToIndex:
            OZMIN_VM_LABEL(BindingPatternBindRestToIndex);
        case Opcode::BindingPatternSkip:
            OZMIN_VM_LABEL(BindingPatternSkip);
        case Opcode::BindingPatternGetValue:
            OZMIN_VM_LABEL(BindingPatternGetValue);
        case Opcode::BindingPatternGetValueNamed:
            OZMIN_VM_LABEL(BindingPatternGetValueNamed);
        case Opcode::BindingPatternGetRestValue:
            OZMIN_VM_LABEL(BindingPatternGetRestValue);
        case Opcode::FinishBindingPattern:
            OZMIN_VM_LABEL(FinishBindingPattern);
            // The begin instructions run these themselves.
            m_vm->ip = next;
            engine_stop(texts::pattern_element_in_loop);
        case Opcode::ClassDefineConstructor:
            OZMIN_VM_LABEL(ClassDefineConstructor);
        case Opcode::ClassDefineDefaultConstructor:
            OZMIN_VM_LABEL(ClassDefineDefaultConstructor);
        case Opcode::ClassDefinePrivateMethod:
            OZMIN_VM_LABEL(ClassDefinePrivateMethod);
        case Opcode::ClassDefinePrivateProperty:
            OZMIN_VM_LABEL(ClassDefinePrivateProperty);
        case Opcode::ClassInitializePrivateElements:
            OZMIN_VM_LABEL(ClassInitializePrivateElements);
        case Opcode::ClassInitializePrivateValue:
            OZMIN_VM_LABEL(ClassInitializePrivateValue);
        case Opcode::EnterClassStaticElementEnvironment:
            OZMIN_VM_LABEL(EnterClassStaticElementEnvironment);
        case Opcode::EnterPrivateEnvironment:
            OZMIN_VM_LABEL(EnterPrivateEnvironment);
        case Opcode::ExitPrivateEnvironment:
            OZMIN_VM_LABEL(ExitPrivateEnvironment);
        case Opcode::MakePrivateReference:
            OZMIN_VM_LABEL(MakePrivateReference);
        case Opcode::HasPrivateElement:
            OZMIN_VM_LABEL(HasPrivateElement);
        case Opcode::MakeSuperPropertyReferenceWithExpressionKey:
            OZMIN_VM_LABEL(MakeSuperPropertyReferenceWithExpressionKey);
        case Opcode::MakeSuperPropertyReferenceWithIdentifierKey:
            OZMIN_VM_LABEL(MakeSuperPropertyReferenceWithIdentifierKey);
        case Opcode::IsConstructor:
            OZMIN_VM_LABEL(IsConstructor);
        case Opcode::ToPropertyKey:
            OZMIN_VM_LABEL(ToPropertyKey);
            cold = true;
            outcome = class_instruction(opcode, a, b, next);
            break;
        case Opcode::InitializeVariableEnvironment:
            OZMIN_VM_LABEL(InitializeVariableEnvironment);
            cold = true;
            initialize_variable_environment(a, b != 0);
            break;

        default:
            OZMIN_VM_LABEL(unassigned);
            m_vm->ip = next;
            engine_stop(is_assigned_opcode(uint8_t(opcode)) ? texts::plain_not_handled : texts::invalid_bytecode);
        }

        if (outcome.has_value() && target != no_jump) {
            if (plain_jump(next, target)) {
                pc = target;
                continue;
            }
            outcome = jump(next, target);
            if (outcome.has_value()) {
                pc = target;
                continue;
            }
        }
        if (outcome.has_value()) {
            if (cold) {
                // Temporary roots of a cold instruction end with it; allocation is collected here.
                m_agent.scoped_roots.truncate(m_root_mark);
                m_vm->ip = next;
                if (collection_due() && collect_if_due() && m_agent.termination != TerminationState::Running) {
                    m_vm->limit = next + code_padding;
                    recompute_fast_end();
                }
            }
            pc = next;
            continue;
        }

        // A throw: the catch lookup, with the remaining budget kept across the transfer, in
        // this frame and then in its inline callers.
        thrown = outcome.error().value;
        size_t handler = 0;
        if (auto ended = unwind_throw(thrown, next, handler)) {
            return std::move(*ended);
        }
        pc = handler;
    }
}

#if OZMIN_VM_THREADED_DISPATCH
#pragma GCC diagnostic pop
#endif

#undef OZMIN_VM_ENTER_INLINE_OR_BREAK
#undef OZMIN_VM_JUMP
#undef OZMIN_VM_TYPED_SUM_PASSES
#undef OZMIN_VM_NEXT
#undef OZMIN_VM_DECODE
#undef OZMIN_VM_DECODE_OPERANDS
#undef OZMIN_VM_LABEL
#undef OZMIN_VM_THREADED_DISPATCH

ExecutionResult Interpreter::execute_frame(Vm& vm, ExecutableRecord const& executable)
{
    FrameRunner runner(*this, vm, &executable, ExecutableIndex());
    return runner.run();
}

ExecutionResult Interpreter::execute_frame(Vm& vm, ExecutableIndex executable)
{
    FrameRunner runner(*this, vm, nullptr, executable);
    return runner.run();
}

ExecutionResult Interpreter::execute_frame_with_throw(Vm& vm, ExecutableIndex executable)
{
    FrameRunner runner(*this, vm, nullptr, executable);
    runner.enter_with_throw();
    return runner.run();
}

}
