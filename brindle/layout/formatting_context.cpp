// The float context: clearance, the edges beside floats, the placement of boxes among
// floats, and the placement of floats themselves.

#include <algorithm>
#include <limits>
#include <span>

#include "base/check.h"
#include "brindle/layout/layout.h"

namespace brindle::layout {

using namespace render_item;

namespace {

bool overlaps_band(FloatBox const& box, float y, float h)
{
    return clearly_less(box.y, y + h) && clearly_greater(box.y + box.height, y);
}

bool spans(FloatBox const& box, float y) { return box.y <= y && clearly_greater(box.y + box.height, y); }

// Makes `bottoms` the lowest bottom of `floats` up to each index, from index `from` on
// (the ones before stand), or from the start when it did not match the list before a
// float was inserted at `from`. `bound` is at least the bottom of every float but the one
// inserted.
void make_bottoms(std::vector<FloatBox> const& floats, std::vector<float>& bottoms, std::size_t from, float bound)
{
    std::size_t const inserted = from;
    if (bottoms.size() + 1 != floats.size()) {
        from = 0;
    }
    bottoms.resize(floats.size());
    float lowest = from == 0 ? -std::numeric_limits<float>::infinity() : bottoms[from - 1];
    for (std::size_t i = from; i < floats.size(); ++i) {
        lowest = std::max(lowest, floats[i].y + floats[i].height);
        bottoms[i] = lowest;
        // OPTIMIZATION: floats mostly come in below those before them. Once the running
        // bottom reaches the bound past the inserted float, every later `std::max` keeps it
        // (a NaN bottom too).
        if (i >= inserted && lowest >= bound) {
            std::fill(bottoms.begin() + static_cast<std::ptrdiff_t>(i) + 1, bottoms.end(), lowest);
            return;
        }
    }
}

// Where `add_float` inserts a float whose edge is `edge` (`edge_of` each float's): before the
// first float for which `before` holds. `ordered` says the edges are in the order that
// makes `before` false up to that float and true from it, so it is found by halving.
template<typename EdgeOf, typename Before>
std::size_t insert_position(
    std::vector<FloatBox> const& floats, bool ordered, float edge, EdgeOf const& edge_of, Before const& before)
{
    auto const holds = [&](FloatBox const& other) { return before(edge_of(other), edge); };
    auto const position = ordered
        ? std::partition_point(floats.begin(), floats.end(), [&](FloatBox const& other) { return !holds(other); })
        : std::find_if(floats.begin(), floats.end(), holds);
    return static_cast<std::size_t>(position - floats.begin());
}

// Whether `floats`, in the exact order of their edges before a float was inserted at `at`
// when `ordered`, are in it still: `in_order(a, b)` when an edge `a` may come before `b`.
// A list out of that order is checked whole.
template<typename EdgeOf, typename InOrder>
bool still_ordered(
    std::vector<FloatBox> const& floats, bool ordered, std::size_t at, EdgeOf const& edge_of, InOrder const& in_order)
{
    if (!ordered) {
        for (std::size_t i = 1; i < floats.size(); ++i) {
            if (!in_order(edge_of(floats[i - 1]), edge_of(floats[i]))) {
                return false;
            }
        }
        return true;
    }
    float const edge = edge_of(floats[at]);
    return (at == 0 || in_order(edge_of(floats[at - 1]), edge))
        && (at + 1 == floats.size() || in_order(edge, edge_of(floats[at + 1])));
}

// The floats from the first whose bottom may lie below `y`: every float before it ends at
// or above `y`, so it meets no band from `y` down.
std::span<FloatBox const> from_band(std::vector<FloatBox> const& floats, std::vector<float> const& bottoms, float y)
{
    if (bottoms.size() != floats.size()) {
        return floats;
    }
    auto const first = std::partition_point(
        bottoms.begin(), bottoms.end(), [&](float bottom) { return !clearly_greater(bottom, y); });
    return std::span<FloatBox const>(floats).subspan(static_cast<std::size_t>(first - bottoms.begin()));
}

}

float FormattingContext::cleared_top(std::uint32_t clear, std::uint32_t floated, float top) const
{
    float answer = top;
    auto lowest_bottom = [&](std::vector<FloatBox> const& floats) {
        for (FloatBox const& box : floats) {
            float const bottom = box.y + box.height - origin_y;
            if (clearly_greater(bottom, answer)) {
                answer = bottom;
            }
        }
    };
    if (clear == 1 || clear == 3) {
        lowest_bottom(left_floats);
    }
    if (clear == 2 || clear == 3) {
        lowest_bottom(right_floats);
    }
    // OPTIMIZATION: most floats have no clear value, and no float starts below the highest
    // top of those that do.
    if (clear == 0 && floated != 0 && clearly_greater(clearing_floats_top - origin_y, answer)) {
        for (auto const* floats : { &left_floats, &right_floats }) {
            for (FloatBox const& box : *floats) {
                if ((box.clear == floated || box.clear == 3) && clearly_greater(box.y - origin_y, answer)) {
                    answer = box.y - origin_y;
                }
            }
        }
    }
    if (about_equal(answer, top) || negligible(answer)) {
        return top;
    }
    return answer;
}

float FormattingContext::line_left(float y)
{
    if (left_edge_valid && left_edge_y == y) {
        return left_edge;
    }
    float const root_y = y + origin_y;
    float edge = origin_x;
    bool found = false;
    // No float spans a line at or below the lowest bottom.
    for (FloatBox const& box : clearly_greater(left_floats_bottom, root_y) ? std::span<FloatBox const> { left_floats }
                                                                           : std::span<FloatBox const> {}) {
        if (spans(box, root_y) && (!found || clearly_greater(box.x + box.width, edge))) {
            edge = box.x + box.width;
            found = true;
        }
    }
    left_edge_y = y;
    left_edge = found ? edge : origin_x;
    left_edge_valid = 1;
    float const relative = left_edge - origin_x;
    return clearly_less(relative, 0) ? 0 : relative;
}

float FormattingContext::line_right(float y, float default_right)
{
    float root_edge = default_right + origin_x;
    if (right_edge_valid && right_edge_y == y) {
        if (!right_edge_none) {
            root_edge = std::min(root_edge, right_edge);
        }
    } else {
        float const root_y = y + origin_y;
        bool found = false;
        float edge = 0;
        for (FloatBox const& box : clearly_greater(right_floats_bottom, root_y)
                ? std::span<FloatBox const> { right_floats }
                : std::span<FloatBox const> {}) {
            if (spans(box, root_y) && (!found || clearly_less(box.x, edge))) {
                edge = box.x;
                found = true;
            }
        }
        right_edge_y = y;
        right_edge = edge;
        right_edge_valid = 1;
        right_edge_none = found ? 0 : 1;
        if (found && clearly_less(edge, root_edge)) {
            root_edge = edge;
        }
    }
    float const relative = root_edge - origin_x;
    return clearly_less(relative, 0) ? 0 : relative;
}

BoxPlacement FormattingContext::place_box(float x, float y, float width, float height, float available_width) const
{
    float const start_x = x + origin_x;
    float const l0 = origin_x;
    float const r0 = origin_x + available_width;
    float px = start_x;
    float py = y + origin_y;
    bool moved = false;
    bool moved_down = false;
    std::size_t const passes = left_floats.size() + right_floats.size() + 2;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        float left = l0;
        FloatBox const* pusher = nullptr;
        // OPTIMIZATION: in their order the first float in the band has the largest right
        // edge, so none after it pushes further.
        // OPTIMIZATION: the floats before the first that reaches below the band's top are
        // not walked: a page's floats of one context are mostly above its later lines.
        bool const left_below = !clearly_greater(left_floats_bottom, py);
        for (FloatBox const& box :
            left_below ? std::span<FloatBox const> {} : from_band(left_floats, left_bottoms_so_far, py)) {
            if (negligible(box.height) || !overlaps_band(box, py, height)) {
                continue;
            }
            left = std::max(left, box.x + box.width);
            if (clearly_greater(box.x + box.width, px)) {
                px = box.x + box.width;
                pusher = &box;
                moved = true;
            }
            break;
        }
        if (pusher && clearly_greater(px + width, r0)) {
            px = start_x;
            py = pusher->y + pusher->height;
            moved_down = true;
            continue;
        }
        float right = r0;
        bool intersected = false;
        // OPTIMIZATION: the first right float in the band has the smallest x; when it does
        // not meet the box, no later one does.
        bool const right_below = !clearly_greater(right_floats_bottom, py);
        for (FloatBox const& box :
            right_below ? std::span<FloatBox const> {} : from_band(right_floats, right_bottoms_so_far, py)) {
            if (negligible(box.height) || !overlaps_band(box, py, height)) {
                continue;
            }
            right = std::min(right, box.x);
            if (rect_intersects({ box.x, box.y, box.width, box.height }, BoxRect { px, py, width, height }, true)) {
                float const bottom = box.y + box.height;
                py = pusher ? std::min(pusher->y + pusher->height, bottom) : bottom;
                px = start_x;
                moved_down = true;
                intersected = true;
            }
            break;
        }
        if (intersected) {
            continue;
        }
        return { py - origin_y, px - origin_x, right - left, static_cast<std::uint8_t>(moved || moved_down),
            static_cast<std::uint8_t>(moved_down) };
    }
    return { y, x, available_width, 0, 0 };
}

