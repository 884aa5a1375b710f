// Baselines of laid-out items, measured down from the top of their margin box: for block
// alignment in flex lines and for inline-blocks on lines.

#include "brindle/layout/layout.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::layout {

using namespace render_item;

namespace {

// Distance from the top of the margin box down to the content box.
float top_edges(RenderItem const& record)
{
    return record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
}

// Folds only the ASCII letters, independent of the locale; other bytes must match exactly. The
// size check up front also keeps the index into b within range.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k];
        char y = b[k];
        x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

}

// How far the baseline of a checkbox or radio input lies above its bottom border edge: 2 for those
// two types, 0 for other elements and for inputs without a type attribute.
float input_baseline_drop(Document const& document, RenderItemHandle handle)
{
    // A constant: a name looked up at run time walks the whole list of built-in names.
    static constexpr std::uint32_t input_tag = string_id::builtin_id("input");
    ElementRecord const& element = document.element(document.render.items.item(handle).element);
    if (!element::is_html_kind(element.kind) || element.tag != input_tag) {
        return 0;
    }
    auto found = element.element_fields().attributes.find("type");
    if (found == element.element_fields().attributes.end()) {
        return 0;
    }
    std::string_view type = found->second;
    // Cuts the value at an embedded NUL. Without one, find returns npos and substr keeps the whole
    // value.
    type = type.substr(0, type.find('\0'));
    return equals_ignoring_case(type, "checkbox") || equals_ignoring_case(type, "radio") ? 2 : 0;
}

// Nested blocks and flex containers hand the question down to one child; the walk is a
// loop, so that deep nests do not deepen the stack.
float item_baseline(Document const& document, RenderItemHandle handle, bool last)
{
    auto item = [&](RenderItemHandle h) -> RenderItem const& { return document.render.items.item(h); };
    auto style_of
        = [&](RenderItemHandle h) -> ComputedStyle const& { return *document.element(item(h).element).computed_style; };
    // The distance from the margin box top of the item asked about to that of the current item. It
    // grows with each step down, so every return adds it to a value local to the current item.
    float offset = 0;
    RenderItemHandle current = handle;
    while (true) {
        RenderItem const& record = item(current);
        float const t = top_edges(record);
        // The bottom border edge, measured from the margin box top; it serves as the baseline
        // where no text supplies one.
        float const bottom_edge = record.margin_box_height() - record.margins[edge_bottom];
        switch (record.kind) {
        case kind_block_container: {
            std::optional<RenderItemHandle> found;
            // Children that are not displayed, are floated or have one of these two position
            // values cannot supply the baseline, so the search moves on to the next sibling.
            auto in_flow = [&](RenderItemHandle child) {
                ComputedStyle const& style = style_of(child);
                return style.display != element::display_none && style.float_ == 0 && style.position != 2
                    && style.position != 3;
            };
            if (last) {
                for (auto it = record.children.rbegin(); it != record.children.rend(); ++it) {
                    if (in_flow(*it)) {
                        found = *it;
                        break;
                    }
                }
            } else {
                for (RenderItemHandle child : record.children) {
                    if (in_flow(child)) {
                        found = child;
                        break;
                    }
                }
            }
            if (!found) {
                return offset + bottom_edge;
            }
            RenderItem const& child = item(*found);
            // The child's content_y is relative to this item's content box. Taking off the child's
            // own top edges gives its margin box top, and t carries that to this item's margin
            // box. With t 7, content_y 12 and child edges of 4, the offset grows by 15.
            offset += (child.content_y - top_edges(child)) + t;
            current = *found;
            // Inside the switch, continue goes on with the enclosing while loop, now at the child.
            continue;
        }
        case kind_inline_context:
            if (record.inline_content && !record.inline_content->lines.empty()) {
                LineBox const& line = last ? record.inline_content->lines.back() : record.inline_content->lines.front();
                // The line stores the space below its baseline, so that is taken off its bottom:
                // with t 5, top 0, height 20 and 4 below, the baseline is at 21.
                return offset + t + (line.top + line.height - line.below_baseline);
            }
            return offset + bottom_edge - input_baseline_drop(document, current);
        case kind_inline:
        case kind_text: {
            // Text and inline items are measured by their font alone, without top edges: a height
            // of 16 with a descent of 4 gives 12.
            css_length::FontMetrics const& metrics = style_of(current).font_metrics;
            return offset + metrics.height - metrics.descent;
        }
        case kind_flex: {
            ComputedStyle const& style = style_of(current);
            bool const row = style.flex_direction <= 1;
            if (row && record.flex_lines() && !record.flex_lines()->empty()) {
                FlexLine const& line = record.flex_lines()->front();
                float value = last ? line.last_baseline : line.first_baseline;
                std::uint8_t kind = last ? line.last_baseline_kind : line.first_baseline_kind;
                // When the line has no baseline of the requested kind, the opposite one stands in,
                // so value and kind must be switched together.
                if (kind == baseline_none) {
                    value = last ? line.first_baseline : line.last_baseline;
                    kind = last ? line.first_baseline_kind : line.last_baseline_kind;
                }
                if (kind == baseline_top) {
                    return offset + t + line.cross_start + value;
                }
                if (kind == baseline_bottom) {
                    // This kind is measured up from the line's far edge: with a cross size of 40
                    // and a value of 10, the baseline lies 30 below the line's start.
                    return offset + t + line.cross_start + (line.cross_size - value);
                }
            }
            if (!record.flex_lines() || record.flex_lines()->empty() || record.flex_lines()->front().items.empty()) {
                return offset + record.margin_box_height();
            }
            offset += t;
            // Column containers, and rows whose line has neither baseline, go on with their first
            // item. The emptiness check above is what makes both front() calls valid.
            current = record.flex_lines()->front().items.front().item;
            continue;
        }
        default:
            return offset + bottom_edge;
        }
    }
}

float RenderTree::input_baseline_drop(RenderItemHandle handle)
{
    return layout::input_baseline_drop(m_document, handle);
}

// First and last share one walk; the flag selects which child, text line or stored flex baseline
// is used.
float RenderTree::first_baseline(RenderItemHandle handle) { return layout::item_baseline(m_document, handle, false); }

float RenderTree::last_baseline(RenderItemHandle handle) { return layout::item_baseline(m_document, handle, true); }

}
