// Line boxes: whether an item fits, adding it, opening a line beside the floats, and
// finishing a line (trailing white space, alignment, vertical placement, fragments).

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/check.h"
#include "brindle/css_properties/style_computation.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

bool is_inline_level_display(std::uint32_t display)
{
    return display == 2 || display == 3 || display == 4 || display == 15 || display == 17 || display == 19;
}

bool is_atomic_display(std::uint32_t display) { return display == 3 || display == 4 || display == 17 || display == 19; }

constexpr std::size_t line_items_reserved = 16;
constexpr std::size_t lines_reserved_at_most = 32;

// The left and right edges of a line item; `record` gives its render item, which is looked up
// only for the kinds whose edge depends on it.
template<typename Record> float left_of(LineBoxItem const& line_item, Record const& record)
{
    if (line_item.kind == line_resume || line_item.kind == line_end) {
        return line_item.x;
    }
    RenderItem const& box = record();
    if (line_item.kind == line_start) {
        return line_item.x - (box.margins[edge_left] + box.paddings[edge_left] + box.borders[edge_left]);
    }
    return box.margin_box_left();
}

template<typename Record> float right_of(LineBoxItem const& line_item, Record const& record)
{
    switch (line_item.kind) {
    case line_start:
    case line_resume:
        return line_item.x;
    case line_end:
        return line_item.x + line_item.width;
    default: {
        RenderItem const& box = record();
        return box.content_x + box.content_width + box.margins[edge_right] + box.paddings[edge_right]
            + box.borders[edge_right];
    }
    }
}

}

bool starts_right_to_left_decoded(std::string_view text)
{
    return css_properties::first_strong_direction_of_text(text) == 1;
}

float RenderTree::line_item_left(LineBoxItem const& line_item)
{
    return left_of(line_item, [&]() -> RenderItem const& { return item(line_item.item); });
}

float RenderTree::line_item_right(LineBoxItem const& line_item)
{
    return right_of(line_item, [&]() -> RenderItem const& { return item(line_item.item); });
}

bool RenderTree::line_is_empty(std::span<LineBoxItem const> items)
{
    if (items.empty()) {
        return true;
    }
    if (items.size() == 1 && items[0].kind == line_box_item && is_break_item(items[0].item)
        && element_of(items[0].item).computed_style->clear != 0) {
        return true;
    }
    for (LineBoxItem const& line_item : items) {
        if (line_item.kind != line_box_item) {
            continue;
        }
        if (!item(line_item.item).skip || is_break_item(line_item.item)) {
            return false;
        }
    }
    return true;
}

bool RenderTree::line_can_hold(LineBox const& line, LineBoxItem const& line_item, std::uint32_t white_space, float tail)
{
    // OPTIMIZATION: each record is looked up once; nothing here makes or frees one.
    RenderItem const& record = item(line_item.item);
    ElementRecord const& element = m_document.element(record.element);
    std::uint32_t const display
        = element::is_text_kind(element.kind) ? element::display_inline_text : element.computed_style->display;
    if (!is_inline_level_display(display)) {
        return false;
    }
    if (line_item.kind != line_box_item) {
        return true;
    }
    return line_can_hold_box(line, record, element, white_space, tail);
}

void RenderTree::line_add_item(LineBox& line, LineBoxItem const& line_item)
{
    // OPTIMIZATION: each record is looked up once; nothing here makes or frees one.
    RenderItem& record = item(line_item.item);
    line_add_looked_up(line, line_item, record, m_document.element(record.element));
}

bool RenderTree::drops_collapsible_space(LineBox const& line)
{
    // OPTIMIZATION: as in `line_can_hold`, a last item that is not a break answers
    // without the walk: the line is not empty, and the space goes after another only.
    bool drop = false;
    bool decided = false;
    for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
        if (it->kind != line_box_item) {
            continue;
        }
        if ((it->traits & line_trait_break) == 0) {
            drop = (it->traits & line_trait_collapsible_space) != 0;
            decided = true;
        }
        break;
    }
    if (!decided) {
        drop = line_is_empty(line.items);
        for (auto it = line.items.rbegin(); !drop && it != line.items.rend(); ++it) {
            if (it->kind != line_box_item) {
                continue;
            }
            ElementRecord const& before = element_of(it->item);
            drop = is_break_item(before) || is_collapsible_space(before);
            break;
        }
    }
    return drop;
}

void RenderTree::line_add_looked_up(
    LineBox& line, LineBoxItem const& added, RenderItem& record, ElementRecord const& element)
{
    record.skip = 0;
    if (added.kind == line_box_item && is_collapsible_space(element) && drops_collapsible_space(line)) {
        record.skip = 1;
        return;
    }
    float const x = line.left + line.width;
    float const y = line.top;
    float advance = 0;
    LineBoxItem& line_item = line.items.emplace_back(added);
    line_item.traits = 0;
    if (added.kind == line_box_item) {
        if (is_break_item(element)) {
            line_item.traits
                = element.computed_style->clear != 0 ? line_trait_break | line_trait_clears : line_trait_break;
        } else if (is_collapsible_space(element)) {
            line_item.traits = line_trait_collapsible_space;
        }
    }
    if (added.kind != line_box_item || !element::is_text_kind(element.kind)) {
        line.only_text = 0;
    }
    switch (line_item.kind) {
    case line_box_item:
        record.content_x = x + record.margins[edge_left] + record.borders[edge_left] + record.paddings[edge_left];
        record.content_y = y + record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top];
        advance = record.margin_box_width();
        break;
    case line_start:
        line_item.x = x + record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
        line_item.y = y;
        advance = line_item.width;
        break;
    case line_resume:
        line_item.x = x;
        line_item.y = y;
        break;
    default:
        line_item.x = x;
        line_item.y = y;
        advance = line_item.width;
        break;
    }
    line.width += advance;
    if (clearly_greater(record.margin_box_height(), line.height)) {
        line.height = record.margin_box_height();
    }
}

