// The inline formatting context: the entries of a block's inline content placed into
// line boxes, white space collapsed, closing punctuation kept with its box, the widths and
// the content height.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/check.h"
#include "brindle/element/svg_gradient_refs.h"
#include "brindle/layout/element_slots.h"
#include "brindle/layout/layout.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::layout {

using namespace render_item;

// OPTIMIZATION: `drops_collapsible_space` answered in line when the last item is a placed
// item that is no break, as most are: its trait tells.
[[gnu::always_inline]] inline bool RenderTree::drops_collapsible_space_after_last(LineBox const& line)
{
    if (!line.items.empty() && line.items.back().kind == line_box_item
        && (line.items.back().traits & line_trait_break) == 0) {
        return (line.items.back().traits & line_trait_collapsible_space) != 0;
    }
    return drops_collapsible_space(line);
}

namespace {

enum EntryKind : std::uint8_t { entry_item = 0, entry_start = 1, entry_end = 2 };

// OPTIMIZATION: the entry walk is the first of the layout to read the records of a block's
// words, which an earlier layout of the page left out of the caches; each record is asked
// for some children ahead of its reading, and its element record once the item's own line
// should be at hand. A prefetch changes nothing but timing; the handle's index is checked
// where the record is read.
constexpr std::size_t prefetch_items_ahead = 8;
constexpr std::size_t prefetch_elements_ahead = 4;

[[gnu::always_inline]] inline void prefetch_item(RenderItemArena::Slots const& slots, RenderItemHandle handle)
{
    // An address, not a pointer into the array: the index is not checked here.
    std::uintptr_t const record
        = reinterpret_cast<std::uintptr_t>(slots.first) + std::uintptr_t { handle.index } * sizeof(RenderItem);
    __builtin_prefetch(reinterpret_cast<void const*>(record));
    __builtin_prefetch(reinterpret_cast<void const*>(record + 64));
    __builtin_prefetch(reinterpret_cast<void const*>(record + 128));
    // The record's last byte, on a fourth line when the record starts late in its first;
    // nothing past it.
    __builtin_prefetch(reinterpret_cast<void const*>(record + sizeof(RenderItem) - 1));
}

[[gnu::always_inline]] inline void prefetch_element(
    RenderItemArena::Slots const& slots, ElementSlots const& elements, RenderItemHandle handle)
{
    if (std::size_t { handle.index } * sizeof(RenderItem) >= slots.bytes) {
        return;
    }
    // Read from the item: its index is checked first.
    std::uintptr_t const record = reinterpret_cast<std::uintptr_t>(elements.first)
        + std::uintptr_t { slots.first[handle.index].element } * sizeof(ElementRecord);
    __builtin_prefetch(reinterpret_cast<void const*>(record));
    __builtin_prefetch(reinterpret_cast<void const*>(record + 63));
}

}

namespace {

// The size an inline svg asks for through its width, height and viewBox attributes (units
// and percent signs ignored): a valid viewBox gives the aspect ratio of a missing side.
std::pair<float, float> svg_natural_size(ElementRecord const& record, float default_width)
{
    auto numbers = [&](std::string_view name) {
        auto found = record.element_fields().attributes.find(name);
        return found == record.element_fields().attributes.end() ? std::vector<float> {}
                                                                 : element::svg_parse_number_list(found->second);
    };
    std::vector<float> const view_box = numbers("viewbox");
    std::vector<float> const width = numbers("width");
    std::vector<float> const height = numbers("height");
    if (view_box.size() == 4 && view_box[2] > 0 && view_box[3] > 0) {
        float const ratio = view_box[3] / view_box[2];
        if (!width.empty() && !height.empty()) {
            return { width[0], height[0] };
        }
        if (!width.empty()) {
            return { width[0], width[0] * ratio };
        }
        if (!height.empty()) {
            return { height[0] / ratio, height[0] };
        }
        return { default_width, default_width * ratio };
    }
    return { width.empty() ? 300 : width[0], height.empty() ? 150 : height[0] };
}

}

void measure_text_record(Document& document, LayoutContainer& container, ElementId id)
{
    measure_text_record(document, container, document.element(id));
}

void measure_text_record(Document& document, LayoutContainer& container, ElementRecord& record)
{
    if (!record.needs_measure || !record.parent) {
        return;
    }
    record.needs_measure = 0;
    ComputedStyle const& parent = *document.element(*record.parent).computed_style;
    record.text_width
        = container.text_width(element::text_to_measure(record), record.measured_font, parent.font_metrics);
}

