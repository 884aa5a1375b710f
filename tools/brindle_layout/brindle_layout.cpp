// brindle-layout: reads HTML on stdin, creates the document with the master sheet and a
// fixed-metric container, lays it out at the given width and prints the render tree
// (format: tools/README.md).

#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/css_properties/computed_value_text.h"
#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "tools/brindle_doc/master_sheet.h"

namespace {

using brindle::document::Document;

class ScreenContainer final : public brindle::document::DocumentContainer { };

int usage()
{
    std::fprintf(stderr,
        "usage: brindle-layout [--width N] [--height N] [--edges] [--verify] [--computed P,Q,...] "
        "[--image URL=WxH]... < page.html\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    ScreenContainer screen;
    brindle::layout::testing::FixedMetricContainer container;
    float width = 800;
    float height = 600;
    bool edges = false;
    bool verify = false;
    std::vector<std::string> computed;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? width : height) = std::stof(argv[++i]);
        } else if (arg == "--edges") {
            edges = true;
        } else if (arg == "--verify") {
            verify = true;
        } else if (arg == "--computed" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) {
                computed.push_back(name);
            }
        } else if (arg == "--image" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto equals = spec.rfind('=');
            auto times = spec.rfind('x');
            if (equals == std::string::npos || times == std::string::npos || times < equals) {
                return usage();
            }
            container.image_sizes[spec.substr(0, equals)]
                = { std::stof(spec.substr(equals + 1, times - equals - 1)), std::stof(spec.substr(times + 1)) };
        } else {
            return usage();
        }
    }
    screen.viewport_width = width;
    screen.viewport_height = height;
    std::string html((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, screen);
    auto document = Document::from_html(html, brindle_doc_master_sheet(), context);
    brindle::layout::LayoutContext layout_context { container };
    layout_context.verify_cache_hits = verify ? 1 : 0;
    brindle::layout::layout_document(*document, layout_context, width, height);
    if (verify) {
        // A second layout at the same width is served from the caches and checked.
        brindle::layout::layout_document(*document, layout_context, width, height);
    }
    std::cout << brindle::layout::dump_layout(
        *document, *context.names, edges ? brindle::layout::DumpEdges::Yes : brindle::layout::DumpEdges::No);
    if (verify) {
        std::cout << "mismatches " << document->render.layout_cache_mismatches << "\n";
    }
    if (!computed.empty()) {
        for (brindle::element::ElementId id = 0; id < document->elements.size(); ++id) {
            auto const& record = document->elements[id];
            if (!brindle::element::is_html_kind(record.kind) || record.refcounted) {
                continue;
            }
            std::cout << "computed " << *context.names->name_of(record.tag);
            if (auto found = record.attributes.find("id"); found != record.attributes.end()) {
                std::cout << "#" << found->second;
            }
            for (std::string const& name : record.class_names) {
                std::cout << "." << name;
            }
            for (std::string const& name : computed) {
                auto value = brindle::css_properties::computed_value_text(*record.computed_style, name);
                std::cout << " " << name << "=" << (value ? *value : "?");
            }
            std::cout << "\n";
        }
    }
    return 0;
}
