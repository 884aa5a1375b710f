// Typed arrays, buffers and DataView through the shell's engine, with the step budget and its
// interrupt poll on, each beside its floor in the same run (`floor_ratio` is script over floor):
// - `bulk/fill`, `bulk/set`, `bulk/copy_within`, `bulk/slice`: one call over a Uint8Array of
//   64 KiB and of 16 MiB, beside `memset`, `memcpy`, `memmove` and `memcpy` of the same bytes
//   (goal at most 1.2);
// - `converting_set`: Float64Array.prototype.set from an Int32Array of 10^6 elements, beside a
//   C++ loop converting the same elements (goal at most 2);
// - `subarray`: one subarray of a 16 MiB array beside one of a 64 KiB array (constant time: the
//   ratio near 1);
// - `index_of`: indexOf of the last byte of 16 MiB beside `memchr` (goal at most 1.5);
// - `element_loop/...`: `s += a[i]` and `a[i] = i` over Int32Array, Float64Array and
//   Uint8ClampedArray, passes over the bare counting loop (`ns_above_floor`, goal at most 5 ns);
// - `data_view_core`: the DataView get and set core (GetViewValue and SetViewValue of an Int32
//   element, big-endian, on a view whose place is cached), a pass beside the same loop and
//   arguments doing `memcpy` and a byte swap (goal at most 2), with the call through the fast
//   entry's table as `entry_ns_a_pass`;
// - `data_view_loop`: `s += v.getInt32(4 * i)` and `v.setInt32(4 * i, i)` passes over the bare
//   loop, beside the Int32Array loops (goal at most 1.5), with a pass of `memcpy` and a byte swap
//   as `swap_ns` for scale;
// - `sort/default` and `sort/comparator`: 10^6 doubles in a Float64Array, copied in by set and
//   sorted by sort() and by `(a, b) => a - b`, beside `memcpy` and `std::sort` (goals at most 1.5
//   and 12).
// A script part is timed as the run of its program less the run of the same program without
// that part, in processor time of the thread; the bulk lines report the medians of several
// samples of each side taken in turn.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>

#include "bench/script_runs.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/data_view_fast.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/builtin_fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"

namespace {

using bench_script::report;
using bench_script::run_nanoseconds;
using bench_script::thread_nanoseconds;

// The time of `part` run `repeats` times after `setup`, less the same loop without it, both in
// a function so that the names are locals; nothing when either run fails.
std::optional<double> part_nanoseconds(std::string const& setup, std::string const& part, uint64_t repeats)
{
    std::string const loop = "for (let r = 0; r < " + std::to_string(repeats) + "; r++) { ";
    double with_part = run_nanoseconds("function bench() { " + setup + loop + part + " } }\nbench();\n");
    double without = run_nanoseconds("function bench() { " + setup + loop + "} }\nbench();\n");
    if (with_part < 0 || without < 0) {
        return std::nullopt;
    }
    return with_part - without;
}

// Sizes of the bulk operations: 64 KiB repeated often enough to be timed, 16 MiB a few times.
uint64_t repeats_for(uint64_t bytes) { return bytes <= 65536 ? 4000 : 16; }

enum class Bulk { fill, set, copy_within, slice };

// A floor's buffer, 64-byte aligned. glibc's `rep movsb` copy slows by an order of
// magnitude when the destination sits 1 to 31 bytes past the source modulo 4 KiB; with
// buffers wherever malloc puts them the floor would depend on the heap the earlier lines
// left, and read ten times too slow in some runs.
struct AlignedBytes {
    struct Free {
        void operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t(64)); }
    };
    std::unique_ptr<uint8_t[], Free> bytes;

    AlignedBytes(uint64_t size, uint8_t value)
        : bytes(static_cast<uint8_t*>(::operator new[](size, std::align_val_t(64))))
    {
        std::memset(bytes.get(), value, size);
    }
    uint8_t* data() const { return bytes.get(); }
};