void measure_pending_texts(Document& document, LayoutContainer& container)
{
    std::vector<ElementId> pending = std::move(document.style_state.pending_text_measures);
    document.style_state.pending_text_measures.clear();
    for (ElementId id : pending) {
        if (!document.holds_element(id)) {
            continue;
        }
        // A record without a live item (white space between blocks, a hidden subtree) is
        // measured only if layout ever reaches it (`intrinsic_content_size`).
        auto const& handles = document.element(id).render_items;
        if (std::any_of(handles.begin(), handles.end(),
                [&](RenderItemHandle handle) { return document.render.items.is_live(handle); })) {
            measure_text_record(document, container, id);
        }
    }
}

std::pair<float, float> RenderTree::intrinsic_content_size(ElementId id, float default_width)
{
    ElementRecord& record = m_document.element(id);
    if (element::is_text_kind(record.kind)) {
        if (record.kind == element::kind_comment || record.kind == element::kind_cdata || !record.parent) {
            return { 0, 0 };
        }
        measure_text_record(m_document, m_context.container, record);
        return { record.text_width, record.text_height };
    }
    if (record.kind == element::kind_image) {
        if (auto const* source = std::get_if<element::ImageSource>(&record.element_fields().replaced_state)) {
            std::string_view url = source->source;
            return m_context.container.image_size(url.substr(0, url.find('\0')), "");
        }
        return m_context.container.image_size("", "");
    }
    if (record.kind == element::kind_svg) {
        return svg_natural_size(record, default_width);
    }
    if (record.kind <= element::last_html_kind && record.computed_style->display == element::display_block) {
        return { default_width, 0 };
    }
    return { 0, 0 };
}

