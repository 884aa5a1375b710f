// The layout dispatch of one render item, with the document's call budget and the layout
// cache.

#include <array>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "brindle/css_properties/style_computation.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/positioned.h"

namespace brindle::layout {

using namespace render_item;

bool RenderTree::may_cache_layout(RenderItemHandle handle, bool no_formatting_context)
{
    if (m_context.cache_enabled != 1 || item(handle).no_layout_cache) {
        return false;
    }
    ComputedStyle const& style = style_of(handle);
    if (style.position == 2 || style.position == 3) {
        return false;
    }
    return no_formatting_context || establishes_formatting_context(item(handle).element);
}

namespace {

bool plain_px(css_length::CssLength const& length)
{
    return !length.predefined && length.unit == css_length::unit_px && std::isfinite(length.value);
}

bool finite_sizes(LayoutConstraints const& constraints)
{
    return std::isfinite(constraints.width.value) && std::isfinite(constraints.content_width.value)
        && std::isfinite(constraints.height.value);
}

void zero_unset_limits(LayoutConstraints& constraints)
{
    for (SizeConstraint* limit :
        { &constraints.min_width, &constraints.max_width, &constraints.min_height, &constraints.max_height }) {
        if (limit->kind == size_none) {
            limit->value = 0;
        }
    }
}

}

// A flex container of fixed px size whose subtree does not depend on the space around it
// is reused although the incoming constraints differ, when its own constraints come out
// the same.
bool RenderTree::fixed_flex_reusable(RenderItemHandle handle, LayoutConstraints const& constraints, std::uint8_t pass)
{
    RenderItem const& record = item(handle);
    LayoutCacheSlot const& slot = record.cache_state().layout_cache;
    if (slot.valid != 1 || slot.flag != pass || slot.constraints.flags != 0 || constraints.flags != 0
        || slot.constraints.depth != constraints.depth) {
        return false;
    }
    ComputedStyle const& style = style_of(handle);
    if (style.display != element::display_flex || style.position != 0 || style.float_ != 0) {
        return false;
    }
    if (!plain_px(style.width) || !plain_px(style.height) || !(css_length::CssLength::number_value(style.width) > 0)
        || !(css_length::CssLength::number_value(style.height) > 0)) {
        return false;
    }
    for (css_length::CssLength const* edge :
        { &style.margin_left, &style.margin_right, &style.margin_top, &style.margin_bottom, &style.padding_left,
            &style.padding_right, &style.padding_top, &style.padding_bottom, &style.border_left.width,
            &style.border_right.width, &style.border_top.width, &style.border_bottom.width }) {
        if (!plain_px(*edge)) {
            return false;
        }
    }
    if (!style.min_width.predefined || !style.max_width.predefined || !style.min_height.predefined
        || !style.max_height.predefined) {
        return false;
    }
    if (m_context.reuse_fixed_flex == 0 || !finite_sizes(slot.constraints) || !finite_sizes(constraints)) {
        return false;
    }
    if (record.cache_state().constraint_independent == -1) {
        std::int32_t verdict = 1;
        std::vector<RenderItemHandle> stack { handle };
        std::size_t visited = 0;
        while (!stack.empty()) {
            RenderItemHandle const next = stack.back();
            stack.pop_back();
            ++visited;
            ElementRecord const& element = element_of(next);
            ComputedStyle const& next_style = *element.computed_style;
            auto const& children = item(next).children;
            if (next_style.position != 0 || next_style.float_ != 0 || element.kind == element::kind_image
                || visited + stack.size() + children.size() > 256) {
                verdict = 0;
                break;
            }
            stack.insert(stack.end(), children.begin(), children.end());
        }
        m_document.render.items.cache_state(item(handle)).constraint_independent = verdict;
    }
    if (m_document.render.items.cache_state(item(handle)).constraint_independent == 0) {
        return false;
    }
    LayoutConstraints cached = item_constraints(handle, slot.constraints);
    LayoutConstraints fresh = item_constraints(handle, constraints);
    zero_unset_limits(cached);
    zero_unset_limits(fresh);
    return cached.cache_equal(fresh);
}

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_bits(SizeConstraint const& a, SizeConstraint const& b)
{
    return a.kind == b.kind && same_bits(a.value, b.value);
}

bool same_bits(Edges const& a, Edges const& b)
{
    return same_bits(a[0], b[0]) && same_bits(a[1], b[1]) && same_bits(a[2], b[2]) && same_bits(a[3], b[3]);
}

// Whether a kept layout's result, box and edges are bit for bit those of the layout made again
// (the reuse roads' verify mode).
bool same_layout(LayoutResult const& kept, BoxRect const& box, std::array<Edges, 3> const& edges,
    LayoutResult const& result, RenderItem const& after)
{
    return same_bits(kept.first, result.first) && same_bits(kept.second, result.second)
        && same_bits(after.content_x, box.x) && same_bits(after.content_y, box.y)
        && same_bits(after.content_width, box.width) && same_bits(after.content_height, box.height)
        && same_bits(after.margins, edges[0]) && same_bits(after.paddings, edges[1])
        && same_bits(after.borders, edges[2]);
}

}

