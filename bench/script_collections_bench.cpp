// Map insert and lookup of 10^6 integer, string and object keys: the engine's Map storage on
// its own (`map_set`, `map_get`), the same through script (`m.set`, `m.get` in a loop, less a
// loop over the same keys without the calls), and the floor in the same run,
// absl::flat_hash_map over the same kinds of keys (int64_t, std::string, a pointer). Goals: the
// storage within 2.5 times the floor, script at most 30 ns an operation over the storage.
// Counters: `ns_per_op` (one insert and one lookup of each key, over the keys). Processor time,
// so that a loaded machine shifts every side alike.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_storage.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "tools/ozmin/shell.h"

using namespace ozmin::vm;

namespace {

constexpr int64_t key_count = 1000000;

double cpu_ns()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

std::string key_text(int64_t i) { return "key-" + std::to_string(i * 7919 % 1000003); }

// Kind 0 integers, 1 strings, 2 objects.
void floor_absl(benchmark::State& state)
{
    int kind = int(state.range(0));
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<int>> objects;
    for (int64_t i = 0; i < key_count; ++i) {
        if (kind == 1) {
            texts.push_back(key_text(i));
        } else if (kind == 2) {
            objects.push_back(std::make_unique<int>(int(i)));
        }
    }
    double total = 0;
    for (auto _ : state) {
        double start = cpu_ns();
        int64_t sum = 0;
        if (kind == 0) {
            absl::flat_hash_map<int64_t, int64_t> map;
            for (int64_t i = 0; i < key_count; ++i) {
                map[i] = i;
            }
            for (int64_t i = 0; i < key_count; ++i) {
                sum += map.find(i)->second;
            }
        } else if (kind == 1) {
            absl::flat_hash_map<std::string, int64_t> map;
            for (int64_t i = 0; i < key_count; ++i) {
                map[texts[size_t(i)]] = i;
            }
            for (int64_t i = 0; i < key_count; ++i) {
                sum += map.find(texts[size_t(i)])->second;
            }
        } else {
            absl::flat_hash_map<int const*, int64_t> map;
            for (int64_t i = 0; i < key_count; ++i) {
                map[objects[size_t(i)].get()] = i;
            }
            for (int64_t i = 0; i < key_count; ++i) {
                sum += map.find(objects[size_t(i)].get())->second;
            }
        }
        benchmark::DoNotOptimize(sum);
        total += cpu_ns() - start;
    }
    state.counters["ns_per_op"] = total / double(state.iterations()) / double(key_count);
}

// The engine's Map storage alone. The keys are made before the clock starts and stay rooted.
void storage(benchmark::State& state)
{
    int kind = int(state.range(0));
    double total = 0;
    for (auto _ : state) {
        Agent agent;
        RootedVector<Value> keys(agent.scoped_roots);
        keys.reserve(key_count);
        for (int64_t i = 0; i < key_count; ++i) {
            if (kind == 0) {
                keys.push_back(Value::integer(i));
            } else if (kind == 1) {
                keys.push_back(agent.heap.string_from_str(key_text(i)));
            } else {
                keys.push_back(
                    Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, Value::null()).value()));
            }
        }
        MapIndex map = agent.heap.maps.push(MapHeapData {});
        double start = cpu_ns();
        int64_t sum = 0;
        for (int64_t i = 0; i < key_count; ++i) {
            if (!map_set(agent, map, keys.get(size_t(i)), Value::integer(i))) {
                state.SkipWithError("map_set failed");
                return;
            }
        }
        for (int64_t i = 0; i < key_count; ++i) {
            sum += map_get(agent, map, keys.get(size_t(i))).inline_integer();
        }
        benchmark::DoNotOptimize(sum);
        total += cpu_ns() - start;
        if (sum != key_count * (key_count - 1) / 2) {
            state.SkipWithError("wrong sum");
            return;
        }
    }
    state.counters["ns_per_op"] = total / double(state.iterations()) / double(key_count);
}

// Processor time of a shell run of `source` (which prints "ok").
double run_ns(std::string const& source)
{
    std::ostringstream out;
    std::ostringstream err;
    ozmin::shell::Options options;
    ozmin::shell::Shell shell(options, out, err);
    double start = cpu_ns();
    int status = shell.run_source(source);
    double end = cpu_ns();
    return status == 0 && out.str() == "ok\n" ? end - start : -1;
}

// Through script: the loops with the Map calls less the same loops without them.
void script(benchmark::State& state)
{
    int kind = int(state.range(0));
    char const* make_keys[] = { "k.push(i)", "k.push('key-' + (i * 7919 % 1000003))", "k.push({})" };
    // In a function, so that the names are locals rather than global object properties.
    std::string keys = std::string("(function () { var n = ") + std::to_string(key_count)
        + "; var k = []; for (var i = 0; i < n; i++) " + make_keys[kind] + ";\n";
    std::string with_map = keys
        + "var m = new Map(); for (var i = 0; i < n; i++) m.set(k[i], i);"
          " var s = 0; for (var i = 0; i < n; i++) s += m.get(k[i]); print(s === n * (n - 1) / 2 ? 'ok' : 'wrong'); "
          "})();";
    std::string without = keys
        + "var m = 0; for (var i = 0; i < n; i++) m = k[i];"
          " var s = 0; for (var i = 0; i < n; i++) s += (k[i], i); print(s === n * (n - 1) / 2 ? 'ok' : 'wrong'); "
          "})();";
    double total = 0;
    for (auto _ : state) {
        double a = run_ns(with_map);
        double b = run_ns(without);
        if (a < 0 || b < 0) {
            state.SkipWithError("script failed");
            return;
        }
        total += a - b;
    }
    state.counters["ns_per_op"] = total / double(state.iterations()) / double(key_count);
}

}

BENCHMARK(floor_absl)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(storage)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(script)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
