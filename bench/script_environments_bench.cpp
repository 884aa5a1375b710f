/*
 * Times how the engine finds a binding by name: hits and misses inside one declarative record,
 * with a std::find over plain integers as the floor, and reads of a name bound some records out,
 * through a ready-made site or by the outward walk. Scope and Chain each own the Agent that their
 * records belong to, so a benchmark builds one before its timed loop and only reads from it
 * inside. The range argument is the number of bindings in the first three benchmarks and the
 * number of records outward in the last two.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"

using namespace ozmin::vm;

namespace {

std::string binding_name(int64_t i)
{
    std::string text = "binding_";
    text.append(std::to_string(i));
    return text;
}

// A declarative record of `count` bindings, and the names of its bindings plus one absent name.
struct Scope {
    explicit Scope(int64_t count)
    {
        env = new_declarative_environment(agent, Environment());
        for (int64_t i = 0; i < count; ++i) {
            names.push_back(agent.heap.string_from_str(binding_name(i)));
            declarative_environment::add_binding(
                agent, env.as_declarative(), names.back(), Binding { 0, Value::integer(i) });
        }
        // Lacks the prefix that every generated name has, so it matches none of them whatever the
        // count.
        absent = agent.heap.string_from_str("not_bound_here");
    }
    Agent agent;
    Environment env;
    std::vector<Value> names;
    Value absent;
};

// Finding each binding of a record by name: linear up to 16 bindings, the name index above.
void bench_script_environments_find_binding(benchmark::State& state)
{
    Scope scope(state.range(0));
    for (auto _ : state) {
        // One iteration looks up each name once, so the cost averages over early and late
        // bindings; the items count below makes it a rate per lookup.
        for (Value name : scope.names) {
            benchmark::DoNotOptimize(
                declarative_environment::find_binding(scope.agent, scope.env.as_declarative(), name));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_script_environments_find_binding)->RangeMultiplier(2)->Range(4, 256);

// A miss, the usual case of a walk outward through many records: answered by the filter.
void bench_script_environments_find_binding_miss(benchmark::State& state)
{
    Scope scope(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            declarative_environment::find_binding(scope.agent, scope.env.as_declarative(), scope.absent));
    }
}
BENCHMARK(bench_script_environments_find_binding_miss)->RangeMultiplier(4)->Range(4, 256);

// Floor: std::find of each 8-byte key in a plain vector of the same keys.
void bench_script_environments_floor_vector_find(benchmark::State& state)
{
    std::vector<uint64_t> keys;
    for (int64_t i = 0; i < state.range(0); ++i) {
        keys.push_back(uint64_t(i + 1) << 32);
    }
    for (auto _ : state) {
        // Each search stops at its own key, so a pass over n keys makes n * (n + 1) / 2
        // comparisons: 10 for 4 keys, 32896 for 256.
        for (uint64_t key : keys) {
            benchmark::DoNotOptimize(std::find(keys.begin(), keys.end(), key));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_script_environments_floor_vector_find)->RangeMultiplier(2)->Range(4, 256);

// A read through a binding site `range` records out, against the full resolution (HasBinding
// on each record outward, then GetBindingValue).
struct Chain {
    explicit Chain(int64_t depth)
    {
        Environment env = new_declarative_environment(agent, Environment());
        name = agent.heap.string_from_str("far_away_binding");
        declarative_environment::add_binding(agent, env.as_declarative(), name, Binding { 0, Value::integer(1) });
        target = env;
        // Each inner record gets one binding of another name, so the walk has to probe a non-empty
        // record at every step. Depth 4 makes five records, with the wanted name only in the
        // outermost.
        for (int64_t i = 0; i < depth; ++i) {
            env = new_declarative_environment(agent, env);
            declarative_environment::add_binding(agent, env.as_declarative(),
                agent.heap.string_from_str(binding_name(i)), Binding { 0, Value::integer(i) });
        }
        // A site read is passed no environment, so the innermost record has to be reachable from
        // the agent, through this context.
        ExecutionContext context;
        context.code = CodeState {};
        context.code->lexical_environment = env;
        agent.execution_context_stack.push_back(context);
        innermost = env;
    }
    Agent agent;
    Environment target;
    Environment innermost;
    Value name;
};

void bench_script_environments_site_read(benchmark::State& state)
{
    Chain chain(state.range(0));
    // The hop count must equal the chain's depth; index 0 is the target record's only binding.
    BindingSite site = BindingSite::at_hops(uint16_t(state.range(0)), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_binding_at_site(chain.agent, site, chain.name));
    }
}
BENCHMARK(bench_script_environments_site_read)->RangeMultiplier(4)->Range(1, 64);

void bench_script_environments_full_resolution(benchmark::State& state)
{
    Chain chain(state.range(0));
    for (auto _ : state) {
        Environment env = chain.innermost;
        // Needs no check for the end of the chain, because the outermost record holds the name. At
        // depth 64 has_binding runs 65 times.
        while (!has_binding(chain.agent, env, chain.name).value()) {
            env = outer_env(chain.agent, env);
        }
        benchmark::DoNotOptimize(get_binding_value(chain.agent, env, chain.name, true).value());
    }
}
BENCHMARK(bench_script_environments_full_resolution)->RangeMultiplier(4)->Range(1, 64);

}

BENCHMARK_MAIN();
