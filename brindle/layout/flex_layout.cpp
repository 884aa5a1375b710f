// Flex containers: items collected with their flex factors and outer main sizes, broken
// into lines, flexible lengths resolved per line, lines aligned and items placed.

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/check.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

// Maps NaN and both infinities to 0 and holds finite values within plus or minus
// length_clamp_limit. An infinite length becomes 0 here, not the limit, so a percentage of an
// unbounded base adds nothing to the sums built on it.
float clamp_length(float value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    return std::clamp(value, -css_length::length_clamp_limit, css_length::length_clamp_limit);
}

// flex-grow or flex-shrink times 1000, halves to even, within 0 and the largest i32.
std::int32_t flex_factor(float value)
{
    double const scaled = static_cast<double>(value) * 1000;
    if (std::isnan(scaled)) {
        return 0;
    }
    // nearbyint follows the current rounding mode; the default mode is what sends halves to even.
    double const rounded = std::nearbyint(scaled);
    if (rounded < 0) {
        return -1;
    }
    // The minimum is taken while the value is still a double, because converting a double beyond
    // the int32 range is undefined. A factor of 10000000 scales to 10000000000 and is cut to
    // 2147483647.
    return static_cast<std::int32_t>(std::min(rounded, 2147483647.0));
}

float outer_width(RenderItem const& record) { return record.margin_box_width(); }
float outer_height(RenderItem const& record) { return record.margin_box_height(); }
// Distance from the outer left edge, margin included, to the content box. Placement works in outer
// edges, so an item whose outer edge is at 50 with margin 5, border 1 and padding 10 gets
// content_x 66. Taking this offset away from content_x gives the outer edge back.
float offset_left(RenderItem const& record)
{
    return record.margins[edge_left] + record.paddings[edge_left] + record.borders[edge_left];
}
float offset_top(RenderItem const& record)
{
    return record.margins[edge_top] + record.paddings[edge_top] + record.borders[edge_top];
}

// Copies the constraints with another width and moves the content width by the same amount, so the
// difference between the two stays. With width 100 and content width 80, a new width of 60 gives a
// content width of 40. The flags replace the old ones and are not merged with them.
LayoutConstraints with_width(LayoutConstraints const& constraints, float width, std::uint32_t flags)
{
    LayoutConstraints changed = constraints;
    changed.content_width.value = constraints.content_width.value + (width - constraints.width.value);
    changed.width.value = width;
    changed.flags = flags;
    return changed;
}

}

// Sizes an item at the origin and remembers the answer, for callers that need a size before the
// item has its place. A cache hit runs no layout and leaves the record's box as an earlier layout
// set it, so callers must use the returned pair and outer_height_out and not read the size from
// the record.
LayoutResult RenderTree::measure_item(RenderItemHandle handle, LayoutConstraints const& constraints,
    FormattingContext* formatting_context, float* outer_height_out)
{
    bool const allowed = may_cache_layout(handle, false);
    RenderItem const& record = item(handle);
    LayoutCacheState const& cached = record.cache_state();
    // A slot may answer only while the item is not marked for layout and its cache state belongs
    // to the document's current layout epoch. A nonzero verify_cache_hits skips the lookup, so
    // that the layout runs even when a slot would match.
    if (allowed && record.needs_layout == 0 && cached.layout_epoch == m_document.render.layout_epoch
        && m_context.verify_cache_hits == 0) {
        for (LayoutCacheSlot const* slot :
            { &cached.layout_cache, &cached.measure_cache[0], &cached.measure_cache[1] }) {
            if (slot->matches(constraints, 0)) {
                ++m_document.render.layout_cache_hits;
                if (outer_height_out) {
                    *outer_height_out = slot->outer_height;
                }
                return { slot->result[0], slot->result[1] };
            }
        }
    }
    LayoutResult const result = layout_item(handle, 0, 0, constraints, formatting_context, 0);
    // Looked up afresh because the layout can make render items and so move the records; the
    // reference taken above may no longer hold.
    RenderItem& after = item(handle);
    float const h = after.margin_box_height();
    if (outer_height_out) {
        *outer_height_out = h;
    }
    if (allowed) {
        LayoutCacheState& state = m_document.render.items.cache_state(after);
        // The index is flipped with an exclusive or, so it must start as 0 or 1 to stay within the
        // two measure slots. The slots are filled in turn, and the older of the two measures is
        // the one overwritten. Two slots let an item measured under two different constraints, as
        // for a minimum and a base size, keep both answers.
        BASE_CHECK(state.next_measure_slot == 0 || state.next_measure_slot == 1);
        LayoutCacheSlot& slot = state.measure_cache[static_cast<std::size_t>(state.next_measure_slot)];
        slot.constraints = constraints;
        slot.result = { result.first, result.second };
        slot.outer_height = h;
        slot.flag = 0;
        slot.valid = 1;
        state.next_measure_slot ^= 1;
    }
    return result;
}

