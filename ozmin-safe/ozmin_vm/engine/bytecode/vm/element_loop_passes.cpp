// The out-of-line passes of the counting loops `a[i] = v` and `s += a[i]` over a typed array
// and `a.push(x)` onto an Array (`FrameRunner::typed_store_passes`,
// `FrameRunner::typed_sum_passes`, `FrameRunner::push_passes`). In a file of their own on
// purpose: beside the frame loop, their code moved the loop's own code, whose speed depends on
// where its hot paths lie.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"

namespace ozmin::vm::bytecode {

namespace {

// A word of the code as the warm method memo's ways name their runs (`FusedArgumentForms`).
uint64_t read_u64(uint8_t const* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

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

// The places the next appends onto `elements` write in place, as `array_ops::push_in_place`
// finds them: a flat vector's class places, or a boxed buffer's size, first filled up to its
// capacity when the next append is at its size, as that append would fill it (nothing moves).
// Appends from `elements.len` up to `end` write at `places[len]`; `end` at most the length
// means none does.
struct AppendRoom {
    Value* places { nullptr };
    uint64_t end { 0 };
};

AppendRoom append_room(Heap& heap, ElementsVector const& elements)
{
    ElementStore* const store = heap.element_arrays.stored_elements(elements.cls);
    if (store == nullptr) {
        return {};
    }
    if (!store->boxed) {
        uint64_t const start = uint64_t(uint32_t(elements.index - 1)) * store->n;
        if (elements.len >= store->n || start + store->n > store->flat.size()) {
            return {};
        }
        return { store->flat.data() + start, store->n };
    }
    uint32_t const i = elements.index - 1;
    if (i >= store->buffers.size()) {
        return {};
    }
    std::vector<Value>& buffer = store->buffers[i];
    if (elements.len >= buffer.size()) {
        uint64_t const room = class_capacity_table[uint8_t(elements.cls)];
        if (elements.len != buffer.size() || buffer.size() >= buffer.capacity() || elements.len + 1 > room) {
            return {};
        }
        buffer.resize(std::min<uint64_t>(buffer.capacity(), room));
    }
    return { buffer.data(), buffer.size() };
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

size_t FrameRunner::push_passes(size_t load_at, size_t back_at)
{
    size_t const call_at = back_at - instruction_length(Opcode::EvaluateCallOnThis);
    size_t const argument_at = call_at - instruction_length(Opcode::LoadFromIndex);
    size_t const back_end = back_at + instruction_length(Opcode::IncrementIndexJumpIfLessThanConstant);
    // The load's call has just read the run up to `back_at` in the fast region, and the padding
    // holds the edge's operands.
    uint8_t const form = uint8_t(m_bytes[back_at] - uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant));
    if (form > 1 || read_u32(m_bytes + back_at + 5) != load_at || m_bytes[argument_at] != uint8_t(Opcode::LoadFromIndex)
        || m_bytes[call_at] != uint8_t(Opcode::EvaluateCallOnThis) || read_u16(m_bytes + call_at + 1) != 1
        || m_bytes[load_at] != uint8_t(Opcode::LoadIndexPropertyWithCachePushThis)
        || load_at + instruction_length(Opcode::LoadIndexPropertyWithCachePushThis) != argument_at) {
        // No such loop ends here, so the load need not ask again.
        m_not_push_loop = m_bytes + argument_at;
        return back_at;
    }
    uint16_t const base_slot = read_u16(m_bytes + load_at + 5);
    uint16_t const cache_index = read_u16(m_bytes + load_at + 3);
    uint16_t const argument_slot = read_u16(m_bytes + argument_at + 1);
    uint16_t const counter_slot = read_u16(m_bytes + back_at + 1);
    uint16_t const bound_operand = read_u16(m_bytes + back_at + 3);
    ValueStack& stack = m_vm->stack;
    size_t const slots = stack.size();
    Heap& heap = m_agent.heap;
    if (base_slot >= slots || argument_slot >= slots || counter_slot >= slots || counter_slot == base_slot
        || bound_operand >= (form != 0 ? slots : m_constants->size()) || (form != 0 && bound_operand == counter_slot)
        || m_fast_entries == nullptr || collection_due()) {
        return back_at;
    }
    Value const base = stack[base_slot];
    Value const counter = stack[counter_slot];
    Value const bound = form != 0 ? stack[bound_operand] : (*m_constants)[bound_operand];
    Value const argument = stack[argument_slot];
    if (base.tag() != ValueTag::Array || !counter.is_integer() || !bound.is_integer()) {
        return back_at;
    }
    // The memo's road of `call_warm_method` and push's checks in `fast_method_answer`, made once:
    // no pass runs script, allocates, collects or writes anything but the counter's slot, the
    // result register and the Array's elements beyond its length, so no stamp moves, no shape,
    // record or place moves, and the memo, its method's place, the receiver's backing object,
    // the realm, the length's writability, the element descriptors and the elements of the
    // memo's Array.prototype (never the receiver here) all stay what they are. So no pass can
    // meet another push: a getter or a setter that could redefine it would be script.
    uint32_t const chain = cache_handle(cache_index);
    WarmMethodMemo const& memo = heap.warm_methods[chain % Heap::warm_method_count];
    ArrayIndex const array = ArrayIndex::from_u32(base.index());
    if (memo.chain == chain && memo.fast_id != fast_ids::array_prototype_push) {
        // Another method's site (`a.indexOf(x)`): the load need not ask again either.
        m_not_push_loop = m_bytes + argument_at;
        return back_at;
    }
    if (memo.stamp != heap.method_site_stamp() || memo.chain != chain || memo.fast_id != fast_ids::array_prototype_push
        || !heap.arrays.backing_object(array).is_none() || memo.realm != m_agent.running_realm_index().value()
        || memo.place->bits() != memo.method_bits || ArrayIndex::from_u32(memo.array_prototype) == array) {
        return back_at;
    }
    // The way of the memo's arguments the road takes: the first whose bytes name the run.
    FusedArgumentForms const* way = nullptr;
    for (FusedArgumentForms const& kept : memo.arguments) {
        if (kept.length != 0 && read_u64(m_bytes + argument_at) == kept.head
            && read_u64(m_bytes + argument_at + kept.tail_at) == kept.tail) {
            way = &kept;
            break;
        }
    }
    if (way == nullptr || way->length != back_at - argument_at || way->one_slot == 0 || way->count != 1
        || way->operands[0][0] != argument_slot) {
        return back_at;
    }
    ElementsVector& elements = heap.arrays.elements_for_append(array);
    if (!elements.len_writable || array_ops::vector_has_descriptors(heap, elements)
        || heap.arrays.elements(ArrayIndex::from_u32(memo.array_prototype)).len != 0) {
        return back_at;
    }
    bool const argument_is_counter = argument_slot == counter_slot;
    int64_t n = counter.inline_integer();
    int64_t const last = bound.inline_integer() - 1;
    size_t at = m_vm->limit;
    uint32_t left = m_agent.step_budget;
    size_t const code_length = m_code_length;
    uint64_t length = elements.len;
    AppendRoom room;
    uint64_t stop = 0;
    size_t end = back_at;
    // Each pass as the handlers make it, from the edge the load's call has reached: the edge's
    // handler, whose plain jump declines only on the step budget, then the load's road: the
    // fast-region test of the run's read (the fast end moves only at the edge), the call's
    // step, and the append when it goes in place, else (growth, the block rule, the largest
    // length) the load's handler takes that pass. The length is written once at the end: no
    // one reads it in between.
    size_t const loop_length = back_end - load_at;
    size_t const fast_need = back_at + code_padding + 1;
    for (;;) {
        // The passes that all the tests below let through, counted at once: the counter's
        // edges below the bound, two steps a pass with more than one left at each, the fast
        // region at each edge's target (each edge lowers the limit by the loop's length), and
        // the room. The pass that meets a test is the next turn's.
        if (length < stop && n < last && left >= 3 && fast_need <= code_length && at >= fast_need + loop_length) {
            uint64_t const passes = std::min({ uint64_t(last - n), uint64_t((left - 1) / 2),
                uint64_t((at - fast_need) / loop_length), stop - length });
            Value* const places = room.places + length;
            if (argument_is_counter) {
                for (uint64_t k = 0; k < passes; ++k) {
                    places[k] = Value::integer(n + 1 + int64_t(k));
                }
            } else {
                std::fill_n(places, passes, argument);
            }
            n += int64_t(passes);
            left -= uint32_t(2 * passes);
            at -= passes * loop_length;
            length += passes;
            end = back_at;
        }
        if (n >= last || left <= 1) {
            break;
        }
        n += 1;
        at = load_at + (at > back_end ? at - back_end : 0);
        left -= 1;
        end = load_at;
        if (back_at + code_padding + 1 > (at < code_length ? at : code_length) || left <= 1) {
            break;
        }
        if (length >= stop) {
            // The room runs short of the append that would carry the Array into another block
            // of 4096 and of the largest length, which push declines before it looks for room,
            // then to the vector's places.
            uint64_t const declined_at
                = std::min(array_ops::next_block_crossing(length), array_ops::max_array_length - 1);
            if (length >= declined_at) {
                break;
            }
            elements.len = length;
            room = append_room(heap, elements);
            stop = std::min(room.end, declined_at);
            if (length >= stop) {
                break;
            }
        }
        room.places[length] = argument_is_counter ? Value::integer(n) : argument;
        length += 1;
        left -= 1;
        end = back_at;
    }
    elements.len = length;
    if (n != counter.inline_integer()) {
        // What the passes' edges and calls left: the stepped counter, the budgets, `ip` at the
        // target, and the last call's answer or the edge's empty result.
        stack[counter_slot] = Value::integer(n);
        m_agent.step_budget = left;
        m_vm->limit = at;
        m_vm->ip = load_at;
        m_vm->reference.reset();
        m_vm->result = end == back_at ? array_ops::index_value(length) : Value();
        recompute_fast_end();
    }
    return end;
}

}
