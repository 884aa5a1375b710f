// Box geometry operations: edges from the computed style, relative offsets, moving boxes
// down, fitting a split text run to its pieces.

#include <cmath>

#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

float clamp_length(float value)
{
    // Tested first because `fmax` and `fmin` return the operand that is a number: NaN would come
    // out as the lower limit instead of 0.
    if (std::isnan(value)) {
        return 0;
    }
    return std::fmin(std::fmax(value, -css_length::length_clamp_limit), css_length::length_clamp_limit);
}

}

// A keyword size or a calc value that is not finite counts as 0. The calc is evaluated against a
// base of 0, and any other value is returned as stored, without a unit conversion.
float font_size_px(ComputedStyle const& style)
{
    css_length::CssLength const& size = style.font_size;
    if (size.predefined) {
        return 0;
    }
    if (size.calc) {
        float const value = css_length::CssLength::to_px(*size.calc, 0, nullptr);
        return std::isfinite(value) ? value : 0;
    }
    return size.value;
}

// Handles the units that depend on `base`: 50 percent of 300 gives 150. A calc without an
// expression, or with a result that is not finite, gives 0; other units return their stored value
// unclamped.
float RenderTree::resolve_relative_length(css_length::CssLength const& length, float base)
{
    if (length.unit == css_length::unit_calc) {
        if (!length.calc) {
            return 0;
        }
        float const value = css_length::CssLength::to_px(*length.calc, base, nullptr);
        return std::isfinite(value) ? clamp_length(value) : 0;
    }
    if (length.unit == css_length::unit_percentage) {
        return clamp_length(base * length.value / 100);
    }
    return length.value;
}

RenderTree::RenderTree(Document& document, LayoutContext& context)
    : m_document(document)
    , m_context(context)
    , m_converter { context.container.unit_container(), document.media_features.width, document.media_features.height,
        0 }
{
    // Done here so that the root font size is in place before any length goes through the
    // converter. The root's computed style is read, so styles must be computed before a
    // `RenderTree` is made.
    if (document.root) {
        m_converter.root_font_size = font_size_px(*document.element(*document.root).computed_style);
    }
}

// Top and bottom margins and paddings also take their percentages from the containing width, never
// from a height. Layout may later raise or zero the margins by collapsing, so calling this again
// restores the declared ones.
void RenderTree::resolve_box_edges(RenderItemHandle handle, float containing_width)
{
    ComputedStyle const& style = style_of(handle);
    Edges const margins { resolve_length(style.margin_left, containing_width),
        resolve_length(style.margin_right, containing_width), resolve_length(style.margin_top, containing_width),
        resolve_length(style.margin_bottom, containing_width) };
    Edges const paddings { resolve_length(style.padding_left, containing_width),
        resolve_length(style.padding_right, containing_width), resolve_length(style.padding_top, containing_width),
        resolve_length(style.padding_bottom, containing_width) };
    // A border whose style is none or hidden has no width, whatever width it declares.
    auto border = [&](element::BorderSide const& side) {
        return side.style <= element::border_hidden ? 0.0f : resolve_length(side.width, containing_width);
    };
    float const border_left = border(style.border_left);
    float const border_right = border(style.border_right);
    RenderItem& record = item(handle);
    record.margins = margins;
    record.paddings = paddings;
    // Only the side borders are written; the top and bottom widths stay as the record holds them.
    record.borders[edge_left] = border_left;
    record.borders[edge_right] = border_right;
}

// The offset is added to the current position, so it must be applied once per layout: a second
// call would move the box again.
void RenderTree::apply_relative_offset(RenderItemHandle handle, float containing_width, float containing_height)
{
    ComputedStyle const& style = style_of(handle);
    if (style.position != 1) {
        return;
    }
    float dx = 0;
    float dy = 0;
    // Left wins over right, and top over bottom: left 10 with right 30 moves the box by 10, while
    // right 30 alone moves it by -30.
    if (!style.left.predefined) {
        dx = resolve_length(style.left, containing_width);
    } else if (!style.right.predefined) {
        dx = -resolve_length(style.right, containing_width);
    }
    if (!style.top.predefined) {
        dy = resolve_length(style.top, containing_height);
    } else if (!style.bottom.predefined) {
        dy = -resolve_length(style.bottom, containing_height);
    }
    RenderItem& record = item(handle);
    record.content_x += dx;
    record.content_y += dy;
}

