#pragma once

#include <cstdint>
#include <string_view>

namespace animations {

// The paint classification of animated declarations: whether they animate an effect
// (filter, opacity, backdrop-filter) and how box shadows are animated.
struct PaintSummary {
    bool has_offset { false };
    double offset { 0 };
    bool effect { false };
    bool backdrop { false };
    bool box_shadow { false };
    bool blurred_box_shadow { false };
    bool box_shadow_at_0 { false };
    bool box_shadow_at_1 { false };
};

// Enters one declaration (property name as a script or style sheet wrote it, camel case
// and vendor prefixes allowed) into `summary`. The keyframe meta names change nothing.
void classify_keyframe_property(PaintSummary& summary, std::string_view name, std::string_view value);

// Whether some layer of a box-shadow value has a blur radius above 0 (a computed one, such
// as calc(), counts as above 0).
bool box_shadow_has_blur(std::string_view value);
// Whether one shadow's third numeric token, its blur radius, is above 0.
bool shadow_layer_has_blur(std::string_view layer);

// The heavy class of an animation from the summary of all its keyframes: 1 heavy (it needs
// repaints that count against the paint limits), 2 not.
uint8_t heavy_class(PaintSummary const& summary);

}
