/*
 * Completes a style snapshot with values that exist only after layout, then serialises it. Each
 * snapshot, the element's own and those of its ::before and ::after, goes through the same steps:
 * box size, root font size and viewport first, then the used edges and insets if the first render
 * item is live. The document is only read; the results go into the snapshot passed in. Layout must
 * have run beforehand, since boxes and edges are taken from the render tree.
 */
#include "computed_style/element_style.h"

#include <optional>

#include "base/check.h"
#include "brindle/document/document.h"
#include "brindle/hit/hit_test.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/render_item/render_item.h"

namespace computed_style {

namespace {

using brindle::render_item::Edges;

// The render tree keeps edges as left, right, top, bottom; the snapshot as top, right,
// bottom, left.
LayoutEdges sides_of(Edges const& edges)
{
    using namespace brindle::render_item;
    // Picking edges by name does the reordering: left 4, right 2, top 1, bottom 3 becomes { 1, 2,
    // 3, 4 }. A plain copy would put the left edge in the top slot.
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

SnapshotLength px_length(float value)
{
    SnapshotLength length;
    length.unit = LengthUnit::Px;
    length.value = value;
    return length;
}

// The used insets of a positioned box (CSSOM's resolved values): a relative box's auto
// inset is the negation of its opposite one, or 0; an absolute or fixed box's auto insets
// are the distances of its margin box from its containing block's padding box (the nearest
// positioned ancestor's, else the viewport).
void resolve_insets(brindle::document::Document const& document, uint32_t element, StyleSnapshot& snapshot)
{
    namespace e = brindle::element;
    auto& inset = snapshot.inset; // top, right, bottom, left
    if (snapshot.position == e::position_relative) {
        // The copy keeps two auto sides independent. Read in place, a top just set to 0px would
        // count as a declared opposite for bottom, which would then become its negation.
        auto const declared = inset;
        for (size_t i = 0; i < 4; ++i) {
            // In the order top, right, bottom, left, two steps on is the facing side: 0 pairs with
            // 2 and 1 with 3.
            SnapshotLength const& opposite = declared[(i + 2) % 4];
            if (!declared[i].is_keyword) {
                continue;
            }
            if (opposite.is_keyword) {
                inset[i] = px_length(0);
            } else if (opposite.unit == LengthUnit::Px) {
                inset[i] = px_length(-opposite.value);
            }
        }
        return;
    }
    // Static and sticky boxes leave here with their insets as declared, so an auto inset of a
    // sticky box still reads auto.
    if (snapshot.position != e::position_absolute && snapshot.position != e::position_fixed) {
        return;
    }
    // The viewport serves fixed boxes, and absolute ones whose walk up the parents finds no
    // positioned ancestor.
    brindle::render_item::BoxRect block { 0, 0, document.media_features.width, document.media_features.height };
    if (snapshot.position == e::position_absolute) {
        for (auto at = document.elements[element].parent; at; at = document.elements[*at].parent) {
            auto const& record = document.elements[*at];
            if (!record.computed_style.get() || record.computed_style->position == e::position_static) {
                continue;
            }
            auto const& items = record.render_items;
            if (items.empty() || !document.render.items.is_live(items.front())) {
                // The containing block is known but has no live box to measure, so the insets keep
                // their declared values instead of being measured against a farther ancestor.
                return;
            }
            auto const& item = document.render.items.item(items.front());
            using namespace brindle::render_item;
            auto const border = brindle::hit::element_border_box(document, *at);
            // Taking the borders off the border box leaves the padding box: a frame 400 wide with
            // 2px borders gives 396.
            block = { border.x + item.borders[edge_left], border.y + item.borders[edge_top],
                border.width - item.borders[edge_left] - item.borders[edge_right],
                border.height - item.borders[edge_top] - item.borders[edge_bottom] };
            break;
        }
    }
    auto const border = brindle::hit::element_border_box(document, element);
    auto const& margin = snapshot.layout_margin; // top, right, bottom, left
    float const x = border.x - margin[3], y = border.y - margin[0];
    float const right = border.x + border.width + margin[1], bottom = border.y + border.height + margin[2];
    // Same side order as inset, so one index serves both. In a 396 by 206 block, a margin box of
    // 58 by 32 at (10, 20) gives top 20, right 396 - 68 = 328, bottom 206 - 52 = 154 and left 10.
    float const used[4] = { y - block.y, block.x + block.width - right, block.y + block.height - bottom, x - block.x };
    for (size_t i = 0; i < 4; ++i) {
        // Declared lengths and percentages stay as written; only keywords give way to the measured
        // distance.
        if (inset[i].is_keyword) {
            inset[i] = px_length(used[i]);
        }
    }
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
    // The live check has to come before the item is fetched. Without a live item the edges and
    // insets stay as the builder left them, and has_layout_box is not set here.
    if (!items.empty() && document.render.items.is_live(items.front())) {
        auto const& item = document.render.items.item(items.front());
        snapshot.has_layout_box = true;
        snapshot.layout_margin = sides_of(item.margins);
        snapshot.layout_padding = sides_of(item.paddings);
        snapshot.layout_border = sides_of(item.borders);
        // Runs after layout_margin is filled, because the margin box of an absolute or fixed box
        // is worked out from it.
        resolve_insets(document, element, snapshot);
    }
}

}

void complete_layout_part(brindle::document::Document const& document, uint32_t element, StyleSnapshot& snapshot)
{
    BASE_CHECK(element < document.elements.size());
    // Used when the document has no root or the root has no computed style.
    float root_font_size = 16;
    if (document.root && document.elements[*document.root].computed_style.get()) {
        root_font_size
            = brindle::css_length::CssLength::number_value(document.elements[*document.root].computed_style->font_size);
    }
    complete_one(document, element, root_font_size, snapshot);
    if (snapshot.before) {
        if (auto child = first_child_of_kind(document, element, brindle::element::kind_before)) {
            // The pseudo-element is measured through its own child element, so its box and
            // containing block are its own, while the root font size is shared. If no such child
            // exists, its snapshot gets no layout values.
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
    // Must come between building and serialising: the serialiser is handed only the snapshot, not
    // the document, so used values have to be in it by then.
    complete_layout_part(source.document, element, snapshot);
    return serialize_computed_style(snapshot, pseudo, animated);
}

}
