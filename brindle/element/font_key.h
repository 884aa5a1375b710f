#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brindle/css_length/css_length.h"
#include "brindle/web_color/web_color.h"

namespace brindle::element {

// A text shadow of a font after the first.
struct KeyShadow {
    float x { 0 };
    float y { 0 };
    // Never below 0.
    float blur { 0 };
    web_color::ColorValue color;
};

// The description of an element's font that the document container creates a font for.
struct FontKey {
    // The font-family text as computed: a list, untrimmed.
    std::string family;
    std::string emphasis_style;
    // Merged feature settings: name=value pairs joined by ",".
    std::string features;
    // The text shadows after the first, at most seven.
    std::vector<KeyShadow> extra_shadows;
    css_length::CssLength decoration_thickness;
    float size { 0 };
    std::uint32_t style { 0 };
    std::int32_t weight { 400 };
    std::uint32_t decoration_line { 0 };
    std::uint32_t decoration_style { 0 };
    std::uint32_t emphasis_position { 0 };
    float letter_spacing { 0 };
    float word_spacing { 0 };
    std::uint32_t font_smoothing { 0 };
    float shadow_x { 0 };
    float shadow_y { 0 };
    float shadow_blur { 0 };
    web_color::ColorValue decoration_color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    web_color::ColorValue emphasis_color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    // Alpha 0: there is no first shadow.
    web_color::ColorValue shadow_color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
};

// What the container gives for a key, cached unchanged (a failure included).
struct FontEntry {
    // 0 is no font.
    std::uint64_t handle { 0 };
    std::optional<css_length::FontMetrics> metrics;
};

}
