#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace brindle::string_id {

// The properties whose declarations are also kept as written, under a twin property named
// "-bn-raw-" and the property's name, for the code outside the cascade that reads them by
// name (generated quotes, line layout, painting, hit testing, the renderer's layers), in
// the order the tables are built.
inline constexpr std::array<std::string_view, 48> raw_twin_properties = { "animation", "animation-name",
    "animation-duration", "animation-timing-function", "animation-delay", "animation-iteration-count",
    "animation-direction", "animation-fill-mode", "animation-play-state", "transition", "transition-property",
    "transition-duration", "transition-timing-function", "transition-delay", "transform", "opacity", "color",
    "background-color", "background", "width", "height", "top", "left", "right", "bottom", "box-shadow", "border-color",
    "max-height", "stroke-dashoffset", "fill", "stroke", "translate", "scale", "rotate", "filter", "letter-spacing",
    "font-size", "margin-top", "margin-left", "flex-grow", "transform-origin", "backdrop-filter", "pointer-events",
    "touch-action", "quotes", "object-fit", "object-position", "text-overflow" };

// What the twin names prefix.
inline constexpr std::string_view raw_twin_prefix = "-bn-raw-";

// The pairing of every such property with its twin, for one `StringIdTable`
// (`StringIdTable::raw_property_tables`); unchanged once built.
struct RawPropertyTables {
    // Property id to twin id.
    std::map<std::uint32_t, std::uint32_t> raw_twin_of;
    // The twin ids, each once.
    std::set<std::uint32_t> raw_only_ids;
    // OPTIMIZATION: every declaration asks both questions: `raw_twin_of` by property id
    // (the empty id where there is none) up to its largest key, and the span of the twin
    // ids, answer most of them without a tree walk. Filled by `index`.
    std::vector<std::uint32_t> twin_by_property;
    std::uint32_t lowest_twin { 1 };
    std::uint32_t highest_twin { 0 };

    // Fills the indexes above from the two tables.
    void index();
    // The twin of `property`, or nothing (a twin of the empty name counts as none).
    std::optional<std::uint32_t> twin_of(std::uint32_t property) const;
    // Whether `property` is a twin name itself.
    bool is_raw_only(std::uint32_t property) const
    {
        return property >= lowest_twin && property <= highest_twin && raw_only_ids.contains(property);
    }
};

}