// A box whose content is only words and spaces of its own element reads of its height
// constraint nothing but its own content height: the lines read the width alone (no inline
// box around a word to be offset by a percentage, no float, no atomic item), and with no
// declared height, minimum, maximum or aspect ratio, a fixed height H gives the box the
// content height H less its vertical padding and border when it is a border box. So when
// its last layout was at the same width, depth and limits, without a fixed height, and came
// out at that content height, the new layout repeats it: same lines, same results, same
// edges. Nothing it would do asks the container: its words are measured and none may break
// inside, and no ellipsis applies.
bool RenderTree::keeps_unstretched_layout(
    RenderItemHandle handle, LayoutConstraints const& constraints, std::uint8_t pass)
{
    if (m_context.reuse_unstretched_words == 0 || (constraints.flags & fixed_height) == 0) {
        return false;
    }
    RenderItem const& record = item(handle);
    if (record.kind != kind_inline_context || record.needs_layout != 0 || !record.cache || !record.inline_content
        || record.inline_content->ellipsis_active) {
        return false;
    }
    LayoutCacheState const& state = *record.cache;
    LayoutCacheSlot const& slot = state.layout_cache;
    LayoutConstraints const& last = slot.constraints;
    if (slot.valid != 1 || slot.flag != pass || state.layout_epoch != m_document.render.layout_epoch
        || last.flags != (constraints.flags & ~fixed_height) || (last.flags & size_to_content) != 0
        || last.depth != constraints.depth || !same_bits(last.width, constraints.width)
        || !same_bits(last.content_width, constraints.content_width)
        || !same_bits(last.min_width, constraints.min_width) || !same_bits(last.max_width, constraints.max_width)
        || !same_bits(last.min_height, constraints.min_height) || !same_bits(last.max_height, constraints.max_height)
        || last.height.kind != constraints.height.kind) {
        return false;
    }
    ElementRecord const& element = element_of(handle);
    ComputedStyle const& style = *element.computed_style;
    if (!element.parent || !style.height.predefined || !style.min_height.predefined || !style.max_height.predefined
        || style.aspect_ratio > 0 || style.display == element::display_table_cell
        || style.display == element::display_table || style.display == element::display_list_item || style.overflow > 0
        || (style.contain & (1 | element::contain_paint)) != 0 || style.word_break == 1 || style.word_break == 3
        || style.overflow_wrap != 0) {
        return false;
    }
    // As `layout_block` takes a fixed height.
    float const vertical_frame = style.box_sizing == 1 ? record.paddings[edge_top] + record.borders[edge_top]
            + record.paddings[edge_bottom] + record.borders[edge_bottom]
                                                       : 0;
    float const height = constraints.height.value - vertical_frame;
    if (!(height >= 0) || !same_bits(height, state.saved_content_box.height)
        || !same_bits(record.margins, state.saved_margins) || !same_bits(record.paddings, state.saved_paddings)
        || !same_bits(record.borders, state.saved_borders)) {
        return false;
    }
    for (RenderItemHandle child : record.children) {
        RenderItem const& word = item(child);
        ElementRecord const& text = m_document.element(word.element);
        if (word.kind != kind_text || (text.kind != element::kind_text && text.kind != element::kind_space)
            || text.parent != record.element || text.needs_measure || !word.text_run || word.text_run->has_own_text()
            || word.text_run->has_pieces()) {
            return false;
        }
    }
    return true;
}