void RenderTree::line_shift_down(LineBox& line, float dy)
{
    line.top += dy;
    for (LineBoxItem const& line_item : line.items) {
        if (line_item.kind != line_end) {
            shift_item_down(line_item.item, dy);
        }
    }
}

void RenderTree::new_line(RenderItemHandle container, InlineContent& content, LineBoxItem const& line_item,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    std::vector<LineBoxItem> const moved
        = finish_last_line(container, content, false, constraints.width.value, constraints.height.value);
    float top = content.lines.empty() ? 0 : content.lines.back().top + content.lines.back().height;
    ElementRecord const& element = element_of(line_item.item);
    std::uint32_t const clear = element::is_text_kind(element.kind) ? 0 : element.computed_style->clear;
    // OPTIMIZATION: no clear value, and no float of its own: the top stays as it is.
    if (clear != 0) {
        top = formatting_context.cleared_top(clear, 0, top);
    }
    float const inset = content.lines.empty() ? first_line_inset(container, constraints.width.value) : 0;
    float width = line_item.width;
    float height = line_item.height;
    if (line_item.kind == line_box_item) {
        width = item(line_item.item).content_width;
        height = item(line_item.item).content_height;
    }
    BoxPlacement const placement
        = formatting_context.place_box(0, top, width + inset, height, constraints.content_width.value);
    ComputedStyle const& style = style_of(container);
    // OPTIMIZATION: room for the lines to come when a new list gets its second, told by
    // the items the first took: a paragraph's list grew by doubling from one line, once for
    // each doubling. Only a hint: more lines grow the list as before, and a first line that
    // misleads (a break after one word) reserves no more than `lines_reserved_at_most`.
    bool const lent = !m_spare_line_items.empty();
    if (!lent && content.lines.size() == 1 && content.lines.capacity() == 1) {
        std::size_t const first = std::max<std::size_t>(content.lines[0].items.size(), 1);
        content.lines.reserve(std::min(1 + m_inline_entries / first, lines_reserved_at_most));
    }
    // OPTIMIZATION: the line is made in its place, not built aside and moved there.
    LineBox& line = content.lines.emplace_back();
    line.top = placement.y;
    line.left = placement.x + inset;
    line.right = placement.x + placement.available_width;
    line.line_height = style.line_height;
    line.line_height_px = style.line_height_px;
    line.font_metrics = style.font_metrics;
    line.text_align = style.text_align;
    line.rtl = style.direction == 1 ? 1 : 0;
    line.items.use_arena(m_document.render.items.lists);
    // OPTIMIZATION: a line dropped by an earlier layout lends its list with the room it
    // took. A new list gets room for a line of words at once, growing from one item took
    // four allocations a line: a line's worth on the first line, and on a later one half as
    // much again as the line before it took, which most lines of a paragraph stay within;
    // neither more than the layout's entries can fill (one for a box of one word, most
    // boxes of a page).
    if (lent) {
        // Swapped, not move-assigned: the fresh list holds only its arena's empty header.
        line.items.swap(m_spare_line_items.back());
        m_spare_line_items.pop_back();
        line.items.clear();
    } else {
        std::size_t room = line_items_reserved;
        if (content.lines.size() > 1) {
            std::size_t const before = content.lines[content.lines.size() - 2].items.size();
            room = before + before / 2 + 1;
        }
        line.items.reserve(std::min(room, m_inline_entries));
    }
    for (LineBoxItem const& again : moved) {
        line_add_item(line, again);
    }
}

bool RenderTree::place_text_run(RenderItemHandle container, InlineContent& content, LineBoxItem& line_item,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    RenderItemHandle const handle = line_item.item;
    ElementId element_id = 0;
    {
        RenderItem& record = item(handle);
        if (!record.text_run) {
            base::check_failed("a text");
        }
        element_id = record.element;
        if (record.text_run->has_pieces()) {
            std::vector<RenderItemHandle> const pieces = std::exchange(record.text_run->edit_pieces(), {});
            // Releasing may free items: `record` is not read past this.
            for (RenderItemHandle piece : pieces) {
                m_document.release_render_item(piece);
            }
        }
    }
    // OPTIMIZATION: a text's size is read here with its record at hand, as
    // `intrinsic_content_size` gives it; a word is measured once, at its first layout.
    float width = 0;
    float height = 0;
    ElementRecord& element = m_document.element(element_id);
    if (!element::is_text_kind(element.kind)) {
        std::tie(width, height) = intrinsic_content_size(element_id, 0);
    } else if (element.kind != element::kind_comment && element.kind != element::kind_cdata && element.parent) {
        if (element.needs_measure) {
            measure_text_record(m_document, m_context.container, element);
        }
        width = element.text_width;
        height = element.text_height;
    }
    {
        RenderItem& record = item(handle);
        record.content_width = width;
        record.content_height = height;
    }
    line_item.width = width;
    line_item.min_width = width;
    line_item.measured_text = 1;
    if (element.kind != element::kind_text || !element.parent) {
        return false;
    }
    ComputedStyle const& parent_style = *m_document.element(*element.parent).computed_style;
    std::uint32_t const white_space = parent_style.white_space;
    bool const breakable
        = parent_style.word_break == 1 || parent_style.word_break == 3 || parent_style.overflow_wrap != 0;
    if (white_space == 1 || white_space == 2 || !breakable) {
        return false;
    }
    return break_text_run(container, content, line_item, constraints, formatting_context, width, height);
}