// The C++ floor of one bulk operation `repeats` times over `bytes` bytes.
double bulk_floor(Bulk kind, uint64_t bytes, uint64_t repeats)
{
    AlignedBytes target(bytes, 1);
    AlignedBytes source(bytes, 2);
    double start = thread_nanoseconds();
    for (uint64_t r = 0; r < repeats; ++r) {
        switch (kind) {
        case Bulk::fill:
            std::memset(target.data(), int(r & 0x7f), bytes);
            break;
        case Bulk::set:
            std::memcpy(target.data(), source.data(), bytes);
            break;
        case Bulk::copy_within:
            std::memmove(target.data(), target.data() + 1, bytes - 1);
            break;
        case Bulk::slice: {
            // A fresh zeroed block, as a new buffer is, then the copy.
            AlignedBytes copy(bytes, 0);
            std::memcpy(copy.data(), source.data(), bytes);
            benchmark::DoNotOptimize(copy.data());
            break;
        }
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    return thread_nanoseconds() - start;
}

// The median of `samples`.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    size_t const middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// The script part and its floor are each timed `bulk_rounds` times an iteration, one after the
// other in turn, and the counters are the medians of every sample of the run so far. With one
// sample of each an iteration (and the counters of the last iteration only), one run of either
// side disturbed by the machine's other work moved the ratio by up to a third; the medians of
// samples taken alternately under the same conditions keep such runs out of the figure, and
// both sides get the same treatment.
constexpr int bulk_rounds = 5;

void bulk(benchmark::State& state, Bulk kind, char const* part)
{
    uint64_t const bytes = uint64_t(state.range(0));
    uint64_t const repeats = repeats_for(bytes);
    std::string const setup = "var a = new Uint8Array(" + std::to_string(bytes) + "); var b = new Uint8Array("
        + std::to_string(bytes) + "); b.fill(2); var c;\n";
    std::vector<double> scripts;
    std::vector<double> floors;
    for (auto _ : state) {
        double iteration_script = 0;
        for (int round = 0; round < bulk_rounds; ++round) {
            std::optional<double> measured = part_nanoseconds(setup, part, repeats);
            if (!measured.has_value()) {
                state.SkipWithError("the engine cannot run the program");
                return;
            }
            scripts.push_back(*measured);
            iteration_script += *measured;
            floors.push_back(bulk_floor(kind, bytes, repeats));
        }
        state.SetIterationTime(iteration_script / bulk_rounds / 1e9);
        report(state, median(scripts), median(floors), 0);
    }
}

void bulk_fill(benchmark::State& state) { bulk(state, Bulk::fill, "a.fill(r & 0x7f);"); }
void bulk_set(benchmark::State& state) { bulk(state, Bulk::set, "a.set(b);"); }
void bulk_copy_within(benchmark::State& state) { bulk(state, Bulk::copy_within, "a.copyWithin(0, 1);"); }
void bulk_slice(benchmark::State& state) { bulk(state, Bulk::slice, "c = b.slice();"); }

void converting_set(benchmark::State& state)
{
    constexpr uint64_t elements = 1000000;
    // Enough copies that the part outweighs the run-to-run spread of the set-up loop.
    constexpr uint64_t repeats = 1000;
    std::string const setup = "var a = new Float64Array(" + std::to_string(elements) + "); var b = new Int32Array("
        + std::to_string(elements) + "); for (let i = 0; i < b.length; i++) b[i] = i * 7 - 3000000;\n";
    std::vector<int32_t> source(elements);
    for (uint64_t i = 0; i < elements; ++i) {
        source[i] = int32_t(i * 7) - 3000000;
    }
    std::vector<double> target(elements);
    for (auto _ : state) {
        std::optional<double> measured = part_nanoseconds(setup, "a.set(b);", repeats);
        if (!measured.has_value()) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        double script = *measured;
        double start = thread_nanoseconds();
        for (uint64_t r = 0; r < repeats; ++r) {
            for (uint64_t i = 0; i < elements; ++i) {
                target[i] = double(source[i]);
            }
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        double floor = thread_nanoseconds() - start;
        state.SetIterationTime(script / 1e9);
        report(state, script, floor, 0);
    }
}

// The 16 MiB array's subarray beside the 64 KiB one's: the floor is the small array.
void subarray(benchmark::State& state)
{
    constexpr uint64_t repeats = 200000;
    for (auto _ : state) {
        std::optional<double> large
            = part_nanoseconds("var a = new Uint8Array(16777216); var c;\n", "c = a.subarray(1, -1);", repeats);
        std::optional<double> small
            = part_nanoseconds("var a = new Uint8Array(65536); var c;\n", "c = a.subarray(1, -1);", repeats);
        if (!large.has_value() || !small.has_value()) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        state.SetIterationTime(*large / 1e9);
        report(state, *large, *small, 0);
        state.counters["ns_a_call"] = *large / double(repeats);
    }
}

void index_of(benchmark::State& state)
{
    constexpr uint64_t bytes = 16777216;
    constexpr uint64_t repeats = 16;
    std::string const setup = "var a = new Uint8Array(" + std::to_string(bytes) + "); a[a.length - 1] = 1; var c;\n";
    std::vector<uint8_t> block(bytes, 0);
    block.back() = 1;
    for (auto _ : state) {
        std::optional<double> measured = part_nanoseconds(setup, "c = a.indexOf(1);", repeats);
        if (!measured.has_value()) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        double script = *measured;
        double start = thread_nanoseconds();
        for (uint64_t r = 0; r < repeats; ++r) {
            void const* found = std::memchr(block.data(), 1, bytes);
            benchmark::DoNotOptimize(found);
            benchmark::ClobberMemory();
        }
        double floor = thread_nanoseconds() - start;
        state.SetIterationTime(script / 1e9);
        report(state, script, floor, 0);
    }
}

constexpr uint64_t loop_passes = 1000000;

// A loop of `loop_passes` passes with `body`, and the same loop with an empty body.
double loop_nanoseconds(std::string const& setup, char const* body)
{
    std::string const loop = "for (let i = 0; i < " + std::to_string(loop_passes) + "; i++) { ";
    return run_nanoseconds("function bench() { " + setup + loop + body + " } }\nbench();\n");
}

void element_loop(benchmark::State& state, char const* kind, char const* body)
{
    std::string const setup
        = std::string("var a = new ") + kind + "(" + std::to_string(loop_passes) + "); var s = 0;\n";
    for (auto _ : state) {
        double with_body = loop_nanoseconds(setup, body);
        double bare = loop_nanoseconds(setup, "");
        if (with_body < 0 || bare < 0) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        state.SetIterationTime(with_body / 1e9);
        report(state, with_body, bare, loop_passes);
    }
}

void sum_int32(benchmark::State& state) { element_loop(state, "Int32Array", "s += a[i];"); }
void store_int32(benchmark::State& state) { element_loop(state, "Int32Array", "a[i] = i;"); }
void sum_float64(benchmark::State& state) { element_loop(state, "Float64Array", "s += a[i];"); }
void store_float64(benchmark::State& state) { element_loop(state, "Float64Array", "a[i] = i;"); }
void sum_uint8_clamped(benchmark::State& state) { element_loop(state, "Uint8ClampedArray", "s += a[i];"); }
void store_uint8_clamped(benchmark::State& state) { element_loop(state, "Uint8ClampedArray", "a[i] = i;"); }

// One pass of a big-endian 32-bit read as C++ writes it: `memcpy` and a byte swap.
double swap_nanoseconds()
{
    std::vector<uint8_t> bytes(loop_passes * 4, 3);
    double start = thread_nanoseconds();
    uint64_t sum = 0;
    for (uint64_t i = 0; i < loop_passes; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + 4 * i, 4);
        sum += __builtin_bswap32(word);
        benchmark::DoNotOptimize(sum);
    }
    return (thread_nanoseconds() - start) / double(loop_passes);
}

// One pass of a big-endian 32-bit write as C++ writes it: a byte swap and `memcpy`.
double swap_store_nanoseconds()
{
    std::vector<uint8_t> bytes(loop_passes * 4, 3);
    double start = thread_nanoseconds();
    for (uint64_t i = 0; i < loop_passes; ++i) {
        uint32_t word = __builtin_bswap32(uint32_t(i));
        std::memcpy(bytes.data() + 4 * i, &word, 4);
        benchmark::ClobberMemory();
    }
    return (thread_nanoseconds() - start) / double(loop_passes);
}

// The floor of `data_view_core`, like for like: the same loop, argument array and answer, with
// the built-in's work done by `memcpy` and a byte swap at the index the arguments give.
double entry_floor_nanoseconds(bool set)
{
    using namespace ozmin::vm;
    std::vector<uint8_t> bytes(loop_passes * 4, 3);
    double start = thread_nanoseconds();
    int64_t sum = 0;
    for (uint64_t i = 0; i < loop_passes; ++i) {
        Value arguments[2] = { Value::integer(int64_t(4 * i)), Value::integer(int64_t(i)) };
        ArgumentsList list(arguments, 2);
        uint64_t const at = uint64_t(list.get(0).inline_integer());
        Value answer;
        if (set) {
            uint32_t word = __builtin_bswap32(uint32_t(list.get(1).inline_integer()));
            std::memcpy(bytes.data() + at, &word, 4);
            answer = Value::undefined();
        } else {
            uint32_t word = 0;
            std::memcpy(&word, bytes.data() + at, 4);
            answer = Value::integer(int32_t(__builtin_bswap32(word)));
        }
        sum += answer.is_integer() ? answer.inline_integer() : 0;
        benchmark::DoNotOptimize(sum);
    }
    return (thread_nanoseconds() - start) / double(loop_passes);
}

// The DataView get and set core that the fast entry and the interpreter's loop passes share
// (`data_view_fast::get_core` and `set_core` of an Int32 element, big-endian: the view's cached
// place, the index test, the load or store and the byte swap), called in the loop as its floor
// does its work, a pass each over a buffer, beside the same loop doing `memcpy` and a byte swap
// (`floor_ratio`, goal at most 2). `entry_ns_a_pass` is the same pass through the fast entry,
// called through the table by fast id as the interpreter calls it (the indirect call and the
// entry's argument checks on top of the core); `swap_ns_a_pass` is the bare `memcpy` and swap.
void data_view_core(benchmark::State& state, bool set)
{
    using namespace ozmin::vm;
    Agent agent;
    auto created = create_realm(agent);
    Heap& heap = agent.heap;
    Value global = realm_global_object(heap, created.realm);
    auto read
        = [&](char const* name) { return *get(agent, *Object::try_from(global), property_key_from_str(heap, name)); };
    Value length = Value::integer(int64_t(loop_passes * 4));
    Value buffer = *construct(agent, read("ArrayBuffer"), ArgumentsList(&length, 1));
    Value view = *construct(agent, read("DataView"), ArgumentsList(&buffer, 1));
    uint8_t const id = data_view_first_fast_id + (set ? 14 : 4);
    // The entry the interpreter's fused call takes, called through the table as it is there.
    BuiltinFastCall const entry = builtin_fast_call_table()[id];
    benchmark::DoNotOptimize(entry);
    // The first call fills the view's place, as the first call of a script does.
    Value first[2] = { Value::integer(0), Value::integer(0) };
    if (entry(agent, id, view, ArgumentsList(first, 2)).is_empty()) {
        state.SkipWithError("the entry declined");
        return;
    }
    for (auto _ : state) {
        double start = thread_nanoseconds();
        int64_t sum = 0;
        for (uint64_t i = 0; i < loop_passes; ++i) {
            Value arguments[2] = { Value::integer(int64_t(4 * i)), Value::integer(int64_t(i)) };
            Value answer;
            if (set) {
                answer = data_view_fast::set_core<ValueTag::Int32Array, false>(heap, view, arguments[0], arguments[1])
                    ? Value::undefined()
                    : Value();
            } else if (!data_view_fast::get_core<ValueTag::Int32Array, false>(heap, view, arguments[0], answer)) {
                answer = Value();
            }
            sum += answer.is_integer() ? answer.inline_integer() : 0;
            benchmark::DoNotOptimize(sum);
        }
        double core = (thread_nanoseconds() - start) / double(loop_passes);
        start = thread_nanoseconds();
        sum = 0;
        for (uint64_t i = 0; i < loop_passes; ++i) {
            Value arguments[2] = { Value::integer(int64_t(4 * i)), Value::integer(int64_t(i)) };
            Value answer = entry(agent, id, view, ArgumentsList(arguments, 2));
            sum += answer.is_integer() ? answer.inline_integer() : 0;
            benchmark::DoNotOptimize(sum);
        }
        double through_entry = (thread_nanoseconds() - start) / double(loop_passes);
        double floor = entry_floor_nanoseconds(set);
        state.SetIterationTime(core * double(loop_passes) / 1e9);
        state.counters["core_ns_a_pass"] = core;
        state.counters["entry_ns_a_pass"] = through_entry;
        state.counters["floor_ns_a_pass"] = floor;
        state.counters["swap_ns_a_pass"] = set ? swap_store_nanoseconds() : swap_nanoseconds();
        state.counters["floor_ratio"] = floor > 0 ? core / floor : 0;
    }
}

void data_view_core_get(benchmark::State& state) { data_view_core(state, false); }
void data_view_core_set(benchmark::State& state) { data_view_core(state, true); }

// The DataView loop's time above the bare loop beside the Int32Array loop's.
void data_view_loop(benchmark::State& state, char const* view_body, char const* array_body)
{
    std::string const setup = "var b = new ArrayBuffer(" + std::to_string(loop_passes * 4)
        + "); var v = new DataView(b); var a = new Int32Array(b); var s = 0;\n";
    for (auto _ : state) {
        double view = loop_nanoseconds(setup, view_body);
        double array = loop_nanoseconds(setup, array_body);
        double bare = loop_nanoseconds(setup, "");
        if (view < 0 || array < 0 || bare < 0) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        state.SetIterationTime(view / 1e9);
        report(state, view - bare, array - bare, 0);
        state.counters["view_ns_a_pass"] = (view - bare) / double(loop_passes);
        // The typed-array loop can run at or below the bare loop's time, which leaves the ratio
        // above bare without a meaning (shown as 0); the peer's own time a pass and the ratio of
        // the whole loops say how far the DataView loop is then.
        state.counters["array_ns_a_pass"] = (array - bare) / double(loop_passes);
        state.counters["whole_loop_ratio"] = array > 0 ? view / array : 0;
        state.counters["swap_ns"] = swap_nanoseconds();
    }
}

void data_view_get(benchmark::State& state) { data_view_loop(state, "s += v.getInt32(4 * i);", "s += a[i];"); }
void data_view_set(benchmark::State& state) { data_view_loop(state, "v.setInt32(4 * i, i);", "a[i] = i;"); }

// The unsorted doubles stay in `source`; each sort starts from a fresh copy of them in `a`.
constexpr char const* make_doubles
    = "var source = new Float64Array(1000000); var seed = 12345; for (let i = 0; i < source.length; i++) { "
      "seed = (seed * 1103515245 + 12345) % 2147483648; source[i] = seed / 2147483648; }\n"
      "var a = new Float64Array(source.length);\n";

void sort(benchmark::State& state, char const* call, uint64_t repeats)
{
    std::vector<double> values;
    values.reserve(1000000);
    uint64_t seed = 12345;
    for (int i = 0; i < 1000000; ++i) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        values.push_back(double(seed) / 2147483648.0);
    }
    for (auto _ : state) {
        std::optional<double> measured = part_nanoseconds(make_doubles, std::string("a.set(source); ") + call, repeats);
        if (!measured.has_value()) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        double script = *measured;
        std::vector<double> copy(values.size());
        double start = thread_nanoseconds();
        for (uint64_t r = 0; r < repeats; ++r) {
            std::memcpy(copy.data(), values.data(), values.size() * sizeof(double));
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy.data());
        }
        double floor = thread_nanoseconds() - start;
        state.SetIterationTime(script / 1e9);
        report(state, script, floor, 0);
    }
}