// A box of one word places that word on one line at any width: the line starts at the same
// left edge and inset, and with left-aligned left-to-right text and no float the word sits
// at its start whatever the line's right edge, which is the only part of its content the
// width changes; its content's widths are the word's. With no declared height or aspect
// ratio its height is its line's under any width; and measured to fit its content, or given
// a fixed width, with no width, minimum or maximum that narrows it, its width and results
// follow from the new width and its content's widths as `layout_block` makes them (flex's
// min-content and max-content measures and its layout at the item's main size).
std::optional<RenderTree::SingleWordLayout> RenderTree::single_word_layout(
    RenderItemHandle handle, LayoutConstraints const& constraints, std::uint8_t pass)
{
    if (m_context.reuse_single_word_layouts == 0 || (constraints.flags & fixed_height) != 0) {
        return std::nullopt;
    }
    RenderItem const& record = item(handle);
    if (record.kind != kind_inline_context || record.needs_layout != 0 || !record.cache || !record.inline_content
        || record.children.size() != 1) {
        return std::nullopt;
    }
    InlineContent const& content = *record.inline_content;
    if (content.lines.size() != 1 || content.lines[0].items.size() != 1 || !content.split_runs.empty()
        || content.ellipsis_active) {
        return std::nullopt;
    }
    LayoutCacheState const& state = *record.cache;
    LayoutCacheSlot const& slot = state.layout_cache;
    LayoutConstraints const& last = slot.constraints;
    if (slot.valid != 1 || slot.flag != pass || state.layout_epoch != m_document.render.layout_epoch
        || ((last.flags ^ constraints.flags) & ~(fixed_width | size_to_content)) != 0 || last.depth != constraints.depth
        || !same_bits(last.min_width, constraints.min_width) || !same_bits(last.max_width, constraints.max_width)
        || !same_bits(last.height, constraints.height) || !same_bits(last.min_height, constraints.min_height)
        || !same_bits(last.max_height, constraints.max_height)) {
        return std::nullopt;
    }
    ElementRecord const& element = element_of(handle);
    ComputedStyle const& style = *element.computed_style;
    css_length::CssLength const& indent = style.text_indent;
    if (!element.parent || style.display == element::display_table_cell || style.display == element::display_table
        || style.display == element::display_list_item || style.overflow != 0 || (style.contain & (1 | 2 | 16)) != 0
        || !style.height.predefined || style.aspect_ratio > 0 || style.word_break == 1 || style.word_break == 3
        || style.overflow_wrap != 0 || style.direction == 1
        || (style.text_align != element::text_align_left && style.text_align != element::text_align_justify
            && style.text_align != element::text_align_start)
        || (!indent.predefined && (indent.unit == css_length::unit_percentage || indent.unit == css_length::unit_calc))
        || !same_bits(record.margins, state.saved_margins) || !same_bits(record.paddings, state.saved_paddings)
        || !same_bits(record.borders, state.saved_borders)) {
        return std::nullopt;
    }
    RenderItem const& word = item(record.children[0]);
    ElementRecord const& text = m_document.element(word.element);
    if (word.kind != kind_text || text.kind != element::kind_text || text.parent != record.element || text.needs_measure
        || !word.text_run || word.text_run->has_own_text() || word.text_run->has_pieces()
        || css_properties::first_strong_direction_of_text(text.text) == 1) {
        return std::nullopt;
    }
    // The width as `layout_block` settles it, with nothing that narrows it or lays it out a
    // second time.
    LayoutConstraints const own = item_constraints(handle, constraints);
    if (own.height.kind != size_auto) {
        return std::nullopt;
    }
    float const preferred = content.preferred_width;
    float width = preferred;
    float used = preferred;
    if ((constraints.flags & size_to_content) != 0) {
        if (own.width.kind == size_fixed && clearly_greater(preferred, own.width.value)) {
            return std::nullopt;
        }
    } else {
        if (own.width.kind != size_fixed) {
            return std::nullopt;
        }
        width = own.content_width.value;
        used = own.width.value;
    }
    if (!(width >= 0) || (own.max_width.kind != size_none && clearly_greater(width, own.max_width.value))
        || (own.min_width.kind != size_none && clearly_greater(own.min_width.value, width))) {
        return std::nullopt;
    }
    Edges const& m = record.margins;
    Edges const& p = record.paddings;
    Edges const& b = record.borders;
    float const frame = (m[edge_left] + p[edge_left] + b[edge_left]) + (m[edge_right] + p[edge_right] + b[edge_right]);
    SingleWordLayout laid;
    laid.content_width = width;
    laid.result.first = used + frame;
    laid.result.second = style.width.predefined
        ? content.min_width + frame
        : m[edge_left] + m[edge_right] + width + p[edge_left] + p[edge_right] + b[edge_left] + b[edge_right];
    // As `new_line` places the line in the box's own float context, which holds no float.
    float const origin = 0;
    laid.line_right = (origin + 0) + ((origin + own.content_width.value) - origin);
    return laid;
}