// Turns the in-flow children into flex items with outer sizes along the main axis: minimum,
// maximum, unclamped base size and clamped main size. Box edges are resolved before the sizes that
// include them. Positioned children are laid out on the way and children with no display are
// passed over, so neither appears in the result. The order is that of the children list;
// order_differs tells the caller whether it has to sort.
std::vector<FlexItem> RenderTree::collect_flex_items(RenderItemHandle container, LayoutConstraints const& constraints,
    FormattingContext& formatting_context, bool row, bool& order_differs)
{
    std::vector<FlexItem> items;
    order_differs = false;
    float const w = constraints.content_width.value;
    float const h = constraints.height.value;
    bool const height_definite = constraints.height.kind != size_auto;
    ComputedStyle const& container_style = style_of(container);
    // OPTIMIZATION: the children are read in place, as `layout_block_children` reads them:
    // no layout edits a children list, and the list is looked up again at each step, as the
    // measures may make items.
    for (std::size_t k = 0; k < item(container).children.size(); ++k) {
        RenderItemHandle const child = item(container).children[k];
        ComputedStyle const& style = style_of(child);
        if (style.position == 2 || style.position == 3) {
            if (style.display != element::display_none) {
                layout_positioned_child(child, 0, constraints, formatting_context);
            }
            // A positioned child takes no part in flexing, line breaking or the gaps, whether or
            // not it was displayed.
            continue;
        }
        if (style.display == element::display_none) {
            continue;
        }
        BASE_CHECK(items.size() < 2147483647u);
        FlexItem flex_item;
        flex_item.item = child;
        flex_item.row = row ? 1 : 0;
        // Counts the collected items and not the children, so skipped children leave no holes. The
        // check above keeps the conversion to int32 in range.
        flex_item.source_index = static_cast<std::int32_t>(items.size());
        flex_item.grow = std::max(flex_factor(style.flex_grow), 0);
        std::int32_t const shrink = flex_factor(style.flex_shrink);
        flex_item.shrink = shrink < 0 ? 1000 : shrink;
        // Must run before the margins, paddings and borders are read below: the extras and the
        // frame width are sums of what it resolves.
        resolve_box_edges(child, constraints.width.value);
        flex_item.order = style.order;
        // An align_self of 0 means the item has no alignment of its own and takes the container's
        // align_items.
        flex_item.align = style.align_self != 0 ? style.align_self : container_style.align_items;
        RenderItem const& record = item(child);
        bool const border_box = style.box_sizing == 1;
        // What has to be added to a size from the style to get the outer main size. Margins count
        // in both cases, padding and border only when the style's size leaves them out. With
        // margins of 5, paddings of 10 and borders of 1 on both sides, the extras are 32 for a
        // content-box item and 10 for a border-box one, so a width of 100 becomes 132 or 110.
        float const extras = row ? record.margins[edge_left] + record.margins[edge_right]
                + (border_box ? 0
                              : record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
                            + record.borders[edge_right])
                                 : record.margins[edge_top] + record.margins[edge_bottom]
                + (border_box ? 0
                              : record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
                            + record.borders[edge_bottom]);
        // The whole horizontal frame, whatever the box-sizing. In a row it is the width of an item
        // with empty content, which serves both to measure the content minimum and to find the
        // part of the base size that does not shrink.
        float const hx = record.margins[edge_left] + record.margins[edge_right] + record.paddings[edge_left]
            + record.paddings[edge_right] + record.borders[edge_left] + record.borders[edge_right];
        // Percentages and calc lengths depend on the base and go through clamp_length; 25 percent
        // of 400 gives 100. A calc length without an expression counts as 0. Other units return
        // their stored value as it is, without the clamp.
        auto resolve = [&](css_length::CssLength const& length, float base) {
            if (length.unit == css_length::unit_percentage) {
                return clamp_length(base * length.value / 100);
            }
            if (length.unit == css_length::unit_calc) {
                return length.calc ? clamp_length(css_length::CssLength::to_px(*length.calc, base, nullptr)) : 0.0f;
            }
            return length.value;
        };
        // Measures the child under another width while the difference between width and content
        // width stays as in the container's constraints. The result is the width that the layout
        // reports.
        auto measure_width = [&](std::uint32_t flags, float width) {
            LayoutConstraints measured = constraints;
            measured.content_width.value = width - (constraints.width.value - constraints.content_width.value);
            measured.width.value = width;
            measured.flags = flags;
            return measure_item(child, measured, &formatting_context, nullptr).first;
        };
        bool const visible = style.overflow == 0 || style.overflow == 6;
        bool basis_auto = style.flex_basis.predefined;
        std::int32_t const basis_keyword = css_length::CssLength::keyword_index(style.flex_basis);
        if (!style.flex_basis.predefined) {
            float basis = style.flex_basis.value;
            if (style.flex_basis.unit == css_length::unit_calc && style.flex_basis.calc) {
                basis = css_length::CssLength::to_px(*style.flex_basis.calc, 0, nullptr);
            }
            // A negative basis, such as -20 pixels, is treated like auto instead of giving a
            // negative base size. A calc basis is evaluated against 0 just to learn its sign.
            // Percentages are left out of the test and keep their own path.
            if (std::isfinite(basis) && basis < 0 && style.flex_basis.unit != css_length::unit_percentage) {
                basis_auto = true;
            }
        }
        if (row) {
            // The flags have opposite senses: the main-axis pair is 1 when the margin is not auto,
            // the cross-axis pair is 1 when it is. Which margins belong to which axis is settled
            // here by the direction, so later steps need not look at the style's margins again.
            flex_item.main_start_not_auto = style.margin_left.predefined ? 0 : 1;
            flex_item.main_end_not_auto = style.margin_right.predefined ? 0 : 1;
            flex_item.auto_margin_cross_start = style.margin_top.predefined ? 1 : 0;
            flex_item.auto_margin_cross_end = style.margin_bottom.predefined ? 1 : 0;
            std::optional<float> content_minimum;
            if (!style.min_width.predefined) {
                flex_item.min_size = resolve(style.min_width, w) + extras;
            } else if (visible) {
                // The width offered is just the frame, which leaves the content no room, so the
                // answer serves as the content's minimum.
                content_minimum = measure_width(size_to_content, hx);
                flex_item.min_size = *content_minimum;
                if (!style.width.predefined) {
                    float const specified = resolve(style.width, w) + extras;
                    // The automatic minimum is the smaller of the specified width and the content
                    // minimum. An item with an outer specified width of 50 and content that needs
                    // 80 may shrink to 50; with a specified width of 120 it stops at 80. A
                    // negative specified size is passed over.
                    if (!clearly_less(specified, 0) && clearly_less(specified, *content_minimum)) {
                        flex_item.min_size = specified;
                    }
                }
            } else {
                // With other overflow values the content sets no floor, and the item can shrink
                // down to its extras.
                flex_item.min_size = extras;
            }
            if (!style.max_width.predefined) {
                flex_item.max_size = resolve(style.max_width, w) + extras;
                flex_item.has_no_max = 0;
            }
            // Offers the full container width plus the frame, so that the content itself may be as
            // wide as the container.
            auto content_size = [&] { return measure_width(size_to_content | fixed_width, w + hx); };
            if (basis_auto) {
                flex_item.base_size = !style.width.predefined ? resolve(style.width, w) + extras : content_size();
            } else if (style.flex_basis.predefined || basis_keyword != 0) {
                if (!style.flex_basis.predefined) {
                    flex_item.base_size = resolve(style.flex_basis, w) + extras;
                } else if (basis_keyword == 1 || basis_keyword == 2) {
                    flex_item.base_size = content_size();
                } else if (basis_keyword == 3) {
                    flex_item.base_size = content_minimum ? *content_minimum : measure_width(size_to_content, hx);
                } else if (basis_keyword == 4) {
                    layout_item(child, 0, 0, constraints, &formatting_context, 0);
                    flex_item.base_size = outer_width(item(child));
                }
            } else {
                flex_item.base_size = resolve(style.flex_basis, w) + extras;
            }
        } else {
            flex_item.main_start_not_auto = style.margin_top.predefined ? 0 : 1;
            flex_item.main_end_not_auto = style.margin_bottom.predefined ? 0 : 1;
            flex_item.auto_margin_cross_start = style.margin_left.predefined ? 1 : 0;
            flex_item.auto_margin_cross_end = style.margin_right.predefined ? 1 : 0;
            std::optional<float> measured_height;
            auto measure_height = [&] {
                LayoutConstraints measured = constraints;
                measured.flags = size_to_content;
                float outer = 0;
                measure_item(child, measured, &formatting_context, &outer);
                return outer;
            };
            if (!style.min_height.predefined) {
                flex_item.min_size = resolve(style.min_height, h) + extras;
            } else {
                measured_height = measure_height();
                // The measured height is the automatic minimum if the overflow is visible or the
                // container's height is not definite. A clipped or scrolling item in a container
                // of definite height may go down to its extras.
                flex_item.min_size = visible || !height_definite ? *measured_height : extras;
            }
            if (!style.max_height.predefined) {
                flex_item.max_size = resolve(style.max_height, h) + extras;
                flex_item.has_no_max = 0;
            }
            if (basis_auto || (style.flex_basis.predefined && (basis_keyword == 2 || basis_keyword == 4))) {
                if (basis_auto && !style.height.predefined) {
                    // A height from the style settles the base size without a layout; without one,
                    // the outer height has to come from a measure under the container's own
                    // constraints.
                    flex_item.base_size = resolve(style.height, h) + extras;
                } else {
                    float outer = 0;
                    measure_item(child, constraints, &formatting_context, &outer);
                    flex_item.base_size = outer;
                }
            } else if (style.flex_basis.predefined) {
                flex_item.base_size = basis_keyword == 3 ? (measured_height ? *measured_height : measure_height()) : 0;
            } else if (style.flex_basis.unit == css_length::unit_percentage) {
                flex_item.base_size = height_definite ? clamp_length(h * style.flex_basis.value / 100) + extras : 0;
            } else {
                flex_item.base_size = resolve(style.flex_basis, h) + extras;
            }
        }
        // CSS Flexbox scales the shrink factor by the inner (content-box) base size, whatever
        // the box-sizing: a border-box item's padding and border do not shrink.
        // NOTE: the record is fetched again: the measures above may have made items (the
        // pieces of a split word), which can move every record.
        RenderItem const& measured = item(child);
        float const main_frame = row
            ? hx
            : measured.margins[edge_top] + measured.margins[edge_bottom] + measured.paddings[edge_top]
                + measured.paddings[edge_bottom] + measured.borders[edge_top] + measured.borders[edge_bottom];
        // Weights the factor by the size that can give way, so larger items lose more. With a base
        // size of 120, a frame of 20 and a factor of 1000 the weight is 100000. An item whose base
        // size is smaller than its frame gets 0 and not a negative weight.
        flex_item.scaled_shrink
            = static_cast<float>(flex_item.shrink) * std::max(flex_item.base_size - main_frame, 0.0f);
        // The clamped size is used to break lines and to choose between growing and shrinking.
        // base_size stays unclamped beside it, because the flexing starts from that one.
        if (clearly_greater(flex_item.min_size, flex_item.base_size)) {
            flex_item.main_size = flex_item.min_size;
        } else if (!flex_item.has_no_max && clearly_greater(flex_item.base_size, flex_item.max_size)) {
            flex_item.main_size = flex_item.max_size;
        } else {
            flex_item.main_size = flex_item.base_size;
        }
        // Comparing with the first item is enough: if no item differs from it, all orders are
        // equal and the caller can leave out the sort.
        if (!items.empty() && flex_item.order != items.front().order) {
            order_differs = true;
        }
        items.push_back(flex_item);
    }
    return items;
}

