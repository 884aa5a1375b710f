// A page of any bytes built through the widget container over the fake messenger, laid out
// at two widths and drawn, the second time with reduced effects: every clip, layer and
// filter the container writes must close, and the image store must stay within its limits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_walk.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"

namespace {

// The master sheet handed to from_html with each page. Its list-item and inline-block rules let
// bare li and img tags in the random bytes take part in layout as markers and image boxes, without
// the page having to carry a style of its own.
constexpr std::string_view master
    = "html, body, div, p, li, ol, ul, section { display: block } head, style { display: none }"
      " li { display: list-item } span, b { display: inline } img { display: inline-block }";

// Keeps one running sum per kind of scope, +1 for a push and -1 for a pop. Layers and filters may
// not dip below zero at any operation, so a pop followed by its push aborts though the sum is
// zero. Clips may dip midway; their sum is judged at the end.
void check_balanced(document::DisplayList const& ops)
{
    long clips = 0, layers = 0, filters = 0;
    for (auto const& op : ops) {
        clips += op.kind == document::PaintOpKind::PushClip ? 1 : op.kind == document::PaintOpKind::PopClip ? -1 : 0;
        layers += op.kind == document::PaintOpKind::PushLayer ? 1 : op.kind == document::PaintOpKind::PopLayer ? -1 : 0;
        filters += op.kind == document::PaintOpKind::PushFilter ? 1
            : op.kind == document::PaintOpKind::PopFilter       ? -1
                                                                : 0;
        if (layers < 0 || filters < 0) {
            std::fprintf(stderr, "a pop before its push\n");
            std::abort();
        }
    }
    if (clips != 0 || layers != 0 || filters != 0) {
        std::fprintf(stderr, "clips, layers or filters left open\n");
        std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The input has no terminator and may hold zero bytes, so the length must come from size.
    std::string_view html(reinterpret_cast<char const*>(data), size);
    auto [messenger, client] = document::testing::FakeMessenger::make();
    document::WidgetContainer container(client);
    container.set_platform_width(320, 2);
    container.set_canvas_sizes({ { 1, 30, 20 } });
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, container);
    auto built = brindle::document::Document::from_html(html, master, context);
    brindle::layout::LayoutContext layout_context { container };
    // Both passes use the same document and container, so what the first leaves behind is still
    // there in the second. 61 pixels is narrow enough to force breaks that 320 does not.
    for (float width : { 320.0f, 61.0f }) {
        built->render.layout_epoch += 1;
        brindle::layout::layout_document(*built, layout_context, width, 600);
        brindle::paint::PaintSettings settings;
        brindle::paint::Painter painter(*built, container, settings);
        painter.draw_document(0, std::nullopt);
        // Taking the list also empties it, so each pass is judged on its own operations.
        check_balanced(container.take_display_list());
        // Set after the first pass has been drawn, so the first runs with full effects and the
        // second with reduced ones.
        container.effects_reduced = true;
    }
    // Checked once, after both passes, so the limits must hold for what the two add up to.
    if (container.image_sources_counted() > 4096
        || container.take_violations().size() > document::max_pending_violations) {
        std::fprintf(stderr, "image limits passed\n");
        std::abort();
    }
    return 0;
}