bool RenderTree::break_text_run(RenderItemHandle container, InlineContent& content, LineBoxItem& line_item,
    LayoutConstraints const& constraints, FormattingContext& formatting_context, float width, float height)
{
    RenderItemHandle const handle = line_item.item;
    ElementId const element_id = item(handle).element;
    ElementRecord const& element = m_document.element(element_id);
    ComputedStyle const& parent_style = *m_document.element(*element.parent).computed_style;
    bool const strong = parent_style.word_break == 1 || parent_style.word_break == 3 || parent_style.overflow_wrap == 2;
    std::string const text(element::text_to_measure(element));
    std::uint64_t const font = parent_style.font;
    css_length::FontMetrics const metrics = parent_style.font_metrics;
    float const available = constraints.content_width.value;
    float const y = content.lines.empty() ? 0 : content.lines.back().top;
    float left = formatting_context.line_left(y);
    float const right = formatting_context.line_right(y, available);
    if (!content.lines.empty()) {
        left = std::max(left, content.lines.back().left);
    } else {
        left += first_line_inset(container, constraints.width.value);
    }
    float const free = right - left;
    float const pending = content.tail_width;
    float const need = width + pending;
    float minimum = width;
    if (strong) {
        minimum = m_context.container.text_min_width(text, font, metrics);
    } else if (!clearly_greater(need, free)) {
        return false;
    }
    line_item = LineBoxItem {};
    line_item.item = handle;
    line_item.min_width = minimum;
    line_item.measured_text = 1;
    if (clearly_greater(need, free)) {
        std::uint32_t const container_white_space = style_of(container).white_space;
        bool const needs_line
            = content.lines.empty() || !line_can_hold(content.lines.back(), line_item, container_white_space, pending);
        item(handle).content_width = m_context.container.text_min_width(text, font, metrics);
        if (needs_line) {
            new_line(container, content, line_item, constraints, formatting_context);
        }
        std::size_t start = 0;
        while (start < text.size()) {
            if (content.lines.empty()) {
                base::check_failed("a line");
            }
            LineBox const& line = content.lines.back();
            float const space = line.right - (line.left + line.width);
            std::size_t end = m_context.container.text_break(text, font, metrics, start, space);
            if (end <= start || end > text.size()) {
                break;
            }
            if (pending > 0 && end == text.size()) {
                std::size_t const shorter = m_context.container.text_break(text, font, metrics, start, space - pending);
                if (shorter > start) {
                    end = shorter;
                }
            }
            std::string const piece_text = text.substr(start, end - start);
            RenderItemHandle const piece = m_document.render.items.new_item(kind_text, element_id, {}, {}, {});
            RenderItem& piece_record = item(piece);
            piece_record.parent = item(handle).parent;
            piece_record.text_run->edit_parts().text = piece_text;
            piece_record.text_run->set_has_own_text();
            piece_record.content_width = m_context.container.text_width(piece_text, font, metrics);
            piece_record.content_height = height;
            m_document.render.items.add_reference(piece);
            m_document.render.items.note_owner(handle);
            item(handle).text_run->edit_pieces().push_back(piece);
            content.tail_width = end == text.size() ? pending : 0;
            LineBoxItem piece_item;
            piece_item.item = piece;
            piece_item.min_width = minimum;
            piece_item.measured_text = 1;
            place_inline(container, content, piece_item, constraints, formatting_context);
            if (end < text.size()) {
                new_line(container, content, piece_item, constraints, formatting_context);
            }
            start = end;
        }
    }
    content.tail_width = pending;
    if (item(handle).text_run->has_pieces()) {
        content.split_runs.push_back(handle);
        return true;
    }
    item(handle).content_width = width;
    item(handle).content_height = height;
    return false;
}

float RenderTree::item_baseline(RenderItemHandle handle) { return item_baseline(element_of(handle), item(handle)); }

float RenderTree::item_baseline(ElementRecord const& element, RenderItem const& record)
{
    float const edges_top = record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top];
    if (element::is_text_kind(element.kind)) {
        return element.parent ? m_document.element(*element.parent).computed_style->font_metrics.ascent : 0;
    }
    std::uint32_t const display = element.computed_style->display;
    if (display == element::display_inline) {
        return element.computed_style->font_metrics.ascent;
    }
    if (record.kind == kind_inline_context && record.inline_content && !record.inline_content->lines.empty()
        && element.computed_style->overflow == 0) {
        LineBox const& last = record.inline_content->lines.back();
        return edges_top + last.top + (last.height - last.below_baseline);
    }
    return record.margin_box_height();
}

namespace {

// The top and bottom of a line's strut about its baseline: the line's font with the half
// leading of its line height on each side (CSS 2, 10.8.1).
struct StrutExtent {
    float top;
    float bottom;
};
StrutExtent strut_extent(LineBox const& line)
{
    float const h = line.font_metrics.height;
    float const d = line.font_metrics.descent;
    float const ls = line.line_height_px - h;
    float const hs = std::trunc(ls / 2);
    return { -(h - d) - hs, d + ls - hs };
}

// The state of the inline box that the items of a line are inside.
// OPTIMIZATION: the metrics are those of the line or of a style, which hold while the line
// is finished: they are pointed at, not copied, for every line.
struct BoxState {
    css_length::FontMetrics const* metrics;
    float baseline { 0 };
};

// The states of the inline boxes open at an item of a line, innermost last.
// OPTIMIZATION: boxes nest a few deep on a line: the first states are kept in place, not
// in a vector allocated for every line that opens a box.
class BoxStateStack {
public:
    bool empty() const { return m_depth == 0; }
    void push(BoxState state)
    {
        if (m_depth < m_near.size()) {
            m_near[m_depth] = state;
        } else {
            m_far.push_back(state);
        }
        ++m_depth;
    }
    // The innermost state, removed; the stack is not empty.
    BoxState pop()
    {
        --m_depth;
        if (m_depth < m_near.size()) {
            return m_near[m_depth];
        }
        BoxState const state = m_far.back();
        m_far.pop_back();
        return state;
    }

private:
    std::array<BoxState, 8> m_near;
    std::vector<BoxState> m_far;
    std::size_t m_depth { 0 };
};

}

