// shadow-replay: reads host-to-renderer messages on stdin, one JSON object a line
// ({"type":"ops","ops":[...]}, "theme", "safeArea", "frozen"; other lines are skipped),
// applies them to a fresh shadow document, and prints for every batch its violations and
// change record and how the layout document took it (its attribute and text changes patched
// into their holes, its serialisation patched in by literal matching or re-parse, or
// rebuilt), then the layout document, in brindle-doc's and
// brindle-layout's formats (format: tools/README.md).

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/patch_entry.h"
#include "brindle/patch/property_patch.h"
#include "shadow/shadow_document.h"
#include "tools/brindle_doc/master_sheet.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace {

using shadow::JsonValue;

class ScreenContainer final : public brindle::document::DocumentContainer {
    // `split_text` is the default one (false if it is ever overridden).
    bool derived_splits_words_by_default() const override { return true; }
};

int usage()
{
    std::fprintf(
        stderr, "usage: shadow-replay [--width N] [--height N] [--each] [--html] [--rebuild] < messages.log\n");
    return 2;
}

struct Options {
    float width { 800 };
    float height { 600 };
    bool each { false };
    bool html { false };
    bool rebuild { false };
};

// The layout document kept across batches, patched to every new serialisation unless
// `--rebuild` asks for a build each time.
class Layout {
public:
    explicit Layout(Options const& options)
        : m_options(options)
        , m_shared(brindle::document::make_shared_engine_context())
        , m_context(*m_shared, m_screen)
    {
        m_screen.viewport_width = options.width;
        m_screen.viewport_height = options.height;
        // Texts replaced word by word are measured as the layout below measures them.
        m_context.measure_text
            = [this](std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const& metrics) {
                  return m_metrics.text_width(text, font, metrics);
              };
    }

    // Brings the layout document to the shadow document: the attribute and text changes of
    // `record` straight into their holes when they are all it holds, else the document's
    // serialisation; the road taken.
    std::string update(shadow::ShadowDocument const& document, shadow::ChangeRecord const* record)
    {
        m_html = shadow::serialize_shadow_html(document, {});
        std::string const& html = m_html;
        std::string road = "rebuild";
        bool kept = false;
        std::uint8_t changed = 0;
        brindle::patch::PatchRoad taken = brindle::patch::PatchRoad::none;
        if (m_document && !m_options.rebuild && record && patch_properties(document, *record, changed)) {
            road = "properties";
            kept = m_document->patching.layout_kept != 0;
        } else if (m_document && !m_options.rebuild
            && brindle::patch::patch_from_html(*m_document, m_context, html, changed, &taken)) {
            road = taken == brindle::patch::PatchRoad::literal ? "literal" : "re-parse";
            kept = m_document->patching.layout_kept != 0;
            m_node_ids = brindle::patch::index_node_ids(*m_document);
        } else {
            m_document = brindle::document::Document::from_html(html, brindle_doc_master_sheet(), m_context);
            m_node_ids = brindle::patch::index_node_ids(*m_document);
        }
        std::vector<brindle::element::ElementId> held;
        for (auto const& [node, element] : m_node_ids) {
            held.push_back(element);
        }
        brindle::patch::recycle_detached_records(*m_document, held);
        if (!kept) {
            brindle::layout::LayoutContext layout_context { m_metrics };
            brindle::layout::layout_document(*m_document, layout_context, m_options.width, m_options.height);
        }
        return road + (road != "rebuild" ? (changed ? " changed" : " same") : "") + (kept ? " layout_kept" : "");
    }

    void print()
    {
        if (!m_document) {
            return;
        }
        if (m_options.html) {
            std::cout << "html " << m_html << "\n";
        }
        std::cout << brindle::document::dump_document(*m_document, *m_context.names);
        std::cout << brindle::layout::dump_layout(*m_document, *m_context.names, brindle::layout::DumpEdges::No);
    }

private:
    // The property road: true when every change went into its hole (or none changed).
    bool patch_properties(
        shadow::ShadowDocument const& document, shadow::ChangeRecord const& record, std::uint8_t& changed)
    {
        if (document.failed || !record.patchable || !m_document->ensure_hole_index().holes_ready
            || (record.changed_attributes.empty() && record.changed_texts.empty())) {
            return false;
        }
        auto changes = shadow::serialized_changes(document, record, {});
        if (!changes) {
            return false;
        }
        std::vector<brindle::patch::PropertyRecord> records;
        for (auto& change : *changes) {
            records.push_back({ std::move(change.name), std::move(change.value), change.node, change.is_text });
        }
        return brindle::patch::patch_properties(*m_document, m_context, m_node_ids, records, changed);
    }

    Options const& m_options;
    ScreenContainer m_screen;
    brindle::layout::testing::FixedMetricContainer m_metrics;
    std::shared_ptr<brindle::document::SharedEngineContext const> m_shared;
    brindle::document::EngineContext m_context;
    std::unique_ptr<brindle::document::Document> m_document;
    // The node ids of the document's elements, as the property road takes them.
    std::map<std::int64_t, brindle::element::ElementId> m_node_ids;
    std::string m_html;
};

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
        } else if (arg == "--rebuild") {
            options.rebuild = true;
        } else {
            return usage();
        }
    }
    shadow::ShadowDocument document(0x9e3779b97f4a7c15ull);
    shadow::ShadowHost host;
    Layout layout(options);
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
            auto const road = layout.update(document, &record);
            std::cout << "  road " << road << "\n";
            if (options.each) {
                layout.print();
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
        // Theme and freeze lines after the last batch show too.
        layout.update(document, nullptr);
        layout.print();
    }
    return 0;
}
