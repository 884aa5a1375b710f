#include "computed_style/element_style.h"

#include <optional>

#include "base/check.h"
#include "brindle/document/document.h"
#include "brindle/hit/hit_test.h"
#include "brindle/render_item/render_item.h"

namespace computed_style {

namespace {

using brindle::render_item::Edges;

// The render tree keeps edges as left, right, top, bottom; the snapshot as top, right,
// bottom, left.
LayoutEdges sides_of(Edges const& edges)
{
    using namespace brindle::render_item;
    return { edges[edge_top], edges[edge_right], edges[edge_bottom], edges[edge_left] };
}

std::optional<uint32_t> first_child_of_kind(brindle::document::Document const& document, uint32_t element, uint8_t kind)
{
    for (auto child : document.elements[element].children) {
        if (document.elements[child].kind == kind) {
            return child;
        }
    }
    return std::nullopt;
}

void complete_one(
    brindle::document::Document const& document, uint32_t element, float root_font_size, StyleSnapshot& snapshot)
{
    auto const box = brindle::hit::element_bounding_box(document, element);
    snapshot.content_width = box.width;
    snapshot.content_height = box.height;
    snapshot.root_font_size = root_font_size;
    snapshot.viewport_width = document.media_features.width;
    snapshot.viewport_height = document.media_features.height;
    auto const& items = document.elements[element].render_items;
    if (!items.empty() && document.render.items.is_live(items.front())) {
        auto const& item = document.render.items.item(items.front());
        snapshot.has_layout_box = true;
        snapshot.layout_margin = sides_of(item.margins);
        snapshot.layout_padding = sides_of(item.paddings);
        snapshot.layout_border = sides_of(item.borders);
    }
}

}

void complete_layout_part(brindle::document::Document const& document, uint32_t element, StyleSnapshot& snapshot)
{
    BASE_CHECK(element < document.elements.size());
    float root_font_size = 16;
    if (document.root && document.elements[*document.root].computed_style.get()) {
        root_font_size
            = brindle::css_length::CssLength::number_value(document.elements[*document.root].computed_style->font_size);
    }
    complete_one(document, element, root_font_size, snapshot);
    if (snapshot.before) {
        if (auto child = first_child_of_kind(document, element, brindle::element::kind_before)) {
            complete_one(document, *child, root_font_size, *snapshot.before);
        }
    }
    if (snapshot.after) {
        if (auto child = first_child_of_kind(document, element, brindle::element::kind_after)) {
            complete_one(document, *child, root_font_size, *snapshot.after);
        }
    }
}

widget_sandbox::json::JsonValue element_computed_style(
    SnapshotSource const& source, uint32_t element, std::string_view pseudo, AnimatedValues const& animated)
{
    auto snapshot = build_style_snapshot(source, element, 0);
    complete_layout_part(source.document, element, snapshot);
    return serialize_computed_style(snapshot, pseudo, animated);
}

}
