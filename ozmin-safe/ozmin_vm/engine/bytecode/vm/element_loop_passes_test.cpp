#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/typed_array_objects/typed_array_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/realm_engine.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;
using assembly::RealmEngine;

// The body of a counting loop over slots 0 (the typed array), 1 (the counter, from `start`),
// 2 (`other`) and 3 (the bound): the store `a[key] = value` or the sum `out = left + a[key]`.
enum class Body { Store, Sum };

struct Loop {
    Body body;
    ValueTag kind;
    uint64_t length;
    // Store: the value's and the key's slots. Sum: the left side's and the key's slots, and
    // the sum goes to `out_slot`.
    uint16_t value_slot;
    uint16_t key_slot;
    uint16_t out_slot;
    // Whether the back edge reads its bound from slot 3 or from a constant.
    bool bound_in_slot;
    double start;
    int64_t bound;
    double other;
    // The step budget before the frame's entry charge, and the interrupt poll that answers yes
    // (0: none does).
    uint32_t steps;
    int interrupt_at;
};

// What a run leaves that the roads could disagree on.
struct LoopEnd {
    std::string outcome;
    int polls { 0 };
    uint32_t step_budget { 0 };
    std::string elements;
    bool operator==(LoopEnd const&) const = default;
};

void PrintTo(LoopEnd const& end, std::ostream* out)
{
    *out << end.outcome << ", " << end.polls << " polls, step budget " << end.step_budget << ", [" << end.elements
         << "]";
}

std::string number_text(Heap& heap, std::optional<Value> number)
{
    if (!number || !number->is_number()) {
        return "none";
    }
    double const x = number_value(heap, *number);
    if (std::isnan(x)) {
        return "NaN";
    }
    return (x == 0 && std::signbit(x)) ? "-0" : std::to_string(x);
}

// Each element before the loop: whole numbers of every sign, and for Float64Array fractions,
// -0 and NaN too.
double element_before(ValueTag kind, uint64_t i)
{
    double const whole = double(int64_t(i * 37 % 251) - 100);
    if (kind != ValueTag::Float64Array || i % 5 != 4) {
        return whole;
    }
    double const odd[] = { 0.5, -0.0, std::nan(""), 1e300, 2147483648.0 };
    return odd[i / 5 % 5];
}

// With `traced`, the instruction trace is on, which sends every instruction through the frame
// loop's checked path one at a time: no road that runs several instructions at once, and the
// same budgets and polls.
LoopEnd run_loop(Loop const& loop, bool traced)
{
    RealmEngine e;
    std::string trace;
    if (traced) {
        e.interpreter.reset();
        e.interpreter = std::make_unique<Interpreter>(
            e.agent, e.stress.options({ .trace_execution = true, .trace_output = &trace }));
    }
    auto created = typed_array_allocate(e.agent, loop.kind, loop.length);
    EXPECT_TRUE(created.has_value());
    Rooted<Value> array(e.agent.scoped_roots, created.has_value() ? *created : Value::undefined());
    for (uint64_t i = 0; i < loop.length; ++i) {
        typed_array_set_element(
            e.agent.heap, array.get(), i, number_from_f64(e.agent.heap, element_before(loop.kind, i)));
    }
    Code c;
    c.load(array.get())
        .load(number_from_f64(e.agent.heap, loop.start))
        .load(number_from_f64(e.agent.heap, loop.other))
        .load(Value::integer(loop.bound));
    uint32_t const top = c.here();
    if (loop.body == Body::Store) {
        c.op(Opcode::GetValueFromIndex).u16(loop.value_slot);
        c.op(Opcode::PutIndexElementWithIndexKey).u16(0).u16(loop.key_slot);
    } else {
        c.op(Opcode::ApplyBinaryOperatorToIndexWithElement)
            .u16(operator_word(binary_operator_number(Opcode::ApplyAdditionBinaryOperator), false, loop.out_slot))
            .u16(loop.value_slot)
            .u16(0)
            .u16(loop.key_slot);
    }
    if (loop.bound_in_slot) {
        c.op(Opcode::IncrementIndexJumpIfLessThanIndex).u16(1).u16(3);
    } else {
        c.op(Opcode::IncrementIndexJumpIfLessThanConstant).u16(1).u16(c.k(Value::integer(loop.bound)));
    }
    c.u32(top);
    // The frame returns the sum's slot, or the counter after stores.
    c.op(Opcode::GetValueFromIndex).u16(loop.body == Body::Sum ? loop.out_slot : 1).op(Opcode::Return);
    LoopEnd end;
    e.hooks.interrupt = [&] { return ++end.polls == loop.interrupt_at; };
    e.agent.step_budget = loop.steps;
    char here = 0;
    e.agent.stack_base = reinterpret_cast<uintptr_t>(&here);
    Vm vm;
    ExecutionResult const result = e.interpreter->execute_frame(vm, push_executable(e.agent.heap, c.record()));
    end.outcome = result.kind == ExecutionResult::Kind::Throw
        ? "throw " + ozmin::vm::testing::thrown_message(e.agent, Thrown { result.value })
        : number_text(e.agent.heap, result.value);
    end.step_budget = e.agent.step_budget;
    for (uint64_t i = 0; i < loop.length; ++i) {
        TypedArrayIndex const index = TypedArrayIndex::from_u32(array.get().index());
        end.elements += number_text(e.agent.heap, typed_array_read_element(e.agent.heap, loop.kind, index, i)) + " ";
    }
    return end;
}

