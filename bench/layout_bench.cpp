// Layout of a generated 1 MiB page (at most 20,000 elements) with the fixed-metric
// container. Goals: a full layout at 800 px and at 600 px within 25 ms each, an unchanged
// layout (served from the layout cache) within 1 ms, and Document::from_html plus layout
// within 60 ms beside parse_html of the same page as its floor.

#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "bench/generated_page.h"
#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/positioned.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/tamsin/parse_html.h"

using namespace brindle;

namespace {

std::string const& big_page()
{
    static std::string const text = bench::generated_page::page(1 << 20, 20000, bench::generated_page::Use::Layout);
    return text;
}

using bench::generated_page::master;

struct Laid {
    std::shared_ptr<document::SharedEngineContext const> shared { document::make_shared_engine_context() };
    document::DocumentContainer screen;
    document::EngineContext context { *shared, screen };
    layout::testing::FixedMetricContainer container;
    std::unique_ptr<document::Document> built;

    Laid() { built = document::Document::from_html(big_page(), master, context); }
    explicit Laid(std::string const& page) { built = document::Document::from_html(page, master, context); }
};

// The same page as painted: some sections relative, half-transparent or scroll containers.
std::string const& painted_page()
{
    static std::string const text = bench::generated_page::page(1 << 20, 20000, bench::generated_page::Use::Paint);
    return text;
}

// A full layout a run: the viewport epoch moves, so no cache serves it.
void BM_LayoutAtWidth(benchmark::State& state)
{
    Laid laid;
    layout::LayoutContext context { laid.container };
    float const width = static_cast<float>(state.range(0));
    for (auto _ : state) {
        laid.built->render.layout_epoch += 1;
        layout::layout_document(*laid.built, context, width, 600);
        benchmark::DoNotOptimize(laid.built->render.layout_calls);
    }
    state.counters["items"] = static_cast<double>(laid.built->render.items.items.size());
    state.counters["calls"] = static_cast<double>(laid.built->render.layout_calls);
}
BENCHMARK(BM_LayoutAtWidth)->Arg(800)->Arg(600)->Unit(benchmark::kMillisecond);

// The same layout again, unchanged: served from the layout cache.
void BM_LayoutUnchanged(benchmark::State& state)
{
    Laid laid;
    layout::LayoutContext context { laid.container };
    layout::layout_document(*laid.built, context, 800, 600);
    for (auto _ : state) {
        layout::layout_document(*laid.built, context, 800, 600);
        benchmark::DoNotOptimize(laid.built->render.layout_calls);
    }
    state.counters["hits"] = static_cast<double>(laid.built->render.layout_cache_hits);
}
BENCHMARK(BM_LayoutUnchanged)->Unit(benchmark::kMillisecond);

// The steps after the in-flow layout on the laid-out page, as a full layout at 800 px runs
// them (the viewport epoch moves, so every item is laid out again; the in-flow layout is
// not timed): the positioned walk and the scroll extents. Goal: within 3 ms. Argument 1:
// the painted page.
void BM_PositionedAndScrollExtents(benchmark::State& state)
{
    Laid laid { state.range(0) == 1 ? painted_page() : big_page() };
    layout::LayoutContext context { laid.container };
    layout::layout_document(*laid.built, context, 800, 600);
    for (auto _ : state) {
        state.PauseTiming();
        laid.built->render.layout_epoch += 1;
        layout::lay_out_flow(*laid.built, context, 800, 600);
        state.ResumeTiming();
        layout::finish_layout(*laid.built, context);
        benchmark::DoNotOptimize(laid.built->render.content_extent);
    }
}
// A fixed count: the untimed in-flow layout is most of each run.
BENCHMARK(BM_PositionedAndScrollExtents)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

// The floor of the walk above: every item of the laid-out page visited in tree order, its
// children and content box read.
float visit_items(render_item::RenderItemArena const& items, render_item::RenderItemHandle handle)
{
    render_item::RenderItem const& record = items.item(handle);
    float reach = record.content_x + record.content_width;
    // Bounded by the render tree's depth of 640 items.
    for (render_item::RenderItemHandle child : record.children) {
        float const below = visit_items(items, child);
        reach = below > reach ? below : reach;
    }
    return reach;
}
void BM_VisitEveryItemFloor(benchmark::State& state)
{
    Laid laid;
    layout::LayoutContext context { laid.container };
    layout::layout_document(*laid.built, context, 800, 600);
    auto const root = *laid.built->render.root_item;
    for (auto _ : state) {
        benchmark::DoNotOptimize(visit_items(laid.built->render.items, root));
    }
    state.counters["items"] = static_cast<double>(laid.built->render.items.items.size());
}
BENCHMARK(BM_VisitEveryItemFloor)->Unit(benchmark::kMillisecond);

// The scroll-extent measure of every item alone, as the first layout of a page runs it
// (it then writes the paint table), beside the same walk that writes none (a layout after
// a change of positioned boxes, or of many styles).
void scroll_extents(benchmark::State& state, bool paint_table)
{
    Laid laid;
    layout::LayoutContext context { laid.container };
    layout::layout_document(*laid.built, context, 800, 600);
    auto const root = *laid.built->render.root_item;
    for (auto _ : state) {
        laid.built->render.scroll_containers.clear();
        layout::ScrollExtent extent;
        if (paint_table) {
            layout::drop_kept_extents(*laid.built);
            laid.built->render.paint_table.wanted = 1;
            layout::measure_document_extent(*laid.built, extent);
        } else {
            layout::measure_scroll_extent(*laid.built, root, extent, 0, 0);
        }
        benchmark::DoNotOptimize(extent.bottom);
    }
    if (paint_table) {
        // Every item was measured again and has a row or a place in a row of leaves.
        std::size_t items = 0;
        for (render_item::PaintRow const& row : laid.built->render.paint_table.rows) {
            items += (row.flags & render_item::paint_row_leaves) != 0 ? row.flags >> render_item::paint_row_count_shift
                                                                      : 1;
        }
        BASE_CHECK(laid.built->render.paint_table.stamp && items > 200000);
    }
    state.counters["rows"] = static_cast<double>(laid.built->render.paint_table.rows.size());
}
void BM_ScrollExtentsWithPaintTable(benchmark::State& state) { scroll_extents(state, true); }
BENCHMARK(BM_ScrollExtentsWithPaintTable)->Unit(benchmark::kMillisecond);
void BM_ScrollExtentsWithoutPaintTable(benchmark::State& state) { scroll_extents(state, false); }
BENCHMARK(BM_ScrollExtentsWithoutPaintTable)->Unit(benchmark::kMillisecond);

void BM_ParseHtmlFloor(benchmark::State& state)
{
    for (auto _ : state) {
        auto tree = tamsin::parse_html(big_page());
        benchmark::DoNotOptimize(tree.nodes.size());
    }
}
BENCHMARK(BM_ParseHtmlFloor)->Unit(benchmark::kMillisecond);

// Creation with the computed styles and the render tree, then a layout at 800 px.
void BM_FromHtmlAndLayout(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer screen;
    document::EngineContext context(*shared, screen);
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext layout_context { container };
    // The split by stage: the document's creation, the layout, and the release of both.
    double creation = 0;
    double layout = 0;
    double release = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto built = document::Document::from_html(big_page(), master, context);
        auto const created = std::chrono::steady_clock::now();
        layout::layout_document(*built, layout_context, 800, 600);
        auto const laid = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(built.get());
        built.reset();
        auto const released = std::chrono::steady_clock::now();
        creation += std::chrono::duration<double, std::milli>(created - start).count();
        layout += std::chrono::duration<double, std::milli>(laid - created).count();
        release += std::chrono::duration<double, std::milli>(released - laid).count();
    }
    auto const runs = static_cast<double>(state.iterations());
    state.counters["from_html_ms"] = creation / runs;
    state.counters["layout_ms"] = layout / runs;
    state.counters["release_ms"] = release / runs;
}
BENCHMARK(BM_FromHtmlAndLayout)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
