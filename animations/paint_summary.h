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
void strip_vendor_prefix(PaintSummary& summary, std::string_view name, std::string_view value);

}