LayoutResult RenderTree::layout_inline_content(
    RenderItemHandle handle, LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    // OPTIMIZATION: the item holds no content while it is laid out, but the box that held
    // it is kept for the new content.
    auto held = std::move(item(handle).inline_content);
    item(handle).inline_content.reset();
    InlineContent content = held ? std::move(*held) : InlineContent {};
    // The lists are lent from the back, so the last line's goes in first: the first new
    // line takes the first old line's list, whose room most often fits it.
    for (auto old = content.lines.rbegin(); old != content.lines.rend(); ++old) {
        LineBox& line = *old;
        if (line.items.capacity() != 0) {
            // OPTIMIZATION: the new lines write their items where the old ones stood, as
            // many as before when nothing changed; those lines are asked for ahead.
            char const* const first = reinterpret_cast<char const*>(line.items.data());
            char const* const end = first + line.items.size() * sizeof(LineBoxItem);
            for (char const* at = first; at < end; at += 64) {
                __builtin_prefetch(at, 1);
            }
            m_spare_line_items.push_back(std::move(line.items));
        }
    }
    content.lines.clear();
    content.split_runs.clear();
    content.preferred_width = 0;
    content.min_width = 0;
    content.valign_shift = 0;

    std::uint32_t const white_space = style_of(handle).white_space;
    bool const collapse = element::white_space_collapses(white_space);
    // The entries, collected without recursion.
    // OPTIMIZATION: room for the direct children and a few inline boxes' edges at once.
    // OPTIMIZATION: the list and the walk's stack are lent by earlier inline layouts.
    std::vector<InlineEntry> entries;
    if (!m_spare_inline_entries.empty()) {
        entries = std::move(m_spare_inline_entries.back());
        m_spare_inline_entries.pop_back();
        entries.clear();
    }
    entries.reserve(item(handle).children.size() + 8);
    {
        std::vector<InlineWalkFrame>& stack = m_inline_walk;
        stack.clear();
        stack.push_back({ handle, 0 });
        while (!stack.empty()) {
            RenderItemHandle const parent = stack.back().parent;
            // OPTIMIZATION: the parent is looked up once for its run of children, up to the
            // first inline box among them; nothing here makes or frees an item.
            auto const& children = item(parent).children;
            RenderItemHandle const* const list = children.data();
            std::size_t const count = children.size();
            std::size_t next = stack.back().next;
            bool descends = false;
            RenderItemArena::Slots const slots = m_document.render.items.slots();
            ElementSlots const elements { m_document };
            for (std::size_t ahead = next; ahead < next + prefetch_items_ahead && ahead < count; ++ahead) {
                prefetch_item(slots, list[ahead]);
            }
            while (next < count && !descends) {
                if (next + prefetch_items_ahead < count) {
                    prefetch_item(slots, list[next + prefetch_items_ahead]);
                }
                if (next + prefetch_elements_ahead < count) {
                    prefetch_element(slots, elements, list[next + prefetch_elements_ahead]);
                }
                RenderItemHandle const child = list[next++];
                ElementRecord const& child_element = elements.at(slots.item(child).element);
                // OPTIMIZATION: a text is an item whatever its style says: its display is that
                // of inline text, and it does not float.
                if (element::is_text_kind(child_element.kind)) {
                    entries.push_back({ child, entry_item });
                    continue;
                }
                ComputedStyle const& style = *child_element.computed_style;
                std::uint32_t const display = style.display;
                if (style.float_ != 0) {
                    entries.push_back({ child, entry_item });
                } else if (display == 3 || display == 4 || display == 15 || display == 17 || display == 19) {
                    entries.push_back({ child, entry_item });
                } else if (display == element::display_inline) {
                    entries.push_back({ child, entry_start });
                    stack.back().next = next;
                    stack.push_back({ child, 0 });
                    descends = true;
                }
            }
            if (descends) {
                continue;
            }
            if (parent != handle) {
                entries.push_back({ parent, entry_end });
            }
            stack.pop_back();
        }
    }

    float const available = constraints.content_width.value;
    bool after_space = false;
    // The hint of an inline layout around this one (of an inline block or float in it),
    // given back when this one ends.
    std::size_t const outer_entries = m_inline_entries;
    m_inline_entries = entries.size();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        content.tail_width = 0;
        InlineEntry const entry = entries[index];
        if (entry.kind == entry_start) {
            RenderItem& record = item(entry.item);
            if (record.kind == kind_inline || record.kind == kind_text) {
                record.clear_fragments();
            }
            record.content_x = 0;
            record.content_y = 0;
            record.content_width = 0;
            record.content_height = 0;
            LineBoxItem marker;
            marker.item = entry.item;
            marker.kind = line_start;
            marker.width = record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
            marker.height = style_of(entry.item).font_metrics.height;
            place_inline(handle, content, marker, constraints, formatting_context);
            continue;
        }
        if (entry.kind == entry_end) {
            RenderItem const& record = item(entry.item);
            LineBoxItem marker;
            marker.item = entry.item;
            marker.kind = line_end;
            marker.width = record.margins[edge_right] + record.paddings[edge_right] + record.borders[edge_right];
            marker.height = style_of(entry.item).font_metrics.height;
            place_inline(handle, content, marker, constraints, formatting_context);
            continue;
        }
        // OPTIMIZATION: a run of words and white space is placed by one loop of its own.
        if (m_context.plain_text_road) {
            std::size_t const next = place_plain_run(
                handle, content, entries, index, white_space, collapse, after_space, constraints, formatting_context);
            if (next != index) {
                index = next - 1;
                continue;
            }
        }
        // The no-break tail: closing edges, and punctuation that follows them.
        {
            std::size_t next = index + 1;
            bool passed_end = false;
            while (next < entries.size() && entries[next].kind == entry_end) {
                RenderItem const& record = item(entries[next].item);
                content.tail_width
                    += record.margins[edge_right] + record.paddings[edge_right] + record.borders[edge_right];
                passed_end = true;
                ++next;
            }
            if (passed_end && next < entries.size() && entries[next].kind == entry_item) {
                ElementRecord const& element = element_of(entries[next].item);
                bool eligible = element.kind == element::kind_text || element.kind == element::kind_space;
                if (element.kind == element::kind_space) {
                    std::uint32_t const ws = element.computed_style->white_space;
                    if (element::white_space_collapses(ws)
                        || (element::white_space_keeps_line_feeds(ws) && element.text == "\n")) {
                        eligible = false;
                    }
                }
                static constexpr std::string_view punctuation = "!%),.:;?]}";
                if (eligible && !element.text.empty() && punctuation.find(element.text[0]) != std::string_view::npos) {
                    content.tail_width += intrinsic_content_size(item(entries[next].item).element, available).first;
                    for (std::size_t after = next + 1; after < entries.size() && entries[after].kind == entry_end;
                         ++after) {
                        RenderItem const& record = item(entries[after].item);
                        content.tail_width
                            += record.margins[edge_right] + record.paddings[edge_right] + record.borders[edge_right];
                    }
                }
            }
        }
        // OPTIMIZATION: looked up once for the white-space collapse and the road for words.
        RenderItem& record = item(entry.item);
        ElementRecord& element = m_document.element(record.element);
        if (collapse) {
            if (element.kind == element::kind_line_break) {
                after_space = true;
            } else if (element.kind == element::kind_space) {
                std::uint32_t const ws = element.computed_style->white_space;
                if (element::white_space_collapses(ws)) {
                    if (after_space) {
                        record.skip = 1;
                        continue;
                    }
                    after_space = true;
                } else {
                    after_space = element.text == "\n";
                }
            } else {
                after_space = false;
            }
        }
        if (m_context.plain_text_road
            && place_plain_text(
                handle, content, entry.item, record, element, white_space, constraints, formatting_context)) {
            continue;
        }
        LineBoxItem line_item;
        line_item.item = entry.item;
        line_item.kind = line_box_item;
        place_inline(handle, content, line_item, constraints, formatting_context);
    }
    content.tail_width = 0;
    finish_last_line(handle, content, true, constraints.width.value, constraints.height.value);
    for (RenderItemHandle run : content.split_runs) {
        fit_inline_box_to_children(run);
        ElementRecord const& element = element_of(run);
        ComputedStyle const& text_style
            = element.parent ? *m_document.element(*element.parent).computed_style : *element.computed_style;
        bool const breaks_anywhere
            = text_style.word_break == 1 || text_style.word_break == 3 || text_style.overflow_wrap == 2;
        if (!(!clearly_greater(available, 0) && breaks_anywhere)) {
            float const width = intrinsic_content_size(item(run).element, available).first;
            if (clearly_greater(width, content.preferred_width)) {
                content.preferred_width = width;
            }
        }
    }
    apply_text_overflow(handle, content, available);
    if (!content.lines.empty()) {
        // OPTIMIZATION: a margin of +0 stays +0 whatever the answer, so only another margin
        // asks whether it collapses (most boxes of words have none).
        auto const not_plus_zero = [](float margin) { return std::bit_cast<std::uint32_t>(margin) != 0; };
        if (not_plus_zero(item(handle).margins[edge_top]) && collapses_top_margin(handle)
            && !clearly_greater(item(handle).margins[edge_top], 0)) {
            item(handle).margins[edge_top] = 0;
        }
        if (not_plus_zero(item(handle).margins[edge_bottom]) && collapses_bottom_margin(handle)
            && !clearly_greater(item(handle).margins[edge_bottom], 0)) {
            item(handle).margins[edge_bottom] = 0;
        }
        item(handle).content_height = content.lines.back().top + content.lines.back().height;
    }
    LayoutResult const result { content.preferred_width, content.min_width };
    if (held) {
        *held = std::move(content);
        item(handle).inline_content = std::move(held);
    } else {
        item(handle).inline_content = std::move(content);
    }
    m_spare_inline_entries.push_back(std::move(entries));
    m_inline_entries = outer_entries;
    return result;
}

