// Block container layout: the box around the content (width keywords, min and max sizes
// with a second pass, heights, floats of a root, button centring) and the two results.

#include <algorithm>
#include <cmath>

#include "brindle/document/style_pass.h"
#include "brindle/layout/layout.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::layout {

using namespace render_item;

namespace {

// Drops the floats at `threshold` depth or deeper: with a threshold of 3, depths 3 and 5 go and 2
// stays. `removed` is set either way, so one variable can serve several calls.
void remove_floats_from(std::vector<FloatBox>& floats, std::int32_t threshold, bool& removed)
{
    std::size_t const before = floats.size();
    std::erase_if(floats, [&](FloatBox const& box) { return box.depth >= threshold; });
    removed = floats.size() != before;
}

// Leading white space, one sign, digits; nothing when there are no digits.
std::optional<std::int64_t> leading_integer(std::string_view text)
{
    std::size_t position = 0;
    // Besides the space, the codes 9 to 13 count as white space: tab, line feed, vertical tab,
    // form feed and carriage return.
    while (position < text.size() && (text[position] == ' ' || (text[position] >= 9 && text[position] <= 13))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    std::size_t const digits = position;
    std::int64_t value = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        // Capping at 2^32 in each step keeps a long run of digits from overflowing 64 bits. The
        // cap lies outside the 32-bit range, so such a number still saturates at the end.
        value = std::min<std::int64_t>(value * 10 + (text[position] - '0'), std::int64_t { 1 } << 32);
    }
    // Tells "no number" from 0: "", "+" and "abc" give nothing, while "0" gives 0.
    if (position == digits) {
        return std::nullopt;
    }
    // Text after the digits is ignored, so "-5x" gives -5, and "99999999999" gives 2147483647.
    return std::clamp<std::int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX);
}

}

namespace {

constexpr std::uint32_t legend_tag = string_id::builtin_id("legend");
// Constants: a name looked up at run time walks the whole list of built-in names.
constexpr std::uint32_t textarea_tag = string_id::builtin_id("textarea");

}

// True for just the one legend that `rendered_legend` picks for its fieldset. Other legends, and a
// legend outside a fieldset, are sized like ordinary blocks.
bool RenderTree::is_rendered_legend(ElementId id) const
{
    ElementRecord const& record = m_document.element(id);
    // The parent is tested here because the next step dereferences it.
    if (!element::is_html_kind(record.kind) || record.tag != legend_tag || !record.parent) {
        return false;
    }
    ElementRecord const& parent = m_document.element(*record.parent);
    return parent.kind == element::kind_fieldset && document::rendered_legend(m_document, *record.parent) == id;
}

