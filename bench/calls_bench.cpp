// Script calls and property reads through the interpreter on hand-assembled loops, in a
// realm, with the step budget and metering on: a call of a function that returns a constant
// (the generic path: the callee runs through the interpreter entry in a fresh `Vm`) and a read
// of an own property through the lookup-cache instruction. Reported as ns per iteration
// ("iterations" counter as a rate), beside the floor of an empty counting loop of the same
// count.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace {

using namespace ozmin::vm;
using namespace ozmin::vm::bytecode;

constexpr int64_t iterations = 100000;

struct Assembler {
    std::vector<uint8_t> bytes;
    std::vector<Value> constants;
    std::vector<FunctionExpressionRecord> functions;
    std::vector<uint32_t> property_names;
    std::optional<uint16_t> argument_push_count;
    Assembler& op(Opcode opcode)
    {
        bytes.push_back(uint8_t(opcode));
        return *this;
    }
    Assembler& u16(uint16_t value)
    {
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
        return *this;
    }
    Assembler& u32(uint32_t value)
    {
        u16(uint16_t(value));
        return u16(uint16_t(value >> 16));
    }
    uint16_t k(Value value)
    {
        constants.push_back(value);
        return uint16_t(constants.size() - 1);
    }
    uint32_t here() const { return uint32_t(bytes.size()); }
    ExecutableRecord record() const
    {
        ExecutableRecord record;
        set_executable_tables(record, { .constants = constants, .property_names = property_names },
            ExecutableCodeBytes { bytes, code_padding });
        record.functions = functions;
        record.argument_push_count = argument_push_count;
        record.environment_requirement = 2;
        return record;
    }
};

// A realm and a running script context over its global environment.
struct Engine {
    Agent agent;
    RealmIndex realm;
    std::unique_ptr<Interpreter> interpreter;
    Engine()
    {
        char here = 0;
        agent.stack_base = reinterpret_cast<uintptr_t>(&here);
        realm = create_realm(agent).realm;
        Environment global = Environment::global(realm_global_environment(agent.heap, realm));
        CodeState code;
        code.lexical_environment = global;
        code.variable_environment = global;
        agent.execution_context_stack.push_back(
            ExecutionContext { Value::heap(ValueTag::Module, 1), code, Value(), realm });
        interpreter = std::make_unique<Interpreter>(agent, InterpreterOptions {});
    }
};

// slot1 = 0; do { <body> } while (++slot1 < N), with slot 0 left to the body's set-up.
void loop_around(Assembler& code, Value count, std::function<void(Assembler&)> const& body)
{
    code.op(Opcode::LoadConstant).u16(code.k(Value::integer(0)));
    uint32_t loop = code.here();
    body(code);
    code.op(Opcode::IncrementIndexJumpIfLessThanConstant).u16(1).u16(code.k(count)).u32(loop);
    code.op(Opcode::Return);
}

void run(benchmark::State& state, Engine& engine, ExecutableRecord const& record)
{
    for (auto _ : state) {
        Vm vm;
        ExecutionResult result = engine.interpreter->execute_frame(vm, record);
        if (result.kind != ExecutionResult::Kind::Return) {
            state.SkipWithError("the loop threw");
            return;
        }
        benchmark::DoNotOptimize(result.value);
    }
    state.counters["iterations"] = benchmark::Counter(
        double(state.iterations()) * double(iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: the counting loop alone.
void empty_loop(benchmark::State& state)
{
    Engine engine;
    Assembler code;
    code.op(Opcode::LoadConstant).u16(code.k(Value::undefined()));
    loop_around(code, Value::integer(iterations), [](Assembler&) {});
    run(state, engine, code.record());
}
BENCHMARK(empty_loop)->Unit(benchmark::kMillisecond);

// f = function () { return 1 }; for (...) f();
void script_call(benchmark::State& state)
{
    Engine engine;
    Assembler callee;
    callee.op(Opcode::StoreConstant).u16(callee.k(Value::integer(1))).op(Opcode::Return);
    callee.argument_push_count = 0;
    ExecutableIndex body = push_executable(engine.agent.heap, callee.record());
    Assembler code;
    code.functions.push_back(FunctionExpressionRecord { "f", 0, 0, body });
    code.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(0).op(Opcode::Load);
    loop_around(code, Value::integer(iterations),
        [](Assembler& c) { c.op(Opcode::LoadFromIndex).u16(0).op(Opcode::EvaluateCall).u16(0); });
    run(state, engine, code.record());
}
BENCHMARK(script_call)->Unit(benchmark::kMillisecond);

// o = { p: 1 }; for (...) o.p;
void cached_property_read(benchmark::State& state)
{
    Engine engine;
    Assembler code;
    code.property_names = { 0 };
    uint16_t p = code.k(engine.agent.heap.string_from_str("p"));
    code.op(Opcode::ObjectCreate).op(Opcode::LoadConstant).u16(p).op(Opcode::StoreConstant);
    code.u16(code.k(Value::integer(1))).op(Opcode::ObjectDefineProperty);
    loop_around(code, Value::integer(iterations),
        [p](Assembler& c) { c.op(Opcode::GetValueFromIndex).u16(0).op(Opcode::GetPropertyWithCache).u16(p).u16(0); });
    run(state, engine, code.record());
}
BENCHMARK(cached_property_read)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
