// The memory the render sample widget's layout side keeps: the document engine with its
// container and layout document after the first sync and draw (goal: at most 3 MiB), beside
// the shadow document the widget's script built, measured in the same run. The context
// shared by every renderer of the process is made first and not counted. Every allocation
// of this program is counted (`counted_allocations.cpp` replaces the global `operator new`
// and `delete`), so it is a program of its own.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/counted_allocations.h"
#include "bench/sample_widget.h"
#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace {

using bench::memory::live_bytes;

using bench::sample_widget::master;

void bench_sample_widget_memory(benchmark::State& state)
{
    std::string const& batch = bench::sample_widget::batch();
    auto shared = brindle::document::make_shared_engine_context();
    std::int64_t shadow_bytes = 0;
    std::int64_t engine_bytes = 0;
    for (auto _ : state) {
        std::int64_t const start = live_bytes.load();
        auto shadow = std::make_unique<shadow::ShadowDocument>(5);
        shadow::testing::RecordingHost host;
        shadow::testing::apply(*shadow, host, batch);
        std::int64_t const with_shadow = live_bytes.load();
        auto [messenger, client] = document::testing::FakeMessenger::make();
        auto engine = std::make_unique<renderer::DocumentEngine>(client, shared, std::string(master));
        engine->viewport_width = 360;
        engine->maximum_height = 2000;
        engine->container().set_platform_width(360, 1);
        engine->sync_document(*shadow, host, true);
        auto painted = engine->paint_document();
        painted.clear();
        painted.shrink_to_fit();
        shadow_bytes = with_shadow - start;
        engine_bytes = live_bytes.load() - with_shadow;
        engine.reset();
    }
    state.counters["engine_bytes"] = static_cast<double>(engine_bytes);
    state.counters["shadow_bytes"] = static_cast<double>(shadow_bytes);
}
BENCHMARK(bench_sample_widget_memory)->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
