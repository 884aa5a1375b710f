// brindle-layout: reads HTML on stdin, creates the document with the master sheet and a
// fixed-metric container, lays it out at the given width and prints the render tree
// (format: tools/README.md).

#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "tools/brindle_doc/master_sheet.h"

namespace {

using brindle::document::Document;
using brindle::element::ComputedStyle;

class ScreenContainer final : public brindle::document::DocumentContainer { };

std::string length_text(brindle::css_length::CssLength const& length)
{
    if (length.predefined) {
        return "auto";
    }
    if (length.unit == brindle::css_length::unit_percentage) {
        return brindle::layout::format_sixty_fourths(length.value) + "%";
    }
    return brindle::layout::format_sixty_fourths(brindle::css_length::CssLength::number_value(length)) + "px";
}

std::string computed_value(ComputedStyle const& style, std::string_view name)
{
    static char const* const displays[]
        = { "none", "block", "inline", "inline-block", "inline-table", "list-item", "table", "table-caption",
              "table-cell", "table-column", "table-column-group", "table-footer-group", "table-header-group",
              "table-row", "table-row-group", "inline-text", "flex", "inline-flex", "grid", "inline-grid" };
    static char const* const positions[] = { "static", "relative", "absolute", "fixed", "sticky" };
    static char const* const floats[] = { "none", "left", "right" };
    if (name == "display") {
        return style.display < std::size(displays) ? displays[style.display] : "?";
    }
    if (name == "position") {
        return style.position < std::size(positions) ? positions[style.position] : "?";
    }
    if (name == "float") {
        return style.float_ < std::size(floats) ? floats[style.float_] : "?";
    }
    struct Field {
        char const* name;
        brindle::css_length::CssLength ComputedStyle::*field;
    };
    static Field const fields[] = { { "width", &ComputedStyle::width }, { "height", &ComputedStyle::height },
        { "margin-left", &ComputedStyle::margin_left }, { "margin-right", &ComputedStyle::margin_right },
        { "margin-top", &ComputedStyle::margin_top }, { "margin-bottom", &ComputedStyle::margin_bottom },
        { "padding-left", &ComputedStyle::padding_left }, { "padding-right", &ComputedStyle::padding_right },
        { "padding-top", &ComputedStyle::padding_top }, { "padding-bottom", &ComputedStyle::padding_bottom },
        { "font-size", &ComputedStyle::font_size } };
    for (Field const& field : fields) {
        if (name == field.name) {
            return length_text(style.*field.field);
        }
    }
    if (name == "line-height") {
        return brindle::layout::format_sixty_fourths(style.line_height_px) + "px";
    }
    return "?";
}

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
            for (std::string const& name : computed) {
                std::cout << " " << name << "=" << computed_value(record.computed_style, name);
            }
            std::cout << "\n";
        }
    }
    return 0;
}
