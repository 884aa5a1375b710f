#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace css {

struct CanvasFont {
    // The family list as written (quotes kept, words joined by single spaces).
    std::string family { "sans-serif" };
    float size { 10 };
    uint32_t weight { 400 };
    bool italic { false };

    friend bool operator==(CanvasFont const&, CanvasFont const&) = default;
};

// The canvas's initial font: sans-serif, 10 pixels, weight 400, upright.
CanvasFont canvas_font_default();

// A canvas font shorthand: style and weight keywords, then a size word (its line height
// ignored), then the family; a word that is neither ends the keywords and starts the
// family. Never fails: what is missing keeps its default.
CanvasFont css_parse_canvas_font(std::string_view text);

}
