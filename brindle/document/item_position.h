#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include "brindle/css_length/css_length.h"
#include "brindle/document/document.h"
#include "brindle/render_item/render_item.h"

namespace brindle::document {

// The extra shift of a sticky item; (0, 0) for any other item and for a sticky one with
// no scroll container above it.
struct StickyOffset {
    float dx { 0 };
    float dy { 0 };
};

// One axis of a sticky item, in its scroll container's content coordinates: its border
// box's start and size, the container's scroll offset, minus its start padding and its
// padding-box length (the viewport), the item's offset in its containing block and that
// block's length.
struct StickyAxis {
    float position { 0 };
    float size { 0 };
    float scroll_offset { 0 };
    float negative_start_padding { 0 };
    float viewport_length { 0 };
    float offset_in_block { 0 };
    float block_length { 0 };
};

// How far a sticky item moves along one axis: to keep its start inset (which wins) and
// its end inset inside the viewport, without leaving its containing block. Insets
// resolve against the viewport length; both auto gives 0.
float sticky_axis_shift(StickyAxis const& axis, css_length::CssLength const& start, css_length::CssLength const& end);

// The shift of `handle` when its element is sticky: against the nearest ancestor whose
// overflow scrolls or hides.
StickyOffset sticky_offset(Document const& document, RenderItemHandle handle);

// Adds to (x, y) the offsets and sticky shifts of the ancestors of `handle` and takes away
// their scroll offsets, up to a fixed one, after which it adds `fixed_origin()`. False when
// a freed ancestor stopped the walk: (x, y) then hold what the ancestors below it added.
bool add_ancestor_offsets(Document const& document, RenderItemHandle handle, float& x, float& y,
    absl::FunctionRef<std::pair<float, float>()> fixed_origin);

// The item's content box in document coordinates: its own sticky shift, the offsets and
// sticky shifts of its ancestors added, their scroll offsets taken away; inside a fixed
// box, from `fixed_origin` on.
render_item::BoxRect document_position(
    Document const& document, RenderItemHandle handle, std::pair<float, float> fixed_origin);

// The line boxes of an inline item, or for a table row a box per table-cell child, in
// the coordinates of the item's own position (its parent's content box); nothing for any
// other kind. A handle that is not live stops with "a live render item".
std::optional<std::vector<render_item::BoxRect>> inline_boxes(Document const& document, RenderItemHandle handle);

}
