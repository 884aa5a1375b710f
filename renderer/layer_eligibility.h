#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "animations/animation_store.h"
#include "brindle/document/document.h"
#include "brindle/hit/layer_geometry.h"
#include "renderer/layer_tracks.h"

namespace renderer {

using brindle::element::ElementId;

// A growable bit set of element indexes.
class ElementSet {
public:
    ElementSet() = default;
    explicit ElementSet(std::size_t elements)
        : m_words((elements + 63) / 64, 0)
    {
    }
    bool contains(ElementId id) const { return id / 64 < m_words.size() && (m_words[id / 64] >> (id % 64) & 1) != 0; }
    void insert(ElementId id)
    {
        if (id / 64 >= m_words.size()) {
            m_words.resize(id / 64 + 1, 0);
        }
        m_words[id / 64] |= std::uint64_t { 1 } << (id % 64);
    }

private:
    std::vector<std::uint64_t> m_words;
};

// What the layer tests read of the document engine: the laid-out document (null before
// the first layout) and the element that shows a shadow node.
struct LayerDocument {
    brindle::document::Document const* document { nullptr };
    std::function<std::optional<ElementId>(std::int64_t node)> element_of;

    std::optional<ElementId> element(std::int64_t node) const
    {
        return document && element_of ? element_of(node) : std::nullopt;
    }
};

// The area (CSS pixels) from which an element is too large to be a layer.
constexpr float max_layer_area = 2000000;

// The box (document coordinates, after transforms) with which a node's element may
// become a layer: a shown, non-inline box without a filter of its own, whose grouping
// ancestors are all in `layered`, of an area below `max_layer_area`.
std::optional<Rect> layer_candidate_box(LayerDocument const& engine, std::int64_t node, ElementSet const* layered);

// The elements of the given nodes.
ElementSet layered_element_set(LayerDocument const& engine, std::vector<std::int64_t> const& nodes);

// The layer clip of the node's element when it can be shown.
std::optional<brindle::hit::LayerClip> node_layer_properties(LayerDocument const& engine, std::int64_t node);

// Whether a lone background-colour animation of the node can run without repainting
// anything but the element: a plain HTML element (not a form control) whose children do
// not inherit its background and without backdrop filters in its subtree.
bool background_color_animation_eligible(LayerDocument const& engine, std::int64_t node);

// Per layer update: node id to 1 when its only animation is an eligible background colour.
using RepaintCache = std::unordered_map<std::int64_t, std::uint8_t>;

// Whether the node's running animations need it repainted (so nothing below it can be a
// layer): any animation but a lone eligible background-colour one.
bool needs_repaint_animation(LayerDocument const& engine, animations::AnimationStore const& store,
    std::unordered_set<std::int64_t> const& animated, RepaintCache& cache, std::int64_t node);

}