// Settles the main sizes of one line, then lays its items out at those sizes and measures the
// line. On entry line.main_size holds the sum of the clamped sizes plus gaps; on return it holds
// the sum of the laid-out outer sizes plus gaps. Cross size and baselines are filled in for
// place_flex_items. With fit_content the first half is skipped and items keep their clamped sizes.
void RenderTree::resolve_and_measure(FlexLine& line, float main_size, bool fit_content, bool row,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    std::size_t const n = line.items.size();
    float const gaps = n >= 2 ? static_cast<float>(n - 1) * line.main_gap : 0;
    if (!fit_content && n > 0) {
        float const available = main_size - gaps;
        // Gaps are taken from both sides, so just the items are compared with their room. With a
        // main size of 300, one gap of 10 and items adding up to 200, 290 is compared with 200 and
        // the line grows. The choice holds for all passes.
        bool const grow = clearly_greater(available, line.main_size - gaps);
        // Unfrozen items count with their base size, even after a pass has given them another main
        // size. The free space is thereby worked out anew from the base sizes on each pass, and
        // shares do not pile up.
        auto sum_sizes = [&] {
            float total = 0;
            for (FlexItem const& flex_item : line.items) {
                total += flex_item.frozen ? flex_item.main_size : flex_item.base_size;
            }
            return total;
        };
        for (FlexItem& flex_item : line.items) {
            // An item with a zero factor cannot flex, nor can one whose clamp already lies against
            // the direction: a maximum below the base size when growing, a minimum above it when
            // shrinking. Such items are fixed at their clamped size before any space is shared.
            bool const inflexible = grow
                ? flex_item.grow == 0 || clearly_greater(flex_item.base_size, flex_item.main_size)
                : flex_item.shrink == 0 || clearly_greater(flex_item.main_size, flex_item.base_size);
            if (inflexible) {
                flex_item.frozen = 1;
                flex_item.violation = 1;
            }
        }
        // Taken once, after the inflexible items are frozen. The rule for factors that add up to
        // less than one measures against this first amount and not against what later passes have
        // left.
        float const initial_free = available - sum_sizes();
        // A pass that does not leave the loop freezes at least one item, since a nonzero total
        // needs an item that broke a limit on that side. At most n passes can freeze something,
        // and one more finds nothing left to do.
        for (std::size_t pass = 0; pass <= n; ++pass) {
            if (std::all_of(line.items.begin(), line.items.end(), [](FlexItem const& f) { return f.frozen; })) {
                break;
            }
            float remaining = available - sum_sizes();
            std::int64_t factors = 0;
            for (FlexItem const& flex_item : line.items) {
                if (!flex_item.frozen) {
                    factors += grow ? flex_item.grow : flex_item.shrink;
                }
            }
            // Factors that add up to less than one take just that fraction of the space. A single
            // item with grow 500 and 100 free gets a candidate of 50, so it grows by 50 and the
            // other 50 stay empty. When shrinking both numbers are negative, and the one nearer to
            // zero is used.
            if (factors < 1000) {
                float const candidate = static_cast<float>(factors) * initial_free / 1000;
                if (grow ? clearly_greater(remaining, candidate) : clearly_greater(candidate, remaining)) {
                    remaining = candidate;
                }
            }
            if (!negligible(remaining)) {
                if (grow) {
                    for (FlexItem& flex_item : line.items) {
                        if (!flex_item.frozen && factors > 0) {
                            // Two items of base size 100 with factors 1000 and 3000 in a room of
                            // 300 share 100, and become 125 and 175.
                            flex_item.main_size = flex_item.base_size
                                + static_cast<float>(flex_item.grow) * remaining / static_cast<float>(factors);
                        }
                    }
                } else {
                    float scaled = 0;
                    for (FlexItem const& flex_item : line.items) {
                        if (!flex_item.frozen) {
                            scaled += flex_item.scaled_shrink;
                        }
                    }
                    for (FlexItem& flex_item : line.items) {
                        if (!flex_item.frozen) {
                            // remaining is negative here, so the term takes space away. Base sizes
                            // of 200 and 100 with equal factors and no frame, short by 60, lose 40
                            // and 20. If the weights add up to almost nothing the items keep their
                            // base size, which also avoids a division by zero.
                            flex_item.main_size = scaled >= tolerance
                                ? flex_item.base_size + flex_item.scaled_shrink * remaining / scaled
                                : flex_item.base_size;
                        }
                    }
                }
            }
            // Adds up by how much the limits changed the sizes: positive when minimums gave more
            // than maximums took away, negative the other way round.
            float total = 0;
            for (FlexItem& flex_item : line.items) {
                if (flex_item.frozen) {
                    continue;
                }
                if (clearly_greater(flex_item.min_size, flex_item.main_size)) {
                    total += flex_item.min_size - flex_item.main_size;
                    flex_item.main_size = flex_item.min_size;
                    flex_item.violation = 2;
                } else if (!flex_item.has_no_max && clearly_greater(flex_item.main_size, flex_item.max_size)) {
                    total += flex_item.max_size - flex_item.main_size;
                    flex_item.main_size = flex_item.max_size;
                    flex_item.violation = 3;
                }
            }
            // With no net change the clamped sizes still fill the same room, so they are final
            // even if some items hit their limits.
            if (negligible(total)) {
                break;
            }
            // Freezes just the items that broke the limit on the prevailing side, marked 2 for a
            // minimum and 3 for a maximum; the others lose their mark and flex again. In the
            // example of 125 and 175, a maximum of 150 on the second item gives a total of -25 and
            // freezes it at 150. The next pass has 50 left, and the first item becomes 150.
            std::uint8_t const kind = total > 0 ? 2 : 3;
            for (FlexItem& flex_item : line.items) {
                if (flex_item.frozen) {
                    continue;
                }
                if (flex_item.violation == kind) {
                    flex_item.frozen = 1;
                } else {
                    flex_item.violation = 0;
                }
            }
        }
    }

    // From here the sizes are gathered anew from the boxes as laid out, which can differ from the
    // sizes that were asked for.
    line.main_size = 0;
    line.cross_size = 0;
    line.first_baseline = line.last_baseline = 0;
    line.first_baseline_kind = line.last_baseline_kind = baseline_none;
    if (row) {
        std::optional<float> limit;
        if (constraints.height.kind != size_auto) {
            limit = constraints.height.value;
        }
        if (constraints.max_height.kind != size_none) {
            limit = !limit ? constraints.max_height.value : std::max(*limit, constraints.max_height.value);
        }
        std::optional<std::pair<float, float>> first_group;
        std::optional<std::pair<float, float>> last_group;
        float plain = 0;
        for (FlexItem& flex_item : line.items) {
            RenderItem const& before = item(flex_item.item);
            ComputedStyle const& style = style_of(flex_item.item);
            float const box_offset = before.margins[edge_left] + before.margins[edge_right]
                + (style.box_sizing == 0 ? before.paddings[edge_left] + before.paddings[edge_right]
                            + before.borders[edge_left] + before.borders[edge_right]
                                         : 0);
            // main_size is an outer size, while the constraint wants the width in the terms of the
            // item's box-sizing. The margins come off in both cases, padding and border just for a
            // content-box item.
            layout_item(flex_item.item, 0, 0, with_width(constraints, flex_item.main_size - box_offset, fixed_width),
                &formatting_context, 0);
            RenderItem const& record = item(flex_item.item);
            // The low byte of align holds the alignment code and bit 0x200 picks the last baseline
            // instead of the first. The two kinds form separate groups that are not aligned with
            // each other.
            if ((flex_item.align & 0xFF) == 3) {
                bool const last = (flex_item.align & 0x200) != 0;
                float const b = last ? last_baseline(flex_item.item) : first_baseline(flex_item.item);
                // Extents are measured from the baseline, so that items with different baselines
                // can be joined in one range. Baseline 10 in a height of 30 gives -10 to 20, and
                // baseline 25 in a height of 40 gives -25 to 15. Together they span -25 to 20, and
                // the line needs 45, more than either item alone.
                float const top = -b;
                float const bottom = outer_height(record) - b;
                auto& group = last ? last_group : first_group;
                if (last) {
                    // A reversed cross axis swaps the two kinds: the last group goes from 2 to 1
                    // and the first group from 1 to 2.
                    line.last_baseline_kind = static_cast<std::uint8_t>(2 - line.reverse_cross);
                } else {
                    line.first_baseline_kind = static_cast<std::uint8_t>(1 + line.reverse_cross);
                }
                if (!group) {
                    group = std::pair { top, bottom };
                } else {
                    if (clearly_less(top, group->first)) {
                        group->first = top;
                    }
                    if (clearly_greater(bottom, group->second)) {
                        group->second = bottom;
                    }
                }
            } else if (clearly_greater(outer_height(record), plain)) {
                plain = outer_height(record);
            }
            line.main_size += outer_width(record);
        }
        line.main_size += gaps;
        float const first_extent = first_group ? first_group->second - first_group->first : 0;
        float const last_extent = last_group ? last_group->second - last_group->first : 0;
        line.cross_size = clearly_greater(last_extent, first_extent) ? last_extent : first_extent;
        if (clearly_greater(plain, line.cross_size)) {
            line.cross_size = plain;
        }
        if (limit && clearly_greater(line.cross_size, *limit)) {
            line.cross_size = *limit;
        }
        // Keeps the distance from the line's edge to the shared baseline: from the top edge for
        // baseline_top, from the bottom edge for baseline_bottom. For a range of -25 to 20 that is
        // 25 or 20. place_flex_item reads the value together with its kind, so both have to be set
        // together.
        auto store = [](float& value, std::uint8_t kind, std::optional<std::pair<float, float>> const& group) {
            value = kind == baseline_top ? -group->first : kind == baseline_bottom ? group->second : 0;
        };
        if (first_group) {
            store(line.first_baseline, line.first_baseline_kind, first_group);
        }
        if (last_group) {
            store(line.last_baseline, line.last_baseline_kind, last_group);
        }
        return;
    }
    std::optional<float> limit;
    if (constraints.width.kind != size_auto) {
        limit = constraints.width.value;
    }
    if (constraints.max_width.kind != size_none) {
        limit = !limit ? constraints.max_width.value : std::max(*limit, constraints.max_width.value);
    }
    for (FlexItem& flex_item : line.items) {
        // Column items are laid out twice. This layout finds the width that the item takes by
        // itself; the one below fixes that width together with the resolved height.
        layout_item(flex_item.item, 0, 0, constraints, &formatting_context, 0);
        RenderItem const& record = item(flex_item.item);
        ComputedStyle const& style = style_of(flex_item.item);
        float const h_offset = record.margins[edge_left] + record.margins[edge_right]
            + (style.box_sizing == 0 ? record.paddings[edge_left] + record.paddings[edge_right]
                        + record.borders[edge_left] + record.borders[edge_right]
                                     : 0);
        float const v_offset = record.margins[edge_top] + record.margins[edge_bottom]
            + (style.box_sizing == 0 ? record.paddings[edge_top] + record.paddings[edge_bottom]
                        + record.borders[edge_top] + record.borders[edge_bottom]
                                     : 0);
        float natural = style.width.predefined ? record.content_width : outer_width(record);
        float const base = constraints.content_width.value;
        if (!style.max_width.predefined) {
            float const cap = resolve_length(style.max_width, base) + h_offset;
            if (clearly_greater(natural, cap)) {
                natural = cap;
            }
        }
        if (!style.min_width.predefined) {
            float const floor = resolve_length(style.min_width, base) + h_offset;
            if (clearly_greater(floor, natural)) {
                natural = floor;
            }
        }
        // The width limits of the style have been applied above, hence ignore_width_limits for the
        // second layout.
        LayoutConstraints fixed
            = with_width(constraints, natural - h_offset, fixed_width | fixed_height | ignore_width_limits);
        fixed.height.value = flex_item.main_size - v_offset;
        layout_item(flex_item.item, 0, 0, fixed, &formatting_context, 0);
        RenderItem const& after = item(flex_item.item);
        line.main_size += outer_height(after);
        if (clearly_greater(outer_width(after), line.cross_size)) {
            line.cross_size = outer_width(after);
        }
    }
    line.main_size += gaps;
    if (limit && clearly_greater(line.cross_size, *limit)) {
        line.cross_size = *limit;
    }
}

