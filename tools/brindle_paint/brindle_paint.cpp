// brindle-paint: reads HTML on stdin, builds the document through the widget container over
// a fake messenger with an Ahem-like font, lays it out at --width and prints the display
// list, one paint operation a line, then the counts of what the messenger was asked; or,
// with --cs, the computed-style answers of the elements named; or, with --png, the
// display list painted into a PNG picture on white.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/hit/element_rect.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/paint/svg_container_adapter.h"
#include "brindle/string_id/string_id_table.h"
#include "computed_style/element_style.h"
#include "css/ua_sheet.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"
#include "tools/brindle_doc/master_sheet.h"
#include "tools/brindle_doc/standard_input.h"
#include "tools/raster/raster.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/profile/widget_profile.h"

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: brindle-paint [--width N] [--height N] [--counts] [--boxes] [--cs ID[::before|::after]]...\n"
        "                     [--png OUT [--dpr N]] [--widget-sheet] < page.html\n");
    return 2;
}

// Every HTML element's border box in document order (the union over its live render
// items), `tag#id.class x y w h` to 1/64 px; content inside an inline svg gives the bounds
// of its geometry, other elements without a live item zeros.
void print_boxes(brindle::document::Document const& document, brindle::string_id::StringIdTable& names,
    document::WidgetContainer& container)
{
    brindle::paint::SvgContainerAdapter measure(container);
    brindle::hit::RectContext const rects { names, &measure };
    auto text = [](float v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", std::round(v * 64) / 64);
        return std::string(buffer);
    };
    for (std::uint32_t element = 0; element < document.elements.size(); ++element) {
        auto const& record = document.elements[element];
        if (!brindle::element::is_html_kind(record.kind) || record.kind == brindle::element::kind_before
            || record.kind == brindle::element::kind_after) {
            continue;
        }
        std::string name = brindle::element::Element::tag_name(document.elements, names, element);
        if (name == "head" || name == "script" || name == "style" || name == "title" || name == "meta") {
            continue;
        }
        bool in_head = false;
        for (auto at = record.parent; at; at = document.elements[*at].parent) {
            in_head = in_head || brindle::element::Element::tag_name(document.elements, names, *at) == "head";
        }
        if (in_head) {
            continue;
        }
        if (auto id = record.element_fields().attributes.find("id"); id != record.element_fields().attributes.end()) {
            name += "#" + id->second;
        }
        if (auto classes = record.element_fields().attributes.find("class");
            classes != record.element_fields().attributes.end()) {
            std::string_view rest = classes->second;
            while (!rest.empty()) {
                auto const start = rest.find_first_not_of(" \t\n\f\r");
                if (start == std::string_view::npos) {
                    break;
                }
                rest.remove_prefix(start);
                auto const end = std::min(rest.find_first_of(" \t\n\f\r"), rest.size());
                name += "." + std::string(rest.substr(0, end));
                rest.remove_prefix(end);
            }
        }
        // Content inside an inline svg has no box of its own: the bounds of its geometry.
        auto const b = brindle::hit::live_render_item(document, element)
            ? brindle::hit::element_border_box(document, element)
            : brindle::hit::element_rect(document, rects, element);
        std::cout << name << " " << text(b.x) << " " << text(b.y) << " " << text(b.width) << " " << text(b.height)
                  << "\n";
    }
}

// The id attribute of an HTML element, or none.
std::optional<std::string_view> id_of(brindle::element::ElementRecord const& record)
{
    auto found = record.element_fields().attributes.find("id");
    if (!brindle::element::is_html_kind(record.kind) || found == record.element_fields().attributes.end()) {
        return std::nullopt;
    }
    return found->second;
}

// One line per query, `ID JSON`: the element whose id attribute is ID ("*": every element
// with an id, in document order), with the pseudo-element after "::" or ":"; `ID {}` when
// no element has that id.
void print_computed_styles(brindle::document::Document const& document, computed_style::SnapshotSource const& source,
    std::vector<std::string> const& queries)
{
    for (auto const& query : queries) {
        std::string_view id = query;
        std::string_view pseudo;
        if (auto colon = id.find(':'); colon != std::string_view::npos) {
            pseudo = id.substr(colon);
            id = id.substr(0, colon);
        }
        bool found = false;
        for (std::uint32_t element = 0; element < document.elements.size(); ++element) {
            auto const own = id_of(document.elements[element]);
            if (!own || (id != "*" && *own != id)) {
                continue;
            }
            found = true;
            auto const answer = computed_style::element_computed_style(source, element, pseudo, {});
            std::cout << *own << pseudo << " " << widget_sandbox::json::json_to_string(answer) << "\n";
            if (id != "*") {
                break;
            }
        }
        if (!found && id != "*") {
            std::cout << query << " {}\n";
        }
    }
}

}

int main(int argc, char** argv)
{
    float width = 360;
    float height = 600;
    bool counts = false;
    std::vector<std::string> queries;
    std::string png;
    bool boxes = false;
    double ratio = 1;
    bool widget_sheet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? width : height) = std::stof(argv[++i]);
        } else if (arg == "--counts") {
            counts = true;
        } else if (arg == "--cs" && i + 1 < argc) {
            queries.emplace_back(argv[++i]);
        } else if (arg == "--boxes") {
            boxes = true;
        } else if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--dpr" && i + 1 < argc) {
            ratio = std::stod(argv[++i]);
        } else if (arg == "--widget-sheet") {
            widget_sheet = true;
        } else {
            return usage();
        }
    }
    auto [messenger, client] = document::testing::FakeMessenger::make();
    document::WidgetContainer container(client);
    container.set_platform_width(width, ratio);
    container.viewport_height = static_cast<std::int32_t>(height);
    std::string html = read_standard_input();
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, container);
    // A hosted widget's user-agent sheet, as the renderer assembles it before any theme: the
    // master sheet, the form controls' rules, then the widget profile's sheet.
    std::string const sheet = widget_sheet ? css::assemble_ua_sheet(brindle_doc_master_sheet(),
                                  widget_sandbox::profile::widget_profile_ua_stylesheet(), {})
                                           : std::string(brindle_doc_master_sheet());
    auto built = brindle::document::Document::from_html(html, sheet, context);
    brindle::layout::LayoutContext layout_context { container };
    brindle::layout::layout_document(*built, layout_context, width, height);
    if (boxes) {
        print_boxes(*built, *context.names, container);
        return 0;
    }
    if (!queries.empty()) {
        print_computed_styles(*built, { *built, *context.names, &container }, queries);
        return 0;
    }
    brindle::paint::PaintSettings settings;
    brindle::paint::Painter painter(*built, container, settings);
    painter.draw_document(0, std::nullopt);
    auto const items = container.take_display_list();
    if (!png.empty()) {
        if (!raster::write_png_file(png, items,
                { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)), ratio, 0xFFFFFFFF })) {
            std::fprintf(stderr, "brindle-paint: could not write %s\n", png.c_str());
            return 1;
        }
        return 0;
    }
    for (auto const& op : items) {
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