LayoutResult RenderTree::reuse_cached_layout(RenderItemHandle handle, float x, float y,
    LayoutConstraints const& constraints, FormattingContext* formatting_context, std::uint8_t pass)
{
    RenderItem& record = item(handle);
    LayoutCacheState const& state = m_document.render.items.cache_state(record);
    record.content_x = state.saved_content_box.x;
    record.content_y = state.saved_content_box.y;
    record.content_width = state.saved_content_box.width;
    record.content_height = state.saved_content_box.height;
    record.margins = state.saved_margins;
    record.paddings = state.saved_paddings;
    record.borders = state.saved_borders;
    if (!about_equal(x, state.saved_position[0]) || !about_equal(y, state.saved_position[1])) {
        record.content_x = x + record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
        record.content_y = y + record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
    }
    ++m_document.render.layout_cache_hits;
    LayoutResult const cached { state.layout_cache.result[0], state.layout_cache.result[1] };
    if (m_context.verify_cache_hits == 0) {
        return cached;
    }
    BoxRect const box { record.content_x, record.content_y, record.content_width, record.content_height };
    record.needs_layout = 1;
    LayoutResult const fresh = layout_item(handle, x, y, constraints, formatting_context, pass);
    RenderItem const& after = item(handle);
    if (!about_equal(fresh.first, cached.first) || !about_equal(fresh.second, cached.second)
        || !about_equal(after.content_x, box.x) || !about_equal(after.content_y, box.y)
        || !about_equal(after.content_width, box.width) || !about_equal(after.content_height, box.height)) {
        ++m_document.render.layout_cache_mismatches;
    }
    return fresh;
}

void RenderTree::store_cache(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
    std::uint8_t pass, LayoutResult result, bool cacheable)
{
    RenderItem& record = item(handle);
    if (!cacheable) {
        if (record.cache) {
            record.cache->layout_cache.valid = 0;
        }
        return;
    }
    LayoutCacheState& state = m_document.render.items.cache_state(record);
    state.layout_epoch = m_document.render.layout_epoch;
    state.layout_cache.constraints = constraints;
    state.layout_cache.result = { result.first, result.second };
    state.layout_cache.outer_height = record.margins[edge_top] + record.margins[edge_bottom] + record.content_height
        + record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
        + record.borders[edge_bottom];
    state.layout_cache.flag = pass;
    state.layout_cache.valid = 1;
    state.saved_content_box = { record.content_x, record.content_y, record.content_width, record.content_height };
    state.saved_position = { x, y };
    state.saved_margins = record.margins;
    state.saved_paddings = record.paddings;
    state.saved_borders = record.borders;
}