// Spreads the free main space over auto margins or by the justify code, places the items in list
// order and returns the lowest outer bottom edge, at least 0. It needs the line as
// resolve_and_measure left it, with cross_start set. For a reversed direction the caller has
// already turned the item list round.
float RenderTree::place_flex_items(FlexLine& line, float main_size, std::uint32_t justify, bool row,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    std::size_t const n = line.items.size();
    float free = main_size - line.main_size;
    std::uint32_t const auto_margins = line.auto_margin_main_start_count + line.auto_margin_main_end_count;
    // Auto margins take the positive free space before justify sees it. With 60 free and two auto
    // margins each gets 30, free drops to 0, and the justify code has nothing left to share out.
    // The margins are noted on the flex item here and written into the record by place_flex_item.
    if (free >= tolerance && auto_margins > 0) {
        float const share = free / static_cast<float>(auto_margins);
        for (FlexItem& flex_item : line.items) {
            if (!flex_item.main_start_not_auto) {
                flex_item.auto_margin_main_start = share;
                flex_item.main_size += share;
                line.main_size += share;
            }
            if (!flex_item.main_end_not_auto) {
                flex_item.auto_margin_main_end = share;
                flex_item.main_size += share;
                line.main_size += share;
            }
        }
        free = main_size - line.main_size;
    }
    // The list of a reversed line is already in visual order, so packing it towards its main start
    // means beginning after the free space.
    float start = line.reverse_main ? free : 0;
    float before = 0;
    float after = 0;
    float remainder = 0;
    // Also true for a line of one item, which keeps the division by n - 1 below from dividing by
    // zero. Codes 4, 5 and 10 then fall back to a plain position.
    bool const overflow = n <= 1 || (free < 0 && !negligible(free));
    switch (justify) {
    case 2:
        start = line.reverse_main ? 0 : free;
        break;
    case 3:
        start = free / 2;
        break;
    case 6:
    case 8:
        start = 0;
        break;
    case 7:
        start = free;
        break;
    case 9:
        start = row ? free : 0;
        break;
    case 4:
        if (overflow) {
            start = line.reverse_main ? free : 0;
        } else {
            start = 0;
            // All the space goes between the items: three items and 60 free give 30 after the
            // first and 30 after the second.
            after = free / static_cast<float>(n - 1);
            remainder = free - after * static_cast<float>(n - 1);
        }
        break;
    case 5:
        if (overflow) {
            start = free / 2;
        } else {
            start = 0;
            // Half shares on both sides of an item: three items and 60 free give 10 at either end
            // and 20 between neighbours.
            before = after = free / static_cast<float>(2 * n);
            remainder = free - before * static_cast<float>(2 * n);
        }
        break;
    case 10:
        if (overflow) {
            start = free / 2;
        } else {
            start = 0;
            // Equal shares before the items and after the last: three items and 60 free give four
            // spaces of 15.
            before = free / static_cast<float>(n + 1);
            remainder = free - before * static_cast<float>(n + 1);
        }
        break;
    default:
        break;
    }
    float position = start;
    float bottom = 0;
    for (FlexItem& flex_item : line.items) {
        position += before;
        if (clearly_greater(before, 0) && clearly_greater(remainder, 0)) {
            position += 1;
            remainder -= 1;
        }
        place_flex_item(flex_item, line, position, row, constraints, formatting_context);
        RenderItem const& record = item(flex_item.item);
        // The record is read after the item is placed, so its outer size includes the auto margins
        // written there. The gap added after the last item has no effect, as the position is not
        // used again.
        position += (row ? outer_width(record) : outer_height(record)) + after + line.main_gap;
        if (clearly_greater(after, 0) && clearly_greater(remainder, 0)) {
            position += 1;
            remainder -= 1;
        }
        float const outer_bottom = record.content_y - offset_top(record) + outer_height(record);
        if (clearly_greater(outer_bottom, bottom)) {
            bottom = outer_bottom;
        }
    }
    return bottom;
}

