#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "renderer/document_engine.h"

namespace compositor {

using renderer::ItemKey;
using renderer::LayerRect;
using renderer::PaintItem;

// More damage rectangles than this collapse into their bounding rectangle.
inline constexpr std::size_t max_damage_rects = 32;

// The canvas node id an item draws, 0 for none.
std::int32_t canvas_of(PaintItem const& item);

// One key per drawing item, in list order: the item's content folded onto the key of the
// group or clip it sits in, so that a change of a group changes every key inside it, with
// the area the item damages (its group's bounds inside a bounded group, nothing when
// hidden).
std::vector<ItemKey> item_keys(std::span<PaintItem const> items);

// Removes each clip push, with its pop, whose content lies wholly inside the clip
// rectangle shrunk by its largest corner radius.
void remove_redundant_clips(std::vector<PaintItem>& items);

// The areas that changed from `previous` to `next`: the keyed difference of the two lists
// (new and lost items, and items that moved out of the longest run kept in order), the
// items of changed canvases, and items that depend on what lies below a damaged area.
std::vector<LayerRect> damage_between(std::span<ItemKey const> previous, std::span<ItemKey const> next,
    std::unordered_set<std::int32_t> const& changed_canvases);

}
