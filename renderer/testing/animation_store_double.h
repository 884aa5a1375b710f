#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "animations/animation_store.h"
#include "animations/keyframes.h"

namespace renderer::testing {

// An animation store that a test scripts directly: keyframes rules from a sheet text and
// CSS animations declared on nodes at chosen times.
struct StoreDouble {
    explicit StoreDouble(std::string_view sheet)
    {
        auto locked = store.parse_cache->lock();
        animations::parse_keyframes_rules(sheet, locked.caches().timing, store.keyframes);
    }

    // Declares `animation` on `node` at `now` (seconds), keeping the other nodes' declarations.
    void animate(std::int64_t node, std::string animation, double now = 0)
    {
        declarations[node]["animation"] = std::move(animation);
        store.update_from_declarations(declarations, now);
    }

    // Declares `animation` on every node of [first, last] at once.
    void animate_range(std::int64_t first, std::int64_t last, std::string const& animation, double now = 0)
    {
        for (std::int64_t node = first; node <= last; ++node) {
            declarations[node]["animation"] = animation;
        }
        store.update_from_declarations(declarations, now);
    }

    animations::AnimationStore store;
    animations::NodeDeclarations declarations;
};

}