void FormattingContext::add_float(FloatBox const& box)
{
    if (box.clear != 0) {
        clearing_floats_top = std::max(clearing_floats_top, box.y);
    }
    // OPTIMIZATION: a list in the exact order of its edges, as floats mostly come, finds a
    // float's place by halving: `clearly_less` and `clearly_greater` then hold from that
    // place on. Within the tolerance floats may come in out of that order; such a list is
    // walked.
    auto const at_least = [](float a, float b) { return a >= b; };
    auto const at_most = [](float a, float b) { return a <= b; };
    if (box.side == 1) {
        auto const right_edge = [](FloatBox const& other) { return other.x + other.width; };
        bool const ordered = left_ordered_size == left_floats.size();
        std::size_t const at = insert_position(left_floats, ordered, box.x + box.width, right_edge,
            [](float other, float edge) { return clearly_less(other, edge); });
        left_floats.insert(left_floats.begin() + static_cast<std::ptrdiff_t>(at), box);
        left_ordered_size = still_ordered(left_floats, ordered, at, right_edge, at_least)
            ? left_floats.size()
            : std::numeric_limits<std::size_t>::max();
        make_bottoms(left_floats, left_bottoms_so_far, at, left_floats_bottom);
        left_floats_bottom = std::max(left_floats_bottom, box.y + box.height);
        left_edge_valid = 0;
    } else {
        auto const left_edge = [](FloatBox const& other) { return other.x; };
        bool const ordered = right_ordered_size == right_floats.size();
        std::size_t const at = insert_position(right_floats, ordered, box.x, left_edge,
            [](float other, float edge) { return clearly_greater(other, edge); });
        right_floats.insert(right_floats.begin() + static_cast<std::ptrdiff_t>(at), box);
        right_ordered_size = still_ordered(right_floats, ordered, at, left_edge, at_most)
            ? right_floats.size()
            : std::numeric_limits<std::size_t>::max();
        make_bottoms(right_floats, right_bottoms_so_far, at, right_floats_bottom);
        right_floats_bottom = std::max(right_floats_bottom, box.y + box.height);
        right_edge_valid = 0;
        right_edge_none = 0;
    }
}

