// Hit testing and element rectangles of any bytes: the document is created, laid out at two
// widths, painted plainly and twice through kept views (every clip and group must close,
// and the kept paints must give the same list), hit at 64 points with and without pruning
// (the answers must agree), and every element's rectangles, offsets and node id asked.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/hit/element_queries.h"
#include "brindle/hit/element_rect.h"
#include "brindle/hit/hit_test.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/paint/paint_view.h"
#include "brindle/paint/svg_container_adapter.h"

namespace {

// Drives one input through building, layout, painting, hit testing and the rectangle queries,
// using the same document for both widths so that the second round meets the state the first one
// left. Layout comes first in each round because the later steps read its boxes. Where two routes
// should give one answer, a difference ends the process through `fail`. The results of the
// rectangle queries are dropped, so those calls are only exercised.
constexpr std::string_view master
    = "html, body, div, p, li, ol, ul, section { display: block } head, style { display: none }"
      " li { display: list-item } span, b { display: inline } img { display: inline-block } svg { display: block }";

// libFuzzer notices a failure by the process dying, so a broken expectation has to abort;
// returning would let the run go on.
[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The bytes carry no terminating zero, so the length must travel with the pointer.
    std::string_view html(reinterpret_cast<char const*>(data), size);
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::DocumentContainer screen;
    brindle::document::EngineContext context(*shared, screen);
    auto document = brindle::document::Document::from_html(html, master, context);
    brindle::layout::testing::FixedMetricContainer container;
    container.image_sizes[""] = { 20, 10 };
    brindle::layout::LayoutContext layout_context { container };
    for (float width : { 800.0f, 97.0f }) {
        document->render.layout_epoch += 1;
        brindle::layout::layout_document(*document, layout_context, width, 600);
        auto label = [](brindle::element::ElementId id) { return std::to_string(id); };
        brindle::paint::DisplayListRecorder plain(label);
        brindle::paint::PaintSettings settings;
        brindle::paint::Painter(*document, plain, settings).draw_document(0, std::nullopt);
        if (plain.open_pairs() != 0 || plain.unbalanced()) {
            fail("clips or groups left unbalanced");
        }
        // Made anew for each width. The first round below starts with an empty cache and the
        // second with what the first left, so filling and reuse are both compared with the plain
        // paint.
        brindle::paint::PaintViewCache views;
        for (int again = 0; again < 2; ++again) {
            brindle::paint::DisplayListRecorder kept(label);
            brindle::paint::PaintSettings kept_settings;
            brindle::paint::Painter(*document, kept, kept_settings, &views).draw_document(0, std::nullopt);
            if (kept.text() != plain.text()) {
                fail("a paint through kept views differs");
            }
        }
        // Each tester keeps caches of its own, so the unpruned answers owe nothing to the index
        // the pruned one builds.
        brindle::hit::HitTester pruned(*document);
        brindle::hit::HitTester unpruned(*document);
        unpruned.set_pruning(false);
        // Points sit at the centres of an 8 x 8 grid that reaches down to the end of tall content.
        // At width 800 and bottom 600, x runs from 50 to 750 and y from 37.5 to 562.5.
        float const bottom = std::max(600.0f, document->render.content_extent.second);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                float const x = (static_cast<float>(column) + 0.5f) * width / 8;
                float const y = (static_cast<float>(row) + 0.5f) * bottom / 8;
                if (pruned.element_at(x, y) != unpruned.element_at(x, y)) {
                    fail("pruning changed a hit");
                }
            }
        }
        // The plain recording has been compared by now, so measuring through it cannot upset the
        // check above.
        brindle::paint::SvgContainerAdapter measure(plain);
        brindle::hit::RectContext const rects { *context.names, &measure };
        // Ids are used as plain indexes here, which brings in elements without a render item too.
        for (brindle::element::ElementId id = 0; id < document->elements.size(); ++id) {
            (void)brindle::hit::element_visual_rect(*document, rects, id);
            (void)brindle::hit::element_client_rects(*document, id);
            brindle::render_item::BoxRect out;
            (void)brindle::hit::nearest_node_id(*document, id, &rects, &out);
            if (auto handle = brindle::hit::live_render_item(*document, id)) {
                (void)brindle::hit::element_offset(*document, *handle);
            }
        }
        if (document->render.root_item) {
            // `descendant_extent` only raises these, so they start far below ordinary coordinates.
            float right = -1e30f;
            float far_bottom = -1e30f;
            brindle::hit::descendant_extent(*document, rects, *document->render.root_item, right, far_bottom, true);
        }
    }
    return 0;
}
