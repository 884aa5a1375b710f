// brindle-paint: reads HTML on stdin, builds the document through the widget container over
// a fake messenger with an Ahem-like font, lays it out at --width and prints the display
// list, one paint operation a line, then the counts of what the messenger was asked.

#include <cstdio>
#include <iostream>
#include <string>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_walk.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"
#include "tools/brindle_doc/master_sheet.h"
#include "tools/brindle_doc/standard_input.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: brindle-paint [--width N] [--height N] [--counts] < page.html\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    float width = 360;
    float height = 600;
    bool counts = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? width : height) = std::stof(argv[++i]);
        } else if (arg == "--counts") {
            counts = true;
        } else {
            return usage();
        }
    }
    auto [messenger, client] = document::testing::FakeMessenger::make();
    document::WidgetContainer container(client);
    container.set_platform_width(width, 1);
    container.viewport_height = static_cast<std::int32_t>(height);
    std::string html = read_standard_input();
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, container);
    auto built = brindle::document::Document::from_html(html, brindle_doc_master_sheet(), context);
    brindle::layout::LayoutContext layout_context { container };
    brindle::layout::layout_document(*built, layout_context, width, height);
    brindle::paint::PaintSettings settings;
    brindle::paint::Painter painter(*built, container, settings);
    painter.draw_document(0, std::nullopt);
    for (auto const& op : container.take_display_list()) {
        std::cout << document::paint_op_text(op) << "\n";
    }
    for (auto const& text : container.take_violations()) {
        std::cout << "violation " << text << "\n";
    }
    if (counts) {
        std::cout << "fonts " << messenger->font_requests << " widths " << messenger->width_requests << " batches "
                  << messenger->batch_requests << " images " << messenger->image_requests << "\n";
    }
    return 0;
}
