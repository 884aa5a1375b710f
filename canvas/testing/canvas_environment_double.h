/*
 * Answers the canvas code's questions from plain fields that a test sets beforehand, so a run
 * needs no real fonts, images or page. The overrides read those fields and keep no state of their
 * own beyond the count of refused sizes, which the test reads afterwards. Colours are packed with
 * red in the lowest byte and alpha in the highest.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

#include "canvas/canvas_context.h"

namespace canvas::testing {

// An environment without a document or a renderer: colours are "#rgb", "#rrggbb",
// "#rrggbbaa" and a few names; every font is handle 1 with fixed metrics and 10 pixels a
// byte; image sources and the other canvases are what the test puts in.
class EnvironmentDouble final : public CanvasEnvironment {
public:
    int64_t area_left { max_canvas_pixels };
    uint64_t floats_elsewhere { 0 };
    std::map<int32_t, CanvasImageSource> sources;
    FontMetrics metrics { { 8, 2, 0, 0, 0, 8, 2 } };
    int refused_sizes { 0 };

    int64_t canvas_area_left() override { return area_left; }
    uint64_t canvas_path_floats_elsewhere() override { return floats_elsewhere; }
    std::optional<CanvasImageSource> canvas_image_source(int32_t node_id) override
    {
        auto found = sources.find(node_id);
        if (found == sources.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    uint32_t create_font(std::string_view font, FontMetrics& out) override
    {
        // The metrics are written even when the font text is empty and the handle comes back as 0.
        out = metrics;
        return font.empty() ? 0 : 1;
    }
    // The length counts bytes, not characters: "ab" measures 20, and so does a single two-byte
    // UTF-8 letter.
    float measure_text(uint32_t, std::string_view text) override { return 10.0f * float(text.size()); }
    void canvas_size_refused() override { ++refused_sizes; }
    std::optional<uint32_t> parse_color(std::string_view text) override
    {
        static std::map<std::string, uint32_t, std::less<>> const names { { "black", 0xff000000 },
            { "white", 0xffffffff }, { "red", 0xff0000ff }, { "green", 0xff008000 }, { "blue", 0xffff0000 },
            { "transparent", 0 } };
        if (auto found = names.find(text); found != names.end()) {
            return found->second;
        }
        if (text.empty() || text[0] != '#') {
            return std::nullopt;
        }
        std::string digits(text.substr(1));
        for (char ch : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(ch))) {
                return std::nullopt;
            }
        }
        // Short forms are widened step by step: "f00" becomes "ff0000", then "ff0000ff" once the
        // opaque alpha is added.
        if (digits.size() == 3) {
            digits = { digits[0], digits[0], digits[1], digits[1], digits[2], digits[2] };
        }
        if (digits.size() == 6) {
            digits += "ff";
        }
        if (digits.size() != 8) {
            return std::nullopt;
        }
        // For "ff0000ff" the bytes are ff, 0, 0, ff, which pack to 0xff0000ff, the same value as
        // "red" in the table.
        auto byte = [&](size_t i) { return uint32_t(std::stoul(digits.substr(i * 2, 2), nullptr, 16)); };
        return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    }
};

}
