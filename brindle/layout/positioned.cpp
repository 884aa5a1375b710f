// Positioned layout: the lists of positioned descendants, the placement of absolute and
// fixed boxes against their containing blocks after the in-flow layout, and the z-index
// order of each list.

#include "brindle/layout/positioned.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "brindle/layout/element_slots.h"

namespace brindle::layout {

using namespace render_item;

namespace {

using css_length::CssLength;

ComputedStyle const& style_at(Document const& document, RenderItemHandle handle)
{
    return *document.element(document.render.items.item(handle).element).computed_style;
}

bool is_replaced_kind(std::uint8_t kind) { return kind == element::kind_image || kind == element::kind_svg; }

bool is_flex_display(std::uint32_t display) { return display == 16 || display == 17; }

float resolve(CssLength const& length, float base) { return CssLength::to_px_clamped(length, base); }

// Whether an item holds the positioned items below it.
bool holds_positioned(Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    ComputedStyle const& style = style_at(document, handle);
    return style.position != element::position_static || items.has_no_live_parent(handle) || !style.transform.empty()
        || (style.contain & (element::contain_layout | element::contain_paint)) != 0;
}

// Whether the item lists positioned descendants, read of the out-of-line list itself: the
// walks ask it of every item.
bool lists_positioned(RenderItem const& record)
{
    return record.positioned_list() && !record.positioned_list()->empty();
}

}

std::int32_t z_index_value(ComputedStyle const& style)
{
    CssLength const& z = style.z_index;
    if (z.predefined) {
        return 0;
    }
    float value = z.value;
    if (z.unit == css_length::unit_calc) {
        value = z.calc ? CssLength::to_px(*z.calc, 0, nullptr) : 0;
    }
    if (!std::isfinite(value)) {
        return 0;
    }
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(static_cast<double>(value), low, high));
}

bool z_index_less(Document const& document, RenderItemHandle a, RenderItemHandle b)
{
    return z_index_value(style_at(document, a)) < z_index_value(style_at(document, b));
}

namespace {

// Gives each child from `children[k]` on that is a static leaf listing nothing the two
// bytes `collect_positioned` gives it, until the first other child; returns where that one
// stands (or `count`). ORs into `blocked` whether any of them keeps its layout from the
// cache.
// OPTIMIZATION: most items are words, static leaves: they are taken in this loop, which
// looks the arena and the element records up once (the bytes stored into each item would
// make every step of a loop through `RenderItemArena::item` load their bounds again) and
// asks what the bytes read of a style once for a run of leaves of one style.
std::size_t collect_static_leaves(
    Document& document, RenderItemHandle const* children, std::size_t k, std::size_t count, bool& blocked)
{
    RenderItemArena::Slots const slots = document.render.items.slots();
    ElementSlots const elements { document };
    ComputedStyle const* tested_style = nullptr;
    bool style_blocks = false;
    bool blocked_here = false;
    for (; k < count; ++k) {
        RenderItem& record = slots.item(children[k]);
        if (!record.children.empty() || record.positioned_list()) {
            break;
        }
        ElementRecord const& element = elements.at(record.element);
        if (ComputedStyle const* const style = element.computed_style.get(); style != tested_style) {
            if (style->position != element::position_static) {
                break;
            }
            tested_style = style;
            style_blocks = element::style_blocks_layout_cache(*style);
        }
        // As `blocks_layout_cache` of the element.
        bool const blocks = element.kind == element::kind_image || style_blocks;
        record.no_layout_cache = blocks ? 1 : 0;
        record.positioned_below = 0;
        blocked_here = blocked_here || blocks;
    }
    blocked = blocked || blocked_here;
    return k;
}

}

