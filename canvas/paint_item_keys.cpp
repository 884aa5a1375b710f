/*
 * Derives comparison keys and geometry from paint items. A key is a running 64-bit hash: the
 * caller starts from the seed and feeds items one after another into the same state, so both
 * content and order count. The ink bounds grow an item's rectangle or path box by a margin that
 * depends on its kind, and a separate step maps such a box through a matrix. Floats stored as
 * integer words are reinterpreted bit for bit before any arithmetic.
 */
#include "canvas/paint_item_keys.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace canvas {

using widget_sandbox::wire::WireItem;
using widget_sandbox::wire::WirePair;

namespace {

constexpr uint64_t fnv_prime = 0x100000001b3;

void feed_byte(uint64_t& h, uint8_t b) { h = (h ^ b) * fnv_prime; }

// Feeds the low byte first by shifting, so the key does not depend on the byte order of the
// machine.
void feed_u32(uint64_t& h, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        feed_byte(h, uint8_t(v >> (8 * i)));
    }
}

void feed_u64(uint64_t& h, uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        feed_byte(h, uint8_t(v >> (8 * i)));
    }
}

// Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but give different
// keys.
void feed_f32(uint64_t& h, float v) { feed_u32(h, std::bit_cast<uint32_t>(v)); }

void feed_bytes(uint64_t& h, std::string_view bytes)
{
    for (char c : bytes) {
        feed_byte(h, uint8_t(c));
    }
}

float float_of(int32_t bits) { return std::bit_cast<float>(bits); }
float float_of(uint32_t bits) { return std::bit_cast<float>(bits); }

// Moves each edge out by g, so the size grows by twice that: x 10 and width 20 with g = 1 become 9
// and 22.
InkRect outset(WireItem const& item, float g)
{
    float const x = float_of(item.rect_a[0]), y = float_of(item.rect_a[1]);
    float const w = float_of(item.rect_a[2]), h = float_of(item.rect_a[3]);
    return { x - g, y - g, w + 2 * g, h + 2 * g };
}

}

void hash_pair_list(uint64_t& state, std::span<WirePair const> pairs)
{
    // The length goes in first, so pairs at the end of one list cannot pass for the fields that
    // follow it.
    feed_u64(state, pairs.size());
    for (auto const& p : pairs) {
        feed_f32(state, p.value);
        feed_u32(state, p.word);
    }
}

// The order and width of the feeds define the key. Moving, adding or widening one changes the keys
// of items, so stored or compared keys must come from the same sequence.
void wire_item_hash(uint64_t& h, WireItem const& item)
{
    feed_u32(h, item.kind);
    for (int32_t v : item.rect_a) {
        feed_u32(h, uint32_t(v));
    }
    for (int32_t v : item.rect_pair) {
        feed_u32(h, uint32_t(v));
    }
    for (int32_t v : item.rect_b) {
        feed_u32(h, uint32_t(v));
    }
    // 3, 4.
    feed_byte(h, item.flag3 ? 1 : 0);
    feed_u32(h, item.colour);
    feed_u32(h, item.value5);
    feed_u32(h, item.value6);
    // The length precedes the text for the same reason as in the pair list.
    feed_u64(h, item.payload.size());
    feed_bytes(h, item.payload);
    // 6, 7.
    for (uint32_t v : item.values8_15) {
        feed_u32(h, v);
    }
    hash_pair_list(h, item.pairs);
    feed_f32(h, item.float19);
    for (float v : { item.matrix.a, item.matrix.b, item.matrix.c, item.matrix.d, item.matrix.e, item.matrix.f }) {
        feed_f32(h, v);
    }
    feed_byte(h, item.flag21 ? 1 : 0);
    feed_byte(h, item.flag22 ? 1 : 0);
    // An item without an entry list feeds nothing here.
    if (item.entry_list) {
        for (auto const& e : item.entry_list->entries) {
            feed_byte(h, e.tag);
            feed_f32(h, e.a);
            feed_f32(h, e.b);
            feed_u32(h, e.c);
            feed_u32(h, e.d);
        }
    }
    // The style is optional as well, and a missing one adds no bytes to the key.
    if (auto const& s = item.style) {
        feed_bytes(h, s->text);
        for (uint32_t v : s->list1) {
            feed_u32(h, v);
        }
        feed_byte(h, s->flag2 ? 1 : 0);
        feed_byte(h, s->flag3 ? 1 : 0);
        feed_u32(h, s->colour1);
        for (uint32_t v : s->values5_12) {
            feed_u32(h, v);
        }
        hash_pair_list(h, s->pairs1);
        feed_byte(h, s->flag14 ? 1 : 0);
        feed_u32(h, s->colour2);
        feed_f32(h, s->float16);
        feed_u32(h, s->values17_18[0]);
        feed_u32(h, s->values17_18[1]);
        feed_f32(h, s->float19);
        for (uint32_t v : s->list2) {
            feed_u32(h, v);
        }
        feed_u32(h, s->values21_22[0]);
        feed_u32(h, s->values21_22[1]);
        for (uint32_t v : s->block) {
            feed_u32(h, v);
        }
        hash_pair_list(h, s->pairs2);
    }
}

