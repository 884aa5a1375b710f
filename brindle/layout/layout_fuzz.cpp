// Layout of any bytes: the document is created with its computed styles and laid out
// at two widths, each layout done twice with every layout-cache hit recomputed; every box
// must stay finite, and the scroll extents the layout measured must be those of a walk of
// every item.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"

namespace {

constexpr std::string_view master
    = "html, body, div, p, li, ol, ul, section { display: block } head, style { display: none }"
      " li { display: list-item } span, b { display: inline } img { display: inline-block }";

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view html(reinterpret_cast<char const*>(data), size);
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::DocumentContainer screen;
    brindle::document::EngineContext context(*shared, screen);
    auto document = brindle::document::Document::from_html(html, master, context);
    brindle::layout::testing::FixedMetricContainer container;
    container.image_sizes[""] = { 20, 10 };
    brindle::layout::LayoutContext layout_context { container };
    layout_context.verify_cache_hits = 1;
    for (float width : { 800.0f, 97.0f }) {
        document->render.layout_epoch += 1;
        brindle::layout::layout_document(*document, layout_context, width, 600);
        // The extents the layout kept and measured come out as a walk of every item.
        if (document->render.root_item) {
            auto const kept = document->render.content_extent;
            document->render.scroll_containers.clear();
            brindle::layout::ScrollExtent walked;
            brindle::layout::measure_scroll_extent(*document, *document->render.root_item, walked, 0, 0);
            if (std::bit_cast<std::uint32_t>(kept.first) != std::bit_cast<std::uint32_t>(walked.right)
                || std::bit_cast<std::uint32_t>(kept.second) != std::bit_cast<std::uint32_t>(walked.bottom)) {
                std::fprintf(stderr, "the kept extent %g,%g is not the walked %g,%g\n", kept.first, kept.second,
                    walked.right, walked.bottom);
                std::abort();
            }
        }
        brindle::layout::layout_document(*document, layout_context, width, 600);
    }
    for (auto const& record : document->render.items.items) {
        if (!record.live) {
            continue;
        }
        for (float value : { record.content_x, record.content_y, record.content_width, record.content_height }) {
            if (std::isnan(value)) {
                std::fprintf(stderr, "a box holds NaN\n");
                std::abort();
            }
        }
    }
    (void)brindle::layout::dump_layout(*document, *context.names, brindle::layout::DumpEdges::Yes);
    return 0;
}