void RenderTree::place_inline(RenderItemHandle container, InlineContent& content, LineBoxItem line_item,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    RenderItemHandle const handle = line_item.item;
    ElementRecord const& element = element_of(handle);
    bool const is_text = element::is_text_kind(element.kind);
    ComputedStyle const& style = *element.computed_style;
    if (!is_text && style.display == element::display_none) {
        return;
    }
    if (!is_text && style.float_ != 0) {
        float const top = content.lines.empty() ? 0 : content.lines.back().top;
        LayoutResult const placed = place_float(container, &content, handle, top, constraints, formatting_context);
        if (clearly_greater(placed.first, content.preferred_width)) {
            content.preferred_width = placed.first;
        }
        if (clearly_greater(placed.second, content.min_width)) {
            content.min_width = placed.second;
        }
        return;
    }
    if (line_item.kind == line_box_item) {
        std::uint32_t const display = is_text ? element::display_inline_text : style.display;
        if (display == 3 || display == 4 || display == 17 || display == 19) {
            float const w = layout_item(handle, 0, 0, constraints, &formatting_context, 0).first;
            if (clearly_greater(item(handle).margin_box_width(), w) && style_of(handle).width.predefined) {
                LayoutConstraints narrower = constraints;
                narrower.width.value = w;
                narrower.content_width.value = w - (constraints.width.value - constraints.content_width.value);
                narrower.flags = 0;
                layout_item(handle, 0, 0, narrower, &formatting_context, 0);
            }
            line_item.min_width = w;
        } else if (RenderItem const& record = item(handle);
                   display == element::display_inline_text && record.kind == kind_text) {
            if (!record.text_run) {
                base::check_failed("a text");
            }
            if (!record.text_run->has_own_text()
                && place_text_run(container, content, line_item, constraints, formatting_context)) {
                return;
            }
        }
    }
    std::uint32_t const container_white_space = style_of(container).white_space;
    float const tail = line_item.kind == line_box_item ? content.tail_width : 0;
    if (content.lines.empty() || !line_can_hold(content.lines.back(), line_item, container_white_space, tail)) {
        new_line(container, content, line_item, constraints, formatting_context);
    }
    if (content.lines.empty()) {
        base::check_failed("a line");
    }
    line_add_item(content.lines.back(), line_item);
}

