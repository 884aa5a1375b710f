// The layout constraints of a render item.

#include <cmath>

#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

// A keyword leaves `out` untouched, so the caller's default stands. Percentages and calc values
// are both marked `size_percent`, everything else `size_fixed`.
void RenderTree::resolve_constraint_length(
    RenderItemHandle handle, css_length::CssLength const& length, float base, SizeConstraint& out)
{
    if (length.predefined) {
        return;
    }
    auto clamp = [](float value) {
        return std::fmin(std::fmax(value, -css_length::length_clamp_limit), css_length::length_clamp_limit);
    };
    if (length.unit == css_length::unit_percentage) {
        // 25 percent of a base of 400 gives 100. NaN becomes 0 and an infinite percentage is
        // clamped to the limit, whereas a calc that is not finite becomes 0.
        float const value = length.value * base / 100;
        out = { std::isnan(value) ? 0 : clamp(value), size_percent };
        return;
    }
    if (length.unit == css_length::unit_calc) {
        float value = length.calc ? css_length::CssLength::to_px(*length.calc, base, nullptr) : 0;
        out = { std::isfinite(value) ? clamp(value) : 0, size_percent };
        return;
    }
    out = { css_length::CssLength::unit_to_px(m_converter, length, style_of(handle).font_metrics, 0), size_fixed };
}

// Starts from automatic sizes, then applies what the parent fixed or the style declares, then the
// limits and box sizing. The item's edges must be resolved beforehand, as they are read from its
// record.
LayoutConstraints RenderTree::item_constraints(RenderItemHandle handle, LayoutConstraints const& parent)
{
    RenderItem const& record = item(handle);
    Edges const m = record.margins;
    Edges const p = record.paddings;
    Edges const b = record.borders;
    // `hx` and `vx` include the margins, `bx` and `by` do not: the first pair fits the item into
    // its parent, the second converts between border box and content box.
    float const hx = m[edge_left] + m[edge_right] + p[edge_left] + p[edge_right] + b[edge_left] + b[edge_right];
    float const vx = m[edge_top] + m[edge_bottom] + p[edge_top] + p[edge_bottom] + b[edge_top] + b[edge_bottom];
    float const bx = p[edge_left] + p[edge_right] + b[edge_left] + b[edge_right];
    float const by = p[edge_top] + p[edge_bottom] + b[edge_top] + b[edge_bottom];
    ElementRecord const& element = element_of(handle);
    ComputedStyle const& style = *element.computed_style;
    // OPTIMIZATION: a keyword, most declared sizes, leaves its constraint without a call.
    auto constrain = [&](css_length::CssLength const& length, float base, SizeConstraint& out) {
        if (!length.predefined) {
            resolve_constraint_length(handle, length, base, out);
        }
    };

    // Keeps the increment below from wrapping around to 0.
    BASE_CHECK(parent.depth < UINT32_MAX);
    LayoutConstraints own;
    own.depth = parent.depth + 1;
    own.flags = 0;
    // The default fills the parent: at a parent width of 400 with margins of 10 and paddings of 5
    // on each side, 370 is left for the content.
    own.width = { parent.width.value - hx, size_auto };
    own.content_width.kind = size_auto;
    own.min_width = { 0, size_none };
    own.max_width = { parent.width.value - hx, size_none };
    // A positioned item does not take its automatic height from the parent's.
    own.height = style.position == 2 || style.position == 3 ? SizeConstraint { 0, size_auto }
                                                            : SizeConstraint { parent.height.value - vx, size_auto };
    own.min_height = { 0, size_none };
    own.max_height = { 0, size_none };

    bool const is_cell = style.display == element::display_table_cell;
    bool flex_parent = false;
    std::uint32_t parent_direction = 0;
    if (auto parent_item = m_document.render.items.parent_item(handle)) {
        ComputedStyle const& parent_style = style_of(*parent_item);
        flex_parent = parent_style.display == 16 || parent_style.display == 17;
        parent_direction = parent_style.flex_direction;
    }
    bool basis_applies = false;
    if (!style.flex_basis.predefined) {
        float basis = style.flex_basis.value;
        if (style.flex_basis.calc) {
            basis = css_length::CssLength::to_px(*style.flex_basis.calc, 0, nullptr);
        }
        // A negative basis counts as not given, so the declared width or height is used after all.
        basis_applies = !(std::isfinite(basis) && basis < 0);
    }
    // A table cell keeps the automatic width and height from above whatever it declares; its
    // minimum and maximum still apply.
    if (!is_cell) {
        // A size fixed by the parent comes before everything the item declares. After it, a flex
        // basis sets the declared size aside, but only along the parent's direction: width for
        // directions 0 and 1, height from 2 up.
        if (parent.flags & fixed_width) {
            own.width = { parent.width.value, size_fixed };
        } else if (flex_parent && basis_applies && parent_direction <= 1) {
            own.width = { 0, size_auto };
        } else {
            constrain(style.width, parent.width.value, own.width);
        }
        if (parent.flags & fixed_height) {
            own.height = { parent.height.value, size_fixed };
        } else if (flex_parent && basis_applies && parent_direction >= 2) {
            own.height = { 0, size_auto };
        } else {
            constrain(style.height, parent.height.value, own.height);
        }
        bool const table_or_root = style.display == element::display_table || !element.parent;
        // For a table or the root, a size that is not automatic includes the item's edges, so they
        // come off here. An automatic width already had them taken off.
        if (own.width.kind != size_auto && table_or_root) {
            own.width.value -= hx;
        }
        if (own.height.kind != size_auto && table_or_root) {
            own.height.value -= vx;
        }
    }
    own.content_width = own.width;
    constrain(style.min_width, parent.width.value, own.min_width);
    constrain(style.max_width, parent.width.value, own.max_width);
    constrain(style.min_height, parent.height.value, own.min_height);
    constrain(style.max_height, parent.height.value, own.max_height);
    if (style.box_sizing == 1) {
        if (own.width.kind != size_auto) {
            // The declared width includes paddings and borders: 200 with paddings of 10 and
            // borders of 1 on each side leaves 178 for the content. `width` itself stays 200, and
            // `at_width` carries that difference of 22 along.
            own.content_width.value = own.width.value - bx;
        }
        if (own.min_width.kind != size_none) {
            own.min_width.value -= bx;
        }
        if (own.max_width.kind != size_none) {
            own.max_width.value -= bx;
        }
        if (own.min_height.kind != size_none) {
            own.min_height.value -= by;
        }
        if (own.max_height.kind != size_none) {
            own.max_height.value -= by;
        }
    }
    // A width the parent has settled must stand; the item's own limits could otherwise change it
    // again.
    if ((parent.flags & fixed_width)
        && ((flex_parent && parent_direction <= 1) || (parent.flags & ignore_width_limits))) {
        own.min_width.kind = size_none;
        own.max_width.kind = size_none;
    }
    return own;
}

}