bool collect_positioned(Document& document, RenderItemHandle handle, SettledBytes settled)
{
    RenderItemArena& items = document.render.items;
    // OPTIMIZATION: the build gave each item the bytes this walk gives it, and a subtree
    // with no positioned item has no list to make; one that lists nothing has none to drop.
    // The first layout of a page walks only the paths to its positioned boxes.
    if (settled == SettledBytes::Current && items.item(handle).positioned_below == 0
        && !items.item(handle).positioned_list()) {
        return false;
    }
    if (lists_positioned(items.item(handle))) {
        std::vector<RenderItemHandle> const old = std::exchange(items.item(handle).edit_positioned_children(), {});
        for (RenderItemHandle entry : old) {
            document.release_render_item(entry);
        }
    }
    bool holds_out_of_flow = false;
    bool is_volatile = false;
    bool positioned_below = false;
    // The recursion and the lists below make no item and never change `children`, whose
    // buffer therefore stays where it is; the records are fetched again after each call.
    RenderItemHandle const* const children = items.item(handle).children.data();
    std::size_t const count = items.item(handle).children.size();
    for (std::size_t k = 0; k < count; ++k) {
        k = collect_static_leaves(document, children, k, count, is_volatile);
        if (k == count) {
            break;
        }
        RenderItemHandle const child = children[k];
        ElementRecord const& child_element = document.element(items.item(child).element);
        std::uint32_t const position = child_element.computed_style->position;
        bool const image = child_element.kind == element::kind_image;
        if (position != element::position_static) {
            positioned_below = true;
            RenderItemHandle holder = handle;
            while (!holds_positioned(document, holder)) {
                holder = *items.item(holder).parent;
            }
            items.add_reference(child);
            items.item(holder).edit_positioned_children().push_back(child);
        }
        // The render tree is at most 640 items deep, so this recursion is bounded.
        // OPTIMIZATION: a leaf gets its two bytes here, as the call would give them: it
        // holds and lists nothing.
        bool below = false;
        if (RenderItem& child_record = items.item(child);
            child_record.children.empty() && !lists_positioned(child_record)) {
            child_record.no_layout_cache = element::blocks_layout_cache(child_element);
            child_record.positioned_below = 0;
        } else {
            below = collect_positioned(document, child, settled);
        }
        RenderItem const& child_record = items.item(child);
        positioned_below = positioned_below || child_record.positioned_below;
        holds_out_of_flow = holds_out_of_flow || below || position == element::position_absolute
            || position == element::position_fixed;
        is_volatile = is_volatile || image || child_record.no_layout_cache;
    }
    RenderItem& record = items.item(handle);
    record.no_layout_cache
        = is_volatile || holds_out_of_flow || element::blocks_layout_cache(document.element(record.element));
    record.positioned_below = positioned_below ? 1 : 0;
    return holds_out_of_flow;
}

void place_positioned(RenderTree& tree, RenderItemHandle holder)
{
    Document& document = tree.document();
    BoxRect const viewport = tree.context().container.viewport_rect(tree.context().viewport);
    // A copy: placement lays entries out again, which may grow the arena.
    std::vector<RenderItemHandle> const entries = tree.item(holder).positioned_children();
    for (RenderItemHandle entry : entries) {
        place_positioned_item(tree, holder, entry, viewport.width, viewport.height);
        // Each call goes one holder deeper; the render tree is at most 640 items deep.
        place_positioned(tree, entry);
    }
    place_positioned_below(tree, holder);
    if (tree.item(holder).positioned_children().size() >= 2) {
        std::vector<RenderItemHandle>& list = tree.item(holder).edit_positioned_children();
        // Equal z-indexes keep the collection's (document) order.
        std::vector<std::pair<std::int32_t, RenderItemHandle>> keyed;
        keyed.reserve(list.size());
        for (RenderItemHandle entry : list) {
            keyed.emplace_back(z_index_value(style_at(document, entry)), entry);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            list[k] = keyed[k].second;
        }
    }
}

void place_positioned_below(RenderTree& tree, RenderItemHandle handle)
{
    // By index, the record fetched again after each call: placement may grow the arena.
    for (std::size_t k = 0; k < tree.item(handle).children.size(); ++k) {
        RenderItemHandle const child = tree.item(handle).children[k];
        if (tree.style_of(child).position != element::position_static) {
            continue;
        }
        if (lists_positioned(tree.item(child))) {
            place_positioned(tree, child);
        } else if (tree.item(child).positioned_below) {
            // OPTIMIZATION: a subtree without positioned items has no lists to walk.
            place_positioned_below(tree, child);
        }
    }
}