// The relative offsets of the inline boxes around a line item, for a containing block of
// `width` by `height`; false when no box around it is relatively positioned.
bool RenderTree::shift_by_inline_ancestors(
    LineBoxItem& line_item, RenderItem& record, std::optional<ElementId> ancestor, float width, float height)
{
    bool moved = false;
    while (ancestor) {
        ElementRecord const& up = m_document.element(*ancestor);
        if (!element::is_html_kind(up.kind) || up.computed_style->display != element::display_inline) {
            break;
        }
        ComputedStyle const& s = *up.computed_style;
        if (s.position == 1) {
            moved = true;
            float dx = 0;
            float dy = 0;
            if (!s.left.predefined) {
                dx = resolve_length(s.left, width);
            } else if (!s.right.predefined) {
                dx = -resolve_length(s.right, width);
            }
            if (!s.top.predefined) {
                dy = resolve_length(s.top, height);
            } else if (!s.bottom.predefined) {
                dy = -resolve_length(s.bottom, height);
            }
            if (line_item.kind == line_box_item) {
                record.content_x += dx;
                record.content_y += dy;
            } else {
                line_item.x += dx;
                line_item.y += dy;
            }
        }
        ancestor = up.parent;
    }
    return moved;
}

std::vector<LineBoxItem> RenderTree::finish_line(LineBox& line, bool last, float width, float height)
{
    std::vector<LineBoxItem> set_aside;
    auto remove_box_item = [&](std::size_t index) {
        RenderItemHandle const handle = line.items[index].item;
        float const w = item(handle).margin_box_width();
        item(handle).skip = 1;
        line.width -= w;
        for (std::size_t after = index + 1; after < line.items.size(); ++after) {
            LineBoxItem& moved = line.items[after];
            if (moved.kind == line_box_item) {
                item(moved.item).content_x -= w;
            } else {
                moved.x -= w;
            }
        }
        line.items.erase(line.items.begin() + static_cast<std::ptrdiff_t>(index));
    };
    // OPTIMIZATION: a line of placed texts only, most lines, takes roads of its own: every
    // item is a placed item, never skipped, and what it is was noted as it was added
    // (`LineBoxItem::traits`), so the trailing spaces and breaks and the line's emptiness
    // are told without looking its items up.
    bool const plain = line.only_text && m_context.plain_text_road;
    std::size_t const placed = line.items.size();
    // A line finished once may take more items (the repair of a line below a float puts its
    // items back on the line above) and is finished again by its item pass: the items it
    // drops now are in the road's sums no more.
    bool const sums_hold = line.plain_uniform && line.plain_count == placed;
    line.plain_uniform = 0;
    bool forced_break = false;
    if (last && plain) {
        // Only a space that keeps line feeds can be a break and collapse too: its trait
        // is the break's, and its element tells.
        while (!line.items.empty()
            && ((line.items.back().traits & line_trait_collapsible_space) != 0
                || ((line.items.back().traits & line_trait_break) != 0
                    && is_collapsible_space(line.items.back().item)))) {
            remove_box_item(line.items.size() - 1);
        }
    } else if (last) {
        for (std::size_t k = line.items.size(); k > 0; --k) {
            LineBoxItem const& line_item = line.items[k - 1];
            if (line_item.kind != line_box_item) {
                continue;
            }
            if (is_collapsible_space(line_item.item)) {
                remove_box_item(k - 1);
                continue;
            }
            break;
        }
    } else if (plain) {
        if (!plain_line_is_empty(line)) {
            forced_break = (line.items.back().traits & line_trait_break) != 0;
            while (!line.items.empty()
                && (line.items.back().traits & (line_trait_break | line_trait_collapsible_space)) != 0) {
                remove_box_item(line.items.size() - 1);
            }
        }
    } else if (!line_is_empty(line.items)) {
        LineBoxItem const& final_item = line.items.back();
        forced_break = final_item.kind == line_box_item && is_break_item(final_item.item);
        while (!line.items.empty()) {
            LineBoxItem const final_one = line.items.back();
            if (final_one.kind == line_box_item
                && (is_break_item(final_one.item) || is_collapsible_space(final_one.item))) {
                remove_box_item(line.items.size() - 1);
            } else if (final_one.kind == line_start) {
                line.width -= final_one.width;
                set_aside.insert(set_aside.begin(), final_one);
                line.items.pop_back();
            } else {
                break;
            }
        }
    }
    bool all_breaks_or_skipped = last;
    bool any_break = false;
    // OPTIMIZATION: only a last line is asked whether it holds breaks alone.
    for (LineBoxItem const& line_item :
        last ? std::span<LineBoxItem const>(line.items) : std::span<LineBoxItem const> {}) {
        if (line_item.kind != line_box_item) {
            continue;
        }
        if (plain ? (line_item.traits & line_trait_break) != 0 : is_break_item(line_item.item)) {
            any_break = true;
        } else if (plain || !item(line_item.item).skip) {
            all_breaks_or_skipped = false;
            if (plain) {
                break;
            }
        }
    }
    if ((plain ? plain_line_is_empty(line) : line_is_empty(line.items))
        || (last && all_breaks_or_skipped && any_break)) {
        line.height = line.line_height_px;
        line.below_baseline = line.font_metrics.descent;
        line.content_width = 0;
        line.widest_item = 0;
        return set_aside;
    }

    // Alignment.
    float const span = line.right - line.left;
    float const room = clearly_greater(span, line.width) ? span - line.width : 0;
    float shift = 0;
    float extra = 0;
    bool right_aligned = false;
    std::uint32_t const align = line.text_align;
    if (align == 5 || (align == 0 && line.rtl) || (align == 1 && !line.rtl)) {
        shift = room;
        right_aligned = true;
    } else if (align == 2) {
        shift = room / 2;
    } else if (align == 3 && !last && !forced_break) {
        extra = room;
    }
    std::size_t const n = line.items.size();
    // OPTIMIZATION: a left-aligned line of the road for words alone whose items share their
    // parent, top edge and height takes what that road summed (`LineBox::plain_count`),
    // less its last item if the trailing pass above dropped it: the item pass would move
    // no item sideways, and every item would add the same group and leading, the first's.
    // A plain line puts nothing aside.
    if (plain && m_context.plain_line_sums && sums_hold && placed - n <= 1 && !right_aligned && !(extra > 0)
        && !(std::fabs(shift) >= tolerance)) {
        finish_summed_line(line, placed == n, width, height);
        return set_aside;
    }

    // The item pass: sums, horizontal places and provisional vertical places.
    line.content_width = 0;
    line.widest_item = 0;
    float const per = extra / static_cast<float>(std::max<std::size_t>(n, 2) - 1);
    BoxStateStack stack;
    BoxState current { &line.font_metrics, 0 };
    struct Group {
        float top { 0 };
        float bottom { 0 };
        float tallest { 0 };
        std::size_t count { 0 };
        void add(float t, float h)
        {
            top = std::min(top, t);
            bottom = std::max(bottom, t + h);
            tallest = std::max(tallest, h);
            ++count;
        }
    };
    Group top_group;
    Group bottom_group;
    Group box_group;
    Group text_group;
    std::optional<float> leading_min;
    std::optional<float> leading_max;
    std::optional<float> tallest_line_height;
    if (!line.line_height.predefined) {
        tallest_line_height = line.line_height_px;
    }
    auto move_x = [&](LineBoxItem& line_item, RenderItem& record, float dx) {
        if (line_item.kind == line_box_item) {
            record.content_x += dx;
        } else {
            line_item.x += dx;
        }
    };
    // OPTIMIZATION: the words of a line are mostly of one style and height: the half
    // leading of the last style and height is kept for the next item of both.
    ComputedStyle const* leading_style = nullptr;
    float leading_height = std::numeric_limits<float>::quiet_NaN();
    float leading = 0;
    float half = 0;
    auto add_leading = [&](float item_top, float item_height, ComputedStyle const& text_style) {
        if (&text_style != leading_style || !(item_height == leading_height)) {
            leading_style = &text_style;
            leading_height = item_height;
            leading = text_style.line_height_px - item_height;
            half = std::trunc(leading / 2);
        }
        float const low = item_top - half;
        float const high = item_top + item_height + leading - half;
        leading_min = leading_min ? std::min(*leading_min, low) : low;
        leading_max = leading_max ? std::max(*leading_max, high) : high;
        if (!text_style.line_height.predefined) {
            tallest_line_height = tallest_line_height ? std::max(*tallest_line_height, text_style.line_height_px)
                                                      : text_style.line_height_px;
        }
    };
    // OPTIMIZATION: a line of placed texts only takes a pass of its own: no inline box
    // opens on it, so every text sits on the line's own baseline, and no box is aligned by
    // its own baseline or edges.
    ElementId styled_parent = std::numeric_limits<ElementId>::max();
    ComputedStyle const* styled_parent_style = nullptr;
    bool has_rtl_text = false;
    // OPTIMIZATION: the item pass keeps the records of a line's first items for the final
    // placement: nothing between makes or frees a render item or an element, and the
    // bidirectional order moves items without reordering the line.
    constexpr std::size_t kept_records = 32;
    std::array<RenderItem*, kept_records> plain_records;
    std::array<ElementRecord const*, kept_records> plain_elements;
    for (std::size_t k = 0; k < n; ++k) {
        LineBoxItem& line_item = line.items[k];
        RenderItemHandle const handle = line_item.item;
        // OPTIMIZATION: the item's record is looked up once for the pass: nothing in it makes
        // or frees render items.
        RenderItem& record = item(handle);
        ElementRecord const& element = m_document.element(record.element);
        if (k < kept_records) {
            plain_records[k] = &record;
            plain_elements[k] = &element;
        }
        if (plain) {
            // Words of one parent follow each other: its style is looked up once for them.
            if (element.parent && *element.parent != styled_parent) {
                styled_parent = *element.parent;
                styled_parent_style = &*m_document.element(styled_parent).computed_style;
            }
            ComputedStyle const* const parent_style = element.parent ? styled_parent_style : nullptr;
            if (!has_rtl_text && (element.kind == element::kind_text || element.kind == element::kind_space)) {
                has_rtl_text = starts_right_to_left(element.text);
            }
            line.content_width += line_item.measured_text ? record.margin_box_width() : line_item.min_width;
            line.widest_item = std::max(line.widest_item, line_item.min_width);
            if (extra > 0 && k >= 1) {
                record.content_x += static_cast<float>(k) * per;
            }
            if ((right_aligned || extra > 0) && k + 1 == n) {
                record.content_x += line.right - right_of(line_item, [&]() -> RenderItem const& { return record; });
            } else if (std::fabs(shift) >= tolerance) {
                record.content_x += shift;
            }
            float const edges_top = record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top];
            float const y = current.baseline - (parent_style ? parent_style->font_metrics.ascent : 0);
            record.content_y = y;
            float const item_top = y - edges_top;
            float const item_height = record.margin_box_height();
            text_group.add(item_top, item_height);
            add_leading(item_top, item_height, parent_style ? *parent_style : *element.computed_style);
            continue;
        }
        bool const is_text = element::is_text_kind(element.kind);
        ComputedStyle const& style = *element.computed_style;
        std::uint32_t const display = is_text ? element::display_inline_text : style.display;
        // OPTIMIZATION: a text's parent style, which gives its baseline (`item_baseline`) and
        // its leading, is looked up once.
        ComputedStyle const* const parent_style
            = is_text && element.parent ? &*m_document.element(*element.parent).computed_style : nullptr;
        // The bidirectional order's question, asked here with the element at hand.
        if (!has_rtl_text && line_item.kind == line_box_item
            && (element.kind == element::kind_text || element.kind == element::kind_space)) {
            has_rtl_text = starts_right_to_left(element.text);
        }
        bool const atomic = line_item.kind == line_box_item && !is_text && is_atomic_display(display);
        switch (line_item.kind) {
        case line_box_item: {
            float const advance = line_item.measured_text ? record.margin_box_width() : line_item.min_width;
            line.content_width += advance;
            line.widest_item = std::max(line.widest_item, line_item.min_width);
            break;
        }
        case line_start:
        case line_end:
            line.content_width += line_item.width;
            line.widest_item = std::max(line.widest_item, line_item.width);
            break;
        default:
            break;
        }
        if (extra > 0 && k >= 1) {
            move_x(line_item, record, static_cast<float>(k) * per);
        }
        if ((right_aligned || extra > 0) && k + 1 == n) {
            float const right = right_of(line_item, [&]() -> RenderItem const& { return record; });
            move_x(line_item, record, line.right - right);
        } else if (std::fabs(shift) >= tolerance) {
            move_x(line_item, record, shift);
        }
        if (line_item.kind == line_start || line_item.kind == line_resume) {
            stack.push(current);
            css_length::FontMetrics const& p = *current.metrics;
            css_length::FontMetrics const& m = style.font_metrics;
            float b = current.baseline;
            switch (style.vertical_align) {
            case 1:
                b += p.sub_shift;
                break;
            case 2:
                b -= p.super_shift;
                break;
            case 4:
                b = b - (p.height - p.descent) + (m.height - m.descent);
                break;
            case 5:
                b = b - p.x_height / 2 + (m.height - 2 * m.descent) / 2;
                break;
            case 7:
                b = b + p.descent - m.descent;
                break;
            default:
                break;
            }
            current = { &m, b };
        }
        float const edges_top = record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top];
        float const b = current.baseline;
        float y = 0;
        if (!atomic) {
            y = b - (is_text ? (parent_style ? parent_style->font_metrics.ascent : 0) : item_baseline(element, record));
        } else {
            float const baseline = item_baseline(element, record);
            float const h = record.margin_box_height();
            css_length::FontMetrics const& c = *current.metrics;
            switch (style.vertical_align) {
            case 1:
                y = b + c.sub_shift - baseline + edges_top;
                break;
            case 2:
                y = b - c.super_shift - baseline + edges_top;
                break;
            case 4:
                y = b - c.ascent + edges_top;
                break;
            case 5:
                y = b - c.x_height / 2 - h / 2 + edges_top;
                break;
            case 7:
                y = b + c.descent - h + edges_top;
                break;
            case 3:
            case 6:
                y = edges_top - baseline;
                break;
            default:
                y = b - baseline + edges_top;
                break;
            }
        }
        float item_top = 0;
        float item_height = 0;
        if (line_item.kind == line_box_item) {
            record.content_y = y;
            item_top = y - edges_top;
            item_height = record.margin_box_height();
        } else {
            line_item.y = y;
            item_top = y;
            item_height = line_item.height;
        }
        if (atomic && (style.vertical_align == 3 || style.vertical_align == 6)) {
            (style.vertical_align == 3 ? top_group : bottom_group).add(item_top, item_height);
        } else if (atomic) {
            box_group.add(item_top, item_height);
        } else {
            text_group.add(item_top, item_height);
            add_leading(item_top, item_height, parent_style ? *parent_style : style);
        }
        if (line_item.kind == line_end && !stack.empty()) {
            current = stack.pop();
        }
    }

    // Height and baseline.
    float baseline_offset = 0;
    bool const others = top_group.count + bottom_group.count + box_group.count > 0;
    if (text_group.count > 0 || (n > 0 && others && m_document.quirks_mode != 1)) {
        auto [top, bottom] = strut_extent(line);
        if (leading_min) {
            top = std::min(top, *leading_min);
            bottom = std::max(bottom, *leading_max);
        }
        if (box_group.count > 0) {
            top = std::min(top, box_group.top);
            bottom = std::max(bottom, box_group.bottom);
        }
        line.height = bottom - top;
        line.below_baseline = bottom;
        baseline_offset = -top;
    } else if (tallest_line_height) {
        line.height = *tallest_line_height;
        baseline_offset = 0;
        if (box_group.count > 0) {
            line.height = box_group.bottom - box_group.top;
            line.below_baseline = box_group.bottom;
            baseline_offset = std::fabs(box_group.top);
        }
    } else {
        float const top = std::min(text_group.top, box_group.top);
        float const bottom = std::max(text_group.bottom, box_group.bottom);
        float const tb = bottom_group.bottom - bottom_group.top;
        line.height = std::max({ top_group.bottom - top_group.top, bottom - top, tb });
        baseline_offset = -std::min(top, bottom - tb);
        line.below_baseline = bottom;
    }
    float const tall = std::max(top_group.tallest, bottom_group.tallest);
    if (clearly_greater(tall, line.height)) {
        if (bottom_group.count > 0) {
            baseline_offset += (bottom_group.bottom - bottom_group.top) - line.height;
        }
        line.height = tall;
    }

    order_line_bidirectionally(line, has_rtl_text);

    // Final placement, relative offsets of inline ancestors, and fragments.
    if (plain) {
        // No inline box opens on the line: no fragment to grow, none to carry over.
        // A parent with no relatively positioned inline box around it moves none of its
        // words: it is walked up once for them, and for the next lines' words.
        ElementId& still_parent = m_unshifted_parent;
        for (std::size_t k = 0; k < n; ++k) {
            LineBoxItem& line_item = line.items[k];
            RenderItem& record = k < kept_records ? *plain_records[k] : item(line_item.item);
            record.content_y += line.top + baseline_offset;
            std::optional<ElementId> const parent
                = (k < kept_records ? *plain_elements[k] : m_document.element(record.element)).parent;
            if (parent && *parent == still_parent) {
                continue;
            }
            if (!shift_by_inline_ancestors(line_item, record, parent, width, height) && parent) {
                still_parent = *parent;
            }
        }
        return set_aside;
    }
    // OPTIMIZATION: the list is lent to every line: each line with an inline box made one.
    std::vector<OpenFragment>& open = m_open_fragments;
    open.clear();
    // As in the plain placement above, an inline box or a parent with no relatively
    // positioned inline box around it is walked up once.
    ElementId& still_start = m_unshifted_parent;
    for (std::size_t k = 0; k < n; ++k) {
        LineBoxItem& line_item = line.items[k];
        RenderItemHandle const handle = line_item.item;
        // Looked up once, as in the pass above, and kept by it for the first items.
        RenderItem& record = k < kept_records ? *plain_records[k] : item(handle);
        ElementRecord const& element = k < kept_records ? *plain_elements[k] : m_document.element(record.element);
        bool const is_text = element::is_text_kind(element.kind);
        ComputedStyle const& style = *element.computed_style;
        bool const atomic = line_item.kind == line_box_item && !is_text && is_atomic_display(style.display);
        if (line_item.kind == line_box_item) {
            float const edges_top = record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top];
            if (atomic && style.vertical_align == 3) {
                record.content_y = line.top + edges_top;
            } else if (atomic && style.vertical_align == 6) {
                record.content_y = line.top + line.height - record.margin_box_height() + edges_top;
            } else {
                record.content_y += line.top + baseline_offset;
            }
            if (!is_text && style.position == element::position_relative) {
                apply_relative_offset(handle, width, height);
            }
        } else {
            line_item.y += line.top + baseline_offset;
        }
        std::optional<ElementId> const start = line_item.kind == line_box_item ? element.parent : record.element;
        if (!(start && *start == still_start) && !shift_by_inline_ancestors(line_item, record, start, width, height)
            && start) {
            still_start = *start;
        }
        auto const held = [&]() -> RenderItem const& { return record; };
        float const left = left_of(line_item, held);
        float const right = right_of(line_item, held);
        for (OpenFragment& fragment : open) {
            fragment.left = std::min(fragment.left, left);
            fragment.right = std::max(fragment.right, right);
        }
        if (line_item.kind == line_start || line_item.kind == line_resume) {
            if (line_item.kind == line_start && (record.kind == kind_inline || record.kind == kind_text)) {
                record.clear_fragments();
            }
            float const edges_top = record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top];
            float const edges_bottom
                = record.margins[edge_bottom] + record.borders[edge_bottom] + record.paddings[edge_bottom];
            open.push_back(
                { handle, left, right, line_item.y - edges_top, edges_top + edges_bottom + line_item.height });
        } else if (line_item.kind == line_end && !open.empty()) {
            OpenFragment const fragment = open.back();
            open.pop_back();
            RenderItem& box = item(fragment.item);
            if (box.kind == kind_inline || box.kind == kind_text) {
                m_document.render.items.note_owner(fragment.item);
                m_document.render.items.edit_fragments(box).push_back(
                    { fragment.left, fragment.top, fragment.right - fragment.left, fragment.height });
            }
        }
    }
    std::vector<LineBoxItem> next;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        RenderItem& record = item(it->item);
        if (record.kind == kind_inline || record.kind == kind_text) {
            m_document.render.items.note_owner(it->item);
            m_document.render.items.edit_fragments(record).push_back(
                { it->left, it->top, it->right - it->left, it->height });
        }
    }
    for (OpenFragment const& fragment : open) {
        LineBoxItem resume;
        resume.item = fragment.item;
        resume.kind = line_resume;
        resume.height = style_of(fragment.item).font_metrics.height;
        next.push_back(resume);
    }
    next.insert(next.end(), set_aside.begin(), set_aside.end());
    return next;
}

