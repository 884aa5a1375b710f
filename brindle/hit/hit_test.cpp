/*
 * Finds the topmost element under a point by walking render items in the reverse of paint order.
 * `element_at` gives the root item to `test_root`, which runs through z levels and passes from
 * front to back. `test_level` applies clips and moves the point into an item's content
 * coordinates, and `test_child` decides what a child means to the current pass, often calling back
 * into the other two. The const methods fill shared caches, so one tester cannot serve two threads
 * at once, and `forget_if_changed` has to run before those caches are read.
 */
#include "brindle/hit/hit_test.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "brindle/background/background_layers.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/positioned.h"

namespace brindle::hit {

using namespace render_item;
using element::ComputedStyle;

namespace {

// These are labels for the kind of content a walk is looking for. The order in which they are
// visited is spelled out in `test_root`, and `pass_positioned` is the one that also needs a z
// level.
constexpr std::uint8_t pass_blocks = 1;
constexpr std::uint8_t pass_floats = 2;
constexpr std::uint8_t pass_inlines = 3;
constexpr std::uint8_t pass_positioned = 4;

// p lies in the span from a of length w: at or after a (within the tolerance), clearly
// before its end.
bool in_span(float p, float a, float w)
{
    // Neighbours never both take a shared edge: for spans 0 to 10 and 10 to 20, a point at 10 is
    // refused by the first and taken by the second. A span of zero length holds no point, and a
    // NaN fails every comparison.
    return (p > a || std::fabs(p - a) < tolerance) && p < a + w && std::fabs(p - (a + w)) >= tolerance;
}

bool contains(float left, float top, float width, float height, float x, float y)
{
    return in_span(x, left, width) && in_span(y, top, height);
}

// Such a box is walked as a root of its own in the inline pass, unless it floats or is positioned.
bool is_atomic_inline(std::uint32_t display) { return display == 3 || display == 17 || display == 19; }

// The used corner radii of a border box of `width` by `height`, as the draw walk paints them.
background::PixelRadii border_box_radii(ComputedStyle const& style, float width, float height)
{
    // The order of the fields matters: `contains_rounded` and the border widths in
    // `inside_overflow_clip` index the result by it.
    background::BorderRadius const radii { style.border_top_left_radius_x, style.border_top_left_radius_y,
        style.border_top_right_radius_x, style.border_top_right_radius_y, style.border_bottom_right_radius_x,
        style.border_bottom_right_radius_y, style.border_bottom_left_radius_x, style.border_bottom_left_radius_y };
    return background::border_radii_to_px(radii, width, height);
}

// CSS Backgrounds: a box takes no pointer events outside the curve of a rounded corner. The
// radii run top left, top right, bottom right, bottom left, x before y.
bool contains_rounded(
    float left, float top, float width, float height, background::PixelRadii const& radii, float x, float y)
{
    if (!contains(left, top, width, height, x, y)) {
        return false;
    }
    for (std::size_t corner = 0; corner < 4; ++corner) {
        float const rx = radii[corner * 2];
        float const ry = radii[corner * 2 + 1];
        // A corner without a real curve is square, and skipping it also keeps the divisions below
        // away from zero.
        if (rx < tolerance || ry < tolerance) {
            continue;
        }
        bool const right = corner == 1 || corner == 2;
        bool const bottom = corner >= 2;
        float const cx = right ? left + width - rx : left + rx;
        float const cy = bottom ? top + height - ry : top + ry;
        // Only a point beyond the curve's centre on both axes can be cut off by this corner; any
        // other goes on to the next.
        if ((right ? x <= cx : x >= cx) || (bottom ? y <= cy : y >= cy)) {
            continue;
        }
        // For a radius of 10 at the top left of a box at (0, 0), the centre is (10, 10). Point (2,
        // 2) gives 0.64 + 0.64 = 1.28 and is outside, while (4, 4) gives 0.36 + 0.36 = 0.72 and is
        // inside.
        float const dx = (x - cx) / rx;
        float const dy = (y - cy) / ry;
        if (dx * dx + dy * dy > 1) {
            return false;
        }
    }
    return true;
}

// Whether an overflow clip of `record` lets the point through: its padding box, the clip
// the draw walk pushes, with the inner curves of rounded corners.
bool inside_overflow_clip(RenderItem const& record, ComputedStyle const& style, float x, float y)
{
    float const left = record.content_x - record.paddings[edge_left];
    float const top = record.content_y - record.paddings[edge_top];
    float const width = record.content_width + record.paddings[edge_left] + record.paddings[edge_right];
    float const height = record.content_height + record.paddings[edge_top] + record.paddings[edge_bottom];
    // The radii are worked out against the border box, so the borders are added back to the
    // padding box size first.
    background::PixelRadii inner
        = border_box_radii(style, width + record.borders[edge_left] + record.borders[edge_right],
            height + record.borders[edge_top] + record.borders[edge_bottom]);
    float const sides[8] = { record.borders[edge_left], record.borders[edge_top], record.borders[edge_right],
        record.borders[edge_top], record.borders[edge_right], record.borders[edge_bottom], record.borders[edge_left],
        record.borders[edge_bottom] };
    // The inner curve is the outer one less the border: a radius of 10 with a border of 4 leaves
    // 6, and with a border of 12 leaves a square corner.
    for (std::size_t k = 0; k < 8; ++k) {
        inner[k] = std::max(inner[k] - sides[k], 0.0f);
    }
    return contains_rounded(left, top, width, height, inner, x, y);
}

}

// Both callables may be empty. Without a filter each item is accepted, and without a shape test a
// clip path lets all points through.
HitTester::HitTester(document::Document const& document, Filter filter, ShapeTest shape_test)
    : m_document(document)
    , m_filter(std::move(filter))
    , m_shape_test(std::move(shape_test))
{
}

std::optional<ElementId> HitTester::element_at(float x, float y) const
{
    if (!m_document.render.root_item) {
        return std::nullopt;
    }
    // The point is carried twice. The first pair is moved into the coordinates of each item on the
    // way down; the second stays in viewport terms for fixed boxes and changes only under
    // transforms.
    return test_root(*m_document.render.root_item, { x, y, x, y });
}

void HitTester::forget_if_changed() const
{
    // Rebuilding the tree, recomputing styles or laying out again each moves one of these
    // counters, and a difference in one is enough to drop the cached levels and indexes.
    std::tuple<std::uint32_t, std::uint64_t, std::uint64_t> const key { m_document.render.builds,
        m_document.style_state.style_computations, m_document.render.layouts };
    if (m_cached_key != key) {
        m_cached.clear();
        m_cached_key = key;
    }
    // Sized once, so that what a walk holds of it stays in place while it descends.
    if (m_cached.size() < m_document.render.items.items.size()) {
        m_cached.resize(m_document.render.items.items.size());
    }
}

std::vector<std::int32_t> const& HitTester::root_levels(RenderItemHandle handle) const
{
    RenderItem const& record = m_document.render.items.item(handle);
    Cached& cached = m_cached[handle.index];
    // An arena slot can be taken over by a later item with the same index. A different generation
    // means the entry describes the former occupant and must not be read.
    if (cached.generation != handle.generation) {
        cached = Cached {};
        cached.generation = handle.generation;
    }
    if (!cached.made) {
        // The set sorts and removes duplicates, so z values 2, 0, 2 and -1 become -1, 0, 2.
        // `test_root` depends on that ascending order.
        std::set<std::int32_t> levels;
        for (RenderItemHandle entry : record.positioned_children()) {
            levels.insert(
                layout::z_index_value(*m_document.element(m_document.render.items.item(entry).element).computed_style));
        }
        collect_held_levels(handle, levels);
        m_cached[handle.index].levels.assign(levels.begin(), levels.end());
        m_cached[handle.index].made = 1;
    }
    return m_cached[handle.index].levels;
}

// Fills `out` with positions in the item's child list, highest first, so that a later child, which
// paints over its earlier siblings, is tried before them. The list may hold children that miss the
// point, but is meant to leave out only those whose paint bounds cannot reach y.
void HitTester::children_near(RenderItemHandle handle, float y, std::vector<std::uint32_t>& out) const
{
    constexpr std::size_t indexed_from = 16;
    constexpr float margin = 0.01f;
    RenderItem const& record = m_document.render.items.item(handle);
    std::size_t const count = record.children.size();
    out.clear();
    // Short lists are cheaper to try in full than to index, and a NaN has no place in the sorted
    // order that the binary searches rely on.
    if (!m_pruning || count < indexed_from || std::isnan(y)) {
        for (std::size_t k = count; k-- > 0;) {
            out.push_back(static_cast<std::uint32_t>(k));
        }
        return;
    }
    if (m_cached[handle.index].generation != handle.generation) {
        m_cached[handle.index] = Cached {};
        m_cached[handle.index].generation = handle.generation;
    }
    if (!m_cached[handle.index].indexed) {
        std::vector<std::pair<float, std::uint32_t>> tops;
        std::vector<float> bottoms(count, 0);
        std::vector<std::uint32_t> unbounded;
        for (std::size_t k = 0; k < count; ++k) {
            layout::PaintBounds const bounds
                = m_bounds.of(m_document, m_document.render.items.item(handle).children[k]).second;
            // Children without bounds cannot be sorted, so they are kept apart and returned for
            // each y. Those with empty bounds paint nothing and enter neither list.
            if (bounds.unbounded) {
                unbounded.push_back(static_cast<std::uint32_t>(k));
            } else if (!bounds.empty) {
                tops.emplace_back(bounds.min_y, static_cast<std::uint32_t>(k));
                bottoms[k] = bounds.max_y;
            }
        }
        std::stable_sort(tops.begin(), tops.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        Cached& cached = m_cached[handle.index];
        cached.tops.clear();
        cached.reach.clear();
        cached.positions.clear();
        // The running maximum never falls, which the binary search needs; raw bottoms may go up
        // and down. Tops 0, 10, 30 with bottoms 50, 20, 60 give reaches 50, 50, 60, so y 55 yields
        // only the third child and y 15 the first two.
        float reach = -std::numeric_limits<float>::infinity();
        for (auto const& [top, position] : tops) {
            reach = std::max(reach, bottoms[position]);
            cached.tops.push_back(top);
            cached.reach.push_back(reach);
            cached.positions.push_back(position);
        }
        cached.unbounded = std::move(unbounded);
        cached.indexed = 1;
    }
    Cached const& cached = m_cached[handle.index];
    // Candidates: a top at or above y (plus the margin), from the first whose running
    // bottom reaches y; the exact test of each child follows in `test_child`.
    auto const last = std::upper_bound(cached.tops.begin(), cached.tops.end(), y + margin);
    auto const first = std::lower_bound(cached.reach.begin(), cached.reach.end(), y - margin);
    std::size_t const from = static_cast<std::size_t>(first - cached.reach.begin());
    std::size_t const to = static_cast<std::size_t>(last - cached.tops.begin());
    // In a gap both searches meet: with children at 0 to 10 and 30 to 40, y 20 makes `from` and
    // `to` both 1 and nothing is added.
    for (std::size_t k = from; k < to; ++k) {
        out.push_back(cached.positions[k]);
    }
    out.insert(out.end(), cached.unbounded.begin(), cached.unbounded.end());
    // The index is in order of tops, so child order has to be restored before returning.
    std::sort(out.begin(), out.end(), std::greater<>());
}

// Tests an item as the root of its own stacking walk and returns the first hit. Non-negative z
// levels come first from the highest down, then inline content, floats and blocks, then the
// negative levels, and the item's own box last because it is painted beneath them all.
std::optional<ElementId> HitTester::test_root(RenderItemHandle handle, HitPoint point) const
{
    forget_if_changed();
    RenderItem const& record = m_document.render.items.item(handle);
    ComputedStyle const& style = *m_document.element(record.element).computed_style;
    // CSS Display, visibility: a hidden box is no hit target, but its visible descendants are.
    if (record.skip || style.display == element::display_none) {
        return std::nullopt;
    }
    layout::StickyOffset const shift = layout::sticky_offset(m_document, handle);
    // Boxes are stored where they lie without stickiness, so the point moves the opposite way
    // instead of the box.
    point.x -= shift.dx;
    point.y -= shift.dy;
    // A clip path cuts off the descendants as well, so a miss ends the whole walk.
    if (style.clip_path.kind != element::clip_none && !point_in_clip_shape(handle, point.x, point.y)) {
        return std::nullopt;
    }
    // The levels in the reverse of paint order.
    std::vector<std::int32_t> const& levels = root_levels(handle);
    // With levels -1, 0, 2 this visits 2 and 0 and stops at -1, which is left for the loop after
    // the passes.
    for (auto it = levels.rbegin(); it != levels.rend() && *it >= 0; ++it) {
        if (auto hit = test_level(handle, point, { pass_positioned, *it })) {
            return hit;
        }
    }
    for (std::uint8_t pass : { pass_inlines, pass_floats, pass_blocks }) {
        if (auto hit = test_level(handle, point, { pass, 0 })) {
            return hit;
        }
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (*it < 0) {
            if (auto hit = test_level(handle, point, { pass_positioned, *it })) {
                return hit;
            }
        }
    }
    if (style.visibility != 0) {
        return std::nullopt;
    }
    // `point_in_item` takes the sticky shift off by itself, so it is added back here or it would
    // count twice. A fixed box is compared with the viewport point instead.
    bool const fixed = style.position == element::position_fixed;
    return test_item(handle, fixed ? point.vx : point.x + shift.dx, fixed ? point.vy : point.y + shift.dy);
}

// Gathers the z levels of positioned boxes listed under static descendants, since this root has to
// visit them too. Positioned children are not entered, because each is walked as a root with
// levels of its own.
void HitTester::collect_held_levels(RenderItemHandle handle, std::set<std::int32_t>& levels) const
{
    RenderItemArena const& items = m_document.render.items;
    for (RenderItemHandle child : items.item(handle).children) {
        RenderItem const& record = items.item(child);
        if (m_document.element(record.element).computed_style->position != element::position_static) {
            continue;
        }
        for (RenderItemHandle entry : record.positioned_children()) {
            levels.insert(layout::z_index_value(*m_document.element(items.item(entry).element).computed_style));
        }
        // The flag spares the walk through subtrees that hold nothing positioned.
        if (record.positioned_below) {
            // Bounded by the render tree's depth of 640 items.
            collect_held_levels(child, levels);
        }
    }
}

std::optional<ElementId> HitTester::test_level(RenderItemHandle handle, HitPoint point, Level level) const
{
    RenderItem const& record = m_document.render.items.item(handle);
    ComputedStyle const& style = *m_document.element(record.element).computed_style;
    // Needed again although `test_root` checks it, because `test_child` also comes here directly,
    // without passing through a root.
    if (style.clip_path.kind != element::clip_none && !point_in_clip_shape(handle, point.x, point.y)) {
        return std::nullopt;
    }
    // This clip guards the children only. The item's own box is tested elsewhere, so its border,
    // which lies outside the padding box, can still be hit.
    if ((style.overflow != element::overflow_visible || (style.contain & element::contain_paint) != 0)
        && !inside_overflow_clip(record, style, point.x, point.y)) {
        return std::nullopt;
    }
    // With content starting at x 30 and a scroll offset of 100, a point at x 50 becomes 50 - 30 +
    // 100 = 120. The viewport pair passes through untouched.
    HitPoint const inner { point.x - record.content_x + (record.scroll_state() ? record.scroll_state()->offset_x : 0),
        point.y - record.content_y + (record.scroll_state() ? record.scroll_state()->offset_y : 0), point.vx,
        point.vy };
    // By index, the record fetched again: nothing here changes the tree.
    std::vector<std::uint32_t> near;
    children_near(handle, inner.y, near);
    for (std::uint32_t k : near) {
        RenderItemHandle const child = m_document.render.items.item(handle).children[k];
        // Bounded by the render tree's depth of 640 items.
        if (auto hit = test_child(child, inner, level)) {
            return hit;
        }
    }
    return std::nullopt;
}

// Decides what one child contributes to the current pass: its own box, a walk of everything below
// it, a walk for the same pass only, or nothing. `point` is a copy in the parent's content
// coordinates, so changes made here do not reach the siblings.
std::optional<ElementId> HitTester::test_child(RenderItemHandle child, HitPoint point, Level level) const
{
    RenderItem const& record = m_document.render.items.item(child);
    ComputedStyle const& style = *m_document.element(record.element).computed_style;
    if (record.skip || style.display == element::display_none) {
        return std::nullopt;
    }
    if (style.display == element::display_inline_text) {
        // A text paints with the inline content, over the floats, blocks and earlier inline
        // boxes: where one of its pieces lies it stands for the element above it.
        bool const inside = record.fragments().empty() ? contains(record.content_x, record.content_y,
                                record.content_width, record.content_height, point.x, point.y)
                                                       : point_in_item(child, point.x, point.y);
        // Text answers in the inline pass alone, which keeps it from being found again in the
        // others.
        if (level.pass != pass_inlines || style.visibility != 0 || !inside) {
            return std::nullopt;
        }
        std::optional<ElementId> const above = m_document.element(record.element).parent;
        return above && filter_accepts_element(*above) ? above : std::nullopt;
    }
    // Has to come before the transform is undone, as the bounds are in the parent's coordinates
    // and the next step changes the point.
    if (m_pruning && outside_paint_bounds(child, point)) {
        return std::nullopt;
    }
    bool const fixed = style.position == element::position_fixed;
    if (!style.transform.empty() && !untransform_point(child, point, fixed)) {
        return std::nullopt;
    }
    bool const positioned = style.position != element::position_static;
    bool const floated = style.float_ != 0;
    bool const atomic = is_atomic_inline(style.display);
    // `Subtree` starts a new root walk with all its levels, while `SameLevel` looks only for the
    // content of the current pass.
    enum class Descent { None, Subtree, SameLevel };
    bool own = false;
    Descent descent = Descent::None;
    // Asks for a walk through the child's content for the same pass, done after its own box has
    // been tested.
    bool second = false;
    HitPoint subtree = point;
    float own_x = point.x;
    float own_y = point.y;
    switch (level.pass) {
    case pass_positioned:
        if (!positioned) {
            // A static child has no z level but may hold positioned boxes that belong to this
            // root. A positioned child on another level is skipped here and met when its level
            // comes.
            second = true;
        } else if (layout::z_index_value(style) == level.z) {
            own = true;
            descent = Descent::Subtree;
            if (fixed) {
                own_x = point.vx;
                own_y = point.vy;
                // From here down the viewport point serves as both pairs, because a fixed box does
                // not move with its ancestors' content or scrolling.
                subtree = { point.vx, point.vy, point.vx, point.vy };
            }
        }
        break;
    case pass_inlines:
        // Floats and positioned boxes have passes of their own, so the inline pass neither tests
        // nor enters them.
        if (floated || positioned) {
            break;
        }
        if (atomic || style.display == 4) {
            own = true;
            descent = Descent::Subtree;
        } else if (style.display == element::display_inline) {
            // An inline box can be hit on its own pieces, but its nested inline content is painted
            // over them and gets looked at as well.
            own = true;
            second = true;
        } else {
            // A block is no target in this pass, yet the lines inside it are.
            second = true;
        }
        break;
    case pass_floats:
        if (positioned) {
            break;
        }
        if (floated) {
            own = true;
            // Floats inside an atomic inline are not sought in this pass; the root walk of that
            // box in the inline pass finds them.
            descent = Descent::Subtree;
        } else if (!atomic) {
            second = true;
        }
        break;
    default:
        if (floated || positioned || atomic) {
            break;
        }
        if (style.display == element::display_inline || style.display == 4) {
            second = true;
        } else {
            // Blocks nested in this one are painted over it, so they are tried first and its own
            // box is the fallback.
            own = true;
            descent = Descent::SameLevel;
        }
        break;
    }
    // A hidden child is walked for its visible descendants but is never hit itself.
    own = own && style.visibility == 0;
    std::optional<ElementId> result;
    if (descent == Descent::Subtree) {
        result = test_root(child, subtree);
    } else if (descent == Descent::SameLevel) {
        result = test_level(child, point, level);
    }
    if (!result && own) {
        result = test_item(child, own_x, own_y);
    }
    if (second) {
        std::optional<ElementId> const inner = test_level(child, point, level);
        // Nested content is painted over the child, so an accepted hit here wins over `result`. If
        // the filter refuses it, the child's own hit still stands.
        if (inner && filter_accepts_element(*inner)) {
            return inner;
        }
    }
    return result;
}

bool HitTester::outside_paint_bounds(RenderItemHandle child, HitPoint const& point) const
{
    // After the child's transform, in the coordinates of the point; fixed and sticky boxes,
    // and whatever holds one, are unbounded. The margin keeps the edge tolerance's hits.
    layout::PaintBounds const& bounds = m_bounds.of(m_document, child).second;
    if (bounds.unbounded) {
        return false;
    }
    // Empty bounds mean that neither the child nor its content paints anything.
    if (bounds.empty) {
        return true;
    }
    constexpr float margin = 0.01f;
    // Written as tests for being outside, so a NaN coordinate makes them all false and the child
    // is kept for the exact test.
    return point.x < bounds.min_x - margin || point.x > bounds.max_x + margin || point.y < bounds.min_y - margin
        || point.y > bounds.max_y + margin;
}

// Geometry is checked before the filter, which is thus asked only about items under the point. A
// refusal returns nothing, and the walk goes on to what lies beneath.
std::optional<ElementId> HitTester::test_item(RenderItemHandle handle, float x, float y) const
{
    if (!point_in_item(handle, x, y)) {
        return std::nullopt;
    }
    if (m_filter && !m_filter(m_document, handle)) {
        return std::nullopt;
    }
    return m_document.render.items.item(handle).element;
}

bool HitTester::filter_accepts_element(ElementId id) const
{
    if (!m_filter) {
        return true;
    }
    // One accepted live item is enough for an element split into several; an element with no live
    // item is refused when a filter is set.
    for (RenderItemHandle handle : m_document.element(id).render_items) {
        if (m_document.render.items.is_live(handle) && m_filter(m_document, handle)) {
            return true;
        }
    }
    return false;
}

bool HitTester::point_in_item(RenderItemHandle handle, float x, float y) const
{
    RenderItemArena const& items = m_document.render.items;
    RenderItem const& record = items.item(handle);
    if (record.kind == kind_inline || record.kind == kind_text) {
        // Each piece is tested alone, so the space between the lines of a broken inline box is not
        // a hit.
        for (BoxRect const& fragment : record.fragments()) {
            if (contains(fragment.x, fragment.y, fragment.width, fragment.height, x, y)) {
                return true;
            }
        }
        return false;
    }
    if (record.kind == kind_table_row) {
        for (RenderItemHandle child : record.children) {
            RenderItem const& cell = items.item(child);
            if (m_document.element(cell.element).computed_style->display != element::display_table_cell) {
                continue;
            }
            float const left = cell.content_x - cell.paddings[edge_left] - cell.borders[edge_left];
            float const width = cell.content_width + cell.paddings[edge_left] + cell.paddings[edge_right]
                + cell.borders[edge_left] + cell.borders[edge_right];
            float const top = cell.margin_box_top() - record.paddings[edge_top] - record.borders[edge_top];
            float const height = cell.margin_box_height() + record.paddings[edge_top] + record.borders[edge_top]
                + record.paddings[edge_bottom] + record.borders[edge_bottom];
            if (contains(left, top, width, height, x, y)) {
                return true;
            }
        }
        return false;
    }
    layout::StickyOffset const shift = layout::sticky_offset(m_document, handle);
    x -= shift.dx;
    y -= shift.dy;
    if (m_document.element(record.element).computed_style->clip_path.kind != element::clip_none
        && !point_in_clip_shape(handle, x, y)) {
        return false;
    }
    float const width = record.border_box_width();
    float const height = record.border_box_height();
    return contains_rounded(record.border_box_left(), record.border_box_top(), width, height,
        border_box_radii(*m_document.element(record.element).computed_style, width, height), x, y);
}

bool HitTester::point_in_clip_shape(RenderItemHandle handle, float x, float y) const
{
    if (!m_shape_test) {
        return true;
    }
    RenderItem const& record = m_document.render.items.item(handle);
    // Built on the border box in the same coordinates as the point, so the path needs no further
    // shift.
    element::ReferenceBox const box { record.border_box_left(), record.border_box_top(), record.border_box_width(),
        record.border_box_height() };
    return m_shape_test(
        element::clip_shape_to_path(m_document.element(record.element).computed_style->clip_path, box), x, y);
}

// Carries the point back through the item's transform so that it can be compared with the
// untransformed box. With a = d = 2, b = c = 0 and e = f = -50, a point at x 150 becomes 2 * (150
// + 50) / 4 = 100. Returns false, leaving the point as it was, when the matrix cannot be inverted.
bool HitTester::untransform_point(RenderItemHandle handle, HitPoint& point, bool fixed) const
{
    RenderItem const& record = m_document.render.items.item(handle);
    element::ReferenceBox const box { record.border_box_left(), record.border_box_top(), record.border_box_width(),
        record.border_box_height() };
    element::Transform2D const m
        = element::element_transform_matrix(*m_document.element(record.element).computed_style, box);
    float const det = m.a * m.d - m.b * m.c;
    // Negated so that a NaN determinant is refused along with one near zero, such as that of
    // scale(0).
    if (!(std::fabs(det) >= 1e-12f)) {
        return false;
    }
    auto invert = [&](float& x, float& y) {
        // Both results are computed before either is stored, since the second still needs the old
        // x.
        float const nx = (m.d * (x - m.e) - m.c * (y - m.f)) / det;
        float const ny = (m.a * (y - m.f) - m.b * (x - m.e)) / det;
        x = nx;
        y = ny;
    };
    invert(point.x, point.y);
    if (fixed) {
        invert(point.vx, point.vy);
        return true;
    }
    // DEVIATION: the fixed boxes inside a transformed box are drawn inside its layer, so its
    // transform (about its border box in document coordinates) moves the viewport point too.
    if (record.positioned_below) {
        BoxRect const content = layout::document_position(m_document, handle, { 0, 0 });
        // The difference between border box and content box is the same in both coordinate
        // systems, so adding it to the document position gives the border box corner there.
        float const left = box.x - record.content_x + content.x;
        float const top = box.y - record.content_y + content.y;
        // Only the place of the box differs from the first matrix, which changes e and f but not a
        // to d, so `det` can be used again below.
        element::Transform2D const viewport_matrix = element::element_transform_matrix(
            *m_document.element(record.element).computed_style, { left, top, box.width, box.height });
        float const nx
            = (viewport_matrix.d * (point.vx - viewport_matrix.e) - viewport_matrix.c * (point.vy - viewport_matrix.f))
            / det;
        float const ny
            = (viewport_matrix.a * (point.vy - viewport_matrix.f) - viewport_matrix.b * (point.vx - viewport_matrix.e))
            / det;
        point.vx = nx;
        point.vy = ny;
    }
    return true;
}

BoxRect element_bounding_box(document::Document const& document, ElementId id)
{
    // Optional rather than an empty box, which would pull the union towards the origin. Items at
    // (10, 10), 40 x 10 and (10, 20), 30 x 10 give (10, 10), 40 x 20.
    std::optional<BoxRect> box;
    for (RenderItemHandle handle : document.element(id).render_items) {
        if (!document.render.items.is_live(handle)) {
            continue;
        }
        BoxRect const own = layout::document_position(document, handle, { 0, 0 });
        if (!box) {
            box = own;
            continue;
        }
        float const left = std::min(box->x, own.x);
        float const top = std::min(box->y, own.y);
        float const right = std::max(box->x + box->width, own.x + own.width);
        float const bottom = std::max(box->y + box->height, own.y + own.height);
        box = BoxRect { left, top, right - left, bottom - top };
    }
    // An element with no live item gets the default rectangle, so callers cannot tell it from an
    // empty box at the origin.
    return box.value_or(BoxRect {});
}

}
