#include <memory>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"

namespace {

using ozmin::vm::Agent;

// A realm with every intrinsic, on a fresh agent; the counter is the heap's charge for it.
void bench_object_access_realm_creation(benchmark::State& state)
{
    uint64_t charged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto agent = std::make_unique<Agent>();
        uint64_t before = agent->heap.alloc_counter;
        state.ResumeTiming();
        auto created = ozmin::vm::create_realm(*agent);
        benchmark::DoNotOptimize(created.realm);
        state.PauseTiming();
        charged = agent->heap.alloc_counter - before;
        agent.reset();
        state.ResumeTiming();
    }
    state.counters["charged_bytes"] = double(charged);
}
BENCHMARK(bench_object_access_realm_creation);

// The floor: the realm's reserved records alone (98 objects, 70 functions), without shapes or
// properties.
void bench_object_access_realm_floor_blank_records(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto agent = std::make_unique<Agent>();
        state.ResumeTiming();
        for (int i = 0; i < 98; ++i) {
            benchmark::DoNotOptimize(agent->heap.create_empty_object_record());
        }
        for (int i = 0; i < 70; ++i) {
            benchmark::DoNotOptimize(agent->heap.builtin_functions.push(ozmin::vm::BuiltinFunctionHeapData {}));
        }
        state.PauseTiming();
        agent.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(bench_object_access_realm_floor_blank_records);

}

BENCHMARK_MAIN();