// Lays the content out first, since the width keywords and the auto height depend on what it
// reports, then settles the width, lays out again if that changed it, and settles the height. The
// box's own geometry is written into its item. The result carries two outer widths for the caller.
// `own` holds the constraints worked out for this item, while the sizing flags are read from the
// caller's `constraints`.
LayoutResult RenderTree::layout_block(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
    FormattingContext& formatting_context, std::uint8_t pass)
{
    LayoutConstraints own = item_constraints(handle, constraints);
    {
        ComputedStyle const& style = style_of(handle);
        RenderItem const& record = item(handle);
        // The ratio sets a minimum height, not a fixed one, so content taller than the ratio
        // allows still grows the box. A width of 200 at ratio 2 gives at least 100.
        if (style.aspect_ratio > 0 && own.height.kind == size_auto && !(constraints.flags & size_to_content)) {
            float w = own.content_width.value;
            if (own.max_width.kind != size_none && clearly_greater(w, own.max_width.value)) {
                w = own.max_width.value;
            }
            // Checked after the maximum, so the minimum wins when the two conflict.
            if (own.min_width.kind != size_none && clearly_greater(own.min_width.value, w)) {
                w = own.min_width.value;
            }
            float ph = 0;
            float pv = 0;
            // Here the ratio applies to the box with its paddings and borders. With 20 px of them
            // on each axis, a content width of 200 and ratio 2, the content height is (200 + 20) /
            // 2 - 20 = 90.
            if (style.box_sizing == 1) {
                ph = record.paddings[edge_left] + record.borders[edge_left] + record.borders[edge_right]
                    + record.paddings[edge_right];
                pv = record.paddings[edge_top] + record.borders[edge_top] + record.paddings[edge_bottom]
                    + record.borders[edge_bottom];
            }
            float h = (w + ph) / style.aspect_ratio - pv;
            // NaN is handled first because `std::clamp` would pass it through.
            h = std::isnan(h) ? 0 : std::clamp(h, -css_length::length_clamp_limit, css_length::length_clamp_limit);
            if (own.min_height.kind == size_none || clearly_greater(h, own.min_height.value)) {
                own.min_height = { h, size_fixed };
            }
        }
    }
    LayoutResult const content = layout_content(handle, x, y, pass, own, formatting_context);
    float r0 = content.first;
    float r1 = content.second;
    std::uint32_t const contain = style_of(handle).contain;
    // With either of these containment bits the content must not influence the box's width, so
    // both reported widths count as 0.
    if (contain & (1 | 2)) {
        r0 = 0;
        r1 = 0;
    }
    // A list item without content would otherwise have no height; it keeps the room of one line.
    if (style_of(handle).display == element::display_list_item && negligible(item(handle).content_height)) {
        item(handle).content_height = style_of(handle).line_height_px;
    }

    // Width.
    bool const has_parent = m_document.render.items.parent_item(handle).has_value();
    float v = 0;
    float w = 0;
    bool changed = false;
    {
        ComputedStyle const& style = style_of(handle);
        RenderItem& record = item(handle);
        // The box takes the width its content reported. A fixed width limits just the reported
        // `v`: with r0 120 and a width of 100, the content width stays 120 and `v` is 100.
        if (constraints.flags & size_to_content) {
            record.content_width = r0;
            w = r0;
            v = r0;
            if (own.width.kind == size_fixed && clearly_greater(r0, own.width.value)) {
                v = own.width.value;
            }
        } else {
            record.content_width = own.content_width.value;
            w = own.content_width.value;
            if (own.width.kind == size_fixed) {
                v = own.width.value;
            } else {
                v = r0;
                std::int32_t keyword = css_length::CssLength::keyword_index(style.width);
                // HTML's rendering of fieldset and legend: a rendered legend of auto width
                // shrinks to fit, as `fit-content` does.
                if (style.width.predefined && keyword == 0 && has_parent && is_rendered_legend(record.element)) {
                    keyword = 3;
                }
                // Keyword 1 takes the second content width, 2 and 3 the first. Keyword 3 is also
                // limited to the available width: with 300 available, a content width of 400 gives
                // 300 and one of 120 gives 120.
                if (style.width.predefined && keyword >= 1 && keyword <= 3 && has_parent) {
                    float target = keyword == 1 ? r1 : r0;
                    if (keyword == 3 && clearly_greater(r0, own.content_width.value)) {
                        target = own.content_width.value;
                    }
                    // Written as a negated "less than" so that a NaN target also counts as a
                    // change.
                    if (!(std::fabs(target - own.content_width.value) < tolerance)) {
                        record.content_width = target;
                        w = target;
                        changed = true;
                    }
                }
            }
        }
        // The maximum comes before the minimum here too: a width of 400 with maximum 300 and
        // minimum 350 ends at 350.
        if (own.max_width.kind != size_none && clearly_greater(w, own.max_width.value)) {
            record.content_width = own.max_width.value;
            w = own.max_width.value;
            changed = true;
        }
        if (own.min_width.kind == size_none) {
            if (w < 0 && !negligible(w)) {
                record.content_width = 0;
            }
        } else if (clearly_greater(own.min_width.value, w)) {
            record.content_width = own.min_width.value;
            changed = true;
        }
    }

    // The second pass at the settled width.
    if (changed && pass == 0 && has_parent) {
        // The first pass left its floats in the formatting context, and the repeat would add them
        // again. A box with a context of its own drops them all through -1. Otherwise just those
        // at its depth or deeper go, so floats from outside it stay.
        std::int32_t const threshold
            = establishes_formatting_context(item(handle).element) ? -1 : static_cast<std::int32_t>(own.depth);
        bool removed = false;
        remove_floats_from(formatting_context.left_floats, threshold, removed);
        // The cached edge was worked out with the floats now gone, so it must be computed anew.
        if (removed) {
            formatting_context.left_edge_valid = 0;
        }
        remove_floats_from(formatting_context.right_floats, threshold, removed);
        if (removed) {
            formatting_context.right_edge_valid = 0;
            formatting_context.right_edge_none = 0;
        }
        LayoutConstraints second = own;
        second.flags = 0;
        // The paddings, borders and the like between the two widths are carried over. With width
        // 300, content 280 and a settled width of 120, the second pass gets 140 and 120.
        float const extras = own.width.value - own.content_width.value;
        second.width.value = extras + item(handle).content_width;
        second.content_width.value = second.width.value - extras;
        // The result is dropped on purpose: r0 and r1 remain the widths from the first pass. What
        // counts is the new content height in the item, read just below.
        layout_content(handle, x, y, 1, second, formatting_context);
    }

    // Height.
    float const h0 = item(handle).content_height;
    float h = h0;
    {
        ComputedStyle const& style = style_of(handle);
        ElementRecord const& element = element_of(handle);
        RenderItem& record = item(handle);
        if (contain & 1) {
            record.content_height = 0;
            h = 0;
        }
        if (element.kind <= element::last_html_kind && element.tag == textarea_tag && own.height.kind == size_auto
            && !(contain & 1)) {
            auto found = element.element_fields().attributes.find("rows");
            std::string_view const rows
                = found == element.element_fields().attributes.end() ? std::string_view("2") : found->second;
            // The value is cut at the first NUL character; without one, `find` returns npos and
            // the whole text is used. A missing, unreadable, zero or negative count falls back to
            // 2 rows.
            std::optional<std::int64_t> n = leading_integer(rows.substr(0, rows.find('\0')));
            if (!n || *n < 1) {
                n = 2;
            }
            record.content_height = static_cast<float>(*n) * style.line_height_px;
            h = record.content_height;
        }
        if (own.height.kind == size_auto || (constraints.flags & size_to_content)) {
            if (establishes_formatting_context(record.element) && !(contain & 1)) {
                // Starting at the origin means a context without floats gives an extent of 0, and
                // the content height stands. With origin 10 and a float at 40 that is 60 high, the
                // extent is 90, so content of 30 grows to 90.
                float bottom = formatting_context.origin_y;
                for (auto const* list : { &formatting_context.left_floats, &formatting_context.right_floats }) {
                    for (FloatBox const& box : *list) {
                        if (clearly_greater(box.y + box.height, bottom)) {
                            bottom = box.y + box.height;
                        }
                    }
                }
                float const extent = bottom - formatting_context.origin_y;
                item(handle).content_height = clearly_greater(h, extent) ? h : extent;
            }
        } else {
            RenderItem& target = item(handle);
            float const pv = style.box_sizing == 1 ? target.paddings[edge_top] + target.borders[edge_top]
                    + target.paddings[edge_bottom] + target.borders[edge_bottom]
                                                   : 0;
            // With box sizing 1 the given height includes paddings and borders: 100 with 14 px of
            // them leaves 86 for the content. This can go below 0, which the check for a missing
            // minimum further down corrects.
            if (own.height.kind == size_fixed || (own.height.value > 0 && !negligible(own.height.value))) {
                h = own.height.value;
                target.content_height = h - pv;
            } else {
                target.content_height = h - pv;
            }
        }
        RenderItem& target = item(handle);
        if ((constraints.flags & size_to_content) && own.height.kind == size_fixed
            && clearly_greater(target.content_height, own.height.value)) {
            target.content_height = own.height.value;
        }
        if (own.min_height.kind == size_none) {
            if (target.content_height < 0 && !negligible(target.content_height)) {
                target.content_height = 0;
            }
        } else if (clearly_greater(own.min_height.value, target.content_height)) {
            target.content_height = own.min_height.value;
        }
        if (own.max_height.kind != size_none && clearly_greater(target.content_height, own.max_height.value)) {
            target.content_height = own.max_height.value;
        }
    }

    // Buttons centre their content vertically.
    {
        ComputedStyle const& style = style_of(handle);
        float const height = item(handle).content_height;
        // Free space of half a pixel or less is ignored. With a height of 40 and content of 20,
        // everything moves down by 10.
        if (!(style.display >= 16 && style.display <= 19) && style.center_content_vertically
            && clearly_greater(height, h0 + 0.5f)) {
            float const shift = (height - h0) * 0.5f;
            if (item(handle).kind == kind_inline_context) {
                // The lines are moved out of the item while their boxes are shifted, so the item
                // has no inline content until it is put back below.
                InlineContent content = std::move(item(handle).inline_content).value_or(InlineContent {});
                for (LineBox& line : content.lines) {
                    line.top += shift;
                    for (LineBoxItem const& line_item : line.items) {
                        if (line_item.kind != line_end) {
                            shift_item_down(line_item.item, shift);
                        }
                    }
                }
                // Runs after the shift, because these boxes take their size and place from
                // children that have just moved.
                for (RenderItemHandle run : content.split_runs) {
                    fit_inline_box_to_children(run);
                }
                item(handle).inline_content = std::move(content);
            } else {
                // Copies the list of children, so the loop doesn't depend on the item's own list
                // while the children are changed.
                auto const children = item(handle).children;
                for (RenderItemHandle child : children) {
                    shift_item_down(child, shift);
                }
            }
        }
    }

    RenderItem& record = item(handle);
    // The content starts inside the left margin, border and padding: an x of 10 with 5, 2 and 3
    // gives 20.
    record.content_x = x + (record.borders[edge_left] + (record.margins[edge_left] + record.paddings[edge_left]));
    record.content_y = y + (record.borders[edge_top] + (record.margins[edge_top] + record.paddings[edge_top]));
    ComputedStyle const& style = style_of(handle);
    if (style.display == element::display_list_item && !style.list_style_image.empty()) {
        auto const [iw, ih] = m_context.container.image_size(style.list_style_image, style.list_style_image_baseurl);
        (void)iw;
        // An image taller than the item's content raises the height, so the marker image fits
        // beside it.
        if (clearly_greater(ih, item(handle).content_height)) {
            item(handle).content_height = ih;
        }
    }
    RenderItem const& done = item(handle);
    float const e = (done.margins[edge_left] + done.paddings[edge_left] + done.borders[edge_left])
        + (done.margins[edge_right] + done.paddings[edge_right] + done.borders[edge_right]);
    LayoutResult result { v + e, 0 };
    // An auto-width box with such an overflow value reports just its edges as the second width, so
    // its content doesn't widen the ancestors. Table cells are excepted and report their content.
    if (style.overflow != 0 && style.overflow != 6 && style.width.predefined
        && style.display != element::display_table_cell) {
        result.second = e;
    } else if (style.width.predefined) {
        result.second = r1 + e;
    } else {
        // A box with a set width reports its full outer width, whatever its content asked for:
        // content 100, margins 5 + 5 and paddings 10 + 10 give 130.
        result.second = done.margins[edge_left] + done.margins[edge_right] + done.content_width
            + done.paddings[edge_left] + done.paddings[edge_right] + done.borders[edge_left] + done.borders[edge_right];
    }
    return result;
}

}
