// The compiled-script transfer over the compiler benchmark's 5 MB corpus, as one classic script
// (its `export` keywords dropped).
//
// - `bench_compiled_script_compile`: ParseScript from source into a fresh engine (pre-scan,
//   parse, analyses, compilation): what every engine would pay without the cache.
// - `bench_compiled_script_import`: the import of the exported record into a fresh engine
//   (goal: at least 10 times faster than the compile). Its counters give the record's byte form
//   per source byte and the executables.
// - `bench_compiled_script_decode`: reading the byte form back.
// - `bench_compiled_script_cache_hit`: a cache lookup of a text that is cached already (no
//   compilation: the cost is the byte comparison of the text).
// Engine creation is outside the timed parts.
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/vellum_corpus.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_bytes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"

namespace {

using namespace ozmin::vm;

std::string const& script_corpus()
{
    static std::string const text = [] {
        std::string out = bench::vellum_corpus();
        std::string const keyword = "export ";
        for (size_t at = out.find(keyword); at != std::string::npos; at = out.find(keyword, at)) {
            out.erase(at, keyword.size());
        }
        return out;
    }();
    return text;
}

struct Engine {
    Engine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
    }
    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
};

std::shared_ptr<CompiledScript const> const& corpus_record()
{
    static std::shared_ptr<CompiledScript const> const record = compile_in_throwaway_engine(script_corpus());
    return record;
}

void set_bytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script_corpus().size()));
}

void bench_compiled_script_compile(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        state.ResumeTiming();
        auto parsed = parse_script(engine->agent, script_corpus(), engine->realm, 0);
        if (parsed.script.is_none()) {
            state.SkipWithError(parsed.diagnostics.empty() ? "no script" : parsed.diagnostics.front().c_str());
            return;
        }
        benchmark::DoNotOptimize(parsed.script);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    set_bytes(state);
}
BENCHMARK(bench_compiled_script_compile)->Unit(benchmark::kMillisecond);

void bench_compiled_script_import(benchmark::State& state)
{
    auto const& record = corpus_record();
    if (record == nullptr) {
        state.SkipWithError("the corpus does not export");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        engine->agent.execution_context_stack.push_back(
            ExecutionContext { Value(), std::nullopt, Value(), engine->realm });
        state.ResumeTiming();
        ScriptIndex script = import_compiled_script(engine->agent, engine->realm, *record);
        benchmark::DoNotOptimize(script);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    set_bytes(state);
    double const source = double(script_corpus().size());
    state.counters["byte_form_per_source_byte"] = double(encode_compiled_script(*record).size()) / source;
    state.counters["executables"] = double(record->executables.size());
}
BENCHMARK(bench_compiled_script_import)->Unit(benchmark::kMillisecond);

void bench_compiled_script_decode(benchmark::State& state)
{
    auto const& record = corpus_record();
    if (record == nullptr) {
        state.SkipWithError("the corpus does not export");
        return;
    }
    std::vector<uint8_t> const bytes = encode_compiled_script(*record);
    for (auto _ : state) {
        auto decoded = decode_compiled_script(bytes);
        benchmark::DoNotOptimize(decoded.has_value());
    }
    set_bytes(state);
}
BENCHMARK(bench_compiled_script_decode)->Unit(benchmark::kMillisecond);

void bench_compiled_script_cache_hit(benchmark::State& state)
{
    CompiledScriptCache cache;
    if (cache.find_or_compile("bench.js", script_corpus()) == nullptr) {
        state.SkipWithError("the corpus does not export");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.find_or_compile("bench.js", script_corpus()));
    }
    state.counters["compilations"] = double(cache.compilations());
    set_bytes(state);
}
BENCHMARK(bench_compiled_script_cache_hit)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