namespace {

float vertical_edges(RenderItem const& record)
{
    return record.margins[edge_top] + record.margins[edge_bottom] + record.paddings[edge_top]
        + record.paddings[edge_bottom] + record.borders[edge_top] + record.borders[edge_bottom];
}

float horizontal_edges(RenderItem const& record)
{
    return record.margins[edge_left] + record.margins[edge_right] + record.paddings[edge_left]
        + record.paddings[edge_right] + record.borders[edge_left] + record.borders[edge_right];
}

// One axis of a positioned box, in containing-block coordinates.
struct AxisInput {
    CssLength const* start;
    CssLength const* end;
    CssLength const* size;
    CssLength const* max_size;
    bool start_margin_auto;
    bool end_margin_auto;
    float block_length;
    // The static position of the margin box's start edge.
    float static_start;
    float current_outer;
    // Paddings, borders and margins along the axis.
    float& start_margin;
    float& end_margin;
    float paddings_and_borders;
    bool replaced;
    bool horizontal;
};

// The margin-box start edge and outer size along one axis; writes the auto margins.
std::pair<float, float> solve_axis(AxisInput& in, float outer_for_size)
{
    bool const start_set = !in.start->predefined;
    bool const end_set = !in.end->predefined;
    bool const size_set = !in.size->predefined;
    float const s = start_set ? resolve(*in.start, in.block_length) : 0;
    float const e = end_set ? resolve(*in.end, in.block_length) : 0;
    int const auto_count = (in.start_margin_auto ? 1 : 0) + (in.end_margin_auto ? 1 : 0);
    auto margins = [&] { return in.start_margin + in.end_margin; };
    float outer = in.current_outer;
    if (start_set && end_set && size_set) {
        outer = outer_for_size;
        float const free = in.block_length - outer - s - e;
        if (auto_count == 2) {
            float const half = free * 0.5f;
            if (in.horizontal && half < 0 && -half >= tolerance) {
                in.start_margin = 0;
                in.end_margin = free;
            } else {
                in.start_margin = half;
                in.end_margin = half;
            }
            outer += free;
        } else if (auto_count == 1) {
            (in.start_margin_auto ? in.start_margin : in.end_margin) = free;
            outer += free;
        }
        return { s, outer };
    }
    if (start_set && end_set) {
        if (in.replaced) {
            outer = in.current_outer;
            float const free = in.block_length - s - e - outer;
            bool const share = in.horizontal ? !negligible(free) : clearly_greater(free, 0);
            if (share && auto_count > 0) {
                float const each = free / static_cast<float>(auto_count);
                float const before = margins();
                if (in.start_margin_auto) {
                    in.start_margin = each;
                }
                if (in.end_margin_auto) {
                    in.end_margin = each;
                }
                outer += margins() - before;
            }
        } else {
            outer = in.block_length - s - e;
        }
        if (!in.max_size->predefined) {
            float const limit = resolve(*in.max_size, in.block_length);
            float const content = outer - margins() - in.paddings_and_borders;
            if (clearly_greater(content, limit)) {
                if (auto_count > 0) {
                    float const each = (content - limit) / static_cast<float>(auto_count);
                    if (in.start_margin_auto) {
                        in.start_margin = each;
                    }
                    if (in.end_margin_auto) {
                        in.end_margin = each;
                    }
                }
                outer = limit + margins() + in.paddings_and_borders;
            }
        }
        return { s, outer };
    }
    outer = size_set ? outer_for_size : in.current_outer;
    if (start_set) {
        return { s, outer };
    }
    if (end_set) {
        return { in.block_length - outer - e, outer };
    }
    return { in.static_start, outer };
}

LayoutConstraints placement_constraints(float width, float content_width, float height, std::uint32_t flags)
{
    LayoutConstraints constraints;
    constraints.depth = 0;
    constraints.flags = flags;
    constraints.width = { width, size_auto };
    constraints.content_width = { content_width, size_auto };
    constraints.min_width = { 0, size_none };
    constraints.max_width = { 0, size_none };
    constraints.height = { height, size_auto };
    constraints.min_height = { 0, size_none };
    constraints.max_height = { 0, size_none };
    return constraints;
}

void lay_out_at_margin_box(RenderTree& tree, RenderItemHandle handle, LayoutConstraints const& constraints, bool last)
{
    RenderItem const& record = tree.item(handle);
    tree.layout_item(handle, record.margin_box_left(), record.margin_box_top(), constraints, nullptr, last ? 1 : 0);
}

}

