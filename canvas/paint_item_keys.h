#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "widget-sandbox/wire/wire_records.h"

namespace canvas {

// The content keys and ink bounds of the renderer's paint items. The item fields these
// read, by wire row: bounds (x, y, width, height as float bits) in rect A, corner radii in
// the rect pair, an extra rectangle in rect B, the mode in flag 3, the stroke width (float
// bits) in value 5, an auxiliary word in value 6, the text in the payload, eight parameters
// in values 8 to 15, the pairs, a second auxiliary word in float 19, six words in the
// matrix, two flags in flags 21 and 22, the entry list, and the path data in the style.

// Every content key starts here.
inline constexpr uint64_t content_key_seed = 0x14650fb0739d0383;

// FNV-1a over the item's fields in a fixed order; `state` in and out.
void wire_item_hash(uint64_t& state, widget_sandbox::wire::WireItem const& item);

// Feeds the list's length (8 bytes), then each pair's value and word (4 bytes each).
void hash_pair_list(uint64_t& state, std::span<widget_sandbox::wire::WirePair const> pairs);

// x, y, width, height.
using InkRect = std::array<float, 4>;

// The area the item may paint on, before any transform; (0, 0, 0, 0) when none.
InkRect wire_item_ink_bounds(widget_sandbox::wire::WireItem const& item);

// The axis-aligned box of the rectangle's corners under a, b, c, d, e, f; the rectangle
// itself under the exact identity.
InkRect transform_rect_bounds(InkRect rect, std::array<float, 6> const& transform);

// The shortest CSS four-side text of top, right, bottom and left.
std::string box_sides_text(
    std::string_view top, std::string_view right, std::string_view bottom, std::string_view left);

}
