#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/heap/gc/heap_size.h"
#include "tools/ozmin/shell.h"

using namespace ozmin;

namespace {

// A shell whose heap holds about `live_mib` MiB of reachable objects (an array of small
// objects) and, after them, garbage making `garbage_percent` of the heap's objects. Its
// collections only mark, so that every one meets the same garbage.
struct GcHeap {
    GcHeap(int64_t live_mib, int64_t garbage_percent)
        : shell({}, out, err)
    {
        shell.agent.sweeping = false;
        uint64_t base = vm::gc::heap_size_estimate(shell.agent.heap);
        shell.run_source("var live = []; function grow(n) { for (var i = 0; i < n; i++) live.push({ a: i, b: [i] }); }"
                         " function litter(n) { for (var i = 0; i < n; i++) { var o = { a: i, b: [i] }; } }");
        // Grow in steps until the estimate reaches the live size.
        uint64_t const wanted = uint64_t(live_mib) << 20;
        int64_t objects = 0;
        while (vm::gc::heap_size_estimate(shell.agent.heap) - base < wanted) {
            shell.run_source("grow(10000);");
            objects += 10000;
        }
        live_bytes = vm::gc::heap_size_estimate(shell.agent.heap) - base;
        int64_t garbage = garbage_percent >= 100 ? 0 : objects * garbage_percent / (100 - garbage_percent);
        shell.run_source("litter(" + std::to_string(garbage) + ");");
    }
    std::ostringstream out;
    std::ostringstream err;
    shell::Shell shell;
    uint64_t live_bytes { 0 };
};

// One full collection of a heap with the given live MiB and garbage share; the figure is the
// time per MiB live (goal: under 5 ms).
void bench_script_gc_full_collection(benchmark::State& state)
{
    GcHeap heap(state.range(0), state.range(1));
    uint64_t marked = 0;
    for (auto _ : state) {
        marked = heap.shell.agent.gc();
    }
    state.counters["live_MiB"] = double(heap.live_bytes) / double(1 << 20);
    state.counters["marked"] = double(marked);
    state.counters["ms_per_live_MiB"] = benchmark::Counter(double(heap.live_bytes) / double(1 << 20) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bench_script_gc_full_collection)
    ->Args({ 1, 10 })
    ->Args({ 1, 90 })
    ->Args({ 8, 10 })
    ->Args({ 8, 90 })
    ->Args({ 64, 10 })
    ->Args({ 64, 90 })
    ->Unit(benchmark::kMillisecond);

// The shared run of the sweep benchmarks: `setup` defines `grow(n)`, which keeps n more
// live records (`records_per_grow` counted ones for `grow(10000)`), and `litter(n)`, which
// makes n short-lived ones. The live heap grows to about `state.range(0)` MiB; before each
// timed collection, outside the timing, `litter` makes garbage of `state.range(1)` percent.
// `report` adds the benchmark's own counters from the shell, the base size and the live bytes.
template<typename Report>
void run_sweep_benchmark(benchmark::State& state, char const* setup, int64_t records_per_grow, Report report)
{
    std::ostringstream out;
    std::ostringstream err;
    shell::Shell shell({}, out, err);
    shell.agent.sweeping = true;
    uint64_t base = vm::gc::heap_size_estimate(shell.agent.heap);
    shell.run_source(setup);
    uint64_t const wanted = uint64_t(state.range(0)) << 20;
    int64_t records = 0;
    while (vm::gc::heap_size_estimate(shell.agent.heap) - base < wanted) {
        shell.run_source("grow(10000);");
        records += records_per_grow;
    }
    uint64_t live_bytes = vm::gc::heap_size_estimate(shell.agent.heap) - base;
    int64_t garbage = state.range(1) >= 100 ? 0 : records * state.range(1) / (100 - state.range(1));
    std::string litter = "litter(" + std::to_string(garbage) + ");";
    for (auto _ : state) {
        state.PauseTiming();
        shell.run_source(litter);
        state.ResumeTiming();
        shell.agent.gc();
    }
    state.counters["live_MiB"] = double(live_bytes) / double(1 << 20);
    report(shell, base, live_bytes);
    state.counters["ms_per_live_MiB"] = benchmark::Counter(double(live_bytes) / double(1 << 20) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One full collection with sweeping of a heap of about `live_mib` MiB of objects holding heap
// numbers, after garbage numbers making `garbage_percent` of the heap's numbers: the mark,
// the rewrite of every edge and the compaction of the number vector. The garbage is made anew
// outside the timing before each collection; the figure is the time per MiB live.
void bench_script_gc_sweep_of_numbers(benchmark::State& state)
{
    run_sweep_benchmark(state,
        "var live = []; function grow(n) { for (var i = 0; i < n; i++) live.push({ a: i * Math.PI, b: [i / 7] }); }"
        " var sink; function litter(n) { for (var i = 0; i < n; i++) sink = i * Math.E; }",
        20000, [&](shell::Shell& shell, uint64_t, uint64_t) {
            state.counters["numbers_after"] = double(shell.agent.heap.numbers.size());
        });
}
BENCHMARK(bench_script_gc_sweep_of_numbers)
    ->Args({ 1, 10 })
    ->Args({ 1, 90 })
    ->Args({ 8, 10 })
    ->Args({ 8, 90 })
    ->Unit(benchmark::kMillisecond);

// One full collection with sweeping of a heap of about `live_mib` MiB of small objects and
// arrays, after short-lived objects and arrays making `garbage_percent` of them: the mark,
// the element vectors' sweep, the rewrite of every edge and the compaction of the object,
// array and number vectors. The garbage is made anew outside the timing before each
// collection; the figure is the time per MiB live.
void bench_script_gc_sweep_of_objects(benchmark::State& state)
{
    run_sweep_benchmark(state,
        "var live = []; function grow(n) { for (var i = 0; i < n; i++) live.push({ a: i, b: [i] }); }"
        " var sink; function litter(n) { for (var i = 0; i < n; i++) sink = { a: i, b: [i] }; }",
        10000, [&](shell::Shell& shell, uint64_t base, uint64_t live_bytes) {
            state.counters["objects_after"] = double(shell.agent.heap.objects.size());
            // The metered size after the last collection over the live size (goal: at most 1.5).
            state.counters["after_over_live"]
                = double(vm::gc::heap_size_estimate(shell.agent.heap) - base) / double(live_bytes);
        });
}
BENCHMARK(bench_script_gc_sweep_of_objects)
    ->Args({ 1, 10 })
    ->Args({ 1, 90 })
    ->Args({ 8, 10 })
    ->Args({ 8, 90 })
    ->Unit(benchmark::kMillisecond);
// At 64 MiB live the garbage made before each collection takes seconds: two collections.
BENCHMARK(bench_script_gc_sweep_of_objects)
    ->Args({ 64, 10 })
    ->Args({ 64, 90 })
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// One full collection with sweeping of a heap of about `live_mib` MiB of heap strings held by
// an array, after short-lived strings making `garbage_percent` of them: the mark, the rewrite
// of every edge and key store, the string table's rebuild and the compaction of the string
// vector (each removed string frees its text).
void bench_script_gc_sweep_of_strings(benchmark::State& state)
{
    run_sweep_benchmark(state,
        "var live = []; var made = 0; function grow(n) { for (var i = 0; i < n; i++) live.push('live-string-' +"
        " made++); } var sink; var junk = 0; function litter(n) { for (var i = 0; i < n; i++) sink ="
        " 'garbage-string-' + junk++; }",
        10000, [&](shell::Shell& shell, uint64_t base, uint64_t live_bytes) {
            state.counters["strings_after"] = double(shell.agent.heap.strings.size());
            state.counters["after_over_live"]
                = double(vm::gc::heap_size_estimate(shell.agent.heap) - base) / double(live_bytes);
        });
}
BENCHMARK(bench_script_gc_sweep_of_strings)
    ->Args({ 1, 10 })
    ->Args({ 1, 90 })
    ->Args({ 8, 10 })
    ->Args({ 8, 90 })
    ->Unit(benchmark::kMillisecond);

// About 1 GB in total of short-lived objects, arrays and strings made by a loop (range 0: 0
// without calls, 1 with a call an iteration) in a heap limited to 8 MiB, with sweeping: the
// run must finish ("completed" 1). The bytes an iteration charges are measured first on a
// short run without collections; the figures are the total, the collections and the time.
void bench_script_gc_gigabyte_in_small_heap(benchmark::State& state)
{
    char const* body = state.range(0) == 0
        ? "function run(n) { var t = 0; for (var j = 0; j < n; j++) { var o = { x: j, y: [j, j + 1], z: { w: "
          "'item-text-'"
          " + j } }; t += o.y.length + o.z.w.length; } return t; }"
        : "function make(j) { return { x: j, y: [j, j + 1], z: { w: 'item-text-' + j } }; }"
          " function run(n) { var t = 0; for (var j = 0; j < n; j++) { var o = make(j); t += o.y.length +"
          " o.z.w.length; } return t; }";
    uint64_t per_iteration = 0;
    {
        std::ostringstream out;
        std::ostringstream err;
        shell::Shell probe({}, out, err);
        probe.run_source(body);
        uint64_t before = probe.agent.heap.alloc_counter + probe.agent.heap.external_bytes;
        probe.run_source("run(10000);");
        uint64_t after = probe.agent.heap.alloc_counter + probe.agent.heap.external_bytes;
        per_iteration = (after - before) / 10000;
    }
    uint64_t const iterations = per_iteration == 0 ? 0 : (uint64_t(1) << 30) / per_iteration;
    bool completed = false;
    uint64_t collections = 0;
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        shell::Options options;
        options.memory_limit = 8 << 20;
        shell::Shell shell(options, out, err);
        shell.agent.sweeping = true;
        shell.run_source(body);
        completed = shell.run_source("print(run(" + std::to_string(iterations) + "));") == 0 && !out.str().empty();
        collections = shell.agent.heap.collection_count;
    }
    state.counters["bytes_per_iteration"] = double(per_iteration);
    state.counters["total_GB"] = double(per_iteration * iterations) / double(1 << 30);
    state.counters["completed"] = completed ? 1 : 0;
    state.counters["collections"] = double(collections);
}
BENCHMARK(bench_script_gc_gigabyte_in_small_heap)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Splay (range 0 = 0) and EarleyBoyer (1), small versions of the classic benchmarks
// (`gc_scripts/`), in a heap limited to range 1 MiB with sweeping and a 1 MiB budget: whether the
// run completes, its collections, the heap's size estimate at its end and after one more
// collection (what its live data holds, with shapes and key vectors swept) with the records
// left of the kinds that make most of it. Splay's live data needs about 46 MiB: its 8000 tree
// nodes each hold a payload tree of 31 inner and 32 leaf objects, every leaf with an array of
// ten numbers and the node's string (about 0.51 M objects and 0.26 M arrays with 2.6 M element
// places live at once); EarleyBoyer's fits the 8 MiB widget default. The
// peer is the same script with no limit and no sweeping (range 1 = 0), in the same run.
void bench_script_gc_classic_scripts(benchmark::State& state)
{
    char const* const name = state.range(0) == 0 ? "splay.js" : "earley_boyer.js";
    std::ifstream file(std::string(GC_SCRIPTS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Fewer steps than the full scripts take, so that a run stays short.
    std::string const source = (state.range(0) == 0 ? "var SPLAY_STEPS = 2000;" : "var ROUNDS = 40;") + text.str();
    bool completed = false;
    uint64_t collections = 0;
    uint64_t estimate = 0;
    uint64_t live = 0;
    size_t objects = 0;
    size_t arrays = 0;
    size_t strings = 0;
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        shell::Options options;
        if (state.range(1) != 0) {
            options.memory_limit = uint64_t(state.range(1)) << 20;
            options.gc_stress = uint64_t(1) << 20;
        }
        shell::Shell shell(options, out, err);
        shell.agent.sweeping = state.range(1) != 0;
        completed = shell.run_source(source) == 0 && !out.str().empty();
        collections = shell.agent.heap.collection_count;
        estimate = vm::gc::heap_size_estimate(shell.agent.heap);
        state.PauseTiming();
        shell.agent.gc();
        live = vm::gc::heap_size_estimate(shell.agent.heap);
        objects = shell.agent.heap.objects.size();
        arrays = shell.agent.heap.arrays.size();
        strings = shell.agent.heap.strings.size();
        state.ResumeTiming();
    }
    state.counters["completed"] = completed ? 1 : 0;
    state.counters["collections"] = double(collections);
    state.counters["heap_MiB_at_end"] = double(estimate) / double(1 << 20);
    state.counters["heap_MiB_after_collection"] = double(live) / double(1 << 20);
    state.counters["objects_after"] = double(objects);
    state.counters["arrays_after"] = double(arrays);
    state.counters["strings_after"] = double(strings);
}
BENCHMARK(bench_script_gc_classic_scripts)
    ->Args({ 1, 0 })
    ->Args({ 1, 8 })
    ->Args({ 0, 8 })
    ->Args({ 0, 48 })
    ->Args({ 0, 0 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Floor: a walk of as many 8-byte links through a shuffled index vector as the 8 MiB heap has
// records marked, the memory traffic of a trace with no record work.
void bench_script_gc_floor_index_chase(benchmark::State& state)
{
    size_t const count = size_t(state.range(0));
    std::vector<uint32_t> next(count);
    std::iota(next.begin(), next.end(), 1);
    uint64_t x = 88172645463325252ull;
    for (size_t i = count - 1; i > 0; --i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::swap(next[i], next[x % (i + 1)]);
    }
    next[count - 1] = 0;
    for (auto _ : state) {
        uint32_t at = 0;
        for (size_t i = 0; i < count && at < count; ++i) {
            at = next[at];
        }
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_script_gc_floor_index_chase)->Arg(1 << 18)->Arg(1 << 21)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