// Gives one item its final place: position is its outer main edge, and line.cross_start with
// line.cross_size bound it on the cross axis. Auto cross margins come first, then alignment by
// code, and what is left stretches. Stretching lays the item out again, so the main margins have
// to be written a second time afterwards.
void RenderTree::place_flex_item(FlexItem& flex_item, FlexLine const& line, float position, bool row,
    LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    RenderItemHandle const handle = flex_item.item;
    {
        RenderItem& record = item(handle);
        // The auto margins must be in the record before offset_left or offset_top is read below,
        // as those sums include them.
        if (!flex_item.main_start_not_auto) {
            record.margins[row ? edge_left : edge_top] = flex_item.auto_margin_main_start;
        }
        if (!flex_item.main_end_not_auto) {
            record.margins[row ? edge_right : edge_bottom] = flex_item.auto_margin_main_end;
        }
        if (row) {
            record.content_x = position + offset_left(record);
        } else {
            record.content_y = position + offset_top(record);
        }
    }
    // Writes the auto main margins again after another layout of the item. That layout is given
    // the outer edge as its origin, so the content box is also moved on by the start margin.
    auto restore_main_margins = [&] {
        RenderItem& record = item(handle);
        if (!flex_item.main_start_not_auto) {
            record.margins[row ? edge_left : edge_top] = flex_item.auto_margin_main_start;
            (row ? record.content_x : record.content_y) += flex_item.auto_margin_main_start;
        }
        if (!flex_item.main_end_not_auto) {
            record.margins[row ? edge_right : edge_bottom] = flex_item.auto_margin_main_end;
        }
    };
    ComputedStyle const& style = style_of(handle);
    bool const border_box = style.box_sizing == 1;
    std::uint32_t const cross_autos = flex_item.auto_margin_cross_start + flex_item.auto_margin_cross_end;
    if (cross_autos > 0) {
        RenderItem& record = item(handle);
        float const outer_cross = row ? outer_height(record) : outer_width(record);
        // The cross space is split between the auto margins. With a line of 100 and an item of 40,
        // two auto margins get 30 each and centre the item, while a single one gets all 60 and
        // pushes it to the other side. In a row the item is then done and its align code is not
        // looked at.
        float const share = (line.cross_size - outer_cross) / static_cast<float>(cross_autos);
        if (flex_item.auto_margin_cross_start) {
            record.margins[row ? edge_top : edge_left] = share;
        }
        if (flex_item.auto_margin_cross_end) {
            record.margins[row ? edge_bottom : edge_right] = share;
        }
        if (row) {
            record.content_y = line.cross_start + offset_top(record);
            return;
        }
    }
    std::uint32_t const code = flex_item.align & 0xFF;
    RenderItem& record = item(handle);
    float const outer_cross = row ? outer_height(record) : outer_width(record);
    std::optional<float> offset;
    float const start = line.cross_start;
    // Outer start edge that makes the item end flush with the line. It lies before cross_start
    // when the item is larger than the line.
    float const end = line.cross_start + line.cross_size - outer_cross;
    switch (code) {
    case 4:
        offset = line.cross_start + line.cross_size / 2 - outer_cross / 2;
        break;
    case 5:
        offset = start;
        break;
    case 6:
        offset = end;
        break;
    case 9:
        // Codes 9 and 10 swap sides when the cross axis is reversed, whereas 5 and 6 keep theirs.
        offset = line.reverse_cross ? end : start;
        break;
    case 10:
        offset = line.reverse_cross ? start : end;
        break;
    case 3:
        if (row) {
            bool const last = (flex_item.align & 0x200) != 0;
            float const value = last ? line.last_baseline : line.first_baseline;
            std::uint8_t const kind = last ? line.last_baseline_kind : line.first_baseline_kind;
            // Finds the shared baseline from the line's top edge. A bottom kind is counted back
            // from the present cross size, so it follows a line that was enlarged after measuring.
            // With r at 25 and the item's own baseline at 10, its outer top edge sits 15 below the
            // line start.
            float const r = kind == baseline_top ? value : line.cross_size - value;
            float const own = last ? last_baseline(handle) : first_baseline(handle);
            RenderItem& target = item(handle);
            target.content_y = line.cross_start + r - own + offset_top(target);
            return;
        }
        // A column has no shared baseline here, so the item goes to one side: the first baseline
        // to the start and the last to the end, turned round when the cross axis is reversed.
        offset = (((flex_item.align & 0x200) != 0) != (line.reverse_cross != 0)) ? end : start;
        break;
    default:
        break;
    }
    // Codes without an offset go on to the stretch below.
    if (offset) {
        if (row) {
            record.content_y = *offset + offset_top(record);
        } else {
            record.content_x = *offset + offset_left(record);
        }
        return;
    }
    if (row) {
        record.content_y = line.cross_start + offset_top(record);
        // Just an item without a height of its own is stretched; one with a specified height stays
        // at the line start with the size it has.
        if (style.height.predefined) {
            float const width = record.content_width
                + (border_box ? record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
                            + record.borders[edge_right]
                              : 0);
            float height = line.cross_size
                - (record.margins[edge_top] + record.margins[edge_bottom] + record.paddings[edge_top]
                    + record.paddings[edge_bottom] + record.borders[edge_top] + record.borders[edge_bottom]);
            // A border-box height includes padding and border, so they are added back. In a line
            // of 100 with margins of 5 and paddings of 10 on both sides, the height handed over is
            // 70 for a content-box item and 90 for a border-box one.
            if (border_box) {
                height += record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
                    + record.borders[edge_bottom];
            }
            LayoutConstraints stretched = with_width(constraints, width, fixed_width | fixed_height);
            stretched.height.value = height;
            // Origin of the outer box: taking the offset off content_x gives back the main
            // position that was set above.
            layout_item(
                handle, record.content_x - offset_left(record), line.cross_start, stretched, &formatting_context, 0);
            restore_main_margins();
        }
        return;
    }
    float width = line.cross_size
        - (record.margins[edge_left] + record.margins[edge_right] + record.paddings[edge_left]
            + record.paddings[edge_right] + record.borders[edge_left] + record.borders[edge_right]);
    // The main size is already settled, so the present height is passed on as fixed, in the terms
    // of the item's box-sizing, and just the width is stretched to the line.
    float height = record.content_height;
    if (border_box) {
        width += record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
            + record.borders[edge_right];
        height += record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
            + record.borders[edge_bottom];
    }
    // The width is fixed just for an item without a width of its own.
    std::uint32_t flags = fixed_height | (style.width.predefined ? fixed_width : 0);
    LayoutConstraints stretched = with_width(constraints, width, flags);
    stretched.height.value = height;
    layout_item(handle, line.cross_start, record.content_y - offset_top(record), stretched, &formatting_context, 0);
    restore_main_margins();
}

