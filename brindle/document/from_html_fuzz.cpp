// Document creation from any bytes (HTML with its style elements), then a hover round
// trip: hover on one element and its ancestors, refresh, hover off, refresh; the document
// must read as it did after creation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"
#include "brindle/string_id/builtin_names.h"

namespace {

constexpr std::string_view master
    = "html, body, div, p, li, ol, ul { display: block } head, style { display: none }"
      " a:link { color: #00f } bn-placeholder { color: #a9a9a9 } li { display: list-item }";

// Puts "hover" on `id` and its ancestors, as pointer handling does, and gives the chain
// it was put on (it is taken off that same chain: a refresh may replace the record).
std::vector<brindle::element::ElementId> hover_on(brindle::document::Document& document, brindle::element::ElementId id)
{
    std::vector<brindle::element::ElementId> chain;
    std::optional<brindle::element::ElementId> at = id;
    for (std::size_t steps = 0; at && steps <= document.elements.size(); ++steps) {
        document.elements[*at].edit_element_fields().pseudo_classes.push_back(brindle::string_id::builtin_id("hover"));
        chain.push_back(*at);
        at = document.elements[*at].parent;
    }
    return chain;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view html(reinterpret_cast<char const*>(data), size);
    // A fresh name table a run, so that nothing grows from run to run.
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::DocumentContainer container;
    brindle::document::EngineContext context(*shared, container);
    auto document = brindle::document::Document::from_html(html, master, context);
    std::string created = brindle::document::dump_document(*document, *context.names);
    if (!document->root || document->elements.empty()) {
        return 0;
    }
    // The element to hover: chosen by the input's length among the HTML records.
    std::vector<brindle::element::ElementId> targets;
    for (brindle::element::ElementId id = 0; id < document->elements.size(); ++id) {
        if (brindle::element::is_html_kind(document->elements[id].kind) && document->elements[id].parent) {
            targets.push_back(id);
        }
    }
    if (targets.empty()) {
        return 0;
    }
    auto target = targets[size % targets.size()];
    auto sink = [](brindle::document::RedrawBox const&) {};
    auto chain = hover_on(*document, target);
    document->refresh_styles(context, *document->root, sink);
    for (auto id : chain) {
        brindle::element::erase_pseudo_class(
            document->elements[id].edit_element_fields().pseudo_classes, brindle::string_id::builtin_id("hover"));
    }
    document->refresh_styles(context, *document->root, sink);
    if (brindle::document::dump_document(*document, *context.names) != created) {
        std::fprintf(stderr, "%s\n=====\n%s\n", created.c_str(),
            brindle::document::dump_document(*document, *context.names).c_str());
        std::abort();
    }
    return 0;
}