LayoutResult RenderTree::layout_item(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
    FormattingContext* formatting_context, std::uint8_t pass, bool edges_resolved)
{
    // OPTIMIZATION: a box inside a formatting context that holds no floats lays out as it
    // would in a context of its own, so its layout is kept as well, unless its subtree adds
    // floats to the context (checked again at the end).
    auto const float_free
        = [](FormattingContext const& context) { return context.left_floats.empty() && context.right_floats.empty(); };
    bool const own = may_cache_layout(handle, formatting_context == nullptr);
    bool const float_free_context
        = !own && formatting_context && float_free(*formatting_context) && may_cache_layout(handle, true);
    bool const cacheable = own || float_free_context;
    {
        RenderItem& record = item(handle);
        LayoutCacheState& state = m_document.render.items.cache_state(record);
        bool const current = state.layout_epoch == m_document.render.layout_epoch;
        if (!current) {
            state.measure_cache[0].valid = 0;
            state.measure_cache[1].valid = 0;
        }
        if (cacheable) {
            if (current && record.needs_layout == 0
                && (state.layout_cache.matches(constraints, pass) || fixed_flex_reusable(handle, constraints, pass))) {
                return reuse_cached_layout(handle, x, y, constraints, formatting_context, pass);
            }
            ++m_document.render.layout_cache_misses;
        }
    }
    auto& render = m_document.render;
    if (render.layout_aborted) {
        return {};
    }
    std::uint64_t const before = render.layout_calls++;
    // A limit of 0 wraps to the largest value: no call is ever refused.
    if (before > render.layout_call_limit - 1) {
        render.layout_aborted = 1;
        return {};
    }
    m_document.render.items.cache_state(item(handle)).constraint_independent = -1;
    // OPTIMIZATION: the edges are a function of the style and the width alone; a caller that
    // has just resolved them at this width leaves nothing to redo.
    if (!edges_resolved) {
        resolve_box_edges(handle, constraints.width.value);
    }
    {
        RenderItem& record = item(handle);
        record.content_width = 0;
        record.content_height = 0;
        record.content_x = x + ((record.margins[edge_left] + record.paddings[edge_left]) + record.borders[edge_left]);
        record.content_y = y + ((record.margins[edge_top] + record.paddings[edge_top]) + record.borders[edge_top]);
    }
    LayoutResult result;
    if (own && keeps_unstretched_layout(handle, constraints, pass)) {
        // OPTIMIZATION: the layout would repeat the last one; only the place is new, and the
        // words keep theirs in the box. The call and the cache miss are counted as before.
        RenderItem& record = item(handle);
        LayoutCacheState const& state = *record.cache;
        result = { state.layout_cache.result[0], state.layout_cache.result[1] };
        record.content_width = state.saved_content_box.width;
        record.content_height = state.saved_content_box.height;
        if (m_context.verify_cache_hits != 0) {
            BoxRect const box { record.content_x, record.content_y, record.content_width, record.content_height };
            std::array<Edges, 3> const edges { record.margins, record.paddings, record.borders };
            LayoutResult const kept = result;
            FormattingContext fresh;
            result = dispatch(handle, x, y, constraints, fresh, pass);
            RenderItem const& after = item(handle);
            if (!same_layout(kept, box, edges, result, after)) {
                ++m_document.render.layout_cache_mismatches;
            }
        }
    } else if (std::optional<SingleWordLayout> const laid
        = own ? single_word_layout(handle, constraints, pass) : std::nullopt) {
        // OPTIMIZATION: the word keeps its place on its line; only the line's right edge and
        // the box's width are new.
        RenderItem& record = item(handle);
        result = laid->result;
        record.content_width = laid->content_width;
        record.content_height = record.cache->saved_content_box.height;
        record.inline_content->lines[0].right = laid->line_right;
        if (m_context.verify_cache_hits != 0) {
            BoxRect const box { record.content_x, record.content_y, record.content_width, record.content_height };
            std::array<Edges, 3> const edges { record.margins, record.paddings, record.borders };
            RenderItemHandle const word = record.children[0];
            std::array<float, 2> const word_place { item(word).content_x, item(word).content_y };
            LayoutResult const kept = result;
            FormattingContext fresh;
            result = dispatch(handle, x, y, constraints, fresh, pass);
            RenderItem const& after = item(handle);
            if (!same_layout(kept, box, edges, result, after)
                || !same_bits(after.inline_content->lines[0].right, laid->line_right)
                || !same_bits(item(word).content_x, word_place[0]) || !same_bits(item(word).content_y, word_place[1])) {
                ++m_document.render.layout_cache_mismatches;
            }
        }
    } else if (formatting_context && !establishes_formatting_context(item(handle).element)) {
        float const dy = item(handle).content_y;
        float const dx = item(handle).content_x;
        formatting_context->origin_y += dy;
        formatting_context->origin_x += dx;
        result = dispatch(handle, x, y, constraints, *formatting_context, pass);
        formatting_context->origin_y -= dy;
        formatting_context->origin_x -= dx;
    } else {
        FormattingContext own;
        result = dispatch(handle, x, y, constraints, own, pass);
        for (FloatBox const& box : own.left_floats) {
            apply_relative_offset(box.item, constraints.width.value, constraints.height.value);
        }
        // Right floats get their offsets too (the decision).
        for (FloatBox const& box : own.right_floats) {
            apply_relative_offset(box.item, constraints.width.value, constraints.height.value);
        }
    }
    item(handle).needs_layout = 0;
    item(handle).marked_clean = 0;
    drop_kept_extent(item(handle));
    store_cache(
        handle, x, y, constraints, pass, result, cacheable && (!float_free_context || float_free(*formatting_context)));
    m_document.render.items.cache_state(item(handle)).float_free
        = formatting_context == nullptr || float_free(*formatting_context) ? 1 : 0;
    // OPTIMIZATION: the children are measured for the scroll extents here, while they are
    // at hand, not in a second walk over every item after the layout. A layout whose measure
    // writes the paint table (the first, and one after the bounds of the whole tree were
    // asked for) keeps none: that measure walks every item laid out again, as the table wants
    // their rows, and reads no kept extent; the item keeps none then, as dropped above.
    if (std::uint8_t const kind = item(handle).kind; m_document.render.paint_table.wanted == 0
        && (kind == kind_block || kind == kind_block_container || kind == kind_inline_context || kind == kind_flex
            || kind == kind_grid)) {
        keep_children_extent(m_document, handle);
    }
    return result;
}

