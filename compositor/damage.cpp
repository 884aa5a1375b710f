/*
 * Compares two paint lists and gives the rectangles that must be drawn again. Each drawing item
 * first becomes a key, a hash of the item and of the clips, layers and filters around it, together
 * with its bounds in document coordinates. The comparison then works on keys alone, matching equal
 * ones and damaging what appeared, vanished or changed its place in the order. A separate pass
 * over the items removes clips that cut nothing off, and it has to run before the keys are made.
 */
#include "compositor/damage.h"

#include <algorithm>
#include <unordered_map>

#include "base/check.h"
#include "canvas/paint_item_keys.h"
#include "paint/wire_items.h"

namespace compositor {

namespace {

using Matrix = std::array<float, 6>;
constexpr Matrix identity { 1, 0, 0, 1, 0, 0 };

// `outer` after `inner`: the inner matrix applies first.
Matrix multiply(Matrix const& outer, Matrix const& inner)
{
    // With a scale of 2 outside and a move by 5 inside, the x offset becomes 2 * 5 + 0 = 10.
    return {
        outer[0] * inner[0] + outer[2] * inner[1],
        outer[1] * inner[0] + outer[3] * inner[1],
        outer[0] * inner[2] + outer[2] * inner[3],
        outer[1] * inner[2] + outer[3] * inner[3],
        outer[0] * inner[4] + outer[2] * inner[5] + outer[4],
        outer[1] * inner[4] + outer[3] * inner[5] + outer[5],
    };
}

Matrix matrix_of(PaintItem const& item)
{
    return { item.transform[0], item.transform[1], item.transform[2], item.transform[3], item.transform[4],
        item.transform[5] };
}

bool has_area(LayerRect const& r) { return r[2] > 0 && r[3] > 0; }

LayerRect mapped_bounds(widget_sandbox::wire::WireItem const& item, Matrix const& m)
{
    return canvas::transform_rect_bounds(canvas::wire_item_ink_bounds(item), m);
}

// FNV-1a over the eight bytes of `value`, little-endian.
std::uint64_t fnv_of_word(std::uint64_t value)
{
    std::uint64_t h = canvas::content_key_seed;
    for (int i = 0; i < 8; ++i) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool overlaps(LayerRect const& a, LayerRect const& b)
{
    // The comparisons are strict, so rectangles that only share an edge do not overlap.
    return a[0] < b[0] + b[2] && a[0] + a[2] > b[0] && a[1] < b[1] + b[3] && a[1] + a[3] > b[1];
}

}

// Gives 0 for an item that draws no canvas, and callers test for that value.
std::int32_t canvas_of(PaintItem const& item)
{
    // An image drawn from a canvas names it in its fourth parameter.
    return item.kind == document::PaintOpKind::Image ? static_cast<std::int32_t>(item.params[3]) : 0;
}

std::vector<ItemKey> item_keys(std::span<PaintItem const> items)
{
    struct Entry {
        std::uint64_t hash;
        Matrix matrix;
        LayerRect bounds;
        bool hidden;
    };
    // The bottom entry stands for the document itself and is not popped, so a surplus pop leaves a
    // valid top.
    std::vector<Entry> stack { { canvas::content_key_seed, identity, {}, false } };
    std::vector<ItemKey> keys;
    paint::WireItemWriter writer;
    for (auto const& item : items) {
        auto const wire = writer.write(item);
        // A copy and not a reference, since pushing to the stack below may move its storage.
        Entry const top = stack.back();
        // Starting from the enclosing hash means that a changed clip or layer gives new keys to
        // everything inside it, even if the items themselves are the same.
        std::uint64_t key = fnv_of_word(top.hash);
        canvas::wire_item_hash(key, wire);
        switch (item.kind) {
        case document::PaintOpKind::PushClip:
            stack.push_back({ key, top.matrix, top.bounds, top.hidden });
            break;
        case document::PaintOpKind::PushLayer:
            // Hiding is inherited: a visible layer inside a hidden or fully transparent one stays
            // hidden.
            stack.push_back({ key, multiply(top.matrix, matrix_of(item)), top.bounds,
                top.hidden || item.hidden != 0 || item.opacity <= 0 });
            break;
        case document::PaintOpKind::PushFilter:
            // Items inside a filter report the filter's bounds in place of their own, because the
            // filtered result can change beyond the item that caused it.
            stack.push_back({ key, top.matrix, mapped_bounds(wire, top.matrix), top.hidden });
            break;
        case document::PaintOpKind::PopClip:
        case document::PaintOpKind::PopLayer:
        case document::PaintOpKind::PopFilter:
            if (stack.size() > 1) {
                stack.pop_back();
            }
            break;
        default: {
            LayerRect rect {};
            // A hidden item keeps its key but gets a zero rectangle, which adds no damage later.
            if (!top.hidden) {
                rect = has_area(top.bounds) ? top.bounds : mapped_bounds(wire, top.matrix);
            }
            keys.push_back({ key, rect, canvas_of(item),
                static_cast<std::uint8_t>(item.kind == document::PaintOpKind::BackdropFilter ? 1 : 0) });
        }
        }
    }
    return keys;
}

// Drops a clip and its matching pop when everything drawn between them lies inside it. A clip
// around nothing goes as well, while one that is not closed stays.
void remove_redundant_clips(std::vector<PaintItem>& items)
{
    struct Entry {
        Matrix matrix;
        bool is_clip;
    };
    struct OpenClip {
        std::size_t index;
        LayerRect inner;
        bool redundant;
    };
    std::vector<Entry> stack { { identity, false } };
    std::vector<OpenClip> open;
    std::vector<std::uint8_t> remove(items.size(), 0);
    paint::WireItemWriter writer;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto const& item = items[i];
        Matrix const top = stack.back().matrix;
        switch (item.kind) {
        case document::PaintOpKind::PushClip: {
            OpenClip clip { i, {}, false };
            // Only a plain clip under a scale and translation can be tested.
            if (!item.path && top[1] == 0 && top[2] == 0 && top[0] > 0 && top[3] > 0) {
                // Shrinking by the largest radius leaves a rectangle that the rounded corners
                // cannot reach. A 100 by 40 clip at the origin with radius 8 leaves 8, 8, 84, 24.
                // If nothing remains, the clip is kept.
                float const r = *std::max_element(item.radii.begin(), item.radii.end());
                LayerRect const shrunk { item.rect.x + r, item.rect.y + r, item.rect.width - 2 * r,
                    item.rect.height - 2 * r };
                clip.inner = canvas::transform_rect_bounds(shrunk, top);
                clip.redundant = shrunk[2] > 0 && shrunk[3] > 0;
            }
            open.push_back(clip);
            stack.push_back({ top, true });
            break;
        }
        case document::PaintOpKind::PopClip:
            if (stack.size() > 1 && stack.back().is_clip) {
                stack.pop_back();
                // Each clip entry on the stack has one open clip, pushed and popped together, so
                // one must exist here.
                BASE_CHECK(!open.empty());
                if (open.back().redundant) {
                    remove[open.back().index] = 1;
                    remove[i] = 1;
                }
                open.pop_back();
            }
            break;
        case document::PaintOpKind::PushLayer:
            stack.push_back({ multiply(top, matrix_of(item)), false });
            break;
        case document::PaintOpKind::PopLayer:
            if (stack.size() > 1 && !stack.back().is_clip) {
                stack.pop_back();
            }
            break;
        default:
            if (!open.empty()) {
                LayerRect const drawn = mapped_bounds(writer.write(item), top);
                if (drawn[2] > 0 || drawn[3] > 0) {
                    // Each open clip is tested, not just the innermost, because an item can fit an
                    // inner clip and still be cut by an outer one. One item that sticks out
                    // settles it for good.
                    for (auto& clip : open) {
                        bool const inside = drawn[0] >= clip.inner[0] && drawn[1] >= clip.inner[1]
                            && drawn[0] + drawn[2] <= clip.inner[0] + clip.inner[2]
                            && drawn[1] + drawn[3] <= clip.inner[1] + clip.inner[3];
                        clip.redundant = clip.redundant && inside;
                    }
                }
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!remove[i]) {
            if (kept != i) {
                items[kept] = std::move(items[i]);
            }
            ++kept;
        }
    }
    items.resize(kept);
}

std::vector<LayerRect> damage_between(std::span<ItemKey const> previous, std::span<ItemKey const> next,
    std::unordered_set<std::int32_t> const& changed_canvases)
{
    std::vector<LayerRect> damage;
    auto add = [&damage](LayerRect const& rect) {
        if (has_area(rect)) {
            damage.push_back(rect);
        }
    };
    // The common prefix, then the common suffix of what remains.
    std::size_t prefix = 0;
    while (prefix < previous.size() && prefix < next.size() && previous[prefix].key == next[prefix].key) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The suffix stops where the prefix ended, so no item counts twice. For A against A, A the
    // prefix takes the only old item, the suffix is 0 and the second A is new.
    while (suffix < previous.size() - prefix && suffix < next.size() - prefix
        && previous[previous.size() - 1 - suffix].key == next[next.size() - 1 - suffix].key) {
        ++suffix;
    }
    std::size_t const old_end = previous.size() - suffix;
    std::size_t const new_end = next.size() - suffix;
    // Equal keys match in ascending old order.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> old_by_key;
    // Runs from high to low so that the back of each list is the lowest unused index, which can be
    // taken off cheaply.
    for (std::size_t i = old_end; i-- > prefix;) {
        old_by_key[previous[i].key].push_back(i);
    }
    std::vector<std::uint8_t> used(previous.size(), 0);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = prefix; i < new_end; ++i) {
        auto found = old_by_key.find(next[i].key);
        if (found != old_by_key.end() && !found->second.empty()) {
            std::size_t const old = found->second.back();
            found->second.pop_back();
            used[old] = 1;
            pairs.emplace_back(i, old);
        } else {
            // No old item is left for this key, so it is new or changed; what it replaced is
            // damaged in the loop below.
            add(next[i].rect);
        }
    }
    for (std::size_t i = prefix; i < old_end; ++i) {
        if (!used[i]) {
            add(previous[i].rect);
        }
    }
    // The longest strictly increasing run of old indexes stays; the rest moved.
    std::vector<std::size_t> piles;
    std::vector<std::size_t> pile_pair;
    std::vector<std::ptrdiff_t> predecessor(pairs.size(), -1);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        std::size_t const value = pairs[p].second;
        // Finds where the old index belongs among the smallest run ends so far. If A, B, C becomes
        // C, A, B, the indexes are 2, 0, 1: 0 replaces 2, then 1 extends the run. A and B stay,
        // and only C counts as moved.
        auto const at = static_cast<std::size_t>(std::lower_bound(piles.begin(), piles.end(), value) - piles.begin());
        if (at > 0) {
            predecessor[p] = static_cast<std::ptrdiff_t>(pile_pair[at - 1]);
        }
        if (at == piles.size()) {
            piles.push_back(value);
            pile_pair.push_back(p);
        } else {
            piles[at] = value;
            pile_pair[at] = p;
        }
    }
    std::vector<std::uint8_t> in_run(pairs.size(), 0);
    if (!pile_pair.empty()) {
        // Follows the links back from the end of the longest run, since the piles alone may mix
        // entries of different runs.
        for (auto p = static_cast<std::ptrdiff_t>(pile_pair.back()); p >= 0;
             p = predecessor[static_cast<std::size_t>(p)]) {
            in_run[static_cast<std::size_t>(p)] = 1;
        }
    }
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        if (!in_run[p]) {
            // Equal keys cover the same surroundings, so the item draws in the same area as before
            // and one rectangle is enough.
            add(next[pairs[p].first].rect);
        }
    }
    if (!changed_canvases.empty()) {
        // New canvas pixels do not alter the item's key, so matched images have to be looked for
        // separately.
        for (auto const& entry : next) {
            if (entry.canvas != 0 && changed_canvases.contains(entry.canvas)) {
                add(entry.rect);
            }
        }
    }
    // What draws from below changes with what lies below.
    for (auto const& entry : next) {
        if (!entry.depends_on_below) {
            continue;
        }
        // Entries are visited in paint order, so a rectangle added for one is already in the list
        // when a later one above it is tested. One overlap is enough, as the whole entry is
        // damaged.
        std::size_t const present = damage.size();
        for (std::size_t d = 0; d < present; ++d) {
            if (overlaps(entry.rect, damage[d])) {
                add(entry.rect);
                break;
            }
        }
    }
    // Too many rectangles are merged into the one that encloses them: 0, 0, 10, 10 and 20, 5, 10,
    // 10 would give 0, 0, 30, 15. The list cannot be empty here, so reading its first entry is
    // valid.
    if (damage.size() > max_damage_rects) {
        float left = damage[0][0];
        float top = damage[0][1];
        float right = damage[0][0] + damage[0][2];
        float bottom = damage[0][1] + damage[0][3];
        for (auto const& r : damage) {
            left = std::min(left, r[0]);
            top = std::min(top, r[1]);
            right = std::max(right, r[0] + r[2]);
            bottom = std::max(bottom, r[1] + r[3]);
        }
        damage = { { left, top, right - left, bottom - top } };
    }
    return damage;
}

}