// The loops `a[i] = v` and `s += a[i]` that the store's and the sum's handlers run on by
// themselves, pass after pass, against the same loops one instruction at a time: the same
// elements, outcome, polls and step budget when the loop ends at its bound, at a key past the
// view, at a value or a sum the in-place roads decline, at a counter that is not an Integer,
// and when it is interrupted at the step budget's end or at an instruction budget's end (the
// frame then ends with the termination, the elements or the polls showing where).
TEST(ElementLoopPasses, passes_out_of_line_leave_what_the_dispatch_leaves)
{
    struct Case {
        char const* name;
        Loop loop;
        char const* outcome;
    };
    double const nan = std::nan("");
    double const big = 9007199254740991.0 - 300; // 2^53 - 1 - 300
    char const* const interrupted = "throw Script terminated: interrupted";
    Body const store = Body::Store;
    Body const sum = Body::Sum;
    Case const cases[] = {
        { "stores to the bound", { store, ValueTag::Int32Array, 1000, 1, 1, 0, false, 0, 1000, 0, 2048, 0 },
            "1000.000000" },
        { "stores interrupted at the step budget's end",
            { store, ValueTag::Int32Array, 1000, 1, 1, 0, false, 0, 1000, 0, 50, 1 }, interrupted },
        { "stores interrupted at an instruction budget's end",
            { store, ValueTag::Int32Array, 1000, 1, 1, 0, false, 0, 1000, 0, 2048, 3 }, interrupted },
        { "stores from a negative start, clamped, the bound in a slot",
            { store, ValueTag::Uint8ClampedArray, 600, 1, 1, 0, true, -5, 600, 0, 2048, 0 }, "600.000000" },
        { "stores past the view's end", { store, ValueTag::Float64Array, 300, 1, 1, 0, false, 0, 400, 0, 300, 2 },
            interrupted },
        { "stores of another slot's value", { store, ValueTag::Int8Array, 300, 2, 1, 0, false, 0, 300, -129, 2048, 0 },
            "300.000000" },
        { "stores of -0", { store, ValueTag::Float64Array, 200, 2, 1, 0, true, 0, 200, -0.0, 2048, 0 }, "200.000000" },
        { "stores of NaN", { store, ValueTag::Float64Array, 200, 2, 1, 0, false, 0, 200, nan, 2048, 0 }, "200.000000" },
        { "stores of NaN, which the in-place store declines",
            { store, ValueTag::Int32Array, 200, 2, 1, 0, false, 0, 200, nan, 2048, 0 }, "200.000000" },
        { "stores at one key", { store, ValueTag::Uint16Array, 500, 1, 2, 0, true, 0, 500, 7, 100, 1 }, interrupted },
        { "stores at a key past the view", { store, ValueTag::Uint8Array, 100, 1, 2, 0, false, 0, 300, 100, 2048, 0 },
            "300.000000" },
        { "stores with a counter that is not an Integer",
            { store, ValueTag::Int16Array, 100, 1, 1, 0, false, 0.5, 100, 0, 2048, 0 }, "100.500000" },
        { "stores to Uint32Array", { store, ValueTag::Uint32Array, 300, 1, 1, 0, true, 0, 300, 0, 2048, 0 },
            "300.000000" },
        { "sums to the bound", { sum, ValueTag::Int32Array, 1000, 2, 1, 2, false, 0, 1000, 0, 2048, 0 }, nullptr },
        { "sums interrupted at the step budget's end",
            { sum, ValueTag::Int8Array, 1000, 2, 1, 2, true, 0, 1000, 5, 60, 1 }, interrupted },
        { "sums interrupted at an instruction budget's end",
            { sum, ValueTag::Uint16Array, 1000, 2, 1, 2, false, 0, 1000, 0, 2048, 4 }, interrupted },
        { "sums of Float64Array elements with fractions, -0, NaN and large ones",
            { sum, ValueTag::Float64Array, 400, 2, 1, 2, false, 0, 400, 3, 2048, 0 }, nullptr },
        { "sums of whole Float64Array elements from a left side past 32 bits",
            { sum, ValueTag::Float64Array, 400, 2, 1, 2, true, 0, 4, 4294967296.0, 2048, 0 }, nullptr },
        { "sums that leave the safe integers", { sum, ValueTag::Uint8Array, 300, 2, 1, 2, false, 0, 300, big, 2048, 0 },
            nullptr },
        { "sums from a left side that is not an Integer",
            { sum, ValueTag::Int32Array, 300, 2, 1, 2, false, 0, 300, 0.5, 2048, 0 }, nullptr },
        // The counter's next value is 1 + a[i], so the loop may go round for ever.
        { "sums into the counter", { sum, ValueTag::Uint8ClampedArray, 300, 2, 1, 1, false, 0, 300, 1, 2048, 3 },
            nullptr },
        { "sums into the left side of another slot",
            { sum, ValueTag::Int16Array, 300, 1, 1, 2, false, 0, 300, 0, 2048, 0 }, nullptr },
        { "sums at keys past the view", { sum, ValueTag::Uint32Array, 100, 2, 1, 2, true, 0, 300, 0, 2048, 0 },
            nullptr },
        { "sums with a counter that is not an Integer",
            { sum, ValueTag::Int32Array, 100, 2, 1, 2, false, 0.5, 100, 0, 2048, 0 }, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LoopEnd const traced = run_loop(c.loop, true);
        if (c.outcome != nullptr) {
            EXPECT_EQ(traced.outcome, c.outcome);
        }
        EXPECT_EQ(run_loop(c.loop, false), traced);
    }
}

}
}