LayoutResult RenderTree::dispatch(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
    FormattingContext& formatting_context, std::uint8_t pass)
{
    switch (item(handle).kind) {
    case kind_block:
    case kind_block_container:
    case kind_inline_context:
    case kind_flex:
    case kind_grid:
        return layout_block(handle, x, y, constraints, formatting_context, pass);
    case kind_replaced:
        return layout_replaced(handle, x, y, constraints);
    case kind_table:
        return layout_table_item(handle, x, y, constraints, formatting_context);
    default:
        return {};
    }
}

namespace {

// Whether `handle` lies in block flow all the way up: its parent and every ancestor is a
// block container placed in its own parent's block flow, up to the root item. Such
// ancestors read of a child's layout only its results, box and edges: no baseline, line
// or track of theirs looks into the child's subtree.
bool in_block_flow(Document const& document, RenderItemHandle handle)
{
    RenderItemArena const& items = document.render.items;
    std::optional<RenderItemHandle> at = items.item(handle).parent;
    while (at) {
        if (!items.is_live(*at) || items.item(*at).kind != kind_block_container) {
            return false;
        }
        if (*at == *document.render.root_item) {
            return true;
        }
        at = items.item(*at).parent;
    }
    return false;
}

// Lays out `handle` alone where its last layout put it: with the constraints, place and
// pass of its cached layout, in a context without floats, as its parent's block flow last
// laid it out. True when that layout comes out as the cached one in every result, box
// and edge, so that nothing its ancestors read changed; the item then keeps the box its
// parent gave it after its layout (auto margins, relative offsets, collapsed margins).
bool relayout_alone(RenderTree& tree, Document& document, RenderItemHandle handle)
{
    RenderItem& record = document.render.items.item(handle);
    std::uint8_t const kind = record.kind;
    if (record.marked_clean != 1 || !record.cache || record.no_layout_cache != 0
        || (kind != kind_block && kind != kind_block_container && kind != kind_inline_context)) {
        return false;
    }
    LayoutCacheState const& state = *record.cache;
    if (state.layout_epoch != document.render.layout_epoch || state.float_free != 1
        || state.layout_cache.constraints.flags != 0) {
        return false;
    }
    ComputedStyle const& style = *document.element(record.element).computed_style;
    if (style.float_ != 0
        || (style.position != element::position_static && style.position != element::position_relative)
        || !in_block_flow(document, handle)) {
        return false;
    }
    BoxRect const box { record.content_x, record.content_y, record.content_width, record.content_height };
    std::array<Edges, 3> const edges { record.margins, record.paddings, record.borders };
    LayoutCacheState const before = state;
    bool const own = tree.establishes_formatting_context(record.element);
    FormattingContext floats;
    LayoutResult const result = tree.layout_item(handle, before.saved_position[0], before.saved_position[1],
        before.layout_cache.constraints, own ? nullptr : &floats, before.layout_cache.flag);
    // The ancestors' children extents held this subtree as it was.
    RenderItemArena& items = document.render.items;
    drop_kept_extents_up(items, items.item(handle).parent);
    if (document.render.layout_aborted || !floats.left_floats.empty() || !floats.right_floats.empty()) {
        return false;
    }
    RenderItem& after = items.item(handle);
    bool const same = result.first == before.layout_cache.result[0] && result.second == before.layout_cache.result[1]
        && after.content_x == before.saved_content_box.x && after.content_y == before.saved_content_box.y
        && after.content_width == before.saved_content_box.width
        && after.content_height == before.saved_content_box.height && after.margins == before.saved_margins
        && after.paddings == before.saved_paddings && after.borders == before.saved_borders;
    if (!same) {
        return false;
    }
    after.content_x = box.x;
    after.content_y = box.y;
    after.content_width = box.width;
    after.content_height = box.height;
    after.margins = edges[0];
    after.paddings = edges[1];
    after.borders = edges[2];
    return true;
}

// OPTIMIZATION: a change lays out only the subtree it reaches. Each item at which marking
// started, or failing that its nearest ancestor, is laid out alone at its last place;
// when every one comes out at its old size, the ancestors that marking set for layout
// are as they were, and take back their cached layouts. False when some item must be
// laid out from the root: its marked ancestors then stay marked.
bool relayout_from_roots(RenderTree& tree, Document& document)
{
    auto& render = document.render;
    std::vector<RenderItemHandle> const roots = render.take_relayout_roots();
    if (!render.root_item || render.items.item(*render.root_item).needs_layout == 0) {
        return true;
    }
    std::vector<RenderItemHandle> placed;
    for (RenderItemHandle handle : roots) {
        if (!render.items.is_live(handle) || render.items.item(handle).needs_layout == 0) {
            continue;
        }
        std::optional<RenderItemHandle> at = handle;
        while (at && *at != *render.root_item && !relayout_alone(tree, document, *at)) {
            at = render.items.item(*at).parent;
        }
        if (!at || *at == *render.root_item) {
            return false;
        }
        placed.push_back(*at);
    }
    // Every marked ancestor must have been laid out before it was marked.
    for (RenderItemHandle handle : placed) {
        for (std::optional<RenderItemHandle> at = render.items.item(handle).parent; at;
             at = render.items.item(*at).parent) {
            RenderItem const& record = render.items.item(*at);
            if (record.needs_layout != 0 && record.marked_clean == 0) {
                return false;
            }
        }
    }
    for (RenderItemHandle handle : placed) {
        for (std::optional<RenderItemHandle> at = render.items.item(handle).parent; at;
             at = render.items.item(*at).parent) {
            RenderItem& record = render.items.item(*at);
            if (record.needs_layout == 0) {
                break;
            }
            record.needs_layout = 0;
            if (record.cache) {
                record.cache->layout_cache.valid = record.marked_clean == 1 ? 1 : 0;
            }
            record.marked_clean = 0;
        }
    }
    return true;
}

}

