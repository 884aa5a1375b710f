// The out-of-line passes of the counting loops that call a DataView get or set method of an
// integer kind once a pass (`FrameRunner::data_view_passes`): `v.setInt32(4 * i, i)` and
// `s += v.getInt32(4 * i)`. In a file of their own on purpose, as the typed-array element loops'
// passes are: beside the frame loop, their code moved the loop's own code.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/data_view_fast.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"

namespace ozmin::vm::bytecode {

namespace {

using ArgumentForm = ViewLoopArgument::Form;

// The most arguments a pass's call may have: a setter's index, value and byte order flag.
constexpr uint8_t most_pass_arguments = 3;

constexpr uint8_t addition = binary_operator_number(Opcode::ApplyAdditionBinaryOperator);
constexpr uint8_t multiplication = binary_operator_number(Opcode::ApplyMultiplicationBinaryOperator);

// One argument of every pass as the passes make it. Only the counter's slot (and a sum's) changes
// from pass to pass, so an argument is the counter times an Integer (the counter itself, `4 * i`,
// `i * 4`), another Integer operation of the counter and a constant, or the same value at every
// pass (a constant, another slot, or an operation on them), worked out at the entry.
struct PassArgument {
    enum class Kind : uint8_t { Scaled, Operation, Fixed };
    Kind kind { Kind::Fixed };
    // For `Scaled`: whether every counter of the passes gives a safe integer with no check.
    bool unchecked { false };
    // For `Operation`: the operator's number, and whether the constant is its left side.
    uint8_t number { 0 };
    bool constant_left { false };
    // For `Scaled`, the factor.
    int64_t scale { 1 };
    // The fixed value, or the operation's constant (an Integer).
    Value value;
};

// The pushed Integer operation of the operator `number` on `x` and `y` as the instructions make
// it on their Integer road (`integer_fused_operator`, and the fused call's
// `pushed_integer_operation`, whose product is `integer_binary_operator`'s, worked out here as
// there): false where those would take another road.
[[gnu::always_inline]] inline bool pushed_operation(uint8_t number, int64_t x, int64_t y, Value& out)
{
    if (number == multiplication) {
        int64_t r = 0;
        if (__builtin_mul_overflow(x, y, &r) || (r == 0 && (x < 0 || y < 0)) || r < -max_safe_integer
            || r > max_safe_integer) {
            return false;
        }
        out = Value::integer(r);
        return true;
    }
    return integer_binary_operator(number, x, y, out);
}

// An argument at the pass whose counter is `counter`. A product is the same either way round.
[[gnu::always_inline]] inline bool argument_at(PassArgument const& argument, int64_t counter, Value& out)
{
    if (argument.kind == PassArgument::Kind::Scaled) [[likely]] {
        if (argument.unchecked) [[likely]] {
            out = Value::integer(argument.scale * counter);
            return true;
        }
        return pushed_operation(multiplication, argument.scale, counter, out);
    }
    if (argument.kind == PassArgument::Kind::Fixed) {
        out = argument.value;
        return true;
    }
    int64_t const constant = argument.value.inline_integer();
    return argument.constant_left ? pushed_operation(argument.number, constant, counter, out)
                                  : pushed_operation(argument.number, counter, constant, out);
}

// What the passes start from and hand back: the counter, a sum's value, the number of whole
// passes the fast region and the step budget leave room for, the result register, the calls
// made and the edges taken.
struct PassState {
    int64_t counter { 0 };
    int64_t sum { 0 };
    uint64_t room { 0 };
    Value result;
    uint64_t calls { 0 };
    uint64_t edges { 0 };
};

// The passes of a loop calling the DataView get or set of `Kind` with the byte order
// `LittleEndian` on the view whose place `entry` holds, from the first pass's method load: each
// as the handlers make it, the method load (whose read the caches answer, so it takes no step),
// the pushes of the arguments (each on the Integer road), the call on the fast entry's core road
// (a step), for a getter's sum the Integer addition into its slot, and the back edge on
// Integers, whose `plain_jump` declines only on the step budget (a step). `stop` is the
// least counter after the edge's step whose edge is not taken (the bound, or past the largest
// safe integer, where the edge's handler takes another road). A pass that cannot run whole ends
// at its first instruction, before anything changed, where the dispatch runs it; a pass whose
// edge is not taken ends there. The loop state stays in locals, which no store aliases; the
// caller writes it back. Returns whether the last pass ended at its edge.
template<ValueTag Kind, bool IsSet, bool Sum, bool LittleEndian>
bool run_passes(DataViewPlaceEntry const entry, PassArgument const index, PassArgument const value, int64_t const stop,
    PassState& state)
{
    int64_t counter = state.counter;
    int64_t sum = state.sum;
    uint64_t room = state.room;
    Value result = state.result;
    uint64_t calls = 0;
    bool at_edge = false;
    while (room != 0) {
        Value request;
        Value answer;
        if (!argument_at(index, counter, request)) {
            break;
        }
        if constexpr (IsSet) {
            Value stored;
            if (!argument_at(value, counter, stored)
                || !data_view_fast::set_at<Kind, LittleEndian>(entry, request, stored)) {
                break;
            }
            answer = Value::undefined();
        } else if (!data_view_fast::get_at<Kind, LittleEndian>(entry, request, answer)) {
            break;
        }
        if constexpr (Sum) {
            int64_t const added = sum + answer.inline_integer();
            if (added < -max_safe_integer || added > max_safe_integer) {
                break;
            }
            sum = added;
            result = Value();
        } else {
            result = answer;
        }
        calls += 1;
        if (counter + 1 >= stop) {
            at_edge = true;
            break;
        }
        counter += 1;
        result = Value();
        room -= 1;
    }
    state.edges = calls - (at_edge ? 1 : 0);
    state.calls = calls;
    state.counter = counter;
    state.sum = sum;
    state.result = result;
    return at_edge;
}

using RunPasses = bool (*)(DataViewPlaceEntry, PassArgument, PassArgument, int64_t, PassState&);

// `run_passes` for a DataView get or set fast id of an integer kind and a byte order; none for
// any other id.
RunPasses passes_for(uint8_t fast_id, bool sum, bool little_endian)
{
    using T = ValueTag;
    // clang-format off
    static constexpr RunPasses getters[6][2][2] = {
        { { run_passes<T::Int8Array, false, false, true>, run_passes<T::Int8Array, false, false, true> },
          { run_passes<T::Int8Array, false, true, true>, run_passes<T::Int8Array, false, true, true> } },
        { { run_passes<T::Uint8Array, false, false, true>, run_passes<T::Uint8Array, false, false, true> },
          { run_passes<T::Uint8Array, false, true, true>, run_passes<T::Uint8Array, false, true, true> } },
        { { run_passes<T::Int16Array, false, false, false>, run_passes<T::Int16Array, false, false, true> },
          { run_passes<T::Int16Array, false, true, false>, run_passes<T::Int16Array, false, true, true> } },
        { { run_passes<T::Uint16Array, false, false, false>, run_passes<T::Uint16Array, false, false, true> },
          { run_passes<T::Uint16Array, false, true, false>, run_passes<T::Uint16Array, false, true, true> } },
        { { run_passes<T::Int32Array, false, false, false>, run_passes<T::Int32Array, false, false, true> },
          { run_passes<T::Int32Array, false, true, false>, run_passes<T::Int32Array, false, true, true> } },
        { { run_passes<T::Uint32Array, false, false, false>, run_passes<T::Uint32Array, false, false, true> },
          { run_passes<T::Uint32Array, false, true, false>, run_passes<T::Uint32Array, false, true, true> } },
    };
    static constexpr RunPasses setters[6][2] = {
        { run_passes<T::Int8Array, true, false, true>, run_passes<T::Int8Array, true, false, true> },
        { run_passes<T::Uint8Array, true, false, true>, run_passes<T::Uint8Array, true, false, true> },
        { run_passes<T::Int16Array, true, false, false>, run_passes<T::Int16Array, true, false, true> },
        { run_passes<T::Uint16Array, true, false, false>, run_passes<T::Uint16Array, true, false, true> },
        { run_passes<T::Int32Array, true, false, false>, run_passes<T::Int32Array, true, false, true> },
        { run_passes<T::Uint32Array, true, false, false>, run_passes<T::Uint32Array, true, false, true> },
    };
    // clang-format on
    if (fast_id < fast_ids::first_data_view) {
        return nullptr;
    }
    uint8_t const member = uint8_t(fast_id - fast_ids::first_data_view);
    if (member < 6) {
        return getters[member][sum ? 1 : 0][little_endian ? 1 : 0];
    }
    if (member >= 10 && member < 16 && !sum) {
        return setters[member - 10][little_endian ? 1 : 0];
    }
    return nullptr;
}

}

bool FrameRunner::read_view_loop_shape(size_t load_at, uint8_t id, ViewLoopShape& shape) const
{
    // The loop's shape from the bytes: the method load, the pushes of its arguments, the call,
    // for a getter an addition into a slot whose left side the loop's first instruction pushed,
    // and the counting loop's back edge to that first instruction. Each instruction's start lies
    // before the code's padding, so its operands lie in the code or the padding.
    size_t const code_length = m_code_length;
    size_t const constants = m_constants->size();
    auto const starts_in_code = [code_length](size_t at) { return at + code_padding + 1 <= code_length; };
    bool const is_set = id >= fast_ids::first_data_view + 10;
    if (passes_for(id, false, false) == nullptr) {
        return false;
    }
    shape = {};
    shape.fast_id = id;
    shape.view_slot = read_u16(m_bytes + load_at + 5);
    uint8_t pushes = 0;
    auto const push = [&](ArgumentForm form, uint16_t slot, uint16_t constant, uint16_t operator_bits = 0) {
        if (pushes == most_pass_arguments || (form != ArgumentForm::Slot && constant >= constants)) {
            return false;
        }
        if (form != ArgumentForm::Slot) {
            shape.constants = std::max<uint16_t>(shape.constants, uint16_t(constant + 1));
        }
        ViewLoopArgument& argument = shape.arguments[pushes++];
        argument.form = form;
        argument.slot = slot;
        argument.constant = constant;
        argument.number = operator_word_number(operator_bits);
        return form != ArgumentForm::Operation
            || (operator_word_pushes(operator_bits) && argument.number < binary_operator_count);
    };
    size_t at = load_at + instruction_length(Opcode::LoadIndexPropertyWithCachePushThis);
    for (;;) {
        if (!starts_in_code(at)) {
            return false;
        }
        Opcode const op = Opcode(m_bytes[at]);
        if (op == Opcode::EvaluateCallOnThis) {
            break;
        }
        uint16_t const first = read_u16(m_bytes + at + 1);
        uint16_t const second = read_u16(m_bytes + at + 3);
        switch (op) {
        case Opcode::LoadFromIndex:
            if (!push(ArgumentForm::Slot, first, 0)) {
                return false;
            }
            at += instruction_length(op);
            break;
        case Opcode::LoadConstant:
            if (!push(ArgumentForm::Constant, 0, first)) {
                return false;
            }
            at += instruction_length(op);
            break;
        case Opcode::LoadFromIndexLoadFromIndex:
            if (!push(ArgumentForm::Slot, first, 0) || !push(ArgumentForm::Slot, second, 0)) {
                return false;
            }
            at += instruction_length(op);
            break;
        case Opcode::LoadFromIndexStoreConstant: {
            // The constant goes to the register, which the `Load` after it pushes.
            size_t const load = at + instruction_length(op);
            if (!starts_in_code(load) || m_bytes[load] != uint8_t(Opcode::Load) || !push(ArgumentForm::Slot, first, 0)
                || !push(ArgumentForm::Constant, 0, second)) {
                return false;
            }
            at = load + instruction_length(Opcode::Load);
            break;
        }
        case Opcode::ApplyBinaryOperatorToIndexWithConstant:
            // The slot's value on the left, the constant on the right (`i * 4`).
            if (!push(ArgumentForm::Operation, operator_word_slot(first), second, first)) {
                return false;
            }
            at += instruction_length(op);
            break;
        case Opcode::StoreConstant: {
            // `StoreConstant(c) Load GetValueFromIndex(x) ApplyBinaryOperatorAndMove(op, pushed)`:
            // the constant on the left (`4 * i`); else `StoreConstant(c) Load`, the constant.
            size_t const load = at + instruction_length(op);
            size_t const get = load + instruction_length(Opcode::Load);
            size_t const apply = get + instruction_length(Opcode::GetValueFromIndex);
            if (!starts_in_code(get) || m_bytes[load] != uint8_t(Opcode::Load)) {
                return false;
            }
            if (starts_in_code(apply) && m_bytes[get] == uint8_t(Opcode::GetValueFromIndex)
                && m_bytes[apply] == uint8_t(Opcode::ApplyBinaryOperatorAndMove)) {
                if (!push(ArgumentForm::Operation, read_u16(m_bytes + get + 1), first, read_u16(m_bytes + apply + 1))) {
                    return false;
                }
                shape.arguments[pushes - 1].constant_left = true;
                at = apply + instruction_length(Opcode::ApplyBinaryOperatorAndMove);
                break;
            }
            if (!push(ArgumentForm::Constant, 0, first)) {
                return false;
            }
            at = get;
            break;
        }
        default:
            return false;
        }
    }
    if (read_u16(m_bytes + at + 1) != pushes) {
        return false;
    }
    shape.pushes = pushes;
    size_t back_at = at + instruction_length(Opcode::EvaluateCallOnThis);
    if (!starts_in_code(back_at)) {
        return false;
    }
    // A getter's sum: the addition into a slot below the pushed left side.
    shape.sum = !is_set && m_bytes[back_at] == uint8_t(Opcode::ApplyBinaryOperatorAndMove);
    if (shape.sum) {
        uint16_t const word = read_u16(m_bytes + back_at + 1);
        if (operator_word_number(word) != addition || operator_word_pushes(word)) {
            return false;
        }
        shape.out_slot = operator_word_slot(word);
        back_at += instruction_length(Opcode::ApplyBinaryOperatorAndMove);
        if (!starts_in_code(back_at)) {
            return false;
        }
    }
    shape.edge_form = uint8_t(m_bytes[back_at] - uint8_t(Opcode::IncrementIndexJumpIfLessThanConstant));
    shape.counter_slot = read_u16(m_bytes + back_at + 1);
    shape.bound_operand = read_u16(m_bytes + back_at + 3);
    shape.loop_at = read_u32(m_bytes + back_at + 5);
    shape.back_at = back_at;
    shape.back_end = back_at + instruction_length(Opcode::IncrementIndexJumpIfLessThanConstant);
    // The back edge leads to the load, or for a sum to the `LoadFromIndex` of its left side
    // just before it.
    size_t const prefix = shape.sum ? instruction_length(Opcode::LoadFromIndex) : 0;
    if (shape.edge_form > 1 || load_at < prefix || shape.loop_at != load_at - prefix
        || (shape.sum && m_bytes[shape.loop_at] != uint8_t(Opcode::LoadFromIndex))
        || (shape.edge_form == 0 && shape.bound_operand >= constants)) {
        return false;
    }
    if (shape.sum) {
        shape.left_slot = read_u16(m_bytes + shape.loop_at + 1);
    }
    if (shape.edge_form == 0) {
        shape.constants = std::max<uint16_t>(shape.constants, uint16_t(shape.bound_operand + 1));
    }
    // A view slot that neither the sum nor the edge writes, and a sum whose target is not the
    // counter: the view stays the DataView whose method the load read, and the counter is the
    // edge's own.
    if (shape.view_slot == shape.counter_slot
        || (shape.sum && (shape.out_slot == shape.view_slot || shape.out_slot == shape.counter_slot))) {
        return false;
    }
    uint16_t top = std::max(shape.view_slot, shape.counter_slot);
    if (shape.edge_form != 0) {
        top = std::max(top, shape.bound_operand);
    }
    if (shape.sum) {
        top = std::max({ top, shape.left_slot, shape.out_slot });
    }
    for (uint8_t k = 0; k < pushes; ++k) {
        if (shape.arguments[k].form != ArgumentForm::Constant) {
            top = std::max(top, shape.arguments[k].slot);
        }
    }
    shape.top_slot = top;
    return true;
}

size_t FrameRunner::data_view_passes(size_t load_at, Value method)
{
    uint8_t const* const site = m_bytes + load_at;
    Heap& heap = m_agent.heap;
    if (method.tag() != ValueTag::BuiltinFunction || m_fast_entries == nullptr) {
        return no_view_passes;
    }
    uint8_t const id = heap.builtin_functions[BuiltinFunctionIndex::from_u32(method.index())].fast_id;
    // A site that begins no such loop is not read again (until four others took its memo).
    auto const not_a_loop = [&] {
        if (m_view_loop.site == site) {
            m_view_loop.site = nullptr;
        }
        m_not_view_loops[m_next_not_view_loop % std::size(m_not_view_loops)] = site;
        m_next_not_view_loop += 1;
        return no_view_passes;
    };
    ViewLoopShape& kept = m_view_loop;
    if (kept.site != site || kept.fast_id != id || kept.constants > m_constants->size()
        || kept.loop_at + kept.length + code_padding > m_code_length
        || std::memcmp(m_bytes + kept.loop_at, kept.bytes, kept.length) != 0) {
        for (uint8_t const* declined : m_not_view_loops) {
            if (declined == site) {
                return no_view_passes;
            }
        }
        kept.site = nullptr;
        if (!read_view_loop_shape(load_at, id, kept)) {
            return not_a_loop();
        }
        size_t const length = kept.back_end - kept.loop_at;
        if (length <= ViewLoopShape::longest_kept_loop) {
            kept.site = site;
            kept.length = uint8_t(length);
            std::memcpy(kept.bytes, m_bytes + kept.loop_at, length);
        }
    }
    ViewLoopShape const& shape = kept;
    ValueStack& stack = m_vm->stack;
    // The frame's slots below what the loop pushes: the getter's sum has its left side on top.
    size_t const pushed = shape.sum ? 1 : 0;
    if (stack.size() < pushed + 1 || shape.top_slot >= stack.size() - pushed) {
        return not_a_loop();
    }
    size_t const slots = stack.size() - pushed;
    // Under the trace the fast end is 0, so nothing runs here; a collection due ends the first
    // pass's edge, which the dispatch then takes. No pass collects, allocates or runs script, so
    // none comes due in between.
    size_t const need = shape.back_at + code_padding + 1;
    if (need > m_fast_end || collection_due()) {
        return no_view_passes;
    }
    Value* const frame = stack.data();
    Value const view = frame[shape.view_slot];
    Value const counter = frame[shape.counter_slot];
    Value const bound = shape.edge_form != 0 ? frame[shape.bound_operand] : (*m_constants)[shape.bound_operand];
    // The first pass's left side is the one its first instruction pushed, above the slots.
    Value const sum_left = shape.sum ? frame[slots] : Value::integer(0);
    // The view's place, cached: it stays so while no pass collects or changes a buffer.
    DataViewPlaceEntry const* const entry = data_view_fast::cached_place(heap, view);
    if (entry == nullptr) {
        // Left to the entry, which caches it.
        return no_view_passes;
    }
    // Each argument as the passes make it; the byte order flag must be the same at every pass.
    // The counters the passes may see run from the first to the last below `stop`.
    int64_t const stop = std::min(bound.is_integer() ? bound.inline_integer() : 0, max_safe_integer + 1);
    int64_t const first_counter = counter.is_integer() ? counter.inline_integer() : 0;
    int64_t const last_counter = std::max(first_counter, stop - 1);
    PassArgument arguments[most_pass_arguments];
    for (uint8_t k = 0; k < shape.pushes; ++k) {
        ViewLoopArgument const& form = shape.arguments[k];
        PassArgument& argument = arguments[k];
        Value const constant = form.form != ArgumentForm::Slot ? (*m_constants)[form.constant] : Value();
        bool const on_counter = form.form != ArgumentForm::Constant && form.slot == shape.counter_slot;
        if (shape.sum && form.form != ArgumentForm::Constant && form.slot == shape.out_slot) {
            // The sum changes at every pass.
            return not_a_loop();
        }
        if (form.form == ArgumentForm::Constant) {
            argument.value = constant;
        } else if (form.form == ArgumentForm::Slot && !on_counter) {
            argument.value = frame[form.slot];
        } else if (on_counter
            && (form.form == ArgumentForm::Slot || (form.number == multiplication && constant.is_integer()))) {
            argument.kind = PassArgument::Kind::Scaled;
            argument.scale = form.form == ArgumentForm::Slot ? 1 : constant.inline_integer();
            // A positive factor of counters from 0 up whose largest product is safe: no product
            // overflows, none is -0 and none leaves the safe integers.
            argument.unchecked
                = argument.scale > 0 && first_counter >= 0 && last_counter <= max_safe_integer / argument.scale;
        } else if (!constant.is_integer() || !frame[form.slot].is_integer()) {
            return not_a_loop();
        } else if (on_counter) {
            argument.kind = PassArgument::Kind::Operation;
            argument.number = form.number;
            argument.constant_left = form.constant_left;
            argument.value = constant;
        } else {
            int64_t const x = frame[form.slot].inline_integer();
            int64_t const y = constant.inline_integer();
            if (!(form.constant_left ? pushed_operation(form.number, y, x, argument.value)
                                     : pushed_operation(form.number, x, y, argument.value))) {
                return not_a_loop();
            }
        }
    }
    bool const is_set = id >= fast_ids::first_data_view + 10;
    uint8_t const flag_at = is_set ? 2 : 1;
    int little_endian = 0;
    if (shape.pushes > flag_at) {
        if (arguments[flag_at].kind != PassArgument::Kind::Fixed) {
            return not_a_loop();
        }
        little_endian = data_view_fast::inline_little_endian_flag(arguments[flag_at].value);
    }
    RunPasses const run = passes_for(id, shape.sum, little_endian > 0);
    if (run == nullptr || little_endian < 0 || shape.pushes < (is_set ? 2 : 1) || shape.pushes > flag_at + 1
        || !counter.is_integer() || !bound.is_integer() || !sum_left.is_integer()
        || (shape.sum
            && (shape.left_slot != shape.out_slot
                || (shape.edge_form != 0 && shape.bound_operand == shape.out_slot)))) {
        return not_a_loop();
    }
    // Whole passes while the fast region holds the edge (each pass's edge moves the limit back
    // by the loop's length, the limit lying past the edge's end then) and the step budget holds
    // the call's step and the edge's.
    static_assert(instruction_length(Opcode::IncrementIndexJumpIfLessThanConstant)
        == instruction_length(Opcode::IncrementIndexJumpIfLessThanIndex));
    static_assert(code_padding + 1 >= instruction_length(Opcode::IncrementIndexJumpIfLessThanConstant));
    size_t const limit = m_vm->limit;
    size_t const length = shape.back_end - shape.loop_at;
    uint32_t const steps = m_agent.step_budget;
    uint64_t const by_region = limit >= need && m_code_length >= need ? (limit - need) / length + 1 : 0;
    uint64_t const by_steps = steps >= 3 ? (steps - 3) / 2 + 1 : 0;
    PassState state { counter.inline_integer(), sum_left.inline_integer(), std::min(by_region, by_steps),
        m_vm->result };
    bool const at_edge = run(*entry, arguments[0], arguments[is_set ? 1 : 0], stop, state);
    if (state.calls == 0) {
        // The view's place is cached, so the first pass would decline again at the next.
        return by_region != 0 && by_steps != 0 ? not_a_loop() : no_view_passes;
    }
    // What the passes left: the counter and the sum in their slots, the first pass's pushed left
    // side taken, the call's reference gone, the result register, the budgets and, after an edge,
    // `ip` at its target.
    frame[shape.counter_slot] = Value::integer(state.counter);
    if (shape.sum) {
        frame[shape.out_slot] = Value::integer(state.sum);
        stack.pop_back();
    }
    m_vm->reference.reset();
    m_vm->result = state.result;
    m_agent.step_budget = uint32_t(steps - state.calls - state.edges);
    if (state.edges != 0) {
        m_vm->limit = limit - state.edges * length;
        m_vm->ip = shape.loop_at;
        recompute_fast_end();
    }
    return at_edge ? shape.back_at : shape.loop_at;
}

}
