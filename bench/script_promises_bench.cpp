// Promise reactions and awaits through the shell's engine, each beside its floor in the same
// run: a `then` chain of n links against a loop making the same n calls of the same function,
// and n awaits in an async function against the same loop without the awaits. Counters:
// `ns_per_step` (processor time of the run, jobs included, less that of a run of an empty
// program, over n), `floor_ns_per_step` the same for the floor, and `floor_ratio` (the first
// over the second; the goals are a then chain within 20 times its floor and an await within
// 500 ns over its floor, `ns_over_floor` the difference per step). Processor time, so that a loaded machine
// shifts both sides alike.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <time.h>

#include "tools/ozmin/shell.h"

namespace {

constexpr int64_t steps = 100000;

std::string program(char const* body) { return std::string("var n = ") + std::to_string(steps) + ";\n" + body; }

// The shell runs the source and then every job it queued; a wrong result prints and fails.
double run_ns(std::string const& source)
{
    std::ostringstream out;
    std::ostringstream err;
    ozmin::shell::Shell shell(ozmin::shell::Options {}, out, err);
    timespec start {};
    timespec end {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    int status = shell.run_source(source);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    if (status != 0 || out.str() != "ok\n") {
        return -1;
    }
    return double(end.tv_sec - start.tv_sec) * 1e9 + double(end.tv_nsec - start.tv_nsec);
}

char const* const then_chain = "(function () { var p = Promise.resolve(0); var f = v => v + 1;"
                               " for (var i = 0; i < n; i++) p = p.then(f);"
                               " p.then(v => print(v === n ? 'ok' : 'wrong')); })();";
char const* const call_loop = "(function () { var v = 0; var f = v => v + 1;"
                              " for (var i = 0; i < n; i++) v = f(v); print(v === n ? 'ok' : 'wrong'); })();";
char const* const awaits = "async function g() { var s = 0; for (var i = 0; i < n; i++) s += await 1; return s; }"
                           " g().then(v => print(v === n ? 'ok' : 'wrong'));";
char const* const plain_loop = "async function g() { var s = 0; for (var i = 0; i < n; i++) s += 1; return s; }"
                               " g().then(v => print(v === n ? 'ok' : 'wrong'));";

void measure(benchmark::State& state, char const* body, char const* floor)
{
    std::string const source = program(body);
    std::string const floor_source = program(floor);
    std::string const empty_source = "print('ok');";
    double total = 0;
    double floor_total = 0;
    for (auto _ : state) {
        double empty_ns = run_ns(empty_source);
        double ns = run_ns(source);
        double floor_ns = run_ns(floor_source);
        if (ns < 0 || floor_ns < 0 || empty_ns < 0) {
            state.SkipWithError("the program did not print ok");
            return;
        }
        total += std::max(0.0, ns - empty_ns);
        floor_total += std::max(0.0, floor_ns - empty_ns);
    }
    double const runs = double(state.iterations());
    state.counters["ns_per_step"] = total / runs / double(steps);
    state.counters["floor_ns_per_step"] = floor_total / runs / double(steps);
    state.counters["floor_ratio"] = floor_total > 0 ? total / floor_total : 0;
    state.counters["ns_over_floor"] = (total - floor_total) / runs / double(steps);
}

void BM_then_chain(benchmark::State& state) { measure(state, then_chain, call_loop); }
void BM_await(benchmark::State& state) { measure(state, awaits, plain_loop); }

BENCHMARK(BM_then_chain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_await)->Unit(benchmark::kMillisecond)->Iterations(5);

}

BENCHMARK_MAIN();
