// Layout of a generated 1 MiB page (at most 20,000 elements) with the fixed-metric
// container. Goals: a full layout at 800 px and at 600 px within 25 ms each, an unchanged
// layout (served from the layout cache) within 1 ms, and Document::from_html plus layout
// within 60 ms beside parse_html of the same page as its floor.

#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/positioned.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/tamsin/parse_html.h"

using namespace brindle;

namespace {

std::uint32_t next(std::uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

// About `bytes` of HTML in sections of headings, paragraphs with links and lists, floats
// and flex rows, with at most `elements` elements.
std::string page(std::size_t bytes, std::size_t elements)
{
    std::string text = "<!doctype html><html><head><style>"
                       ".c0 { margin: 4px 8px; padding: 2px } .c1 { border: 1px solid } "
                       ".f { float: left; width: 40px; height: 20px } .row { display: flex } "
                       ".row > div { flex-grow: 1 } p { margin: 1em 0 }"
                       "</style></head><body>";
    std::uint32_t seed = 99;
    std::size_t made = 4;
    static char const* const words[] = { "market", "growth", "the", "quarter", "results", "of", "and", "revenue" };
    while (text.size() < bytes && made + 12 < elements) {
        text += "<section class=\"c" + std::to_string(next(seed) % 2) + "\"><h2>Section</h2><div class=\"f\"></div><p>";
        std::size_t words_wanted = 40 + next(seed) % 40;
        for (std::size_t i = 0; i < words_wanted; ++i) {
            text += words[next(seed) % 8];
            text += ' ';
        }
        text += "<a href=\"#x\">link</a> <em>em</em></p><ul><li>one</li><li>two</li></ul>"
                "<div class=\"row\"><div>a</div><div>b</div></div></section>\n";
        made += 13;
    }
    return text + "</body></html>";
}

std::string const& big_page()
{
    static std::string const text = page(1 << 20, 20000);
    return text;
}

constexpr std::string_view master = "html, body, div, p, section, ul, li, h2 { display: block } head, style, title"
                                    " { display: none } li { display: list-item } a, em { display: inline }";

struct Laid {
    std::shared_ptr<document::SharedEngineContext const> shared { document::make_shared_engine_context() };
    document::DocumentContainer screen;
    document::EngineContext context { *shared, screen };
    layout::testing::FixedMetricContainer container;
    std::unique_ptr<document::Document> built;

    Laid() { built = document::Document::from_html(big_page(), master, context); }
};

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

// The steps after the in-flow layout on the laid-out page: the positioned walk and the
// scroll extents. Goal: within 3 ms.
void BM_PositionedAndScrollExtents(benchmark::State& state)
{
    Laid laid;
    layout::LayoutContext context { laid.container };
    layout::layout_document(*laid.built, context, 800, 600);
    auto const root = *laid.built->render.root_item;
    for (auto _ : state) {
        layout::RenderTree tree(*laid.built, context);
        laid.built->render.fixed_extents.clear();
        layout::place_positioned(tree, root);
        laid.built->render.scroll_containers.clear();
        layout::ScrollExtent extent;
        layout::measure_scroll_extent(*laid.built, root, extent, 0, 0);
        benchmark::DoNotOptimize(extent.bottom);
    }
}
BENCHMARK(BM_PositionedAndScrollExtents)->Unit(benchmark::kMillisecond);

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
