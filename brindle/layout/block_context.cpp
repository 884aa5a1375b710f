// The content dispatch and the block formatting context: in-flow block children stacked
// with collapsing margins, floats among them, boxes that avoid floats, auto margins.

#include <bit>
#include <cstdint>

#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

// The constraints at width `v`: the content width keeps the container's extras.
LayoutConstraints at_width(LayoutConstraints const& constraints, float v)
{
    // Only the width pair and the flags change, everything else is copied. With a width of 300 and
    // a content width of 280, `v` = 200 gives a content width of 180.
    LayoutConstraints changed = constraints;
    changed.width.value = v;
    changed.content_width.value = v - (constraints.width.value - constraints.content_width.value);
    // `item_constraints` reads these flags from the parent's constraints, where `fixed_width`
    // makes an item take that width as its own. Left set, a size forced on the container would be
    // forced on its child as well.
    changed.flags = 0;
    return changed;
}

bool is_auto_margin_display(std::uint32_t display)
{
    return display == 1 || display == 5 || display == 6 || display == 16 || display == 18;
}

}

// Dispatches on the item's kind, not on its display. The result is the pair of preferred and
// minimum content widths; `pass` matters only to block children, `x` and `y` only to flex and grid
// containers.
LayoutResult RenderTree::layout_content(RenderItemHandle handle, float x, float y, std::uint8_t pass,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    switch (item(handle).kind) {
    case kind_block_container:
        return layout_block_children(handle, pass, constraints, formatting_context);
    case kind_inline_context:
        return layout_inline_content(handle, constraints, formatting_context);
    case kind_flex: {
        float const width = layout_flex_container(handle, x, y, constraints, formatting_context);
        // A flex container reports one width, so it stands for both the preferred and the minimum
        // one.
        return { width, width };
    }
    case kind_grid:
        return layout_grid_container(handle, x, y, constraints, formatting_context);
    default:
        return {};
    }
}

// Walks the children with one `BlockState`: `top` is where the next child starts and already
// includes the previous child's bottom margin, which `last_margin` repeats so that the next child
// can overlap it. Only in-flow children replace the state as a whole.
LayoutResult RenderTree::layout_block_children(RenderItemHandle handle, std::uint8_t pass,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    item(handle).set_valign_shift(0);
    BlockState state;
    std::optional<RenderItemHandle> last_child;
    // OPTIMIZATION: the children are read in place, not from a copy of the list: no layout
    // below edits a children list (only building and patching the render tree do), but
    // laying out may make items (the pieces of a split word), which moves every record, so
    // the list is looked up again at each step.
    for (std::size_t k = 0; k < item(handle).children.size(); ++k) {
        RenderItemHandle const child = item(handle).children[k];
        ComputedStyle const& style = style_of(child);
        bool const out_of_flow = style.position == 2 || style.position == 3;
        // A nonzero pass leaves positioned children out altogether; they are laid out on pass 0
        // only.
        if (pass && out_of_flow) {
            continue;
        }
        // A float may widen the container's preferred and minimum widths but leaves `state.top`
        // and `last_child` alone, so the next in-flow child starts at the same height as if the
        // float were not there.
        if (style.float_ != 0) {
            LayoutResult const placed = place_float(handle, nullptr, child, state.top, constraints, formatting_context);
            if (clearly_greater(placed.first, state.preferred)) {
                state.preferred = placed.first;
            }
            if (clearly_greater(placed.second, state.minimum)) {
                state.minimum = placed.second;
            }
        } else if (style.display == element::display_none) {
            continue;
        } else if (out_of_flow) {
            // Laid out at the height the flow has reached. The result is dropped, so a positioned
            // child adds neither height nor width to its container.
            layout_positioned_child(child, state.top, constraints, formatting_context);
        } else {
            state = layout_block_child(handle, child, constraints, formatting_context, state);
            last_child = child;
        }
    }
    bool const collapses = collapses_bottom_margin(handle);
    RenderItem& record = item(handle);
    if (constraints.height.kind != size_auto && clearly_greater(constraints.height.value, 0)) {
        // A given height leaves the margins as they are: the last child's bottom margin is not
        // moved out of the container.
        record.content_height = constraints.height.value;
    } else {
        record.content_height = state.top;
        if (collapses) {
            // `state.top` ends below the last child's bottom margin, which now belongs outside.
            // With `top` = 100 and `last_margin` = 20 the content is 80 high, and the container's
            // own bottom margin becomes the larger of the two, not their sum.
            record.content_height = state.top - state.last_margin;
            if (clearly_greater(state.last_margin, record.margins[edge_bottom])) {
                record.margins[edge_bottom] = state.last_margin;
            }
            if (last_child) {
                // The margin has moved to the container; kept on the child too, it would count
                // twice.
                item(*last_child).margins[edge_bottom] = 0;
            }
        }
    }
    return { state.preferred, state.minimum };
}

