// The out-of-line passes of the counting loops `a[i] = v` and `s += a[i]` over a typed array
// (`FrameRunner::typed_store_passes`, `FrameRunner::typed_sum_passes`). In a file of their own
// on purpose: beside the frame loop, their code moved the loop's own code, whose speed depends
// on where its hot paths lie.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"

namespace ozmin::vm::bytecode {

namespace {

// `run` with the typed array's kind as a constant, for the kinds these passes read and write;
// nothing for any other kind.
template<typename Run> std::optional<size_t> run_for_pass_kind(ValueTag tag, Run& run)
{
    switch (tag) {
    case ValueTag::Int8Array:
        return run(std::integral_constant<ValueTag, ValueTag::Int8Array>());
    case ValueTag::Uint8Array:
        return run(std::integral_constant<ValueTag, ValueTag::Uint8Array>());
    case ValueTag::Uint8ClampedArray:
        return run(std::integral_constant<ValueTag, ValueTag::Uint8ClampedArray>());
    case ValueTag::Int16Array:
        return run(std::integral_constant<ValueTag, ValueTag::Int16Array>());
    case ValueTag::Uint16Array:
        return run(std::integral_constant<ValueTag, ValueTag::Uint16Array>());
    case ValueTag::Int32Array:
        return run(std::integral_constant<ValueTag, ValueTag::Int32Array>());
    case ValueTag::Uint32Array:
        return run(std::integral_constant<ValueTag, ValueTag::Uint32Array>());
    case ValueTag::Float64Array:
        return run(std::integral_constant<ValueTag, ValueTag::Float64Array>());
    default:
        return std::nullopt;
    }
}

}

size_t FrameRunner::typed_store_passes(size_t get_at)
{
    size_t const put_at = get_at + instruction_length(Opcode::GetValueFromIndex);
    size_t const back_at = put_at + instruction_length(Opcode::PutIndexElementWithIndexKey);
    size_t const back_end = back_at + instruction_length(Opcode::IncrementIndexJumpIfLessThanConstant);
    // The first pass's first test, ahead of any read of the three instructions' bytes; under the
    // trace the fast end is 0, so nothing runs here.
    if (back_at + code_padding + 1 > m_fast_end) {
        return get_at;
    }
    uint8_t const form = uint8_t(m_bytes[back_at] - uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant));
    if (m_bytes[get_at] != uint8_t(Opcode::GetValueFromIndex)
        || m_bytes[put_at] != uint8_t(Opcode::PutIndexElementWithIndexKey) || form > 1
        || read_u32(m_bytes + back_at + 5) != get_at) {
        // No such loop begins here, so the handler need not ask again.
        m_not_store_loop = m_bytes + get_at;
        return get_at;
    }
    uint16_t const value_slot = read_u16(m_bytes + get_at + 1);
    uint16_t const base_slot = read_u16(m_bytes + put_at + 1);
    uint16_t const key_slot = read_u16(m_bytes + put_at + 3);
    uint16_t const counter_slot = read_u16(m_bytes + back_at + 1);
    uint16_t const bound_operand = read_u16(m_bytes + back_at + 3);
    ValueStack& stack = m_vm->stack;
    size_t const slots = stack.size();
    // What every pass relies on: operands in range, the edge's form and target, no collection
    // due. No pass collects or runs script, so a collection that is not due stays so, and only
    // the counter's slot changes: the bound (not in that slot), the base, a key and a value from
    // other slots keep their values, and so does the view cache's entry.
    if (value_slot >= slots || base_slot >= slots || key_slot >= slots || counter_slot >= slots
        || bound_operand >= (form != 0 ? slots : m_constants->size()) || (form != 0 && bound_operand == counter_slot)
        || collection_due()) {
        return get_at;
    }
    Value const counter = stack[counter_slot];
    Value const bound = form != 0 ? stack[bound_operand] : (*m_constants)[bound_operand];
    Value const base = stack[base_slot];
    Value const key = stack[key_slot];
    Value const value = stack[value_slot];
    bool const key_is_counter = key_slot == counter_slot;
    bool const value_is_counter = value_slot == counter_slot;
    if (!counter.is_integer() || !bound.is_integer() || !key.is_integer()) {
        return get_at;
    }
    Heap& heap = m_agent.heap;
    TypedArrayIndex const typed_array = TypedArrayIndex::from_u32(base.index());
    int64_t i = counter.inline_integer();
    int64_t const last = bound.inline_integer() - 1;
    size_t limit = m_vm->limit;
    uint32_t steps = m_agent.step_budget;
    size_t const code_length = m_code_length;
    // Each pass as the three handlers make it: the read of the value, the store (the handler's
    // first road) and `count_back`, whose fast-region test at the edge is the pass's first
    // test (the fast end moves only at the edge), whose counter test is `i < last` and whose
    // `plain_jump` declines only on the step budget. A pass that cannot run whole ends before
    // the instruction that declines, where that instruction's handler goes on.
    auto const run = [&](auto kind) {
        // The loop's state in locals of its own, which the element stores cannot alias.
        int64_t n = i;
        size_t at = limit;
        uint32_t left = steps;
        int64_t const fixed_key = key.inline_integer();
        size_t end = get_at;
        for (;;) {
            if (back_at + code_padding + 1 > (at < code_length ? at : code_length)) {
                break;
            }
            Value const stored = value_is_counter ? Value::integer(n) : value;
            if (!typed_array_write_cached(
                    heap, decltype(kind)::value, typed_array, key_is_counter ? n : fixed_key, stored)) {
                m_vm->result = stored;
                end = put_at;
                break;
            }
            if (n >= last || left <= 1) {
                end = back_at;
                break;
            }
            at = get_at + (at > back_end ? at - back_end : 0);
            left -= 1;
            n += 1;
        }
        i = n;
        limit = at;
        steps = left;
        return end;
    };
    std::optional<size_t> const ran = run_for_pass_kind(base.tag(), run);
    if (!ran) {
        return get_at;
    }
    size_t const end = *ran;
    if (i != counter.inline_integer()) {
        // What the passes' edges left: the stepped counter, the budgets and `ip` at the target.
        stack[counter_slot] = Value::integer(i);
        m_agent.step_budget = steps;
        m_vm->limit = limit;
        m_vm->ip = get_at;
        recompute_fast_end();
    }
    return end;
}