void sort_default(benchmark::State& state) { sort(state, "a.sort();", 32); }
void sort_comparator(benchmark::State& state) { sort(state, "a.sort((x, y) => x - y);", 1); }

BENCHMARK(bulk_fill)->Name("bulk/fill")->Arg(65536)->Arg(16777216)->Iterations(3)->UseManualTime();
BENCHMARK(bulk_set)->Name("bulk/set")->Arg(65536)->Arg(16777216)->Iterations(3)->UseManualTime();
BENCHMARK(bulk_copy_within)->Name("bulk/copy_within")->Arg(65536)->Arg(16777216)->Iterations(3)->UseManualTime();
BENCHMARK(bulk_slice)->Name("bulk/slice")->Arg(65536)->Arg(16777216)->Iterations(3)->UseManualTime();
BENCHMARK(converting_set)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(subarray)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(index_of)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(sum_int32)->Name("element_loop/sum_int32")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(store_int32)->Name("element_loop/store_int32")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(sum_float64)->Name("element_loop/sum_float64")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(store_float64)
    ->Name("element_loop/store_float64")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(sum_uint8_clamped)
    ->Name("element_loop/sum_uint8_clamped")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(store_uint8_clamped)
    ->Name("element_loop/store_uint8_clamped")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(data_view_core_get)
    ->Name("data_view_core/get")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(data_view_core_set)
    ->Name("data_view_core/set")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(data_view_get)->Name("data_view_loop/get")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(data_view_set)->Name("data_view_loop/set")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(sort_default)->Name("sort/default")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(sort_comparator)->Name("sort/comparator")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}

BENCHMARK_MAIN();