namespace {

// Whether all twelve of a record's edges are +0, as a text's mostly are. A sum with +0
// edges only is its first term plus +0: that term, or +0 for -0.
[[gnu::always_inline]] inline bool has_plus_zero_edges(RenderItem const& record)
{
    // The bits of each side's four edges, or-ed two lanes at a time.
    using Lanes = std::uint64_t __attribute__((vector_size(16)));
    static_assert(sizeof(Edges) == sizeof(Lanes));
    Lanes margins;
    Lanes borders;
    Lanes paddings;
    std::memcpy(&margins, record.margins.data(), sizeof(Lanes));
    std::memcpy(&borders, record.borders.data(), sizeof(Lanes));
    std::memcpy(&paddings, record.paddings.data(), sizeof(Lanes));
    Lanes const any = margins | borders | paddings;
    return (any[0] | any[1]) == 0;
}

}

[[gnu::always_inline]] inline void RenderTree::add_plain_item(LineBox& line, RenderItemHandle handle,
    RenderItem& record, ElementRecord const& element, std::uint8_t traits, float advance, bool plus_zero_edges)
{
    float const text_width = element.text_width;
    float const x = line.left + line.width;
    float const y = line.top;
    float content_x = 0;
    float content_y = 0;
    float edges_top = 0;
    float height = 0;
    // OPTIMIZATION: edges of +0 only are not read (`has_plus_zero_edges`).
    if (plus_zero_edges) {
        content_x = x + 0.0f;
        content_y = y + 0.0f;
        height = record.content_height + 0.0f;
    } else {
        // Read before anything is stored: a store to the line may alias them.
        Edges const margins = record.margins;
        Edges const borders = record.borders;
        Edges const paddings = record.paddings;
        edges_top = margins[edge_top] + borders[edge_top] + paddings[edge_top];
        height = record.margin_box_height();
        content_x = x + margins[edge_left] + borders[edge_left] + paddings[edge_left];
        content_y = y + margins[edge_top] + borders[edge_top] + paddings[edge_top];
    }
    // The line is one of `new_line`'s, of the document's arena.
    LineBoxItem& line_item = line.items.emplace_back_held();
    line_item.item = handle;
    line_item.width = text_width;
    line_item.min_width = text_width;
    line_item.measured_text = 1;
    line_item.traits = traits;
    record.content_x = content_x;
    record.content_y = content_y;
    line.width += advance;
    if (clearly_greater(height, line.height)) {
        line.height = height;
    }
    // OPTIMIZATION: what `finish_line` asks of every item of a line, summed here with the
    // records at hand and in the order it sums them, while this road placed every item of
    // the line; a record placed here is not changed before its line is finished.
    if (line.plain_count + 1 == line.items.size()) {
        if (line.plain_count == 0) {
            line.plain_parent = *element.parent;
            line.plain_edges_top = edges_top;
            line.plain_height = height;
        } else if (*element.parent != line.plain_parent || !(edges_top == line.plain_edges_top)
            || !(height == line.plain_height)) {
            line.plain_uniform = 0;
        }
        ++line.plain_count;
        line.plain_width_before_last = line.plain_width;
        line.plain_width = line.plain_width + advance;
        line.plain_widest_before_last = line.plain_widest;
        line.plain_widest = std::max(line.plain_widest, text_width);
        line.plain_rtl_before_last = line.plain_rtl;
        if (!line.plain_rtl) {
            line.plain_rtl = starts_right_to_left(element.text) ? 1 : 0;
        }
    }
}

// OPTIMIZATION: asked of the parent once for a run of its words.
[[gnu::always_inline]] inline bool RenderTree::plain_parent_breaks(ElementId parent)
{
    if (parent != m_plain_parent) {
        ComputedStyle const& parent_style = *m_document.element(parent).computed_style;
        std::uint32_t const white_space = parent_style.white_space;
        bool const breakable
            = parent_style.word_break == 1 || parent_style.word_break == 3 || parent_style.overflow_wrap != 0;
        m_plain_parent = parent;
        m_plain_parent_breaks = breakable && white_space != 1 && white_space != 2;
    }
    return m_plain_parent_breaks;
}