void RenderTree::finish_summed_line(LineBox& line, bool whole, float width, float height)
{
    // The item pass of `finish_line` for such a line, with what stays at its start values
    // left out: the baseline is 0, the only group is the text group, whose extent the
    // height does not read, and the leading is the first item's.
    line.content_width = whole ? line.plain_width : line.plain_width_before_last;
    line.widest_item = whole ? line.plain_widest : line.plain_widest_before_last;
    bool const has_rtl_text = (whole ? line.plain_rtl : line.plain_rtl_before_last) != 0;
    ComputedStyle const& parent_style = *m_document.element(line.plain_parent).computed_style;
    float const summed_y = 0.0f - parent_style.font_metrics.ascent;
    float const item_top = summed_y - line.plain_edges_top;
    float const item_height = line.plain_height;
    float const leading = parent_style.line_height_px - item_height;
    float const half = std::trunc(leading / 2);
    float const leading_min = item_top - half;
    float const leading_max = item_top + item_height + leading - half;

    // Height and baseline, as `finish_line` takes them with a text group and no other.
    auto [top, bottom] = strut_extent(line);
    top = std::min(top, leading_min);
    bottom = std::max(bottom, leading_max);
    line.height = bottom - top;
    line.below_baseline = bottom;
    float const baseline_offset = -top;
    // No top or bottom group: the tallest of them is 0.
    if (clearly_greater(0.0f, line.height)) {
        line.height = 0.0f;
    }

    order_line_bidirectionally(line, has_rtl_text);

    // As the final placement of `finish_line`, each item's vertical place written once.
    float const placed_y = summed_y + (line.top + baseline_offset);
    ElementId const parent = line.plain_parent;
    ElementId& still_parent = m_unshifted_parent;
    RenderItemArena::Slots const slots = m_document.render.items.slots();
    // OPTIMIZATION: a parent known to move none of its words is asked nothing for any.
    if (parent == still_parent) {
        for (LineBoxItem const& line_item : line.items) {
            slots.item(line_item.item).content_y = placed_y;
        }
        return;
    }
    for (LineBoxItem& line_item : line.items) {
        RenderItem& record = slots.item(line_item.item);
        record.content_y = placed_y;
        if (parent == still_parent) {
            continue;
        }
        if (!shift_by_inline_ancestors(line_item, record, parent, width, height)) {
            still_parent = parent;
        }
    }
}

