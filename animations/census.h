#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "animations/animation_store.h"

namespace animations {

// One running animation that matters for painting.
struct CensusEntry {
    std::string name;
    int64_t node { 0 };
    int64_t id { 0 };
    uint8_t paint_class { 2 };
    bool paints_backdrop { false };
    char kind { 'a' }; // 'a' CSS animation, 't' transition, 'w' script-driven animation

    bool operator==(CensusEntry const&) const = default;
};

// The order-free fingerprint of the running animations that need repaints at `now`
// (seconds); `entries`, when given, receives them. Fills `paint_class_cache`.
uint64_t animation_census(AnimationStore& store, double now, std::vector<CensusEntry>* entries);

// Whether any animation still needs frames at `now`, nodes in `excluded` counting as none.
bool animations_any_running(AnimationStore const& store, double now, std::set<int64_t> const& excluded);

// 64-bit FNV-1a, continuing `state`.
uint64_t fnv1a(uint64_t state, std::string_view bytes);
constexpr uint64_t fnv1a_offset_basis = 0xCBF29CE484222325ULL;

// Feeds a text, then the separator "|", into a running FNV-1a digest.
void digest_text(uint64_t& state, std::string_view bytes);
// Feeds a number as its CSS text (6 digits; infinities and NaN by name), then "|".
void digest_number(uint64_t& state, double value);

// The digest of one CSS animation's configuration, continuing `state`.
uint64_t css_animation_digest(CssAnimation const& animation, uint64_t& state);
// The animation's digest from the offset basis, computed once and kept in its record.
uint64_t css_animation_digest_once(CssAnimation& animation);
// Folds the node's control of `prefix` + `name` ("animation:" or "transition:") into
// `state`; nothing when there is none.
void playback_override_digest(std::map<std::string, PlaybackOverride> const* controls, uint64_t& state,
    std::string_view prefix, std::string_view name);

}