namespace {

// The size kept within a maximum and then a minimum (the minimum wins, as CSS orders them).
float within_min_max(CssLength const& min, CssLength const& max, float base, float size)
{
    if (!max.predefined && size > resolve(max, base)) {
        size = resolve(max, base);
    }
    if (!min.predefined && resolve(min, base) > size) {
        size = resolve(min, base);
    }
    return size;
}

}

float outer_width_for(Document const& document, RenderItemHandle handle, float base, float size)
{
    RenderItem const& record = document.render.items.item(handle);
    ComputedStyle const& style = style_at(document, handle);
    float outer = within_min_max(style.min_width, style.max_width, base, size) + horizontal_edges(record);
    if (style.box_sizing == 1) {
        outer -= record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
            + record.borders[edge_right];
    }
    return outer;
}

float outer_height_for(Document const& document, RenderItemHandle handle, float base, float size)
{
    RenderItem const& record = document.render.items.item(handle);
    ComputedStyle const& style = style_at(document, handle);
    float outer = within_min_max(style.min_height, style.max_height, base, size) + vertical_edges(record);
    if (style.box_sizing == 1) {
        outer -= record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
            + record.borders[edge_bottom];
    }
    return outer;
}

void place_positioned_item(
    RenderTree& tree, RenderItemHandle holder, RenderItemHandle child, float viewport_width, float viewport_height)
{
    Document& document = tree.document();
    RenderItemArena& items = document.render.items;
    ComputedStyle const& style = tree.style_of(child);
    if (style.display == element::display_none
        || (style.position != element::position_absolute && style.position != element::position_fixed)) {
        return;
    }
    bool const fixed = style.position == element::position_fixed;
    // The containing block and the offset from the child's parent's content box into it.
    float block_width = viewport_width;
    float block_height = viewport_height;
    float offset_x = 0;
    float offset_y = 0;
    if (fixed) {
        std::optional<RenderItemHandle> up = items.parent_item(child);
        while (up) {
            offset_x += items.item(*up).content_x;
            offset_y += items.item(*up).content_y;
            if (document.render.root_item && *up == *document.render.root_item) {
                break;
            }
            up = items.parent_item(*up);
        }
    } else {
        for (std::optional<RenderItemHandle> up = items.parent_item(child); up && *up != holder;
             up = items.parent_item(*up)) {
            offset_x += items.item(*up).content_x;
            offset_y += items.item(*up).content_y;
        }
        RenderItem const& box = items.item(holder);
        if (!items.has_no_live_parent(holder) || tree.style_of(holder).position != element::position_static) {
            block_width = box.content_width + box.paddings[edge_left] + box.paddings[edge_right];
            block_height = box.content_height + box.paddings[edge_top] + box.paddings[edge_bottom];
            offset_x += box.paddings[edge_left];
            offset_y += box.paddings[edge_top];
        } else {
            offset_x += box.content_x;
            offset_y += box.content_y;
        }
    }
    std::uint8_t const kind = tree.element_of(child).kind;
    bool const replaced = is_replaced_kind(kind);

    // Flex boxes of auto size are laid out first for their shrink-to-fit width.
    if (is_flex_display(style.display) && (style.width.predefined || style.height.predefined)) {
        float avail = block_width;
        if (!style.left.predefined) {
            avail -= resolve(style.left, block_width);
        }
        if (!style.right.predefined) {
            avail -= resolve(style.right, block_width);
        }
        avail = clearly_greater(avail, 0) ? avail : 0;
        RenderItem const& before = tree.item(child);
        LayoutResult const result = tree.layout_item(child, before.margin_box_left(), before.margin_box_top(),
            placement_constraints(avail, avail - block_width, block_height, 0), nullptr, 0);
        if (style.width.predefined && (style.left.predefined || style.right.predefined)) {
            float w = result.second;
            if (clearly_greater(avail, w)) {
                w = avail;
            }
            if (clearly_greater(w, result.first)) {
                w = result.first;
            }
            if (std::fabs(w - tree.item(child).margin_box_width()) >= tolerance) {
                lay_out_at_margin_box(tree, child, placement_constraints(w, w - block_width, block_height, 0), false);
            }
        }
    }

    RenderItem& record = tree.item(child);
    // Auto margins start from 0: every case below either keeps them so or shares free
    // space out to them.
    if (style.margin_top.predefined) {
        record.margins[edge_top] = 0;
    }
    if (style.margin_bottom.predefined) {
        record.margins[edge_bottom] = 0;
    }
    if (style.margin_left.predefined) {
        record.margins[edge_left] = 0;
    }
    if (style.margin_right.predefined) {
        record.margins[edge_right] = 0;
    }
    float const static_x = offset_x + record.content_x;
    float const static_y = offset_y + record.content_y;
    float const vertical_pb = record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
        + record.borders[edge_bottom];
    float const horizontal_pb = record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
        + record.borders[edge_right];

    float const height_wanted = style.height.predefined ? 0 : resolve(style.height, block_height);
    AxisInput vertical { &style.top, &style.bottom, &style.height, &style.max_height, style.margin_top.predefined != 0,
        style.margin_bottom.predefined != 0, block_height,
        static_y - (record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top]),
        record.content_height + vertical_edges(record), record.margins[edge_top], record.margins[edge_bottom],
        vertical_pb, replaced, false };
    float const outer_height_wanted
        = style.height.predefined ? 0 : outer_height_for(document, child, block_height, height_wanted);
    auto const [top_edge, outer_height] = solve_axis(vertical, outer_height_wanted);

    float const width_wanted = style.width.predefined ? 0 : resolve(style.width, block_width);
    AxisInput horizontal { &style.left, &style.right, &style.width, &style.max_width, style.margin_left.predefined != 0,
        style.margin_right.predefined != 0, block_width,
        static_x - (record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left]),
        record.content_width + horizontal_edges(record), record.margins[edge_left], record.margins[edge_right],
        horizontal_pb, replaced, true };
    float const outer_width_wanted
        = style.width.predefined ? 0 : outer_width_for(document, child, block_width, width_wanted);
    auto const [left_edge, outer_width] = solve_axis(horizontal, outer_width_wanted);

    // Write back: the content box from the margin box.
    bool resized = false;
    float const new_y = top_edge + record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
    float const new_height = outer_height - vertical_edges(record);
    if (std::fabs(new_height - record.content_height) >= tolerance) {
        record.content_height = new_height;
        resized = true;
    }
    float const new_x = left_edge + record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
    float const new_width = outer_width - horizontal_edges(record);
    if (std::fabs(new_width - record.content_width) >= tolerance) {
        record.content_width = new_width;
        resized = true;
    }
    // An absolute box is kept relative to its parent again; a fixed one in viewport
    // coordinates.
    record.content_x = fixed ? new_x : new_x - offset_x;
    record.content_y = fixed ? new_y : new_y - offset_y;

    if (resized) {
        BoxRect const placed { record.content_x, record.content_y, record.content_width, record.content_height };
        LayoutConstraints constraints;
        if (style.display == element::display_table || replaced) {
            float const outer = record.margin_box_width();
            constraints = placement_constraints(outer, outer - block_width, block_height, 0);
        } else {
            float w = record.content_width;
            float h = record.content_height;
            if (style.box_sizing == 1) {
                w += horizontal_pb;
                h += vertical_pb;
            }
            constraints = placement_constraints(w, w - block_width, h, fixed_width | fixed_height);
        }
        lay_out_at_margin_box(tree, child, constraints, true);
        RenderItem& again = tree.item(child);
        again.content_x = placed.x;
        again.content_y = placed.y;
        again.content_width = placed.width;
        again.content_height = placed.height;
    }

    if (fixed) {
        RenderItem const& done = tree.item(child);
        BoxRect extent { done.content_x, done.content_y, done.content_width, done.content_height };
        extend_content_bounds(document, child, extent, 0, 0);
        document.render.fixed_extents.push_back(extent);
    }
}

}