void RenderTree::repair_last_line(RenderItemHandle container, InlineContent& content, std::uint32_t side,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    LineBox& line = content.lines.back();
    LineBoxItem const* first = nullptr;
    for (LineBoxItem const& line_item : line.items) {
        if (line_item.kind == line_box_item) {
            first = &line_item;
            break;
        }
    }
    std::uint32_t const clear = first && !element::is_text_kind(element_of(first->item).kind)
        ? element_of(first->item).computed_style->clear
        : 0;
    if (first && (clear == 3 || (clear == 1 && side == 1) || (clear == 2 && side == 2))) {
        float const top = line.top;
        float left = formatting_context.line_left(top);
        float const right = formatting_context.line_right(top, constraints.content_width.value);
        if (content.lines.size() == 1) {
            left += first_line_inset(container, constraints.width.value);
        }
        if (about_equal(left, line.left)) {
            return;
        }
        float const d = left - line.left;
        line.left = left;
        line.right = right;
        line.width = 0;
        // The items kept are the road's sums no more.
        line.plain_uniform = 0;
        float s = 0;
        std::vector<LineBoxItem> again;
        std::size_t keep = line.items.size();
        bool past_first = false;
        for (std::size_t k = 0; k < line.items.size(); ++k) {
            LineBoxItem& line_item = line.items[k];
            if (&line_item == first) {
                past_first = true;
            }
            if (!past_first || item(line_item.item).skip) {
                continue;
            }
            float const w = line_item.kind == line_box_item ? item(line_item.item).margin_box_width()
                : line_item.kind == line_resume             ? 0
                                                            : line_item.width;
            if (clearly_greater(left + s + w, right)) {
                again.assign(line.items.begin() + static_cast<std::ptrdiff_t>(k), line.items.end());
                keep = k;
                break;
            }
            if (line_item.kind == line_box_item) {
                item(line_item.item).content_x += d;
            } else {
                line_item.x += d;
            }
            s += w;
        }
        line.items.resize(keep);
        line.width = s;
        for (LineBoxItem const& moved : again) {
            place_inline(container, content, moved, constraints, formatting_context);
        }
        return;
    }
    // The list dies here, before its arena.
    CompactList<LineBoxItem> const items = line.items.take();
    content.lines.pop_back();
    for (LineBoxItem const& line_item : items) {
        if (line_item.kind != line_resume) {
            place_inline(container, content, line_item, constraints, formatting_context);
        }
    }
}

