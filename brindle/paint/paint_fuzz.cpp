// Paint of any bytes: the document is created, laid out at two widths and painted whole,
// once plainly and once culled to a viewport, into a recording container; every clip and
// group must close, and every suspend must resume.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"

namespace {

// Covers block, list-item, inline, inline-block and undisplayed elements, so that random markup
// can reach each of these kinds of layout.
constexpr std::string_view master
    = "html, body, div, p, li, ol, ul, section { display: block } head, style { display: none }"
      " li { display: list-item } span, b { display: inline } img { display: inline-block }";

}

// libFuzzer calls this many times in one process, so everything is made anew here. Locals are
// destroyed in reverse order: the document goes before the contexts it was made with.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The bytes are viewed with their length, so zero bytes inside the input are kept and no
    // terminator is needed.
    std::string_view html(reinterpret_cast<char const*>(data), size);
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::DocumentContainer screen;
    brindle::document::EngineContext context(*shared, screen);
    auto document = brindle::document::Document::from_html(html, master, context);
    brindle::layout::testing::FixedMetricContainer container;
    container.image_sizes[""] = { 20, 10 };
    brindle::layout::LayoutContext layout_context { container };
    // One document serves both widths, so the narrow layout starts from what the wide one left
    // behind.
    for (float width : { 800.0f, 97.0f }) {
        document->render.layout_epoch += 1;
        brindle::layout::layout_document(*document, layout_context, width, 600);
        for (std::uint8_t cull : { 0, 1 }) {
            brindle::paint::DisplayListRecorder recorder([](brindle::element::ElementId) { return std::string(); });
            brindle::paint::PaintSettings settings;
            settings.paint_record.emplace();
            settings.cull_by_clip = cull;
            brindle::paint::Painter painter(*document, recorder, settings);
            painter.draw_document(0, brindle::render_item::BoxRect { 0, 0, width, 600 });
            // abort() makes the fuzzer report the input and keep it; a plain return would count as
            // a pass.
            if (recorder.open_pairs() != 0 || recorder.unbalanced()) {
                std::fprintf(stderr, "clips or groups left unbalanced\n");
                std::abort();
            }
        }
    }
    return 0;
}