InkRect wire_item_ink_bounds(WireItem const& item)
{
    switch (item.kind) {
    case 0:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 15:
    case 17:
        return outset(item, 1);
    case 1:
    case 3:
        // Half of the stroke lies outside the edge, plus a margin of 1. A stroke width of 4 gives
        // 4 * 0.5 + 1 = 3, so (10, 10, 20, 20) becomes (7, 7, 26, 26).
        return outset(item, float_of(item.value5) * 0.5f + 1);
    case 4: {
        float const h = float_of(item.rect_a[3]);
        // The margin grows with the height, 8 giving 3, but never falls below 1.25, the value the
        // formula reaches at height 1.
        return outset(item, h < 1 ? 1.25f : h * 0.25f + 1);
    }
    case 11: {
        // Fewer than two words hold no complete point, so there is nothing to bound; past this
        // check the loop visits at least one point and the infinities are replaced.
        if (!item.style || item.style->list1.size() < 2) {
            return {};
        }
        auto const& s = *item.style;
        float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        // Reads the words as x, y pairs; an odd word at the end is ignored.
        for (size_t i = 0; i + 1 < s.list1.size(); i += 2) {
            float const x = float_of(s.list1[i]), y = float_of(s.list1[i + 1]);
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
        // With flag14 set the margin is half of float16 scaled by float19, where a float19 below 1
        // counts as 1. For float16 = 2 and float19 = 4 that is 4 * 2 * 0.5 + 1 = 5.
        float const g = s.flag14 ? std::max(1.0f, s.float19) * s.float16 * 0.5f + 1 : 1;
        return { min_x - g, min_y - g, max_x - min_x + 2 * g, max_y - min_y + 2 * g };
    }
    case 14: {
        auto p = [&](size_t i) { return float_of(item.values8_15[i]); };
        // One margin serves all four sides, so the larger magnitude of parameters 4 and 5 is used.
        // Values 3, -5, 4 and 2 for parameters 4 to 7 give 5 + 2 + 6 + 2 = 15.
        float const g = std::max(std::fabs(p(4)), std::fabs(p(5))) + std::fabs(p(7)) + p(6) * 1.5f + 2;
        return outset(item, g);
    }
    default:
        return {};
    }
}

InkRect transform_rect_bounds(InkRect rect, std::array<float, 6> const& t)
{
    // The identity returns the input bit for bit, free of rounding, and keeps a negative width.
    // Any other matrix goes through the minimum and maximum below, which order the edges.
    if (t == std::array<float, 6> { 1, 0, 0, 1, 0, 0 }) {
        return rect;
    }
    float const xs[2] = { rect[0], rect[0] + rect[2] };
    float const ys[2] = { rect[1], rect[1] + rect[3] };
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (float x : xs) {
        for (float y : ys) {
            // All four corners are needed, because a rotation or skew can make any of them the
            // extreme one.
            float const px = t[0] * x + t[2] * y + t[4];
            float const py = t[1] * x + t[3] * y + t[5];
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
        }
    }
    return { min_x, min_y, max_x - min_x, max_y - min_y };
}

std::string box_sides_text(std::string_view top, std::string_view right, std::string_view bottom, std::string_view left)
{
    std::string out(top);
    auto add = [&](std::string_view part) {
        out.push_back(' ');
        out.append(part);
    };
    // Sides can be dropped only from the end: left when it equals right, then bottom when it
    // equals top, then right when it equals top. The tests run in that order, and they compare
    // text, so "0" and "0px" count as different.
    if (right != left) {
        add(right);
        add(bottom);
        add(left);
    } else if (top != bottom) {
        add(right);
        add(bottom);
    } else if (top != right) {
        add(right);
    }
    // Otherwise the top alone.
    return out;
}

}
