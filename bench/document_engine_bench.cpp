#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "bench/generated_page.h"
#include "bench/sample_widget.h"
#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"
#include "tools/standin/html_ops.h"

namespace {

using bench::sample_widget::master;

// A widget of about a hundred nodes: a card of rows, each a styled box with two texts.
std::string widget_batch()
{
    std::string batch = R"([{"op":"el","id":1,"adopt":"body"})";
    for (int row = 0; row < 30; ++row) {
        int const id = 100 + row * 3;
        batch += R"(,{"op":"el","id":)" + std::to_string(id)
            + R"(,"tag":"div","attrs":[["style","padding:4px 8px;margin:2px;border:1px solid #ccc;color:#333"]]})";
        batch += R"(,{"op":"text","id":)" + std::to_string(id + 1) + R"(,"data":"row )" + std::to_string(row)
            + R"( of the card"})";
        batch += R"(,{"op":"ins","id":)" + std::to_string(id + 1) + R"(,"parent":)" + std::to_string(id) + "}";
        batch += R"(,{"op":"ins","id":)" + std::to_string(id) + R"(,"parent":1})";
    }
    return batch + "]";
}

// The node id of the first command of the batch that holds `member` (a JSON member text).
std::string node_id_of(std::string const& batch, std::string const& member)
{
    size_t const at = batch.find("," + member);
    size_t const id = batch.rfind(R"("id":)", at);
    BASE_CHECK(at != std::string::npos && id != std::string::npos);
    return batch.substr(id + 5, at - id - 5);
}

struct Widget {
    explicit Widget(std::string const& batch = widget_batch(), std::string_view sheet = master, double width = 360)
        : shadow(5)
    {
        auto [m, c] = document::testing::FakeMessenger::make();
        messenger = m;
        engine = std::make_unique<renderer::DocumentEngine>(
            c, brindle::document::make_shared_engine_context(), std::string(sheet));
        engine->viewport_width = width;
        engine->maximum_height = 2000;
        engine->container().set_platform_width(width, 1);
        shadow::testing::apply(shadow, host, batch);
    }
    std::shared_ptr<document::testing::FakeMessenger> messenger;
    shadow::ShadowDocument shadow;
    shadow::testing::RecordingHost host;
    std::unique_ptr<renderer::DocumentEngine> engine;
};

// The floor of a first sync: serialising the shadow document alone.
void bench_serialise_floor(benchmark::State& state)
{
    Widget widget;
    for (auto _ : state) {
        auto html = shadow::serialize_shadow_html(widget.shadow, {});
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(bench_serialise_floor)->Unit(benchmark::kMicrosecond);

// The first sync: serialise, build, one width batch and layout (its budget is 8 ms with the
// draw).
void bench_first_sync(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto widget = std::make_unique<Widget>();
        state.ResumeTiming();
        widget->engine->sync_document(widget->shadow, widget->host, true);
        state.PauseTiming();
        widget.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(bench_first_sync)->Unit(benchmark::kMicrosecond);

// An attribute change written in place, with its relayout (its budget is 1 ms with the draw).
void bench_in_place_style(benchmark::State& state)
{
    Widget widget;
    widget.engine->sync_document(widget.shadow, widget.host, true);
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string const padding = (++flip % 2) != 0 ? "6px" : "4px";
        shadow::testing::apply(widget.shadow, widget.host,
            R"([{"op":"attr","id":130,"name":"style","value":"padding:)" + padding
                + R"( 8px;margin:2px;border:1px solid #ccc;color:#333"}])");
        state.ResumeTiming();
        widget.engine->sync_document(widget.shadow, widget.host, true);
    }
    state.counters["in_place"] = widget.engine->in_place_count;
}
BENCHMARK(bench_in_place_style)->Unit(benchmark::kMicrosecond);

// The render sample widget's first sync with its draw (budget 8 ms), beside the floor of
// serialising its shadow document.
void bench_sample_widget_serialise_floor(benchmark::State& state)
{
    Widget widget(bench::sample_widget::batch());
    for (auto _ : state) {
        auto html = shadow::serialize_shadow_html(widget.shadow, {});
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(bench_sample_widget_serialise_floor)->Unit(benchmark::kMicrosecond);

void bench_sample_widget_first_sync_and_draw(benchmark::State& state)
{
    size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto widget = std::make_unique<Widget>(bench::sample_widget::batch());
        state.ResumeTiming();
        widget->engine->sync_document(widget->shadow, widget->host, true);
        auto painted = widget->engine->paint_document();
        items = painted.size();
        state.PauseTiming();
        widget.reset();
        state.ResumeTiming();
    }
    state.counters["paint_items"] = static_cast<double>(items);
}
BENCHMARK(bench_sample_widget_first_sync_and_draw)->Unit(benchmark::kMicrosecond);

// The sample widget's button label changed in place, laid out and drawn again (budget
// 1 ms); and its class changed, which takes the full road, laid out and drawn again.
void bench_sample_widget_patch_and_draw(benchmark::State& state)
{
    bool const label = state.range(0) != 0;
    Widget widget(bench::sample_widget::batch());
    widget.engine->sync_document(widget.shadow, widget.host, true);
    (void)widget.engine->paint_document();
    std::string const node = label ? node_id_of(bench::sample_widget::batch(), R"("data":"Press")")
                                   : node_id_of(bench::sample_widget::batch(), R"("tag":"button")");
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool const odd = (++flip % 2) != 0;
        std::string const change = label
            ? R"([{"op":"data","id":)" + node + R"(,"data":")" + (odd ? "Click" : "Press") + R"("}])"
            : R"([{"op":"attr","id":)" + node + R"(,"name":"class","value":")" + (odd ? "clicked" : "") + R"("}])";
        shadow::testing::apply(widget.shadow, widget.host, change);
        state.ResumeTiming();
        widget.engine->sync_document(widget.shadow, widget.host, true);
        auto painted = widget.engine->paint_document();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["in_place"] = widget.engine->in_place_count;
}
BENCHMARK(bench_sample_widget_patch_and_draw)->ArgName("label")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The paint benchmarks' 1 MiB page as a widget laid out at 800 px, painted once.
Widget& page_widget()
{
    static std::unique_ptr<Widget> const widget = [] {
        auto made = std::make_unique<Widget>(
            standin::html_to_ops(bench::generated_page::page(1 << 20, 20000)), bench::generated_page::master, 800);
        made->engine->sync_document(made->shadow, made->host, true);
        BASE_CHECK(!made->engine->paint_document().empty());
        return made;
    }();
    return *widget;
}

// The renderer's paint of the whole page while the document stays the same (a composition
// with new layers, a repaint of the base): the paint view and the paint bounds are kept
// from the last paint (`kept` 1), or made anew for each paint as the renderer did before it
// kept them (`kept` 0). Beside them the floor: a copy of the painted list.
void bench_page_paint(benchmark::State& state)
{
    bool const kept = state.range(0) != 0;
    renderer::DocumentEngine& engine = *page_widget().engine;
    std::size_t items = 0;
    for (auto _ : state) {
        if (!kept) {
            state.PauseTiming();
            engine.paint_views() = {};
            state.ResumeTiming();
        }
        auto painted = engine.paint_document();
        items = painted.size();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["paint_items"] = static_cast<double>(items);
}
BENCHMARK(bench_page_paint)->ArgName("kept")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void bench_page_paint_copy_floor(benchmark::State& state)
{
    auto const painted = page_widget().engine->paint_document();
    for (auto _ : state) {
        auto copy = painted;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(bench_page_paint_copy_floor)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
