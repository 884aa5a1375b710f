#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_embed/embed_host.h"
#include "ozmin-safe/ozmin_embed/engine.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/engine/script_context.h"
#include "widget-sandbox/engine/testing/engine_doubles.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;

namespace {

// A sandbox bundle of about `size` bytes: the test bundle, then many small functions.
std::string bundle_of_size(size_t size)
{
    std::string text = testing::test_bundle();
    for (size_t i = 0; text.size() < size; ++i) {
        text += "function helper" + std::to_string(i) + "(a, b) { var c = a + b * " + std::to_string(i)
            + "; if (c > 10) { return [c, 'text " + std::to_string(i) + "']; } return { value: c }; }\n";
    }
    return text;
}

std::shared_ptr<Engine> new_engine(std::shared_ptr<BundleTexts const> bundles)
{
    host::HostConfig config;
    config.cpu_quota_ms = 1e12;
    config.main_thread_quota_ms = 1e12;
    auto shared = std::make_shared<host::EngineShared>(config, std::make_shared<testing::TestPlatform>());
    testing::ManualTimers timers;
    return std::make_shared<Engine>(shared, std::move(bundles), "<p>bench</p>", timers.setter());
}

// The floor: a bare engine and realm with no host, no heap limit and no slot of its own.
void bench_widget_engine_create_floor(benchmark::State& state)
{
    ozmin::vm::embedding::NoHost host;
    for (auto _ : state) {
        auto created = ozmin::vm::embedding::create_engine_realm(0, 0, host);
        benchmark::DoNotOptimize(created.handle.get());
    }
}
BENCHMARK(bench_widget_engine_create_floor)->Unit(benchmark::kMicrosecond);

// A widget's script context: engine, realm, every intrinsic and its interpreter, charged to
// a meter slot of its own; "slot_bytes" is what the slot holds once it is made.
void bench_widget_engine_create(benchmark::State& state)
{
    auto platform = std::make_shared<testing::TestPlatform>();
    double slot_bytes = 0;
    for (auto _ : state) {
        auto context = ScriptContext::create(8 << 20, platform);
        slot_bytes = static_cast<double>(ozmin::meter::meter_counter((*context)->meter_slot()));
        benchmark::DoNotOptimize(context);
    }
    state.counters["slot_bytes"] = slot_bytes;
}
BENCHMARK(bench_widget_engine_create)->Unit(benchmark::kMicrosecond);

// The floor of a boot: the same bundle run in a bare script context.
void bench_widget_engine_bundle_run_floor(benchmark::State& state)
{
    std::string const bundle = bundle_of_size(static_cast<size_t>(state.range(0)));
    auto platform = std::make_shared<testing::TestPlatform>();
    double slot_bytes = 0;
    for (auto _ : state) {
        auto context = ScriptContext::create(0, platform).release_value();
        benchmark::DoNotOptimize(context->run_script(bundle));
        slot_bytes = static_cast<double>(ozmin::meter::meter_counter(context->meter_slot()));
    }
    state.counters["slot_bytes"] = slot_bytes;
}
BENCHMARK(bench_widget_engine_bundle_run_floor)->Arg(200 << 10)->Unit(benchmark::kMillisecond);

// The floor of a cached boot: the same bundle imported from the process's compiled-script
// cache and run in a bare script context.
void bench_widget_engine_bundle_import_floor(benchmark::State& state)
{
    std::string const bundle = bundle_of_size(static_cast<size_t>(state.range(0)));
    auto platform = std::make_shared<testing::TestPlatform>();
    {
        auto warm = ScriptContext::create(0, platform).release_value();
        if (!warm->run_compiled_script(bundle, "sandbox-bundle.js").ran_compiled) {
            state.SkipWithError("the bundle did not compile");
            return;
        }
    }
    double slot_bytes = 0;
    for (auto _ : state) {
        auto context = ScriptContext::create(0, platform).release_value();
        benchmark::DoNotOptimize(context->run_compiled_script(bundle, "sandbox-bundle.js"));
        slot_bytes = static_cast<double>(ozmin::meter::meter_counter(context->meter_slot()));
        // Dropping the engine and its heap is not part of the boot.
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    state.counters["slot_bytes"] = slot_bytes;
}
BENCHMARK(bench_widget_engine_bundle_import_floor)->Arg(200 << 10)->Unit(benchmark::kMillisecond);

// A whole widget boot of a 200 KiB bundle that is already in the process's compiled-script
// cache (the first boot, outside the timing, compiles it), with "slot_bytes" charged to the
// widget's slot afterwards. The bundle-run floor above is the same bundle from source.
void bench_widget_engine_boot(benchmark::State& state)
{
    auto bundles = std::make_shared<BundleTexts>();
    bundles->sandbox = bundle_of_size(static_cast<size_t>(state.range(0)));
    bundles->validator = std::string(testing::test_stamp());
    new_engine(bundles)->boot();
    double slot_bytes = 0;
    for (auto _ : state) {
        auto engine = new_engine(bundles);
        engine->boot();
        if (engine->is_terminated()) {
            state.SkipWithError("the boot failed");
            break;
        }
        slot_bytes = static_cast<double>(ozmin::meter::meter_counter(engine->context_for_testing()->meter_slot()));
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["slot_bytes"] = slot_bytes;
}
BENCHMARK(bench_widget_engine_boot)->Arg(200 << 10)->Unit(benchmark::kMillisecond);

// The floor of a task: one call of the dispatch function.
void bench_widget_engine_task_floor(benchmark::State& state)
{
    auto bundles = std::make_shared<BundleTexts>();
    bundles->sandbox = testing::test_bundle("handlers.event = function () {};");
    bundles->validator = std::string(testing::test_stamp());
    auto engine = new_engine(bundles);
    engine->boot();
    std::string const arguments[] = { "event", "" };
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->context_for_testing()->call("__kwDispatch", arguments));
    }
}
BENCHMARK(bench_widget_engine_task_floor)->Unit(benchmark::kMicrosecond);

// An empty task through the event pump: budget check, limits, dispatch, the drain with
// its "endTick", the external-scripts step and the accounting.
void bench_widget_engine_empty_task(benchmark::State& state)
{
    auto bundles = std::make_shared<BundleTexts>();
    bundles->sandbox = testing::test_bundle("handlers.event = function () {};");
    bundles->validator = std::string(testing::test_stamp());
    auto engine = new_engine(bundles);
    engine->boot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->pump_event("event", ""));
    }
}
BENCHMARK(bench_widget_engine_empty_task)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
