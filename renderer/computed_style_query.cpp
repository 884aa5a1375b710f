/*
 * Maps a shadow node to its element in the engine's laid-out document and has the computed_style
 * code serialize it.
 */
#include "renderer/computed_style_query.h"

#include "computed_style/element_style.h"
#include "renderer/document_engine.h"

namespace renderer {

widget_sandbox::json::JsonValue element_computed_style(
    DocumentEngine& engine, std::int64_t node, std::string_view pseudo, computed_style::AnimatedValues const& animated)
{
    auto* document = engine.layout_document();
    // Negative ids are stopped before the cast, which would turn -7 into a huge unsigned id. The
    // check below also refuses an element index beyond the document's list.
    auto const element = node < 0 ? std::nullopt : engine.element_of(static_cast<std::uint64_t>(node));
    if (document == nullptr || !element || *element >= document->elements.size()) {
        return widget_sandbox::json::JsonValue::object();
    }
    auto& context = engine.engine_context();
    computed_style::SnapshotSource const source { *document, *context.names, &context.container };
    return computed_style::element_computed_style(source, *element, pseudo, animated);
}

}
