#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "compositor/damage.h"

namespace compositor::testing {

// Brute force: every whole pixel of a small grid whose stack of drawn keys (bottom to top)
// differs between the two lists, counting a changed canvas as a new key, must lie inside
// some damage rectangle. Gives the first uncovered pixel as (x, y), or (-1, -1).
inline std::pair<int, int> first_uncovered_pixel(std::span<ItemKey const> previous, std::span<ItemKey const> next,
    std::unordered_set<std::int32_t> const& changed_canvases, std::vector<LayerRect> const& damage, int grid)
{
    auto inside = [](LayerRect const& r, float x, float y) {
        return r[2] > 0 && r[3] > 0 && x > r[0] && x < r[0] + r[2] && y > r[1] && y < r[1] + r[3];
    };
    auto stack = [&](std::span<ItemKey const> keys, float x, float y, bool fresh) {
        std::vector<std::uint64_t> out;
        for (auto const& key : keys) {
            if (inside(key.rect, x, y)) {
                bool const redrawn = fresh && key.canvas != 0 && changed_canvases.contains(key.canvas);
                out.push_back(redrawn ? ~key.key : key.key);
            }
        }
        return out;
    };
    for (int y = 0; y < grid; ++y) {
        for (int x = 0; x < grid; ++x) {
            float const cx = static_cast<float>(x) + 0.5f;
            float const cy = static_cast<float>(y) + 0.5f;
            if (stack(previous, cx, cy, false) == stack(next, cx, cy, true)) {
                continue;
            }
            bool covered = false;
            for (auto const& d : damage) {
                covered = covered || inside(d, cx, cy);
            }
            if (!covered) {
                return { x, y };
            }
        }
    }
    return { -1, -1 };
}

}