LayoutResult RenderTree::place_float(RenderItemHandle container, InlineContent* inline_content, RenderItemHandle child,
    float top, LayoutConstraints const& constraints, FormattingContext& formatting_context)
{
    ComputedStyle const& style = style_of(child);
    std::uint32_t const side = style.float_;
    std::uint32_t const clear = style.clear;
    float const t = formatting_context.cleared_top(clear, side, top);
    float const w = constraints.content_width.value;
    LayoutConstraints c1 = constraints;
    c1.width.value = w;
    c1.content_width.value = w - (constraints.width.value - constraints.content_width.value);
    c1.flags = 0;
    LayoutResult const first = layout_item(child, 0, t, c1, &formatting_context, 0);
    float const w1 = first.first;
    if (clearly_greater(item(child).margin_box_width(), w1) && style_of(child).width.predefined) {
        LayoutConstraints again = constraints;
        again.width.value = w1;
        again.content_width.value = w1 - (constraints.width.value - constraints.content_width.value);
        again.flags = 0;
        layout_item(child, 0, t, again, &formatting_context, 0);
    }
    RenderItem const& record = item(child);
    float const bw = record.margin_box_width();
    float const bh = record.margin_box_height();
    float const by = record.margin_box_top();
    BoxPlacement placement;
    if (side == 1) {
        placement = formatting_context.place_box(record.margin_box_left(), by, bw, bh, w);
    } else {
        RenderItem& moved = item(child);
        moved.content_x = (w - bw) + moved.margins[edge_left] + moved.paddings[edge_left] + moved.borders[edge_left];
        float const l0 = formatting_context.origin_x;
        float const r0 = formatting_context.origin_x + w;
        float x = r0 - bw;
        float y = by + formatting_context.origin_y;
        bool pushed_any = false;
        bool moved_down = false;
        bool found = false;
        std::size_t const passes = formatting_context.left_floats.size() + formatting_context.right_floats.size() + 2;
        for (std::size_t pass = 0; pass < passes && !found; ++pass) {
            float right = r0;
            FloatBox const* pusher = nullptr;
            // OPTIMIZATION: the first right float in the band has the smallest x.
            for (FloatBox const& box : formatting_context.right_floats) {
                if (negligible(box.height) || !overlaps_band(box, y, bh)) {
                    continue;
                }
                right = std::min(right, box.x);
                if (clearly_greater(x + bw, box.x)) {
                    x = box.x - bw;
                    pusher = &box;
                    pushed_any = true;
                }
                break;
            }
            if (pusher && clearly_less(x, l0)) {
                x = r0 - bw;
                y = pusher->y + pusher->height;
                moved_down = true;
                continue;
            }
            float left = l0;
            bool intersected = false;
            // OPTIMIZATION: the first left float in the band has the largest right edge.
            for (FloatBox const& box : formatting_context.left_floats) {
                if (negligible(box.height) || !overlaps_band(box, y, bh)) {
                    continue;
                }
                left = std::max(left, box.x + box.width);
                if (rect_intersects({ box.x, box.y, box.width, box.height }, BoxRect { x, y, bw, bh }, true)) {
                    float const bottom = box.y + box.height;
                    x = r0 - bw;
                    y = pusher ? std::min(pusher->y + pusher->height, bottom) : bottom;
                    moved_down = true;
                    intersected = true;
                }
                break;
            }
            if (intersected) {
                continue;
            }
            placement = { y - formatting_context.origin_y, x - formatting_context.origin_x, right - left,
                static_cast<std::uint8_t>(pushed_any || moved_down), static_cast<std::uint8_t>(moved_down) };
            found = true;
        }
        if (!found) {
            placement = { by, item(child).margin_box_left(), w, 0, 0 };
        }
    }
    if (placement.moved) {
        RenderItem& moved = item(child);
        moved.content_x = placement.x + moved.margins[edge_left] + moved.paddings[edge_left] + moved.borders[edge_left];
        moved.content_y = placement.y + moved.margins[edge_top] + moved.paddings[edge_top] + moved.borders[edge_top];
    }
    RenderItem const& placed = item(child);
    formatting_context.add_float(
        { placed.margin_box_left() + formatting_context.origin_x, placed.margin_box_top() + formatting_context.origin_y,
            bw, bh, child, side, clear, static_cast<std::int32_t>(constraints.depth), w1 });
    if (inline_content && !inline_content->lines.empty()) {
        repair_last_line(container, *inline_content, side, constraints, formatting_context);
    }
    return { w1 + (w - placement.available_width), w1 };
}

}