// Runs the whole flex layout: collect the items, sort them, break them into lines, resolve and
// measure the lines, share out the cross space, then place the items. The container's content
// position, the least content height its items need and the list of lines are stored in its
// record. Returned is the width the content asks for: in a row the sum of all lines' clamped
// sizes, in a column the total of the line widths.
float RenderTree::layout_flex_container(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
    FormattingContext& formatting_context)
{
    ComputedStyle const& style = style_of(handle);
    std::uint32_t const direction = style.flex_direction;
    std::uint32_t const wrap = style.flex_wrap;
    bool const row = direction <= 1;
    bool const reverse = direction == 1 || direction == 3;
    float main_size = 0;
    bool single_line = wrap == 0;
    bool fit_content = false;
    RenderItem const& container = item(handle);
    // Read before any child is measured, as measuring can move the records and leave the container
    // reference stale.
    float const vertical_extras = container.paddings[edge_top] + container.paddings[edge_bottom]
        + container.borders[edge_top] + container.borders[edge_bottom];
    if (row) {
        main_size = constraints.content_width.value;
    } else {
        if (constraints.height.kind != size_auto) {
            main_size = constraints.height.value - (style.box_sizing == 1 ? vertical_extras : 0);
        } else {
            // Without a height there is nothing to fill or to break against, so the items stay in
            // one line at their clamped base sizes.
            single_line = true;
            fit_content = true;
        }
        if (constraints.min_height.kind != size_none && clearly_greater(constraints.min_height.value, main_size)) {
            main_size = constraints.min_height.value;
        }
        if (constraints.max_height.kind == size_fixed || constraints.max_height.kind == size_percent) {
            if (constraints.height.kind != size_auto) {
                if (clearly_greater(main_size, constraints.max_height.value)) {
                    main_size = constraints.max_height.value;
                }
            } else if (wrap != 0) {
                // A maximum height gives a wrapping column something to break against. With a
                // maximum of 200 and items 80 high without gaps, two fit in a line and the third,
                // which would reach 240, starts another. The items still keep their own sizes, as
                // fit_content stays set.
                main_size = constraints.max_height.value;
                single_line = false;
            }
        }
    }
    auto gap_of = [&](css_length::CssLength const& gap, bool horizontal) {
        if (gap.predefined) {
            return 0.0f;
        }
        if (gap.unit == css_length::unit_percentage) {
            // A percentage gap resolves against the content width for the horizontal gap and
            // counts as 0 for the vertical one.
            return horizontal ? clamp_length(gap.value * constraints.content_width.value / 100) : 0.0f;
        }
        if (gap.unit == css_length::unit_calc) {
            return gap.calc ? clamp_length(css_length::CssLength::to_px(*gap.calc, 0, nullptr)) : 0.0f;
        }
        return gap.value;
    };
    float const main_gap = row ? gap_of(style.column_gap, true) : gap_of(style.row_gap, false);
    float const line_gap = row ? gap_of(style.row_gap, false) : gap_of(style.column_gap, true);
    std::uint32_t const justify_code = style.justify_content;
    std::uint32_t const align_content = style.align_content;
    std::uint32_t const box_sizing = style.box_sizing;

    bool order_differs = false;
    std::vector<FlexItem> items = collect_flex_items(handle, constraints, formatting_context, row, order_differs);
    // Items of equal order keep their source order: orders 1, 0, 1 give the second item, then the
    // first, then the third.
    if (order_differs) {
        std::stable_sort(items.begin(), items.end(), [](FlexItem const& a, FlexItem const& b) {
            return a.order != b.order ? a.order < b.order : a.source_index < b.source_index;
        });
    }
    std::vector<FlexLine> lines;
    for (FlexItem const& flex_item : items) {
        // A line takes its first item whatever the size, so an item wider than the container sits
        // alone and no line stays empty. With a main size of 300, a gap of 10 and items of 140,
        // 140 and 100, the first two reach 290 and the third would reach 400, so it starts a line.
        bool const start_new = !lines.empty() && !lines.back().items.empty() && !single_line
            && clearly_greater(lines.back().main_size + main_gap + flex_item.main_size, main_size);
        if (lines.empty() || start_new) {
            FlexLine line;
            line.main_gap = main_gap;
            line.reverse_main = reverse ? 1 : 0;
            line.reverse_cross = wrap == 2 ? 1 : 0;
            lines.push_back(std::move(line));
        }
        FlexLine& line = lines.back();
        if (!line.items.empty()) {
            line.main_size += main_gap;
            line.base_size_sum += main_gap;
        }
        line.main_size += flex_item.main_size;
        line.base_size_sum += flex_item.base_size;
        // These counts say how many auto margins place_flex_items has to share the free space
        // among.
        line.auto_margin_main_start_count += flex_item.main_start_not_auto ? 0 : 1;
        line.auto_margin_main_end_count += flex_item.main_end_not_auto ? 0 : 1;
        line.items.push_back(flex_item);
    }
    // The new lines hold their items; the old lines let theirs go.
    for (FlexLine const& line : lines) {
        for (FlexItem const& flex_item : line.items) {
            m_document.render.items.add_reference(flex_item.item);
        }
    }
    {
        // The old lines are released after the new ones have taken their references, so an item
        // held by both does not lose its last reference in between. The record gets an empty list
        // first and therefore holds no handle that is being released.
        std::optional<std::vector<FlexLine>>& held = item(handle).edit_owners().flex_lines;
        std::vector<FlexLine> old = std::move(held).value_or(std::vector<FlexLine> {});
        held.emplace();
        for (FlexLine const& line : old) {
            for (FlexItem const& flex_item : line.items) {
                m_document.release_render_item(flex_item.item);
            }
        }
    }

    float result_width = 0;
    float cross_total = 0;
    float widest_line = 0;
    for (FlexLine& line : lines) {
        // Must come before resolve_and_measure, which replaces the clamped sum in main_size with
        // the laid-out sizes.
        if (row) {
            result_width += line.main_size;
        }
        resolve_and_measure(line, main_size, fit_content, row, constraints, formatting_context);
        // The only line of a column is no wider than the container, and at least 0. When sizing to
        // content the natural width is what the caller wants to learn, so it is left alone.
        if (!row && lines.size() == 1 && !(constraints.flags & size_to_content)
            && clearly_greater(line.cross_size, constraints.content_width.value)) {
            line.cross_size = clearly_greater(constraints.content_width.value, 0) ? constraints.content_width.value : 0;
        }
        cross_total += line.cross_size;
        if (clearly_greater(line.main_size, widest_line)) {
            widest_line = line.main_size;
        }
        // The list is turned round after measuring, so that placement can walk it from the main
        // start edge onwards in both directions.
        if (reverse) {
            std::reverse(line.items.begin(), line.items.end());
        }
    }
    std::size_t const count = lines.size();
    float const total = cross_total + (count > 1 ? static_cast<float>(count - 1) * line_gap : 0);
    float free = 0;
    if (!row) {
        free = constraints.content_width.value - total;
        result_width = total;
    } else if (constraints.height.kind != size_auto) {
        free = constraints.height.value - (box_sizing == 1 ? vertical_extras : 0) - total;
    } else if (constraints.min_height.kind == size_fixed || constraints.min_height.kind == size_auto) {
        free = constraints.min_height.value - total;
        if (!clearly_greater(free, 0)) {
            free = 0;
        }
    }
    std::uint32_t content = align_content;
    // Sharing space between lines makes no sense with fewer than two lines or with lines that
    // overflow. Code 5 then packs from the start side and code 6 centres, which also keeps an
    // empty container from dividing by zero.
    bool const degenerate = count <= 1 || (free < 0 && !negligible(free));
    if (content == 5 && degenerate) {
        content = 0;
    } else if (content == 6 && degenerate) {
        content = 4;
    }
    // Lines share the positive free space equally: 60 over three lines makes each 20 larger. This
    // has to come before placement, which stretches and aligns items within the enlarged cross
    // size. free is then 0, so the default case below starts at 0.
    if (content == 7 && count > 0 && clearly_greater(free, 0)) {
        for (FlexLine& line : lines) {
            line.cross_size += free / static_cast<float>(count);
        }
        free = 0;
    }
    float position = 0;
    float before = 0;
    float after = 0;
    bool const wrap_reverse = wrap == 2;
    // With reversed wrapping the last line comes first from the top or left. The lines are turned
    // round here, so positions can still be added up in one direction, and they are stored in that
    // order.
    if (wrap_reverse) {
        std::reverse(lines.begin(), lines.end());
    }
    switch (content) {
    case 2:
        position = wrap_reverse ? 0 : free;
        break;
    case 3:
        position = free;
        break;
    case 4:
        position = free / 2;
        break;
    case 5:
        after = count > 1 ? free / static_cast<float>(count - 1) : 0;
        break;
    case 6:
        before = after = free / static_cast<float>(2 * count);
        break;
    default:
        position = wrap_reverse ? free : 0;
        break;
    }
    // cross_start is counted from the container's content edge. The gap between lines is part of
    // total, so free holds just what is left beyond it.
    for (FlexLine& line : lines) {
        position += before;
        line.cross_start = position;
        position += line.cross_size + after + line_gap;
    }
    // Without a usable main size, as in a column of automatic height, the longest line sets the
    // length that the others are justified in.
    float placing_size = negligible(main_size) ? widest_line : main_size;
    std::uint32_t justify = justify_code;
    // In a column codes 8 and 9 are treated as code 6, which starts at 0 whatever the direction.
    if (!row && (justify == 8 || justify == 9)) {
        justify = 6;
    }
    for (FlexLine& line : lines) {
        float const bottom = place_flex_items(line, placing_size, justify, row, constraints, formatting_context);
        // The content height is raised to the lowest item and not lowered. The record is looked up
        // again for each line, because placing can lay items out again.
        if (clearly_greater(bottom, item(handle).content_height)) {
            item(handle).content_height = bottom;
        }
    }
    // The container's own position is set last, from x and y as its outer corner. The items'
    // positions do not depend on it, as they count from the content box.
    RenderItem& record = item(handle);
    record.content_x = x + offset_left(record);
    record.content_y = y + offset_top(record);
    // The record now owns the lines together with the item references taken above, which the next
    // layout of this container releases.
    record.edit_owners().flex_lines = std::move(lines);
    return result_width;
}

}