// Places one in-flow child and returns the state for the next. The order matters: edges, a first
// position, layout, a second position if the child's top margin grew, then avoiding floats, auto
// margins, and the relative offset last.
RenderTree::BlockState RenderTree::layout_block_child(RenderItemHandle container, RenderItemHandle child,
    LayoutConstraints const& constraints, FormattingContext& formatting_context, BlockState state)
{
    ComputedStyle const& child_style = style_of(child);
    float const t = formatting_context.cleared_top(child_style.clear, child_style.float_, state.top);
    float const w = constraints.content_width.value;
    // Has to come before the child's top margin is read below. Percentages resolve against the
    // container's width, not against its content width `w`.
    resolve_box_edges(child, constraints.width.value);
    // True when the child's top margin passes through the container's top edge and joins the
    // container's own margin.
    bool const through = collapses_top_margin(container) && state.is_first;
    // Kept as it was before the child, so that a second call of `place` starts from the
    // container's own margin and not from an already raised one.
    float const container_top_margin = item(container).margins[edge_top];

    auto place = [&](float md, float& y, float& new_top_margin) {
        new_top_margin = container_top_margin;
        if (!through) {
            // The smaller margin is overlapped, leaving the larger as the gap. With `t` = 120
            // including a last margin of 20, a top margin of 15 gives `y` = 105 and a border edge
            // at 120; a margin of 30 gives `y` = 100 and a border edge at 130. A negative margin
            // overlaps nothing here.
            y = md >= tolerance ? t - (clearly_greater(state.last_margin, md) ? md : state.last_margin) : t;
        } else if (md >= tolerance) {
            // Puts the child's border edge at `t` itself: with `t` = 0 and a margin of 20, the
            // margin box starts at -20 and the container's top margin becomes at least 20.
            y = t - md;
            new_top_margin = clearly_greater(md, container_top_margin) ? md : container_top_margin;
        } else {
            y = t;
        }
    };
    float const md = item(child).margins[edge_top];
    float y = 0;
    float new_top_margin = 0;
    place(md, y, new_top_margin);
    LayoutConstraints const at_w = at_width(constraints, w);
    // The child's edges were resolved above and only read since; at the same width (the
    // common case: the content width is the width unless box-sizing takes edges off) the
    // layout need not resolve them again. A relayout below may follow a layout that
    // collapsed margins into them, so it resolves them afresh.
    bool const same_width
        = std::bit_cast<std::uint32_t>(at_w.width.value) == std::bit_cast<std::uint32_t>(constraints.width.value);
    LayoutResult result = layout_item(child, 0, y, at_w, &formatting_context, 0, same_width);
    float const md_after = item(child).margins[edge_top];
    // Laying out the child may have raised its top margin, because its own first child collapsed
    // through it by the last steps of this same method. The position is then worked out again, and
    // the child laid out again only if it really moved.
    if (!about_equal(md_after, md)) {
        float y2 = 0;
        place(md_after, y2, new_top_margin);
        if (!about_equal(y2, y)) {
            y = y2;
            result = layout_item(child, 0, y, at_w, &formatting_context, 0);
        }
    }
    ComputedStyle const& style = style_of(child);
    // A table without a declared width shrinks to its preferred width: at `w` = 400 and a
    // preferred 150 it is laid out again at 150. `result` keeps the widths of the earlier layout.
    if (style.display == element::display_table && clearly_less(result.first, w) && style.width.predefined) {
        layout_item(child, 0, y, at_width(constraints, result.first), &formatting_context, 0);
    }
    ElementRecord const& child_element = element_of(child);
    // These boxes may not overlap floats, so their whole margin box is placed beside or below
    // them. An ordinary block keeps its place, and only its lines give way to floats.
    if (child_element.kind == element::kind_image || child_element.kind == element::kind_svg
        || style.display == element::display_table || establishes_formatting_context(item(child).element)) {
        RenderItem const& record = item(child);
        BoxPlacement const placed = formatting_context.place_box(
            record.margin_box_left(), record.margin_box_top(), result.second, record.margin_box_height(), w);
        if (placed.moved) {
            RenderItem& moved = item(child);
            // `place_box` answers with the corner of the margin box, while items store the content
            // corner: with a left margin of 10, padding of 5 and border of 1, x = 100 becomes 116.
            moved.content_x
                = placed.x + moved.margins[edge_left] + moved.paddings[edge_left] + moved.borders[edge_left];
            moved.content_y = placed.y + moved.margins[edge_top] + moved.paddings[edge_top] + moved.borders[edge_top];
            y = placed.y;
            // A first child pushed below a float no longer touches the container's top, so its
            // margin must not pass through. The container's record still holds its own margin
            // here, since it is written only near the end.
            if (state.is_first && placed.moved_down && collapses_top_margin(container)) {
                new_top_margin = item(container).margins[edge_top];
            }
        }
        if (!about_equal(placed.available_width, w) && style_of(child).width.predefined) {
            result = layout_item(
                child, placed.x, placed.y, at_width(constraints, placed.available_width), &formatting_context, 0);
        }
        // The width taken by floats is added to the preferred width: with 250 of 400 available, a
        // child preferring 100 reports 250, room for both.
        result.first += w - placed.available_width;
    }
    ComputedStyle const& final_style = style_of(child);
    if (is_auto_margin_display(final_style.display) && final_style.position != 2 && final_style.float_ == 0) {
        // Looked up only now, because the layouts above may have made items and moved the records.
        RenderItem& record = item(child);
        float const used = record.content_width + record.paddings[edge_left] + record.paddings[edge_right]
            + record.borders[edge_left] + record.borders[edge_right];
        bool const left_auto = final_style.margin_left.predefined;
        bool const right_auto = final_style.margin_right.predefined;
        float shift = 0;
        if (left_auto && right_auto) {
            if (used < w || about_equal(used, w)) {
                // With `w` = 400 and 300 used, each margin gets 50. The right one takes the
                // remainder, so that margins and box add up to `w`; a box wider than `w` gets zero
                // margins and starts at the left edge.
                shift = 0.5f * (w - used);
                record.margins[edge_left] = shift;
                record.margins[edge_right] = w - used - shift;
            } else {
                record.margins[edge_left] = 0;
                record.margins[edge_right] = 0;
            }
        } else if (left_auto) {
            // The left margin takes all that is left: 400 - (300 + 20) = 80. It never goes below
            // zero, so a box that is too wide overflows to the right.
            float r = w - (used + record.margins[edge_right]);
            if (clearly_less(r, 0)) {
                r = 0;
            }
            record.margins[edge_left] = r;
            shift = r;
        } else if (right_auto) {
            float r = w - (used + record.margins[edge_left]);
            record.margins[edge_right] = clearly_less(r, 0) ? 0 : r;
        }
        if (negligible(shift)) {
            if (style_of(container).direction == 1 && !left_auto && !right_auto) {
                RenderItem& moved = item(child);
                // With no auto margin to take up the free space, the margin box is moved until its
                // right edge lies at `w`.
                moved.content_x += w - (moved.margin_box_left() + moved.margin_box_width());
            }
        } else {
            item(child).content_x += shift;
        }
    }
    if (clearly_greater(result.first, state.preferred)) {
        state.preferred = result.first;
    }
    if (clearly_greater(result.second, state.minimum)) {
        state.minimum = result.second;
    }
    item(container).margins[edge_top] = new_top_margin;
    // Only the content position moves; the returned top is built from `y`, so the following
    // siblings stay where they would be without the offset.
    if (style_of(child).position == 1) {
        apply_relative_offset(child, constraints.width.value, constraints.height.value);
    }
    RenderItem const& record = item(child);
    return { y + record.margin_box_height(), record.margins[edge_bottom], state.preferred, state.minimum, 0 };
}

