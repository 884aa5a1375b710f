#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "widget-sandbox/wire/wire_caps.h"
#include "widget-sandbox/wire/wire_records.h"

namespace widget_sandbox::wire {

// The section kinds, each followed by the version byte 1.
inline constexpr uint8_t item_section_kind = 1;
inline constexpr uint8_t clip_section_kind = 2;
inline constexpr uint8_t canvas_section_kind = 3;
inline constexpr uint8_t section_version = 1;

// Appends one item section (kind 1) to `out`. Style and entry-list records shared by
// identity are defined once per section and referenced by identifier after that. When
// `offsets` is given it is cleared and filled with the section-relative start of every
// item and then the section's end (count + 1 values, the first 6); as soon as the section
// grows past `offsets_budget` it is emptied, its storage released, and nothing more is
// recorded. False when a count or length breaks `caps`: the bytes written so far stay, and
// the caller cuts `out` back to where the section began.
[[nodiscard]] bool encode_items(std::string& out, WireCaps const& caps, std::span<WireItem const> items,
    std::vector<uint64_t>* offsets, uint64_t offsets_budget);

// Appends one clip-rectangle section (kind 2); `rects` absent and empty differ. False
// when the count breaks `max_rects`.
[[nodiscard]] bool encode_clip_rects(std::string& out, uint64_t max_rects, WireClipList const& rects);

// Appends one canvas-record section (kind 3); group and blob records are interned by
// identity as the item section's shared records are. False past a cap.
[[nodiscard]] bool encode_canvas_records(
    std::string& out, WireCaps const& caps, std::span<WireCanvasRecord const> records);

// A pair list: u32 count, then (float, u32) per pair. False when the count breaks `cap`.
[[nodiscard]] bool write_pairs(std::string& out, std::span<WirePair const> pairs, uint64_t cap);

// A byte string (bounded by `text_cap`) followed by a u32 list (bounded by `list_cap`).
[[nodiscard]] bool write_text_and_list(
    std::string& out, WireTextAndList const& payload, uint64_t text_cap, uint64_t list_cap);

}