// A simplified Unicode Bidirectional Algorithm for one line: a right-to-left line is laid
// out left to right and mirrored as a whole; then each run of text of the other direction
// (with the neutral items between its ends, and the inline edges around it) is mirrored
// back within its own extent.
void RenderTree::order_line_bidirectionally(LineBox& line, bool has_rtl_text)
{
    std::size_t const n = line.items.size();
    // The direction of each text's first strong character (0 for none and for every other
    // item), asked once per item.
    auto level_of = [&](LineBoxItem const& line_item) -> std::int32_t {
        if (line_item.kind != line_box_item) {
            return 0;
        }
        ElementRecord const& element = element_of(line_item.item);
        if (element.kind == element::kind_text || element.kind == element::kind_space) {
            return css_properties::first_strong_direction_of_text(element.text);
        }
        return 0;
    };
    // OPTIMIZATION: a left-to-right line without a right-to-left text, most lines, stays as
    // it is: told by the item pass of `finish_line`, without keeping the levels.
    if (!line.rtl && !has_rtl_text) {
        return;
    }
    std::vector<std::int32_t> levels(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        levels[k] = level_of(line.items[k]);
    }
    auto mirror = [&](LineBoxItem& line_item, float sum) {
        switch (line_item.kind) {
        case line_start: {
            RenderItem const& record = item(line_item.item);
            line_item.x = sum - line_item.x
                + (record.margins[edge_left] + record.borders[edge_left] + record.paddings[edge_left]);
            break;
        }
        case line_resume:
            line_item.x = sum - line_item.x;
            break;
        case line_end:
            line_item.x = sum - line_item.x - line_item.width;
            break;
        default: {
            RenderItem& record = item(line_item.item);
            float const left = record.margin_box_left();
            float const right = line_item_right(line_item);
            record.content_x += (sum - right) - left;
            break;
        }
        }
    };
    if (line.rtl) {
        for (LineBoxItem& line_item : line.items) {
            mirror(line_item, line.left + line.right);
        }
    }
    std::int32_t const opposite = line.rtl ? -1 : 1;
    std::int32_t const own = -opposite;
    std::size_t k = 0;
    while (k < n) {
        if (levels[k] != opposite) {
            ++k;
            continue;
        }
        std::size_t first = k;
        std::size_t last = k;
        for (std::size_t j = k + 1; j < n && levels[j] != own; ++j) {
            if (levels[j] == opposite) {
                last = j;
            }
        }
        while (first > 0 && (line.items[first - 1].kind == line_start || line.items[first - 1].kind == line_resume)) {
            --first;
        }
        while (last + 1 < n && line.items[last + 1].kind == line_end) {
            ++last;
        }
        float left = std::numeric_limits<float>::max();
        float right = std::numeric_limits<float>::lowest();
        for (std::size_t j = first; j <= last; ++j) {
            left = std::min(left, line_item_left(line.items[j]));
            right = std::max(right, line_item_right(line.items[j]));
        }
        for (std::size_t j = first; j <= last; ++j) {
            mirror(line.items[j], left + right);
        }
        k = last + 1;
    }
}

}
