// shadow-replay: reads host-to-renderer messages on stdin, one JSON object a line
// ({"type":"ops","ops":[...]}, "theme", "safeArea", "frozen"; other lines are skipped),
// applies them to a fresh shadow document, and prints for every batch its violations and
// change record, then the layout document built from the serialisation, in brindle-doc's
// and brindle-layout's formats (format: tools/README.md).

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "shadow/shadow_document.h"
#include "tools/brindle_doc/master_sheet.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace {

using shadow::JsonValue;

class ScreenContainer final : public brindle::document::DocumentContainer { };

int usage()
{
    std::fprintf(stderr, "usage: shadow-replay [--width N] [--height N] [--each] [--html] < messages.log\n");
    return 2;
}

struct Options {
    float width { 800 };
    float height { 600 };
    bool each { false };
    bool html { false };
};

void print_documents(shadow::ShadowDocument const& document, Options const& options)
{
    std::string const html = shadow::serialize_shadow_html(document, {});
    if (options.html) {
        std::cout << "html " << html << "\n";
    }
    ScreenContainer screen;
    screen.viewport_width = options.width;
    screen.viewport_height = options.height;
    brindle::layout::testing::FixedMetricContainer container;
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, screen);
    auto layout = brindle::document::Document::from_html(html, brindle_doc_master_sheet(), context);
    brindle::layout::LayoutContext layout_context { container };
    brindle::layout::layout_document(*layout, layout_context, options.width, options.height);
    std::cout << brindle::document::dump_document(*layout, *context.names);
    std::cout << brindle::layout::dump_layout(*layout, *context.names, brindle::layout::DumpEdges::No);
}

}

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? options.width : options.height) = std::stof(argv[++i]);
        } else if (arg == "--each") {
            options.each = true;
        } else if (arg == "--html") {
            options.html = true;
        } else {
            return usage();
        }
    }
    shadow::ShadowDocument document(0x9e3779b97f4a7c15ull);
    shadow::ShadowHost host;
    std::string line;
    int batch_number = 0;
    while (std::getline(std::cin, line)) {
        auto message = widget_sandbox::json::json_parse_text(line, 128, widget_sandbox::json::LoneSurrogates::Replace);
        if (!message || !message->is_object()) {
            continue;
        }
        auto const* type = message->get("type");
        if (type == nullptr || !type->is_string()) {
            continue;
        }
        std::string_view const kind = type->as_string();
        if (kind == "ops") {
            auto const* ops = message->get("ops");
            std::vector<JsonValue> const empty;
            std::vector<JsonValue> violations;
            document.layout_dirty = false;
            document.apply_batch(ops != nullptr && ops->is_array() ? ops->as_array() : empty, host, violations);
            for (auto& detail : document.pending_violations) {
                shadow::push_violation(violations, std::move(detail));
            }
            document.pending_violations.clear();
            auto const record = document.take_change_record();
            std::cout << "batch " << ++batch_number << (document.layout_dirty ? " layout" : "")
                      << (document.failed ? " failed" : "") << "\n";
            for (auto const& violation : violations) {
                std::cout << "  " << widget_sandbox::json::json_to_string(violation) << "\n";
            }
            std::cout << "  changes " << (record.patchable && !document.failed ? "patchable" : "rebuild")
                      << " attributes " << record.changed_attributes.size() << " texts " << record.changed_texts.size()
                      << "\n";
            if (options.each) {
                print_documents(document, options);
            }
        } else if (kind == "theme") {
            document.theme_pinned = true;
            std::cout << "theme " << (document.apply_color_scheme(message->get("theme")) ? "changed" : "same") << "\n";
        } else if (kind == "safeArea") {
            std::cout << "safeArea " << (document.set_safe_area(message->get("inset")) ? "changed" : "same") << "\n";
        } else if (kind == "frozen") {
            auto const* reason = message->get("reason");
            auto const* fatal = message->get("fatal");
            document.freeze(reason != nullptr && reason->is_string() ? std::string_view(reason->as_string()) : "",
                fatal != nullptr && fatal->is_bool() && fatal->as_bool(), host);
            std::cout << "frozen\n";
        }
    }
    if (!options.each) {
        print_documents(document, options);
    }
    return 0;
}