bool RenderTree::place_plain_text(RenderItemHandle container, InlineContent& content, RenderItemHandle handle,
    RenderItem& held, ElementRecord& element, std::uint32_t container_white_space, LayoutConstraints const& constraints,
    FormattingContext& formatting_context)
{
    RenderItem* record = &held;
    if ((element.kind != element::kind_text && element.kind != element::kind_space) || !element.parent
        || record->kind != kind_text || !record->text_run || record->text_run->has_own_text()
        || record->text_run->has_pieces()) {
        return false;
    }
    if (element.kind == element::kind_text) {
        if (plain_parent_breaks(*element.parent)) {
            return false;
        }
    }
    // As `place_text_run` measures it.
    if (element.needs_measure) {
        measure_text_record(m_document, m_context.container, element);
    }
    record->content_width = element.text_width;
    record->content_height = element.text_height;
    LineBoxItem line_item;
    line_item.item = handle;
    line_item.kind = line_box_item;
    line_item.width = element.text_width;
    line_item.min_width = element.text_width;
    line_item.measured_text = 1;
    if (content.lines.empty()
        || !line_can_hold_box(content.lines.back(), *record, element, container_white_space, content.tail_width)) {
        new_line(container, content, line_item, constraints, formatting_context);
        record = &item(handle);
    }
    // `line_add_looked_up` for a placed text, which the line's kind switch and its mark of
    // lines with other items need not ask about.
    LineBox& line = content.lines.back();
    record->skip = 0;
    bool const collapsible = is_collapsible_space(element);
    if (collapsible && drops_collapsible_space_after_last(line)) {
        record->skip = 1;
        return true;
    }
    std::uint8_t traits = 0;
    if (is_break_item(element)) {
        traits = element.computed_style->clear != 0 ? line_trait_break | line_trait_clears : line_trait_break;
    } else if (collapsible) {
        traits = line_trait_collapsible_space;
    }
    add_plain_item(line, handle, *record, element, traits, record->margin_box_width(), false);
    return true;
}

std::size_t RenderTree::place_plain_run(RenderItemHandle container, InlineContent& content,
    std::vector<InlineEntry> const& entries, std::size_t index, std::uint32_t container_white_space, bool collapse,
    bool& after_space, LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    std::size_t const count = entries.size();
    // OPTIMIZATION: the arena's slots are looked up once, and again after a new line: the
    // bytes the loop stores into records may alias the arena's bounds.
    RenderItemArena::Slots slots = m_document.render.items.slots();
    // The same for the element records and the entries, which nothing here changes.
    ElementRecord* elements = m_document.elements.data();
    std::size_t element_bytes = m_document.elements.size() * sizeof(ElementRecord);
    InlineEntry const* const list = entries.data();
    // OPTIMIZATION: the last line is looked up once, and again after a new line, for the
    // same reason: only `new_line` adds lines here.
    LineBox* last_line = content.lines.empty() ? nullptr : &content.lines.back();
    // OPTIMIZATION: the traits of the last line's last item while this loop added it (it is
    // then a placed item), so that the next item need not look for it; unknown at first and
    // after a new line, which may open with items carried over.
    bool last_known = false;
    std::uint8_t last_traits = 0;
    // Kept here and given back at the end: nothing the loop calls reads the caller's flag,
    // and a store through it could alias every record.
    bool after = after_space;
    // Nothing the loop calls changes it: only a split text sets it, and no text of this road
    // is split.
    float const tail_width = content.tail_width;
    for (; index < count; ++index) {
        InlineEntry const entry = list[index];
        if (entry.kind != entry_item || (index + 1 < count && list[index + 1].kind == entry_end)) {
            break;
        }
        RenderItem* record = &slots.item(entry.item);
        // What `Document::element` asks.
        BASE_CHECK(std::size_t { record->element } * sizeof(ElementRecord) < element_bytes);
        ElementRecord& element = elements[record->element];
        std::uint8_t const kind = element.kind;
        // `place_plain_text`'s checks, asked before the white space collapses: they change
        // nothing but what is kept of the last parent.
        if ((kind != element::kind_text && kind != element::kind_space) || !element.parent || record->kind != kind_text
            || !record->text_run || record->text_run->has_own_text() || record->text_run->has_pieces()) {
            break;
        }
        // A space's white space tells whether it collapses and whether it is a break
        // (`is_collapsible_space`, `is_break_item`); a word is neither.
        bool collapsible = false;
        bool is_break = false;
        if (kind == element::kind_text) {
            if (plain_parent_breaks(*element.parent)) {
                break;
            }
            after = collapse ? false : after;
        } else {
            std::uint32_t const white_space = element.computed_style->white_space;
            collapsible = element::white_space_collapses(white_space);
            is_break = element::white_space_keeps_line_feeds(white_space) && element.text == "\n";
            if (collapse) {
                if (collapsible) {
                    if (after) {
                        record->skip = 1;
                        continue;
                    }
                    after = true;
                } else {
                    after = element.text == "\n";
                }
            }
        }
        if (element.needs_measure) {
            measure_text_record(m_document, m_context.container, element);
        }
        record->content_width = element.text_width;
        record->content_height = element.text_height;
        bool plus_zero_edges = has_plus_zero_edges(*record);
        float const advance = plus_zero_edges ? element.text_width + 0.0f : record->margin_box_width();
        // `line_can_hold_box`, with the break and the advance at hand.
        bool fits = last_line && !(is_break && element.computed_style->clear != 0);
        if (fits) {
            LineBox const& last = *last_line;
            bool holds_some = false;
            if (last_known) {
                bool const before_breaks = (last_traits & line_trait_break) != 0;
                fits = !before_breaks || (last_traits & line_trait_clears) != 0;
                holds_some = !before_breaks;
            } else {
                for (auto it = last.items.rbegin(); it != last.items.rend(); ++it) {
                    if (it->kind != line_box_item) {
                        continue;
                    }
                    bool const before_breaks = (it->traits & line_trait_break) != 0;
                    fits = !before_breaks || (it->traits & line_trait_clears) != 0;
                    holds_some = !before_breaks;
                    break;
                }
            }
            if (fits && !is_break && (holds_some || !line_is_empty(last.items)) && container_white_space != 1
                && container_white_space != 2 && !(container_white_space == 4 && kind == element::kind_space)) {
                fits = !clearly_greater(tail_width + advance + last.left + last.width, last.right);
            }
        }
        if (!fits) {
            LineBoxItem line_item;
            line_item.item = entry.item;
            line_item.kind = line_box_item;
            line_item.width = element.text_width;
            line_item.min_width = element.text_width;
            line_item.measured_text = 1;
            new_line(container, content, line_item, constraints, formatting_context);
            slots = m_document.render.items.slots();
            elements = m_document.elements.data();
            element_bytes = m_document.elements.size() * sizeof(ElementRecord);
            last_line = &content.lines.back();
            record = &slots.item(entry.item);
            plus_zero_edges = has_plus_zero_edges(*record);
            last_known = false;
        }
        LineBox& line = *last_line;
        record->skip = 0;
        // `drops_collapsible_space_after_last`, with the last item's traits at hand when it
        // is no break.
        if (collapsible
            && (last_known && (last_traits & line_trait_break) == 0 ? (last_traits & line_trait_collapsible_space) != 0
                                                                    : drops_collapsible_space_after_last(line))) {
            record->skip = 1;
            continue;
        }
        std::uint8_t traits = 0;
        if (is_break) {
            traits = element.computed_style->clear != 0 ? line_trait_break | line_trait_clears : line_trait_break;
        } else if (collapsible) {
            traits = line_trait_collapsible_space;
        }
        add_plain_item(line, entry.item, *record, element, traits, advance, plus_zero_edges);
        last_known = true;
        last_traits = traits;
    }
    after_space = after;
    return index;
}

