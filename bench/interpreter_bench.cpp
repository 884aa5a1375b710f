// The interpreter's frame loop on hand-assembled loops, with the step budget and the
// instruction budget on: a counting loop of one fused step-and-jump instruction, and a loop of
// moves and an integer add through the result register. Reported as ns per executed
// instruction ("instructions" counter as a rate).
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace {

using namespace ozmin::vm;
using namespace ozmin::vm::bytecode;

constexpr int64_t iterations = 1000000;

struct Assembler {
    std::vector<uint8_t> bytes;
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
    uint32_t here() const { return uint32_t(bytes.size()); }
    ExecutableRecord record(std::vector<Value> constants) const
    {
        ExecutableRecord record;
        set_executable_tables(record, { .constants = constants }, ExecutableCodeBytes { bytes, code_padding });
        return record;
    }
};

void run_loop(benchmark::State& state, ExecutableRecord const& record, int64_t instructions_per_pass)
{
    Agent agent;
    Interpreter interpreter(agent, {});
    for (auto _ : state) {
        Vm vm;
        ExecutionResult result = interpreter.execute_frame(vm, record);
        benchmark::DoNotOptimize(result.value);
    }
    state.counters["instructions"]
        = benchmark::Counter(double(state.iterations()) * double(iterations) * double(instructions_per_pass),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// slot0 = 0; do { } while (++slot0 < N);
void counting_loop(benchmark::State& state)
{
    Assembler code;
    code.op(Opcode::LoadConstant).u16(0);
    uint32_t loop = code.here();
    code.op(Opcode::IncrementIndexJumpIfLessThanConstant).u16(0).u16(1).u32(loop);
    code.op(Opcode::Store).op(Opcode::Return);
    run_loop(state, code.record({ Value::integer(0), Value::integer(iterations) }), 1);
}
BENCHMARK(counting_loop)->Unit(benchmark::kMillisecond);

// slot0 = 0; do { slot0 = slot0 + 1 } while (slot0 < N), through the stack and the result.
void moves_and_adds(benchmark::State& state)
{
    Assembler code;
    code.op(Opcode::LoadConstant).u16(0);
    uint32_t loop = code.here();
    code.op(Opcode::LoadFromIndex).u16(0);
    code.op(Opcode::StoreConstant).u16(2);
    code.op(Opcode::ApplyAdditionBinaryOperator);
    code.op(Opcode::PutValueToIndex).u16(0);
    code.op(Opcode::JumpIfIndexLessThanConstant).u16(0).u16(1).u32(loop);
    code.op(Opcode::Store).op(Opcode::Return);
    run_loop(state, code.record({ Value::integer(0), Value::integer(iterations), Value::integer(1) }), 5);
}
BENCHMARK(moves_and_adds)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
