#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/check.h"
#include "brindle/document/document.h"
#include "brindle/document/engine_context.h"
#include "computed_style/serialize.h"
#include "computed_style/snapshot_builder.h"

using namespace computed_style;

// The computed-style answer of every node of a document built from hostile HTML and CSS:
// each snapshot serialises to its 122 members, and its pseudo-elements to theirs.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > 16384) {
        return 0;
    }
    std::string_view const html(reinterpret_cast<char const*>(data), size);
    // One engine for 256 inputs, then a fresh one, so the interned names stay bounded
    // without paying for an engine on every input.
    static std::shared_ptr<brindle::document::SharedEngineContext const> shared;
    static uint32_t runs = 0;
    if (!shared || ++runs % 256 == 0) {
        shared = brindle::document::make_shared_engine_context();
    }
    brindle::document::DocumentContainer container;
    brindle::document::EngineContext context(*shared, container);
    auto const document = brindle::document::Document::from_html(html, {}, context);
    if (!document) {
        return 0;
    }
    SnapshotSource const source { *document, *context.names, &container };
    for (uint32_t id = 0; id < document->elements.size() && id < 64; ++id) {
        auto const snapshot = build_style_snapshot(source, id, 0);
        BASE_CHECK(serialize_computed_style(snapshot, "", {}).as_object().size() == 122);
        for (std::string_view pseudo : { "::before", "::after" }) {
            auto const size_of = serialize_computed_style(snapshot, pseudo, {}).as_object().size();
            BASE_CHECK(size_of == 122 || size_of == 2);
        }
    }
    return 0;
}
