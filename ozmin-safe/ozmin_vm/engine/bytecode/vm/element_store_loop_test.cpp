#include <cmath>
#include <cstdint>
#include <memory>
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

// One counting loop `a[key] = value` over slots 0 (the typed array), 1 (the counter, from
// `start`), 2 (`other`) and 3 (the bound): which slots the read and the key name, and whether
// the back edge reads its bound from slot 3 or from a constant.
struct Loop {
    ValueTag kind;
    uint64_t length;
    uint16_t value_slot;
    uint16_t key_slot;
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

void PrintTo(LoopEnd const& run, std::ostream* out)
{
    *out << run.outcome << ", " << run.polls << " polls, step budget " << run.step_budget << ", [" << run.elements
         << "]";
}

std::string element_text(Heap& heap, std::optional<Value> element)
{
    if (!element) {
        return "none";
    }
    double const x = number_value(heap, *element);
    if (std::isnan(x)) {
        return "NaN";
    }
    return (x == 0 && std::signbit(x)) ? "-0" : std::to_string(x);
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
    Code c;
    c.load(array.get())
        .load(number_from_f64(e.agent.heap, loop.start))
        .load(number_from_f64(e.agent.heap, loop.other))
        .load(Value::integer(loop.bound));
    uint32_t const top = c.here();
    c.op(Opcode::GetValueFromIndex).u16(loop.value_slot);
    c.op(Opcode::PutIndexElementWithIndexKey).u16(0).u16(loop.key_slot);
    if (loop.bound_in_slot) {
        c.op(Opcode::IncrementIndexJumpIfLessThanIndex).u16(1).u16(3);
    } else {
        c.op(Opcode::IncrementIndexJumpIfLessThanConstant).u16(1).u16(c.k(Value::integer(loop.bound)));
    }
    c.u32(top);
    c.op(Opcode::GetValueFromIndex).u16(1).op(Opcode::Return);
    LoopEnd run;
    e.hooks.interrupt = [&] { return ++run.polls == loop.interrupt_at; };
    e.agent.step_budget = loop.steps;
    run.outcome = e.run(c);
    run.step_budget = e.agent.step_budget;
    for (uint64_t i = 0; i < loop.length; ++i) {
        TypedArrayIndex const index = TypedArrayIndex::from_u32(array.get().index());
        run.elements += element_text(e.agent.heap, typed_array_read_element(e.agent.heap, loop.kind, index, i)) + " ";
    }
    return run;
}

// The loop `a[i] = v` that the store's handler runs on by itself, pass after pass, against the
// same loop one instruction at a time: the same elements, outcome, polls and step budget when
// the loop ends at its bound, at a key past the view, at a value the in-place store declines,
// at a counter that is not an Integer, and when it is interrupted at the step budget's end or
// at an instruction budget's end (the frame then ends with the termination, the elements
// showing the pass it was interrupted at).
TEST(ElementStoreLoop, passes_out_of_line_leave_what_the_dispatch_leaves)
{
    struct Case {
        char const* name;
        Loop loop;
        char const* outcome;
    };
    double const nan = std::nan("");
    char const* const interrupted = "throw Error: Script terminated: interrupted";
    Case const cases[] = {
        { "to the bound", { ValueTag::Int32Array, 1000, 1, 1, false, 0, 1000, 0, 2048, 0 }, "1000" },
        { "interrupted at the step budget's end", { ValueTag::Int32Array, 1000, 1, 1, false, 0, 1000, 0, 50, 1 },
            interrupted },
        { "interrupted at an instruction budget's end",
            { ValueTag::Int32Array, 1000, 1, 1, false, 0, 1000, 0, 2048, 3 }, interrupted },
        { "a negative start, clamped, the bound in a slot",
            { ValueTag::Uint8ClampedArray, 600, 1, 1, true, -5, 600, 0, 2048, 0 }, "600" },
        { "past the view's end", { ValueTag::Float64Array, 300, 1, 1, false, 0, 400, 0, 300, 2 }, interrupted },
        { "another slot's value", { ValueTag::Int8Array, 300, 2, 1, false, 0, 300, -129, 2048, 0 }, "300" },
        { "-0 into Float64Array", { ValueTag::Float64Array, 200, 2, 1, true, 0, 200, -0.0, 2048, 0 }, "200" },
        { "NaN into Float64Array", { ValueTag::Float64Array, 200, 2, 1, false, 0, 200, nan, 2048, 0 }, "200" },
        { "NaN into Int32Array, which the in-place store declines",
            { ValueTag::Int32Array, 200, 2, 1, false, 0, 200, nan, 2048, 0 }, "200" },
        { "one key, the counter's values", { ValueTag::Uint16Array, 500, 1, 2, true, 0, 500, 7, 100, 1 }, interrupted },
        { "a key past the view", { ValueTag::Uint8Array, 100, 1, 2, false, 0, 300, 100, 2048, 0 }, "300" },
        { "a counter that is not an Integer", { ValueTag::Int16Array, 100, 1, 1, false, 0.5, 100, 0, 2048, 0 },
            "(other)" },
        { "Uint32Array to its bound", { ValueTag::Uint32Array, 300, 1, 1, true, 0, 300, 0, 2048, 0 }, "300" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LoopEnd const traced = run_loop(c.loop, true);
        EXPECT_EQ(traced.outcome, c.outcome);
        EXPECT_EQ(run_loop(c.loop, false), traced);
    }
}

}
}
