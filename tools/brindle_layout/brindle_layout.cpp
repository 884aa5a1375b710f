// brindle-layout: reads HTML on stdin, creates the document with the master sheet and a
// fixed-metric container, lays it out at the given width and prints the render tree, or
// with --paint its display list and paint record, or with --png that drawing painted into a
// PNG picture on white (format: tools/README.md).

#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/css_properties/computed_value_text.h"
#include "brindle/document/document.h"
#include "brindle/hit/element_queries.h"
#include "brindle/hit/hit_test.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/paint/paint_view.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"
#include "tools/brindle_doc/master_sheet.h"
#include "tools/brindle_doc/standard_input.h"
#include "tools/brindle_layout/raster_container.h"
#include "tools/raster/raster.h"

namespace {

using brindle::document::Document;

// The container the document and its styles are created with. Layout measures through the separate
// fixed-metric container, so the viewport size is set here and the --image sizes there.
class ScreenContainer final : public brindle::document::DocumentContainer {
    // `split_text` is the default one (false if it is ever overridden).
    bool derived_splits_words_by_default() const override { return true; }
};

// Returns the exit status, so that a parsing branch can print the message and leave main in one
// statement.
int usage()
{
    std::fprintf(stderr,
        "usage: brindle-layout [--width N] [--height N] [--edges] [--verify] [--computed P,Q,...] "
        "[--image URL=WxH]... [--scroll ID=X,Y]... [--paint] [--png OUT] [--hit X,Y]... [--hit-grid N] < page.html\n");
    return 2;
}

}

