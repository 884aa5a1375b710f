// The Array built-ins through the shell's engine, with the step budget and its interrupt poll
// on, each beside its floor in the same run:
// - `sort_by_comparator`: 10^6 doubles sorted by `(a, b) => a - b`, beside `std::sort` of the
//   same doubles (`floor_ratio`, the goal at most 12);
// - `sort_by_default`: 10^5 numbers sorted by their texts, beside `std::stable_sort` of the
//   same texts (goal at most 3);
// - `push_loop` and `index_sum_loop`: `a.push(i)` and `s += a[i]` passes over the bare
//   counting loop (`ns_above_floor`, goals at most 10 and 5 ns a pass);
// - the call paths over the same bare loop: `call_loop` (a script function call),
//   `construct_loop` (`new` of a script constructor and of a class), `math_call_loop`
//   (Math.abs and Math.max) and `string_call_loop` (charCodeAt); `push_loop_ordinary_calls`
//   and `math_call_loop_ordinary_calls` are the same loops with the built-ins' fast entries
//   removed, which shows what the entries save.
// A script part is timed as the run of its program less the run of the same program without
// that part, in processor time of the thread.
#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>

#include "bench/script_runs.h"

namespace {

using bench_script::report;
using bench_script::run_nanoseconds;
using bench_script::thread_nanoseconds;

// The doubles of both sides: a fixed pseudo-random sequence in [0, 1).
constexpr char const* make_doubles
    = "function make() { var a = []; var seed = 12345; for (let i = 0; i < 1000000; i++) { "
      "seed = (seed * 1103515245 + 12345) % 2147483648; a[i] = seed / 2147483648; } return a; }\nvar a = make();\n";

std::vector<double> doubles()
{
    std::vector<double> values;
    values.reserve(1000000);
    uint64_t seed = 12345;
    for (int i = 0; i < 1000000; ++i) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        values.push_back(double(seed) / 2147483648.0);
    }
    return values;
}

void sort_by_comparator(benchmark::State& state)
{
    std::vector<double> const values = doubles();
    for (auto _ : state) {
        double with_sort = run_nanoseconds(std::string(make_doubles) + "a.sort((x, y) => x - y);\n");
        double without = run_nanoseconds(make_doubles);
        if (with_sort < 0 || without < 0) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        std::vector<double> copy = values;
        double start = thread_nanoseconds();
        std::sort(copy.begin(), copy.end());
        double floor = thread_nanoseconds() - start;
        benchmark::DoNotOptimize(copy.data());
        state.SetIterationTime((with_sort - without) / 1e9);
        report(state, with_sort - without, floor, 0);
    }
}

void sort_by_default(benchmark::State& state)
{
    constexpr char const* make
        = "function make() { var a = []; var seed = 99; for (let i = 0; i < 100000; i++) { "
          "seed = (seed * 1103515245 + 12345) % 2147483648; a[i] = seed % 1000000; } return a; }\n"
          "var a = make();\n";
    std::vector<std::string> texts;
    uint64_t seed = 99;
    for (int i = 0; i < 100000; ++i) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        texts.push_back(std::to_string(seed % 1000000));
    }
    for (auto _ : state) {
        double with_sort = run_nanoseconds(std::string(make) + "a.sort();\n");
        double without = run_nanoseconds(make);
        if (with_sort < 0 || without < 0) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        std::vector<std::string> copy = texts;
        double start = thread_nanoseconds();
        std::stable_sort(copy.begin(), copy.end());
        double floor = thread_nanoseconds() - start;
        benchmark::DoNotOptimize(copy.data());
        state.SetIterationTime((with_sort - without) / 1e9);
        report(state, with_sort - without, floor, 0);
    }
}

// A loop of `passes` passes with `body`, beside the same loop with an empty body, both in a
// function so that the names are locals.
void loop_above_bare(benchmark::State& state, char const* setup, char const* body, bool fast_calls = true)
{
    constexpr uint64_t passes = 1000000;
    std::string const loop = "for (let i = 0; i < " + std::to_string(passes) + "; i++) { ";
    std::string const measured = std::string("function bench() { ") + setup + loop + body + " } }\nbench();\n";
    std::string const bare = std::string("function bench() { ") + setup + loop + "} }\nbench();\n";
    for (auto _ : state) {
        double with_body = run_nanoseconds(measured, fast_calls);
        double without = run_nanoseconds(bare, fast_calls);
        if (with_body < 0 || without < 0) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        state.SetIterationTime(with_body / 1e9);
        report(state, with_body, without, passes);
    }
}

void push_loop(benchmark::State& state) { loop_above_bare(state, "var a = [];\n", "a.push(i);"); }

void index_sum_loop(benchmark::State& state)
{
    loop_above_bare(state, "var a = []; for (let i = 0; i < 1000000; i++) a[i] = i; var s = 0;\n", "s += a[i];");
}

void push_loop_ordinary_calls(benchmark::State& state) { loop_above_bare(state, "var a = [];\n", "a.push(i);", false); }

void call_loop(benchmark::State& state)
{
    loop_above_bare(state, "function f(x) { return x + 1; } var s = 0;\n", "s = f(s);");
}

void construct_loop(benchmark::State& state)
{
    loop_above_bare(state, "function P(x) { this.x = x; } class Q { constructor(y) { this.y = y; } } var s = 0;\n",
        "s = new P(i).x + new Q(s).y;");
}

constexpr char const* math_body = "s = Math.abs(s - i) + Math.max(i, 3);";

void math_call_loop(benchmark::State& state) { loop_above_bare(state, "var s = 0;\n", math_body); }

void math_call_loop_ordinary_calls(benchmark::State& state)
{
    loop_above_bare(state, "var s = 0;\n", math_body, false);
}

void string_call_loop(benchmark::State& state)
{
    loop_above_bare(state, "var t = 'abcdefgh'; var s = 0;\n", "s += t.charCodeAt(i & 7);");
}

BENCHMARK(sort_by_comparator)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(sort_by_default)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(push_loop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(index_sum_loop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(push_loop_ordinary_calls)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(call_loop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(construct_loop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(math_call_loop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(math_call_loop_ordinary_calls)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(string_call_loop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}

BENCHMARK_MAIN();
