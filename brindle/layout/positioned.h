#pragma once

#include <cstdint>

#include "brindle/layout/layout.h"

namespace brindle::layout {

// The integer z-index of a style: 0 for auto, a calc() value evaluated without a base
// (0 when not finite), the stored number otherwise; saturated to 32 bits.
std::int32_t z_index_value(ComputedStyle const& style);

// Whether `a`'s element stacks below `b`'s by their integer z-indexes.
bool z_index_less(Document const& document, RenderItemHandle a, RenderItemHandle b);

// Whether the `no_layout_cache` and `positioned_below` bytes of every item are those the
// render tree's build gave them, with nothing changed since (`RenderState::settled_at`).
enum class SettledBytes { Unknown, Current };

// Rebuilds the lists of positioned descendants (`positioned_children`) of the subtree of
// `handle` and its `no_layout_cache` and `positioned_below` bytes: every non-static item
// goes onto the list of its nearest ancestor that is positioned, transformed, contains
// layout or paint, or has no parent. True when the subtree holds an absolutely or fixed
// positioned item. Run it on the root: a holder above `handle` would keep its old entries.
// With `SettledBytes::Current` the subtrees without a positioned item that list nothing
// are passed over: their bytes are what the walk would write.
bool collect_positioned(Document& document, RenderItemHandle handle, SettledBytes settled = SettledBytes::Unknown);

// The positioned walk from one holder: places every absolute and fixed entry of its list
// against its containing block after the in-flow layout, walks on below, and leaves the
// list sorted by z-index (stable).
void place_positioned(RenderTree& tree, RenderItemHandle holder);
// Descends through the static children of `handle` to the holders below them.
void place_positioned_below(RenderTree& tree, RenderItemHandle handle);
// Places one absolute or fixed `child` of `holder`'s list in a viewport of
// `viewport_width` x `viewport_height`.
void place_positioned_item(
    RenderTree& tree, RenderItemHandle holder, RenderItemHandle child, float viewport_width, float viewport_height);

// The outer (margin-box) size for a wanted content size `size`: clamped by max-width
// (max-height) and then min-width (min-height) resolved against `base`, the edges added;
// under box-sizing border-box `size` already holds the paddings and borders.
float outer_width_for(Document const& document, RenderItemHandle handle, float base, float size);
float outer_height_for(Document const& document, RenderItemHandle handle, float base, float size);

}
