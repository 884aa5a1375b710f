/*
 * Parses arbitrary bytes as a style sheet, checks the structure of the resulting lists, then
 * drives the same lists through frame sampling at a few fixed times. The parsed map moves into an
 * AnimationStore with one node per rule, and each time is sampled twice to show that a repeat
 * changes nothing.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "animations/frame_sampler.h"
#include "animations/keyframes.h"
#include "base/check.h"

using namespace animations;

// Scans the input as a style sheet: every list is sorted by offset, finite, within its
// declaration budget, and its per-property index points at declarations of that name.
// Then runs one animation of every rule (with the rule's first timing text as its easing)
// and samples frames: caches stay within their limits and events come once.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Static, so entries pile up across inputs and the size limit below is put to the test.
    static TimingFunctionCache cache;
    std::string_view const sheet(reinterpret_cast<char const*>(data), size);
    KeyframesMap map;
    parse_keyframes_rules(sheet, cache, map);
    BASE_CHECK(cache.size() <= TimingFunctionCache::max_entries);
    for (auto const& [name, list] : map) {
        size_t pairs = 0;
        for (size_t i = 0; i < list.keyframes.size(); ++i) {
            auto const& keyframe = list.keyframes[i];
            BASE_CHECK(keyframe.declarations != nullptr);
            BASE_CHECK(std::isfinite(keyframe.offset));
            BASE_CHECK(i == 0 || list.keyframes[i - 1].offset <= keyframe.offset);
            // A list shared by several keyframes counts once for each, just as the parser charges
            // it.
            pairs += keyframe.declarations->size();
        }
        BASE_CHECK(pairs <= max_keyframe_declarations);
        for (auto const& [property, entries] : list.by_property) {
            for (auto const& at : entries) {
                // Both indices are checked before the line that uses them to reach the name.
                BASE_CHECK(at.keyframe < list.keyframes.size());
                BASE_CHECK(at.declaration < list.keyframes[at.keyframe].declarations->size());
                BASE_CHECK((*list.keyframes[at.keyframe].declarations)[at.declaration].name == property);
            }
        }
    }
    AnimationStore store;
    store.keyframes = std::move(map);
    int64_t node = 0;
    for (auto const& [name, list] : store.keyframes) {
        CssAnimation animation;
        animation.spec.name = name;
        // Durations run 1, 2, 3 s in turn. Odd nodes repeat 2.5 times, so the longest run is 3 *
        // 2.5 = 7.5 s, and the last sample time, 9.0, lies beyond it.
        animation.spec.duration = 1 + static_cast<double>(node % 3);
        animation.spec.iteration_count = node % 2 ? 2.5 : 1;
        animation.spec.direction = node % 2 ? "alternate" : "normal";
        animation.spec.fill_mode = "both";
        for (auto const& keyframe : list.keyframes) {
            if (keyframe.timing) {
                animation.spec.timing_function = keyframe.timing->text;
                break;
            }
        }
        store.css_animations[node++].push_back(animation);
        if (node == 64) {
            break;
        }
    }
    for (double now : { -1.0, 0.0, 0.3, 1.7, 2.5, 9.0 }) {
        auto patch = sample_animation_frame(store, now, {});
        size_t const events = store.pending_events.size();
        auto again = sample_animation_frame(store, now, {});
        BASE_CHECK(store.pending_events.size() == events);
        BASE_CHECK(again == patch);
        // Emptied so that the count at the next time starts from zero.
        store.pending_events.clear();
        // Held only to the end of this loop body, so the next sampling call does not run under it.
        auto locked = store.parse_cache->lock();
        BASE_CHECK(locked.caches().timing.size() <= TimingFunctionCache::max_entries);
        BASE_CHECK(locked.caches().interpolation.size() <= InterpolationCache::max_entries);
        BASE_CHECK(locked.caches().interpolation.total_key_bytes() <= InterpolationCache::max_total_key_bytes);
    }
    return 0;
}
