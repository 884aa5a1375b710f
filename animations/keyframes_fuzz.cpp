#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "animations/keyframes.h"
#include "base/check.h"

using namespace animations;

// Scans the input as a style sheet: every list is sorted by offset, finite, within its
// declaration budget, and its per-property index points at declarations of that name.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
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
            pairs += keyframe.declarations->size();
        }
        BASE_CHECK(pairs <= max_keyframe_declarations);
        for (auto const& [property, entries] : list.by_property) {
            for (auto const& at : entries) {
                BASE_CHECK(at.keyframe < list.keyframes.size());
                BASE_CHECK(at.declaration < list.keyframes[at.keyframe].declarations->size());
                BASE_CHECK((*list.keyframes[at.keyframe].declarations)[at.declaration].name == property);
            }
        }
    }
    return 0;
}
