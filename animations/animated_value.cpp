/*
 * Finds the value a property has before any animation acts on it, falling through from the
 * declared base value to the script's base value to a fixed neutral value. `animated_value`
 * resolves the node to its two property maps, either of which may be null, and
 * `lookup_animated_value` applies the order. Nothing here writes to the store or takes its lock.
 */
#include "animations/animation_store.h"

namespace animations {

std::optional<std::string_view> default_animated_value(std::string_view property)
{
    struct Neutral {
        std::string_view property;
        std::string_view value;
    };
    // Static storage lets the returned view outlive the call; a property outside the table has no
    // neutral value.
    static constexpr Neutral table[] = {
        { "scale", "1" },
        { "opacity", "1" },
        { "rotate", "0deg" },
        { "filter", "none" },
        { "transform", "none" },
        { "translate", "0px" },
        { "letter-spacing", "0px" },
    };
    for (auto const& row : table) {
        if (row.property == property) {
            return row.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> lookup_animated_value(
    PropertyValues const* base, PropertyValues const* script_base, std::string_view property, NeutralValues neutral)
{
    if (base) {
        if (auto const it = base->find(property); it != base->end()) {
            return it->second; // An empty value is found, and hides the script's.
        }
    }
    if (script_base) {
        if (auto const it = script_base->find(property); it != script_base->end()) {
            return it->second;
        }
    }
    if (neutral == NeutralValues::Skip) {
        return std::nullopt;
    }
    return default_animated_value(property);
}

// The view points into the store's own strings or the neutral table, so it holds only until that
// entry is changed or erased.
std::optional<std::string_view> animated_value(
    AnimationStore const& store, int64_t node, std::string_view property, NeutralValues neutral)
{
    PropertyValues const* base = nullptr;
    if (auto const it = store.base_values.find(node); it != store.base_values.end()) {
        base = &it->second;
    }
    PropertyValues const* script_base = nullptr;
    if (!store.script_base_values.empty()) {
        if (auto const it = store.script_base_values.find(node); it != store.script_base_values.end()) {
            script_base = &it->second;
        }
    }
    return lookup_animated_value(base, script_base, property, neutral);
}

std::string animated_value_owned(AnimationStore const& store, int64_t node, std::string_view property)
{
    return std::string(animated_value(store, node, property).value_or(std::string_view {}));
}

}
