// Feeds lines of JSON to one shadow document, as the shadow store's fuzz target does (an
// array is a batch, an object a theme), and brings a layout document up to it after every
// batch through the document engine's patch roads. After each line the store must be
// whole and the lists the patch left the renderer must hold together; after every eighth
// batch the patched layout document must print what a document built anew from the same
// shadow document prints (the element tree and the layout).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brindle/document/document_dump.h"
#include "brindle/layout/layout_dump.h"
#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "shadow/testing/store_check.h"
#include "widget-sandbox/json/json_reader.h"

namespace {

constexpr std::string_view master = "html, body, div, p, ul, li, section { display: block }"
                                    " head, style, script { display: none } span, b, i { display: inline }"
                                    " body { margin: 0 } .on { color: red } .wide { width: 90px }"
                                    " li.on + li { margin-top: 3px }";

std::unique_ptr<renderer::DocumentEngine> make_engine(bool patching)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    (void)messenger;
    auto engine = std::make_unique<renderer::DocumentEngine>(
        client, brindle::document::make_shared_engine_context(), std::string(master));
    engine->viewport_width = 200;
    engine->maximum_height = 2000;
    engine->container().set_platform_width(200, 1);
    engine->in_place = patching;
    engine->engine_context().literal_patching = patching;
    engine->engine_context().reparse_patching = patching;
    return engine;
}

std::string dump(renderer::DocumentEngine& engine)
{
    auto* document = engine.layout_document();
    if (!document) {
        return "<none>";
    }
    auto& names = *engine.engine_context().names;
    return brindle::document::dump_document(*document, names, false) + "\n"
        + brindle::layout::dump_layout(*document, names, brindle::layout::DumpEdges::Yes);
}

// What a patch leaves the renderer holds together: a layout not kept names nothing to redraw
// in place, and while the layout is kept every listed element is in the tree.
void check_patch_lists(renderer::DocumentEngine const& engine, brindle::document::Document const& document)
{
    if (engine.last_road == "rebuild") {
        return;
    }
    auto const& patching = document.patching;
    if (patching.layout_kept == 0) {
        if (patching.redraw_in_place != 0 || !patching.redraw_list.empty()) {
            __builtin_trap();
        }
        return;
    }
    for (auto const* list : { &patching.repaint_list, &patching.redraw_list }) {
        for (auto id : *list) {
            std::optional<brindle::element::ElementId> at = id;
            while (at && at != document.root) {
                if (*at >= document.elements.size()) {
                    __builtin_trap();
                }
                at = document.element(*at).parent;
            }
            if (!at) {
                __builtin_trap();
            }
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    shadow::ShadowDocument document(0x1234);
    shadow::ShadowHost host;
    auto patched = make_engine(true);
    int batches = 0;
    while (!text.empty()) {
        std::size_t const end = std::min(text.find('\n'), text.size());
        std::string_view const line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        auto value = widget_sandbox::json::json_parse_text(line, 128, widget_sandbox::json::LoneSurrogates::Replace);
        if (!value) {
            continue;
        }
        if (value->is_array()) {
            std::vector<shadow::JsonValue> violations;
            document.apply_batch(value->as_array(), host, violations);
            patched->sync_document(document, host, true);
            if (auto const* laid_out = patched->layout_document()) {
                check_patch_lists(*patched, *laid_out);
            }
            ++batches;
        } else if (value->is_object()) {
            document.apply_color_scheme(&*value);
            document.set_safe_area(value->get("inset"));
        }
        shadow::testing::check_store(document);
        if (batches % 8 == 0 && value->is_array() && !document.failed) {
            // The rebuilt side reads a copy, so that nothing it does reaches the patched side.
            shadow::ShadowDocument copy = document;
            auto rebuilt = make_engine(false);
            rebuilt->sync_document(copy, host, false);
            if (!copy.failed && dump(*patched) != dump(*rebuilt)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
