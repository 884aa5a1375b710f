#pragma once

#include <cstdint>

namespace brindle::media_query {

// The environment that media queries are evaluated against, as the document container
// reports it. A new record describes nothing (every field 0).
struct MediaFeatures {
    // A media type code (`MediaType`).
    std::int32_t media_type { 0 };
    // The viewport in CSS pixels.
    float width { 0 };
    float height { 0 };
    float device_width { 0 };
    float device_height { 0 };
    // Bits per colour component.
    std::int32_t color { 0 };
    std::int32_t color_index { 0 };
    std::int32_t monochrome { 0 };
    // Dots per inch.
    float resolution { 0 };

    bool operator==(MediaFeatures const&) const = default;
};

}
