#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/element/clip_shape_path.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/render_item/render_item.h"

namespace brindle::hit {

using element::ElementId;
using render_item::BoxRect;
using render_item::RenderItemHandle;

// A point in document coordinates (`x`, `y`), which descent moves into each child's
// coordinates, and in viewport coordinates (`vx`, `vy`), which fixed boxes are tested with.
struct HitPoint {
    float x { 0 };
    float y { 0 };
    float vx { 0 };
    float vy { 0 };
};

// Finds the element under a point of a laid-out document in the reverse of paint order:
// within each stacking root the positioned items of positive z-index first, then z-index 0,
// inline content, floats, block boxes and last the negative z-indexes; later siblings
// first. Honours sticky shifts, scroll offsets, overflow clips, clip-paths and 2D
// transforms; changes nothing.
class HitTester {
public:
    // Whether an item whose own area is hit counts.
    using Filter = std::function<bool(document::Document const&, RenderItemHandle)>;
    // Whether a point lies inside a clip-path shape resolved to document pixels; by default
    // every point does.
    using ShapeTest = std::function<bool(element::ShapePath const&, float, float)>;

    explicit HitTester(document::Document const& document, Filter filter = {}, ShapeTest shape_test = {});

    // The element hit at `point` by `handle` and everything it stacks.
    std::optional<ElementId> test_root(RenderItemHandle handle, HitPoint point) const;
    // The element under a point of the whole document (document and viewport coordinates
    // alike: the document unscrolled).
    std::optional<ElementId> element_at(float x, float y) const;

    // On by default: a child whose subtree paint bounds (made on first use, kept while the
    // document's tree, styles and layout stay) leave the point out is not descended into.
    // Everything that can be hit lies within them, so the answers are the same either way.
    void set_pruning(bool on) { m_pruning = on; }

private:
    struct Level {
        std::uint8_t pass;
        std::int32_t z;
    };

    // DEVIATION: the z levels of the static boxes below that hold positioned boxes (a
    // transformed or contained box) join the root's own, else what they hold could never
    // be hit although it is drawn.
    void collect_held_levels(RenderItemHandle handle, std::set<std::int32_t>& levels) const;
    std::optional<ElementId> test_level(RenderItemHandle handle, HitPoint point, Level level) const;
    std::optional<ElementId> test_child(RenderItemHandle child, HitPoint point, Level level) const;
    std::optional<ElementId> test_item(RenderItemHandle handle, float x, float y) const;
    bool filter_accepts_element(ElementId id) const;
    bool point_in_item(RenderItemHandle handle, float x, float y) const;
    bool point_in_clip_shape(RenderItemHandle handle, float x, float y) const;
    bool untransform_point(RenderItemHandle handle, HitPoint& point, bool fixed) const;

    bool outside_paint_bounds(RenderItemHandle child, HitPoint const& point) const;
    // The levels of `handle` as a stacking root, ascending; made once per root.
    std::vector<std::int32_t> const& root_levels(RenderItemHandle handle) const;
    // The positions of the children of `handle` that pruning keeps for the height `y`,
    // descending: those whose paint bounds reach it, found through an index by top edge
    // made once per item with many children; every position for the others.
    void children_near(RenderItemHandle handle, float y, std::vector<std::uint32_t>& out) const;
    void forget_if_changed() const;

    struct Cached {
        std::uint32_t generation { 0 };
        std::uint8_t made { 0 };
        std::vector<std::int32_t> levels;
        // The children by top edge: their tops ascending, the largest bottom up to each
        // and their positions; the unbounded ones apart.
        std::uint8_t indexed { 0 };
        std::vector<float> tops;
        std::vector<float> reach;
        std::vector<std::uint32_t> positions;
        std::vector<std::uint32_t> unbounded;
    };

    document::Document const& m_document;
    Filter m_filter;
    ShapeTest m_shape_test;
    bool m_pruning { true };
    mutable layout::SubtreePaintBounds m_bounds;
    // By slot index, kept while the document's tree, styles and layout stay the same.
    mutable std::vector<Cached> m_cached;
    mutable std::optional<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> m_cached_key;
};

// The element's box in document coordinates: the union of the content boxes of its live
// render items (smallest left and top, largest right and bottom); (0, 0, 0, 0) without one.
BoxRect element_bounding_box(document::Document const& document, ElementId id);

}