// Shrinks a box without a declared width to its content: a box 400 wide that prefers 120 is laid
// out again at 120, and one 30 wide with a minimum of 40 at 40. A declared width stands after the
// first layout.
LayoutResult RenderTree::layout_positioned_child(
    RenderItemHandle child, float y, LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    LayoutResult const result = layout_item(child, 0, y, constraints, &formatting_context, 0);
    if (!style_of(child).width.predefined) {
        return result;
    }
    float const m = item(child).margin_box_width();
    if (clearly_greater(m, result.first)) {
        return layout_item(child, 0, y, at_width(constraints, result.first), &formatting_context, 0);
    }
    if (clearly_greater(result.second, m)) {
        return layout_item(child, 0, y, at_width(constraints, result.second), &formatting_context, 0);
    }
    return result;
}

// A border, padding or negative margin at the top edge keeps the margin inside, as do floating,
// positioning and the listed overflow and containment values. An item without a parent never
// collapses, having nothing to pass the margin to.
bool RenderTree::collapses_top_margin(RenderItemHandle handle)
{
    RenderItem const& record = item(handle);
    ComputedStyle const& style = style_of(handle);
    float const margin = record.margins[edge_top];
    if (!negligible(record.borders[edge_top]) || !negligible(record.paddings[edge_top]) || style.position == 2
        || style.position == 3 || style.display == element::display_none || style.float_ != 0
        || !(margin >= tolerance || negligible(margin)) || (style.overflow >= 1 && style.overflow <= 3)
        || (style.contain & (4 | 16)) != 0) {
        return false;
    }
    auto parent = m_document.render.items.parent_item(handle);
    if (!parent) {
        return false;
    }
    std::uint32_t const parent_display = style_of(*parent).display;
    return !(parent_display >= 16 && parent_display <= 19);
}

// The same tests on the bottom edge. `layout_block_children` uses the answer to decide whether the
// last child's margin leaves the content height.
bool RenderTree::collapses_bottom_margin(RenderItemHandle handle)
{
    RenderItem const& record = item(handle);
    ComputedStyle const& style = style_of(handle);
    float const margin = record.margins[edge_bottom];
    if (!negligible(record.borders[edge_bottom]) || !negligible(record.paddings[edge_bottom]) || style.position == 2
        || style.position == 3 || style.display == element::display_none || style.float_ != 0
        || !(margin >= tolerance || negligible(margin)) || (style.overflow >= 1 && style.overflow <= 3)
        || (style.contain & (4 | 16)) != 0) {
        return false;
    }
    return m_document.render.items.parent_item(handle).has_value();
}

}