std::vector<LineBoxItem> RenderTree::finish_last_line(
    RenderItemHandle container, InlineContent& content, bool last, float width, float height)
{
    if (content.lines.empty()) {
        return {};
    }
    // OPTIMIZATION: the line is finished where it stands, not moved out and back: finishing
    // reads no other line of the content.
    LineBox& line = content.lines.back();
    std::vector<LineBoxItem> moved = finish_line(line, last, width, height);
    if (last && (line.only_text && m_context.plain_text_road ? plain_line_is_empty(line) : line_is_empty(line.items))) {
        content.lines.pop_back();
        return moved;
    }
    float c = line.content_width;
    float const m = line.widest_item;
    if (content.lines.size() == 1) {
        c += first_line_inset(container, width);
    }
    if (clearly_greater(c, content.preferred_width)) {
        content.preferred_width = c;
    }
    if (clearly_greater(m, content.min_width)) {
        content.min_width = m;
    }
    return moved;
}

float RenderTree::first_line_inset(RenderItemHandle container, float width)
{
    ComputedStyle const& style = style_of(container);
    float inset = 0;
    if (style.list_style_type != 0 && style.list_style_position == 0) {
        inset += font_size_px(style);
    }
    css_length::CssLength const& indent = style.text_indent;
    float stored = indent.value;
    if (indent.predefined) {
        stored = 0;
    } else if (indent.calc) {
        stored = css_length::CssLength::to_px(*indent.calc, 0, nullptr);
    }
    if (!(std::fabs(stored) < tolerance) && !indent.predefined) {
        inset += resolve_length(indent, width);
    }
    return inset;
}

