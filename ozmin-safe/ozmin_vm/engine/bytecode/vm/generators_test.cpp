/*
 * Drives a hand-assembled generator body through the generator prototype's next, return and throw
 * methods and checks both the result objects and the interpreter's trace. The fixture runs a small
 * caller that creates the generator, keeps it in a global root and clears the trace. Each later
 * call clears the trace again, so an expectation sees the output of the latest call alone. The
 * trace shows what the results cannot: whether a resumption executed any instruction or completed
 * directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/realm_engine.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;
using assembly::RealmEngine;

// A generator body as the compiler lays it out: the prologue's yield; `yield 1` with the Jump
// over its return path, a bare Return; `yield 2` inside a catch target, whose return path
// leaves the target first; then `return 3`. The catch target returns the thrown value.
Code generator_body()
{
    Code c;
    // This yield is reached during the generator function's call. The first `next` continues after
    // it and runs up to the yield of 1.
    c.store(Value::undefined()).op(Opcode::Yield);
    c.store(Value::integer(1)).op(Opcode::YieldValue);
    // The operand starts one byte after the opcode. It is written as 0 for now and patched once
    // the target is known.
    uint32_t first_jump = c.here() + 1;
    c.op(Opcode::Jump).u32(0).op(Opcode::Return);
    uint32_t after_first = c.here();
    // From here to the matching pop, a throw is taken by the catch target. A throw at the first
    // yield therefore finds no handler, and one at the second does.
    c.op(Opcode::PushExceptionJumpTarget);
    uint32_t catch_operand = c.here();
    c.u32(0);
    c.store(Value::integer(2)).op(Opcode::YieldValue);
    uint32_t second_jump = c.here() + 1;
    c.op(Opcode::Jump).u32(0).op(Opcode::PopExceptionJumpTarget).op(Opcode::Return);
    uint32_t after_second = c.here();
    c.op(Opcode::PopExceptionJumpTarget).store(Value::integer(3)).op(Opcode::Return);
    uint32_t catch_target = c.here();
    c.op(Opcode::Return);
    // Writes a target over its placeholder, lowest byte first: 0x0123 becomes 23 01 00 00.
    auto patch = [&](uint32_t at, uint32_t target) {
        for (int i = 0; i < 4; ++i) {
            c.bytes[at + i] = uint8_t(target >> (8 * i));
        }
    };
    patch(first_jump, after_first);
    patch(catch_operand, catch_target);
    patch(second_jump, after_second);
    return c;
}

struct GeneratorEngine {
    RealmEngine e;
    std::string trace;
    // The generator object's global root: a resumption may collect and renumber it.
    uint32_t generator_root { 0 };

    GeneratorEngine()
    {
        // The trace switch is fixed when the interpreter is made: this one writes it.
        e.interpreter.reset();
        e.interpreter = std::make_unique<Interpreter>(
            e.agent, e.stress.options(InterpreterOptions { .trace_execution = true, .trace_output = &trace }));
        Code body = generator_body();
        body.argument_push_count = 0;
        ExecutableIndex executable = push_executable(e.agent.heap, body.record());
        Code caller;
        FunctionExpressionRecord entry { "g", 0, 0, executable };
        // The kind makes the call below produce a generator; `start_generator` stops the engine
        // for a function of another kind that suspends at its prologue.
        entry.kind = uint8_t(FunctionKind::Generator);
        caller.functions.push_back(entry);
        caller.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(0);
        caller.op(Opcode::Load).op(Opcode::EvaluateCall).u16(0).op(Opcode::Return);
        char here = 0;
        e.agent.stack_base = reinterpret_cast<uintptr_t>(&here);
        Vm vm;
        // From the heap, so that a collection sees the function's body as the caller's edge.
        ExecutionResult made = e.interpreter->execute_frame(vm, push_executable(e.agent.heap, caller.record()));
        EXPECT_EQ(made.kind, ExecutionResult::Kind::Return);
        EXPECT_EQ(made.value.tag(), ValueTag::Generator);
        // The result's index is valid only until the next collection, so it is rooted before
        // anything else allocates.
        generator_root = e.agent.heap.global_roots.create_typed(GeneratorIndex::from_u32(made.value.index()));
        trace.clear();
    }

    // Reads the root on each use, as an index kept from an earlier call could be out of date.
    Value generator() { return Value::heap(ValueTag::Generator, e.agent.heap.global_roots.read(generator_root).index); }

    // "<value> <done>" of the result object, or "throw <value>".
    std::string call(JsResult<Value> (*method)(Agent&, Value, ArgumentsList), Value argument)
    {
        trace.clear();
        Value arguments[1] = { argument };
        auto answer = method(e.agent, generator(), ArgumentsList(arguments, 1));
        if (answer.is_error()) {
            return "throw " + e.text(answer.error().value);
        }
        Object result = *Object::try_from(answer.value());
        Value value = *get(e.agent, result, property_key_from_str(e.agent.heap, "value"));
        Value done = *get(e.agent, result, property_key_from_str(e.agent.heap, "done"));
        return e.text(value) + " " + e.text(done);
    }
    std::string next(Value v = Value::undefined()) { return call(generator_prototype_next, v); }
    std::string return_(Value v) { return call(generator_prototype_return, v); }
    std::string throw_(Value v) { return call(generator_prototype_throw, v); }
};

Value i(int64_t n) { return Value::integer(n); }

TEST(Generators, a_return_at_a_plain_return_path_completes_without_running_code)
{
    GeneratorEngine g;
    EXPECT_EQ(g.next(), "1 false");
    EXPECT_EQ(g.return_(i(5)), "5 true");
    // There is no "Executing" line: the first yield's return path is a bare `Return`, so the value
    // comes back without entering the VM.
    EXPECT_EQ(g.trace, "Resuming function with return\n\n");
    EXPECT_EQ(g.next(), "undefined true");
    // A completed generator answers without resuming its frame, which leaves the trace empty.
    EXPECT_EQ(g.trace, "");
}

TEST(Generators, a_return_inside_a_catch_target_runs_its_return_path)
{
    GeneratorEngine g;
    g.next();
    EXPECT_EQ(g.next(), "2 false");
    EXPECT_EQ(g.return_(i(5)), "5 true");
    // The second yield's return path pops the catch target first, so both of its instructions run
    // and show up in the trace.
    EXPECT_EQ(g.trace,
        "Resuming function with return\n\nExecuting: PopExceptionJumpTarget\nExecuting: Return\n"
        "Exiting function with result\n\n");
}

TEST(Generators, a_throw_without_a_handler_completes_without_running_code)
{
    GeneratorEngine g;
    g.next();
    EXPECT_EQ(g.throw_(i(9)), "throw 9");
    EXPECT_EQ(g.trace, "Resuming function with error\n\nExiting function with error\n\n");
    EXPECT_EQ(g.next(), "undefined true");
}

TEST(Generators, a_throw_inside_a_catch_target_continues_there)
{
    GeneratorEngine g;
    g.next();
    g.next();
    EXPECT_EQ(g.throw_(i(9)), "9 true");
    // The handler is the last instruction of the body, a one-byte `Return`, so its address is the
    // code size minus one.
    EXPECT_EQ(g.trace,
        "Resuming function with error\n\nJumping to catch block in " + std::to_string(generator_body().bytes.size() - 1)
            + "\n\nExecuting: Return\nExiting function with result\n\n");
}

TEST(Generators, a_termination_passes_the_catch_target_of_a_suspended_generator)
{
    GeneratorEngine g;
    g.next();
    g.next();
    // The same position as in the test above, where the handler took the throw. With the agent
    // terminating it is passed over and the generator completes.
    g.e.agent.termination = TerminationState::Interrupted;
    EXPECT_EQ(g.throw_(i(9)), "throw 9");
    EXPECT_EQ(g.trace, "Resuming function with error\n\nExiting function with error\n\n");
    // Back to `Running`, so the last call tests the completed generator and not the termination.
    g.e.agent.termination = TerminationState::Running;
    EXPECT_EQ(g.next(), "undefined true");
}

TEST(Generators, the_yields_trace_their_values_and_the_sent_value_resumes)
{
    GeneratorEngine g;
    EXPECT_EQ(g.next(i(4)), "1 false");
    // The expected text is 28 characters and two line breaks, which gives the 30 compared here.
    EXPECT_EQ(g.trace.substr(0, 30), "Resuming function with value\n\n");
    EXPECT_NE(g.trace.find("Yielding value from function 1\n\n"), std::string::npos) << g.trace;
    EXPECT_EQ(g.next(), "2 false");
    EXPECT_EQ(g.next(), "3 true");
    // The last step ends in a `Return`, so its trace has no yield message even though the call
    // delivers a value.
    EXPECT_EQ(g.trace.find("Yielding"), std::string::npos);
}

}
}
