#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "animations/animation_records.h"
#include "animations/keyframes.h"
#include "animations/timing_function.h"
#include "animations/value_interpolation.h"
#include "css/lengths.h"

namespace animations {

// The parse caches that every step of one store shares.
struct AnimationCaches {
    TimingFunctionCache timing;
    InterpolationCache interpolation;
};

// The store's one lock and the caches behind it. Only entry points lock; the steps inside
// them take the locked `AnimationCaches&`. Not re-entrant.
class SharedAnimationCaches {
public:
    class Locked {
    public:
        explicit Locked(SharedAnimationCaches& shared)
            : m_lock(shared.m_mutex)
            , m_caches(shared.m_caches)
        {
        }
        AnimationCaches& caches() { return m_caches; }

    private:
        std::unique_lock<std::mutex> m_lock;
        AnimationCaches& m_caches;
    };

    explicit SharedAnimationCaches(ColourNormaliser normaliser = css::css_color_components)
        : m_caches { {}, InterpolationCache(normaliser) }
    {
    }
    Locked lock() { return Locked(*this); }

private:
    std::mutex m_mutex;
    AnimationCaches m_caches;
};

// Reads a CSS time into seconds ("s", "ms", calc() of times); none for anything else.
using TimeReader = std::optional<double> (*)(std::string_view text);

// Property name to value text, ordered by name.
using PropertyValues = std::map<std::string, std::string, std::less<>>;
// Node id to its declared values, in ascending node id order.
using NodeDeclarations = std::map<int64_t, PropertyValues>;

// The animation state of one widget document.
struct AnimationStore {
    explicit AnimationStore(
        TimeReader time_reader = css::css_parse_time, ColourNormaliser normaliser = css::css_color_components)
        : parse_cache(std::make_shared<SharedAnimationCaches>(normaliser))
        , parse_time(time_reader)
    {
    }

    std::vector<AnimationEvent> pending_events;
    std::shared_ptr<SharedAnimationCaches> parse_cache;
    KeyframesMap keyframes;
    // Animation name to the census's paint class of its keyframes; emptied with `keyframes`.
    std::unordered_map<std::string, uint8_t> paint_class_cache;
    std::unordered_map<int64_t, PropertyValues> script_base_values;
    std::map<int64_t, std::vector<CssAnimation>> css_animations;
    std::map<int64_t, std::map<std::string, CssTransition, std::less<>>> transitions;
    // The node's last declared value of each tracked property.
    NodeDeclarations base_values;
    PlaybackOverrides playback_overrides;
    std::map<int64_t, ScriptAnimation> script_animations;
    TimeReader parse_time { css::css_parse_time };

    // Brings the CSS animations, transitions and base values in line with the declared
    // values of the nodes at `now` (seconds); takes the store's lock.
    void update_from_declarations(NodeDeclarations const& declarations, double now);
};

// The neutral value of an animatable property, or none.
std::optional<std::string_view> default_animated_value(std::string_view property);

enum class NeutralValues : uint8_t { Use, Skip };

// The value a property of `node` has before animations: its base value, else its script
// base value, else (with `NeutralValues::Use`) the neutral value. None when nothing holds it.
std::optional<std::string_view> animated_value(
    AnimationStore const& store, int64_t node, std::string_view property, NeutralValues neutral = NeutralValues::Use);
// As `animated_value`, owned; the empty text when nothing holds it.
std::string animated_value_owned(AnimationStore const& store, int64_t node, std::string_view property);
std::optional<std::string_view> lookup_animated_value(PropertyValues const* base, PropertyValues const* script_base,
    std::string_view property, NeutralValues neutral = NeutralValues::Use);

}