bool layout_document(Document& document, LayoutContext& context, float width, float height)
{
    lay_out_flow(document, context, width, height);
    return finish_layout(document, context);
}

void lay_out_flow(Document& document, LayoutContext& context, float width, float height)
{
    auto& render = document.render;
    document.settle_item_boxes();
    // The boxes a patch cleared of marked items are what the last layout gave them: given
    // back, an item laid out alone at its last place keeps the box its parent gave it.
    for (auto const& [handle, box] : std::exchange(render.cleared_boxes, {})) {
        if (!render.items.is_live(handle)) {
            continue;
        }
        RenderItem& record = render.items.item(handle);
        if (record.content_x == 0 && record.content_y == 0 && record.content_width == 0 && record.content_height == 0) {
            record.content_x = box.x;
            record.content_y = box.y;
            record.content_width = box.width;
            record.content_height = box.height;
        }
    }
    next_extent_layout(document);
    render.layout_call_limit = 100000 + 50 * static_cast<std::uint64_t>(document.elements.size());
    render.layout_calls = 0;
    render.layout_aborted = 0;
    measure_pending_texts(document, context.container);
    if (!render.root_item) {
        return;
    }
    LayoutConstraints constraints;
    constraints.depth = 0;
    constraints.flags = 0;
    constraints.width = { width, size_fixed };
    constraints.content_width = { 0, size_auto };
    constraints.min_width = { 0, size_none };
    constraints.max_width = { 0, size_none };
    constraints.height = { height, size_fixed };
    constraints.min_height = { 0, size_none };
    constraints.max_height = { 0, size_none };
    RenderItemHandle const root = *render.root_item;
    // The positioned lists change only with the render tree and the styles that shape it.
    std::pair<std::uint32_t, std::uint64_t> const shaped { render.builds, document.style_state.shaping_computations };
    if (render.collected_at != shaped) {
        SettledBytes const settled
            = render.settled_at == document.settling_stamp() ? SettledBytes::Current : SettledBytes::Unknown;
        render.has_out_of_flow = collect_positioned(document, root, settled) ? 1 : 0;
        render.collected_at = shaped;
    }
    context.viewport = { 0, 0, width, height };
    // Measurements cached under another viewport may have read its size.
    std::array<float, 4> const viewport { 0, 0, width, height };
    if (render.epoch_viewport) {
        for (std::size_t i = 0; i < viewport.size(); ++i) {
            if (!(std::abs(viewport[i] - (*render.epoch_viewport)[i]) < 0.0001f)) {
                ++render.layout_epoch;
                break;
            }
        }
    }
    render.epoch_viewport = viewport;
    RenderTree tree(document, context);
    if (context.relayout_from_roots == 1) {
        relayout_from_roots(tree, document);
    } else {
        render.take_relayout_roots();
    }
    tree.layout_item(root, 0, 0, constraints, nullptr, 0);
    render.dirty_items.clear();
}

