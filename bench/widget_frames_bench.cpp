// A hosted widget's frames in the running helper (release), over the real confined program
// and its pipe, as the messenger sees them: the render sample widget started, opened and
// ticked by the stand-in, its frames read with the stand-in's reader.
// - first frame: from the start (kind 33) to the first frame with content, ticking as fast
//   as frames come; beside the pipe round trip of a gesture query in the same run;
// - steady frames: tick to frame out, median and 99th percentile of 600, idle and with a
//   hover move and a recolouring click between frames; beside the round trip's median;
// - memory: the helper's resident growth per widget over 10 render widgets, beside 10
//   widgets of one paragraph.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/standin/bundle_texts.h"
#include "tools/standin/hosted_widget.h"
#include "tools/standin/hosting_scenarios.h"
#include "tools/standin/renderer_scenarios.h"
#include "tools/standin/wickhelm_process.h"
#include "tools/standin/widget_render_scenarios.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace {

namespace kind = widget_sandbox::stream::kind;

// One confined helper with an open hosting stream.
struct Helper {
    std::unique_ptr<standin::WickhelmProcess> process;
    std::unique_ptr<standin::Messenger> messenger;

    Helper()
        : process(standin::WickhelmProcess::start(WICKHELM_PROGRAM, standin::Confinement::Confined, 20).release_value())
        , messenger(std::make_unique<standin::Messenger>(process->pipe(), [](std::string_view) {}))
    {
        if (auto opened = standin::hosting::open_hosting_stream(*messenger); opened.is_error()) {
            std::fprintf(stderr, "the hosting stream did not open: %s\n", opened.error().text().c_str());
            std::abort();
        }
    }
    Helper(Helper const&) = delete;
    Helper& operator=(Helper const&) = delete;
    ~Helper()
    {
        messenger->hang_up();
        (void)standin::hosting::drain_to_end(*messenger);
    }
};

template<typename T> T checked(base::Result<T> result, char const* what)
{
    if (result.is_error()) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().text().c_str());
        std::abort();
    }
    return std::move(result).value();
}

void checked(base::Result<void> result, char const* what)
{
    if (result.is_error()) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().text().c_str());
        std::abort();
    }
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    size_t const at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

double resident_mib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

void bench_first_frame(benchmark::State& state)
{
    Helper helper;
    uint32_t runtime = 1;
    std::vector<double> firsts;
    std::vector<double> trips;
    for (auto _ : state) {
        standin::widgets::HostedWidget widget(*helper.messenger, runtime, {});
        auto const start = std::chrono::steady_clock::now();
        checked(widget.start(standin::bundles::render_widget()), "start");
        checked(widget.tick_until_content(1000, false), "first frame");
        std::chrono::duration<double, std::milli> const took = std::chrono::steady_clock::now() - start;
        firsts.push_back(took.count());
        trips.push_back(checked(widget.timed_barrier(), "round trip"));
        state.SetIterationTime(took.count() / 1000);
        helper.messenger->send(runtime, kind::close_runtime);
        ++runtime;
    }
    state.counters["first_median_ms"] = percentile(firsts, 0.5);
    state.counters["first_max_ms"] = percentile(firsts, 1);
    state.counters["floor_round_trip_ms"] = percentile(trips, 0.5);
}
BENCHMARK(bench_first_frame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Arg 0: idle frames; 1: a hover move before each frame and a click every 60th.
void bench_steady_frames(benchmark::State& state)
{
    Helper helper;
    standin::widgets::HostedWidget widget(*helper.messenger, 1, {});
    checked(widget.start(standin::bundles::render_widget()), "start");
    checked(widget.tick_until_content(1000, false), "first frame");
    std::vector<double> frames;
    std::vector<double> trips;
    for (auto _ : state) {
        for (int i = 0; i < 600; ++i) {
            if (state.range(0) == 1) {
                checked(widget.input(standin::renderer::hover_input(0, 10 + i % 300, 20 + i % 200)), "hover");
                if (i % 60 == 59) {
                    checked(widget.input(standin::widgets::primary_pointer(0, 60, 84, true)), "press");
                    checked(widget.input(standin::widgets::primary_pointer(2, 60, 84, true)), "release");
                }
            }
            frames.push_back(checked(widget.timed_frame(), "frame"));
            trips.push_back(checked(widget.timed_barrier(), "round trip"));
        }
    }
    state.counters["frame_median_ms"] = percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["floor_round_trip_median_ms"] = percentile(trips, 0.5);
    state.counters["floor_round_trip_p99_ms"] = percentile(trips, 0.99);
}
BENCHMARK(bench_steady_frames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg 0: ten render widgets; 1: ten widgets of one paragraph (the peer).
void bench_widget_memory(benchmark::State& state)
{
    for (auto _ : state) {
        Helper helper;
        // The process measured is the helper itself (confinement execs it in place).
        std::ifstream comm("/proc/" + std::to_string(helper.process->pid()) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "wickhelm") {
            state.SkipWithError(("the process measured is " + name + ", not wickhelm").c_str());
            return;
        }
        double const before = resident_mib(helper.process->pid());
        std::vector<std::unique_ptr<standin::widgets::HostedWidget>> widgets;
        for (uint32_t runtime = 1; runtime <= 10; ++runtime) {
            widgets.push_back(std::make_unique<standin::widgets::HostedWidget>(
                *helper.messenger, runtime, standin::widgets::WidgetSize {}));
            checked(widgets.back()->start(
                        state.range(0) == 0 ? standin::bundles::render_widget() : std::string_view("<p>hi</p>")),
                "start");
            checked(widgets.back()->tick_until_content(1000, false), "first frame");
        }
        // A few more frames each, so that caches settle.
        for (auto& widget : widgets) {
            for (int i = 0; i < 5; ++i) {
                checked(widget->tick(false), "frame");
            }
        }
        double const after = resident_mib(helper.process->pid());
        state.counters["resident_before_MiB"] = before;
        state.counters["growth_per_widget_MiB"] = (after - before) / 10;
    }
}
BENCHMARK(bench_widget_memory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