void RenderTree::shift_item_down(RenderItemHandle handle, float dy)
{
    // Text runs shift their pieces; an explicit list keeps nested pieces off the stack.
    std::vector<RenderItemHandle> pending { handle };
    while (!pending.empty()) {
        RenderItemHandle const next = pending.back();
        pending.pop_back();
        RenderItem& record = item(next);
        // Children are positioned relative to their parent's content box, so moving the box itself
        // carries its whole subtree along.
        if (record.kind != kind_inline && record.kind != kind_text) {
            record.content_y += dy;
            continue;
        }
        if (style_of(next).display == element::display_inline_text || element::is_text_kind(element_of(next).kind)) {
            record.content_y += dy;
        }
        if (record.rare) {
            // Line pieces are stored in the parent's content coordinates and do not follow the
            // item's own position.
            for (BoxRect& fragment : record.rare->fragments) {
                fragment.y += dy;
            }
        }
        if (record.kind == kind_text && record.text_run) {
            std::vector<RenderItemHandle> const pieces = record.text_run->pieces();
            // Pushed in reverse, so that the pieces are taken off the end in their list order.
            pending.insert(pending.end(), pieces.rbegin(), pieces.rend());
        }
    }
}

// Sets a split text run's box to the union of its pieces: pieces at x = 0 with width 30 and at x =
// 40 with width 20 give x = 0 and width 60. An item without pieces keeps its box.
void RenderTree::fit_inline_box_to_children(RenderItemHandle handle)
{
    RenderItem const& record = item(handle);
    if (record.kind != kind_text || !record.text_run || record.text_run->pieces().empty()) {
        return;
    }
    std::vector<RenderItemHandle> const pieces = record.text_run->pieces();
    // Starting from the first piece rather than from zero keeps a run that begins at x = 50 from
    // stretching back to 0.
    RenderItem const& first = item(pieces.front());
    float left = first.content_x;
    float top = first.content_y;
    float right = first.content_x + first.content_width;
    float bottom = first.content_y + first.content_height;
    for (RenderItemHandle piece : pieces) {
        RenderItem const& box = item(piece);
        if (clearly_less(box.content_x, left)) {
            left = box.content_x;
        }
        if (clearly_less(box.content_y, top)) {
            top = box.content_y;
        }
        if (clearly_greater(box.content_x + box.content_width, right)) {
            right = box.content_x + box.content_width;
        }
        if (clearly_greater(box.content_y + box.content_height, bottom)) {
            bottom = box.content_y + box.content_height;
        }
    }
    RenderItem& target = item(handle);
    target.content_x = left;
    target.content_y = top;
    target.content_width = right - left;
    target.content_height = bottom - top;
}

// Asks the element and its parent element, not the render items. `layout_block_child` uses the
// answer to decide which children must avoid floats.
bool RenderTree::establishes_formatting_context(ElementId id)
{
    ElementRecord const& record = m_document.element(id);
    ComputedStyle const& style = *record.computed_style;
    std::uint32_t const display = style.display;
    if (display == 3 || display == 7 || display == 8 || (display >= 16 && display <= 19)) {
        return true;
    }
    if (display == element::display_block) {
        if (!record.parent) {
            return true;
        }
        std::uint32_t const parent_display = m_document.element(*record.parent).computed_style->display;
        // A block directly inside a container of one of these displays is independent of its
        // siblings' floats, even if nothing in its own style says so.
        if (parent_display >= 16 && parent_display <= 19) {
            return true;
        }
    } else if (!record.parent) {
        return true;
    }
    return style.float_ != 0 || style.position == 2 || style.position == 3
        || (style.overflow != 0 && style.overflow != 6) || (style.contain & (4 | 16)) != 0;
}

}