// CSS Overflow's text-overflow: with "ellipsis" on a clipping left-to-right container, a
// line wider than the box is cut at the last whole character of the text run that fits
// together with "…", the ellipsis box follows it and the rest of the line draws nothing.
// The runs are shown whole again once ellipsis stops applying.
void RenderTree::apply_text_overflow(RenderItemHandle handle, InlineContent& content, float available)
{
    ElementRecord const& element = element_of(handle);
    ComputedStyle const& style = *element.computed_style;
    bool const clips = style.overflow > 0 || (style.contain & element::contain_paint) != 0;
    // OPTIMIZATION: the declared value is looked up by name only where an ellipsis may
    // apply: most boxes clip nothing.
    if (!(clips && style.direction != 1) && !content.ellipsis_active) {
        return;
    }
    std::string value;
    if (element.kind < element::kind_script && m_document.sheet_names) {
        string_id::StringIdTable& names = m_document.sheet_names->shared();
        std::uint32_t property = 0;
        if (names.find("text-overflow", property)) {
            value = m_document.raw_property_text(names, item(handle).element, property);
        }
    }
    static constexpr std::string_view css_space = " \n\r\t\f";
    std::string_view trimmed = value;
    trimmed.remove_prefix(std::min(trimmed.size(), trimmed.find_first_not_of(css_space)));
    trimmed = trimmed.substr(0, trimmed.find_last_not_of(css_space) + 1);
    std::string lowered(trimmed);
    for (char& c : lowered) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    bool const applies = lowered == "ellipsis" && clips && style.direction != 1;
    if (!applies && !content.ellipsis_active) {
        return;
    }
    content.ellipsis_active = applies ? 1 : 0;
    content.ellipsis_boxes.clear();
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
    float const ellipsis_width = applies ? m_context.container.text_width(ellipsis, style.font, style.font_metrics) : 0;
    float const limit = available - ellipsis_width;
    for (LineBox const& line : content.lines) {
        float right = 0;
        for (LineBoxItem const& line_item : line.items) {
            if (auto& run = item(line_item.item).text_run) {
                run->set_visible_bytes(TextRun::all_bytes);
            }
            right = std::max(right, line_item_right(line_item));
        }
        if (!applies || !clearly_greater(right, available)) {
            continue;
        }
        EllipsisBox box { line.left, line.top, ellipsis_width, line.height };
        bool cut = false;
        for (LineBoxItem const& line_item : line.items) {
            RenderItem& record = item(line_item.item);
            if (cut) {
                if (record.kind == kind_text && record.text_run) {
                    // Cut bytes are kept in parts of the run's own.
                    m_document.render.items.note_owner(line_item.item);
                    record.text_run->set_visible_bytes(0);
                }
                continue;
            }
            float const edge = line_item_right(line_item);
            if (!clearly_greater(edge, limit)) {
                box.x = std::max(box.x, edge);
                continue;
            }
            cut = true;
            if (line_item.kind != line_box_item || record.kind != kind_text) {
                continue;
            }
            if (!record.text_run) {
                base::check_failed("a text");
            }
            ElementRecord const& text_element = m_document.element(record.element);
            if (!text_element.parent) {
                base::check_failed("a parent");
            }
            std::string_view text;
            if (record.text_run->has_own_text()) {
                text = record.text_run->text();
            } else if (text_element.kind == element::kind_text || text_element.kind == element::kind_space) {
                text = element::text_to_measure(text_element);
            } else {
                continue;
            }
            ComputedStyle const& parent = *m_document.element(*text_element.parent).computed_style;
            std::vector<std::size_t> ends;
            for (std::size_t i = 1; i <= text.size(); ++i) {
                if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                    ends.push_back(i);
                }
            }
            float const x0 = line_item_left(line_item);
            std::size_t low = 0;
            std::size_t high = ends.size();
            std::size_t best = 0;
            float best_width = 0;
            while (low < high) {
                std::size_t const mid = low + (high - low + 1) / 2;
                std::string_view piece = text.substr(0, ends[mid - 1]);
                piece = piece.substr(0, piece.find('\0'));
                float const width = m_context.container.text_width(piece, parent.font, parent.font_metrics);
                if (!clearly_greater(x0 + width, limit)) {
                    best = ends[mid - 1];
                    best_width = width;
                    low = mid;
                } else {
                    high = mid - 1;
                }
            }
            m_document.render.items.note_owner(line_item.item);
            record.text_run->set_visible_bytes(static_cast<std::uint32_t>(best));
            box.x = x0 + best_width;
            box.y = record.content_y;
            box.height = record.content_height;
        }
        content.ellipsis_boxes.push_back(box);
    }
}

}