size_t FrameRunner::typed_sum_passes(size_t sum_at)
{
    constexpr uint8_t addition = binary_operator_number(Opcode::ApplyAdditionBinaryOperator);
    size_t const back_at = sum_at + instruction_length(Opcode::ApplyBinaryOperatorToIndexWithElement);
    size_t const back_end = back_at + instruction_length(Opcode::IncrementIndexJumpIfLessThanConstant);
    // The first pass's first test, ahead of any read of the two instructions' bytes; under the
    // trace the fast end is 0, so nothing runs here.
    if (back_at + code_padding + 1 > m_fast_end
        || m_bytes[sum_at] != uint8_t(Opcode::ApplyBinaryOperatorToIndexWithElement)) {
        return sum_at;
    }
    uint32_t const word = read_u32(m_bytes + sum_at + 1);
    uint16_t const operator_bits = uint16_t(word);
    uint16_t const left_slot = uint16_t(word >> 16);
    uint16_t const out_slot = operator_word_slot(operator_bits);
    uint16_t const base_slot = read_u16(m_bytes + sum_at + 5);
    uint16_t const key_slot = read_u16(m_bytes + sum_at + 7);
    uint8_t const form = uint8_t(m_bytes[back_at] - uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant));
    uint16_t const counter_slot = read_u16(m_bytes + back_at + 1);
    uint16_t const bound_operand = read_u16(m_bytes + back_at + 3);
    ValueStack& stack = m_vm->stack;
    size_t const slots = stack.size();
    // What every pass relies on: the addition, operands in range, the edge's form and target, no
    // collection due, and a base that neither the sum nor the edge writes. No pass collects or
    // runs script, so a collection that is not due stays so, the base and the view cache's
    // entry keep what they are, and the frame stays where it is; every other slot is read
    // again at each pass, as the handlers read it.
    if (operator_word_number(operator_bits) != addition || form > 1 || read_u32(m_bytes + back_at + 5) != sum_at
        || left_slot >= slots || out_slot >= slots || base_slot >= slots || key_slot >= slots || counter_slot >= slots
        || bound_operand >= (form != 0 ? slots : m_constants->size()) || out_slot == base_slot
        || counter_slot == base_slot || collection_due()) {
        return sum_at;
    }
    Value* const frame = stack.data();
    Value const base = frame[base_slot];
    Heap& heap = m_agent.heap;
    TypedArrayIndex const typed_array = TypedArrayIndex::from_u32(base.index());
    size_t const code_length = m_code_length;
    size_t limit = m_vm->limit;
    uint32_t steps = m_agent.step_budget;
    bool passed = false;
    // Each pass as the two handlers make it: the sum's typed-array roads with an Integer left
    // side (an integer element added as Integers; a Float64Array element added in doubles when
    // the sum is a whole double of 32-bit range, else as Integers when the element is one) and
    // `count_back`, whose fast-region test at the edge is the pass's first test (the fast end
    // moves only at the edge) and whose `plain_jump` declines only on the step budget. A pass
    // that cannot run whole ends before the instruction that declines, where that instruction's
    // handler goes on. The result register stays empty, as both leave it.
    auto const run = [&](auto kind) {
        size_t at = limit;
        uint32_t left = steps;
        size_t end = sum_at;
        for (;;) {
            if (back_at + code_padding + 1 > (at < code_length ? at : code_length)) {
                break;
            }
            Value const key = frame[key_slot];
            Value const sum_left = frame[left_slot];
            if (!key.is_integer() || !sum_left.is_integer()) {
                break;
            }
            int64_t raw = 0;
            double x = 0;
            CachedNumber const read = typed_array_read_number_cached(
                heap, decltype(kind)::value, typed_array, key.inline_integer(), raw, x);
            Value out;
            if (read == CachedNumber::Integer) {
                if (!integer_binary_operator(addition, sum_left.inline_integer(), raw, out)) {
                    break;
                }
            } else if (read == CachedNumber::Double) {
                if (int64_t n = 0; element_f64_is_small_integer(double(sum_left.inline_integer()) + x, n)) {
                    out = Value::integer(n);
                } else if (!element_f64_is_small_integer(x, raw)
                    || !integer_binary_operator(addition, sum_left.inline_integer(), raw, out)) {
                    break;
                }
            } else {
                break;
            }
            frame[out_slot] = out;
            end = back_at;
            Value const counter = frame[counter_slot];
            Value const bound = form != 0 ? frame[bound_operand] : (*m_constants)[bound_operand];
            if (!counter.is_integer() || !bound.is_integer() || counter.inline_integer() + 1 >= bound.inline_integer()
                || left <= 1) {
                break;
            }
            frame[counter_slot] = Value::integer(counter.inline_integer() + 1);
            at = sum_at + (at > back_end ? at - back_end : 0);
            left -= 1;
            end = sum_at;
            passed = true;
        }
        limit = at;
        steps = left;
        return end;
    };
    std::optional<size_t> const ran = run_for_pass_kind(base.tag(), run);
    if (!ran) {
        return sum_at;
    }
    size_t const end = *ran;
    if (passed) {
        // What the passes' edges left beside the slots: the budgets and `ip` at the target.
        m_agent.step_budget = steps;
        m_vm->limit = limit;
        m_vm->ip = sum_at;
        recompute_fast_end();
    }
    return end;
}

}
