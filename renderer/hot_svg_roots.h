#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "shadow/shadow_document.h"
#include "widget-sandbox/json/json_value.h"

namespace renderer {

// Drawings a widget keeps changing become layers of their own (hot SVG roots), so that a
// change repaints the drawing and not the page around it.

// The most roots counted at once, and the most that are hot.
inline constexpr std::size_t max_counted_svg_roots = 4096;
inline constexpr std::size_t max_hot_svg_roots = 256;

// The outermost "svg" element on the path from each command's node (an insertion's
// parent) to the root, each once. Linear in the nodes walked: the walk of one batch stops
// at a node an earlier command of the batch already answered.
std::set<std::int64_t> touched_svg_roots(
    shadow::ShadowDocument const& shadow, widget_sandbox::json::JsonValue::Array const& commands);

// Counts a batch's touched roots (`counts`, at most `max_counted_svg_roots` of them); a root
// touched by its third batch becomes hot while fewer than `max_hot_svg_roots` are; a newly
// hot root clears `layer_frame_key`, so that the next layer update builds the layers anew.
void count_svg_roots(std::set<std::int64_t> const& touched, std::map<std::int64_t, std::uint32_t>& counts,
    std::set<std::int64_t>& hot, std::uint64_t& layer_frame_key);

}