bool finish_layout(Document& document, LayoutContext& context)
{
    auto& render = document.render;
    if (!render.root_item) {
        return true;
    }
    RenderItemHandle const root = *render.root_item;
    std::pair<std::uint32_t, std::uint64_t> const stamp { render.builds, document.style_state.style_computations };
    RenderTree tree(document, context);
    if (render.has_out_of_flow) {
        render.fixed_extents.clear();
        place_positioned(tree, root);
    }
    // Every box stands where the current styles and render tree put it.
    document.patching.position_stamp = { document.patching.change_count, render.change_counter };
    if (render.layout_calls == 0 && render.measured_at == stamp) {
        // OPTIMIZATION: the root came from the layout cache and nothing was laid out, so
        // every extent is as measured last time; only offsets set since need clamping.
        for (RenderItemHandle handle : render.scroll_containers) {
            if (render.items.is_live(handle) && render.items.item(handle).scroll_state()) {
                clamp_scroll_offsets(*render.items.item(handle).edit_owners().scroll);
            }
        }
        return render.layout_aborted == 0;
    }
    ++render.layouts;
    render.scroll_containers.clear();
    ScrollExtent extent;
    measure_document_extent(document, extent);
    render.content_extent = { extent.right, extent.bottom };
    render.measured_at = stamp;
    return render.layout_aborted == 0;
}

}