// Parses, lays out, then runs one output mode. The modes are tried in the order hit testing,
// --png, --paint, layout dump, and each returns, so an earlier one hides the later: with --hit and
// --png together no picture is written. The --computed lines and the mismatch count belong to the
// layout dump alone.
int main(int argc, char** argv)
{
    ScreenContainer screen;
    brindle::layout::testing::FixedMetricContainer container;
    float width = 800;
    float height = 600;
    bool edges = false;
    bool verify = false;
    bool paint = false;
    std::string png;
    std::vector<std::string> computed;
    // One --scroll request. It is kept until after the first layout, because the scroll state it
    // changes hangs on render items.
    struct Scroll {
        std::string id;
        float x;
        float y;
    };
    // Applied in command-line order, so for the same id the last request stays.
    std::vector<Scroll> scrolls;
    std::vector<std::pair<float, float>> hits;
    int hit_grid = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? width : height) = std::stof(argv[++i]);
        } else if (arg == "--edges") {
            edges = true;
        } else if (arg == "--verify") {
            verify = true;
        } else if (arg == "--paint") {
            paint = true;
        } else if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--hit" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto comma = spec.find(',');
            if (comma == std::string::npos) {
                return usage();
            }
            hits.emplace_back(std::stof(spec.substr(0, comma)), std::stof(spec.substr(comma + 1)));
        } else if (arg == "--hit-grid" && i + 1 < argc) {
            hit_grid = std::stoi(argv[++i]);
            // Zero is the default and means no grid, so it is refused as an argument. It is also
            // the step of both grid loops below, which would not advance with it.
            if (hit_grid <= 0) {
                return usage();
            }
        } else if (arg == "--scroll" && i + 1 < argc) {
            std::string spec = argv[++i];
            // Split at the last '=' and the last ',', so the id may contain either: "a=b=5,7"
            // gives the id "a=b" with x 5 and y 7. "a,b=5" is refused, because its only comma
            // stands before the '='.
            auto equals = spec.rfind('=');
            auto comma = spec.rfind(',');
            if (equals == std::string::npos || comma == std::string::npos || comma < equals) {
                return usage();
            }
            scrolls.push_back({ spec.substr(0, equals), std::stof(spec.substr(equals + 1, comma - equals - 1)),
                std::stof(spec.substr(comma + 1)) });
        } else if (arg == "--computed" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            // Empty names between commas are kept here: "a,,b" asks for three properties, the
            // middle one empty.
            for (std::string name; std::getline(list, name, ',');) {
                computed.push_back(name);
            }
        } else if (arg == "--image" && i + 1 < argc) {
            std::string spec = argv[++i];
            // The last '=' ends the URL, so one with a query works: in "u?a=1=20x10" the split
            // falls at the second '=', giving the URL "u?a=1", width 20 and height 10. An 'x'
            // inside the URL does no harm, as the last one is taken.
            auto equals = spec.rfind('=');
            auto times = spec.rfind('x');
            if (equals == std::string::npos || times == std::string::npos || times < equals) {
                return usage();
            }
            // A URL given twice keeps its last size.
            container.image_sizes[spec.substr(0, equals)]
                = { std::stof(spec.substr(equals + 1, times - equals - 1)), std::stof(spec.substr(times + 1)) };
        } else {
            return usage();
        }
    }
    // Set before from_html, which builds the document through a context that holds this container.
    screen.viewport_width = width;
    screen.viewport_height = height;
    std::string html = read_standard_input();
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, screen);
    auto document = Document::from_html(html, brindle_doc_master_sheet(), context);
    brindle::layout::LayoutContext layout_context { container };
    // Has to be set before the first layout call, since the same layout context serves every
    // layout below.
    layout_context.verify_cache_hits = verify ? 1 : 0;
    brindle::layout::layout_document(*document, layout_context, width, height);
    if (verify) {
        // A second layout at the same width is served from the caches and checked.
        brindle::layout::layout_document(*document, layout_context, width, height);
    }
    if (!scrolls.empty()) {
        // Scrolled as a script would scroll them; the next layout clamps the offsets.
        for (Scroll const& scroll : scrolls) {
            // There is no break after a match, so all elements with this id are scrolled, not just
            // the first. An id that matches nothing is passed over silently.
            for (brindle::element::ElementId id = 0; id < document->elements.size(); ++id) {
                auto const& record = document->elements[id];
                auto found = record.element_fields().attributes.find("id");
                if (!brindle::element::is_html_kind(record.kind) || found == record.element_fields().attributes.end()
                    || found->second != scroll.id) {
                    continue;
                }
                // An element can have several render items. Handles that are no longer live are
                // skipped before item() is called on them, and items without scroll state stay as
                // they are.
                for (auto handle : record.render_items) {
                    auto& items = document->render.items;
                    if (items.is_live(handle) && items.item(handle).scroll_state()) {
                        items.item(handle).edit_owners().scroll->offset_x = scroll.x;
                        items.item(handle).edit_owners().scroll->offset_y = scroll.y;
                    }
                }
            }
        }
        // One layout serves all the requests. It must come before any output, because the offsets
        // written above are still the raw numbers from the command line.
        brindle::layout::layout_document(*document, layout_context, width, height);
    }
    if (!hits.empty() || hit_grid > 0) {
        // The element a script's elementFromPoint names: anonymous boxes, texts and generated
        // content stand for the nearest element above them.
        auto named = [&](brindle::element::ElementId id) {
            // Climbs until a plain element is reached: a hit on a text inside a span is reported
            // as the span. A record without a parent is labelled whatever its kind, which ends the
            // loop at the top of the tree.
            while (true) {
                auto const& record = document->elements[id];
                bool const plain = brindle::element::is_html_kind(record.kind) && !record.refcounted
                    && record.kind != brindle::element::kind_before && record.kind != brindle::element::kind_after;
                if (plain || !record.parent) {
                    return brindle::layout::element_label(*document, *context.names, id);
                }
                id = *record.parent;
            }
        };
        // What a script's elementFromPoint skips: boxes whose pointer-events is none.
        brindle::hit::HitTester tester(
            *document, [&](brindle::document::Document const& laid, brindle::render_item::RenderItemHandle handle) {
                // True lets the box take part in the hit test. The value is looked up on the
                // element of the render item, not on the item itself.
                return brindle::hit::pointer_events(laid, *context.names, laid.render.items.item(handle).element)
                    != "none";
            });
        // Prints one line per point, "X Y LABEL", with the word none where no box was hit. Both
        // coordinates go through the formatter for sixty-fourths.
        auto report = [&](float x, float y) {
            auto hit = tester.element_at(x, y);
            std::cout << brindle::layout::format_sixty_fourths(x) << " " << brindle::layout::format_sixty_fourths(y)
                      << " " << (hit ? named(*hit) : std::string("none")) << "\n";
        };
        for (auto const& [x, y] : hits) {
            report(x, y);
        }
        if (hit_grid > 0) {
            // The centre of every cell of the grid, on whole pixels: a reference browser
            // rounds the points it is asked to whole pixels.
            for (int y = hit_grid / 2; y < static_cast<int>(height); y += hit_grid) {
                // With a step of 50 and a width of 120 the points are 25 and 75; the next, 125,
                // lies outside, so the narrow last column gets none. Integer division keeps points
                // whole: a step of 5 starts at 2, a step of 1 at 0.
                for (int x = hit_grid / 2; x < static_cast<int>(width); x += hit_grid) {
                    report(static_cast<float>(x), static_cast<float>(y));
                }
            }
        }
        return 0;
    }
    if (!png.empty()) {
        // The widget container draws through a fake messenger; the raster paints its list.
        auto [messenger, client] = document::testing::FakeMessenger::make();
        // Declared before the raster container, which keeps a reference to it and hands most
        // drawing calls on to it.
        document::WidgetContainer widget(client);
        widget.set_platform_width(width, 1);
        widget.viewport_height = static_cast<std::int32_t>(height);
        // The screen container is passed for the fonts because the document was created with it:
        // the font handles in the computed styles are looked up there when a text is drawn.
        brindle_layout_tool::RasterContainer raster_container(screen, widget);
        // The raster container answers image sizes from its own map, so it needs the sizes layout
        // used; otherwise each image would count as 0 by 0 while painting.
        raster_container.image_sizes = container.image_sizes;
        brindle::paint::PaintSettings settings;
        brindle::paint::Painter painter(*document, raster_container, settings);
        painter.draw_document(0, std::nullopt);
        // The list is taken only after draw_document has returned, when all operations are in.
        // Fractional sizes round up, so a width of 800.5 gives a picture 801 pixels wide and the
        // last partial pixel is kept.
        if (!raster::write_png_file(png, raster_container.take_display_list(),
                { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)), 1, 0xFFFFFFFF })) {
            std::fprintf(stderr, "brindle-layout: could not write %s\n", png.c_str());
            return 1;
        }
        return 0;
    }
    if (paint) {
        auto label = [&](brindle::element::ElementId id) {
            return brindle::layout::element_label(*document, *context.names, id);
        };
        brindle::paint::DisplayListRecorder recorder(label);
        recorder.image_sizes = container.image_sizes;
        brindle::paint::PaintSettings settings;
        // An engaged optional is what the painter writes its record into. It is dereferenced below
        // without a test, so this line has to stay ahead of the painter.
        settings.paint_record.emplace();
        brindle::paint::Painter painter(*document, recorder, settings);
        painter.draw_document(0, std::nullopt);
        // The same paint twice more through kept views, as the renderer paints an unchanged
        // document: each must give the same list and record.
        brindle::paint::PaintViewCache views;
        for (int again = 0; again < 2; ++again) {
            // A fresh recorder for each pass, since text() gathers everything drawn into it and a
            // shared one would hold both passes.
            brindle::paint::DisplayListRecorder kept(label);
            kept.image_sizes = container.image_sizes;
            brindle::paint::PaintSettings kept_settings;
            kept_settings.paint_record.emplace();
            brindle::paint::Painter kept_painter(*document, kept, kept_settings, &views);
            kept_painter.draw_document(0, std::nullopt);
            // Compares the drawing and the record separately, as either could differ alone. On a
            // difference nothing goes to standard output and the status is 1.
            if (kept.text() != recorder.text() || *kept_settings.paint_record != *settings.paint_record) {
                std::fprintf(stderr, "brindle-layout: a paint through kept views differs\n");
                return 1;
            }
        }
        std::cout << recorder.text() << "paint record\n";
        for (auto handle : *settings.paint_record) {
            std::cout << "  " << label(document->render.items.item(handle).element) << "\n";
        }
        // The status also checks the nesting: it is 0 only if no pair was left open and none was
        // unbalanced. The list is printed first, so a failing run still shows what was drawn.
        return recorder.open_pairs() == 0 && !recorder.unbalanced() ? 0 : 1;
    }
    std::cout << brindle::layout::dump_layout(
        *document, *context.names, edges ? brindle::layout::DumpEdges::Yes : brindle::layout::DumpEdges::No);
    // The count is only printed; mismatches do not change the exit status.
    if (verify) {
        std::cout << "mismatches " << document->render.layout_cache_mismatches << "\n";
    }
    if (!computed.empty()) {
        // Goes by element index, not by tree order, and so also visits elements that are not
        // attached to the root.
        for (brindle::element::ElementId id = 0; id < document->elements.size(); ++id) {
            auto const& record = document->elements[id];
            if (!brindle::element::is_html_kind(record.kind) || record.refcounted) {
                continue;
            }
            std::cout << "computed " << *context.names->name_of(record.tag);
            if (auto found = record.element_fields().attributes.find("id");
                found != record.element_fields().attributes.end()) {
                std::cout << "#" << found->second;
            }
            for (std::string_view name : record.element_fields().class_names) {
                std::cout << "." << name;
            }
            for (std::string const& name : computed) {
                auto value = brindle::css_properties::computed_value_text(*record.computed_style, name);
                // A property without a value text prints as "?", which keeps the columns the same
                // for every element.
                std::cout << " " << name << "=" << (value ? *value : "?");
            }
            std::cout << "\n";
        }
    }
    return 0;
}
