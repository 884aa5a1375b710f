#pragma once

#include <span>
#include <vector>

#include "renderer/renderer.h"

namespace compositor {

using renderer::PaintItem;

// The content hash of a layer's items: each item folded in whole, then the change count
// of every canvas the items draw.
std::uint64_t items_content_hash(renderer::DocumentEngine const& engine, std::span<PaintItem const> items);

// Paints the base document with the layered elements left out and the content of every
// layer (reused while its node, subtree and canvases are untouched), in compositing order,
// into `composited_layers`; a list that differs from the previous one gets a new
// generation. Gives the base list.
std::vector<PaintItem> build_composited_layers(renderer::Renderer& renderer);

// Turns the document's current state into the base list for the renderer end, with the
// damage against the previous composition in `damage` when `damage_valid` is set. Serves
// the stored list again when only layered canvases and tracks changed.
std::vector<PaintItem> compose(renderer::Renderer& renderer);

}
